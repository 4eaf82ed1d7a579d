// The terminal presenter on a pseudo-terminal: raw mode and its undoing, the
// typed reply, the question about sixel images; and the real program on a
// pseudo-terminal, ended normally, by an error and by signals, leaving the
// terminal as it found it and its last screen readable.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "display/terminal_presenter.hpp"
#include "tests/support.hpp"
#include "tests/term_emulator.hpp"
#include "learn/synth_templates.hpp"
#include "synth/tape_synth.hpp"

namespace tarnu::test {
namespace {

using namespace std::chrono_literals;

// The terminal's side of a pseudo-terminal: what the program writes is
// collected by a thread, which can also answer the device attributes request.
class Terminal {
public:
    explicit Terminal(std::string da_answer = {}) : answer_(std::move(da_answer)) {}
    ~Terminal() {
        stop();
        if (master_ >= 0) ::close(master_);
        if (slave_ >= 0) ::close(slave_);
    }
    bool open() {
        winsize ws{};
        ws.ws_row = 30;
        ws.ws_col = 100;
        if (::openpty(&master_, &slave_, nullptr, nullptr, &ws) != 0) return false;
        start();
        return true;
    }
    // For a child process that opens the terminal itself.
    void adopt(int master) {
        master_ = master;
        slave_ = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
        start();
    }
    int slave() const { return slave_; }
    void type(std::string_view keys) const {
        ssize_t w = ::write(master_, keys.data(), keys.size());
        (void)w;
    }
    std::string output() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return out_;
    }
    bool wait_for(std::string_view text, std::chrono::milliseconds limit = 5000ms) const {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            if (output().find(text) != std::string::npos) return true;
            std::this_thread::sleep_for(5ms);
        }
        return false;
    }
    void stop() {
        done_ = true;
        if (reader_.joinable()) reader_.join();
    }
    termios modes() const {
        termios t{};
        ::tcgetattr(slave_, &t);
        return t;
    }

private:
    void start() {
        reader_ = std::thread([this] {
            bool answered = false;
            while (!done_) {
                pollfd p{master_, POLLIN, 0};
                if (::poll(&p, 1, 10) <= 0) continue;
                char buf[4096];
                const ssize_t n = ::read(master_, buf, sizeof buf);
                if (n <= 0) {
                    if (done_) break;
                    std::this_thread::sleep_for(5ms);  // the other side is closed
                    continue;
                }
                std::lock_guard<std::mutex> lock(mutex_);
                out_.append(buf, static_cast<size_t>(n));
                if (!answered && !answer_.empty() && out_.find("\x1b[c") != std::string::npos) {
                    answered = true;
                    type(answer_);
                }
            }
        });
    }

    std::string answer_;
    int master_ = -1, slave_ = -1;
    std::thread reader_;
    std::atomic<bool> done_{false};
    mutable std::mutex mutex_;
    std::string out_;
};

constexpr tcflag_t LINE_MODES = ICANON | ECHO | ISIG | IEXTEN;

TEST(TerminalPresenter, RawModeWhileItLivesAndTheTerminalRestoredAfter) {
    Terminal term;
    ASSERT_TRUE(term.open());
    const termios before = term.modes();
    ASSERT_EQ(before.c_lflag & LINE_MODES, LINE_MODES);
    {
        TerminalPresenter tp(term.slave(), term.slave(), {0});
        ASSERT_TRUE(tp.ok());
        const termios raw = term.modes();
        EXPECT_EQ(raw.c_lflag & (ICANON | ECHO), 0u);
        EXPECT_NE(raw.c_lflag & ISIG, 0u) << "Ctrl-C still interrupts";
        EXPECT_EQ(raw.c_iflag & ICRNL, 0u);
    }
    const termios after = term.modes();
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_iflag, before.c_iflag);
    EXPECT_EQ(after.c_oflag, before.c_oflag);
}

TEST(TerminalPresenter, NotATerminal) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    TerminalPresenter tp(fds[0], fds[1], {0});
    EXPECT_FALSE(tp.ok());
    ::close(fds[0]);
    ::close(fds[1]);
}

// A console on the presenter that asks once per given reply.
struct Prompted {
    Terminal term;
    std::unique_ptr<TerminalPresenter> tp;
    std::unique_ptr<Console> con;
    bool open() {
        if (!term.open()) return false;
        tp = std::make_unique<TerminalPresenter>(term.slave(), term.slave(), TerminalOptions{0});
        con = std::make_unique<Console>(*tp);
        return tp->ok();
    }
    // What the terminal shows once the presenter is done.
    TermEmulator shown() {
        tp->finish(con->screen());
        std::this_thread::sleep_for(50ms);
        term.stop();
        TermEmulator t(30, 100);
        t.feed(term.output());
        return t;
    }
};

TEST(TerminalPresenter, TypedReplyIsEditedAndShown) {
    Prompted p;
    ASSERT_TRUE(p.open());
    p.con->print("Enter (.WAV) File to load");
    p.term.type("ab\x7f" "c\x1b[D" "d\r");
    EXPECT_EQ(p.con->input_line("->"), "ad");
    EXPECT_EQ(p.con->screen().row_text(2).substr(0, 7), "->? ad ");
    EXPECT_EQ(p.con->screen().row(), 3);
    const TermEmulator t = p.shown();
    EXPECT_EQ(t.row_text(1), "Enter (.WAV) File to load");
    EXPECT_EQ(t.row_text(2), "->? ad");
    EXPECT_EQ(t.cursor_row(), 3);
    EXPECT_TRUE(t.cursor_visible());
}

TEST(TerminalPresenter, KeysTypedAheadReachTheNextPrompts) {
    Prompted p;
    ASSERT_TRUE(p.open());
    p.term.type("one\rtwo\r");
    EXPECT_EQ(p.con->input_line("->"), "one");
    EXPECT_EQ(p.con->input_line("Display Wave ( Y / N ):"), "two");
    const TermEmulator t = p.shown();
    EXPECT_EQ(t.row_text(1), "->? one");
    EXPECT_EQ(t.row_text(2), "Display Wave ( Y / N ):? two");
}

TEST(TerminalPresenter, CtrlDIsAnEmptyReplyAndEscClearsTheLine) {
    Prompted p;
    ASSERT_TRUE(p.open());
    p.term.type("xy\x04");
    EXPECT_EQ(p.con->input_line("->"), "");
    EXPECT_EQ(p.con->screen().row_text(1).substr(0, 5), "->?  ");
    // Esc alone, then (after a pause) the rest of the line.
    std::thread typist([&] {
        p.term.type("abc\x1b");
        std::this_thread::sleep_for(200ms);
        p.term.type("d\r");
    });
    EXPECT_EQ(p.con->input_line("->"), "d");
    typist.join();
    const TermEmulator t = p.shown();
    EXPECT_EQ(t.row_text(1), "->?");
    EXPECT_EQ(t.row_text(2), "->? d");
}

TEST(TerminalPresenter, AsksWhetherTheTerminalShowsSixelImages) {
    const struct { const char* answer; bool sixel; } cases[] = {
        {"\x1b[?62;4;22c", true},
        {"\x1b[?62;1;22c", false},
        {"", false},  // no answer at all
    };
    for (const auto& c : cases) {
        Terminal term(c.answer);
        ASSERT_TRUE(term.open());
        TerminalPresenter tp(term.slave(), term.slave(), {150});
        ASSERT_TRUE(tp.ok());
        EXPECT_EQ(tp.sixel(), c.sixel) << c.answer + 1;
        EXPECT_NE(term.output().find("\x1b[c"), std::string::npos);
    }
    // Keys typed while the answer is awaited reach the first prompt.
    Terminal term("hi\r\x1b[?62;4c");
    ASSERT_TRUE(term.open());
    TerminalPresenter tp(term.slave(), term.slave(), {150});
    EXPECT_TRUE(tp.sixel());
    Console con(tp);
    EXPECT_EQ(con.input_line("->"), "hi");
}

// ---- The program on a terminal ----

struct Program {
    Terminal term;
    pid_t pid = -1;
    // Starts tarnu on a new pseudo-terminal in the current folder.
    bool start() {
        int master = -1;
        winsize ws{};
        ws.ws_row = 30;
        ws.ws_col = 100;
        pid = ::forkpty(&master, nullptr, nullptr, &ws);
        if (pid < 0) return false;
        if (pid == 0) {
            ::execl(TARNU_BINARY, "tarnu", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        term.adopt(master);
        return true;
    }
    // The exit status, or -1 if it did not end by exiting within the limit.
    int wait(std::chrono::milliseconds limit = 10000ms) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            int status = 0;
            const pid_t r = ::waitpid(pid, &status, WNOHANG);
            if (r == pid) {
                pid = -1;
                std::this_thread::sleep_for(50ms);  // the last output
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1000 - WTERMSIG(status);
            }
            std::this_thread::sleep_for(5ms);
        }
        return -1;
    }
    ~Program() {
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }
};

void expect_restored(const Terminal& term) {
    const termios t = term.modes();
    EXPECT_EQ(t.c_lflag & LINE_MODES, LINE_MODES);
    EXPECT_NE(t.c_iflag & ICRNL, 0u);
    const std::string out = term.output();
    const size_t shown = out.rfind("\x1b[?25h");
    const size_t hidden = out.rfind("\x1b[?25l");
    EXPECT_NE(shown, std::string::npos) << "the cursor is shown again";
    if (hidden != std::string::npos) {
        EXPECT_GT(shown, hidden);
    }
}

TEST(ProgramOnTerminal, EndsWithDoneReadableBelowThePrompt) {
    ScratchDir dir;
    write_recording("tape.wav", std::vector<uint8_t>(5000, 128));
    Program p;
    ASSERT_TRUE(p.start());
    ASSERT_TRUE(p.term.wait_for("->?"));
    p.term.type("tape\ry\r");
    EXPECT_EQ(p.wait(), 0);
    p.term.stop();
    expect_restored(p.term);
    TermEmulator t(30, 100);
    t.feed(p.term.output());
    EXPECT_EQ(t.row_text(1), "** DONE **");
    for (int row = 2; row <= 30; ++row) EXPECT_EQ(t.row_text(row), "") << row;
    EXPECT_EQ(t.cursor_row(), 2);
}

TEST(ProgramOnTerminal, ErrorIsReportedAfterTheTerminalIsRestored) {
    ScratchDir dir;
    ASSERT_EQ(::mkdir("folder.wav", 0755), 0);
    Program p;
    ASSERT_TRUE(p.start());
    ASSERT_TRUE(p.term.wait_for("->?"));
    p.term.type("folder\rn\r");
    EXPECT_EQ(p.wait(), 1);
    p.term.stop();
    expect_restored(p.term);
    const std::string out = p.term.output();
    const size_t error = out.find("tarnu: ");
    ASSERT_NE(error, std::string::npos) << out;
    EXPECT_NE(out.find("folder.wav", error), std::string::npos);
    EXPECT_LT(out.rfind("\x1b[?25h"), error) << "the message comes after the terminal is restored";
}

TEST(ProgramOnTerminal, SignalsRestoreTheTerminalAndGiveTheirExitStatus) {
    const struct { int sig; const char* keys; int status; } cases[] = {
        {SIGINT, nullptr, 130}, {SIGTERM, nullptr, 143}, {SIGHUP, nullptr, 129}, {SIGQUIT, nullptr, 131},
        {0, "\x03", 130},  // Ctrl-C typed at the prompt
    };
    for (const auto& c : cases) {
        ScratchDir dir;
        Program p;
        ASSERT_TRUE(p.start());
        ASSERT_TRUE(p.term.wait_for("->?"));
        if (c.keys) {
            p.term.type(c.keys);
        } else {
            ::kill(p.pid, c.sig);
        }
        EXPECT_EQ(p.wait(), c.status) << c.sig;
        p.term.stop();
        expect_restored(p.term);
        TermEmulator t(30, 100);
        t.feed(p.term.output());
        EXPECT_EQ(t.row_text(3), "----    TAPE WAV File to FIAD File Converter  ----") << "the screen stays (signal " << c.sig << ")";
    }
}

TEST(ProgramOnTerminal, KilledDuringTheScanWithTheWaveShown) {
    ScratchDir dir;
    // Long enough that the scan is still running when the signal comes.
    std::vector<uint8_t> samples(30'000'000);
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<uint8_t>(110 + (i * 7) % 37);
    write_recording("long.wav", samples);
    samples.clear();
    Program p;
    ASSERT_TRUE(p.start());
    ASSERT_TRUE(p.term.wait_for("->?"));
    p.term.type("long\ry\r");
    ASSERT_TRUE(p.term.wait_for("File:long.wav"));
    std::this_thread::sleep_for(100ms);
    ::kill(p.pid, SIGTERM);
    EXPECT_EQ(p.wait(), 143);
    p.term.stop();
    expect_restored(p.term);
    TermEmulator t(30, 100);
    t.feed(p.term.output());
    EXPECT_EQ(t.row_text(2).substr(0, 14), "File:long.wav ");
    EXPECT_EQ(t.at(25, 1).ch, U'\u28C0') << "the bottom border in braille";
    EXPECT_GT(t.at(16, 1).ch, U'\u2800') << "the trace around the centre line";
}

// Ctrl-Z with tarnu run by a wrapper (a process that is not a shell's
// exec): the shell can take the terminal back before tarnu's stop handler
// has restored it. A wrapper that plays the shell's part takes the terminal
// first, then stops tarnu, gives the terminal back and continues it: tarnu
// must stop by the stop signal alone, come back in raw mode and finish.
TEST(ProgramOnTerminal, StopAndResumeWhenTheTerminalWasTakenFirst) {
    ScratchDir dir;
    write_recording("tape.wav", std::vector<uint8_t>(5000, 128));
    int command[2];
    ASSERT_EQ(::pipe(command), 0);
    int master = -1;
    winsize ws{};
    ws.ws_row = 30;
    ws.ws_col = 100;
    const pid_t wrapper = ::forkpty(&master, nullptr, nullptr, &ws);
    ASSERT_GE(wrapper, 0);
    if (wrapper == 0) {
        ::close(command[1]);
        ::signal(SIGTTOU, SIG_IGN);  // the wrapper moves the terminal between groups
        const pid_t child = ::fork();
        if (child == 0) {
            ::setpgid(0, 0);
            ::signal(SIGTTOU, SIG_DFL);
            ::execl(TARNU_BINARY, "tarnu", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::setpgid(child, child);
        ::tcsetpgrp(STDIN_FILENO, child);
        char go = 0;
        if (::read(command[0], &go, 1) != 1) ::_exit(50);
        ::tcsetpgrp(STDIN_FILENO, ::getpgrp());  // the shell has the terminal
        ::kill(child, SIGTSTP);
        int st = 0;
        ::waitpid(child, &st, WUNTRACED);
        if (!WIFSTOPPED(st)) ::_exit(51);
        if (WSTOPSIG(st) != SIGTSTP) ::_exit(60 + WSTOPSIG(st));  // stopped while restoring
        ::tcsetpgrp(STDIN_FILENO, child);  // fg
        ::kill(child, SIGCONT);
        for (int i = 0; i < 200; ++i) {
            const pid_t r = ::waitpid(child, &st, WUNTRACED | WNOHANG);
            if (r == child) {
                if (WIFSTOPPED(st)) ::_exit(52);  // stopped again after fg
                ::_exit(WIFEXITED(st) ? WEXITSTATUS(st) : 53);
            }
            ::usleep(50000);
        }
        ::_exit(54);
    }
    ::close(command[0]);
    Terminal term;
    term.adopt(master);
    ASSERT_TRUE(term.wait_for("->?"));
    std::this_thread::sleep_for(100ms);  // raw mode is set before the prompt is drawn
    ASSERT_EQ(::write(command[1], "s", 1), 1);
    std::this_thread::sleep_for(300ms);  // stopped and continued
    const termios resumed = term.modes();
    EXPECT_EQ(resumed.c_lflag & (ICANON | ECHO), 0u) << "raw mode again";
    term.type("tape\rn\r");
    int status = 0;
    const auto end = std::chrono::steady_clock::now() + 10s;
    pid_t r = 0;
    while ((r = ::waitpid(wrapper, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(5ms);
    if (r != wrapper) {
        ::kill(wrapper, SIGKILL);
        ::waitpid(wrapper, &status, 0);
    }
    ::close(command[1]);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "wrapper status " << WEXITSTATUS(status);
    std::this_thread::sleep_for(100ms);  // the last output
    term.stop();
    TermEmulator t(30, 100);
    t.feed(term.output());
    EXPECT_EQ(t.row_text(1), "** DONE **");
}

// Names typed ahead while the scan runs, with the display on, are taken by
// the next prompts, in order, none lost.
TEST(ProgramOnTerminal, NamesTypedAheadDuringTheScanAreAllUsed) {
    ScratchDir dir;
    std::vector<std::vector<uint8_t>> files;
    for (uint32_t k = 0; k < 4; ++k) files.push_back(learn::sample_data(64 * 40, 50 + k));
    write_recording("tape.wav", synth::recording(files));
    Program p;
    ASSERT_TRUE(p.start());
    ASSERT_TRUE(p.term.wait_for("->?"));
    p.term.type("tape\ry\r");
    // Some typed as a terminal in newline mode sends them, ending in CR LF.
    for (const char* name : {"A\r\n", "B\r", "C\r\n", "D\r"}) {
        std::this_thread::sleep_for(30ms);
        p.term.type(name);
    }
    EXPECT_EQ(p.wait(20000ms), 0);
    p.term.stop();
    for (const char* name : {"A", "B", "C", "D"}) EXPECT_TRUE(exists(name)) << name;
    // The account of the tape files stays above the shell's prompt.
    TermEmulator t(30, 100);
    t.feed(p.term.output());
    EXPECT_EQ(t.row_text(1), "** DONE **");
    const char* names[] = {"A", "B", "C", "D"};
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(t.row_text(2 + k), "File " + std::to_string(k + 1) + " " + names[k] + ": 40 recs, 40 good 1st, 0 2nd, 0 bad");
    EXPECT_EQ(t.cursor_row(), 6);
}

}  // namespace
}  // namespace tarnu::test
