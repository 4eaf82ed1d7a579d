// The graphics screen in a desktop window, from the status screen to the
// end of the run: the window shows the framebuffer, paced so that the
// samples go by at the tape's own speed (or a multiple of it), its keys
// answer the questions, and the terminal gets the screen as plain text at
// every question and at the end.
#pragma once

#include <cstdio>
#include <functional>
#include <memory>

#include "display/console.hpp"
#include "display/frame_throttle.hpp"
#include "display/pace.hpp"
#include "display/window.hpp"

namespace tarnu {

class WindowPresenter : public Presenter {
public:
    // Replies come from the window's keys, or from `replies` when given
    // (a benchmark that watches the window without a person at it).
    using ReplySource = std::function<std::optional<std::string>()>;
    WindowPresenter(std::unique_ptr<Window> window, std::FILE* report, Pace pace, ReplySource replies = {});

    std::optional<std::string> read_line(Console& con, bool& echoed) override;
    void tick(const Screen& s) override;
    unsigned tick_interval() const override { return interval_; }
    // On: the console whose screen is shown (its wave history paces the
    // drawing). Off: the window closes, its work done.
    void graphics_switched(Console& con, bool on) override;
    void finish(const Screen& s) override;

    // Draws the screen into the window at once (tests).
    void show_now() { draw(true); }
    Window* window() { return window_.get(); }
    const Pace& pace() const { return pace_; }

private:
    void draw(bool force);
    void show_pace();
    void handle(const WindowEvent& e);
    void wait_until(double due);
    void hold_while_paused();
    void look_back();
    void close_window(bool by_user);
    double now() const;
    uint64_t passes() const { return con_ != nullptr ? con_->wave_history().samples_drawn() : 0; }

    std::unique_ptr<Window> window_;
    std::FILE* report_;
    Pace pace_;
    ReplySource replies_;
    Console* con_ = nullptr;
    unsigned interval_ = Pace::FULL_SPEED_PASSES;
    FrameThrottle throttle_{1.0 / Pace::FRAMES_PER_SECOND, 0.05};
    double next_events_ = 0;
    uint64_t text_seen_ = ~uint64_t{0}, pixel_seen_ = ~uint64_t{0};
};

}  // namespace tarnu
