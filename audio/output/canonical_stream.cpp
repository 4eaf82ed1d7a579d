#include "audio/output/canonical_stream.hpp"

#include <algorithm>
#include <cmath>

#include "audio/input/channel.hpp"
#include "audio/chain/conditioner.hpp"
#include "audio/input/leader_rate.hpp"
#include "audio/input/sources.hpp"
#include "audio/input/stretch_source.hpp"

namespace tarnu::audio {

namespace {
// Beyond this length the threshold readings choose the channel over parts.
constexpr double SAMPLED_SECONDS = 64;
}  // namespace

struct CanonicalStream::Impl {
    Impl(const std::string& path, const PrepareOptions& options) : reader(path), info(reader.info()) {
        if (options.channel > info.channels)
            throw AudioError("has " + std::to_string(info.channels) + " channel(s), channel " +
                             std::to_string(options.channel) + " asked for");
        // With several channels to choose from, the choice is a pass of its own.
        const double share = options.channel == 0 && info.channels > 1 ? 0.2 : 0.0;
        auto progress = options.progress;
        auto chosen = [&](double f) {
            if (progress) progress(share * f);
        };
        if (options.channel) {
            info.channel = options.channel;
        } else {
            // The threshold readings measure a long recording over parts of
            // it, and choose its channel so too.
            const bool sampled = options.condition.reading() != Reading::careful &&
                                 reader.frames_hint() > static_cast<int64_t>(SAMPLED_SECONDS * info.rate);
            ChannelChoice choice =
                sampled ? choose_channel_sampled(reader, 1.0, 8.0, chosen) : choose_channel(reader, chosen);
            info.channel = choice.channel;
            info.other_signals = std::move(choice.other_signals);
        }
        source = std::make_unique<FileSource>(reader, info.channel, options.stop);
        read_at_leader_rate(options.rate, options.stop);
        std::function<void(double)> rest;
        if (progress) rest = [progress, share](double f) { progress(share + (1 - share) * f); };
        MonoSource* from = source.get();
        if (options.stretch) {
            // In the recording's own samples: the lead-in before, a little after for the drawing to end.
            const double per = info.rate / TAPE_RATE;
            const Stretch st = *options.stretch;
            first = std::max<int64_t>(0, st.from);
            const int64_t lead_from = std::max<int64_t>(0, first - STRETCH_LEAD);
            skip = skip0 = first - lead_from;
            if (st.to >= 0) left = std::max<int64_t>(0, st.to - first);
            const auto frame = [per](int64_t at) { return static_cast<int64_t>(std::llround(static_cast<double>(at) * per)); };
            stretch = std::make_unique<StretchSource>(*source, frame(lead_from), st.to >= 0 ? frame(st.to + STRETCH_LEAD) : -1);
            from = stretch.get();
        }
        if (options.figures)
            conditioner = std::make_unique<Conditioner>(*from, options.condition, *options.figures, options.threads);
        else
            conditioner = std::make_unique<Conditioner>(*from, options.condition, rest, Conditioner::KEEP_AT_MOST,
                                                        options.threads);
        conditioner->draw_beside(options.busy_reader);
    }
    // Before the chain is set up: the rate the recording is read at, given
    // or told by its leader; a header that gives another is said to lie.
    void read_at_leader_rate(double given, const std::atomic<bool>* stop) {
        double rate = given;
        if (rate <= 0) {
            const std::optional<double> cell = leader_cell(*source);
            source->rewind();
            rate = cell ? rate_to_read(info.rate, *cell) : info.rate;
        }
        if (rate == info.rate) return;
        info.rate_field = info.rate;
        info.rate = rate;
        info.notes.push_back("warning: " + rate_warning(info.rate_field, rate));
        source = std::make_unique<FileSource>(reader, info.channel, stop, rate);
    }
    size_t read(uint8_t* out, size_t max) {
        // The lead-in is read and dropped.
        while (skip > 0) {
            uint8_t drop[4096];
            const size_t n = conditioner->read(drop, static_cast<size_t>(std::min<int64_t>(skip, sizeof drop)));
            if (n == 0) return 0;
            skip -= static_cast<int64_t>(n);
        }
        if (left >= 0) max = static_cast<size_t>(std::min<int64_t>(left, static_cast<int64_t>(max)));
        const size_t n = max ? conditioner->read(out, max) : 0;
        if (left >= 0) left -= static_cast<int64_t>(n);
        return n;
    }
    bool at_end() const { return left == 0 || conditioner->at_end(); }
    SoundReader reader;
    SourceInfo info;
    std::unique_ptr<FileSource> source;
    std::unique_ptr<StretchSource> stretch;
    std::unique_ptr<Conditioner> conditioner;
    int64_t first = 0;  // the recording's canonical sample read() gives first
    int64_t skip = 0;   // lead-in samples still to drop
    int64_t skip0 = 0;  // the lead-in's length
    int64_t left = -1;  // samples of the stretch still to give; < 0: to the end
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
int64_t CanonicalStream::first_sample() const { return impl_->first; }
int64_t CanonicalStream::samples_expected() const {
    if (at_end()) return impl_->given;
    int64_t n = impl_->conditioner->samples_in() - impl_->skip0;
    if (impl_->left >= 0) n = std::min(n, impl_->given + impl_->left);
    return std::max(impl_->given, n);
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
