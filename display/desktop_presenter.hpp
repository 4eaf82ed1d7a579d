// The console where a desktop may show the wave: the start-up dialogue in
// the terminal (full-screen or as plain lines), and, once the graphics
// screen is switched on, a window for it when one can be opened. When none
// can, the terminal goes on showing everything, and a note says why.
#pragma once

#include <memory>
#include <string>

#include "display/console.hpp"
#include "display/pace.hpp"
#include "display/window_presenter.hpp"

namespace tarnu {

class DesktopPresenter : public Presenter {
public:
    // `text` shows the dialogue; `full_screen` says it draws over the whole
    // terminal, so that a note written at once would be drawn over (it is
    // written when the run ends instead).
    DesktopPresenter(std::unique_ptr<Presenter> text, bool full_screen, Pace pace);

    std::optional<std::string> read_line(Console& con, bool& echoed) override { return active().read_line(con, echoed); }
    void tick(const Screen& s) override { active().tick(s); }
    unsigned tick_interval() const override { return window_ ? window_->tick_interval() : text_->tick_interval(); }
    void graphics_switched(Console& con, bool on) override;
    void finish(const Screen& s) override;

    bool window_open() const { return window_ != nullptr && window_->window() != nullptr; }

private:
    Presenter& active() { return window_ ? static_cast<Presenter&>(*window_) : *text_; }

    std::unique_ptr<Presenter> text_;
    bool full_screen_;
    Pace pace_;
    std::unique_ptr<WindowPresenter> window_;
    bool tried_ = false;
    std::string note_;  // why no window opened, for the end of the run
};

// Whether a window may be tried: a display server is named.
bool desktop_named();

}  // namespace tarnu
