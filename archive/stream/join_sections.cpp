#include "archive/stream/join_sections.hpp"

#include "archive/arbiter/recording_map.hpp"

#include <algorithm>
#include <cstdlib>
#include <map>

namespace tarnu::archive {

namespace {

void add_unique(std::vector<std::string>& to, const std::vector<std::string>& from) {
    for (const auto& s : from)
        if (std::find(to.begin(), to.end(), s) == to.end()) to.push_back(s);
}

// One channel's stretches from all sections, in order: stretches of the
// same kind that meet are one, and unread tape signal that meets a leader
// is the rest of that leader.
std::vector<MapStretch> join_channel(const std::vector<MapStretch>& in) {
    std::vector<MapStretch> out;
    for (size_t i = 0; i < in.size(); ++i) {
        MapStretch s = in[i];
        // Sections resampled apart may meet a sample off: they meet end to end.
        if (!out.empty()) s.from = out.back().to;
        if (i + 1 < in.size() && runs_into_leader(s, in[i + 1])) {
            const MapStretch rest = rest_of_leader(s, in[i + 1]);
            if (s.to > s.from) out.push_back(s);
            s = rest;
        }
        if (!out.empty() && out.back().kind == s.kind && out.back().tape_file == s.tape_file &&
            out.back().settled == s.settled && out.back().to == s.from)
            out.back().to = s.to;
        else if (s.to > s.from)
            out.push_back(s);
    }
    return out;
}


// What `before` holds of the leader that begins at `from` and that a cut
// split (past the blocks of its own last tape file) is the leader of the
// first tape file of `after`, which starts there.
void give_leader(RecordingResult& before, RecordingResult& after, int64_t from) {
    if (after.files.empty()) return;
    TapeFileResult& next = after.files.front();
    for (const TapeFileResult& f : before.files) from = std::max(from, f.blocks_to - SCAN_FIRST_SAMPLE);
    if (from >= next.start - SCAN_FIRST_SAMPLE) return;
    const int channel = next.channel != 0 ? next.channel : after.channel;
    std::vector<MapStretch> map;
    for (MapStretch m : before.map) {
        if (m.channel != channel || m.to <= from) {
            map.push_back(m);
            continue;
        }
        if (m.from < from) {
            MapStretch head = m;
            head.to = from;
            map.push_back(head);
            m.from = from;
        }
        m.kind = StretchKind::leader;
        m.tape_file = -next.number;  // the next section's, numbered when joined
        map.push_back(m);
    }
    before.map = std::move(map);
    next.start = from + SCAN_FIRST_SAMPLE;
    next.start_seconds = static_cast<double>(from) / 44100.0;
}

}  // namespace

RecordingResult join_sections(std::vector<RecordingResult>&& sections, const std::vector<int64_t>& leaders) {
    if (sections.size() == 1) return std::move(sections.front());
    RecordingResult out;
    if (sections.empty()) return out;
    out.path = sections.front().path;
    out.channels = sections.front().channels;
    // The channel read is that of the first section with a tape file.
    out.channel = sections.front().channel;
    for (const RecordingResult& s : sections)
        if (!s.files.empty()) {
            out.channel = s.channel;
            break;
        }
    for (size_t i = 1; i < sections.size() && i < leaders.size(); ++i)
        if (leaders[i] > 0) give_leader(sections[i - 1], sections[i], leaders[i]);
    // The tape files numbered on, each channel's on its own (as those of a
    // channel with a program of its own are), and those read from a channel
    // other than the first section's marked with it.
    std::map<int, int> count;  // tape files so far by channel mark (0: the recording's chosen channel)
    std::vector<std::map<std::pair<int, int>, int>> numbers(sections.size());  // (channel, number in the section) -> number
    for (size_t i = 0; i < sections.size(); ++i) {
        RecordingResult& s = sections[i];
        for (TapeFileResult& f : s.files) {
            const int channel = f.channel != 0 ? f.channel : s.channel;
            const int key = channel == out.channel ? 0 : channel;
            numbers[i][{channel, f.number}] = ++count[key];
            f.number = count[key];
            if (f.channel == 0 && s.channel != out.channel) f.channel = s.channel;
            out.files.push_back(std::move(f));
        }
    }
    std::map<int, std::vector<MapStretch>> by_channel;
    for (size_t i = 0; i < sections.size(); ++i) {
        RecordingResult& s = sections[i];
        if (out.error.empty()) out.error = s.error;
        for (MapStretch m : s.map) {
            if (m.tape_file != 0) {
                // Below 0: the next section's first tape file, whose leader this is.
                const auto& n = m.tape_file < 0 && i + 1 < sections.size() ? numbers[i + 1] : numbers[i];
                const auto it = n.find({m.channel, std::abs(m.tape_file)});
                m.tape_file = it != n.end() ? it->second : 0;
            }
            by_channel[m.channel].push_back(m);
        }
        for (int c : s.unread_signals)
            if (std::find(out.unread_signals.begin(), out.unread_signals.end(), c) == out.unread_signals.end())
                out.unread_signals.push_back(c);
        add_unique(out.source_notes, s.source_notes);
        add_unique(out.notes, s.notes);
        out.samples = std::max(out.samples, s.samples);
    }
    out.seconds = static_cast<double>(out.samples) / 44100.0;
    for (auto& [channel, stretches] : by_channel) {
        std::stable_sort(stretches.begin(), stretches.end(),
                         [](const MapStretch& a, const MapStretch& b) { return a.from < b.from; });
        for (MapStretch& m : join_channel(stretches)) out.map.push_back(m);
    }
    // The channel marks stay only where files of more than one channel are joined.
    const bool channels = std::any_of(out.files.begin(), out.files.end(), [&](const TapeFileResult& f) {
        return f.channel != 0 && f.channel != out.channel;
    });
    for (TapeFileResult& f : out.files) f.channel = !channels ? 0 : f.channel == 0 ? out.channel : f.channel;
    return out;
}

const TapeFileResult* joined_file(const RecordingResult& joined, const TapeFileResult& f) {
    for (const TapeFileResult& g : joined.files)
        if (g.header_from == f.header_from && g.header_to == f.header_to && g.blocks_from == f.blocks_from &&
            g.blocks_to == f.blocks_to)
            return &g;
    return nullptr;
}

}  // namespace tarnu::archive
