// The window under an X server of its own: at each moment the wave
// display's edge cases name, the window's pixels, grabbed from the server,
// are the framebuffer's, each a square of the window's scale; the scale is
// the largest whole factor that fits the desktop; the pace shows on the
// status line and the window's keys change it.
#include <gtest/gtest.h>

#include <cstdlib>

#include "app/converter.hpp"
#include "display/window_presenter.hpp"
#include "tests/window/desktop.hpp"

namespace tarnu::test {
namespace {

constexpr int GREEN = 2, CYAN = 3, RED = 4, WHITE = 15;

// The converter's display routines on a console shown in a window, in the
// state that the decoder reset leaves (MAG 1, Y 348, X 0, the drawing point
// at the left edge), with the frame of the wave display drawn.
struct Shown {
    Xvfb server;
    std::string why;
    std::FILE* report = std::tmpfile();
    std::unique_ptr<WindowPresenter> presenter;
    std::unique_ptr<Console> console;
    std::unique_ptr<Converter> conv;
    unsigned long id = 0;
    int scale = 0;

    explicit Shown(int width = 1280, int height = 800, Pace pace = Pace(Pace::FULL)) : server(width, height) {
        if (!server.ok()) {
            why = server.why();
            return;
        }
        ::setenv("DISPLAY", server.display().c_str(), 1);
        ::unsetenv("WAYLAND_DISPLAY");
        ::setenv("SDL_VIDEODRIVER", "x11", 1);
        std::unique_ptr<Window> w = Window::open("tarnu", why);
        if (!w) return;
        id = w->x11_id();
        scale = w->scale();
        presenter = std::make_unique<WindowPresenter>(std::move(w), report, pace);
        console = std::make_unique<Console>(*presenter);
        conv = std::make_unique<Converter>(*console);
        console->set_graphics(true);
        console->locate(1, 58);
        console->color(14);
        console->print("Tarnu Version 0.5 Beta");
        console->color(7);
        conv->GFX = 1;
        conv->MAG = 1;
        conv->Y = 348;
        conv->X = 0;
        conv->Q = 128;
        conv->draw_wave_frame();
        screen().pset(0, 348 - 128);
    }
    ~Shown() {
        conv.reset();
        console.reset();
        presenter.reset();
        if (report != nullptr) std::fclose(report);
    }
    bool ready() const { return presenter != nullptr && id != 0; }
    Screen& screen() { return console->screen(); }
    const Framebuffer& frame() { return screen().frame(); }
    void sample(int v) {
        conv->Q = static_cast<int16_t>(v);
        conv->GFXBIT();
    }
    // What differs between the window and the framebuffer once drawn.
    std::string shown() {
        presenter->show_now();
        return wait_until_shown(server.display(), id, frame(), scale);
    }
};

#define ASSERT_READY(s) ASSERT_TRUE((s).ready()) << "no window: " << (s).why

int wobble(int i) { return (i * 73 + 19) % 256; }

TEST(WindowMoments, SampleValues255And128And0AtTheTopCentreAndBottomOfTheBand) {
    Shown s;
    ASSERT_READY(s);
    const struct { int v, y; } cases[] = {{255, 93}, {128, 220}, {0, 348}};
    int x = 0;
    for (const auto& c : cases) {
        s.sample(c.v);
        ++x;
        ASSERT_EQ(s.frame().at(x, c.y), GREEN) << c.v;
        EXPECT_EQ(s.shown(), "") << "sample " << c.v;
    }
}

TEST(WindowMoments, The639thSampleAtX639ThenTheClearingAndX1) {
    Shown s;
    ASSERT_READY(s);
    for (int i = 1; i <= 639; ++i) s.sample(wobble(i));
    ASSERT_EQ(s.conv->X, 639);
    ASSERT_EQ(s.frame().at(639, 348 - wobble(639)), GREEN);
    EXPECT_EQ(s.shown(), "") << "the sweep's last sample";
    s.sample(77);
    ASSERT_EQ(s.conv->X, 1);
    ASSERT_EQ(s.frame().at(1, 348 - 77), GREEN);
    ASSERT_EQ(s.frame().at(639, 348 - wobble(639)), 0) << "the band is cleared";
    ASSERT_EQ(s.frame().at(400, 220), RED) << "the centre line drawn again";
    EXPECT_EQ(s.shown(), "") << "after the clearing";
}

TEST(WindowMoments, TheBitMarker) {
    Shown s;
    ASSERT_READY(s);
    for (int i = 1; i <= 40; ++i) s.sample(wobble(i));
    s.conv->Q = 200;  // the new sample is in Q when its bit is decided
    s.conv->bit_marker();
    s.sample(200);
    ASSERT_EQ(s.frame().at(40, 93), CYAN);
    ASSERT_EQ(s.frame().at(40, 348), CYAN);
    ASSERT_EQ(s.frame().at(40, 148), GREEN);
    ASSERT_EQ(s.frame().at(41, 148), GREEN);
    EXPECT_EQ(s.shown(), "");
}

TEST(WindowMoments, TheProgressBar) {
    Shown s;
    ASSERT_READY(s);
    s.conv->B = 100;
    s.conv->C = 100;
    s.conv->D = 1;
    for (int step = 1; step <= 37; ++step) {
        s.conv->I = step * 100;
        s.conv->progress_step();
        s.sample(wobble(step));
    }
    ASSERT_EQ(s.frame().at(37, 87), RED);
    ASSERT_EQ(s.frame().at(38, 87), 0);
    ASSERT_EQ(s.frame().at(101, 87), 1) << "the frame's right edge";
    EXPECT_EQ(s.shown(), "");
}

TEST(WindowMoments, Row7ColumnAfterTheRuleStaysEmpty) {
    Shown s;
    ASSERT_READY(s);
    s.console->locate(7, 1);
    s.conv->DRLIN();
    const Framebuffer& f = s.frame();
    bool dash = false;
    for (int y = 84; y <= 97; ++y)
        for (int x = 624; x < 632; ++x) dash = dash || f.at(x, y) == WHITE;
    ASSERT_TRUE(dash) << "column 79 holds a dash";
    for (int y = 84; y <= 97; ++y)
        for (int x = 632; x < 640; ++x) ASSERT_EQ(f.at(x, y), y == 92 ? RED : 0) << x << "," << y;
    EXPECT_EQ(s.shown(), "");
}

TEST(WindowMoments, TheScaleIsTheLargestWholeFactorThatFitsTheDesktop) {
    const struct { int w, h, scale; } cases[] = {{800, 600, 1}, {1280, 800, 2}, {1920, 1080, 2}, {2000, 1200, 3}};
    for (const auto& c : cases) {
        Shown s(c.w, c.h);
        ASSERT_READY(s);
        EXPECT_EQ(s.scale, c.scale) << c.w << " x " << c.h;
        for (int i = 1; i <= 300; ++i) s.sample(wobble(i));
        EXPECT_EQ(s.shown(), "") << c.w << " x " << c.h;
    }
}

TEST(WindowMoments, ThePaceShowsOnTheStatusLineAndTheKeysChangeIt) {
    Shown s(1280, 800, Pace(1));
    ASSERT_READY(s);
    auto status = [&] { return std::string(s.screen().row_text(5).substr(64)); };
    auto ticks = [&](int n) {
        for (int i = 0; i < n; ++i) {
            for (int k = 0; k < 735; ++k) s.sample(wobble(k));
            s.presenter->tick(s.screen());
        }
    };
    ticks(1);
    EXPECT_EQ(status(), "Pace: 1x        ");
    EXPECT_EQ(s.presenter->tick_interval(), 735u) << "a frame's worth of samples at 1x";
    type_into(s.server.display(), s.id, "++");
    ticks(20);
    EXPECT_EQ(status(), "Pace: 4x        ");
    EXPECT_EQ(s.presenter->tick_interval(), 4u * 735);
    type_into(s.server.display(), s.id, "-N");
    ticks(20);
    EXPECT_EQ(status(), "Next file: max  ");
    EXPECT_EQ(s.shown(), "") << "the status line in the window";
    s.console->wave_history().block_started(WaveHistory::Block::header);
    ticks(1);
    EXPECT_EQ(status(), "Pace: 2x        ") << "the next tape file began";
}

}  // namespace
}  // namespace tarnu::test
