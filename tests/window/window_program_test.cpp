// The tarnu program started from a terminal on a desktop of its own (Xvfb):
// the dialogue in the terminal, then the graphics screen in a window whose
// keys answer every question; at each question the window shows exactly
// the framebuffer of the same run made in memory, and the files saved are
// those of a run on the text screen. Also: the look back at a bad record,
// closing the window, no window to be had, the pace changed while the run
// goes on, and the screenshots in docs/.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "app/converter.hpp"
#include "display/look_back.hpp"
#include "display/pace.hpp"
#include "learn/synth_templates.hpp"
#include "synth/tape_synth.hpp"
#include "tests/window/desktop.hpp"
#include "tests/window/program.hpp"
#include "wav/scratch_folder.hpp"
#include "wav/wav_write.hpp"

namespace tarnu::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::vector<uint8_t> bytes_of(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_file(const fs::path& p, const std::vector<uint8_t>& bytes) {
    std::ofstream out(p, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A folder holding the recording, for one run.
fs::path folder_with(const fs::path& base, const std::string& name, const fs::path& recording) {
    const fs::path f = base / name;
    fs::create_directories(f);
    fs::copy_file(recording, f / recording.filename());
    return f;
}

// The program on the text screen with its replies piped in.
int text_run(const fs::path& folder, const std::string& replies) {
    write_file(folder / "replies.txt", std::vector<uint8_t>(replies.begin(), replies.end()));
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (::chdir(folder.c_str()) != 0) ::_exit(126);
        ::unsetenv("DISPLAY");
        const int in = ::open("replies.txt", O_RDONLY);
        const int out = ::open("/dev/null", O_WRONLY);
        ::dup2(in, 0);
        ::dup2(out, 1);
        ::execl(TARNU_BINARY, "tarnu", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int st = 0;
    ::waitpid(pid, &st, 0);
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

// The framebuffer at every question asked on the graphics screen, from a
// run in memory with the same replies, with the pace on the status line as
// the window shows it; and, where a look back is offered, the look back.
struct Frames {
    std::vector<Framebuffer> questions;
    std::vector<Framebuffer> look_backs;
};

class FramesPresenter : public MemoryPresenter {
public:
    FramesPresenter(std::vector<std::string> replies, std::string pace)
        : MemoryPresenter(std::move(replies)), pace_(std::move(pace)) {}
    std::optional<std::string> read_line(Console& con, bool& echoed) override {
        if (con.screen().graphics()) {
            auto at = std::make_unique<Screen>(con.screen());
            std::string pace = pace_;
            pace.resize(Pace::WIDTH, ' ');
            at->print_aside(5, 65, pace, 7);
            frames.questions.push_back(at->frame());
            if (con.look_back_offered()) {
                draw_look_back(*at, con.wave_history().record_stretch());
                frames.look_backs.push_back(at->frame());
            }
        }
        return MemoryPresenter::read_line(con, echoed);
    }
    Frames frames;

private:
    std::string pace_;
};

Frames frames_of(const fs::path& folder, std::vector<std::string> replies, const std::string& pace = "Pace: max") {
    const fs::path previous = fs::current_path();
    fs::current_path(folder);
    FramesPresenter p(std::move(replies), pace);
    Console con(p);
    auto conv = std::make_unique<Converter>(con);
    conv->run();
    fs::current_path(previous);
    return p.frames;
}

// A recording of one tape file of two records whose header's two counts
// differ (2 and 7) and whose first record is bad in both copies.
void write_questions_tape(const fs::path& path) {
    synth::TapeImage img = synth::tape_image(learn::sample_data(2 * 64, 31));
    img.bytes[img.header_offset + 1] = 7;
    for (int copy = 0; copy < 2; ++copy) img.bytes[img.copy_offsets[static_cast<size_t>(copy)] + 65] ^= 0x01;
    write_file(path, canonical_wav(synth::recording_of_images({img}, {}, 1.0)));
}

// A clean tape file of two records.
void write_clean_tape(const fs::path& path) {
    write_file(path, canonical_wav(synth::recording({learn::sample_data(2 * 64, 32)}, {}, 1.0)));
}

// The terminal's dialogue up to the window: the recording's name, the
// display question answered y. Gives the window (0: none appeared) and the
// offset in the terminal's output from which on the window has the
// questions.
struct Started {
    unsigned long id = 0;
    size_t mark = 0;
};
Started start_dialogue(Program& p, const Xvfb& server, const std::string& recording) {
    Started s;
    if (p.wait_for("->?") == std::string::npos) return s;
    p.type(recording + "\r");
    if (p.wait_for("):?") == std::string::npos) return s;
    s.mark = p.output().size();
    p.type("y\r");
    s.id = find_window(server.display(), "tarnu");
    return s;
}

#define ASSERT_SERVER(x) ASSERT_TRUE((x).ok()) << (x).why()

TEST(WindowProgram, KeysInTheWindowAnswerEveryQuestionOfTheExample) {
    ScratchFolder scratch("tarnu-window");
    const fs::path base = scratch.path();
    const fs::path demo = TARNU_EXAMPLE;
    const fs::path win = folder_with(base, "window", demo), text = folder_with(base, "text", demo),
                   mem = folder_with(base, "memory", demo);
    const Frames frames = frames_of(mem, {"demo", "y", "FIRST", "SECOND"});
    ASSERT_EQ(frames.questions.size(), 2u) << "two save questions on the graphics screen";

    Xvfb server(1280, 800);
    ASSERT_SERVER(server);
    Program p(win, {"--pace", "max"}, server.display());
    const auto [id, start] = start_dialogue(p, server, "demo");
    ASSERT_NE(id, 0u) << "no window\n" << p.output();
    size_t mark = start;
    const char* names[] = {"FIRST", "SECOND"};
    for (size_t i = 0; i < 2; ++i) {
        // The terminal shows the screen as text at the question.
        mark = p.wait_for("->?", mark);
        ASSERT_NE(mark, std::string::npos) << "no save question\n" << p.output();
        EXPECT_EQ(wait_until_shown(server.display(), id, frames.questions[i], 2), "") << "at save question " << i + 1;
        type_into(server.display(), id, names[i]);
        press_in(server.display(), id, "Return");
    }
    EXPECT_EQ(p.wait_exit(), 0) << p.output();
    EXPECT_NE(p.output().find("** DONE **", mark), std::string::npos) << "the end of the run in the terminal";

    ASSERT_EQ(text_run(text, "demo\nn\nFIRST\nSECOND\n"), 0);
    for (const char* name : names) {
        ASSERT_TRUE(fs::exists(text / name)) << name;
        EXPECT_EQ(bytes_of(win / name), bytes_of(text / name)) << name;
    }
}

// The record count typed, the look back at the bad record and back, the
// run going on and the file saved: all in the window.
TEST(WindowProgram, TheCountTheBadRecordAndItsLookBackAnsweredInTheWindow) {
    ScratchFolder scratch("tarnu-window");
    const fs::path base = scratch.path();
    write_questions_tape(base / "tape.wav");
    const fs::path win = folder_with(base, "window", base / "tape.wav"), text = folder_with(base, "text", base / "tape.wav"),
                   mem = folder_with(base, "memory", base / "tape.wav");
    const Frames frames = frames_of(mem, {"tape", "y", "2", "y", "OUT"});
    ASSERT_EQ(frames.questions.size(), 3u) << "the count, the bad record, the save";
    ASSERT_EQ(frames.look_backs.size(), 1u);

    Xvfb server(1280, 800);
    ASSERT_SERVER(server);
    Program p(win, {"--pace", "max"}, server.display());
    const auto [id, start] = start_dialogue(p, server, "tape");
    ASSERT_NE(id, 0u) << "no window\n" << p.output();
    const std::string& d = server.display();
    size_t mark = p.wait_for("Enter # of Records?", start);
    ASSERT_NE(mark, std::string::npos) << p.output();
    EXPECT_EQ(wait_until_shown(d, id, frames.questions[0], 2), "") << "at the count";
    type_into(d, id, "2");
    press_in(d, id, "Return");

    mark = p.wait_for("Two Consecutive Bad Recs. Continue (Y/N)?", mark);
    ASSERT_NE(mark, std::string::npos) << p.output();
    EXPECT_EQ(wait_until_shown(d, id, frames.questions[1], 2), "") << "at the bad record";
    type_into(d, id, "B");
    EXPECT_EQ(wait_until_shown(d, id, frames.look_backs[0], 2), "") << "the look back";
    type_into(d, id, "x");  // any key returns, and is not typed
    EXPECT_EQ(wait_until_shown(d, id, frames.questions[1], 2), "") << "back at the question, nothing typed";
    type_into(d, id, "y");
    press_in(d, id, "Return");

    mark = p.wait_for("->?", mark);
    ASSERT_NE(mark, std::string::npos) << p.output();
    EXPECT_EQ(wait_until_shown(d, id, frames.questions[2], 2), "") << "at the save";
    type_into(d, id, "OUT");
    press_in(d, id, "Return");
    EXPECT_EQ(p.wait_exit(), 1) << "a record kept bad\n" << p.output();

    ASSERT_EQ(text_run(text, "tape\nn\n2\ny\nOUT\n"), 1);
    ASSERT_TRUE(fs::exists(text / "OUT"));
    EXPECT_EQ(bytes_of(win / "OUT"), bytes_of(text / "OUT"));
}

TEST(WindowProgram, ClosingTheWindowEndsTheRunAsTheEndOfInput) {
    ScratchFolder scratch("tarnu-window");
    const fs::path win = folder_with(scratch.path(), "window", TARNU_EXAMPLE);
    Xvfb server(1280, 800);
    ASSERT_SERVER(server);
    // At the tape's own pace the first tape file would take seconds.
    Program p(win, {"--pace", "1"}, server.display());
    const unsigned long id = start_dialogue(p, server, "demo").id;
    ASSERT_NE(id, 0u) << "no window\n" << p.output();
    ASSERT_TRUE(close_window(server.display(), id));
    // The save question gets the end of input, an empty name: the run ends
    // there, nothing saved, as documented for an empty name.
    EXPECT_EQ(p.wait_exit(), 0) << p.output();
    const std::string out = p.output();
    EXPECT_NE(out.find("the window was closed"), std::string::npos) << out;
    EXPECT_NE(out.find("** ENDED **"), std::string::npos) << out;
    EXPECT_NE(out.find("File 1 not saved"), std::string::npos) << out;
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(win)) left.push_back(e.path().filename().string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"bit0neg1.wav", "bit0pos1.wav", "bit1neg1.wav", "bit1pos1.wav", "demo.wav"}))
        << "nothing saved, nothing half-written";
}

TEST(WindowProgram, WithoutAServerTheTerminalShowsTheWaveAndANoteSaysWhy) {
    ScratchFolder scratch("tarnu-window");
    const fs::path win = folder_with(scratch.path(), "window", TARNU_EXAMPLE),
                   text = folder_with(scratch.path(), "text", TARNU_EXAMPLE);
    // A display that no server serves: far above the numbers the test
    // servers take (the lowest free one), so that no other test's server
    // can come up under it while this one runs.
    const std::string gone = ":64999";
    Program p(win, {"--pace", "1"}, gone);
    ASSERT_NE(p.wait_for("->?"), std::string::npos);
    p.type("demo\r");
    ASSERT_NE(p.wait_for("):?"), std::string::npos);
    const size_t mark = p.output().size();
    p.type("y\r");
    // The terminal draws the graphics screen and asks the questions itself,
    // at full speed (the second name typed ahead goes to the second save).
    ASSERT_NE(p.wait_for("->?", mark, 20000ms), std::string::npos) << p.output();
    p.type("FIRST\rSECOND\r");
    EXPECT_EQ(p.wait_exit(), 0) << p.output();
    EXPECT_NE(p.output().find("tarnu: no window for the wave display ("), std::string::npos) << p.output();
    ASSERT_EQ(text_run(text, "demo\nn\nFIRST\nSECOND\n"), 0);
    for (const char* name : {"FIRST", "SECOND"}) EXPECT_EQ(bytes_of(win / name), bytes_of(text / name)) << name;
}

// The same files at every pace, with the pace changed, paused and sent to
// the next tape file while the run goes on.
TEST(WindowProgram, ThePaceNeverChangesWhatIsDecoded) {
    ScratchFolder scratch("tarnu-window");
    const fs::path base = scratch.path();
    write_clean_tape(base / "tape.wav");
    const fs::path text = folder_with(base, "text", base / "tape.wav");
    ASSERT_EQ(text_run(text, "tape\nn\nOUT\n"), 0);
    const std::vector<uint8_t> want = bytes_of(text / "OUT");
    ASSERT_FALSE(want.empty());
    Xvfb server(1280, 800);
    ASSERT_SERVER(server);
    // Keys only where the scan lasts long enough to take them.
    const struct { const char* pace; const char* keys; } runs[] = {{"1", " + +-"}, {"2", "N"}, {"64", ""}, {"max", ""}};
    int n = 0;
    for (const auto& r : runs) {
        const fs::path win = folder_with(base, "window" + std::to_string(++n), base / "tape.wav");
        Program p(win, {"--pace", r.pace}, server.display());
        const auto [id, mark] = start_dialogue(p, server, "tape");
        ASSERT_NE(id, 0u) << "no window\n" << p.output();
        for (const char* k = r.keys; *k != '\0'; ++k) {
            type_into(server.display(), id, std::string(1, *k));
            std::this_thread::sleep_for(200ms);
        }
        ASSERT_NE(p.wait_for("->?", mark, 60000ms), std::string::npos) << r.pace << "\n" << p.output();
        type_into(server.display(), id, "OUT");
        press_in(server.display(), id, "Return");
        EXPECT_EQ(p.wait_exit(), 0) << r.pace << "\n" << p.output();
        EXPECT_EQ(bytes_of(win / "OUT"), want) << "at pace " << r.pace << " with keys \"" << r.keys << "\"";
    }
}

// The screenshots in docs/: taken under Xvfb at one screen pixel a desktop
// pixel, each beside the framebuffer it shows. Each pair must be equal; a
// fresh pair is taken and checked every time (and written to the folder
// TARNU_SCREENSHOT_DIR names, to renew the ones in docs/).
TEST(WindowProgram, TheScreenshotsInDocsAreTheWindowShowingTheFramebuffer) {
    ScratchFolder scratch("tarnu-window");
    const fs::path base = scratch.path();
    write_questions_tape(base / "tape.wav");
    const fs::path win = folder_with(base, "window", base / "tape.wav"), mem = folder_with(base, "memory", base / "tape.wav");
    const Frames frames = frames_of(mem, {"tape", "y", "2", "y", "OUT"});
    ASSERT_EQ(frames.look_backs.size(), 1u);
    const char* dir = std::getenv("TARNU_SCREENSHOT_DIR");
    const std::string out = dir != nullptr ? std::string(dir) + "/" : std::string();
    Xvfb server(800, 600);
    ASSERT_SERVER(server);
    Program p(win, {"--pace", "max"}, server.display());
    const auto [id, start] = start_dialogue(p, server, "tape");
    ASSERT_NE(id, 0u) << "no window\n" << p.output();
    const size_t mark = p.wait_for("Enter # of Records?", start);
    ASSERT_NE(mark, std::string::npos) << p.output();
    type_into(server.display(), id, "2");
    press_in(server.display(), id, "Return");
    ASSERT_NE(p.wait_for("Two Consecutive Bad Recs", mark), std::string::npos) << p.output();
    EXPECT_EQ(wait_until_shown(server.display(), id, frames.questions[1], 1, 5000ms, dir ? out + "window.png" : ""), "");
    type_into(server.display(), id, "B");
    EXPECT_EQ(wait_until_shown(server.display(), id, frames.look_backs[0], 1, 5000ms, dir ? out + "window-look-back.png" : ""), "");
    if (dir != nullptr) {
        EXPECT_EQ(write_png(frames.questions[1], out + "window-framebuffer.png"), "");
        EXPECT_EQ(write_png(frames.look_backs[0], out + "window-look-back-framebuffer.png"), "");
    }
    press_in(server.display(), id, "n");  // back at the question
    type_into(server.display(), id, "n");
    press_in(server.display(), id, "Return");
    EXPECT_EQ(p.wait_exit(), 1) << "refused to go on\n" << p.output();

    for (const char* name : {"window", "window-look-back"}) {
        const auto shot = read_png(std::string(TARNU_DOCS) + "/" + name + ".png");
        const auto frame = read_png(std::string(TARNU_DOCS) + "/" + name + "-framebuffer.png");
        ASSERT_TRUE(shot && frame) << "docs/" << name << ".png and its framebuffer";
        Framebuffer fb;
        ASSERT_EQ(frame->colours.size(), fb.pixels().size());
        std::copy(frame->colours.begin(), frame->colours.end(), fb.pixels().begin());
        EXPECT_EQ(difference(shot, fb, 1), "") << "docs/" << name << ".png";
    }
}

}  // namespace
}  // namespace tarnu::test
