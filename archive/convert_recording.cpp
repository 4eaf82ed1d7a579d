#include "archive/convert_recording.hpp"

#include <algorithm>
#include <exception>
#include <functional>

#include "archive/arbiter.hpp"
#include "archive/convert_samples.hpp"
#include "archive/reading.hpp"
#include "audio/output/canonical_stream.hpp"

namespace tarnu::archive {

namespace {

void take_end(RecordingResult& out, const ReadingLog& log) {
    out.samples = log.samples;
    out.seconds = static_cast<double>(log.samples) / 44100.0;
    if (log.stopped) out.error = "stopped before the end";
    if (!log.failure.empty()) out.error = log.failure;
    out.channels = log.channels;
    out.channel = log.channel;
    out.unread_signals = log.unread_signals;
}

}  // namespace

RecordingResult convert_source(SampleSource& source, const std::string& name, const EngineOptions& options,
                               const RebuildFunction& rebuild) {
    RecordingResult out;
    out.path = name;
    ReadingRun run{options.progress, options.stop, options.screen, options.wave};
    ReadingLog log = read_source(source, name, run);
    log.name = "given";
    out.files = arbitrate({&log}, rebuild);
    take_end(out, log);
    return out;
}

namespace {

// The fast reading's records stand alone when every one is settled, none
// had to be rebuilt (a rebuilt record waits for the careful reading's bits,
// which must not stand against it), and nothing else is out of order: no
// block where none should stand, no header whose two counts differ.
bool settled_alone(const std::vector<TapeFileResult>& files) {
    if (files.empty() || !all_settled(files)) return false;
    for (const auto& f : files) {
        if (f.stray_blocks > 0 || f.count_first != f.count_second) return false;
        for (const auto& r : f.records)
            if (r.evidence() == Evidence::rebuilt) return false;
    }
    return true;
}

RecordingResult keep(std::vector<ReadingLog>& logs, const EngineOptions& options, RecordingResult& out) {
    if (options.logs) *options.logs = std::move(logs);
    return std::move(out);
}

// Two readings show the same tape when most blocks of the other stand
// where blocks of the first do (their bytes may differ: each channel has
// damage of its own). A channel with hiss shows few blocks, and those
// elsewhere; another program on it was left out before (it does not
// follow the chosen channel's signal).
bool same_tape(const ReadingLog& first, const ReadingLog& other) {
    constexpr int64_t NEAR = 200;  // samples: far below the 66 bytes between blocks
    std::vector<int64_t> starts;
    for (const auto& f : first.files)
        for (const auto& b : f.blocks) starts.push_back(b.start);
    std::sort(starts.begin(), starts.end());
    size_t blocks = 0, near = 0;
    for (const auto& f : other.files)
        for (const auto& b : f.blocks) {
            ++blocks;
            const auto at = std::lower_bound(starts.begin(), starts.end(), b.start - NEAR);
            if (at != starts.end() && *at <= b.start + NEAR) ++near;
        }
    return blocks > 0 && 2 * near >= blocks;
}

// Channels as readings: where the fast reading of the chosen channel left
// something unsettled, the fast reading of every other channel that is not
// known to carry a program of its own joins it. A stereo recording of a
// mono tape holds the same track twice, each channel with its own damage;
// on one time line, the arbiter places their blocks together, and counts
// them as readings of the same copies (not as more copies). A silent
// channel adds nothing. True when every record is then settled.
bool read_other_channels(std::vector<ReadingLog>& logs, RecordingResult& out, const RebuildFunction& rebuild,
                         const ReadingRun& run,
                         const std::function<ReadingLog(const ReadingKind&, const ReadingRun&, int)>& read) {
    const int channels = logs.front().channels, chosen = logs.front().channel;
    const std::vector<int> others = logs.front().unread_signals;
    if (channels < 2) return false;
    ReadingRun quiet = run;
    quiet.progress = {};  // counted as part of the first reading's run
    for (int c = 1; c <= channels; ++c) {
        if (c == chosen || std::find(others.begin(), others.end(), c) != others.end()) continue;
        ReadingLog log = read(fast_reading(), quiet, c);
        if (!log.failure.empty() || log.stopped || !same_tape(logs.front(), log)) continue;
        log.name = "fast, channel " + std::to_string(c);
        logs.push_back(std::move(log));
    }
    if (logs.size() < 2) return false;
    logs.front().name = "fast, channel " + std::to_string(chosen);
    std::vector<const ReadingLog*> all;
    for (const auto& l : logs) all.push_back(&l);
    out.files = arbitrate(all, rebuild);
    return settled_alone(out.files);
}

// The readings in the order convert takes them, each given by a function
// that runs it; the arbiter decides after each, and the next runs only
// while some record is not settled.
RecordingResult fast_first(const std::string& name, const EngineOptions& options, const RebuildFunction& rebuild,
                           const std::function<ReadingLog(const ReadingKind&, const ReadingRun&, int)>& read) {
    RecordingResult out;
    out.path = name;
    ReadingRun run{options.progress, options.stop, options.screen, options.wave};
    std::vector<ReadingLog> logs;
    if (options.readings != Readings::careful) {
        logs.push_back(read(fast_reading(), run, 0));
        take_end(out, logs.back());
        out.files = arbitrate({&logs.back()}, rebuild);
        if (options.readings == Readings::fast || !out.error.empty() || settled_alone(out.files))
            return keep(logs, options, out);
        if (options.channel == 0 && read_other_channels(logs, out, rebuild, run, read)) return keep(logs, options, out);
    }
    // The careful reading, then (where records are still not settled, or
    // no tape file was found at all) the filtered one, which reads what a
    // narrow, noisy band leaves where the cell decisions fail.
    std::vector<ReadingKind> more = {careful_reading()};
    if (options.readings == Readings::fast_first) more.push_back(filtered_reading());
    for (const ReadingKind& kind : more) {
        if (!logs.empty() && (!out.error.empty() || (!out.files.empty() && all_settled(out.files)))) break;
        const int64_t before = logs.empty() ? 0 : out.samples * static_cast<int64_t>(logs.size());
        if (options.progress)
            run.progress = [&options, before](int64_t done, int64_t total) {
                options.progress(before + done, before + total);
            };
        logs.push_back(read(kind, run, 0));
        take_end(out, logs.back());
        std::vector<const ReadingLog*> all;
        for (const auto& l : logs) all.push_back(&l);
        out.files = arbitrate(all, rebuild);
    }
    return keep(logs, options, out);
}

}  // namespace

RecordingResult convert_signal(const std::vector<float>& x, const std::string& name, const EngineOptions& options,
                               const RebuildFunction& rebuild) {
    return fast_first(name, options, rebuild, [&](const ReadingKind& kind, const ReadingRun& run, int) {
        const auto samples = audio::condition(x, kind.condition).samples;
        MemorySource source(samples);
        ReadingLog log = read_source(source, name, run);
        log.name = kind.name;
        return log;
    });
}

RecordingResult convert_recording(const std::string& path, const EngineOptions& options) {
    RecordingResult out;
    out.path = path;
    const RebuildFunction rebuild = options.rebuild ? rebuild_from_both() : RebuildFunction{};
    try {
        RecordingReading what{path, options.channel, options.threads, options.share};
        RecordingResult r = fast_first(path, options, rebuild, [&](const ReadingKind& kind, const ReadingRun& run, int channel) {
            RecordingReading one = what;
            if (channel > 0) one.channel = channel, one.share = {};
            ReadingLog log = read_recording(one, kind, run);
            what.share = {};  // the next reading's measuring is part of its own progress
            return log;
        });
        return r;
    } catch (const audio::Stopped&) {
        out.error = "stopped before the end";
        return out;
    } catch (const std::exception& e) {
        out.error = e.what();
        return out;
    }
}

}  // namespace tarnu::archive
