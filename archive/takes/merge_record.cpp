#include "archive/takes/merge_record.hpp"

#include <algorithm>
#include <set>

namespace tarnu::archive {

void SettledData::add(size_t index, const std::array<uint8_t, 64>& d) {
    if (index >= data_.size()) data_.resize(index + 1);
    if (std::find(data_[index].begin(), data_[index].end(), d) == data_[index].end()) data_[index].push_back(d);
}

bool SettledData::holds(size_t index, const std::array<uint8_t, 64>& d) const {
    return index < data_.size() && std::find(data_[index].begin(), data_[index].end(), d) != data_[index].end();
}

bool SettledData::misplaced(const CopyView& v, int number) const {
    if (!v.block || !checksum_good(*v.block)) return false;
    const auto d = data_of(*v.block);
    const size_t here = static_cast<size_t>(number) - 1;
    if (holds(here, d)) return false;
    for (size_t j = 0; j < data_.size(); ++j)
        if (j != here && holds(j, d)) return true;
    return false;
}

namespace {

// One row of views and where it came from.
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

// Each note once (every reading of a copy would say it again).
void note(std::vector<std::string>* notes, std::string text) {
    if (notes && std::find(notes->begin(), notes->end(), text) == notes->end()) notes->push_back(std::move(text));
}

bool empty_row(const std::array<CopyView, 2>& row) {
    return row[0].block == nullptr && row[1].block == nullptr && row[0].bits.bits.empty() && row[1].bits.bits.empty();
}

// The rebuild over takes: one take's first copy with another's second,
// each reading of one with each of the other, readings of one kind first;
// no more pairs than views.
void rebuild_across(int number, RecordResult& rec, RecordViews& views, std::vector<Row>& rows,
                    const std::vector<std::pair<size_t, const std::array<CopyView, 2>*>>& take_rows,
                    const RebuildFunction& rebuild) {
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

// The take, copy and reading of the first view that passes with the record's data.
void name_from(RecordResult& rec, const RecordViews& views, const std::vector<Row>& rows) {
    for (size_t g = 0; g < views.size(); ++g)
        for (int c = 0; c < 2; ++c) {
            const RawBlock* b = views[g][static_cast<size_t>(c)].block;
            if (b && checksum_good(*b) && data_of(*b) == rec.data) {
                rec.take = static_cast<int>(rows[g].take) + 1;
                rec.reading = rows[g].reading;
                rec.source = c == 0 ? RecordSource::first_copy : RecordSource::second_copy;
                return;
            }
        }
}

// Strongest first: agree, one copy, rebuilt.
int rank(Evidence e) { return e == Evidence::agree ? 0 : e == Evidence::one_copy ? 1 : 2; }

const char* level_word(Evidence e) { return e == Evidence::agree ? "agree" : e == Evidence::one_copy ? "one copy" : "rebuilt"; }

std::string takes_text(const std::vector<size_t>& takes) {
    std::string s = takes.size() == 1 ? "take " : "takes ";
    for (size_t k = 0; k < takes.size(); ++k)
        s += (k == 0 ? "" : k + 1 == takes.size() ? " and " : ", ") + std::to_string(takes[k] + 1);
    return s;
}

}  // namespace

RecordResult decide_over_takes(int number, const std::vector<TakeCopies>& takes, const RebuildFunction& rebuild,
                               const SettledData* elsewhere, std::vector<std::string>* left_out) {
    RecordViews views;
    std::vector<Row> rows;
    std::vector<std::pair<size_t, const std::array<CopyView, 2>*>> take_rows;  // every take's readings, unfiltered
    for (const TakeCopies& tc : takes) {
        const size_t t = tc.take;
        // A copy that passes its checksum in a take that could not settle
        // the record itself (its own sure bits stood against it, or its
        // own candidates differ, as where its blocks lost their places)
        // is no good candidate against the takes that did.
        const bool rejected = elsewhere && tc.own != nullptr && !settled(tc.own->evidence());
        for (size_t g = 0; g < tc.rows.size(); ++g) {
            if (empty_row(tc.rows[g])) continue;
            if (views.size() >= MAX_VIEWS) break;
            std::array<CopyView, 2> row = tc.rows[g];
            for (int c = 0; c < 2; ++c) {
                CopyView& v = row[static_cast<size_t>(c)];
                const std::string copy = "take " + std::to_string(t + 1) + ": record " + std::to_string(number) +
                                         " copy " + std::to_string(c + 1);
                if (rejected && v.block && checksum_good(*v.block)) {
                    note(left_out, copy + " passes its checksum, but its take did not settle the record: left out");
                    v = CopyView{};
                }
                if (elsewhere && elsewhere->misplaced(v, number)) {
                    note(left_out, copy + " holds another record's data: left out as misplaced");
                    v = CopyView{};
                }
            }
            take_rows.push_back({t, &tc.rows[g]});
            views.push_back(row);
            rows.push_back({t, g < tc.names.size() ? tc.names[g] : ""});
        }
    }
    RecordResult rec = decide_record(number, views, rebuild);
    std::set<size_t> distinct;
    for (const auto& tr : take_rows) distinct.insert(tr.first);
    if (!settled(rec.evidence()) && rec.evidence() != Evidence::conflict && rebuild && distinct.size() > 1)
        rebuild_across(number, rec, views, rows, take_rows, rebuild);
    if (settled(rec.evidence()) && rec.evidence() != Evidence::rebuilt) {
        // Two takes that pass with the same data: two playings of the tape agree.
        if (takes_holding(rec.data, views, rows).size() >= 2) rec.level = Evidence::agree;
        name_from(rec, views, rows);
    }
    return rec;
}

RecordResult at_least_as_takes(RecordResult merged, const std::vector<TakeDecision>& decisions) {
    std::vector<const TakeDecision*> own;
    for (const TakeDecision& d : decisions)
        if (settled(d.record.evidence())) own.push_back(&d);
    if (own.empty()) return merged;
    const auto& data = own.front()->record.data;
    const bool differ =
        std::any_of(own.begin(), own.end(), [&](const TakeDecision* d) { return d->record.data != data; });
    const bool merged_settled = settled(merged.evidence());
    std::vector<size_t> who;
    for (const TakeDecision* d : own) who.push_back(d->take);
    if (differ || (merged_settled && merged.data != data)) {
        merged.level = Evidence::conflict;
        merged.take = 0;
        merged.reading.clear();
        merged.note.clear();
        merged.doubt = differ ? takes_text(who) + " each settle it alone, with different data"
                              : takes_text(who) + (who.size() == 1 ? " settles" : " settle") +
                                    " it alone with other data than the copies of all takes give";
        return merged;
    }
    // The strongest of the takes' own decisions, the first take on a tie.
    const TakeDecision* best = *std::min_element(own.begin(), own.end(), [](const TakeDecision* a, const TakeDecision* b) {
        return rank(a->record.evidence()) < rank(b->record.evidence());
    });
    // Two takes that each settle it with a copy that passes: two playings agree.
    std::vector<size_t> passing;
    for (const TakeDecision* d : own)
        if (d->record.evidence() != Evidence::rebuilt) passing.push_back(d->take);
    const Evidence level = passing.size() >= 2 ? Evidence::agree : best->record.evidence();
    if (merged_settled && rank(merged.evidence()) <= rank(level)) return merged;
    const std::string was = merged_settled ? std::string("settle it only as ") + level_word(merged.evidence())
                            : merged.doubt.empty() ? std::string("do not settle it")
                                                   : "do not settle it (" + merged.doubt + ")";
    RecordResult out = best->record;
    out.number = merged.number;
    out.level = level;
    out.take = static_cast<int>(best->take) + 1;
    out.doubt.clear();
    out.copies_disagree = false;
    out.record_again.clear();
    out.note = (who.size() >= 2 ? takes_text(who) + " each settle it alone with the same data"
                                : takes_text(who) + " settles it alone (" + level_word(level) + ")") +
               "; the copies of all takes together " + was;
    return out;
}

void name_giver(RecordResult& rec, const TakeCopies& copies) {
    std::vector<Row> rows;
    for (size_t g = 0; g < copies.rows.size(); ++g) rows.push_back({copies.take, g < copies.names.size() ? copies.names[g] : ""});
    name_from(rec, copies.rows, rows);
}

}  // namespace tarnu::archive
