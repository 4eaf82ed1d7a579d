// The wave display: the trace of the samples, the bit marker, the band
// cleared at the end of a sweep and by the decoder reset, the progress bar,
// the band before the save dialogue, and one short run compared with a
// stored picture.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "display/font.hpp"
#include "display/png.hpp"
#include "tests/support.hpp"
#include "synth/tape_synth.hpp"

namespace tarnu::test {
namespace {

constexpr int GREEN = 2, CYAN = 3, RED = 4;

// Converter routines run directly on the graphics screen, in the state that
// the decoder reset leaves: MAG 1, Y 348, X 0, the drawing point at the left
// edge at the height of the current sample.
struct Wave {
    MemoryPresenter presenter;
    Console console{presenter};
    std::unique_ptr<Converter> conv = std::make_unique<Converter>(console);
    Screen& s = console.screen();

    explicit Wave(int first = 128) {
        s.set_graphics(true);
        conv->GFX = 1;
        conv->MAG = 1;
        conv->Y = 348;
        conv->X = 0;
        conv->Q = static_cast<int16_t>(first);
        s.pset(0, 348 - first);
    }
    void sample(int v) {
        conv->Q = static_cast<int16_t>(v);
        conv->GFXBIT();
    }
    int at(int x, int y) const { return s.frame().at(x, y); }
};

// A value that changes from sample to sample, covering the whole range.
int wobble(int i) { return (i * 73 + 19) % 256; }

TEST(WaveTrace, SampleValuesFillTheBandExactly) {
    const struct { int v, y; } cases[] = {{255, 93}, {128, 220}, {0, 348}, {1, 347}};
    for (const auto& c : cases) {
        Wave w(c.v);
        w.sample(c.v);
        EXPECT_EQ(w.conv->X, 1);
        EXPECT_EQ(w.at(1, c.y), GREEN) << c.v;
        EXPECT_EQ(w.at(0, c.y), GREEN) << "joined to the left edge at the same height";
        if (c.y > 93) {
            EXPECT_EQ(w.at(1, c.y - 1), 0) << c.v;
        }
        if (c.y < 348) {
            EXPECT_EQ(w.at(1, c.y + 1), 0) << c.v;
        }
    }
}

TEST(WaveTrace, EachSampleJoinsThePreviousOne) {
    Wave w(128);
    w.sample(200);  // x = 1: from (0, 220) up to (1, 148)
    w.sample(50);   // x = 2: down to (2, 298)
    for (int y = 148; y <= 220; ++y) EXPECT_TRUE(w.at(0, y) == GREEN || w.at(1, y) == GREEN) << y;
    for (int y = 148; y <= 298; ++y) EXPECT_TRUE(w.at(1, y) == GREEN || w.at(2, y) == GREEN) << y;
    EXPECT_EQ(w.at(2, 298), GREEN);
    EXPECT_EQ(w.at(3, 298), 0);
    EXPECT_EQ(w.s.point_x(), 2);
    EXPECT_EQ(w.s.point_y(), 298);
}

TEST(WaveTrace, SweepEndsAtX639AndRestartsAtX1JoinedToX0) {
    Wave w(128);
    w.s.line(0, 92, 639, 92, RED);  // the top border, outside the band
    w.s.pset(0, 348 - 128);
    for (int i = 1; i <= 639; ++i) w.sample(wobble(i));
    EXPECT_EQ(w.conv->X, 639);
    EXPECT_EQ(w.at(639, 348 - wobble(639)), GREEN);
    w.sample(77);  // the 640th sample of the sweep
    EXPECT_EQ(w.conv->X, 1);
    const int y = 348 - 77;
    for (int py = 93; py <= 348; ++py)
        for (int px = 0; px < 640; ++px) {
            int want = py == 220 ? RED : 0;
            if ((px == 0 || px == 1) && py == y) want = GREEN;
            ASSERT_EQ(w.at(px, py), want) << px << "," << py;
        }
    for (int px = 0; px < 640; ++px) ASSERT_EQ(w.at(px, 92), RED) << "border kept at " << px;
}

TEST(WaveTrace, AfterDecoderResetTheTraceStartsAtTheLeftEdge) {
    ScratchDir dir;
    Wave w(128);
    w.conv->MASKSET = "1";
    w.conv->SKIPTIME = 4;
    w.conv->BASVER = 1;
    for (int i = 1; i <= 300; ++i) w.sample(wobble(i));
    const int last = w.conv->Q;  // the last sample read before the reset
    try {
        w.conv->DATAPART();
    } catch (const std::exception& e) {
        FAIL() << e.what();
    } catch (const ProgramEnd& e) {
        FAIL() << "program end " << e.status << "\n" << screen_text(w.s);
    }
    EXPECT_EQ(w.conv->X, 0);
    w.sample(240);
    EXPECT_EQ(w.conv->X, 1);
    // From (0, 348 - last) to (1, 108): one pixel a row, in columns 0 and 1.
    const int y0 = 348 - last, y1 = 108;
    for (int y = std::min(y0, y1); y <= std::max(y0, y1); ++y)
        EXPECT_TRUE(w.at(0, y) == GREEN || w.at(1, y) == GREEN) << y;
    EXPECT_EQ(w.at(0, y0), GREEN);
    EXPECT_EQ(w.at(1, y1), GREEN);
    // The old trace is gone and the centre line is back.
    for (int x = 2; x < 640; ++x) {
        for (int y = 93; y <= 348; ++y) ASSERT_EQ(w.at(x, y), y == 220 ? RED : 0) << x << "," << y;
    }
}

TEST(BitMarker, StandsAtTheLastTracePointWithTheNewSampleInGreen) {
    Wave w(128);
    for (int i = 1; i <= 100; ++i) w.sample(wobble(i));
    ASSERT_EQ(w.conv->X, 100);
    // The bit is decided on the new sample v, before the trace draws it.
    const int v = 180, y = 348 - v;
    w.conv->Q = v;
    w.conv->bit_marker();
    w.conv->GFXBIT();
    EXPECT_EQ(w.conv->X, 101);
    for (int py = 93; py <= 348; ++py) ASSERT_EQ(w.at(100, py), py == y ? GREEN : CYAN) << py;
    // The trace reaches the new sample by the level segment from the marker's pixel.
    for (int py = 93; py <= 348; ++py) {
        ASSERT_EQ(w.at(101, py), py == y ? GREEN : 0) << py;
    }
    EXPECT_EQ(w.at(100, 92), 0);
    EXPECT_EQ(w.at(100, 349), 0);
}

// A presenter that lets a test look at the run after every pass of the scan
// and at every prompt.
class Watcher : public MemoryPresenter {
public:
    using MemoryPresenter::MemoryPresenter;
    std::function<void()> on_pass;
    std::function<void(Console&)> on_prompt;
    std::optional<std::string> read_line(Console& con, bool& echoed) override {
        if (on_prompt) on_prompt(con);
        return MemoryPresenter::read_line(con, echoed);
    }
    void tick(const Screen&) override {
        if (on_pass) on_pass();
    }
};

struct Watched {
    Watcher presenter;
    Console console{presenter};
    std::unique_ptr<Converter> conv = std::make_unique<Converter>(console);
    explicit Watched(std::vector<std::string> replies) : presenter(std::move(replies)) {
        console.set_tick_every(1);
    }
    const Framebuffer& frame() const { return console.screen().frame(); }
};

TEST(Progress, StepsAtEveryHundredthOfTenThousandPositions) {
    ScratchDir dir;
    write_recording("tape.wav", std::vector<uint8_t>(10000 - 44, 128));
    Watched run({"tape", "y"});
    std::vector<int64_t> steps;
    int64_t d = 1;
    run.presenter.on_pass = [&] {
        if (run.conv->D != d) {
            EXPECT_EQ(run.conv->D, d + 1) << "one step a pass at " << run.conv->I;
            steps.push_back(run.conv->I);
            d = run.conv->D;
        }
    };
    bool looked = false;
    run.conv->before_done = [&] {
        looked = true;
        const Framebuffer& f = run.frame();
        for (int y = 86; y <= 89; ++y) {
            for (int x = 1; x <= 100; ++x) ASSERT_EQ(f.at(x, y), RED) << x << "," << y;
            EXPECT_EQ(f.at(0, y), 1);  // the frame's sides
            EXPECT_EQ(f.at(101, y), 1);
        }
        for (int x = 0; x <= 101; ++x) EXPECT_TRUE(f.at(x, 85) == 1 && f.at(x, 90) == 1) << x;
        EXPECT_EQ(run.console.screen().row_text(6).substr(0, 14), " 100 % Scanned");
    };
    EXPECT_EQ(run.conv->run(), 0);
    ASSERT_TRUE(looked);
    ASSERT_EQ(steps.size(), 100u);
    for (size_t k = 0; k < steps.size(); ++k) EXPECT_EQ(steps[k], 100 * static_cast<int64_t>(k + 1));
}

TEST(Progress, StepsSkippedByTheResetAreTakenOnePerPass) {
    ScratchDir dir;
    std::vector<uint8_t> data(64);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 5 + 1);
    write_recording("tape.wav", synth::recording({data}));
    Watched run({"tape", "y", "OUT"});
    bool saved_this_pass = false, saved = false, lagging = false;
    int64_t d = 1, lag_passes = 0;
    run.presenter.on_prompt = [&](Console& con) {
        if (con.screen().row_text(10).substr(0, 9) == "--- SAVE ") saved_this_pass = saved = true;
    };
    run.presenter.on_pass = [&] {
        const Converter& c = *run.conv;
        const int64_t due = c.I / c.B;  // multiples of B up to this position
        if (saved_this_pass) {
            saved_this_pass = false;  // I has just been moved on by four seconds
            lagging = true;
        } else if (lagging) {
            if (c.D - 1 == due) {
                lagging = false;
            } else {
                ASSERT_LT(c.D - 1, due) << c.I;
                ASSERT_EQ(c.D, d + 1) << "one step a pass at " << c.I;
                ++lag_passes;
            }
        } else {
            ASSERT_EQ(c.D - 1, due) << "on schedule at " << c.I;
        }
        d = c.D;
    };
    EXPECT_EQ(run.conv->run(), 0);
    ASSERT_TRUE(saved);
    EXPECT_FALSE(lagging);
    // Four seconds hold 176,400 / B steps; catching up takes about as many passes.
    EXPECT_GE(lag_passes, 176400 / run.conv->B - 2);
}

TEST(SaveDialogue, BandIsClearedAndTheDialogueShownOnIt) {
    ScratchDir dir;
    std::vector<uint8_t> data(64, 0x5A);
    write_recording("tape.wav", synth::recording({data}));
    Watched run({"tape", "y", "OUT"});
    bool looked = false;
    run.presenter.on_prompt = [&](Console& con) {
        const Screen& s = con.screen();
        if (s.row_text(10).substr(0, 9) != "--- SAVE ") return;
        looked = true;
        EXPECT_EQ(s.row_text(10).substr(0, 25), "--- SAVE to Fiad File ---");
        EXPECT_EQ(s.row_text(11).substr(0, 24), "ENTER FILE NAME TO SAVE.");
        EXPECT_EQ(s.row_text(12).substr(0, 22), "Press <Enter> to Exit.");
        EXPECT_EQ(s.row_text(13).substr(0, 5), "->?  ");
        EXPECT_EQ(s.cell(10, 1).fg, 14);
        EXPECT_EQ(s.cell(11, 1).fg, 7);
        // Every band pixel is black but the dialogue's text cells.
        const Framebuffer& f = s.frame();
        for (int y = 93; y <= 348; ++y) {
            const int row = y / 14 + 1;
            for (int x = 0; x < 640; ++x) {
                const int col = x / 8 + 1;
                int want = 0;
                if (row >= 10 && row <= 13) {
                    const Cell& c = s.cell(row, col);
                    const uint8_t bits = glyph8x14(static_cast<unsigned char>(c.ch))[y % 14];
                    want = ((bits >> (7 - x % 8)) & 1) ? c.fg : 0;
                }
                ASSERT_EQ(f.at(x, y), want) << x << "," << y;
            }
        }
        // The borders stay; the centre line is not drawn again until the reset.
        EXPECT_EQ(f.at(300, 92), RED);
        EXPECT_EQ(f.at(300, 349), RED);
    };
    EXPECT_EQ(run.conv->run(), 0);
    EXPECT_TRUE(looked);
}

// Leaving the graphics screen clears it, so every message that ends the run
// is printed on the text screen afterwards and stays readable.
TEST(RunEnd, FinalMessagesAreReadableOnTheTextScreen) {
    for (const char* display : {"y", "n"}) {
        ScratchDir dir;
        write_recording("tape.wav", std::vector<uint8_t>(700, 128));
        Session done({"tape", display});
        done.go();
        EXPECT_EQ(done.status, 0);
        EXPECT_FALSE(done.screen().graphics());
        EXPECT_EQ(done.presenter.final_text(), "** DONE **\n") << display;
        for (uint8_t p : done.screen().frame().pixels()) ASSERT_EQ(p, 0);

        // A template longer than 64 samples stops the run at the first reset.
        write_recording("bit0pos1.wav", std::vector<uint8_t>(65, 128));
        Session big({"tape", display});
        big.go();
        EXPECT_EQ(big.status, 1);
        EXPECT_FALSE(big.screen().graphics());
        const std::string text = big.presenter.final_text();
        EXPECT_NE(text.find("\n" + std::string(40, ' ') + "* Bit Data table too big.\n"), std::string::npos)
            << display << ":\n" << text;
        EXPECT_EQ(big.row(6), std::string(40, ' ') + "* Bit Data table too big.");
    }
}

// A short run whose samples stay inside the quiet band (no bit cell starts,
// so nothing depends on the decoder), pictured just before the end of the
// run and compared pixel by pixel with the stored picture. When a change of
// the picture is intended, the test leaves the new one where it says.
TEST(GoldenPicture, ShortRunMatchesTheStoredPicture) {
    ScratchDir dir;
    std::vector<uint8_t> samples(3000);
    for (size_t i = 0; i < samples.size(); ++i) {
        const int phase = static_cast<int>(i % 40);
        const int triangle = phase < 20 ? phase * 2 - 20 : 60 - phase * 2;  // -20..20
        const int step = (i / 300) % 2 ? 6 : -6;
        samples[i] = static_cast<uint8_t>(128 + triangle + step);
    }
    write_recording("tape.wav", samples);
    Session s({"tape", "y"});
    std::string why = "not pictured";
    s.conv->before_done = [&] { why = write_png(s.screen().frame(), "actual.png"); };
    s.go();
    ASSERT_EQ(why, "");
    const auto actual = read_png("actual.png");
    const auto golden = read_png(data_file("wave_golden.png"));
    ASSERT_TRUE(actual.has_value());
    const std::string keep = (std::filesystem::temp_directory_path() / "tarnu_wave_actual.png").string();
    std::filesystem::copy_file("actual.png", keep, std::filesystem::copy_options::overwrite_existing);
    ASSERT_TRUE(golden.has_value()) << "no stored picture; this run's is " << keep;
    ASSERT_EQ(golden->width, 640);
    ASSERT_EQ(golden->height, 350);
    int differ = 0, first = -1;
    for (size_t i = 0; i < actual->colours.size(); ++i)
        if (actual->colours[i] != golden->colours[i]) {
            if (first < 0) first = static_cast<int>(i);
            ++differ;
        }
    EXPECT_EQ(differ, 0) << "first at " << first % 640 << "," << first / 640 << "; this run's picture is " << keep;
    if (differ == 0) std::filesystem::remove(keep);
}

}  // namespace
}  // namespace tarnu::test
