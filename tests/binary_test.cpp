// The real program in plain mode: answers piped in, screens written out.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include "tests/support.hpp"
#include "learn/synth_templates.hpp"
#include "synth/tape_synth.hpp"

namespace tarnu::test {
namespace {

struct Result {
    int status = -1;
    std::string out, err;
};

Result run_binary(const std::string& answers) {
    write_bytes("answers.txt", std::vector<uint8_t>(answers.begin(), answers.end()));
    const std::string cmd = std::string("'") + TARNU_BINARY + "' < answers.txt > out.txt 2> err.txt";
    const int raw = std::system(cmd.c_str());
    Result r;
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    const auto out = read_bytes("out.txt"), err = read_bytes("err.txt");
    r.out.assign(out.begin(), out.end());
    r.err.assign(err.begin(), err.end());
    return r;
}

TEST(Binary, ConvertsWithPipedAnswers) {
    ScratchDir dir;
    const auto data = learn::sample_data(2 * 64, 21);
    write_recording("tape.wav", synth::recording({data}));
    const Result r = run_binary("tape\nn\nOUT\n");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_bytes("OUT"), expected_fiad("OUT", data));
    EXPECT_NE(r.out.find("Display Wave ( Y / N ):?"), std::string::npos);
    EXPECT_NE(r.out.find("\n** DONE **\n"), std::string::npos);
    EXPECT_EQ(r.out.find('\x1b'), std::string::npos) << "no escape codes in plain mode";
}

TEST(Binary, EndOfInputIsAnEmptyReply) {
    ScratchDir dir;
    write_recording("tape.wav", synth::recording({learn::sample_data(64, 22)}));
    const Result r = run_binary("tape\n");  // display question and name: end of input
    EXPECT_EQ(r.status, 0);
    EXPECT_FALSE(exists("OUT"));
    EXPECT_NE(r.out.find("->?"), std::string::npos);
}

TEST(Binary, LongPipedLineKeepsItsFirst255Characters) {
    ScratchDir dir;
    write_recording("short.wav", synth::recording({learn::sample_data(64, 23)}));
    const std::string line = "short," + std::string(249, 'a');  // 255 characters
    // What follows the 255th character must not spill into the next answer:
    // if it did, "n" would become the name saved to.
    const Result r = run_binary(line + "bbbbbbbb\nn\nOUT\n");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(exists("OUT"));
    EXPECT_FALSE(exists("n"));
    std::string joined;
    for (char c : r.out)
        if (c != '\n') joined.push_back(c);
    EXPECT_NE(joined.find("->? " + line + "Display Wave"), std::string::npos);
}

TEST(Binary, MissingRecordingIsAnError) {
    ScratchDir dir;
    const Result r = run_binary("nothere\nn\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "tarnu: cannot open nothere.wav: the file does not exist\n");
    EXPECT_FALSE(exists("nothere.wav"));
    EXPECT_EQ(r.out.find("** DONE **"), std::string::npos);
}

}  // namespace
}  // namespace tarnu::test
