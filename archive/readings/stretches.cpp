#include "archive/readings/stretches.hpp"

#include <algorithm>

namespace tarnu::archive {

namespace {
constexpr int64_t RATE = 44100;
// Before the start of a tape file's leader as the readings so far found
// it: a whole leader (768 zero bytes, 4.5 s) and a second and a half more,
// for where they found it late (hum over its first part: the careful
// reading then has its whole leader to settle on, as over the whole
// recording) - but not before the last block ahead of it.
constexpr int64_t BEFORE_LEADER = 6 * RATE;
// After the end of a block: its last bit and the converter's look at the
// next.
constexpr int64_t AFTER_BLOCK = RATE / 100;
// Past the next tape file's leader start: enough of its zero bits
// (leader_zero_bits(), some 630) for the reading to end the file there.
constexpr int64_t INTO_NEXT_LEADER = RATE;
// A run of tape signal (SIGNAL_CHANGES) for a second outside every tape
// file is read again, with a second on each side.
constexpr int64_t SIGNAL_WINDOWS = RATE / ACTIVITY_WINDOW;
constexpr int64_t AROUND_SIGNAL = RATE;

struct Span {
    int64_t from = 0, to = 0;
};

Span span_of(const RawTapeFile& f) {
    Span s{f.header.start, std::max(f.header.end, f.header.start)};
    if (f.after_leader) s.from = std::min(s.from, f.leader_start);
    for (const auto& b : f.blocks) s.to = std::max(s.to, b.end);
    return s;
}

void add(std::vector<audio::Stretch>& out, int64_t from, int64_t to, int64_t samples) {
    from = std::clamp<int64_t>(from, 0, samples);
    to = to < 0 ? samples : std::clamp<int64_t>(to, 0, samples);
    if (to > from) out.push_back({from, to});
}

// Sorted, with stretches that meet made one.
std::vector<audio::Stretch> merged(std::vector<audio::Stretch> all) {
    std::sort(all.begin(), all.end(), [](const auto& a, const auto& b) { return a.from < b.from; });
    std::vector<audio::Stretch> out;
    for (const auto& s : all) {
        if (!out.empty() && s.from <= out.back().to)
            out.back().to = std::max(out.back().to, s.to);
        else
            out.push_back(s);
    }
    return out;
}

// Runs of tape signal in `fast` that no tape file of any reading covers.
void add_unread_signal(std::vector<audio::Stretch>& out, const std::vector<Span>& files, const ReadingLog& fast,
                       int64_t samples) {
    const auto covered = [&](int64_t at) {
        return std::any_of(files.begin(), files.end(), [&](const Span& s) {
            return at >= s.from - AROUND_SIGNAL && at < s.to + AROUND_SIGNAL;
        });
    };
    const auto& a = fast.activity;
    for (size_t w = 0; w < a.size();) {
        const int64_t at = static_cast<int64_t>(w) * ACTIVITY_WINDOW;
        if (a[w] < SIGNAL_CHANGES || covered(at)) {
            ++w;
            continue;
        }
        size_t e = w;
        while (e < a.size() && a[e] >= SIGNAL_CHANGES && !covered(static_cast<int64_t>(e) * ACTIVITY_WINDOW)) ++e;
        if (static_cast<int64_t>(e - w) >= SIGNAL_WINDOWS)
            add(out, at - AROUND_SIGNAL, static_cast<int64_t>(e) * ACTIVITY_WINDOW + AROUND_SIGNAL, samples);
        w = e;
    }
}

}  // namespace

bool needs_reading(const TapeFileResult& f) {
    if (!f.complete() || f.stray_blocks > 0 || f.count_first != f.count_second) return true;
    return std::any_of(f.records.begin(), f.records.end(),
                       [](const RecordResult& r) { return r.evidence() == Evidence::rebuilt; });
}

std::vector<audio::Stretch> stretches_to_read(const std::vector<TapeFileResult>& files,
                                              const std::vector<const ReadingLog*>& logs, const ReadingLog& fast,
                                              int64_t samples, bool strict) {
    std::vector<Span> spans;
    for (const ReadingLog* log : logs)
        for (const RawTapeFile& f : log->files) spans.push_back(span_of(f));
    std::vector<audio::Stretch> out;
    for (size_t i = 0; i < files.size(); ++i) {
        if (strict ? !needs_reading(files[i]) : files[i].complete()) continue;
        // Its tape files in every reading: those that begin from its start
        // to the next tape file's.
        const int64_t next = i + 1 < files.size() ? files[i + 1].start : -1;
        // It begins after the last block before it: a reading that began
        // inside one might take that block for a header.
        int64_t from = files[i].start, before = 0;
        for (const Span& s : spans) {
            if (s.to > files[i].start && (next < 0 || s.from < next)) from = std::min(from, s.from);
            if (s.to <= files[i].start) before = std::max(before, s.to + AFTER_BLOCK);
        }
        add(out, std::max(before, from - BEFORE_LEADER), next < 0 ? -1 : next + INTO_NEXT_LEADER, samples);
    }
    add_unread_signal(out, spans, fast, samples);
    return merged(std::move(out));
}

int64_t stretch_samples(const std::vector<audio::Stretch>& stretches, int64_t samples) {
    int64_t n = 0;
    for (const auto& s : stretches) n += (s.to < 0 ? samples : s.to) - s.from;
    return n;
}

}  // namespace tarnu::archive
