#include "audio/output/canonical_stream.hpp"

#include <algorithm>
#include <cmath>

#include "audio/input/channel.hpp"
#include "audio/chain/conditioner.hpp"
#include "audio/input/sources.hpp"

namespace tarnu::audio {

struct CanonicalStream::Impl {
    Impl(const std::string& path, const PrepareOptions& options) : reader(path), info(reader.info()) {
        if (options.channel > info.channels)
            throw AudioError("has " + std::to_string(info.channels) + " channel(s), channel " +
                             std::to_string(options.channel) + " asked for");
        // With several channels to choose from, the choice is a pass of its own.
        const double share = options.channel == 0 && info.channels > 1 ? 0.2 : 0.0;
        auto progress = options.progress;
        if (options.channel) {
            info.channel = options.channel;
        } else {
            ChannelChoice choice = choose_channel(reader, [&](double f) {
                if (progress) progress(share * f);
            });
            info.channel = choice.channel;
            info.other_signals = std::move(choice.other_signals);
        }
        source = std::make_unique<FileSource>(reader, info.channel, options.stop);
        std::function<void(double)> rest;
        if (progress) rest = [progress, share](double f) { progress(share + (1 - share) * f); };
        conditioner = std::make_unique<Conditioner>(*source, options.condition, rest, Conditioner::KEEP_AT_MOST,
                                                    options.threads);
    }
    size_t read(uint8_t* out, size_t max) { return conditioner->read(out, max); }
    bool at_end() const { return conditioner->at_end(); }
    SoundReader reader;
    SourceInfo info;
    std::unique_ptr<FileSource> source;
    std::unique_ptr<Conditioner> conditioner;
    int64_t given = 0;
};

CanonicalStream::CanonicalStream(const std::string& path, const PrepareOptions& options)
    : impl_(std::make_unique<Impl>(path, options)) {}
CanonicalStream::~CanonicalStream() = default;
CanonicalStream::CanonicalStream(CanonicalStream&&) noexcept = default;
CanonicalStream& CanonicalStream::operator=(CanonicalStream&&) noexcept = default;

size_t CanonicalStream::read(uint8_t* out, size_t max) {
    const size_t n = impl_->read(out, max);
    impl_->given += static_cast<int64_t>(n);
    return n;
}
bool CanonicalStream::at_end() const { return impl_->at_end(); }
int64_t CanonicalStream::samples_read() const { return impl_->given; }
int64_t CanonicalStream::samples_expected() const {
    if (at_end()) return impl_->given;
    return std::max(impl_->given, impl_->conditioner->samples_in());
}
const SourceInfo& CanonicalStream::source() const { return impl_->info; }
const ConditionStats& CanonicalStream::stats() const { return impl_->conditioner->stats(); }

PreparedSamples prepare(const std::string& path, const PrepareOptions& options) {
    CanonicalStream s(path, options);
    PreparedSamples out;
    out.samples.reserve(static_cast<size_t>(std::min<int64_t>(s.samples_expected(), int64_t{1} << 26)));
    uint8_t block[65536];
    while (const size_t n = s.read(block, sizeof block)) out.samples.insert(out.samples.end(), block, block + n);
    out.source = s.source();
    out.stats = s.stats();
    return out;
}

}  // namespace tarnu::audio
