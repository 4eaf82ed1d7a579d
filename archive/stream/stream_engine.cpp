#include "archive/stream/stream_engine.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <future>

#include "archive/readings/reading.hpp"
#include "archive/stream/join_sections.hpp"
#include "archive/stream/replays.hpp"
#include "archive/stream/section_cuts.hpp"
#include "archive/stream/section_file.hpp"

namespace tarnu::archive {

namespace {

namespace fs = std::filesystem;

// How far below the tape signal before it a section's loudest tenth of a
// second lies for it to be silence (the cuts' own measure of silence).
constexpr int QUIET_BELOW_DB = 20;
// A leader's start may lie in noise for as long as a leader lasts; a tape
// file's last block is followed by a little of its own (canonical samples).
constexpr int64_t LEADER_MOST = 5 * 44100, AFTER_BLOCKS = 44100 / 4;

// A folder of the engine's own for the sections' files, removed at the end.
std::string make_folder(const std::string& in) {
    const fs::path where = in.empty() ? fs::temp_directory_path() : fs::path(in);
    std::string pattern = (where / ".tarnu-stream-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("cannot make a folder for the recording's sections in " + where.string());
    return pattern;
}

// The last tape file of a reading of the section so far is read to its
// end: its header's count stands, and its last record's copies were found.
bool read_to_its_end(const std::vector<TapeFileResult>& files) {
    if (files.empty()) return false;
    const TapeFileResult& f = files.back();
    return !f.headerless && !f.count_in_doubt && !f.cut_off && f.records_used > 0 &&
           static_cast<int>(f.records.size()) == f.records_used && f.records.back().source != RecordSource::missing;
}

// A section read on past its cut keeps what stands before the cut: its map
// up to there, and the tape files that begin there (the next one, whose
// leader it read on into, is the next section's).
void clip_result(RecordingResult& r, int64_t to) {
    r.files.erase(std::remove_if(r.files.begin(), r.files.end(),
                                 [&](const TapeFileResult& f) {
                                     const int64_t body = f.header_to > f.header_from ? f.header_from
                                                          : f.blocks_to > f.blocks_from ? f.blocks_from
                                                                                        : f.start;
                                     return body - SCAN_FIRST_SAMPLE >= to;
                                 }),
                  r.files.end());
    r.map.erase(std::remove_if(r.map.begin(), r.map.end(), [&](const MapStretch& m) { return m.from >= to; }), r.map.end());
    for (MapStretch& m : r.map) m.to = std::min(m.to, to);
    r.samples = std::min(r.samples, to);
    r.seconds = static_cast<double>(r.samples) / 44100.0;
}

// The readings of several sections (on the recording's timeline) as one
// reading of each kind over the whole recording.
void join_logs(std::vector<ReadingLog>& into, std::vector<ReadingLog>&& section, int64_t from) {
    for (ReadingLog& log : section) {
        auto same = std::find_if(into.begin(), into.end(), [&](const ReadingLog& l) { return l.name == log.name; });
        if (same == into.end()) {
            log.samples += from;
            into.push_back(std::move(log));
            continue;
        }
        for (RawTapeFile& f : log.files) same->files.push_back(std::move(f));
        same->samples = std::max(same->samples, log.samples + from);
    }
}

}  // namespace

struct StreamEngine::State {
    StreamFormat format;
    StreamOptions options;
    SectionCuts cuts;
    std::string folder;
    std::unique_ptr<Spool> spool;
    int64_t section_from = 0;
    int sections = 0;
    int64_t next_preview = 0;
    int temp_files = 0;
    bool finished = false;

    int reference_db = -120;  // the level of the last section with tape signal

    struct Job {
        Section section;
        int64_t leader = 0;
        bool quiet = false;
        std::shared_ptr<std::vector<ReadingLog>> logs;  // its readings, kept when options.engine.logs asks
        std::future<RecordingResult> result;
    };
    std::deque<Job> jobs;
    std::vector<RecordingResult> results;
    std::vector<SectionRange> ranges;  // of each section
    std::vector<int64_t> leaders;  // of each section: where the leader began that the cut before it split (0: none)
    int64_t next_leader = 0;       // the same for the section now growing
    std::vector<ReadingLog> logs;

    State(const StreamFormat& f, StreamOptions o)
        : format(f), options(std::move(o)), cuts(f.rate, f.channels), folder(make_folder(options.work_folder)) {
        if (options.source.empty()) {
            if (options.spool.empty()) options.spool = folder + "/spool.wav";
            spool = std::make_unique<Spool>(options.spool, f.rate, f.channels, options.spool_bits);
        }
    }
    ~State() {
        for (Job& j : jobs)
            if (j.result.valid()) j.result.wait();
        spool.reset();
        std::error_code ec;
        if (options.source.empty() && !options.keep_spool) fs::remove(options.spool, ec);
        fs::remove_all(folder, ec);
    }

    const std::string& recording() const { return options.source.empty() ? options.spool : options.source; }
    int64_t canonical(int64_t frame) const {
        return static_cast<int64_t>(std::llround(static_cast<double>(frame) * 44100.0 / format.rate));
    }
    int64_t frame_of(int64_t canonical) const {
        return static_cast<int64_t>(std::llround(static_cast<double>(canonical) * format.rate / 44100.0));
    }
    std::string temp_name() { return folder + "/section-" + std::to_string(++temp_files) + ".wav"; }

    // The engine's options for a conversion of a section: what reports on
    // the run as a whole only where the sections are converted one after
    // another on the caller's thread.
    // The engine's options without what reports on the run as a whole.
    EngineOptions unreported() const {
        EngineOptions o = options.engine;
        o.logs = nullptr;
        o.progress = {};
        o.share = {};
        o.samples = {};
        o.screen = nullptr;
        return o;
    }

    EngineOptions section_options(int64_t from, bool first) const {
        if (options.workers > 0) return unreported();
        EngineOptions o = options.engine;
        o.logs = nullptr;
        if (!first) o.share = {};
        if (options.engine.progress) {
            const int64_t by = canonical(from);
            const int64_t total = canonical(std::max(options.expected_frames, cuts.frames()));
            const auto progress = options.engine.progress;
            o.progress = [progress, by, total](int64_t done, int64_t t) {
                progress(by + done, std::max(total, by + t));
            };
        }
        return o;
    }

    // A section converted: the recording itself when it is the whole of
    // it, else its frames copied into a file of their own.
    RecordingResult convert(int64_t from, int64_t to, int64_t read_to, bool whole, EngineOptions o,
                            std::vector<ReadingLog>* logs) {
        o.logs = logs;
        if (whole) return convert_whole_recording(recording(), o);
        o.origin = canonical(from);
        const std::string part = temp_name();
        RecordingResult r;
        try {
            const std::string failure = copy_frames(recording(), from, std::max(to, read_to), part);
            r = convert_whole_recording(part, o);
            if (r.error.empty()) r.error = failure;
        } catch (const std::exception& e) {
            r.error = e.what();
        }
        std::error_code ec;
        fs::remove(part, ec);
        r.path = recording();
        if (read_to > to) clip_result(r, canonical(to));
        return r;
    }

    // The section's map all silence, channel by channel.
    void silence(Section& s) const {
        std::vector<MapStretch> map;
        for (const MapStretch& m : s.result.map) {
            if (!map.empty() && map.back().channel == m.channel) {
                map.back().to = m.to;
                continue;
            }
            MapStretch q = m;
            q.kind = StretchKind::silence;
            q.tape_file = 0;
            q.settled = false;
            map.push_back(q);
        }
        s.result.map = std::move(map);
    }

    void sync_spool() {
        if (spool) spool->sync();
    }

    // The first reading of [from, to): for a trial or a preview.
    RecordingResult first_reading(int64_t from, int64_t to) {
        sync_spool();
        EngineOptions o = unreported();
        o.readings = Readings::fast;
        return convert(from, to, to, false, o, nullptr);
    }

    void close_section(int64_t to, bool last, int64_t read_to = 0, RecordingResult* done = nullptr,
                       std::shared_ptr<std::vector<ReadingLog>> done_logs = nullptr) {
        // An empty recording is converted all the same: the conversion says what it lacks.
        if (to <= section_from && !(last && sections == 0)) return;
        const bool whole = last && sections == 0;
        const int64_t from = section_from;
        Section s;
        s.number = ++sections;
        s.from = from;
        s.to = to;
        section_from = to;
        sync_spool();
        if (last && spool) spool->close();
        const bool first = s.number == 1;
        const EngineOptions o = section_options(from, first);
        const bool keep_logs = options.engine.logs != nullptr;
        // A section with no tape signal of its own after one with tape
        // signal is silence when all of it lies far below that signal: read
        // alone, its own hiss would be measured as if it were the level.
        const bool quiet = !cuts.holds_signal() && reference_db > -120 && cuts.loudest_db() < reference_db - QUIET_BELOW_DB;
        if (cuts.holds_signal()) reference_db = cuts.level_db();
        auto logs = done_logs ? done_logs : std::make_shared<std::vector<ReadingLog>>();
        Job job{s, next_leader, quiet, logs, {}};
        next_leader = 0;
        auto work = [this, from, to, read_to, whole, o, keep_logs, logs]() {
            return convert(from, to, read_to, whole, o, keep_logs ? logs.get() : nullptr);
        };
        if (done) {
            std::promise<RecordingResult> p;
            p.set_value(std::move(*done));
            job.result = p.get_future();
        } else if (options.workers <= 0) {
            std::promise<RecordingResult> p;
            p.set_value(work());
            job.result = p.get_future();
        } else {
            while (static_cast<int>(jobs.size()) >= options.workers) deliver(true);
            job.result = std::async(std::launch::async, work);
        }
        if (!last) cuts.cut(to);
        jobs.push_back(std::move(job));
        deliver(false);
    }

    // Sections done, handed on in order; with `wait`, at least the first.
    void deliver(bool wait) {
        while (!jobs.empty()) {
            Job& j = jobs.front();
            if (!wait && j.result.wait_for(std::chrono::seconds(0)) != std::future_status::ready) return;
            j.section.result = j.result.get();
            if (j.quiet && j.section.result.files.empty()) silence(j.section);
            if (options.engine.logs) join_logs(logs, std::move(*j.logs), canonical(j.section.from));
            results.push_back(j.section.result);
            ranges.push_back({j.section.from, j.section.to});
            leaders.push_back(j.leader);
            if (options.on_section) options.on_section(j.section);
            jobs.pop_front();
            wait = false;
        }
    }

    void handle(const CutEvent& e) {
        switch (e.kind) {
            case CutEvent::none: return;
            case CutEvent::leader:
            case CutEvent::silence:
                close_section(e.kind == CutEvent::leader && !e.in_silence ? earlier_cut(e) : e.at, false, e.read_to);
                if (e.kind == CutEvent::leader) next_leader = canonical(e.leader_from);
                return;
            case CutEvent::trial: trial(e.at); return;
        }
    }

    // A silence after tape signal: the section so far is cut there if its
    // first reading reads its last tape file to its end. Converted on the
    // caller's thread, the trial goes on into the section's whole
    // conversion when it does (the same as converting the section once
    // cut); beside it, the first reading alone decides, and the section is
    // converted on another thread.
    void trial(int64_t at) {
        if (options.workers > 0) {
            const RecordingResult r = first_reading(section_from, at);
            if (r.error.empty() && read_to_its_end(r.files)) close_section(at, false);
            else cuts.trial_failed(at);
            return;
        }
        sync_spool();
        bool cut = false;
        EngineOptions o = section_options(section_from, sections == 0);
        o.after_first = [&cut](const std::vector<TapeFileResult>& files) { return cut = read_to_its_end(files); };
        auto logs = std::make_shared<std::vector<ReadingLog>>();
        RecordingResult r = convert(section_from, at, at, false, o, options.engine.logs ? logs.get() : nullptr);
        if (cut && r.error.empty()) close_section(at, false, 0, &r, logs);
        else cuts.trial_failed(at);
    }

    // A leader with no silence before it (a tape file that follows the one
    // before at once, or noise in the gap, which may also hide the leader's
    // start for seconds): the section is read once up to the leader, and
    // the cut goes back from the leader's run as far as a leader lasts, but
    // not into the tape files found before it.
    int64_t earlier_cut(const CutEvent& e) {
        const RecordingResult r = first_reading(section_from, e.read_to);
        int64_t end = section_from;
        for (const TapeFileResult& f : r.files) end = std::max({end, f.blocks_to, f.header_to});
        const int64_t after_files =
            end > section_from ? frame_of(end - SCAN_FIRST_SAMPLE) + frame_of(AFTER_BLOCKS) : section_from + 1;
        const int64_t early = std::max(after_files, e.leader_from - frame_of(LEADER_MOST));
        return std::clamp(early, section_from + 1, e.at);
    }

    // Now and then a look at the section still growing: every ten seconds
    // of it at first, then as it grows by a quarter (the looks add up to a
    // few readings of it).
    void preview() {
        if (!options.previews || !options.on_preview) return;
        const int64_t now = cuts.frames();
        if (now < next_preview || now - section_from < static_cast<int64_t>(format.rate)) return;
        Preview p;
        p.from = section_from;
        p.to = now;
        p.result = first_reading(section_from, now);
        const int64_t ten = static_cast<int64_t>(10 * format.rate);
        next_preview = now + std::max(ten, (now - section_from) / 4);
        options.on_preview(p);
    }
};

StreamEngine::StreamEngine(const StreamFormat& format, StreamOptions options)
    : state_(std::make_unique<State>(format, std::move(options))) {}

StreamEngine::~StreamEngine() = default;

void StreamEngine::push(std::span<const float> interleaved) {
    State& s = *state_;
    const auto channels = static_cast<size_t>(s.format.channels);
    while (interleaved.size() >= channels) {
        CutEvent e;
        const size_t n = s.cuts.take(interleaved, e) * channels;
        if (s.spool) s.spool->write(interleaved.first(n));
        interleaved = interleaved.subspan(n);
        s.handle(e);
    }
    s.deliver(false);
    s.preview();
}

void StreamEngine::finish() {
    State& s = *state_;
    if (s.finished) return;
    s.finished = true;
    s.close_section(s.cuts.frames(), true);
    while (!s.jobs.empty()) s.deliver(true);
    if (s.options.engine.logs) *s.options.engine.logs = std::move(s.logs);
}

RecordingResult StreamEngine::result() const {
    std::vector<RecordingResult> parts = state_->results;
    RecordingResult r = join_sections(std::move(parts), state_->leaders);
    if (!state_->options.name.empty()) r.path = state_->options.name;
    return r;
}

RecordingResult StreamEngine::final_result() {
    RecordingResult r = result();
    merge_replays(r, state_->recording(), state_->ranges, state_->format.rate, state_->folder);
    return r;
}

int64_t StreamEngine::frames() const { return state_->cuts.frames(); }

}  // namespace tarnu::archive
