// The options every tarnu-kit subcommand shares: -o/--output names what it
// writes (the older spellings still work), -q leaves nothing but errors.
#include <gtest/gtest.h>

#include <cstdio>

#include "fiad/fiad_header.hpp"
#include "tests/kit/kit_support.hpp"
#include "learn/synth_templates.hpp"

namespace tarnu::kit::test {
namespace {

Command kit(const std::string& args) { return run_command(std::string(KIT_BINARY) + " " + args); }

const char* const TEMPLATES[] = {"bit0pos1.wav", "bit0neg1.wav", "bit1pos1.wav", "bit1neg1.wav"};

// A FIAD file of two records and its tape, in the working folder.
void make_game_and_tape() {
    const auto data = learn::sample_data(2 * 64, 71);
    const auto h = fiad_header("GAME", sector_layout(2));
    std::vector<uint8_t> file(128 + 256, 0);
    std::copy(h.begin(), h.end(), file.begin());
    std::copy(data.begin(), data.end(), file.begin() + 128);
    write_bytes("GAME", file);
    ASSERT_EQ(kit("encode GAME -o tape.wav").status, 0);
}

TEST(CommonOptions, OutputIsNamedWithDashOAndTheOlderFormsStillWork) {
    WorkFolder dir;
    make_game_and_tape();
    const std::string rec = data_path("data-3rec.square-b.wav");
    for (const std::string& args : {"prepare " + rec + " -o a.wav", "prepare " + rec + " --output b.wav",
                                    "prepare " + rec + " c.wav"})
        EXPECT_EQ(kit(args).status, 0) << args;
    EXPECT_EQ(read_bytes("a.wav"), read_bytes("c.wav"));
    EXPECT_EQ(read_bytes("b.wav"), read_bytes("c.wav"));

    for (const char* args : {"calibrate tape.wav -o d1", "calibrate tape.wav --output d2", "calibrate tape.wav --out d3"})
        EXPECT_EQ(kit(args).status, 0) << args;
    for (const char* t : TEMPLATES) {
        EXPECT_EQ(read_bytes(std::string("d1/") + t), read_bytes(std::string("d3/") + t)) << t;
        EXPECT_EQ(read_bytes(std::string("d2/") + t), read_bytes(std::string("d3/") + t)) << t;
    }

    const Command shown = kit("info GAME");
    EXPECT_EQ(kit("info GAME -o table.txt").out, "");
    const auto table = read_bytes("table.txt");
    EXPECT_EQ(std::string(table.begin(), table.end()), shown.out);
}

TEST(CommonOptions, QuietLeavesOnlyErrorsAndTheExitStatus) {
    WorkFolder dir;
    make_game_and_tape();
    auto cut = read_bytes("GAME");
    cut.resize(200);
    write_bytes("CUT", cut);
    Command c = kit("calibrate -q tape.wav");
    EXPECT_EQ(c.status, 0);
    EXPECT_EQ(c.out + c.err, "");
    c = kit("info -q GAME");
    EXPECT_EQ(c.status, 0);
    EXPECT_EQ(c.out + c.err, "");
    c = kit("info -q GAME CUT");
    EXPECT_EQ(c.status, 1);
    EXPECT_EQ(c.out, "");
    EXPECT_EQ(c.err.rfind("tarnu-kit: CUT: the header gives 1 sectors", 0), 0u) << c.err;
    c = kit("encode -q GAME -o again.wav");
    EXPECT_EQ(c.status, 0);
    EXPECT_EQ(c.out + c.err, "");
}

TEST(CommonOptions, VerboseSaysWhatWasDone) {
    WorkFolder dir;
    make_game_and_tape();
    const Command c = kit("encode -v GAME --rate 22050 --bits 16 -o again.wav");
    EXPECT_EQ(c.status, 0);
    // The length said is the length written.
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.1f", static_cast<double>(read_bytes("again.wav").size() - 44) / (2 * 22050));
    EXPECT_EQ(c.err, "tarnu-kit: GAME: taken as FIAD\ntarnu-kit: again.wav: 1 tape file(s), " + std::string(seconds) +
                         " s at 22050 samples/s, 16-bit\n");
}

TEST(CommonOptions, CalibrateRefusesAFileAsItsFolderBeforeItWorks) {
    WorkFolder dir;
    make_game_and_tape();
    write_bytes("afile", {1});
    const Command c = kit("calibrate tape.wav -o afile");
    EXPECT_EQ(c.status, 1);
    EXPECT_EQ(c.err, "tarnu-kit: afile: it is not a folder (the templates go into a folder)\n");
    EXPECT_EQ(read_bytes("afile"), std::vector<uint8_t>{1});
}

}  // namespace
}  // namespace tarnu::kit::test
