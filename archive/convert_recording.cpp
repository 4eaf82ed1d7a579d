#include "archive/convert_recording.hpp"

#include <algorithm>
#include <cstdlib>
#include <exception>
#include <optional>
#include <functional>

#include "archive/arbiter/arbiter.hpp"
#include "archive/arbiter/recording_map.hpp"
#include "archive/convert_samples.hpp"
#include "archive/readings/reading.hpp"
#include "archive/readings/slipped_timeline.hpp"
#include "archive/readings/stretches.hpp"
#include "audio/output/canonical_stream.hpp"

namespace tarnu::archive {

namespace {

// The recording's map from the first reading of the channel read, and a
// note for every header that is no tape file.
void map_recording(RecordingResult& out, const std::vector<LoneHeader>& lone, const ReadingLog& first, int64_t origin = 0) {
    out.map = map_channel(out.files, lone, first, out.samples, out.channel, origin);
    for (const LoneHeader& h : lone) out.notes.push_back(h.why);
}

void take_end(RecordingResult& out, const ReadingLog& log) {
    out.samples = log.samples;
    out.seconds = static_cast<double>(log.samples) / 44100.0;
    if (log.stopped) out.error = "stopped before the end";
    if (!log.failure.empty()) out.error = log.failure;
    out.channels = log.channels;
    out.channel = log.channel;
    out.unread_signals = log.unread_signals;
    out.source_notes = log.source.notes;
}

}  // namespace

RecordingResult convert_source(SampleSource& source, const std::string& name, const EngineOptions& options,
                               const RebuildFunction& rebuild) {
    RecordingResult out;
    out.path = name;
    ReadingRun run{options.progress, options.stop, options.screen, options.wave};
    ReadingLog log = read_source(source, name, run);
    log.name = "given";
    std::vector<LoneHeader> lone;
    out.files = arbitrate({&log}, rebuild, nullptr, &lone);
    take_end(out, log);
    map_recording(out, lone, log);
    return out;
}

namespace {

// The careful reading's pieces after the first one: half its own, so that
// what the cell decisions hold (some 13 MB less) and the first reading's
// bits of the longest tape file, kept beside it, stay within 64 MiB. The
// records come out the same on every case of hard_survey and engine_survey
// (prepare, reading alone, keeps the longer pieces: there they read more).
constexpr double CARE_PIECE_BITS = 16'384;

// Runs a reading: of the whole recording when no stretch is given, else of
// that stretch alone, its positions on the recording's timeline; the
// figures, when given, are the whole recording's as the reading would take them.
// A channel other than 0 reads that channel instead of the chosen one.
using ReadFunction = std::function<ReadingLog(const ReadingKind&, const ReadingRun&, std::optional<audio::Stretch>,
                                              std::optional<audio::ConditionStats>, int channel)>;

// The first reading, over the whole recording: the fast one after the hum
// filter. Without the filter, the data marks it found in hum stood among
// the real blocks, and whole tape files back to back were read as one
// (engine_survey's hum cases: 24 records of three files unsettled each);
// with it first and the later readings below, 4 conflict and 1 bad record
// in all where the plain fast reading first left 37 and 43.
ReadingKind first_reading() { return filtered_reading(); }

// The readings after the first one, in order: the careful one, then the
// plain fast one, which reads what the hum filter takes from a narrow,
// noisy band, then the band reading, for short cells much weaker than long
// ones (hard_survey: one more real cassette through a deck's band with
// noise read exactly; with blocks placed from those that pass their
// checksum, the false blocks it reads in hum settle nothing). After the
// first one, the careful one decides in pieces of half its own
// (CARE_PIECE_BITS).
std::vector<ReadingKind> later_readings(Readings readings) {
    ReadingKind careful = careful_reading();
    if (readings != Readings::careful) careful.condition.cell_piece_bits = CARE_PIECE_BITS;
    std::vector<ReadingKind> more = {careful};
    if (readings == Readings::fast_first) {
        more.push_back(fast_reading());
        more.push_back(band_reading());
    }
    return more;
}

// The stretch readings of one kind as one reading of it.
ReadingLog joined(std::vector<ReadingLog>&& parts, const std::string& name) {
    ReadingLog out;
    out.name = name;
    for (ReadingLog& p : parts) {
        for (RawTapeFile& f : p.files) out.files.push_back(std::move(f));
        out.samples = std::max(out.samples, p.samples);
        out.stopped = out.stopped || p.stopped;
        if (out.failure.empty()) out.failure = p.failure;
        out.channels = p.channels;
        out.channel = p.channel;
    }
    return out;
}

// The map of the channel read, from the first reading of the whole of it.
// A recording that is part of a longer one (options.origin) is read on its
// own timeline and decided once more on the longer one's at the end, so
// that every position and every time its report gives is the longer one's.
RecordingResult keep(std::vector<ReadingLog>& logs, std::vector<LoneHeader>& lone, const EngineOptions& options,
                     const RebuildFunction& rebuild, RecordingResult& out) {
    if (options.origin > 0 && !logs.empty()) {
        for (ReadingLog& l : logs) shift_positions(l, options.origin);
        std::vector<const ReadingLog*> all;
        for (const auto& l : logs) all.push_back(&l);
        lone.clear();
        out.files = arbitrate(all, rebuild, nullptr, &lone);
    }
    if (!logs.empty()) map_recording(out, lone, logs.front(), options.origin);
    out.samples += options.origin;
    out.seconds = static_cast<double>(out.samples) / 44100.0;
    if (options.logs) *options.logs = std::move(logs);
    return std::move(out);
}

// Two readings show the same tape when most blocks of the other stand
// where blocks of the first do (their bytes may differ: each channel has
// damage of its own). Where one channel drops out, its drawn clock may
// take up again a half bit or two off the other's, so the blocks are
// followed in order, each against the place the one before it found. A
// channel with hiss shows few blocks, and those elsewhere; another program
// on it was left out before (it does not follow the chosen channel's
// signal).
bool same_tape(const ReadingLog& first, const ReadingLog& other) {
    constexpr int64_t NEAR = 200;  // samples: far below the 66 bytes between blocks
    std::vector<int64_t> starts, others;
    for (const auto& f : first.files)
        for (const auto& b : f.blocks) starts.push_back(b.start);
    for (const auto& f : other.files)
        for (const auto& b : f.blocks) others.push_back(b.start);
    std::sort(starts.begin(), starts.end());
    std::sort(others.begin(), others.end());
    size_t near = 0;
    int64_t offset = 0;  // where the other's blocks stand against the first's
    for (const int64_t at : others) {
        const int64_t want = at - offset;
        const auto after = std::lower_bound(starts.begin(), starts.end(), want);
        int64_t best = -1;
        for (auto it = after == starts.begin() ? after : after - 1; it != starts.end() && it <= after; ++it)
            if (best < 0 || std::llabs(*it - want) < std::llabs(best - want)) best = *it;
        if (best >= 0 && std::llabs(best - want) <= NEAR) {
            ++near;
            offset = at - best;
        }
    }
    return !others.empty() && 2 * near >= others.size();
}

// Channels as readings: where the first reading of the chosen channel left
// something unsettled, the first reading of every other channel that is not
// known to carry a program of its own joins it. A stereo recording of a
// mono tape holds the same track twice, each channel with its own damage;
// on one time line, the arbiter places their blocks together, and counts
// them as readings of the same copies (not as more copies). A silent
// channel adds nothing.
void read_other_channels(std::vector<ReadingLog>& logs, RecordingResult& out, const RebuildFunction& rebuild,
                         std::vector<LoneHeader>& lone, const ReadingRun& run,
                         const std::function<ReadingLog(const ReadingKind&, const ReadingRun&, int)>& read) {
    const int channels = logs.front().channels, chosen = logs.front().channel;
    const std::vector<int> others = logs.front().unread_signals;
    if (channels < 2) return;
    ReadingRun quiet = run;
    quiet.progress = {};  // counted as part of the first reading's run
    for (int c = 1; c <= channels; ++c) {
        if (c == chosen || std::find(others.begin(), others.end(), c) != others.end()) continue;
        ReadingLog log = read(first_reading(), quiet, c);
        if (!log.failure.empty() || log.stopped || !same_tape(logs.front(), log)) continue;
        log.name = log.name + ", channel " + std::to_string(c);
        logs.push_back(std::move(log));
    }
    if (logs.size() < 2) return;
    logs.front().name += ", channel " + std::to_string(chosen);
    std::vector<const ReadingLog*> all;
    for (const auto& l : logs) all.push_back(&l);
    out.files = arbitrate(all, rebuild, nullptr, &lone);
}

// The first reading over the whole recording (with the other channels'
// where it leaves something unsettled); then each later reading over the
// stretches that the readings so far left unsettled (archive/readings/stretches.hpp),
// and only there, the arbiter deciding from all of them after each.
RecordingResult fast_first(const std::string& name, const EngineOptions& options, const RebuildFunction& rebuild,
                           const ReadFunction& read) {
    RecordingResult out;
    out.path = name;
    ReadingRun run{options.progress, options.stop, options.screen, options.wave};
    std::vector<ReadingLog> logs;
    std::vector<LoneHeader> lone;
    const auto all = [&] {
        std::vector<const ReadingLog*> v;
        for (const auto& l : logs) v.push_back(&l);
        return v;
    };
    if (options.readings != Readings::careful) {
        logs.push_back(read(first_reading(), run, std::nullopt, std::nullopt, 0));
        take_end(out, logs.back());
        out.files = arbitrate({&logs.back()}, rebuild, nullptr, &lone);
        if (options.readings == Readings::fast || !out.error.empty() || (options.after_first && !options.after_first(out.files)))
            return keep(logs, lone, options, rebuild, out);
        if (options.channel == 0 && !stretches_to_read(out.files, all(), logs.front(), out.samples, true).empty())
            read_other_channels(logs, out, rebuild, lone, run, [&](const ReadingKind& kind, const ReadingRun& r, int channel) {
                return read(kind, r, std::nullopt, std::nullopt, channel);
            });
    }
    const bool fast = !logs.empty();  // the first of `logs`
    const int64_t samples = out.samples;
    int64_t done = samples;
    bool fast_only = fast;  // only the first readings (of each channel) so far
    for (const ReadingKind& kind : later_readings(options.readings)) {
        // With no first reading, or no tape file and no tape signal found by
        // any reading so far, the whole recording is read; a reading after
        // the first one runs only while some stretch is left to read. Tape
        // signal where no tape file was found is read as a stretch of its
        // own: read from its start, the decoder measures its level there,
        // not over what came before (a header with no blocks, then silence).
        const std::vector<audio::Stretch> stretches =
            fast ? stretches_to_read(out.files, all(), logs.front(), samples, fast_only) : std::vector<audio::Stretch>{};
        if (fast && !out.files.empty() && stretches.empty()) break;
        const bool whole = !fast || !options.stretches || stretches.empty();
        const int64_t before = done;
        const int64_t total = whole ? samples : stretch_samples(stretches, samples);
        std::vector<ReadingLog> parts;
        int64_t part_from = before;
        const auto figures = fast ? figures_for(kind, first_reading(), logs.front().figures) : std::nullopt;
        for (size_t i = 0; i < (whole ? 1 : stretches.size()); ++i) {
            if (options.progress)
                run.progress = [&options, part_from, before, total](int64_t d, int64_t) {
                    options.progress(part_from + d, before + total);
                };
            parts.push_back(whole ? read(kind, run, std::nullopt, std::nullopt, 0) : read(kind, run, stretches[i], figures, 0));
            if (!parts.back().failure.empty() || parts.back().stopped) break;
            part_from += whole ? 0 : stretches[i].to - stretches[i].from;
        }
        done = before + total;
        ReadingLog log = joined(std::move(parts), kind.name);
        // A reading off the recording's time places nothing.
        if (fast && slipped_blocks(log, logs.front()) >= SLIPPED_BLOCKS) {
            out.notes.push_back("the " + kind.name +
                                " reading drew the signal off the recording's time (blocks that pass their checksum stood "
                                "far from where the first reading read the same data): left out");
            log.files.clear();
        }
        if (whole) {
            take_end(out, log);
        } else {
            if (log.stopped) out.error = "stopped before the end";
            if (!log.failure.empty()) out.error = log.failure;
        }
        logs.push_back(std::move(log));
        fast_only = false;
        out.files = arbitrate(all(), rebuild, nullptr, &lone);
        if (!out.error.empty()) break;
    }
    return keep(logs, lone, options, rebuild, out);
}

}  // namespace

RecordingResult convert_signal(const std::vector<float>& x, const std::string& name, const EngineOptions& options,
                               const RebuildFunction& rebuild) {
    return fast_first(name, options, rebuild,
                      [&](const ReadingKind& kind, const ReadingRun& run, std::optional<audio::Stretch> stretch,
                          std::optional<audio::ConditionStats>, int) {
                          // A stretch is conditioned with its lead-in, which is then dropped.
                          const int64_t n = static_cast<int64_t>(x.size());
                          const int64_t from = stretch ? std::clamp<int64_t>(stretch->from, 0, n) : 0;
                          const int64_t lead = std::min(from, audio::STRETCH_LEAD);
                          const int64_t to = stretch && stretch->to >= 0 ? std::min(n, stretch->to) : n;
                          const int64_t end = std::min(n, to + audio::STRETCH_LEAD);
                          const std::vector<float> part(x.begin() + (from - lead), x.begin() + end);
                          auto c = audio::condition(part, kind.condition);
                          const size_t keep_from = std::min(c.samples.size(), static_cast<size_t>(lead));
                          const size_t keep_to = std::min(c.samples.size(), static_cast<size_t>(lead + to - from));
                          const std::vector<uint8_t> samples(c.samples.begin() + static_cast<std::ptrdiff_t>(keep_from),
                                                             c.samples.begin() + static_cast<std::ptrdiff_t>(keep_to));
                          MemorySource source(stretch ? samples : c.samples);
                          ReadingLog log = read_source(source, name, run);
                          log.name = kind.name;
                          log.figures = c;
                          shift_positions(log, from);
                          return log;
                      });
}

std::vector<ReadingKind> convert_readings() {
    std::vector<ReadingKind> all{first_reading()};
    for (ReadingKind& k : later_readings(Readings::fast_first)) all.push_back(std::move(k));
    return all;
}

namespace {

RecordingResult convert_channel(const std::string& path, const EngineOptions& options);

// A channel that carries a tape signal of its own (another program, not
// the same one twice) is converted as a recording of its own, its tape
// files and map joined to the chosen channel's, each file marked with its
// channel. One where no tape file is found (noise, music) is not a tape
// of its own after all: its map says what it holds.
void convert_other_programs(RecordingResult& out, const std::string& path, const EngineOptions& options) {
    if (options.channel != 0 || out.unread_signals.empty() || !out.error.empty()) return;
    const std::vector<int> others = out.unread_signals;
    out.unread_signals.clear();
    bool joined = false;
    for (const int c : others) {
        EngineOptions one = options;
        one.channel = c;
        one.share = {};
        one.progress = {};  // the bar stays the chosen channel's
        one.samples = {};
        one.logs = nullptr;
        RecordingResult other = convert_channel(path, one);
        if (!other.error.empty()) {
            out.error = "channel " + std::to_string(c) + ": " + other.error;
            return;
        }
        out.map.insert(out.map.end(), other.map.begin(), other.map.end());
        for (auto& n : other.notes) out.notes.push_back("channel " + std::to_string(c) + ": " + n);
        if (other.files.empty()) {
            out.notes.push_back("channel " + std::to_string(c) + " carries sound of its own, but no tape file was found in it");
            continue;
        }
        for (TapeFileResult& f : other.files) {
            f.channel = c;
            out.files.push_back(std::move(f));
        }
        joined = true;
    }
    if (!joined) return;
    for (TapeFileResult& f : out.files)
        if (f.channel == 0) f.channel = out.channel;
}

}  // namespace

RecordingResult convert_whole_recording(const std::string& path, const EngineOptions& options) {
    RecordingResult out = convert_channel(path, options);
    try {
        convert_other_programs(out, path, options);
    } catch (const audio::Stopped&) {
        out.error = "stopped before the end";
    } catch (const std::exception& e) {
        out.error = e.what();
    }
    return out;
}

namespace {

RecordingResult convert_channel(const std::string& path, const EngineOptions& options) {
    RecordingResult out;
    out.path = path;
    const RebuildFunction rebuild = options.rebuild ? rebuild_from_both() : RebuildFunction{};
    try {
        RecordingReading what{path, options.channel, options.threads, options.share, std::nullopt, std::nullopt, options.samples};
        RecordingResult r = fast_first(path, options, rebuild,
                                       [&](const ReadingKind& kind, const ReadingRun& run,
                                           std::optional<audio::Stretch> stretch,
                                           std::optional<audio::ConditionStats> figures, int channel) {
                                           RecordingReading part = what;
                                           // Another channel as a reading of its own: measured on its own.
                                           if (channel > 0) part.channel = channel, part.share = {}, part.samples = {};
                                           if (stretch) part.stretch = stretch;
                                           part.figures = figures;
                                           ReadingLog log = read_recording(part, kind, run);
                                           // The channel is chosen once; the next reading's measuring is part of its own progress.
                                           if (channel == 0) what.channel = log.channel;
                                           what.rate = log.source.rate;  // the leader is looked for once
                                           what.share = {};
                                           what.samples = {};  // the first reading's samples only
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

}  // namespace

}  // namespace tarnu::archive
