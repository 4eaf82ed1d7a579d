#include "archive/convert_recording.hpp"

#include <algorithm>
#include <exception>

#include "app/converter.hpp"
#include "archive/assemble.hpp"
#include "archive/convert_samples.hpp"
#include "display/console.hpp"
#include "audio/canonical_stream.hpp"

namespace tarnu::archive {

namespace {

// Samples pulled on to the converter, telling the progress and stopping
// when asked to. A source that fails half-way ends there: the tape files
// read up to that point are kept, and the failure is reported with them.
class WatchedSource : public SampleSource {
public:
    WatchedSource(SampleSource& inner, const EngineOptions& options) : inner_(inner), options_(options) {}
    size_t pull(std::span<uint8_t> out) override {
        if (options_.stop && options_.stop->load()) {
            stopped_ = true;
            return 0;
        }
        if (!failure_.empty()) return 0;
        size_t n = 0;
        try {
            n = inner_.pull(out);
        } catch (const std::exception& e) {
            failure_ = e.what();
            return 0;
        }
        done_ += static_cast<int64_t>(n);
        if (options_.progress) options_.progress(done_, std::max(done_, inner_.expected_length()));
        return n;
    }
    int64_t length() const override { return inner_.length(); }
    int64_t expected_length() const override { return inner_.expected_length(); }
    bool stopped() const { return stopped_; }
    const std::string& failure() const { return failure_; }

private:
    SampleSource& inner_;
    const EngineOptions& options_;
    int64_t done_ = 0;
    bool stopped_ = false;
    std::string failure_;
};

}  // namespace

RecordingResult convert_source(SampleSource& source, const std::string& name, const EngineOptions& options,
                               const RebuildFunction& rebuild) {
    RecordingResult out;
    out.path = name;
    WatchedSource watched(source, options);
    MemoryPresenter nobody;  // asked nothing: the block log answers
    Console console(options.screen != nullptr ? *options.screen : nobody);
    auto conv = std::make_unique<Converter>(console);
    conv->settings.skip_seconds = 0;  // the next leader may follow at once
    conv->settings.screen = options.screen != nullptr;
    conv->settings.wave = options.wave;
    conv->settings.templates = DEFAULT_TEMPLATES;
    BlockLog log(*conv, [&](RawTapeFile&& file) {
        out.files.push_back(assemble_tape_file(file, static_cast<int>(out.files.size()) + 1, rebuild));
    });
    conv->observer = &log;
    conv->run_source(watched, name);
    out.samples = conv->LIMIT - 44;
    out.seconds = static_cast<double>(out.samples) / 44100.0;
    if (watched.stopped()) out.error = "stopped before the end";
    if (!watched.failure().empty()) out.error = watched.failure();
    return out;
}

namespace {
// The canonical samples of a recording as the signal chain draws them, its
// whole length known only at its end.
class StreamSource : public SampleSource {
public:
    explicit StreamSource(audio::CanonicalStream& stream) : stream_(stream) {}
    size_t pull(std::span<uint8_t> out) override { return stream_.read(out.data(), out.size()); }
    int64_t expected_length() const override { return stream_.samples_expected(); }

private:
    audio::CanonicalStream& stream_;
};
}  // namespace

RecordingResult convert_recording(const std::string& path, const EngineOptions& options) {
    RecordingResult failed;
    failed.path = path;
    try {
        audio::PrepareOptions prepare;
        prepare.channel = options.channel;
        // A stop asked for while the recording is measured ends it at once.
        prepare.stop = options.stop;
        prepare.threads = options.threads;
        audio::CanonicalStream stream(path, prepare);
        StreamSource source(stream);
        return convert_source(source, path, options, options.rebuild ? rebuild_from_both() : RebuildFunction{});
    } catch (const audio::Stopped&) {
        failed.error = "stopped before the end";
        return failed;
    } catch (const std::exception& e) {
        failed.error = e.what();
        return failed;
    }
}

}  // namespace tarnu::archive
