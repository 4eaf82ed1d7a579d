#include "archive/takes/merge_file.hpp"

#include <algorithm>
#include <optional>
#include <set>
#include <tuple>

#include "archive/takes/merge_record.hpp"

namespace tarnu::archive {

namespace {

bool count_known(const TapeFileResult& f) { return !f.count_in_doubt && !f.cut_off && !f.headerless; }

int settled_records(const TapeFileResult& f) {
    return static_cast<int>(
        std::count_if(f.records.begin(), f.records.end(), [](const RecordResult& r) { return settled(r.evidence()); }));
}

// The member whose count is surest: known, with a header whose two counts
// are the count; then a header at all; then the most records settled.
const TakeFileInput& frame_member(const std::vector<TakeFileInput>& members) {
    const auto key = [](const TakeFileInput& m) {
        const TapeFileResult& f = *m.file;
        const bool borne_out = f.count_first == f.count_second && f.count_first == f.records_used;
        return std::make_tuple(count_known(f) && borne_out, count_known(f), !f.headerless, settled_records(f),
                               f.records.size());
    };
    const TakeFileInput* best = &members.front();
    for (const TakeFileInput& m : members)
        if (key(m) > key(*best)) best = &m;
    return *best;
}

std::string take_word(size_t t) { return "take " + std::to_string(t + 1); }

struct Placed {
    const TakeFileInput* in = nullptr;
    PlaceMatch match;
};

// The blocks a member holds with data that no place of the frame takes up.
int unmatched_with_data(const std::vector<BlockPlace>& places, const PlaceMatch& m) {
    std::vector<bool> used(places.size(), false);
    for (int j : m.to_file)
        if (j >= 0) used[static_cast<size_t>(j)] = true;
    int n = 0;
    for (size_t j = 0; j < places.size(); ++j) n += !used[j] && places[j].holds_data() ? 1 : 0;
    return n;
}

// Every member matched to the frame, the frame's own first; the frame
// grows by what each member adds. Members that do not match are left out.
std::vector<Placed> place_members(const std::vector<TakeFileInput>& members, const TakeFileInput& base,
                                  std::vector<std::string>& notes) {
    std::vector<BlockPlace> frame = *base.places;
    if (frame.size() < 2 * static_cast<size_t>(std::max(base.file->records_used, 0)))
        frame.resize(2 * static_cast<size_t>(base.file->records_used));
    std::vector<Placed> out{{&base, match_by_number(frame.size(), base.places->size())}};
    for (const TakeFileInput& m : members) {
        if (&m == &base) continue;
        const std::string who = take_word(m.at.take);
        PlaceMatch match = any_data(*m.places) ? match_places(frame, *m.places)
                                               : match_by_number(frame.size(), m.places->size());
        if (any_data(*m.places) && !match.same_file()) {
            notes.push_back(who + ": its blocks of this tape file agree with the other takes' too little (" +
                            std::to_string(match.agree) + " agree, " + std::to_string(match.against) +
                            " stand against): left out");
            continue;
        }
        add_places(frame, *m.places, match);
        if (match.shifted)
            notes.push_back(who + ": its blocks stand at other places than " + take_word(base.at.take) + "'s (it reads " +
                            std::to_string(m.file->records.size()) + " records, " + take_word(base.at.take) + " " +
                            std::to_string(base.file->records.size()) + "): matched to them by their data");
        if (const int n = unmatched_with_data(*m.places, match); n > 0)
            notes.push_back(who + ": " + std::to_string(n) + (n == 1 ? " block that passes" : " blocks that pass") +
                            " its checksum match no block of " + take_word(base.at.take) + "'s: left out");
        out.push_back({&m, std::move(match)});
    }
    std::sort(out.begin(), out.end(), [](const Placed& a, const Placed& b) { return a.in->at.take < b.in->at.take; });
    return out;
}

int place_of(const PlaceMatch& m, size_t place) {
    return place < m.to_file.size() ? m.to_file[place] : -1;
}

// The member's copies of record r (from 1), at the record's places; none
// when it holds neither place.
std::optional<TakeCopies> copies_of(const Placed& p, int r) {
    const int q[2] = {place_of(p.match, 2 * static_cast<size_t>(r - 1)), place_of(p.match, 2 * static_cast<size_t>(r - 1) + 1)};
    if (q[0] < 0 && q[1] < 0) return std::nullopt;
    const FileViews& fv = *p.in->views;
    TakeCopies tc;
    tc.take = p.in->at.take;
    tc.names = fv.names;
    size_t rows = 0;
    for (int c = 0; c < 2; ++c)
        if (q[c] >= 0 && static_cast<size_t>(q[c] / 2) < fv.records.size())
            rows = std::max(rows, fv.records[static_cast<size_t>(q[c] / 2)].size());
    tc.rows.resize(rows);
    for (size_t g = 0; g < rows; ++g)
        for (int c = 0; c < 2; ++c) {
            CopyView& v = tc.rows[g][static_cast<size_t>(c)];
            const size_t k = static_cast<size_t>(q[c] / 2);
            if (q[c] >= 0 && k < fv.records.size() && g < fv.records[k].size()) v = fv.records[k][g][static_cast<size_t>(q[c] % 2)];
            v.playing = static_cast<int>(p.in->at.take);
        }
    return tc;
}

// What the member decides alone about record r from its copies there: its
// own decision where the record's places are one record of its own, else
// decided again from its copies in their places.
RecordResult own_decision(const Placed& p, int r, const TakeCopies& tc, const RebuildFunction& rebuild) {
    const int q0 = place_of(p.match, 2 * static_cast<size_t>(r - 1)), q1 = place_of(p.match, 2 * static_cast<size_t>(r - 1) + 1);
    const auto& own = p.in->file->records;
    const bool own_record = q0 >= 0 && q0 % 2 == 0 && q1 == q0 + 1 && static_cast<size_t>(q0 / 2) < own.size();
    RecordResult rec = own_record ? own[static_cast<size_t>(q0 / 2)] : decide_record(r, tc.rows, rebuild);
    rec.number = r;
    if (settled(rec.evidence())) {
        const std::string reading = rec.reading;
        name_giver(rec, tc);
        if (own_record && !reading.empty()) rec.reading = reading;
    }
    return rec;
}

// The stretch of each take to record again, where the take's own record had one.
std::vector<std::pair<double, double>> again(const std::vector<Placed>& placed, int r, size_t takes) {
    std::vector<std::pair<double, double>> out(takes, {0.0, 0.0});
    for (const Placed& p : placed) {
        int q = place_of(p.match, 2 * static_cast<size_t>(r - 1));
        if (q < 0) q = place_of(p.match, 2 * static_cast<size_t>(r - 1) + 1);
        const auto& own = p.in->file->records;
        if (q >= 0 && static_cast<size_t>(q / 2) < own.size() && !own[static_cast<size_t>(q / 2)].record_again.empty())
            out[p.in->at.take] = own[static_cast<size_t>(q / 2)].record_again.front();
    }
    return out;
}

// Every member's copies of record r, each with what its take decided alone.
std::vector<TakeCopies> copies_at(const std::vector<Placed>& placed, const std::vector<TakeDecision>& own, int r) {
    std::vector<TakeCopies> out;
    for (const Placed& p : placed)
        if (auto tc = copies_of(p, r)) {
            for (const TakeDecision& d : own)
                if (d.take == tc->take) tc->own = &d.record;
            out.push_back(std::move(*tc));
        }
    return out;
}

// Records in conflict because one take put another record's block there,
// or because a take that could not settle the record offers one: decided
// again without those copies, kept only when the takes that did settle it
// agree (and again while that settles more).
void settle_conflicts(std::vector<RecordResult>& records, const std::vector<Placed>& placed,
                      const std::vector<std::vector<TakeDecision>>& own, SettledData& known, const RebuildFunction& rebuild,
                      std::vector<std::string>& notes) {
    for (bool more = true; more;) {
        more = false;
        for (size_t k = 0; k < records.size(); ++k) {
            if (records[k].evidence() != Evidence::conflict) continue;
            std::vector<std::string> left_out;
            const int r = static_cast<int>(k) + 1;
            RecordResult again = decide_over_takes(r, copies_at(placed, own[k], r), rebuild, &known, &left_out);
            // Only as strong evidence as two copies or two takes agreeing
            // outweighs the candidates left out.
            if (again.evidence() != Evidence::agree) continue;
            records[k] = std::move(again);
            known.add(k, records[k].data);
            for (auto& n : left_out) notes.push_back(std::move(n));
            more = true;
        }
    }
}

}  // namespace

MergedFile merge_file(const std::vector<TakeFileInput>& members, int number, size_t takes, const RebuildFunction& rebuild) {
    const TakeFileInput& base = frame_member(members);
    std::vector<std::string> notes;
    const std::vector<Placed> placed = place_members(members, base, notes);
    MergedFile out;
    out.frame = base.at;
    TapeFileResult& f = out.file;
    f = *base.file;
    f.number = number;
    // Where it starts in the time of the first take that holds it.
    f.start = members.front().file->start;
    f.start_seconds = members.front().file->start_seconds;
    f.records.clear();
    f.readings.clear();
    f.warnings.clear();
    for (const Placed& p : placed)
        for (const auto& r : p.in->file->readings) f.readings.push_back(take_word(p.in->at.take) + ": " + r);

    const int R = std::max(f.records_used, 0);
    // What each take decides alone, at the merge's places of each record.
    std::vector<std::vector<TakeDecision>> own(static_cast<size_t>(R));
    SettledData known;
    for (int r = 1; r <= R; ++r)
        for (const Placed& p : placed)
            if (auto tc = copies_of(p, r)) {
                own[static_cast<size_t>(r) - 1].push_back({p.in->at.take, own_decision(p, r, *tc, rebuild)});
                const RecordResult& d = own[static_cast<size_t>(r) - 1].back().record;
                if (settled(d.evidence())) known.add(static_cast<size_t>(r) - 1, d.data);
            }
    for (int r = 1; r <= R; ++r) {
        f.records.push_back(decide_over_takes(r, copies_at(placed, own[static_cast<size_t>(r) - 1], r), rebuild));
        if (settled(f.records.back().evidence())) known.add(static_cast<size_t>(r) - 1, f.records.back().data);
    }
    settle_conflicts(f.records, placed, own, known, rebuild, notes);
    out.gave.resize(static_cast<size_t>(R));
    bool all_settled = true;
    for (int r = 1; r <= R; ++r) {
        RecordResult& rec = f.records[static_cast<size_t>(r) - 1];
        rec = at_least_as_takes(std::move(rec), own[static_cast<size_t>(r) - 1]);
        rec.record_again.clear();
        if (!settled(rec.evidence())) {
            all_settled = false;
            rec.record_again = again(placed, r, takes);
            continue;
        }
        for (const TakeDecision& d : own[static_cast<size_t>(r) - 1])
            if (settled(d.record.evidence()) && d.record.data == rec.data) out.gave[static_cast<size_t>(r) - 1].push_back(d.take);
    }
    // Cut off only where no take reached the records that are not settled.
    f.cut_off = !all_settled && std::all_of(placed.begin(), placed.end(), [](const Placed& p) { return p.in->file->cut_off; });
    if (!f.complete())
        for (const Placed& p : placed)
            for (const auto& w : p.in->file->warnings) f.warnings.push_back(take_word(p.in->at.take) + ": " + w);
    for (auto& n : notes) f.warnings.push_back(std::move(n));
    return out;
}

}  // namespace tarnu::archive
