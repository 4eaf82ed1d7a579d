#include "archive/stream/join_sections.hpp"

#include <algorithm>
#include <map>

namespace tarnu::archive {

namespace {

// Tape signal before a tape file's leader is the rest of it for at most a
// leader's length and a little more (as within one section's map).
constexpr int64_t LEADER_MOST = 5 * 44100;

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
        if (s.kind == StretchKind::unread_signal && i + 1 < in.size() && in[i + 1].kind == StretchKind::leader &&
            in[i + 1].tape_file > 0 && in[i + 1].from == s.to) {
            MapStretch rest = in[i + 1];
            rest.from = std::max(s.from, s.to - LEADER_MOST);
            rest.to = s.to;
            s.to = rest.from;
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

}  // namespace

void shift_result(RecordingResult& r, int64_t by) {
    if (by == 0) return;
    for (TapeFileResult& f : r.files) {
        f.start += by;
        f.start_seconds = static_cast<double>(f.start) / 44100.0;
        if (f.header_to > f.header_from) f.header_from += by, f.header_to += by;
        if (f.blocks_to > f.blocks_from) f.blocks_from += by, f.blocks_to += by;
        for (RecordResult& rec : f.records)
            if (rec.position > 0) rec.position += by;
    }
    for (MapStretch& s : r.map) s.from += by, s.to += by;
    r.samples += by;
    r.seconds = static_cast<double>(r.samples) / 44100.0;
}

RecordingResult join_sections(std::vector<RecordingResult>&& sections) {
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
    std::map<int, std::vector<MapStretch>> by_channel;
    std::map<int, int> count;  // tape files so far by channel mark (0: the recording's chosen channel)
    for (RecordingResult& s : sections) {
        if (out.error.empty()) out.error = s.error;
        // The tape files numbered on, each channel's on its own (as those
        // of a channel with a program of its own are), and those read from
        // a channel other than the first section's marked with it.
        std::map<std::pair<int, int>, int> number;  // (channel, number in the section) -> number
        for (TapeFileResult& f : s.files) {
            const int channel = f.channel != 0 ? f.channel : s.channel;
            const int key = channel == out.channel ? 0 : channel;
            number[{channel, f.number}] = ++count[key];
            f.number = count[key];
            if (f.channel == 0 && s.channel != out.channel) f.channel = s.channel;
            out.files.push_back(std::move(f));
        }
        for (MapStretch m : s.map) {
            if (m.tape_file > 0) {
                const auto it = number.find({m.channel, m.tape_file});
                m.tape_file = it != number.end() ? it->second : 0;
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

}  // namespace tarnu::archive
