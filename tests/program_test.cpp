// The real program seen from outside: its command line, replies piped in
// (lines ended by LF, CR or CR LF), a file it must not replace without being
// asked, and what it sends to a terminal when a typed name holds control
// characters.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/support.hpp"
#include "learn/synth_templates.hpp"
#include "synth/tape_synth.hpp"

namespace tarnu::test {
namespace {

struct Outcome {
    int status = -1;  // exit status; -1 when ended by a signal
    std::string out, err;
};

std::string text_file(const std::string& path) {
    const std::vector<uint8_t> b = read_bytes(path);
    return std::string(b.begin(), b.end());
}

// tarnu with `args`, standard input from `input`, the output in files.
Outcome tarnu(const std::vector<std::string>& args, const std::string& input) {
    write_bytes("in.txt", std::vector<uint8_t>(input.begin(), input.end()));
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int in = ::open("in.txt", O_RDONLY);
        const int out = ::open("out.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = ::open("err.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (in < 0 || out < 0 || err < 0) ::_exit(126);
        ::dup2(in, 0);
        ::dup2(out, 1);
        ::dup2(err, 2);
        std::vector<char*> argv = {const_cast<char*>("tarnu")};
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(TARNU_BINARY, argv.data());
        ::_exit(127);
    }
    int st = 0;
    ::waitpid(pid, &st, 0);
    Outcome r;
    if (WIFEXITED(st)) r.status = WEXITSTATUS(st);
    r.out = text_file("out.txt");
    r.err = text_file("err.txt");
    return r;
}

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(CommandLine, HelpVersionAndWrongUse) {
    ScratchDir dir;
    const struct { std::vector<std::string> args; int status; const char* out; const char* err; } cases[] = {
        {{"--help"}, 0, "Usage: tarnu [--wave | --no-wave] [--pace X] [RECORDING]", ""},
        {{"-h"}, 0, "Usage: tarnu [--wave | --no-wave] [--pace X] [RECORDING]", ""},
        {{"--version"}, 0, "tarnu 0.5 Beta\n", ""},
        {{"-V"}, 0, "tarnu 0.5 Beta\n", ""},
        {{"--bogus"}, 2, "", "tarnu: unknown option --bogus (tarnu --help lists the options)\n"},
        {{"a.wav", "b.wav"}, 2, "", "tarnu: one recording at a time: a.wav and b.wav"},
        {{"--pace", "3"}, 2, "", "tarnu: --pace 3: the pace is 1, 2, 4, 8, 16, 32, 64 (times the tape's speed) or max\n"},
        {{"--pace=fast"}, 2, "", "tarnu: --pace fast: the pace is"},
        {{"--pace"}, 2, "", "tarnu: --pace needs a value: 1, 2, 4, 8, 16, 32, 64 or max\n"},
    };
    for (const auto& c : cases) {
        const Outcome r = tarnu(c.args, "");
        EXPECT_EQ(r.status, c.status) << c.args[0];
        EXPECT_EQ(r.out.substr(0, std::string(c.out).size()), c.out) << c.args[0];
        EXPECT_EQ(r.err.substr(0, std::string(c.err).size()), c.err) << c.args[0];
        if (c.status == 0) {
            EXPECT_EQ(r.err, "") << c.args[0];
        }
        EXPECT_FALSE(has(r.out, "Enter (.WAV) File")) << "no dialogue for " << c.args[0];
    }
    const std::string help = tarnu({"--help"}, "").out;
    for (const char* part : {"--version", "--pace X", "--wave", "+ / -", "space", "  N ", "  B ", "Closing the window"})
        EXPECT_TRUE(has(help, part)) << part;
    EXPECT_FALSE(exists("bit0pos1.wav")) << "nothing loaded";
}

// A recording named on the command line answers the first question, as a
// file name whole (a typed reply would end at the comma); the next reply
// goes to the second.
TEST(CommandLine, RecordingNamedAnswersTheFirstQuestion) {
    ScratchDir dir;
    write_recording("t,1.wav", std::vector<uint8_t>(20, 128));
    for (const char* name : {"t,1", "t,1.wav"}) {
        const Outcome r = tarnu({name}, "n\n");
        EXPECT_EQ(r.status, 0) << name << r.err;
        EXPECT_TRUE(has(r.out, std::string("->? ") + name + "\n\nDisplay Wave ( Y / N ):?\n")) << r.out;
        EXPECT_TRUE(has(r.out, "** DONE **"));
    }
}

// --wave and --no-wave answer the display question, which is then not
// asked; the pace named does not change what is saved (without a desktop
// there is no window to pace).
TEST(CommandLine, TheDisplayQuestionAnsweredOnTheCommandLine) {
    ScratchDir dir;
    const auto data = learn::sample_data(2 * 64, 33);
    write_recording("tape.wav", synth::recording({data}));
    const struct { std::vector<std::string> args; bool graphics; } cases[] = {
        {{"--wave"}, true},
        {{"--no-wave", "--pace", "max"}, false},
        {{"--pace=64", "--wave"}, true},
    };
    for (const auto& c : cases) {
        ::unlink("OUT");
        const Outcome r = tarnu(c.args, "tape\nOUT\n");
        EXPECT_EQ(r.status, 0) << c.args[0] << r.err;
        EXPECT_EQ(read_bytes("OUT"), expected_fiad("OUT", data)) << c.args[0];
        EXPECT_FALSE(has(r.out, "Display Wave ( Y / N ):?\n")) << "not asked: " << r.out;
        // Only the graphics screen reports the progress.
        EXPECT_EQ(has(r.out, "% Scanned"), c.graphics) << c.args[0];
    }
}

// A recording that is not there is reported as soon as it is named: the
// display question is not asked first.
TEST(CommandLine, MissingRecordingIsReportedAtOnce) {
    ScratchDir dir;
    const Outcome typed = tarnu({}, "nothere\nn\n");
    const Outcome given = tarnu({"nothere"}, "n\n");
    for (const Outcome& r : {typed, given}) {
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "tarnu: cannot open nothere.wav: the file does not exist\n");
        EXPECT_FALSE(has(r.out, "Display Wave")) << r.out;
    }
    EXPECT_FALSE(exists("nothere.wav"));
}

// Replies piped in end at LF, at CR alone (as a terminal's Enter sends it)
// and at CR LF, which is one end of line, not two.
TEST(PipedReplies, CrLfAndCrLfEachEndOneLine) {
    ScratchDir dir;
    write_recording("tape.wav", synth::recording({learn::sample_data(64, 31)}));
    for (const char* eol : {"\n", "\r", "\r\n"}) {
        ::unlink("GAME");
        const std::string e = eol;
        const Outcome r = tarnu({}, "tape" + e + "n" + e + "GAME" + e);
        EXPECT_EQ(r.status, 0) << int(eol[0]) << r.err;
        EXPECT_TRUE(has(r.out, "** DONE **\nFile 1 GAME: 1 recs, 1 good 1st, 0 2nd, 0 bad\n")) << int(eol[0]);
        EXPECT_TRUE(exists("GAME")) << int(eol[0]);
    }
}

// A file of the name given is not replaced unless the user says so:
// "SECOND" answers the question, which keeps the file.
TEST(PipedReplies, FileSavedUnderAnExistingNameIsNotReplacedUnasked) {
    ScratchDir dir;
    write_recording("tape.wav", synth::recording({learn::sample_data(64, 31)}));
    const std::string precious = "precious\n";
    const struct { const char* replies; bool replaced; } cases[] = {
        {"tape\nn\nFIRST\nSECOND\n", false},
        {"tape\nn\nFIRST\ny\n", true},
    };
    for (const auto& c : cases) {
        write_bytes("FIRST", std::vector<uint8_t>(precious.begin(), precious.end()));
        const Outcome r = tarnu({}, c.replies);
        EXPECT_EQ(r.status, 0) << c.replies << r.err;
        EXPECT_TRUE(has(r.out, "FIRST exists. Replace it (Y/N)?")) << r.out;
        EXPECT_EQ(text_file("FIRST") == precious, !c.replaced) << c.replies;
        EXPECT_FALSE(exists("SECOND"));
    }
}

// A name typed with control characters reaches neither the screen output
// nor the error line as they are: they would set a terminal's title, ring
// its bell or move its cursor.
TEST(PipedReplies, ControlCharactersOfANameAreShownAsQuestionMarks) {
    ScratchDir dir;
    const Outcome r = tarnu({}, "a\033]0;TITLE\007b\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "tarnu: cannot open a?]0;TITLE?b.wav: the file does not exist\n");
    EXPECT_TRUE(has(r.out, "->? a?]0;TITLE?b\n")) << r.out;
    for (const std::string* s : {&r.out, &r.err})
        for (const unsigned char ch : *s) EXPECT_TRUE(ch >= 0x20 || ch == '\n') << int(ch);
}

}  // namespace
}  // namespace tarnu::test
