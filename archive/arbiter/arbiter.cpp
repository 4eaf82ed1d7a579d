#include "archive/arbiter/arbiter.hpp"

#include <algorithm>
#include <cmath>
#include <memory>
#include <span>
#include <string>

#include "archive/arbiter/decide_record.hpp"
#include "archive/arbiter/record_count.hpp"

namespace tarnu::archive {

namespace {
constexpr double TAPE_RATE = 44100.0;
constexpr size_t HEADER_BYTES = 3;  // data mark and the count twice
// Sound for three tenths of a second in a row: less than one block.
constexpr int64_t SIGNAL_WINDOWS_MIN = 3;

std::string where(double position) {
    const double s = (position - 45) / TAPE_RATE;
    const int minutes = static_cast<int>(s / 60);
    char text[32];
    std::snprintf(text, sizeof text, "%d:%06.3f", minutes, s - 60.0 * minutes);
    return text;
}

// The stretch of the recording (seconds) to record a record again: from
// its first copy to the end of its second, cued half a second before and
// run half a second past, for the deck to run up and the lead-in to settle.
std::pair<double, double> again_stretch(double from, double to) {
    constexpr double CUE = 0.5;
    return {std::max(0.0, (from - 45) / TAPE_RATE - CUE), (to - 45) / TAPE_RATE + CUE};
}

std::string copy_name(int k) { return "record " + std::to_string(k / 2 + 1) + " copy " + std::to_string(k % 2 + 1); }

// A tape file of one reading, with where it stands.
struct Member {
    size_t reading = 0;
    const RawTapeFile* file = nullptr;
};

int64_t span_from(const RawTapeFile& f) { return f.header.start; }
int64_t span_to(const RawTapeFile& f) {
    int64_t to = std::max(f.header.end, f.header.start);
    for (const auto& b : f.blocks) to = std::max(to, b.end);
    return to;
}

// The tape files of all readings, gathered where they overlap on the
// recording: each gathering is one tape file.
std::vector<std::vector<Member>> gather(const std::vector<const ReadingLog*>& readings) {
    std::vector<Member> all;
    for (size_t r = 0; r < readings.size(); ++r)
        for (const auto& f : readings[r]->files) all.push_back({r, &f});
    std::stable_sort(all.begin(), all.end(),
                     [](const Member& a, const Member& b) { return span_from(*a.file) < span_from(*b.file); });
    std::vector<std::vector<Member>> groups;
    int64_t reach = 0;
    for (const Member& m : all) {
        if (groups.empty() || span_from(*m.file) > reach) {
            groups.emplace_back();
            reach = span_to(*m.file);
        }
        groups.back().push_back(m);
        reach = std::max(reach, span_to(*m.file));
    }
    return groups;
}

bool header_read(const RawTapeFile& f) { return f.header.ended && f.header.bytes.size() >= HEADER_BYTES; }

// The blocks of every member as one tape file (blocks in order of the
// recording), with the reading each block came from; the header is the
// one read after a leader, earliest first.
struct Pooled {
    RawTapeFile file;
    std::vector<size_t> block_reading;
    // The bits of each reading: its one tape file's own, or when a reading
    // split the stretch into several files, theirs joined in `joined`.
    std::vector<std::span<const SoftBit>> bits;
    std::vector<std::vector<SoftBit>> joined;
    // Where each reading lost the signal, in order.
    std::vector<std::vector<Dropout>> dropouts;
};

Pooled pool(const std::vector<Member>& members, size_t readings) {
    Pooled p;
    const RawTapeFile* chosen = nullptr;
    for (const Member& m : members)
        if (!chosen || (m.file->after_leader && header_read(*m.file) && !(chosen->after_leader && header_read(*chosen))))
            chosen = m.file;
    p.file.leader_start = chosen->leader_start;
    p.file.after_leader = chosen->after_leader;
    p.file.header = chosen->header;
    p.file.end = members.back().file->end;
    // The file ended at the next leader where any reading saw that leader:
    // a reading of a stretch ends at the stretch's end, which is not the
    // recording's.
    bool at_leader = false;
    for (const Member& m : members) {
        if (m.file->after_leader) p.file.leader_start = std::min(p.file.leader_start, m.file->leader_start);
        if (m.file->end == RawTapeFile::End::scan) p.file.end = RawTapeFile::End::scan;
        at_leader = at_leader || m.file->end == RawTapeFile::End::leader;
        p.file.next_leader = std::max(p.file.next_leader, m.file->next_leader);
    }
    if (at_leader) p.file.end = RawTapeFile::End::leader;
    std::vector<std::pair<const RawBlock*, size_t>> blocks;
    for (const Member& m : members)
        for (const auto& b : m.file->blocks) blocks.push_back({&b, m.reading});
    std::stable_sort(blocks.begin(), blocks.end(), [](const auto& a, const auto& b) { return a.first->start < b.first->start; });
    for (const auto& [b, r] : blocks) {
        p.file.blocks.push_back(*b);
        p.block_reading.push_back(r);
    }
    p.bits.resize(readings);
    p.joined.resize(readings);
    std::vector<int> files(readings, 0);
    for (const Member& m : members) ++files[m.reading];
    for (const Member& m : members) {
        if (files[m.reading] == 1) {
            p.bits[m.reading] = m.file->bits;
            continue;
        }
        auto& bits = p.joined[m.reading];
        bits.insert(bits.end(), m.file->bits.begin(), m.file->bits.end());
    }
    p.dropouts.resize(readings);
    for (const Member& m : members)
        p.dropouts[m.reading].insert(p.dropouts[m.reading].end(), m.file->dropouts.begin(), m.file->dropouts.end());
    for (size_t r = 0; r < readings; ++r) {
        std::stable_sort(p.dropouts[r].begin(), p.dropouts[r].end(),
                         [](const Dropout& a, const Dropout& b) { return a.from < b.from; });
        if (files[r] < 2) continue;
        auto& bits = p.joined[r];
        std::stable_sort(bits.begin(), bits.end(), [](const SoftBit& a, const SoftBit& b) { return a.position < b.position; });
        p.bits[r] = bits;
    }
    return p;
}

// The records the file can hold before the leader that ended it began.
std::optional<int> room_of(const Pooled& p, const BlockPlan& plan) {
    if (p.file.end != RawTapeFile::End::leader || p.file.next_leader <= 0 || !(plan.spacing > 0)) return std::nullopt;
    const double places = std::floor((static_cast<double>(p.file.next_leader) - plan.first) / plan.spacing) + 1;
    return std::max(0, static_cast<int>((places + 1) / 2));
}

// One warning for every run of places 0..last-1 without a block in any reading.
void report_gaps(const Pooled& p, const BlockPlan& plan, const std::vector<bool>& seen, int last,
                 std::vector<std::string>& warnings) {
    for (int k = plan.header_lost ? 1 : 0; k < last;) {
        if (static_cast<size_t>(k) < seen.size() && seen[static_cast<size_t>(k)]) {
            ++k;
            continue;
        }
        int e = k;
        while (e + 1 < last && !(static_cast<size_t>(e + 1) < seen.size() && seen[static_cast<size_t>(e + 1)])) ++e;
        const std::string from = where(expected_block_start(p.file, plan, k));
        warnings.push_back(e == k ? copy_name(k) + ": no block where it should stand (about " + from + ")"
                                  : copy_name(k) + " to " + copy_name(e) + ": no blocks where they should stand (from about " +
                                        from + ")");
        k = e + 1;
    }
}

// Where the header and the blocks placed stand, each from its data mark.
void mark_parts(TapeFileResult& out, const RawTapeFile& f, const BlockPlan& plan) {
    const auto mark_from = [&](int64_t completed) {
        return completed - static_cast<int64_t>(std::llround(plan.byte_length));
    };
    if (!plan.header_lost) {
        out.header_from = mark_from(f.header.start);
        out.header_to = std::max(f.header.end, f.header.start);
    }
    for (size_t i = 0; i < f.blocks.size(); ++i) {
        if (plan.index[i] < 0) continue;
        const RawBlock& b = f.blocks[i];
        if (out.blocks_to == 0 || mark_from(b.start) < out.blocks_from) out.blocks_from = mark_from(b.start);
        out.blocks_to = std::max(out.blocks_to, std::max(b.end, b.start));
    }
    if (plan.header_lost && f.header.start > 0) {
        out.blocks_from = out.blocks_to == 0 ? mark_from(f.header.start) : std::min(out.blocks_from, mark_from(f.header.start));
        out.blocks_to = std::max(out.blocks_to, std::max(f.header.end, f.header.start));
    }
}

// Records whose data repeat the record before them, when leaving them out
// gives the count that every copy of the header agrees on: the blocks of a
// record recorded twice.
std::vector<size_t> drop_repeats(TapeFileResult& out, const CountEvidence& evidence) {
    if (evidence.headers.empty()) return {};
    const int header = evidence.headers.front().first;
    for (const auto& [a, b] : evidence.headers)
        if (a != header || b != header) return {};
    const int extra = static_cast<int>(out.records.size()) - header;
    if (header <= 0 || extra <= 0) return {};
    std::vector<size_t> repeats;
    for (size_t i = 1; i < out.records.size(); ++i) {
        const auto& r = out.records[i];
        const auto& before = out.records[i - 1];
        if (settled(r.evidence()) && settled(before.evidence()) && r.data == before.data) repeats.push_back(i);
    }
    if (static_cast<int>(repeats.size()) != extra) return {};
    std::string which;
    for (size_t k = repeats.size(); k-- > 0;) {
        which = std::to_string(out.records[repeats[k]].number) + (which.empty() ? "" : ", ") + which;
        out.records.erase(out.records.begin() + static_cast<std::ptrdiff_t>(repeats[k]));
    }
    for (size_t i = 0; i < out.records.size(); ++i) out.records[i].number = static_cast<int>(i) + 1;
    out.records_used = header;
    out.count_in_doubt = false;
    out.warnings.push_back("the blocks at record place(s) " + which +
                           " repeat the record before them: left out, which gives the header's count of " +
                           std::to_string(header));
    return repeats;
}

// Where the reading that gave the record found it: the first copy view
// whose block passes its checksum with the record's data.
void name_source(RecordResult& rec, const RecordViews& views, const std::vector<const ReadingLog*>& readings) {
    if (!settled(rec.evidence()) || rec.evidence() == Evidence::rebuilt) return;
    for (size_t g = 0; g < views.size() && g < readings.size(); ++g)
        for (int c = 0; c < 2; ++c) {
            const RawBlock* b = views[g][static_cast<size_t>(c)].block;
            if (b && checksum_good(*b) && data_of(*b) == rec.data) {
                rec.reading = readings[g]->name;
                return;
            }
        }
}

// A header counting 0 records stands for an empty tape file only where
// nothing but silence or a new leader follows it; other sound there (for
// five seconds after the header, the length of a leader) is a noisy tape
// file whose header was misread. Says so in `warnings`.
bool sound_follows(const ReadingLog& first, const RawTapeFile& f, std::vector<std::string>& warnings) {
    const int64_t from = std::max(f.header.end, f.header.start) - 45 + ACTIVITY_WINDOW * 10;  // a second on
    const int64_t to = std::min(first.samples, from + ACTIVITY_WINDOW * 50);
    int64_t run = 0;
    for (int64_t w = std::max<int64_t>(0, from / ACTIVITY_WINDOW); w < to / ACTIVITY_WINDOW; ++w) {
        run = window_sound(first, static_cast<size_t>(w)) == WindowSound::other ? run + 1 : 0;
        if (run >= SIGNAL_WINDOWS_MIN) {
            warnings.push_back("the tape header counts 0 records, but sound that is not tape signal follows it "
                               "(from about " + where(static_cast<double>((w - run + 1) * ACTIVITY_WINDOW + 45)) +
                               "): a tape file whose header was misread, not an empty one");
            return true;
        }
    }
    return false;
}

// Nothing in the first reading for a second from half a second after
// `position` (past the last block's tail): the run of zeros the decoder
// drew there is silence, not a leader.
bool silent_at(const ReadingLog& first, int64_t position) {
    const auto from = static_cast<size_t>(std::max<int64_t>(0, position - 45) / ACTIVITY_WINDOW) + 5;
    for (size_t w = from; w < from + 10; ++w)
        if (window_sound(first, w) != WindowSound::silence) return false;
    return true;
}

// A record rebuilt at the places a header that cannot be right sets:
// nothing backs it.
void unsettle_rebuilt(RecordResult& r, const TapeFileResult& f) {
    if (r.evidence() != Evidence::rebuilt) return;
    r.level = Evidence::bad;
    r.source = RecordSource::bad;
    r.doubt = "rebuilt where a tape header that cannot be right (" + std::to_string(f.count_first) + "/" +
              std::to_string(f.count_second) + ") puts it: not taken";
}

TapeFileResult arbitrate_file(const std::vector<Member>& members, const std::vector<const ReadingLog*>& logs,
                              size_t readings, int number, const RebuildFunction& rebuild, FileViews* keep = nullptr,
                              LoneHeader* not_a_file = nullptr) {
    auto pooled = std::make_shared<Pooled>(pool(members, readings));
    const Pooled& p = *pooled;
    TapeFileResult out;
    out.number = number;
    out.start = p.file.leader_start;
    out.start_seconds = static_cast<double>(p.file.leader_start - 45) / TAPE_RATE;
    CountEvidence evidence;
    for (const Member& m : members)
        if (header_read(*m.file) && (m.file->after_leader || !p.file.after_leader))
            evidence.headers.push_back({m.file->header.bytes[1], m.file->header.bytes[2]});
    if (header_read(p.file)) {
        out.count_first = p.file.header.bytes[1];
        out.count_second = p.file.header.bytes[2];
    } else {
        out.warnings.push_back("the recording ended inside the tape header");
    }
    const BlockPlan plan = plan_blocks(p.file);

    // The blocks at their places, for each reading; of two of one reading
    // at one place the nearer is kept.
    std::vector<std::vector<const RawBlock*>> at(readings);
    std::vector<bool> seen;
    int last_good_place = -1;
    int strays = 0;
    for (size_t i = 0; i < p.file.blocks.size(); ++i) {
        const int k = plan.index[i];
        if (k < 0) {
            ++strays;
            continue;
        }
        auto& row = at[p.block_reading[i]];
        if (static_cast<size_t>(k) >= row.size()) row.resize(static_cast<size_t>(k) + 1, nullptr);
        if (static_cast<size_t>(k) >= seen.size()) seen.resize(static_cast<size_t>(k) + 1, false);
        seen[static_cast<size_t>(k)] = true;
        if (checksum_good(p.file.blocks[i])) last_good_place = std::max(last_good_place, k);
        const RawBlock*& slot = row[static_cast<size_t>(k)];
        const double want = expected_block_start(p.file, plan, k);
        const RawBlock& b = p.file.blocks[i];
        if (!slot || std::fabs(static_cast<double>(b.start) - want) < std::fabs(static_cast<double>(slot->start) - want)) {
            if (slot) ++strays;
            slot = &b;
        } else {
            ++strays;
        }
    }
    evidence.last_record_seen = static_cast<int>(seen.size() + 1) / 2;
    mark_parts(out, p.file, plan);
    evidence.last_good_record_seen = (last_good_place + 2) / 2;
    evidence.room = room_of(p, plan);
    evidence.after_leader = p.file.after_leader;
    evidence.silence_after = !logs.empty() && p.file.next_leader > 0 && silent_at(*logs.front(), p.file.next_leader);
    bool impossible = false;
    if (plan.header_lost) {
        out.count_first = out.count_second = 0;
        out.records_used = evidence.last_record_seen;
        out.headerless = true;
        out.count_in_doubt = true;
        out.warnings.push_back("no tape header was read before the blocks (the recording starts after it, or its data "
                               "mark was lost): records may be missing before the first block, which is numbered 1 "
                               "here; the record count, " + std::to_string(evidence.last_record_seen) +
                               ", is that of the blocks found");
    } else {
        CountDecision count = decide_count(evidence);
        if (count.not_a_file && not_a_file) {
            not_a_file->leader_from = p.file.after_leader ? p.file.leader_start : p.file.header.start;
            not_a_file->header_from = out.header_from;
            not_a_file->header_to = out.header_to;
            not_a_file->after_leader = p.file.after_leader;
            not_a_file->why = "at " + where(static_cast<double>(p.file.header.start)) + ": " + count.warnings.front();
            return out;
        }
        out.records_used = count.count;
        out.count_in_doubt = count.in_doubt;
        impossible = count.impossible;
        for (auto& w : count.warnings) out.warnings.push_back(std::move(w));
        if (count.count == 0 && evidence.last_record_seen == 0 && !logs.empty() &&
            sound_follows(*logs.front(), p.file, out.warnings)) {
            out.count_in_doubt = true;
        }
    }
    out.stray_blocks = strays;
    if (strays > 0) out.warnings.push_back(std::to_string(strays) + " block(s) found where no block should stand, left out");
    if (evidence.last_record_seen > out.records_used)
        out.warnings.push_back("blocks of " + std::to_string(evidence.last_record_seen - out.records_used) +
                               " record(s) beyond the count follow, left out");
    const bool ended_early = p.file.end == RawTapeFile::End::scan;

    std::vector<RecordViews> all_views;
    std::vector<std::pair<double, double>> stretches;
    for (int r = 1; r <= out.records_used; ++r) {
        const int k1 = 2 * (r - 1), k2 = k1 + 1;
        RecordViews views(readings);
        bool any_bits = false;
        for (size_t g = 0; g < readings; ++g) {
            for (int c = 0; c < 2; ++c) {
                const int k = c == 0 ? k1 : k2;
                CopyView& v = views[g][static_cast<size_t>(c)];
                v.block = static_cast<size_t>(k) < at[g].size() ? at[g][static_cast<size_t>(k)] : nullptr;
                v.next = static_cast<size_t>(k + 1) < at[g].size() ? at[g][static_cast<size_t>(k + 1)] : nullptr;
                if (plan.spacing > 0) v.bits = copy_stretch(p.file, plan, p.bits[g], v.block, k);
                v.dropouts = dropouts_over(p.dropouts[g], v.bits);
                any_bits = any_bits || !v.bits.bits.empty();
            }
        }
        out.records.push_back(decide_record(r, views, any_bits && plan.spacing > 0 ? rebuild : RebuildFunction{}));
        if (impossible) unsettle_rebuilt(out.records.back(), out);
        name_source(out.records.back(), views, logs);
        // From the first copy's data mark to the end of the second copy.
        double from = 0, to = 0;
        if (plan.spacing > 0) {
            from = expected_block_start(p.file, plan, k1) - 8 * plan.byte_length;
            to = expected_block_start(p.file, plan, k2) + 66 * plan.byte_length;
        }
        if (!settled(out.records.back().evidence()) && to > from)
            out.records.back().record_again = {again_stretch(from, to)};
        if (keep) {
            stretches.push_back({from, to});
            all_views.push_back(std::move(views));
        }
    }
    // Last first, as the records were taken out: each place counts before any is.
    const std::vector<size_t> repeats = drop_repeats(out, evidence);
    for (size_t k = repeats.size(); keep && k-- > 0;) {
        all_views.erase(all_views.begin() + static_cast<std::ptrdiff_t>(repeats[k]));
        stretches.erase(stretches.begin() + static_cast<std::ptrdiff_t>(repeats[k]));
    }
    const int places = 2 * out.records_used;
    report_gaps(p, plan, seen, ended_early ? std::min(places, static_cast<int>(seen.size())) : places, out.warnings);
    // Cut off: the recording ended before every record was found. A
    // record missing where blocks stand after it (a silence inside the
    // tape file) was lost on the way, not cut off.
    if (ended_early) {
        const int last_place = static_cast<int>(seen.size()) - 1;
        for (const RecordResult& rec : out.records)
            if (rec.source == RecordSource::missing && 2 * (rec.number - 1) > last_place) out.cut_off = true;
        if (!header_read(p.file)) out.cut_off = true;
    }
    if (keep) {
        keep->keep = pooled;
        keep->records = std::move(all_views);
        keep->stretches = std::move(stretches);
        keep->names.resize(readings);
        for (const Member& m : members) keep->names[m.reading] = logs[m.reading]->name;
    }
    return out;
}

}  // namespace

std::vector<TapeFileResult> arbitrate(const std::vector<const ReadingLog*>& readings, const RebuildFunction& rebuild,
                                      std::vector<FileViews>* views, std::vector<LoneHeader>* lone) {
    if (lone) lone->clear();
    std::vector<TapeFileResult> out;
    for (const auto& group : gather(readings)) {
        FileViews* keep = nullptr;
        if (views) keep = &views->emplace_back();
        LoneHeader not_a_file;
        TapeFileResult file =
            arbitrate_file(group, readings, readings.size(), static_cast<int>(out.size()) + 1, rebuild, keep, &not_a_file);
        if (!not_a_file.why.empty()) {
            if (views) views->pop_back();
            if (lone) lone->push_back(std::move(not_a_file));
            continue;
        }
        out.push_back(std::move(file));
        for (size_t r = 0; r < readings.size(); ++r)
            if (std::any_of(group.begin(), group.end(), [&](const Member& m) { return m.reading == r; }))
                out.back().readings.push_back(readings[r]->name);
    }
    return out;
}

TapeFileResult assemble_tape_file(const RawTapeFile& file, int number, const RebuildFunction& rebuild) {
    return arbitrate_file({Member{0, &file}}, {}, 1, number, rebuild);
}

bool all_settled(const std::vector<TapeFileResult>& files) {
    return std::all_of(files.begin(), files.end(), [](const TapeFileResult& f) { return f.complete(); });
}

}  // namespace tarnu::archive
