#include "archive/takes.hpp"

#include <algorithm>
#include <cctype>
#include <exception>
#include <filesystem>
#include <map>
#include <optional>
#include <set>

#include "archive/arbiter/arbiter.hpp"
#include "archive/arbiter/decide_record.hpp"
#include "archive/readings/reading.hpp"

namespace tarnu::archive {

namespace {
namespace fs = std::filesystem;

struct Take {
    std::string path;
    RecordingResult alone;
    std::vector<ReadingLog> logs;
    std::vector<FileViews> views;
    std::vector<TapeFileResult> files;
};

// One tape file as the takes hold it: (take, its tape file), each take once.
using Slot = std::vector<std::pair<size_t, size_t>>;

const TapeFileResult& file_of(const std::vector<Take>& takes, const std::pair<size_t, size_t>& m) {
    return takes[m.first].files[m.second];
}

bool count_known(const TapeFileResult& f) { return !f.count_in_doubt && !f.cut_off; }

// Records settled in both with the same data; `differ` when some settled in
// both hold different data.
int same_records(const TapeFileResult& a, const TapeFileResult& b, bool& differ) {
    int same = 0;
    for (size_t i = 0; i < std::min(a.records.size(), b.records.size()); ++i) {
        const RecordResult &x = a.records[i], &y = b.records[i];
        if (!settled(x.evidence()) || !settled(y.evidence())) continue;
        if (x.data == y.data) ++same;
        else differ = true;
    }
    return same;
}

// The tape file fits the slot: no count and no good record against it, and
// some good record (or, where none is good in both, the count) for it.
bool fits(const std::vector<Take>& takes, const Slot& slot, const TapeFileResult& f) {
    int same = 0;
    bool equal_count = false;
    for (const auto& m : slot) {
        const TapeFileResult& g = file_of(takes, m);
        bool differ = false;
        same += same_records(g, f, differ);
        if (differ) return false;
        if (count_known(g) && count_known(f) && g.records_used != f.records_used) return false;
        equal_count = equal_count || (g.records_used == f.records_used && f.records_used > 0);
    }
    return same > 0 || equal_count;
}

std::string take_name(size_t t, const std::string& path) { return "take " + std::to_string(t + 1) + " (" + path + ")"; }

// Places the tape files of take `t` among the slots, in order: the longest
// run of fitting pairs (order kept), which must be one unbroken run; files
// before or after it are files the other takes lack. Empty when the take
// fits; else why not.
std::string place_take(const std::vector<Take>& takes, size_t t, std::vector<Slot>& slots) {
    const auto& files = takes[t].files;
    const size_t S = slots.size(), F = files.size();
    if (F == 0) return "";
    if (S == 0) {
        for (size_t i = 0; i < F; ++i) slots.push_back({{t, i}});
        return "";
    }
    std::vector<std::vector<int>> best(S + 1, std::vector<int>(F + 1, 0));
    for (size_t s = S; s-- > 0;)
        for (size_t f = F; f-- > 0;) {
            best[s][f] = std::max(best[s + 1][f], best[s][f + 1]);
            if (fits(takes, slots[s], files[f])) best[s][f] = std::max(best[s][f], 1 + best[s + 1][f + 1]);
        }
    std::vector<std::pair<size_t, size_t>> pairs;
    for (size_t s = 0, f = 0; s < S && f < F;) {
        if (fits(takes, slots[s], files[f]) && best[s][f] == 1 + best[s + 1][f + 1]) {
            pairs.push_back({s, f});
            ++s, ++f;
        } else if (best[s + 1][f] >= best[s][f + 1]) {
            ++s;
        } else {
            ++f;
        }
    }
    const std::string who = take_name(t, takes[t].path);
    if (pairs.empty()) return who + " holds no tape file that matches the takes before it (other record counts or other data)";
    const auto [s0, f0] = pairs.front();
    const auto [s1, f1] = pairs.back();
    if (s1 - s0 != pairs.size() - 1 || f1 - f0 != pairs.size() - 1)
        return who + ": its tape files match the takes before it only in part, with other files between";
    if (s0 > 0 && f0 > 0)
        return who + ": tape file 1 to " + std::to_string(f0) + " differ from what the takes before it hold there";
    if (s1 + 1 < S && f1 + 1 < F)
        return who + ": tape file " + std::to_string(f1 + 2) + " on differ from what the takes before it hold there";
    for (const auto& [s, f] : pairs) slots[s].push_back({t, f});
    std::vector<Slot> before, after;
    for (size_t f = 0; f < f0; ++f) before.push_back({{t, f}});
    for (size_t f = f1 + 1; f < F; ++f) after.push_back({{t, f}});
    slots.insert(slots.begin(), before.begin(), before.end());
    slots.insert(slots.end(), after.begin(), after.end());
    return "";
}

struct Row {
    size_t take = 0;
    std::string reading;
};

// The takes whose copies pass their checksum with `data`.
std::set<size_t> takes_holding(const std::array<uint8_t, 64>& data, const RecordViews& views, const std::vector<Row>& rows) {
    std::set<size_t> out;
    for (size_t g = 0; g < views.size(); ++g)
        for (const auto& v : views[g])
            if (v.block && checksum_good(*v.block) && data_of(*v.block) == data) out.insert(rows[g].take);
    return out;
}

// The data that records were settled with, by index: in the merge, or in
// one take alone. `misplaced` keeps a copy out of the decision when its
// block passes its checksum with the data that another record was settled
// with, and not with any this one was: a take whose placement lost its
// place put another record's block here.
struct Settled {
    std::vector<std::vector<std::array<uint8_t, 64>>> data;
    void add(size_t index, const std::array<uint8_t, 64>& d) {
        if (index >= data.size()) data.resize(index + 1);
        if (std::find(data[index].begin(), data[index].end(), d) == data[index].end()) data[index].push_back(d);
    }
    bool holds(size_t index, const std::array<uint8_t, 64>& d) const {
        return index < data.size() && std::find(data[index].begin(), data[index].end(), d) != data[index].end();
    }
    bool misplaced(const CopyView& v, int number) const {
        if (!v.block || !checksum_good(*v.block)) return false;
        const auto d = data_of(*v.block);
        const size_t here = static_cast<size_t>(number) - 1;
        if (holds(here, d)) return false;
        for (size_t j = 0; j < data.size(); ++j)
            if (j != here && holds(j, d)) return true;
        return false;
    }
};

// Each note once (every reading of a copy would say it again).
void note(std::vector<std::string>* notes, std::string text) {
    if (notes && std::find(notes->begin(), notes->end(), text) == notes->end()) notes->push_back(std::move(text));
}

RecordResult decide_across(int number, const std::vector<Take>& takes, const Slot& slot, const RebuildFunction& rebuild,
                           const Settled* elsewhere = nullptr, std::vector<std::string>* left_out = nullptr) {
    RecordViews views;
    std::vector<Row> rows;
    std::vector<std::pair<size_t, const std::array<CopyView, 2>*>> take_rows;  // every take's readings, unfiltered
    for (const auto& [t, i] : slot) {
        const FileViews& fv = takes[t].views[i];
        if (static_cast<size_t>(number) > fv.records.size()) continue;
        const RecordViews& own = fv.records[static_cast<size_t>(number) - 1];
        // A copy that passes its checksum in a take that could not settle
        // the record itself (its own sure bits stood against it, or its
        // own candidates differ, as where its blocks lost their places)
        // is no good candidate against the takes that did.
        const auto& verdicts = takes[t].files[i].records;
        const bool rejected = elsewhere && static_cast<size_t>(number) <= verdicts.size() &&
                              !settled(verdicts[static_cast<size_t>(number) - 1].evidence());
        for (size_t g = 0; g < own.size(); ++g) {
            if (own[g][0].block == nullptr && own[g][1].block == nullptr && own[g][0].bits.bits.empty() &&
                own[g][1].bits.bits.empty())
                continue;
            if (views.size() >= MAX_VIEWS) break;
            std::array<CopyView, 2> row = own[g];
            for (int c = 0; c < 2; ++c) {
                CopyView& v = row[static_cast<size_t>(c)];
                v.playing = static_cast<int>(t);
                if (rejected && v.block && checksum_good(*v.block)) {
                    note(left_out, "take " + std::to_string(t + 1) + ": record " + std::to_string(number) + " copy " +
                                       std::to_string(c + 1) +
                                       " passes its checksum, but its take did not settle the record: left out");
                    v = CopyView{};
                }
                if (elsewhere && elsewhere->misplaced(v, number)) {
                    note(left_out, "take " + std::to_string(t + 1) + ": record " + std::to_string(number) + " copy " +
                                       std::to_string(c + 1) + " holds another record's data: left out as misplaced");
                    v = CopyView{};
                }
            }
            take_rows.push_back({t, &own[g]});
            views.push_back(row);
            rows.push_back({t, g < fv.names.size() ? fv.names[g] : ""});
        }
    }
    RecordResult rec = decide_record(number, views, rebuild);
    // The rebuild over takes: one take's first copy with another's second,
    // each reading of one with each of the other, readings of one kind
    // first; no more pairs than views.
    std::set<size_t> distinct;
    for (const auto& tr : take_rows) distinct.insert(tr.first);
    if (!settled(rec.evidence()) && rec.evidence() != Evidence::conflict && rebuild && distinct.size() > 1) {
        std::vector<std::pair<size_t, size_t>> pairs;
        for (int same_kind = 1; same_kind >= 0; --same_kind)
            for (size_t a = 0; a < take_rows.size(); ++a)
                for (size_t b = 0; b < take_rows.size(); ++b)
                    if (take_rows[a].first != take_rows[b].first && (rows[a].reading == rows[b].reading) == (same_kind == 1))
                        pairs.push_back({a, b});
        if (pairs.size() > MAX_VIEWS) pairs.resize(MAX_VIEWS);
        RecordViews more = views;
        std::vector<Row> more_rows = rows;
        for (const auto& [a, b] : pairs) {
            std::array<CopyView, 2> pair = {(*take_rows[a].second)[0], (*take_rows[b].second)[1]};
            pair[0].playing = static_cast<int>(take_rows[a].first);
            pair[1].playing = static_cast<int>(take_rows[b].first);
            more.push_back(pair);
            more_rows.push_back({take_rows[a].first, "copy 1 of take " + std::to_string(take_rows[a].first + 1) + " (" +
                                                         rows[a].reading + ") with copy 2 of take " +
                                                         std::to_string(take_rows[b].first + 1) + " (" + rows[b].reading + ")"});
        }
        RecordResult again = decide_record(number, more, rebuild);
        if (settled(again.evidence()) || again.evidence() == Evidence::conflict) rec = again, views = more, rows = more_rows;
    }
    if (settled(rec.evidence()) && rec.evidence() != Evidence::rebuilt) {
        const auto holding = takes_holding(rec.data, views, rows);
        // Two takes that pass with the same data: two playings of the tape agree.
        if (holding.size() >= 2) rec.level = Evidence::agree;
        for (size_t g = 0; g < views.size(); ++g) {
            bool found = false;
            for (int c = 0; c < 2 && !found; ++c) {
                const RawBlock* b = views[g][static_cast<size_t>(c)].block;
                if (b && checksum_good(*b) && data_of(*b) == rec.data) {
                    rec.take = static_cast<int>(rows[g].take) + 1;
                    rec.reading = rows[g].reading;
                    rec.source = c == 0 ? RecordSource::first_copy : RecordSource::second_copy;
                    found = true;
                }
            }
            if (found) break;
        }
    }
    return rec;
}

TapeFileResult merge_slot(const std::vector<Take>& takes, const Slot& slot, int number, const RebuildFunction& rebuild) {
    // The count of the take that is sure of it, else of the longest.
    const auto* base = &file_of(takes, slot.front());
    for (const auto& m : slot) {
        const TapeFileResult& f = file_of(takes, m);
        if ((count_known(f) && !count_known(*base)) ||
            (count_known(f) == count_known(*base) && f.records.size() > base->records.size()))
            base = &f;
    }
    TapeFileResult out;
    out.number = number;
    out.start = base->start;
    out.start_seconds = base->start_seconds;
    out.count_first = base->count_first;
    out.count_second = base->count_second;
    out.records_used = base->records_used;
    out.count_in_doubt = !count_known(*base) && base->count_in_doubt;
    out.cut_off = base->cut_off;
    for (const auto& [t, i] : slot)
        for (const auto& r : takes[t].files[i].readings) out.readings.push_back("take " + std::to_string(t + 1) + ": " + r);
    Settled known;
    for (const auto& [t, i] : slot)
        for (const RecordResult& own : takes[t].files[i].records)
            if (settled(own.evidence())) known.add(static_cast<size_t>(own.number) - 1, own.data);
    for (int r = 1; r <= out.records_used; ++r) {
        out.records.push_back(decide_across(r, takes, slot, rebuild));
        if (settled(out.records.back().evidence())) known.add(static_cast<size_t>(r) - 1, out.records.back().data);
    }
    // Candidates that differ because one take put another record's block
    // here, or because a take that could not settle the record offers one:
    // decided again without them, kept only when the takes that did settle
    // it agree (and again while that settles more).
    std::vector<std::string> notes;
    for (bool more = true; more;) {
        more = false;
        for (int r = 1; r <= out.records_used; ++r) {
            RecordResult& first = out.records[static_cast<size_t>(r) - 1];
            if (first.evidence() != Evidence::conflict) continue;
            std::vector<std::string> left_out;
            RecordResult again = decide_across(r, takes, slot, rebuild, &known, &left_out);
            // Only as strong evidence as two copies or two takes agreeing
            // outweighs the candidates left out.
            if (again.evidence() != Evidence::agree) continue;
            first = std::move(again);
            known.add(static_cast<size_t>(r) - 1, first.data);
            for (auto& n : left_out) notes.push_back(std::move(n));
            more = true;
        }
    }
    for (int r = 1; r <= out.records_used; ++r) {
        RecordResult& rec = out.records[static_cast<size_t>(r) - 1];
        rec.record_again.clear();
        if (!settled(rec.evidence())) {
            rec.record_again.assign(takes.size(), {0.0, 0.0});
            for (const auto& [t, i] : slot) {
                const auto& own = takes[t].files[i].records;
                if (static_cast<size_t>(r) <= own.size() && !own[static_cast<size_t>(r) - 1].record_again.empty())
                    rec.record_again[t] = own[static_cast<size_t>(r) - 1].record_again.front();
            }
        }
    }
    if (!out.complete())
        for (const auto& [t, i] : slot)
            for (const auto& w : takes[t].files[i].warnings)
                out.warnings.push_back("take " + std::to_string(t + 1) + ": " + w);
    for (auto& n : notes) out.warnings.push_back(std::move(n));
    return out;
}

// Settled records that only take t settled alone.
void count_alone(const std::vector<Take>& takes, const std::vector<Slot>& slots, const std::vector<TapeFileResult>& merged,
                 std::vector<TakeSummary>& summaries) {
    for (size_t s = 0; s < slots.size(); ++s)
        for (const RecordResult& rec : merged[s].records) {
            if (!settled(rec.evidence())) continue;
            std::vector<size_t> gave;
            for (const auto& [t, i] : slots[s]) {
                const auto& own = takes[t].files[i].records;
                const size_t k = static_cast<size_t>(rec.number) - 1;
                if (k < own.size() && settled(own[k].evidence()) && own[k].data == rec.data) gave.push_back(t);
            }
            if (gave.size() == 1) ++summaries[gave.front()].alone;
        }
}

}  // namespace

RecordingResult convert_takes(const std::vector<std::string>& paths, const std::string& name, const EngineOptions& options) {
    RecordingResult out;
    out.path = name;
    const RebuildFunction rebuild = options.rebuild ? rebuild_from_both() : RebuildFunction{};
    std::vector<Take> takes(paths.size());
    int64_t before = 0;
    for (size_t t = 0; t < paths.size(); ++t) {
        Take& take = takes[t];
        take.path = paths[t];
        EngineOptions one = options;
        one.logs = &take.logs;
        if (options.progress)
            one.progress = [&options, before](int64_t done, int64_t total) { options.progress(before + done, before + total); };
        if (t > 0) one.share = {};
        take.alone = convert_recording(paths[t], one);
        before += take.alone.samples;
        out.takes.push_back({paths[t], take.alone.seconds, 0, take.alone.error});
        if (!take.alone.error.empty()) {
            out.error = take_name(t, paths[t]) + ": " + take.alone.error + "; nothing merged";
            return out;
        }
        std::vector<const ReadingLog*> logs;
        for (const auto& l : take.logs) logs.push_back(&l);
        take.files = arbitrate(logs, rebuild, &take.views);
    }
    out.samples = before;
    out.seconds = takes.front().alone.seconds;
    out.channels = takes.front().alone.channels;
    out.channel = takes.front().alone.channel;
    std::vector<Slot> slots;
    for (size_t t = 0; t < takes.size(); ++t)
        if (const std::string why = place_take(takes, t, slots); !why.empty()) {
            out.error = "the takes do not hold the same tape: " + why + "; nothing merged";
            return out;
        }
    for (size_t s = 0; s < slots.size(); ++s)
        out.files.push_back(merge_slot(takes, slots[s], static_cast<int>(s) + 1, rebuild));
    count_alone(takes, slots, out.files, out.takes);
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
