#include "archive/takes.hpp"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <list>
#include <map>
#include <optional>
#include <set>

#include "archive/arbiter/arbiter.hpp"
#include "archive/arbiter/recording_map.hpp"
#include "archive/readings/reading.hpp"
#include "archive/takes/block_places.hpp"
#include "archive/takes/match_files.hpp"
#include "archive/takes/merge_file.hpp"

namespace tarnu::archive {

namespace {
namespace fs = std::filesystem;

struct Take {
    std::string path;
    RecordingResult alone;
    // The readings of the channel read and of each other channel that
    // carries a program of its own (the views point into them).
    std::list<std::vector<ReadingLog>> logs;
    std::vector<FileViews> views;
    std::vector<TapeFileResult> files;
    std::vector<int> channel;                     // of each tape file
    std::vector<std::vector<BlockPlace>> places;  // of each tape file
};

std::string take_name(size_t t, const std::string& path) { return "take " + std::to_string(t + 1) + " (" + path + ")"; }

// Why the takes were not merged at all: no two of them share a tape file.
std::string nothing_shared(const std::vector<Take>& takes, const std::vector<size_t>& apart) {
    if (apart.size() == 2)
        return "the takes do not hold the same tape: " + take_name(apart[1], takes[apart[1]].path) +
               " holds no tape file that " + take_name(apart[0], takes[apart[0]].path) +
               " holds (the data of their blocks differ); nothing merged";
    std::string list;
    for (size_t t : apart) list += (list.empty() ? "" : ", ") + take_name(t, takes[t].path);
    return "the takes do not hold the same tape: no two of " + list +
           " hold the same tape file (the data of their blocks differ); nothing merged";
}

// The tape files of readings, with what the merge decides from: the views
// of every record and the places of every tape file.
void add_files(Take& take, const std::vector<ReadingLog>& readings, int channel, const RebuildFunction& rebuild) {
    std::vector<const ReadingLog*> logs;
    for (const auto& l : readings) logs.push_back(&l);
    std::vector<FileViews> views;
    std::vector<TapeFileResult> files = arbitrate(logs, rebuild, &views);
    for (size_t f = 0; f < files.size(); ++f) {
        take.places.push_back(block_places(files[f], views[f]));
        take.channel.push_back(channel);
        take.files.push_back(std::move(files[f]));
        take.views.push_back(std::move(views[f]));
    }
}

// Each take alone, and its tape files for the merge: those of the channel
// read, and those of each other channel that carries a program of its own
// (read again, its readings kept this time).
void convert_take(Take& take, const std::string& path, const EngineOptions& options, int64_t before, bool first,
                  const RebuildFunction& rebuild) {
    take.path = path;
    EngineOptions one = options;
    one.logs = &take.logs.emplace_back();
    if (options.progress)
        one.progress = [&options, before](int64_t done, int64_t total) { options.progress(before + done, before + total); };
    if (!first) one.share = {};
    take.alone = convert_recording(path, one);
    if (!take.alone.error.empty()) return;
    add_files(take, take.logs.back(), take.alone.channel, rebuild);
    std::set<int> others;
    for (const TapeFileResult& f : take.alone.files)
        if (f.channel != 0 && f.channel != take.alone.channel) others.insert(f.channel);
    for (int c : others) {
        EngineOptions other = options;
        other.channel = c;
        other.share = {};
        other.progress = {};
        other.samples = {};
        other.logs = &take.logs.emplace_back();
        if (convert_recording(path, other).error.empty()) add_files(take, take.logs.back(), c, rebuild);
    }
}

// Where the stretch of a take lies among its tape files: the slots of the
// file before it and of the file after it (-1 and the number of slots where
// there is none), by where the files start in the take.
std::pair<int, int> slots_around(const MapStretch& stretch, const Take& take, size_t t, const FileMatching& matching) {
    std::vector<int> slot_of(take.files.size(), -1);
    for (size_t s = 0; s < matching.slots.size(); ++s)
        for (const TakeFile& m : matching.slots[s])
            if (m.take == t) slot_of[m.file] = static_cast<int>(s);
    int before = -1, after = static_cast<int>(matching.slots.size());
    for (size_t f = 0; f < take.files.size(); ++f) {
        if (take.channel[f] != stretch.channel) continue;
        // A file's start is a scan position; the map counts samples from 0.
        const int64_t start = take.files[f].start - 45;
        if (start <= stretch.from) before = slot_of[f];
        else if (after == static_cast<int>(matching.slots.size())) after = slot_of[f];
    }
    return {before, after};
}

// The tape signal of each take that no tape file of it takes up, unless the
// merge has a tape file the take lacks where the stretch lies among the
// take's files (another take read it there): into the merge's map, each
// stretch in its take's time, and said with its take.
void keep_unaccounted(RecordingResult& out, const std::vector<Take>& takes, const FileMatching& matching) {
    for (size_t t : matching.merged) {
        const Take& take = takes[t];
        if (!take.alone.error.empty()) continue;
        for (const MapStretch& u : unaccounted_signal(take.alone.map)) {
            const auto [before, after] = slots_around(u, take, t, matching);
            bool elsewhere = false;
            for (int s = before + 1; s < after && !elsewhere; ++s) {
                const FileSlot& slot = matching.slots[static_cast<size_t>(s)];
                elsewhere = std::none_of(slot.begin(), slot.end(), [t](const TakeFile& m) { return m.take == t; });
            }
            if (elsewhere) continue;
            out.map.push_back(u);
            char where[64];
            std::snprintf(where, sizeof where, "%.1f-%.1f s", static_cast<double>(u.from) / 44100.0,
                          static_cast<double>(u.to) / 44100.0);
            out.notes.push_back("take " + std::to_string(t + 1) + ": tape signal that no tape file takes up, at " + where +
                                " of it");
        }
    }
}

}  // namespace

RecordingResult convert_takes(const std::vector<std::string>& paths, const std::string& name, const EngineOptions& options) {
    RecordingResult out;
    out.path = name;
    const RebuildFunction rebuild = options.rebuild ? rebuild_from_both() : RebuildFunction{};
    std::vector<Take> takes(paths.size());
    int64_t before = 0;
    const Take* first_read = nullptr;
    for (size_t t = 0; t < paths.size(); ++t) {
        Take& take = takes[t];
        convert_take(take, paths[t], options, before, t == 0, rebuild);
        before += take.alone.samples;
        out.takes.push_back({paths[t], take.alone.seconds, 0, {}});
        if (options.stop && options.stop->load()) {
            out.error = take.alone.error.empty() ? "interrupted" : take.alone.error;
            return out;
        }
        if (!take.alone.error.empty()) out.takes[t].error = "cannot be read: " + take.alone.error + "; left out of the merge";
        else if (!first_read) first_read = &take;
    }
    if (!first_read) {
        out.error = "no take can be read: " + take_name(0, paths.front()) + ": " + takes.front().alone.error;
        return out;
    }
    out.samples = before;
    out.seconds = first_read->alone.seconds;
    out.channels = first_read->alone.channels;
    out.channel = first_read->alone.channel;

    std::vector<std::vector<std::vector<BlockPlace>>> places;
    for (const Take& take : takes) places.push_back(take.places);
    const FileMatching matching = match_files(places);
    if (matching.slots.empty() && matching.apart.size() >= 2) {
        out.error = nothing_shared(takes, matching.apart);
        return out;
    }
    for (size_t t : matching.apart)
        out.takes[t].error = "holds no tape file that the other takes hold (the data of its blocks differ): left out of the merge";
    for (size_t t : matching.merged)
        if (takes[t].alone.error.empty() && takes[t].files.empty())
            out.takes[t].error = "holds no tape file: left out of the merge";
    for (size_t s = 0; s < matching.slots.size(); ++s) {
        std::vector<TakeFileInput> members;
        for (const TakeFile& m : matching.slots[s])
            members.push_back({m, &takes[m.take].files[m.file], &takes[m.take].views[m.file], &takes[m.take].places[m.file]});
        MergedFile merged = merge_file(members, static_cast<int>(s) + 1, takes.size(), rebuild);
        merged.file.channel = takes[merged.frame.take].channel[merged.frame.file];
        // Settled records that only one take settled alone.
        for (size_t r = 0; r < merged.gave.size(); ++r)
            if (merged.gave[r].size() == 1) ++out.takes[merged.gave[r].front()].alone;
        out.files.push_back(std::move(merged.file));
    }
    for (size_t t : matching.merged)
        for (const auto& n : takes[t].alone.notes) out.notes.push_back("take " + std::to_string(t + 1) + ": " + n);
    keep_unaccounted(out, takes, matching);
    // Tape files are marked by channel only where the merge holds programs of more than one.
    const bool channels = std::any_of(out.files.begin(), out.files.end(),
                                      [&](const TapeFileResult& f) { return f.channel != out.files.front().channel; });
    if (!channels)
        for (TapeFileResult& f : out.files) f.channel = 0;
    return out;
}

namespace {
// NAME and N of a file named NAME.takeN.EXT (the tag in any letter case).
std::optional<std::pair<std::string, long>> take_form(const std::string& leaf) {
    const size_t ext = leaf.rfind('.');
    if (ext == std::string::npos || ext + 1 == leaf.size()) return std::nullopt;
    const std::string head = leaf.substr(0, ext);
    const size_t dot = head.rfind('.');
    if (dot == std::string::npos || dot == 0) return std::nullopt;
    std::string tag = head.substr(dot + 1);
    for (char& c : tag) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const std::string digits = tag.size() > 4 && tag.compare(0, 4, "take") == 0 ? tag.substr(4) : "";
    if (digits.empty() || digits.size() > 9) return std::nullopt;
    for (char c : digits)
        if (c < '0' || c > '9') return std::nullopt;
    return std::make_pair(head.substr(0, dot), std::stol(digits));
}
}  // namespace

std::vector<TakeGroup> group_takes(const std::vector<std::string>& files, std::vector<std::string>* others) {
    std::map<std::string, std::vector<std::pair<long, std::string>>> groups;
    for (const auto& f : files) {
        const fs::path p(f);
        if (const auto form = take_form(p.filename().string())) {
            groups[(p.parent_path() / form->first).string()].push_back({form->second, f});
        } else if (others) {
            others->push_back(f);
        }
    }
    std::vector<TakeGroup> out;
    for (auto& [n, list] : groups) {
        std::stable_sort(list.begin(), list.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        TakeGroup g{n, {}};
        for (auto& [k, f] : list) g.takes.push_back(f);
        out.push_back(std::move(g));
    }
    return out;
}

}  // namespace tarnu::archive
