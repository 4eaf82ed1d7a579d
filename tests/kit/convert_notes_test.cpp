// The report's notes grouped by kind: a remark that many records share is
// one line naming them, the places where no block stood are one line, and
// long lists of records come in runs.
#include <gtest/gtest.h>

#include "archive/convert/note_groups.hpp"
#include "archive/convert/report.hpp"
#include "archive/convert_recording.hpp"
#include "measure/damage/degrade.hpp"
#include "measure/damage/tape_faults.hpp"
#include "tests/kit/kit_support.hpp"
#include "wav/wav_write.hpp"

namespace tarnu::archive {
namespace {

TEST(ConvertNotes, NumbersInRuns) {
    const struct {
        std::vector<int> numbers;
        const char* runs;
    } cases[] = {
        {{}, ""},
        {{4}, "4"},
        {{2, 3}, "2, 3"},
        {{1, 2, 3}, "1-3"},
        {{1, 2, 3, 5, 7, 8, 10, 11, 12, 13}, "1-3, 5, 7, 8, 10-13"},
        {{48, 49, 50, 51, 175}, "48-51, 175"},
    };
    for (const auto& c : cases) EXPECT_EQ(number_runs(c.numbers), c.runs);
    EXPECT_EQ(records_text({9}), "record 9");
    EXPECT_EQ(records_text({3, 6, 9, 12}), "records 3, 6, 9, 12");
}

TEST(ConvertNotes, RemarksOfOneKindAreOneLine) {
    const std::string unsure = "one copy passes its checksum, but not every bit of it is sure in either copy";
    const auto lines = grouped_remarks({
        {8, unsure},
        {9, "one copy passes its checksum, but the other copy's sure bits disagree with it at 137 of 2227 bits"},
        {12, unsure},
        {13, "copies that pass their checksum hold different data"},
        {19, "one copy passes its checksum, but the other copy's sure bits disagree with it at 1 of 96 bits"},
        {22, unsure},
        {23, unsure},
        {24, unsure},
    });
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "records 8, 12, 22-24: " + unsure);
    // Told apart by their figures, in the records' order.
    EXPECT_EQ(lines[1], "records 9, 19: one copy passes its checksum, but the other copy's sure bits disagree with it "
                        "at 137 of 2227 and 1 of 96 bits");
    EXPECT_EQ(lines[2], "record 13: copies that pass their checksum hold different data");
    EXPECT_TRUE(grouped_remarks({}).empty());
}

TEST(ConvertNotes, PlacesWithoutABlockAreOneLine) {
    const std::vector<std::string> warnings = {
        "the tape header's record counts differ (16 and 20); the blocks that follow support 20",
        "record 5 copy 1: no block where it should stand (about 0:07.963)",
        "record 7 copy 2 to record 9 copy 1: no blocks where they should stand (from about 0:10.100)",
        "take 2: record 3 copy 2: no block where it should stand (about 0:04.100)",
        "2 block(s) found where no block should stand, left out",
        "record 12 copy 1: no block where it should stand (about 0:19.000)",
    };
    const auto lines = grouped_warnings(warnings);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], warnings[0]);
    EXPECT_EQ(lines[1], "no block where it should stand, at 3 places: record 5 copy 1 (about 0:07.963); record 7 "
                        "copy 2 to record 9 copy 1 (from about 0:10.100); record 12 copy 1 (about 0:19.000)");
    // Another take's place alone: as it was.
    EXPECT_EQ(lines[2], warnings[3]);
    EXPECT_EQ(lines[3], warnings[4]);
}

// The arbiter's own warnings on a tape whose blocks were wiped at three
// places: one line names all of them.
TEST(ConvertNotes, WipedBlocksOfARealReadingInOneLine) {
    kit::WorkFolder dir;
    std::vector<uint8_t> data(64 * 12);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>((i * 37 + 11) % 127);
    const synth::TapeImage image = synth::tape_image(data);
    std::vector<int64_t> starts;
    std::vector<float> x = kit::degrade::tape_of_images({image}, kit::degrade::Kind::Square, 44100.0, 90.0, 1.0, &starts);
    // Both copies of records 3 and 7, and the second copy of record 10,
    // gone from their data mark to their checksum.
    for (const size_t place : {size_t{4}, size_t{5}, size_t{12}, size_t{13}, size_t{19}}) {
        const int64_t mark = starts[8 * image.copy_offsets[place]];
        kit::degrade::dropout(x, mark - 4 * 32, 70 * 8 * 32, 0.0, 20);
    }
    kit::test::write_bytes("wiped.wav", kit::degrade::wav16_stereo_with_list(x, x, 44100));
    RecordingOutcome o;
    o.result = convert_recording("wiped.wav", {});
    ASSERT_EQ(o.result.files.size(), 1u);
    int gaps = 0;
    for (const auto& w : o.result.files[0].warnings) gaps += w.find("where they should stand") != std::string::npos ||
                                                             w.find("where it should stand") != std::string::npos;
    ASSERT_GE(gaps, 2) << "the wiped blocks were not missed";
    std::vector<std::string> lines;
    for (const auto& n : notes_of(o))
        if (n.find("should stand") != std::string::npos && n.find("found where no block") == std::string::npos)
            lines.push_back(n);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("at " + std::to_string(gaps) + " places: "), std::string::npos) << lines[0];
    for (const char* place : {"record 3 copy 1", "record 7 copy 1", "record 10 copy 2"})
        EXPECT_NE(lines[0].find(place), std::string::npos) << place << " in " << lines[0];
}

}  // namespace
}  // namespace tarnu::archive
