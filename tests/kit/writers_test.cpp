// Every file tarnu-kit writes follows one rule: an existing file is replaced
// only with --force, and an input of the run, or a file the run has just
// written, is never written over, not even with --force. Files are told
// apart by identity, so a link or another spelling of an input is the input.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "archive/readings/decode_model.hpp"
#include "formats/ti_header.hpp"
#include "tests/kit/kit_support.hpp"

namespace tarnu::kit::test {
namespace {

namespace fs = std::filesystem;

const std::string KIT = KIT_BINARY;

Command kit(const std::string& args) { return run_command(KIT + " " + args); }

const std::vector<uint8_t> PRECIOUS = {'p', 'r', 'e', 'c', 'i', 'o', 'u', 's', '\n'};

// rec.wav: a recording of one tape file; game: a BASIC program as a FIAD
// file; a folder `o` is free for convert's outputs.
void lay_out_inputs() {
    fs::copy_file(data_path("real-print.wav"), "rec.wav");
    fs::copy_file(data_path("tape-astron-belt.fiad"), "game");
}

struct Case {
    const char* name;
    const char* setup;     // shell commands run first ("" for none)
    const char* args;      // the command line, without --force
    const char* input;     // the input that must come through unchanged
    const char* output;    // the name written to, as the message gives it
};

class OutputOverInput : public ::testing::TestWithParam<Case> {};

// Refused with and without --force, the message naming the output and the
// input, the input's bytes unchanged and no temporary file left.
TEST_P(OutputOverInput, IsRefusedEvenWithForce) {
    const Case& c = GetParam();
    for (const char* force : {"", " --force"}) {
        WorkFolder dir;
        lay_out_inputs();
        if (*c.setup) {
            ASSERT_EQ(run_command(c.setup).status, 0);
        }
        const std::vector<uint8_t> before = read_bytes(c.input);
        const Command r = kit(std::string(c.args) + force);
        EXPECT_EQ(r.status, 1) << c.args << force << "\n" << r.err;
        EXPECT_NE(r.err.find(std::string("tarnu-kit: ") + c.output + ": it is the input "), std::string::npos)
            << c.args << force << "\n" << r.err;
        EXPECT_NE(r.err.find("never written over"), std::string::npos) << r.err;
        EXPECT_EQ(read_bytes(c.input), before) << c.args << force;
        for (const auto& e : fs::recursive_directory_iterator("."))
            EXPECT_NE(e.path().filename().string().rfind(".tarnu-", 0), 0u) << e.path();
    }
}
INSTANTIATE_TEST_SUITE_P(Writers, OutputOverInput,
                         ::testing::ValuesIn(std::vector<Case>{
                             {"convert_report", "", "convert rec.wav -o o --report rec.wav", "rec.wav", "rec.wav"},
                             {"convert_report_other_spelling", "", "convert rec.wav -o o --report o/../rec.wav",
                              "rec.wav", "o/../rec.wav"},
                             {"prepare_same_name", "", "prepare rec.wav -o rec.wav", "rec.wav", "rec.wav"},
                             {"prepare_through_link", "ln -s rec.wav link.wav", "prepare ./rec.wav link.wav",
                              "rec.wav", "link.wav"},
                             {"prepare_hard_link", "ln rec.wav hard.wav", "prepare rec.wav -o hard.wav", "rec.wav",
                              "hard.wav"},
                             {"encode_same_name", "", "encode game -o game", "game", "game"},
                             {"encode_second_input", "cp game other", "encode game other -o ./other", "other",
                              "./other"},
                             {"list_same_name", "", "list game -o game", "game", "game"},
                             {"info_other_spelling", "mkdir d", "info game -o d/../game", "game", "d/../game"},
                             {"calibrate_recording_named_as_a_template", "mkdir t && cp rec.wav t/bit0pos1.wav",
                              "calibrate t/bit0pos1.wav -o t", "t/bit0pos1.wav", "t/bit0pos1.wav"},
                         }),
                         [](const auto& i) { return i.param.name; });

struct Writer {
    const char* name;
    const char* args;    // writes `out` (a file) or into the folder `cal`
    const char* output;  // the file that is there before
};

class ExistingOutput : public ::testing::TestWithParam<Writer> {};

// Without --force the file stays as it was and the run fails naming it;
// with --force it is replaced.
TEST_P(ExistingOutput, IsReplacedOnlyWithForce) {
    const Writer& w = GetParam();
    WorkFolder dir;
    lay_out_inputs();
    fs::create_directories(fs::path(w.output).parent_path().empty() ? "." : fs::path(w.output).parent_path());
    write_bytes(w.output, PRECIOUS);
    const Command kept = kit(w.args);
    EXPECT_EQ(kept.status, 1) << w.args << "\n" << kept.err;
    EXPECT_NE(kept.err.find(std::string(w.output) + ": exists already, not replaced (--force replaces it)"),
              std::string::npos)
        << kept.err;
    EXPECT_EQ(read_bytes(w.output), PRECIOUS);
    const Command forced = kit(std::string(w.args) + " --force");
    EXPECT_EQ(forced.status, 0) << w.args << "\n" << forced.err;
    EXPECT_NE(read_bytes(w.output), PRECIOUS);
}
INSTANTIATE_TEST_SUITE_P(Writers, ExistingOutput,
                         ::testing::ValuesIn(std::vector<Writer>{
                             {"prepare", "prepare -q rec.wav -o out", "out"},
                             {"encode", "encode game -o out", "out"},
                             {"info", "info game -o out", "out"},
                             {"list", "list game -o out", "out"},
                             {"convert_report", "convert -q rec.wav -o o --report out", "out"},
                             {"convert_tape_file", "convert -q rec.wav -o o", "o/rec/rec-01"},
                             {"calibrate", "calibrate -q rec.wav -o cal", "cal/bit1neg1.wav"},
                         }),
                         [](const auto& i) { return i.param.name; });

// The report named as one of the tape files the same run writes: the tape
// file stays, the report is refused, even with --force.
TEST(Writers, ReportNeverReplacesAnOutputOfTheSameRun) {
    WorkFolder dir;
    lay_out_inputs();
    const Command r = kit("convert -q rec.wav -o o --report o/rec/rec-01 --force");
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("o/rec/rec-01: it is o/rec/rec-01, written by this run"), std::string::npos) << r.err;
    const auto h = formats::read_header(read_bytes("o/rec/rec-01"));
    ASSERT_TRUE(h);
    EXPECT_EQ(h->name, "REC-01");
}

// With --force a link found under one of convert's own names is replaced
// by the tape file; the file it pointed to, outside the output folder, is
// untouched. Without --force the link is something there: not replaced.
TEST(Writers, ConvertReplacesALinkInItsFolderNotWhatItPointsTo) {
    WorkFolder dir;
    lay_out_inputs();
    write_bytes("outside", PRECIOUS);
    fs::create_directories("o/rec");
    fs::create_symlink("../../outside", "o/rec/rec-01");
    EXPECT_EQ(kit("convert -q rec.wav -o o").status, 1);
    EXPECT_TRUE(fs::is_symlink("o/rec/rec-01"));
    const Command r = kit("convert -q rec.wav -o o --force");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_FALSE(fs::is_symlink("o/rec/rec-01"));
    EXPECT_TRUE(formats::read_header(read_bytes("o/rec/rec-01")));
    EXPECT_EQ(read_bytes("outside"), PRECIOUS);
}

// Runs started together that write one name, without --force: exactly one
// succeeds, the others say the file exists, and the file is one whole run's.
TEST(Writers, RunsAtTheSameTimeOnOneNameHaveOneWinner) {
    WorkFolder dir;
    lay_out_inputs();
    constexpr int RUNS = 6, TRIALS = 4;
    // Each run encodes its own input, so the winner can be told by its bytes.
    std::vector<std::vector<uint8_t>> expected;
    for (int k = 0; k < RUNS; ++k) {
        const std::string in = "in" + std::to_string(k), alone = "alone" + std::to_string(k);
        auto bytes = read_bytes("game");
        bytes[200] = static_cast<uint8_t>(k);  // other data, so another recording
        write_bytes(in, bytes);
        ASSERT_EQ(kit("encode " + in + " -o " + alone).status, 0);
        expected.push_back(read_bytes(alone));
    }
    for (int t = 0; t < TRIALS; ++t) {
        fs::remove("out.wav");
        std::vector<pid_t> pids;
        for (int k = 0; k < RUNS; ++k) {
            const pid_t pid = ::fork();
            ASSERT_GE(pid, 0);
            if (pid == 0) {
                const std::string in = "in" + std::to_string(k);
                ::execl(KIT.c_str(), KIT.c_str(), "encode", in.c_str(), "-o", "out.wav", "-q", static_cast<char*>(nullptr));
                ::_exit(127);
            }
            pids.push_back(pid);
        }
        int winners = 0, winner = -1;
        for (int k = 0; k < RUNS; ++k) {
            int status = 0;
            ASSERT_EQ(::waitpid(pids[static_cast<size_t>(k)], &status, 0), pids[static_cast<size_t>(k)]);
            ASSERT_TRUE(WIFEXITED(status));
            ASSERT_TRUE(WEXITSTATUS(status) == 0 || WEXITSTATUS(status) == 1) << WEXITSTATUS(status);
            if (WEXITSTATUS(status) == 0) {
                ++winners;
                winner = k;
            }
        }
        ASSERT_EQ(winners, 1) << "trial " << t;
        EXPECT_EQ(read_bytes("out.wav"), expected[static_cast<size_t>(winner)]) << "trial " << t;
    }
}

// Converts of one shelf into one folder at the same time, all with --force:
// each replaces what the others wrote, as it was asked to, and every one
// ends with status 0 (a run once took a file made anew in an inode that
// another run's replacing had freed for a file of its own, and refused it).
TEST(Writers, ForcedConvertsIntoOneFolderAtOnceAllSucceed) {
    WorkFolder dir;
    constexpr int RUNS = 4, RECORDINGS = 12;
    fs::create_directories("shelf");
    for (int k = 0; k < RECORDINGS; ++k)
        fs::copy_file(data_path("real-print.wav"), "shelf/rec" + std::to_string(k) + ".wav");
    std::vector<pid_t> pids;
    for (int k = 0; k < RUNS; ++k) {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::execl(KIT.c_str(), KIT.c_str(), "convert", "shelf", "-o", "same", "-q", "--force", "-j", "1",
                    static_cast<char*>(nullptr));
            ::_exit(127);
        }
        pids.push_back(pid);
    }
    for (const pid_t pid : pids) {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);
    }
    // Every output whole, as one run alone writes it.
    ASSERT_EQ(kit("convert shelf -o alone -q").status, 0);
    for (int k = 0; k < RECORDINGS; ++k) {
        const std::string file = "rec" + std::to_string(k) + "/rec" + std::to_string(k) + "-01";
        EXPECT_EQ(read_bytes("same/" + file), read_bytes("alone/" + file)) << file;
    }
}

}  // namespace
}  // namespace tarnu::kit::test
