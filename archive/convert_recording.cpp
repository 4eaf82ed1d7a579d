#include "archive/convert_recording.hpp"

#include <exception>

#include "archive/arbiter.hpp"
#include "archive/convert_samples.hpp"
#include "archive/reading.hpp"
#include "audio/canonical_stream.hpp"

namespace tarnu::archive {

namespace {

void take_end(RecordingResult& out, const ReadingLog& log) {
    out.samples = log.samples;
    out.seconds = static_cast<double>(log.samples) / 44100.0;
    if (log.stopped) out.error = "stopped before the end";
    if (!log.failure.empty()) out.error = log.failure;
}

}  // namespace

RecordingResult convert_source(SampleSource& source, const std::string& name, const EngineOptions& options,
                               const RebuildFunction& rebuild) {
    RecordingResult out;
    out.path = name;
    ReadingRun run{options.progress, options.stop};
    ReadingLog log = read_source(source, name, run);
    log.name = "given";
    out.files = arbitrate({&log}, rebuild);
    take_end(out, log);
    return out;
}

RecordingResult convert_recording(const std::string& path, const EngineOptions& options) {
    RecordingResult out;
    out.path = path;
    const RebuildFunction rebuild = options.rebuild ? rebuild_from_both() : RebuildFunction{};
    try {
        const RecordingReading what{path, options.channel, options.threads};
        ReadingRun run{options.progress, options.stop};
        std::vector<ReadingLog> logs;
        // The fast reading first: on a clean tape it settles every record.
        if (options.readings != Readings::careful) {
            logs.push_back(read_recording(what, fast_reading(), run));
            take_end(out, logs.back());
            out.files = arbitrate({&logs.back()}, rebuild);
            if (options.readings == Readings::fast || !out.error.empty() || (!out.files.empty() && all_settled(out.files)))
                return out;
        }
        // Then the careful one, and the records decided from both.
        const int64_t before = out.samples;
        if (options.progress)
            run.progress = [&options, before](int64_t done, int64_t total) { options.progress(before + done, before + total); };
        logs.push_back(read_recording(what, careful_reading(), run));
        take_end(out, logs.back());
        std::vector<const ReadingLog*> all;
        for (const auto& l : logs) all.push_back(&l);
        out.files = arbitrate(all, rebuild);
        return out;
    } catch (const audio::Stopped&) {
        out.error = "stopped before the end";
        return out;
    } catch (const std::exception& e) {
        out.error = e.what();
        return out;
    }
}

}  // namespace tarnu::archive
