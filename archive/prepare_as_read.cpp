#include "archive/prepare_as_read.hpp"

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <span>

#include "archive/arbiter/arbiter.hpp"
#include "archive/convert_recording.hpp"
#include "archive/readings/reading.hpp"
#include "audio/output/wav_sink.hpp"

namespace tarnu::archive {

namespace {

constexpr int64_t FIRST_SCAN = 45;       // scan position of the recording's first sample
// A seam falls this long before a tape file's first record, in its leader
// (a leader and the header after it last 4.5 s).
constexpr int64_t SEAM_BEFORE = 3 * 44'100;
// The first records of one tape file in two readings stand within this of
// each other (a record block lasts 0.43 s).
constexpr int64_t BLOCK_REACH = 44'100 / 10;
// The share of the work that convert's readings take; the rest is the
// drawing of the tape files another reading reads better.
constexpr double READING_SHARE = 0.8;

// A reading as convert ran it: its kind and channel.
struct Choice {
    ReadingKind kind;
    int channel = 0;
    std::string name;
};

std::optional<Choice> choice_of(const std::string& name, int chosen_channel) {
    std::string kind = name;
    int channel = chosen_channel;
    const std::string mark = ", channel ";
    if (const auto at = name.find(mark); at != std::string::npos) {
        kind = name.substr(0, at);
        channel = std::atoi(name.c_str() + at + mark.size());
    }
    for (ReadingKind& k : convert_readings())
        if (k.name == kind) return Choice{std::move(k), channel, name};
    return std::nullopt;
}

// Where the tape file's first record found stands (its scan position), or
// its leader when none was.
int64_t first_block(const TapeFileResult& f) {
    for (const RecordResult& r : f.records)
        if (r.position > 0) return r.position;
    return f.start;
}

// Records of `file` (as convert settled it) that one reading alone holds
// in a copy that passes its checksum with the same data: what tarnu reads
// of the file in that reading's canonical signal. The reading's own tape
// file is the one whose first record stands at the same place (where a
// leader is taken to begin depends on what came before it).
int held_by(const TapeFileResult& file, const std::vector<TapeFileResult>& alone) {
    const auto same = std::find_if(alone.begin(), alone.end(), [&](const TapeFileResult& f) {
        return std::llabs(first_block(f) - first_block(file)) < BLOCK_REACH;
    });
    if (same == alone.end()) return 0;
    int held = 0;
    for (size_t r = 0; r < file.records.size() && r < same->records.size(); ++r) {
        const RecordResult& mine = same->records[r];
        const bool good_copy = mine.source == RecordSource::first_copy || mine.source == RecordSource::second_copy;
        held += good_copy && settled(file.records[r].evidence()) && mine.data == file.records[r].data;
    }
    return held;
}

// Where a seam goes in the tape file's leader, in canonical samples: three
// seconds before its first record (a leader and header last 4.5), and not
// before where its leader was found.
int64_t seam_in(const TapeFileResult& f) {
    return std::max<int64_t>(0, std::max(f.start, first_block(f) - SEAM_BEFORE) - FIRST_SCAN);
}

struct Drawn {
    audio::Stretch stretch;
    Choice choice;
};

// The tape files another reading reads better than the first, each with
// its stretch.
std::vector<Drawn> choose(const RecordingResult& result, const std::vector<ReadingLog>& logs, std::vector<std::string>& names) {
    std::vector<std::vector<TapeFileResult>> alone;
    for (const ReadingLog& log : logs) alone.push_back(arbitrate({&log}, {}));
    std::vector<Drawn> drawn;
    const int channel = logs.front().channel;
    for (size_t i = 0; i < result.files.size(); ++i) {
        const TapeFileResult& f = result.files[i];
        size_t best = 0;
        int most = -1;
        for (size_t r = 0; r < logs.size(); ++r)
            if (const int held = held_by(f, alone[r]); held > most) best = r, most = held;
        names.push_back(logs[best].name);
        if (best == 0) continue;
        std::optional<Choice> c = choice_of(logs[best].name, channel);
        if (!c) continue;
        const int64_t from = seam_in(f);
        const int64_t to = i + 1 < result.files.size() ? seam_in(result.files[i + 1]) : -1;
        if (to >= 0 && to <= from) continue;
        drawn.push_back({{from, to}, std::move(*c)});
    }
    return drawn;
}

}  // namespace

PreparedAsRead prepare_as_read(const std::string& in, const std::string& out, const audio::PrepareOptions& options,
                               WriteRule rule) {
    // The first reading's samples are written as convert's first reading
    // draws them; the tape files another reading reads better are written
    // over afterwards, so that a clean recording is read once.
    audio::WavSink sink;
    if (std::string why = sink.open(out, rule); !why.empty()) throw audio::OutputError(why);
    std::string failed;
    EngineOptions engine;
    engine.channel = options.channel;
    engine.threads = options.threads;
    engine.stop = options.stop;
    engine.samples = [&](std::span<const uint8_t> s) {
        if (failed.empty()) failed = sink.write(s.data(), s.size());
    };
    std::vector<ReadingLog> logs;
    engine.logs = &logs;
    if (options.progress)
        engine.progress = [&](int64_t done, int64_t total) {
            if (total > 0) options.progress(READING_SHARE * std::min(1.0, static_cast<double>(done) / static_cast<double>(total)));
        };
    const RecordingResult result = convert_whole_recording(in, engine);
    if (!failed.empty()) throw audio::OutputError(failed);
    if (!result.error.empty() || logs.empty()) {
        sink.abandon();
        throw audio::AudioError(result.error.empty() ? "not read" : result.error);
    }

    PreparedAsRead prepared;
    const std::vector<Drawn> drawn = choose(result, logs, prepared.readings);
    const int channel = logs.front().channel;
    prepared.file = {logs.front().source, logs.front().figures, static_cast<int64_t>(sink.samples())};
    logs.clear();  // the readings' bits are not needed for the writing
    if (prepared.file.stats.changes == 0) {
        sink.abandon();
        throw audio::AudioError("no tape signal found");
    }

    const ReadingKind first = convert_readings().front();
    std::vector<uint8_t> block(1 << 16);
    for (size_t i = 0; i < drawn.size(); ++i) {
        const Drawn& d = drawn[i];
        audio::PrepareOptions part = options;
        part.progress = {};
        part.busy_reader = false;
        part.channel = d.choice.channel;
        part.condition = d.choice.kind.condition;
        part.stretch = d.stretch;
        part.rate = prepared.file.source.rate;  // as the first reading found it
        part.figures.reset();
        if (d.choice.channel == channel) part.figures = figures_for(d.choice.kind, first, prepared.file.stats);
        audio::CanonicalStream b(in, part);
        const int64_t end = d.stretch.to < 0 ? prepared.file.samples : std::min(d.stretch.to, prepared.file.samples);
        for (int64_t at = d.stretch.from; at < end;) {
            const size_t got = b.read(block.data(), static_cast<size_t>(std::min<int64_t>(end - at, static_cast<int64_t>(block.size()))));
            if (got == 0) break;  // the first reading's samples stand for the rest
            if (std::string why = sink.write_over(static_cast<uint64_t>(at), block.data(), got); !why.empty())
                throw audio::OutputError(why);
            at += static_cast<int64_t>(got);
        }
        if (options.progress)
            options.progress(READING_SHARE + (1 - READING_SHARE) * static_cast<double>(i + 1) / static_cast<double>(drawn.size()));
    }
    if (std::string why = sink.finish(); !why.empty()) throw audio::OutputError(why);
    return prepared;
}

}  // namespace tarnu::archive
