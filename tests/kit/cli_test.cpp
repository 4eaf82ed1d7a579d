// The tarnu-kit program itself: help, usage errors, one-line errors, exit
// status, quiet operation, and a whole path through tarnu.
#include <gtest/gtest.h>

#include <filesystem>

#include "fiad/fiad_header.hpp"
#include "archive/readings/decode_model.hpp"
#include "tests/kit/kit_support.hpp"
#include "learn/synth_templates.hpp"
#include "wav/wav_write.hpp"

namespace tarnu::kit::test {
namespace {
using namespace tarnu::audio;

const std::string KIT = KIT_BINARY;

Command kit(const std::string& args) { return run_command(KIT + " " + args); }

size_t lines(const std::string& s) { return static_cast<size_t>(std::count(s.begin(), s.end(), '\n')); }

class Help : public ::testing::TestWithParam<const char*> {};

TEST_P(Help, IsShownWithStatus0) {
    WorkFolder dir;
    const Command c = kit(std::string(GetParam()) + " --help");
    EXPECT_EQ(c.status, 0);
    EXPECT_NE(c.out.find("Usage:"), std::string::npos) << c.out;
    // A subcommand's own help, not the main one.
    const std::string sub = GetParam();
    EXPECT_NE(c.out.find("Usage: tarnu-kit " + (sub.empty() ? "[OPTIONS] SUBCOMMAND" : sub + " [OPTIONS]")),
              std::string::npos)
        << c.out;
}
INSTANTIATE_TEST_SUITE_P(Kit, Help,
                         ::testing::Values("", "prepare", "calibrate", "encode", "info", "list", "dsk", "convert"));

struct Usage {
    const char* name;
    const char* args;
};
class UsageError : public ::testing::TestWithParam<Usage> {};

TEST_P(UsageError, GivesStatus2AndOneLine) {
    WorkFolder dir;
    const Command c = kit(GetParam().args);
    EXPECT_EQ(c.status, 2);
    EXPECT_EQ(lines(c.err), 1u) << c.err;
    EXPECT_TRUE(c.out.empty());
}
INSTANTIATE_TEST_SUITE_P(Kit, UsageError,
                         ::testing::ValuesIn(std::vector<Usage>{
                             {"no_subcommand", ""},
                             {"unknown_subcommand", "decode x"},
                             {"prepare_without_output", "prepare in.wav"},
                             {"encode_without_output", "encode a.bin"},
                             {"bad_shape", "encode a.bin -o x.wav --shape round"},
                             {"bad_bits", "encode a.bin -o x.wav --bits 12"},
                             {"bad_channel", "prepare in.wav out.wav --channel 0"},
                             {"quiet_and_verbose", "prepare in.wav out.wav -q -v"},
                         }),
                         [](const auto& i) { return i.param.name; });

TEST(Cli, MissingInputIsOneLineNamingTheFile) {
    WorkFolder dir;
    for (const char* args : {"prepare nothing.wav out.wav", "calibrate nothing.wav", "encode nothing.bin -o x.wav"}) {
        const Command c = kit(args);
        EXPECT_EQ(c.status, 1) << args;
        EXPECT_EQ(c.err, "tarnu-kit: nothing" + std::string(args).substr(std::string(args).find("nothing") + 7, 4) +
                             ": the file does not exist\n")
            << args;
    }
}

TEST(Cli, PrepareIsQuietAndItsOutputDecodesInTarnu) {
    WorkFolder dir;
    const Command c = kit("prepare " + data_path("data-3rec.square-b.wav") + " ready.wav");
    EXPECT_EQ(c.status, 0);
    EXPECT_TRUE(c.out.empty());
    EXPECT_TRUE(c.err.empty()) << c.err;
    // The real converter, answering its questions on standard input.
    const Command t = run_command("printf 'ready\\nn\\nDATA\\n\\n' | " + std::string(TARNU_BINARY));
    EXPECT_EQ(t.status, 0) << t.err;
    const auto expected = read_bytes(data_path("data-3rec.dat"));
    const auto fiad = read_bytes("DATA");
    ASSERT_GE(fiad.size(), 128 + expected.size());
    EXPECT_EQ(std::vector<uint8_t>(fiad.begin() + 128, fiad.begin() + 128 + static_cast<long>(expected.size())),
              expected);
}

TEST(Cli, PrepareSaysWhatItRepaired) {
    WorkFolder dir;
    auto wav = read_bytes(data_path("real-print.wav"));
    wav[4] = 98;
    wav[5] = wav[6] = wav[7] = 0;
    write_bytes("old.wav", wav);
    Command c = kit("prepare old.wav out.wav");
    EXPECT_EQ(c.status, 0);
    EXPECT_EQ(lines(c.err), 1u);
    EXPECT_EQ(c.err.rfind("tarnu-kit: old.wav: repaired: the RIFF size field says 98 bytes", 0), 0u) << c.err;
    c = kit("prepare -q --force old.wav out.wav");
    EXPECT_TRUE(c.err.empty());
    c = kit("prepare -v --force old.wav out.wav");
    EXPECT_NE(c.err.find("channel 1 taken"), std::string::npos) << c.err;
}

TEST(Cli, PrepareOfSilenceIsADataProblem) {
    WorkFolder dir;
    auto wav = read_bytes(data_path("real-print.wav"));
    std::fill(wav.begin() + 44, wav.end(), 128);
    write_bytes("silence.wav", wav);
    const Command c = kit("prepare silence.wav out.wav");
    EXPECT_EQ(c.status, 1);
    EXPECT_EQ(c.err, "tarnu-kit: silence.wav: no tape signal found\n");
}

// A rate field of 10 Hz: refused at once, by name, with nothing written.
TEST(Cli, ImpossibleRateIsOneLineNamingFileAndRate) {
    WorkFolder dir;
    write_bytes("slow.wav", canonical_wav(std::vector<uint8_t>(100000, 128), 10));
    for (const char* args : {"prepare slow.wav out.wav", "calibrate slow.wav"}) {
        const Command c = kit(args);
        EXPECT_EQ(c.status, 1) << args;
        EXPECT_EQ(lines(c.err), 1u) << c.err;
        EXPECT_EQ(c.err.rfind("tarnu-kit: slow.wav: its header gives a sample rate of 10 per second", 0), 0u) << c.err;
    }
    EXPECT_FALSE(std::filesystem::exists("out.wav"));
}

// A signal that is not a tape: nothing written, no temporary file left.
TEST(Cli, PrepareLeavesNothingWhenThereIsNoSignal) {
    WorkFolder dir;
    write_bytes("silence.wav", canonical_wav(std::vector<uint8_t>(200000, 128)));
    const Command c = kit("prepare silence.wav out.wav");
    EXPECT_EQ(c.status, 1);
    size_t files = 0;
    for (const auto& e : std::filesystem::directory_iterator("."))
        files += e.path().filename() != "silence.wav" && e.path().filename() != "stderr.txt";
    EXPECT_EQ(files, 0u);
}

TEST(Cli, EncodeThenInfoAndCalibrate) {
    WorkFolder dir;
    const auto data = learn::sample_data(2 * 64, 70);
    const auto h = fiad_header("GAME", sector_layout(2));
    std::vector<uint8_t> file(128 + 256, 0);
    std::copy(h.begin(), h.end(), file.begin());
    std::copy(data.begin(), data.end(), file.begin() + 128);
    write_bytes("GAME", file);
    Command c = kit("info GAME");
    EXPECT_EQ(c.status, 0);
    EXPECT_NE(c.out.find("GAME  FIAD     GAME        PROGRAM             1  128      128  yes"), std::string::npos)
        << c.out;
    file.resize(128 + 100);
    write_bytes("CUT", file);
    c = kit("info GAME CUT");
    EXPECT_EQ(c.status, 1);
    EXPECT_EQ(lines(c.out), 3u);
    EXPECT_EQ(c.err.rfind("tarnu-kit: CUT: the header gives 1 sectors", 0), 0u) << c.err;

    c = kit("encode GAME -o tape.wav");
    EXPECT_EQ(c.status, 0) << c.err;
    c = kit("calibrate tape.wav --out learned");
    EXPECT_EQ(c.status, 0) << c.err;
    EXPECT_NE(c.out.find("records verified with the learned templates: 2 of 2"), std::string::npos) << c.out;
    for (const char* t : {"bit0pos1.wav", "bit0neg1.wav", "bit1pos1.wav", "bit1neg1.wav"})
        EXPECT_EQ(read_bytes(std::string("learned/") + t).size(), 44u + 32u) << t;
    c = kit("encode GAME --bits 16 -o tape16.wav");
    EXPECT_EQ(c.status, 0) << c.err;
    c = kit("calibrate --as-is tape16.wav");
    EXPECT_EQ(c.status, 1);
    EXPECT_NE(c.err.find("--as-is needs"), std::string::npos);
}

}  // namespace
}  // namespace tarnu::kit::test
