#include "archive/arbiter/recording_map.hpp"

#include <algorithm>

#include "audio/changes/squelch.hpp"

namespace tarnu::archive {

namespace {
static_assert(audio::SQUELCH_WINDOW == ACTIVITY_WINDOW, "the squelch counts by the windows of the activity");

// Tape signal after a tape file's last block that is still its own: the
// bits after the last checksum and the decoder's look at them.
constexpr int64_t TAIL = 44100;
// Tape signal shorter than three tenths of a second (less than one block)
// outside the tape files is a scrap the squelch let through: other sound.
constexpr int64_t SIGNAL_MIN = 3 * ACTIVITY_WINDOW;
// Tape signal before a tape file's leader is the rest of it for at most a
// leader's length (768 zero bytes, some 4.5 s) and a little more.
constexpr int64_t LEADER_MOST = 5 * 44100;

using Sound = WindowSound;

// What each tenth of a second holds, outside the tape files.
std::vector<Sound> window_sounds(const ReadingLog& first, int64_t samples) {
    const size_t n = static_cast<size_t>((samples + ACTIVITY_WINDOW - 1) / ACTIVITY_WINDOW);
    std::vector<Sound> sound(n);
    for (size_t w = 0; w < n; ++w) sound[w] = window_sound(first, w);
    // Noise thins the changes that pass the squelch now and then: a dip of
    // less than SIGNAL_MIN between tape signal on both sides is tape signal.
    for (size_t w = 0; w < n;) {
        if (sound[w] == Sound::signal) {
            ++w;
            continue;
        }
        size_t e = w;
        while (e < n && sound[e] != Sound::signal) ++e;
        if (w > 0 && e < n && static_cast<int64_t>(e - w) * ACTIVITY_WINDOW < SIGNAL_MIN)
            std::fill(sound.begin() + static_cast<std::ptrdiff_t>(w), sound.begin() + static_cast<std::ptrdiff_t>(e), Sound::signal);
        w = e;
    }
    return sound;
}

struct Part {
    StretchKind kind;
    int64_t from, to;
    int tape_file;
    bool settled;
};

// Where the tape signal that runs up to `to` (scan positions) begins, at
// `from` or later: the decoder draws zero bits in silence too, and a run of
// zeros that it takes for a leader may begin in the silence before it.
int64_t signal_from(const std::vector<Sound>& sound, int64_t from, int64_t to) {
    auto w = static_cast<int64_t>((to - SCAN_FIRST_SAMPLE - 1) / ACTIVITY_WINDOW);
    while (w > 0 && static_cast<size_t>(w - 1) < sound.size() && sound[static_cast<size_t>(w - 1)] == Sound::signal &&
           (w - 1) * ACTIVITY_WINDOW + SCAN_FIRST_SAMPLE >= from)
        --w;
    return std::max(from, w * ACTIVITY_WINDOW + SCAN_FIRST_SAMPLE);
}

// The parts of the tape files and lone headers (sample indexes), in order,
// none overlapping. A lone header's leader and header come first: a
// reading that missed the header took its leader for the next file's.
std::vector<Part> file_parts(const std::vector<TapeFileResult>& files, const std::vector<LoneHeader>& lone,
                             const std::vector<Sound>& sound, int64_t samples) {
    std::vector<Part> parts, lone_parts;
    const auto clamped = [&](int64_t at) { return std::clamp<int64_t>(at - SCAN_FIRST_SAMPLE, 0, samples); };
    for (const LoneHeader& h : lone) {
        if (!h.after_leader) continue;  // read in noise: the map tells its sound as it is
        const int64_t a = clamped(h.leader_from), b = clamped(h.header_from), c = clamped(h.header_to);
        if (b > a) lone_parts.push_back({StretchKind::leader, a, b, 0, false});
        if (c > b) lone_parts.push_back({StretchKind::header, b, c, 0, false});
    }
    const auto add = [&](StretchKind kind, int64_t from, int64_t to, const TapeFileResult& f) {
        from = clamped(from);
        to = clamped(to);
        for (const Part& l : lone_parts)
            if (from < l.to && to > l.from) {
                if (from >= l.from) from = l.to;
                else to = l.from;
            }
        if (to > from) parts.push_back({kind, from, to, f.number, f.complete()});
    };
    parts = lone_parts;
    for (const TapeFileResult& f : files) {
        const bool header = f.header_to > f.header_from, blocks = f.blocks_to > f.blocks_from;
        const int64_t body = header ? f.header_from : f.blocks_from;
        if (body > 0 && f.start < body) add(StretchKind::leader, signal_from(sound, f.start, body), body, f);
        // The gap after the header is the header's, up to the first block's data mark.
        if (header) add(StretchKind::header, f.header_from, blocks ? std::max(f.header_to, f.blocks_from) : f.header_to, f);
        if (blocks) add(StretchKind::blocks, std::max(f.blocks_from, f.header_to), f.blocks_to, f);
    }
    std::sort(parts.begin(), parts.end(), [](const Part& a, const Part& b) { return a.from < b.from; });
    // Parts the readings placed side by side may touch: the later one starts where the earlier ends.
    for (size_t i = 1; i < parts.size(); ++i) parts[i].from = std::max(parts[i].from, parts[i - 1].to);
    parts.erase(std::remove_if(parts.begin(), parts.end(), [](const Part& p) { return p.to <= p.from; }), parts.end());
    return parts;
}

StretchKind kind_of(Sound s) {
    switch (s) {
        case Sound::signal: return StretchKind::unread_signal;
        case Sound::other: return StretchKind::other_sound;
        case Sound::silence: break;
    }
    return StretchKind::silence;
}

void append(std::vector<MapStretch>& map, StretchKind kind, int64_t from, int64_t to, int channel, int tape_file,
            bool settled) {
    if (to <= from) return;
    if (!map.empty() && map.back().kind == kind && map.back().tape_file == tape_file && map.back().settled == settled &&
        map.back().to == from) {
        map.back().to = to;
        return;
    }
    map.push_back({kind, from, to, channel, tape_file, settled});
}

// The gap [from, to) between tape files, told window by window.
void fill_gap(std::vector<MapStretch>& map, const std::vector<Sound>& sound, int64_t from, int64_t to, int channel) {
    for (int64_t at = from; at < to;) {
        const auto w = static_cast<size_t>(at / ACTIVITY_WINDOW);
        const int64_t end = std::min(to, static_cast<int64_t>(w + 1) * ACTIVITY_WINDOW);
        append(map, kind_of(w < sound.size() ? sound[w] : Sound::silence), at, end, channel, 0, false);
        at = end;
    }
}

// Tape signal that meets a tape file is its own: before its leader, the
// rest of the leader (up to LEADER_MOST); after its last block, up to TAIL
// of its tail. What is left of it shorter than SIGNAL_MIN is a scrap.
void take_up_neighbours(std::vector<MapStretch>& map) {
    std::vector<MapStretch> split;
    for (size_t i = 0; i < map.size(); ++i) {
        MapStretch s = map[i];
        if (s.kind == StretchKind::unread_signal && i > 0 && map[i - 1].kind == StretchKind::blocks &&
            map[i - 1].to == s.from) {
            MapStretch tail = map[i - 1];
            tail.from = s.from;
            tail.to = std::min(s.to, s.from + TAIL);
            split.push_back(tail);
            s.from = tail.to;
        }
        if (i + 1 < map.size() && runs_into_leader(s, map[i + 1])) {
            const MapStretch rest = rest_of_leader(s, map[i + 1]);
            if (s.to > s.from) split.push_back(s);
            split.push_back(rest);
            continue;
        }
        if (s.to > s.from) split.push_back(s);
    }
    std::vector<MapStretch> out;
    for (MapStretch& s : split) {
        if (s.kind == StretchKind::unread_signal && s.to - s.from < SIGNAL_MIN) s.kind = StretchKind::other_sound;
        append(out, s.kind, s.from, s.to, s.channel, s.tape_file, s.settled);
    }
    map = std::move(out);
}

}  // namespace

bool runs_into_leader(const MapStretch& s, const MapStretch& next) {
    return s.kind == StretchKind::unread_signal && next.kind == StretchKind::leader && next.tape_file > 0 &&
           next.from == s.to;
}

MapStretch rest_of_leader(MapStretch& s, const MapStretch& leader) {
    MapStretch rest = leader;
    rest.from = std::max(s.from, s.to - LEADER_MOST);
    rest.to = s.to;
    s.to = rest.from;
    return rest;
}

std::vector<MapStretch> map_channel(const std::vector<TapeFileResult>& files, const std::vector<LoneHeader>& lone,
                                    const ReadingLog& first, int64_t samples, int channel, int64_t origin) {
    if (origin != 0) {
        // Mapped on the reading's own timeline, then moved onto the longer one.
        std::vector<TapeFileResult> near = files;
        for (TapeFileResult& f : near) {
            f.start -= origin;
            if (f.header_to > f.header_from) f.header_from -= origin, f.header_to -= origin;
            if (f.blocks_to > f.blocks_from) f.blocks_from -= origin, f.blocks_to -= origin;
        }
        std::vector<LoneHeader> heads = lone;
        for (LoneHeader& h : heads) h.leader_from -= origin, h.header_from -= origin, h.header_to -= origin;
        std::vector<MapStretch> map = map_channel(near, heads, first, samples, channel, 0);
        for (MapStretch& m : map) m.from += origin, m.to += origin;
        return map;
    }
    const std::vector<Sound> sound = window_sounds(first, samples);
    std::vector<MapStretch> map;
    int64_t at = 0;
    for (const Part& p : file_parts(files, lone, sound, samples)) {
        fill_gap(map, sound, at, p.from, channel);
        append(map, p.kind, p.from, p.to, channel, p.tape_file, p.settled);
        at = p.to;
    }
    fill_gap(map, sound, at, samples, channel);
    take_up_neighbours(map);
    return map;
}

std::vector<MapStretch> unaccounted_signal(const std::vector<MapStretch>& map) {
    std::vector<MapStretch> out;
    for (const MapStretch& s : map) {
        if (s.kind != StretchKind::unread_signal &&
            !((s.kind == StretchKind::leader || s.kind == StretchKind::header) && s.tape_file == 0))
            continue;
        // Stretches that meet are one: a lone header with its leader and what follows it.
        if (!out.empty() && out.back().channel == s.channel && out.back().to == s.from) {
            out.back().to = s.to;
            continue;
        }
        out.push_back(s);
        out.back().kind = StretchKind::unread_signal;
    }
    return out;
}

const char* stretch_kind_name(StretchKind kind) {
    switch (kind) {
        case StretchKind::silence: return "silence";
        case StretchKind::leader: return "leader";
        case StretchKind::header: return "tape header";
        case StretchKind::blocks: return "blocks";
        case StretchKind::unread_signal: return "unread tape signal";
        case StretchKind::other_sound: return "other sound";
    }
    return "silence";
}

}  // namespace tarnu::archive
