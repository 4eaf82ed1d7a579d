// Whole conversions of synthesised recordings with scripted replies, checked
// byte for byte against the FIAD files they must give.
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/support.hpp"
#include "learn/synth_templates.hpp"
#include "synth/tape_synth.hpp"

namespace tarnu::test {
namespace {

using synth::TapeImage;

std::vector<uint8_t> data_of(size_t records, uint32_t seed) { return learn::sample_data(records * 64, seed); }

std::unique_ptr<Session> convert_images(const std::vector<TapeImage>& images, std::vector<std::string> replies) {
    return convert(synth::recording_of_images(images), std::move(replies));
}

// Damages the checksum of copy `copy` (0 or 1) of record `record` (0-based).
void break_copy(TapeImage& img, size_t record, int copy) {
    img.bytes[img.copy_offsets[2 * record + static_cast<size_t>(copy)] + 65] ^= 0x01;
}

class RecordCounts : public ::testing::TestWithParam<int> {};

TEST_P(RecordCounts, SavesExactFiadFile) {
    ScratchDir dir;
    const auto data = data_of(static_cast<size_t>(GetParam()), 11);
    auto run = convert_images({synth::tape_image(data)}, {"tape", "n", "GAME", ""});
    ASSERT_EQ(run->status, 0) << run->error;
    EXPECT_EQ(read_bytes("GAME"), expected_fiad("GAME", data));
    EXPECT_EQ(run->row(1), "** DONE **");
}

INSTANTIATE_TEST_SUITE_P(Conversion, RecordCounts, ::testing::Values(0, 1, 4, 6, 255));

TEST(Conversion, SeveralTapeFilesPadTheLastSectorWithZeros) {
    ScratchDir dir;
    const auto a = data_of(3, 1), b = data_of(1, 2), c = data_of(6, 3);
    bool store_checked = false;
    write_recording("tape.wav", synth::recording_of_images({synth::tape_image(a), synth::tape_image(c),
                                                             synth::tape_image(b)}));
    auto run = std::make_unique<Session>(std::vector<std::string>{"tape", "n", "A", "C", "B"});
    run->conv->before_done = [&] {
        // The record store keeps what the longer file left after the
        // shorter one: only the padding written is zero.
        const auto& store = run->conv->FILEDAT;
        EXPECT_TRUE(std::equal(b.begin(), b.end(), store.begin() + 1));
        EXPECT_TRUE(std::equal(c.begin() + 64, c.end(), store.begin() + 65));
        store_checked = true;
    };
    run->go();
    ASSERT_EQ(run->status, 0) << run->error;
    EXPECT_TRUE(store_checked);
    EXPECT_EQ(read_bytes("A"), expected_fiad("A", a));
    // The one-record file after a six-record file: its sector holds its
    // own record and zeros, not records 2 to 4 of the file before.
    EXPECT_EQ(read_bytes("B"), expected_fiad("B", b));
    EXPECT_EQ(read_bytes("C"), expected_fiad("C", c));
    EXPECT_EQ(run->row(1), "** DONE **");
}

// Back-to-back saves: the next tape file's leader begins inside the skip
// after a save. A click in a long gap does not cut the skip short.
TEST(Conversion, NextTapeFileCloseBehindASaveIsRead) {
    const auto a = data_of(2, 14), b = data_of(3, 15);
    const struct { double gap; double click_at; } cases[] = {{0.05, -1}, {0.3, -1}, {0.6, -1}, {5.0, 1.0}, {2.0, 0.5}};
    for (const auto& c : cases) {
        ScratchDir dir;
        auto samples = synth::recording({a, b}, {}, c.gap);
        if (c.click_at >= 0) {
            // The first file's signal ends after its bytes, from 0.5 s on.
            const double bytes = static_cast<double>(synth::tape_image(a).bytes.size());
            const auto end = static_cast<size_t>((0.5 + bytes * 8 / 1379.0) * 44100);
            const size_t at = end + static_cast<size_t>(c.click_at * 44100);
            for (size_t i = 0; i < 6; ++i) samples[at + i] = i % 2 ? 20 : 235;
        }
        auto run = convert(samples, {"tape", "n", "A", "B", ""});
        EXPECT_EQ(run->status, 0) << c.gap;
        EXPECT_EQ(read_bytes("A"), expected_fiad("A", a)) << c.gap;
        ASSERT_TRUE(exists("B")) << c.gap;
        EXPECT_EQ(read_bytes("B"), expected_fiad("B", b)) << c.gap;
    }
}

// A record kept bad after "Continue" is not part of a complete save: the
// save says so, and the refusal to go on ends with the account of the file.
TEST(Conversion, RecordKeptBadIsTold) {
    const auto data = data_of(2, 5);
    TapeImage img = synth::tape_image(data);
    break_copy(img, 0, 0);
    break_copy(img, 0, 1);
    ScratchDir dir;
    write_recording("tape.wav", synth::recording_of_images({img}));
    Session s({"tape", "n", "y", "OUT"});
    std::string line;
    s.conv->before_done = [&] { line = s.row(15); };
    s.go();
    EXPECT_EQ(s.status, 1);
    EXPECT_EQ(line, "Saved in doubt: 1 record kept bad");
    Session refused({"tape", "n", "n"});
    refused.go();
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.row(1), "** ENDED ** before the end of the recording");
    EXPECT_EQ(refused.row(2), "File 1 not saved: 0 of 2 recs, 0 good 1st, 0 2nd, 0 bad");
}

TEST(Conversion, BadFirstCopyIsReadFromSecond) {
    ScratchDir dir;
    const auto data = data_of(3, 4);
    TapeImage img = synth::tape_image(data);
    break_copy(img, 1, 0);
    auto run = convert_images({img}, {"tape", "n", "OUT", ""});
    ASSERT_EQ(run->status, 0);
    EXPECT_EQ(read_bytes("OUT"), expected_fiad("OUT", data));
}

TEST(Conversion, BothCopiesBadAskedWhetherToGoOn) {
    const auto data = data_of(2, 5);
    TapeImage img = synth::tape_image(data);
    break_copy(img, 0, 0);
    img.bytes[img.copy_offsets[1] + 10] ^= 0x40;  // a data byte of the second copy
    break_copy(img, 0, 1);
    {
        ScratchDir dir;
        auto run = convert_images({img}, {"tape", "n", "y", "OUT", ""});
        // Saved, but a record was kept bad: the run says so by its status.
        ASSERT_EQ(run->status, 1);
        // The record keeps the second copy's bytes, bad as they are.
        auto expected = data;
        expected[9] ^= 0x40;  // data byte 10 is the tenth byte after the data mark
        EXPECT_EQ(read_bytes("OUT"), expected_fiad("OUT", expected));
        ASSERT_GE(run->presenter.prompts_seen().size(), 3u);
        EXPECT_NE(run->presenter.prompts_seen()[2].find("Two Consecutive Bad Recs. Continue (Y/N)?"),
                  std::string::npos);
    }
    {
        ScratchDir dir;
        auto run = convert_images({img}, {"tape", "n", "n", "OUT", ""});
        EXPECT_NE(run->status, 0);
        EXPECT_FALSE(exists("OUT"));
        EXPECT_EQ(run->presenter.replies_left(), 2u);  // never asked for a name
    }
}

TEST(Conversion, CountBytesThatDifferAskForTheCount) {
    ScratchDir dir;
    const auto data = data_of(3, 6);
    TapeImage img = synth::tape_image(data);
    img.bytes[img.header_offset + 1] = 7;  // first copy of the count
    // Refused first: fractional, negative and too large counts are asked again.
    auto run = convert_images({img}, {"tape", "n", "2.5", "-1", "300", "3", "OUT", ""});
    ASSERT_EQ(run->status, 0);
    EXPECT_EQ(read_bytes("OUT"), expected_fiad("OUT", data));
    const auto& seen = run->presenter.prompts_seen();
    ASSERT_GE(seen.size(), 3u);
    EXPECT_NE(seen[2].find("Rec # error! 3 , 7  Enter # of Records?"), std::string::npos) << seen[2];
    EXPECT_EQ(seen.size(), 7u);  // four count prompts, then the name and the next name
}

// A reply that is no number would read as 0 and save an empty file for a
// tape file of records: the count is asked for again. A 0 typed is a count.
TEST(Conversion, CountThatIsNoNumberIsAskedAgain) {
    const struct { std::vector<std::string> counts; size_t size; int status; } cases[] = {
        {{"", "OUT", "2"}, 128 + 256, 0},
        {{"0"}, 128, 1},  // header alone, and in doubt: the records follow
    };
    for (const auto& c : cases) {
        ScratchDir dir;
        const auto data = data_of(2, 7);
        TapeImage img = synth::tape_image(data);
        img.bytes[img.header_offset + 1] = 9;
        std::vector<std::string> replies = {"tape", "n"};
        replies.insert(replies.end(), c.counts.begin(), c.counts.end());
        replies.insert(replies.end(), {"OUT", ""});
        auto run = convert_images({img}, replies);
        EXPECT_EQ(run->status, c.status) << c.counts.front();
        EXPECT_EQ(run->presenter.prompts_seen().size(), 2 + c.counts.size() + 1) << c.counts.front();
        ASSERT_TRUE(exists("OUT"));
        EXPECT_EQ(read_bytes("OUT").size(), c.size) << c.counts.front();
        if (c.size > 128) {
            EXPECT_EQ(read_bytes("OUT"), expected_fiad("OUT", data));
        }
    }
}

// A typed count is a guess: when the tape's signal goes on after the last
// record it gave, the save says the count was too small. The tape's own
// count (both bytes agreeing) is not doubted.
TEST(Conversion, TypedCountThatTheTapeProvesTooSmallIsInDoubt) {
    const struct { const char* count; const char* line; int status; } cases[] = {
        {"1", "Saved in doubt: signal goes on past the count typed", 1},
        {"3", "Save Complete.", 0},
    };
    for (const auto& c : cases) {
        ScratchDir dir;
        TapeImage img = synth::tape_image(data_of(3, 7));
        img.bytes[img.header_offset + 1] = 9;
        write_recording("tape.wav", synth::recording_of_images({img}));
        Session s({"tape", "n", c.count, "OUT"});
        std::string line;
        s.conv->before_done = [&] { line = s.row(15); };
        s.go();
        EXPECT_EQ(line, c.line) << c.count;
        EXPECT_EQ(s.status, c.status) << c.count;
    }
}

// The input ends at the count: nothing is saved for a tape file whose count
// no one gave, and the run says so in its status.
TEST(Conversion, NoCountAtTheEndOfInputEndsTheRun) {
    ScratchDir dir;
    TapeImage img = synth::tape_image(data_of(2, 7));
    img.bytes[img.header_offset + 1] = 9;
    auto run = convert_images({img}, {"tape", "n", "x"});
    EXPECT_EQ(run->status, 1);
    EXPECT_EQ(run->presenter.prompts_seen().size(), 4u);  // asked twice, then no reply
    EXPECT_FALSE(exists("OUT"));
}

TEST(Conversion, EmptySaveNameEndsWithoutWriting) {
    ScratchDir dir;
    auto run = convert_images({synth::tape_image(data_of(1, 8)), synth::tape_image(data_of(1, 9))}, {"tape", "n", ""});
    EXPECT_EQ(run->status, 0);
    EXPECT_EQ(run->presenter.prompts_seen().size(), 3u);
    EXPECT_NE(run->presenter.prompts_seen()[2].find("\n->?\n"), std::string::npos);
    // The run ended at the save prompt: the screen says what became of the
    // tape file read, as the end of a scan does.
    EXPECT_EQ(run->row(1), "** ENDED ** before the end of the recording");
    EXPECT_EQ(run->row(2), "File 1 not saved: 1 recs, 1 good 1st, 0 2nd, 0 bad");
}

TEST(Conversion, RecordingEndingInSkippedLastCopyStillSaves) {
    ScratchDir dir;
    const auto data = data_of(2, 10);
    TapeImage img = synth::tape_image(data);
    // Cut the recording inside the second copy of the last record.
    synth::SignalWriter w;
    w.add_silence(0.5);
    std::vector<uint8_t> cut(img.bytes.begin(), img.bytes.begin() + static_cast<long>(img.copy_offsets[3] + 30));
    w.add_bytes(cut);
    write_recording("tape.wav", w.samples());
    auto run = std::make_unique<Session>(std::vector<std::string>{"tape", "n", "OUT", ""});
    run->go();
    ASSERT_EQ(run->status, 0);
    EXPECT_EQ(read_bytes("OUT"), expected_fiad("OUT", data));
    EXPECT_EQ(run->row(1), "** DONE **");
}

TEST(Conversion, RecordingEndingInsideFileSaysSo) {
    ScratchDir dir;
    TapeImage img = synth::tape_image(data_of(4, 12));
    synth::SignalWriter w;
    w.add_silence(0.5);
    w.add_bytes(std::vector<uint8_t>(img.bytes.begin(), img.bytes.begin() + static_cast<long>(img.copy_offsets[4])));
    write_recording("tape.wav", w.samples());
    auto run = std::make_unique<Session>(std::vector<std::string>{"tape", "n", "OUT", ""});
    run->go();
    EXPECT_EQ(run->status, 1);
    EXPECT_FALSE(exists("OUT"));
    EXPECT_EQ(run->row(1), "** DONE **");
    EXPECT_EQ(run->row(2), "The recording ended inside a tape file: 2 of 4 records read; it was not saved.");
}

TEST(Conversion, MissingTemplatesAreWrittenAsDefaults) {
    ScratchDir dir;
    const auto data = data_of(1, 13);
    auto run = convert_images({synth::tape_image(data)}, {"tape", "n", "OUT", ""});
    ASSERT_EQ(run->status, 0);
    EXPECT_EQ(read_bytes("OUT"), expected_fiad("OUT", data));
    for (const char* name : {"bit0pos1.wav", "bit0neg1.wav", "bit1pos1.wav", "bit1neg1.wav"})
        EXPECT_EQ(read_bytes(name).size(), 44u + 32u) << name;
}

TEST(Conversion, EmptyOrZeroLengthTemplateCountsAsMissing) {
    ScratchDir dir;
    write_bytes("bit0pos1.wav", {});
    std::vector<uint8_t> zero_len(44, 0);
    write_bytes("bit1neg1.wav", zero_len);
    const auto data = data_of(2, 14);
    auto run = convert_images({synth::tape_image(data)}, {"tape", "n", "OUT", ""});
    ASSERT_EQ(run->status, 0);
    EXPECT_EQ(read_bytes("OUT"), expected_fiad("OUT", data));
    EXPECT_EQ(read_bytes("bit0pos1.wav").size(), 76u);
    EXPECT_EQ(read_bytes("bit1neg1.wav").size(), 76u);
}

TEST(Conversion, DefaultTemplatesAreWhatTheDerivationGives) {
    // The compiled-in table must be reproducible by tools/make_templates.
    const learn::Derivation d = learn::derive_templates(synth::SignalOptions{});
    ScratchDir dir;
    auto run = std::make_unique<Session>(std::vector<std::string>{""});
    run->conv->MASKSET = "1";
    run->conv->BASVER = 1;
    run->conv->GTDAT();
    const std::array<int16_t, 65>* loaded[4] = {&run->conv->B0P, &run->conv->B0N, &run->conv->B1P, &run->conv->B1N};
    for (size_t t = 0; t < 4; ++t)
        for (size_t k = 0; k < 32; ++k) EXPECT_EQ((*loaded[t])[k + 1], d.templates[t][k]) << t << "," << k;
}

}  // namespace
}  // namespace tarnu::test
