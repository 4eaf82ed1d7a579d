#include "archive/stream/replays.hpp"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <set>

#include "archive/stream/section_file.hpp"
#include "archive/takes.hpp"

namespace tarnu::archive {

namespace {

namespace fs = std::filesystem;

using Data = std::array<uint8_t, 64>;

std::set<Data> settled_data(const TapeFileResult& f) {
    std::set<Data> out;
    for (const RecordResult& r : f.records)
        if (settled(r.evidence())) out.insert(r.data);
    return out;
}

// How many of `f`'s settled records hold data that `of` holds too.
size_t shared(const TapeFileResult& f, const std::set<Data>& of) {
    size_t n = 0;
    for (const RecordResult& r : f.records)
        if (settled(r.evidence()) && of.count(r.data)) ++n;
    return n;
}

// The section (index) that holds a tape file, by where the file starts.
size_t section_of(const TapeFileResult& f, const std::vector<SectionRange>& sections, double rate) {
    const auto frame = static_cast<int64_t>(std::llround(static_cast<double>(f.start - SCAN_FIRST_SAMPLE) * rate / 44100.0));
    for (size_t s = 0; s < sections.size(); ++s)
        if (frame < sections[s].to) return s;
    return sections.empty() ? 0 : sections.size() - 1;
}

}  // namespace

bool plays_again(const TapeFileResult& earlier, const TapeFileResult& later) {
    // A tape file with a header of its own may be a second saving of the
    // program (the TI user's habit, or a version edited since): it stands.
    if (!later.headerless) return false;
    const std::set<Data> known = settled_data(earlier);
    size_t settled_later = 0, unsettled_earlier = 0;
    for (const RecordResult& r : later.records) settled_later += settled(r.evidence());
    for (const RecordResult& r : earlier.records) unsettled_earlier += !settled(r.evidence());
    const size_t n = shared(later, known);
    // Two records at least (records that happen to be alike, a record of
    // zeros, make no playing again), and every other record it settled can
    // be one that the earlier file did not: what it was played again for.
    return n >= 2 && settled_later - n <= unsettled_earlier;
}

std::vector<std::string> merge_replays(RecordingResult& result, const std::string& recording,
                                       const std::vector<SectionRange>& sections, double rate, const std::string& work) {
    std::vector<std::string> notes;
    // Each channel's tape files are numbered on their own: with more than
    // one program on the recording, nothing is merged.
    if (std::any_of(result.files.begin(), result.files.end(), [](const TapeFileResult& f) { return f.channel != 0; }))
        return notes;
    // The earliest tape file each later one plays again.
    std::vector<int> again(result.files.size(), -1);
    for (size_t j = 1; j < result.files.size(); ++j)
        for (size_t i = 0; i < j; ++i)
            if (again[i] < 0 && result.files[i].channel == result.files[j].channel &&
                plays_again(result.files[i], result.files[j])) {
                again[j] = static_cast<int>(i);
                break;
            }
    std::map<size_t, std::vector<size_t>> groups;  // earliest -> the playings again
    for (size_t j = 0; j < again.size(); ++j)
        if (again[j] >= 0) groups[static_cast<size_t>(again[j])].push_back(j);
    if (groups.empty()) return notes;

    std::set<size_t> gone;
    for (const auto& [first, later] : groups) {
        // Each playing's section as a take of its own.
        std::vector<size_t> members{first};
        members.insert(members.end(), later.begin(), later.end());
        std::vector<std::string> takes;
        std::set<size_t> seen;
        for (size_t m : members) {
            const size_t s = section_of(result.files[m], sections, rate);
            if (!seen.insert(s).second) continue;
            const std::string path = (fs::path(work) / (".tarnu-take-" + std::to_string(takes.size() + 1) + ".wav")).string();
            copy_frames(recording, sections[s].from, sections[s].to, path);
            takes.push_back(path);
        }
        RecordingResult merged = takes.size() > 1 ? convert_takes(takes, result.path) : RecordingResult{};
        for (const std::string& t : takes) fs::remove(t);
        if (!merged.error.empty() || merged.files.empty()) continue;
        // The merged file that is this one: the one holding most of its data.
        const std::set<Data> known = settled_data(result.files[first]);
        const auto best = std::max_element(merged.files.begin(), merged.files.end(), [&](const auto& a, const auto& b) {
            return shared(a, known) < shared(b, known);
        });
        TapeFileResult& f = result.files[first];
        const int number = f.number, channel = f.channel;
        const int64_t start = f.start;
        const double start_seconds = f.start_seconds;
        f = *best;
        f.number = number;
        f.channel = channel;
        f.start = start;
        f.start_seconds = start_seconds;
        for (size_t j : later) {
            gone.insert(j);
            notes.push_back("tape file " + std::to_string(result.files[j].number) + " at " +
                            std::to_string(static_cast<int>(result.files[j].start_seconds)) + " s plays tape file " +
                            std::to_string(number) + " again: merged into it record by record");
        }
    }
    // The playings again are no tape files of their own: their stretches
    // of the map are the files they play, and the files after them move up.
    std::map<int, int> renumber;
    std::vector<TapeFileResult> kept;
    for (size_t i = 0; i < result.files.size(); ++i) {
        if (gone.count(i)) continue;
        renumber[result.files[i].number] = static_cast<int>(kept.size()) + 1;
        kept.push_back(result.files[i]);
    }
    for (size_t j : gone) renumber[result.files[j].number] = renumber[result.files[static_cast<size_t>(again[j])].number];
    for (TapeFileResult& f : kept) f.number = renumber[f.number];
    for (MapStretch& m : result.map)
        if (m.tape_file > 0) {
            m.tape_file = renumber[m.tape_file];
            m.settled = kept[static_cast<size_t>(m.tape_file - 1)].complete();
        }
    result.files = std::move(kept);
    result.notes.insert(result.notes.end(), notes.begin(), notes.end());
    return notes;
}

}  // namespace tarnu::archive
