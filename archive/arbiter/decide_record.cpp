#include "archive/arbiter/decide_record.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>

#include "archive/arbiter/evidence.hpp"
#include "archive/rebuild/bit_trust.hpp"

namespace tarnu::archive {

namespace {
constexpr size_t BLOCK_BYTES = 66;  // data mark, 64 data bytes, checksum

struct Candidate {
    size_t reading = 0;
    int copy = 0;  // 0 first, 1 second
    std::array<uint8_t, 64> data{};
};

// Where copy c shows damage in some reading of the playing `playing` that
// found its mark.
DamageMask damage_mask(const RecordViews& views, int playing, int c) {
    std::vector<const CopyBits*> seen;
    for (const auto& v : views) {
        const CopyView& copy = v[static_cast<size_t>(c)];
        if (copy.block && copy.playing == playing) seen.push_back(&copy.bits);
    }
    return damage_of(seen);
}

// The sure bits of every copy view but the ones excluded, against the
// candidate, each away from the damage its own playing shows.
Backing backing_for(const std::array<uint8_t, 64>& data, const RecordViews& views,
                    const std::vector<std::pair<size_t, int>>& excluded) {
    Backing b;
    const RecordBits bits = record_bits_of(data);
    // Each playing's masks once: a view of the same playing and copy shares them.
    std::vector<std::pair<std::pair<int, int>, DamageMask>> masks;
    const auto mask_of = [&](int playing, int c) -> const DamageMask& {
        for (const auto& [key, mask] : masks)
            if (key == std::make_pair(playing, c)) return mask;
        return masks.emplace_back(std::make_pair(playing, c), damage_mask(views, playing, c)).second;
    };
    for (size_t r = 0; r < views.size(); ++r)
        for (int c = 0; c < 2; ++c) {
            if (std::find(excluded.begin(), excluded.end(), std::make_pair(r, c)) != excluded.end()) continue;
            const CopyView& v = views[r][static_cast<size_t>(c)];
            back_with(bits, v.bits, mask_of(v.playing, c), b);
        }
    return b;
}

// Bits from one data mark to the next: the record's 520, the zero gap's
// 64 and the next mark's 8.
constexpr double MARK_TO_MARK_BITS = 520 + 64 + 8;

// A copy that lost or gained a bit on the tape (a slip that left every cell
// whole) reads its bits surely all the same, and passes its checksum once
// in 256 times; it shows only in where the next block stands. Measured in
// the copy's own bits (from its mark to its last bit), the next mark stands
// within a tenth of a bit of its place on undamaged and damaged copies
// alike (rebuild_survey, training seeds): half a bit off means a bit was
// lost or gained between the marks.
constexpr double MOST_SPACING_OFF = 0.5;

bool slipped(const CopyView& v) {
    if (!v.block || !v.next || v.block->end <= v.block->start) return false;
    const double bit = static_cast<double>(v.block->end - v.block->start) / RECORD_BITS;
    const double off = static_cast<double>(v.next->start - v.block->start) / bit - MARK_TO_MARK_BITS;
    return std::fabs(off) >= MOST_SPACING_OFF;
}

RecordSource source_of(const Candidate& c) { return c.copy == 0 ? RecordSource::first_copy : RecordSource::second_copy; }

// Some good copy holding `data` stands true: its next block stands where
// it should.
bool stands_true(const std::vector<Candidate>& good, const RecordViews& views, const std::array<uint8_t, 64>& data) {
    return std::any_of(good.begin(), good.end(), [&](const Candidate& c) {
        return c.data == data && !slipped(views[c.reading][static_cast<size_t>(c.copy)]);
    });
}

// The record at `level` when the evidence holds, else bad for `why`.
void level_or_bad(RecordResult& rec, bool holds, Evidence level, std::string why) {
    rec.level = holds ? level : Evidence::bad;
    if (!holds) rec.doubt = std::move(why);
}

std::string disagreement(const Backing& b) {
    return "sure bits disagree with it at " + std::to_string(b.disagree) + " of " +
           std::to_string(b.compared) + " bits";
}

// The rebuild from both copies' sure bits (which follows a copy that slipped
// unseen, and gives nothing where another record fits about as well) gives
// the candidate in some reading, and no reading rebuilds other data.
bool rebuilt_alike(const std::array<uint8_t, 64>& data, const RecordViews& views, const RebuildFunction& rebuild) {
    if (!rebuild) return false;
    bool same = false;
    for (const auto& v : views) {
        if (v[0].bits.bits.empty() || v[1].bits.bits.empty()) continue;
        const auto made = rebuild(v[0].bits, v[1].bits);
        if (!made) continue;
        if (*made != data) return false;
        same = true;
    }
    return same;
}

// Good candidates that differ, where one of them is still plainly right: it
// is held by two independent copies (the record's two copies, or one copy
// in two playings), and every other is held by one copy alone, which in
// another reading holds the first. A copy read through noise passes its
// checksum with wrong data once in 256 times, and with several readings of
// a worn copy that happens; two independent copies that both pass with the
// same wrong data do not. Returns that candidate (of the first copy when it
// can), or null when the candidates do not settle it.
const Candidate* outvoting(const std::vector<Candidate>& good, const RecordViews& views) {
    using Source = std::pair<int, int>;  // playing, copy
    const auto source = [&](const Candidate& c) {
        return Source{views[c.reading][static_cast<size_t>(c.copy)].playing, c.copy};
    };
    const auto sources_of = [&](const std::array<uint8_t, 64>& data) {
        std::vector<Source> out;
        for (const Candidate& c : good)
            if (c.data == data && std::find(out.begin(), out.end(), source(c)) == out.end()) out.push_back(source(c));
        return out;
    };
    for (const Candidate& x : good) {
        if (sources_of(x.data).size() < 2) continue;
        const bool others_outvoted = std::all_of(good.begin(), good.end(), [&](const Candidate& y) {
            if (y.data == x.data) return true;
            const auto held = sources_of(y.data);
            if (held.size() != 1) return false;
            return std::any_of(good.begin(), good.end(),
                               [&](const Candidate& z) { return z.data == x.data && source(z) == held.front(); });
        });
        return others_outvoted ? &x : nullptr;
    }
    return nullptr;
}

// ---- A dropout outweighs a checksum ----

using Source = std::pair<int, int>;  // playing, copy

Source source_of_view(const RecordViews& views, const Candidate& c) {
    return {views[c.reading][static_cast<size_t>(c.copy)].playing, c.copy};
}

// Some reading of the source lost the signal over the copy.
bool lies_over_dropout(const RecordViews& views, const Source& s) {
    return std::any_of(views.begin(), views.end(), [&](const auto& v) {
        const CopyView& c = v[static_cast<size_t>(s.second)];
        return c.playing == s.first && !c.dropouts.empty();
    });
}

// Where the damage around the copy's first dropout begins, as a record
// bit: the end of the last run of sure bits before the dropout (archive/
// rebuild/bit_trust.hpp). As the signal fades into hiss before it is lost,
// the bits are decided unsurely and often wrongly; before them the copy's
// bits stand where its data mark puts them.
int damage_begins(const CopyView& v) {
    const int64_t from = v.dropouts.front().from;
    const auto lost = std::find_if(v.bits.bits.begin(), v.bits.bits.end(), [&](const SoftBit& b) { return b.position > from; });
    const int first_lost = static_cast<int>(lost - v.bits.bits.begin());
    int begins = 0;
    for (const TrustedRun& run : judge_copy(v.bits.bits, {}, v.bits.bit_length).runs)
        if (run.begin < first_lost) begins = std::min(run.end, first_lost);
    return begins;
}

// Bits at the end of a run of sure bits just before damage that may be
// decided surely and wrongly, which need not agree (as for the backing,
// archive/arbiter/evidence.cpp).
constexpr int EDGE_BITS = 8;

// The candidate's data agrees with `data` on every record bit before the
// damage around its copy's dropout: whatever it holds otherwise lies in the
// dropout or after it.
bool differs_from_dropout_on(const Candidate& c, const CopyView& v, const std::array<uint8_t, 64>& data) {
    const RecordBits a = record_bits_of(c.data), b = record_bits_of(data);
    const int until = std::min(RECORD_BITS, damage_begins(v) - EDGE_BITS);
    return std::equal(a.begin(), a.begin() + std::max(0, until), b.begin());
}

// Every view of the source that read anything found its block there, the
// block passes with `data`, its next block stands where it should, and no
// reading of it shows damage over its record bits.
bool sound(const RecordViews& views, const Source& s, const std::array<uint8_t, 64>& data) {
    for (const auto& row : views) {
        const CopyView& v = row[static_cast<size_t>(s.second)];
        if (v.playing != s.first || (!v.block && v.bits.bits.empty())) continue;
        if (!v.block || !checksum_good(*v.block) || data_of(*v.block) != data || slipped(v)) return false;
    }
    const DamageMask damaged = damage_mask(views, s.first, s.second);
    return std::none_of(damaged.begin(), damaged.end(), [](bool d) { return d; });
}

// Good candidates that differ, where those of one data come from copies no
// reading saw damage on, and every other lies over a dropout its reading
// saw and differs only from there on: the bits over a dropout are made up,
// and pass the checksum with other data once in 256 times; a sound copy
// does not. Returns the sound copy's candidate and a damaged one, or
// nothing when the candidates do not settle it so.
struct Outweighed {
    const Candidate* sound = nullptr;
    const Candidate* damaged = nullptr;
};
std::optional<Outweighed> dropout_outweighs(const std::vector<Candidate>& good, const RecordViews& views) {
    Outweighed out;
    for (const Candidate& c : good) {
        if (lies_over_dropout(views, source_of_view(views, c))) continue;
        if (out.sound && out.sound->data != c.data) return std::nullopt;
        if (!out.sound) out.sound = &c;
    }
    if (!out.sound) return std::nullopt;
    std::vector<Source> sound_sources;
    for (const Candidate& c : good) {
        if (c.data == out.sound->data) {
            const Source s = source_of_view(views, c);
            if (!lies_over_dropout(views, s) && std::find(sound_sources.begin(), sound_sources.end(), s) == sound_sources.end())
                sound_sources.push_back(s);
            continue;
        }
        const CopyView& v = views[c.reading][static_cast<size_t>(c.copy)];
        if (v.dropouts.empty() || !differs_from_dropout_on(c, v, out.sound->data)) return std::nullopt;
        if (!out.damaged) out.damaged = &c;
    }
    for (const Source& s : sound_sources)
        if (!sound(views, s, out.sound->data)) return std::nullopt;
    return out;
}

std::string tape_time(int64_t position) {
    // Scan positions count from 45, the first sample of the recording.
    const double s = static_cast<double>(position - 45) / 44100.0;
    const int minutes = static_cast<int>(s / 60);
    char text[32];
    std::snprintf(text, sizeof text, "%d:%06.3f", minutes, s - 60.0 * minutes);
    return text;
}

std::string copy_word(int copy) { return copy == 0 ? "first" : "second"; }

// The record from the sound copy when a dropout outweighs the other copies'
// checksums and the sound copy is backed as one copy is, the damaged
// copies' sure bits (away from their damage) counted against it too.
bool sound_over_dropout(RecordResult& rec, const std::vector<Candidate>& good, const RecordViews& views) {
    const auto outweighed = dropout_outweighs(good, views);
    if (!outweighed) return false;
    const Candidate& sound = *outweighed->sound;
    std::vector<std::pair<size_t, int>> own;
    std::vector<const CopyBits*> own_bits;
    for (const Candidate& c : good)
        if (c.data == sound.data && c.copy == sound.copy) {
            own.push_back({c.reading, c.copy});
            own_bits.push_back(&views[c.reading][static_cast<size_t>(c.copy)].bits);
        }
    Backing b = backing_for(sound.data, views, own);
    back_with_own(own_bits, damage_mask(views, views[sound.reading][static_cast<size_t>(sound.copy)].playing, sound.copy), b);
    if (b.disagree > 0 || !b.covered()) return false;
    const Candidate& damaged = *outweighed->damaged;
    const CopyView& dv = views[damaged.reading][static_cast<size_t>(damaged.copy)];
    rec.source = source_of(sound);
    rec.data = sound.data;
    rec.level = Evidence::one_copy;
    rec.note = "the " + copy_word(damaged.copy) + " copy lies over a dropout at " + tape_time(dv.dropouts.front().from) +
               " and passes its checksum with other data: the " + copy_word(sound.copy) + " copy, undamaged, stands";
    return true;
}

}  // namespace

bool checksum_good(const RawBlock& b) {
    if (b.bytes.size() < BLOCK_BYTES) return false;
    unsigned sum = 0;
    for (size_t k = 1; k <= 64; ++k) sum += b.bytes[k];
    return (sum & 0xFF) == b.bytes[65];
}

std::array<uint8_t, 64> data_of(const RawBlock& b) {
    std::array<uint8_t, 64> d{};
    for (size_t k = 1; k <= 64 && k < b.bytes.size(); ++k) d[k - 1] = b.bytes[k];
    return d;
}

RecordResult decide_record(int number, const RecordViews& views, const RebuildFunction& rebuild) {
    RecordResult rec;
    rec.number = number;
    std::vector<Candidate> good;
    const RawBlock* any = nullptr;
    for (size_t r = 0; r < views.size(); ++r)
        for (int c = 0; c < 2; ++c) {
            const RawBlock* b = views[r][static_cast<size_t>(c)].block;
            if (!b) continue;
            if (!any) any = b;
            if (rec.position == 0 && c == 0) rec.position = b->start;
            if (checksum_good(*b)) good.push_back({r, c, data_of(*b)});
        }
    if (rec.position == 0 && any) rec.position = any->start;
    // The first copy's candidate is kept when there is a choice.
    std::stable_sort(good.begin(), good.end(), [](const Candidate& a, const Candidate& b) { return a.copy < b.copy; });

    if (!good.empty()) {
        const Candidate& kept = good.front();
        rec.source = source_of(kept);
        rec.data = kept.data;
        const bool differ =
            std::any_of(good.begin(), good.end(), [&](const Candidate& c) { return c.data != kept.data; });
        if (differ) {
            const auto* settled = outvoting(good, views);
            if (settled && stands_true(good, views, settled->data)) {
                rec.source = source_of(*settled);
                rec.data = settled->data;
                rec.level = Evidence::agree;
                rec.note = "a reading's copy that passes its checksum holds other data; the same copy in another "
                           "reading and the other copy hold this";
                return rec;
            }
            if (sound_over_dropout(rec, good, views)) return rec;
            rec.level = Evidence::conflict;
            rec.copies_disagree = true;
            rec.doubt = "copies that pass their checksum hold different data";
            return rec;
        }
        // Two readings of one copy read the same damage on the tape: only
        // the two copies are independent.
        const bool both_copies = std::any_of(good.begin(), good.end(), [](const Candidate& c) { return c.copy == 1; }) &&
                                 good.front().copy == 0;
        if (both_copies) {
            // Copies that each lost or gained a bit unseen (their next
            // blocks stand a bit off) agree also when both slipped within
            // the same run of equal bits, and then their shared checksum
            // passes with wrong data once in 256 times: one copy that stands
            // true must be among them.
            level_or_bad(rec, stands_true(good, views, kept.data), Evidence::agree,
                         "both copies pass their checksum with the same data, but each lost or gained a bit (its next "
                         "block stands a bit off its place), which in a run of equal bits gives the same wrong data");
            return rec;
        }
        std::vector<std::pair<size_t, int>> own;
        for (const Candidate& c : good) own.push_back({c.reading, c.copy});
        Backing b = backing_for(kept.data, views, own);
        std::vector<const CopyBits*> own_bits;
        for (const Candidate& c : good) own_bits.push_back(&views[c.reading][static_cast<size_t>(c.copy)].bits);
        // A copy whose next block stands off by a bit is backed by the
        // other copy alone, bit for bit; nor can the rebuild vouch for it,
        // which follows the same slipped bits.
        const bool slip = std::any_of(good.begin(), good.end(), [&](const Candidate& c) {
            return slipped(views[c.reading][static_cast<size_t>(c.copy)]);
        });
        if (slip) {
            // Every reading of the slipped copy reads the same slip.
            std::vector<std::pair<size_t, int>> copy_views;
            for (size_t r = 0; r < views.size(); ++r) copy_views.push_back({r, kept.copy});
            const Backing other = backing_for(kept.data, views, copy_views);
            level_or_bad(rec, other.disagree == 0 && other.covered(), Evidence::one_copy,
                         "one copy passes its checksum, but the next block stands a bit off its place (the copy "
                         "lost or gained a bit) and the other copy does not back every bit of it");
            return rec;
        }
        back_with_own(own_bits, damage_mask(views, views[kept.reading][static_cast<size_t>(kept.copy)].playing, kept.copy), b);
        if ((b.disagree == 0 && b.covered()) || rebuilt_alike(kept.data, views, rebuild)) {
            rec.level = Evidence::one_copy;
        } else {
            rec.level = Evidence::bad;
            rec.doubt = b.disagree > 0 ? "one copy passes its checksum, but the other copy's " + disagreement(b)
                                       : "one copy passes its checksum, but not every bit of it is sure in either copy";
        }
        return rec;
    }

    rec.source = any ? RecordSource::bad : RecordSource::missing;
    if (any) rec.data = data_of(*any);
    rec.level = Evidence::bad;
    if (!rebuild) return rec;
    // Every pairing of a first copy with a second copy, of one reading or
    // of two: a dropout that one reading fills wrongly another may leave
    // unsure, and each copy's bits stand where its own mark puts them.
    std::vector<std::array<uint8_t, 64>> made;
    std::vector<size_t> rebuilding;  // readings whose copies some rebuild used
    for (size_t r1 = 0; r1 < views.size(); ++r1)
        for (size_t r2 = 0; r2 < views.size(); ++r2) {
            const CopyBits& a = views[r1][0].bits;
            const CopyBits& b = views[r2][1].bits;
            if (r1 != r2 && (a.bits.empty() || b.bits.empty())) continue;
            if (a.bits.empty() && b.bits.empty()) continue;
            if (auto d = rebuild(a, b)) {
                made.push_back(*d);
                rebuilding.push_back(r1);
                rebuilding.push_back(r2);
            }
        }
    if (made.empty()) return rec;
    rec.data = made.front();
    if (std::any_of(made.begin(), made.end(), [&](const auto& m) { return m != rec.data; })) {
        rec.level = Evidence::conflict;
        rec.doubt = "the readings rebuild different data from the copies";
        return rec;
    }
    // The readings that rebuilt nothing must not stand against it.
    std::vector<std::pair<size_t, int>> used;
    for (size_t r : rebuilding) used.push_back({r, 0}), used.push_back({r, 1});
    const Backing other = backing_for(rec.data, views, used);
    if (other.disagree > 0) {
        rec.source = RecordSource::bad;
        rec.doubt = "rebuilt from both copies, but another reading's " + disagreement(other);
        return rec;
    }
    // Every bit of the rebuilt record must stand on a sure bit of some copy
    // in some reading (in pieces that agree whole, away from the edges of
    // damage): the checksum alone is fooled once in 256 times.
    if (!backing_for(rec.data, views, {}).covered()) {
        rec.source = RecordSource::bad;
        rec.doubt = "rebuilt from both copies, but not every bit of it is sure in some copy";
        return rec;
    }
    rec.source = RecordSource::rebuilt;
    rec.level = Evidence::rebuilt;
    return rec;
}

}  // namespace tarnu::archive
