// Records that are not what they were taken for, and the account of every
// tape file after the scan: a dropout that swallows a block, a second copy
// unlike the kept first copy, and what the run's exit status says.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support.hpp"
#include "learn/synth_templates.hpp"
#include "synth/tape_synth.hpp"

namespace tarnu::test {
namespace {

// The sample at which byte `offset` of a tape image begins in a recording of
// that image alone (half a second of silence first).
size_t sample_of_byte(size_t offset) {
    const synth::SignalOptions o;
    return static_cast<size_t>(0.5 * o.sample_rate +
                               static_cast<double>(offset) * 8 * o.sample_rate / o.bits_per_second);
}

bool record_is(const std::vector<uint8_t>& fiad, size_t record, const std::vector<uint8_t>& data, size_t from) {
    return std::equal(data.begin() + static_cast<long>(from * 64), data.begin() + static_cast<long>(from * 64 + 64),
                      fiad.begin() + 128 + static_cast<long>(record * 64));
}

TEST(Dropout, HalfASecondInA66RecordFileIsReportedWhereverItFalls) {
    const auto data = learn::sample_data(66 * 64, 3);
    const synth::TapeImage img = synth::tape_image(data);
    const auto clean = synth::recording_of_images({img});
    // The half second of silence starts at the first copy of record 41 and at
    // later points within it; the decoder then misses one or two blocks and
    // takes the next ones for the records expected.
    for (const size_t shift : {0u, 2400u, 7200u, 12000u}) {
        ScratchDir dir;
        auto samples = clean;
        const size_t at = sample_of_byte(img.copy_offsets[2 * 40]) + shift;
        std::fill(samples.begin() + static_cast<long>(at), samples.begin() + static_cast<long>(at + 22050), 128);
        auto run = convert(samples, {"tape", "n", "OUT", ""});
        EXPECT_EQ(run->status, 1) << shift;
        const std::string done = run->presenter.final_text();
        EXPECT_NE(done.find("missed before rec 41"), std::string::npos) << shift << "\n" << done;
        if (exists("OUT")) {
            // Saved as it was read: the check changes no byte that is kept.
            const auto out = read_bytes("OUT");
            for (size_t r = 0; r < 40; ++r) EXPECT_TRUE(record_is(out, r, data, r)) << r;
            EXPECT_TRUE(record_is(out, 40, data, 41)) << "record 42's data in record 41's place";
            // The save prompt already showed it on the status screen.
            const auto& seen = run->presenter.prompts_seen();
            ASSERT_EQ(seen.size(), 3u);
            EXPECT_NE(seen[2].find("! block missed before rec 41"), std::string::npos) << seen[2];
        }
    }
}

// The save of a tape file with a missed block is not reported complete: the
// line that says "Save Complete." says what is wrong instead.
TEST(Dropout, SaveOfAFileWithAMissedBlockSaysSo) {
    ScratchDir dir;
    const auto data = learn::sample_data(66 * 64, 3);
    const synth::TapeImage img = synth::tape_image(data);
    // The blocks missed are made up for by the next tape file's.
    auto samples = synth::recording_of_images({img, synth::tape_image(learn::sample_data(64, 8))});
    const size_t at = sample_of_byte(img.copy_offsets[2 * 40]);
    std::fill(samples.begin() + static_cast<long>(at), samples.begin() + static_cast<long>(at + 22050), 128);
    write_recording("tape.wav", samples);
    Session s({"tape", "n", "OUT"});
    std::string saved;  // the save's lines, as the screen shows them until the end
    int colour = 0;
    s.conv->before_done = [&] {
        saved = s.row(14) + "\n" + s.row(15);
        colour = s.screen().cell(15, 1).fg;
    };
    s.go();
    EXPECT_EQ(s.status, 1);
    EXPECT_EQ(saved, " Saving OUT\nSaved in doubt: 2 blocks missed before rec 41 (+1 more)");
    EXPECT_EQ(colour, 4);
}

TEST(Dropout, GoodSecondCopyUnlikeTheKeptOneIsReported) {
    ScratchDir dir;
    const auto data = learn::sample_data(3 * 64, 4);
    synth::TapeImage img = synth::tape_image(data);
    // Two data bytes of record 2's second copy swapped: its checksum holds.
    const size_t copy = img.copy_offsets[2 * 1 + 1];
    std::swap(img.bytes[copy + 1], img.bytes[copy + 2]);
    ASSERT_NE(img.bytes[copy + 1], img.bytes[copy + 2]);
    auto run = convert(synth::recording_of_images({img}), {"tape", "n", "OUT", ""});
    EXPECT_EQ(run->status, 1);
    EXPECT_EQ(read_bytes("OUT"), expected_fiad("OUT", data)) << "the first copy is kept";
    EXPECT_EQ(run->row(2), "File 1 OUT: 3 recs, 3 good 1st, 0 2nd, 0 bad; ! rec 2: its good 2nd copy differs");
}

TEST(Summary, OneLinePerTapeFileAfterDone) {
    ScratchDir dir;
    const auto a = learn::sample_data(6 * 64, 5), b = learn::sample_data(2 * 64, 6), c = learn::sample_data(4 * 64, 7);
    synth::TapeImage second = synth::tape_image(b);
    second.bytes[second.copy_offsets[0] + 65] ^= 1;  // record 1: first copy bad
    synth::TapeImage third = synth::tape_image(c);
    const auto recording = synth::recording_of_images({synth::tape_image(a), second});
    std::vector<uint8_t> samples(recording.begin(), recording.end());
    // The third tape file is cut off after its second record.
    synth::SignalWriter cut;
    cut.add_bytes(std::vector<uint8_t>(third.bytes.begin(), third.bytes.begin() + static_cast<long>(third.copy_offsets[4])));
    samples.insert(samples.end(), cut.samples().begin(), cut.samples().end());
    std::filesystem::create_directory("a-very-long-folder-name");
    auto run = convert(samples, {"tape", "n", "A", "a-very-long-folder-name/B", ""});
    EXPECT_EQ(run->status, 1) << "a tape file was not complete";
    EXPECT_EQ(run->row(1), "** DONE **");
    EXPECT_EQ(run->row(2), "The recording ended inside a tape file: 2 of 4 records read; it was not saved.");
    EXPECT_EQ(run->row(3), "File 1 A: 6 recs, 6 good 1st, 0 2nd, 0 bad");
    EXPECT_EQ(run->row(4), "File 2 a-very-long-folder-...: 2 recs, 1 good 1st, 1 2nd, 0 bad");
    EXPECT_EQ(run->row(5), "File 3 not saved: 2 of 4 recs, 2 good 1st, 0 2nd, 0 bad");
}

// More tape files than the screen has rows: the last ones are shown, after a
// line that says how many came before.
TEST(Summary, MoreFilesThanRowsShowsTheLastOnes) {
    ScratchDir dir;
    std::vector<std::string> replies = {"tape", "n"};
    for (int k = 1; k <= 24; ++k) replies.push_back("F" + std::to_string(k));
    auto run = convert(synth::recording(std::vector<std::vector<uint8_t>>(24), {}, 0.5), replies);
    EXPECT_EQ(run->status, 0);
    EXPECT_EQ(run->row(1), "** DONE **");
    EXPECT_EQ(run->row(2), "(2 earlier lines not shown)");
    EXPECT_EQ(run->row(3), "File 3 F3: 0 recs, 0 good 1st, 0 2nd, 0 bad");
    EXPECT_EQ(run->row(24), "File 24 F24: 0 recs, 0 good 1st, 0 2nd, 0 bad");
    EXPECT_EQ(run->row(25), "");
}

}  // namespace
}  // namespace tarnu::test
