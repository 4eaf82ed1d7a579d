// The arbiter's decisions: every level of evidence, a conflict left open,
// a header count that the blocks contradict, records repeated on the tape,
// and block placement after dropouts in both copies; on synthetic tapes
// read as convert reads them (fast first, careful where needed), and on the
// fault reproducers of tests/faults.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "archive/convert_recording.hpp"
#include "archive/convert_samples.hpp"
#include "measure/damage/degrade.hpp"
#include "measure/damage/tape_faults.hpp"
#include "learn/synth_templates.hpp"
#include "synth/tape_synth.hpp"

namespace tarnu::archive {
namespace {

namespace degrade = kit::degrade;

const std::string FAULTS = std::string(ARCHIVE_TEST_DATA) + "/../faults/";

struct Tape {
    std::vector<uint8_t> data;
    synth::TapeImage image;
    std::vector<int64_t> starts;  // the sample where each bit of the image begins
    std::vector<float> x;
};

Tape make_tape(int records, uint32_t seed, degrade::Kind kind = degrade::Kind::Square) {
    Tape t;
    t.data = learn::sample_data(static_cast<size_t>(64 * records), seed);
    t.image = synth::tape_image(t.data);
    t.x = degrade::tape_of_images({t.image}, kind, 44100.0, 90.0, 1.0, &t.starts);
    return t;
}

// Redraws the tape from its (changed) image.
void redraw(Tape& t, degrade::Kind kind = degrade::Kind::Square) {
    t.starts.clear();
    t.x = degrade::tape_of_images({t.image}, kind, 44100.0, 90.0, 1.0, &t.starts);
}

// Silence of `ms` over copy c (0, 1) of record r (0-based) from its data byte `byte` (0-based).
void silence(Tape& t, int r, int c, int byte, double ms) {
    const size_t mark = t.image.copy_offsets[static_cast<size_t>(2 * r + c)];
    degrade::dropout(t.x, t.starts[(mark + 1 + static_cast<size_t>(byte)) * 8], static_cast<int64_t>(ms * 44.1), 0.0, 2);
}

RecordingResult read(const Tape& t) { return convert_signal(t.x, "tape", {}, rebuild_from_both()); }

bool holds(const RecordResult& r, const std::vector<uint8_t>& data, int record) {
    return std::memcmp(r.data.data(), data.data() + 64 * record, 64) == 0;
}

// Every settled record holds its own data: nothing is called good that is not.
void expect_never_wrong(const TapeFileResult& f, const std::vector<uint8_t>& data) {
    for (const auto& r : f.records) {
        if (!settled(r.evidence())) continue;
        EXPECT_TRUE(static_cast<size_t>(64 * r.number) <= data.size() && holds(r, data, r.number - 1))
            << "record " << r.number << " is settled with other data";
    }
}

TEST(Arbiter, EachLevelOfEvidence) {
    Tape t = make_tape(5, 11);
    // Record 2: copy 1 gone (the whole block silent): the second copy alone.
    silence(t, 1, 0, -1, 60 * 8 / 1.379);
    // Record 3: 6 ms lost in copy 1 at byte 16 and in copy 2 at byte 48:
    // neither passes, the two hold every bit between them.
    silence(t, 2, 0, 16, 6);
    silence(t, 2, 1, 48, 6);
    // Record 4: 20 ms lost at byte 30 of both copies: the same bits are gone in both.
    silence(t, 3, 0, 30, 20);
    silence(t, 3, 1, 30, 20);
    const RecordingResult r = read(t);
    ASSERT_EQ(r.files.size(), 1u);
    const TapeFileResult& f = r.files[0];
    ASSERT_EQ(f.records.size(), 5u);
    const Evidence want[] = {Evidence::agree, Evidence::one_copy, Evidence::rebuilt, Evidence::bad, Evidence::agree};
    for (size_t i = 0; i < 5; ++i) EXPECT_EQ(f.records[i].evidence(), want[i]) << "record " << i + 1 << ": " << f.records[i].doubt;
    EXPECT_EQ(f.records[1].source, RecordSource::second_copy);
    EXPECT_FALSE(f.complete());
    expect_never_wrong(f, t.data);
}

TEST(Arbiter, CopiesThatPassButDifferAreAConflictNotAPick) {
    Tape t = make_tape(3, 12);
    // Record 2's second copy holds other data with its own right checksum.
    const size_t mark = t.image.copy_offsets[3];
    uint8_t* block = t.image.bytes.data() + mark + 1;
    block[10] ^= 0x21;
    block[20] ^= 0x21;
    block[64] = synth::checksum(block);
    redraw(t);
    const RecordingResult r = read(t);
    ASSERT_EQ(r.files.size(), 1u);
    const TapeFileResult& f = r.files[0];
    ASSERT_EQ(f.records.size(), 3u);
    EXPECT_EQ(f.records[0].evidence(), Evidence::agree);
    EXPECT_EQ(f.records[1].evidence(), Evidence::conflict);
    EXPECT_FALSE(f.records[1].doubt.empty());
    EXPECT_EQ(f.records[2].evidence(), Evidence::agree);
    EXPECT_FALSE(f.complete());
    // Every reading was asked before the conflict was left open.
    EXPECT_EQ(f.readings, (std::vector<std::string>{"filtered", "careful", "fast", "band"}));
}

TEST(Arbiter, ACleanTapeIsSettledByTheFirstReadingAlone) {
    const Tape t = make_tape(4, 13, degrade::Kind::Sine);
    const RecordingResult r = read(t);
    ASSERT_EQ(r.files.size(), 1u);
    EXPECT_TRUE(r.files[0].complete());
    EXPECT_EQ(r.files[0].data(), t.data);
    EXPECT_EQ(r.files[0].readings, (std::vector<std::string>{"filtered"}));
}

// The header's counts against the blocks that follow it: a count the
// blocks contradict never drops a record. Where both copies of the header
// agree on it, the count is in doubt; where they differ, the one the
// blocks support is taken. Neither (224/0) leaves it in doubt: silence
// follows the blocks, and records may have been lost in it.
TEST(Arbiter, AHeaderCountTheBlocksContradictDoesNotWin) {
    struct Case {
        int first, second;
        int records;   // decided
        bool complete;
    } cases[] = {{0, 0, 3, false}, {2, 2, 3, false}, {224, 0, 3, false}, {3, 200, 3, true}, {3, 3, 3, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.first) + "/" + std::to_string(c.second));
        Tape t = make_tape(3, 14);
        t.image.bytes[t.image.header_offset + 1] = static_cast<uint8_t>(c.first);
        t.image.bytes[t.image.header_offset + 2] = static_cast<uint8_t>(c.second);
        redraw(t);
        // Another tape file after it: the first one ends at its leader.
        const Tape next = make_tape(1, 15);
        t.x.insert(t.x.end(), next.x.begin(), next.x.end());
        const RecordingResult r = read(t);
        ASSERT_EQ(r.files.size(), 2u);
        const TapeFileResult& f = r.files[0];
        EXPECT_EQ(f.records_used, c.records);
        EXPECT_EQ(f.complete(), c.complete);
        EXPECT_EQ(f.data(), t.data);
        EXPECT_EQ(f.count_first, c.first);
        EXPECT_EQ(f.count_second, c.second);
        EXPECT_EQ(!f.warnings.empty(), c.first != 3 || c.second != 3);
        EXPECT_TRUE(r.files[1].complete());
    }
}

// A data mark found in the leader (noise there) opens the tape file before
// its header, which is then read as a record block; the file begins again
// at the real header, and every block stands on its own record. Each
// reading alone, as the first and the careful one see the same bytes.
TEST(Arbiter, AFalseDataMarkInTheLeaderMovesNoRecord) {
    for (const size_t before : {12, 40, 68}) {  // zero bytes from the false mark's "header" to the real one
        SCOPED_TRACE(std::to_string(before) + " zero bytes");
        Tape t = make_tape(6, 21);
        t.image.bytes[t.image.header_offset - before - 3] = 0xFF;
        redraw(t);
        for (const Readings readings : {Readings::fast, Readings::careful, Readings::fast_first}) {
            EngineOptions o;
            o.readings = readings;
            const RecordingResult r = convert_signal(t.x, "tape", o, rebuild_from_both());
            ASSERT_EQ(r.files.size(), 1u);
            const TapeFileResult& f = r.files[0];
            expect_never_wrong(f, t.data);
            EXPECT_TRUE(f.complete());
            EXPECT_EQ(f.data(), t.data);
            EXPECT_EQ(f.count_first, 6);
        }
    }
}

// A header whose second count reads 0, and both copies of record 1 lost in
// a long dropout: the zeros there end the file as a leader would, and the
// next block (record 2's first copy), with no leader before it, is read as
// a header whose mark was lost. It is a block of the same tape file: every
// block stands on its own record.
TEST(Arbiter, ADropoutAfterAHeaderCountingZeroIsNoLeader) {
    Tape t = make_tape(6, 23);
    t.image.bytes[t.image.header_offset + 2] = 0;
    redraw(t);
    silence(t, 0, 0, -3, 2 * 74 * 8 / 1.379);
    for (const Readings readings : {Readings::fast, Readings::careful, Readings::fast_first}) {
        EngineOptions o;
        o.readings = readings;
        const RecordingResult r = convert_signal(t.x, "tape", o, rebuild_from_both());
        ASSERT_EQ(r.files.size(), 1u) << "readings " << static_cast<int>(readings);
        const TapeFileResult& f = r.files[0];
        expect_never_wrong(f, t.data);
        EXPECT_EQ(f.records_used, 6);
        EXPECT_FALSE(f.complete());
        // The decoder finds its footing again a second after the dropout.
        for (int k = 3; k < 6; ++k) EXPECT_TRUE(settled(f.records[static_cast<size_t>(k)].evidence())) << "record " << k + 1;
    }
}

// A block that fails its checksum where a record past the count would
// stand (a data mark found in the noise after the tape file) does not
// contradict a count both copies of the header read alike; one that passes
// does.
TEST(Arbiter, ABadBlockPastAnAgreedCountIsNoRecord) {
    for (const bool good : {false, true}) {
        SCOPED_TRACE(good ? "good block" : "bad block");
        Tape t = make_tape(3, 24);
        std::vector<uint8_t> block(66, 0);
        block[0] = 0xFF;
        for (size_t k = 1; k <= 64; ++k) block[k] = static_cast<uint8_t>(37 * k);
        block[65] = static_cast<uint8_t>(synth::checksum(block.data() + 1) + (good ? 0 : 1));
        t.image.bytes.insert(t.image.bytes.end(), 8, 0);
        t.image.bytes.insert(t.image.bytes.end(), block.begin(), block.end());
        t.image.bytes.insert(t.image.bytes.end(), 8, 0);
        redraw(t);
        const RecordingResult r = read(t);
        ASSERT_EQ(r.files.size(), 1u);
        const TapeFileResult& f = r.files[0];
        ASSERT_EQ(f.records_used, good ? 4 : 3);
        for (size_t k = 0; k < 3; ++k) EXPECT_TRUE(holds(f.records[k], t.data, static_cast<int>(k))) << "record " << k + 1;
        if (good) {
            EXPECT_TRUE(std::equal(block.begin() + 1, block.begin() + 65, f.records[3].data.begin()));
        } else {
            EXPECT_TRUE(f.complete());
        }
    }
}

// Every third record with a dropout in each copy, at different places, on a
// long tape file: every block keeps its place, and every record is settled
// with its own data; 20 ms in both copies at one place leaves those
// records bad, never another record's data.
TEST(Arbiter, PlacementHoldsAfterDropoutsInBothCopies) {
    for (const bool same_place : {false, true}) {
        SCOPED_TRACE(same_place ? "20 ms in both copies" : "3 ms at bytes 16 and 48");
        Tape t = make_tape(129, 16);
        for (int r = 0; r < 129; r += 3) {
            silence(t, r, 0, same_place ? 30 : 16, same_place ? 20 : 3);
            silence(t, r, 1, same_place ? 30 : 48, same_place ? 20 : 3);
        }
        const RecordingResult res = read(t);
        ASSERT_EQ(res.files.size(), 1u);
        const TapeFileResult& f = res.files[0];
        ASSERT_EQ(f.records.size(), 129u);
        int settled_records = 0;
        for (const auto& r : f.records) settled_records += settled(r.evidence());
        EXPECT_EQ(settled_records, same_place ? 129 - 43 : 129);
        for (const auto& w : f.warnings) EXPECT_EQ(w.find("where no block should stand"), std::string::npos) << w;
        expect_never_wrong(f, t.data);
    }
}

// The fault reproducers, as convert reads them.
TEST(Arbiter, FaultReproducers) {
    struct Case {
        const char* file;
        int records;
        bool complete;
        std::vector<Evidence> levels;
    } cases[] = {
        {"c0_3rec.wav", 3, false, {Evidence::agree, Evidence::agree, Evidence::agree}},
        {"c2_3rec.wav", 3, false, {Evidence::agree, Evidence::agree, Evidence::agree}},
        {"dup_r1.wav", 3, true, {Evidence::agree, Evidence::agree, Evidence::agree}},
        // Record 1 three times: the places of records 2 and 3 hold copies
        // of two records each; what follows (a lone copy) is not looked at.
        {"dup_one_copy.wav", 4, false, {Evidence::agree, Evidence::conflict, Evidence::conflict}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const RecordingResult r = convert_recording(FAULTS + c.file);
        ASSERT_TRUE(r.error.empty()) << r.error;
        ASSERT_EQ(r.files.size(), 1u);
        const TapeFileResult& f = r.files[0];
        ASSERT_EQ(f.records.size(), static_cast<size_t>(c.records));
        for (size_t i = 0; i < c.levels.size(); ++i) EXPECT_EQ(f.records[i].evidence(), c.levels[i]) << "record " << i + 1;
        EXPECT_EQ(f.complete(), c.complete);
        // The records kept are distinct: no record stands twice.
        for (size_t i = 1; i < f.records.size(); ++i)
            if (settled(f.records[i].evidence())) {
                EXPECT_NE(f.records[i].data, f.records[i - 1].data) << "record " << i + 1;
            }
    }
}

}  // namespace
}  // namespace tarnu::archive
