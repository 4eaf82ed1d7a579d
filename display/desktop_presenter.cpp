#include "display/desktop_presenter.hpp"

#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace tarnu {

bool desktop_named() {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
        const char* v = std::getenv(name);
        if (v != nullptr && *v != '\0') return true;
    }
    return false;
}

DesktopPresenter::DesktopPresenter(std::unique_ptr<Presenter> text, bool full_screen, Pace pace)
    : text_(std::move(text)), full_screen_(full_screen), pace_(pace) {}

void DesktopPresenter::graphics_switched(Console& con, bool on) {
    if (on && !tried_) {
        tried_ = true;
        std::string why;
        if (std::unique_ptr<Window> w = Window::open("tarnu", why)) {
            // The terminal is given back as it was; from here on it gets the
            // screen as plain text, and the window takes the keys.
            text_.reset();
            window_ = std::make_unique<WindowPresenter>(std::move(w), stdout, pace_);
        } else {
            note_ = "tarnu: no window for the wave display (" + why + "); it is shown in the terminal.";
            if (!full_screen_) {
                std::fprintf(stderr, "%s\n", note_.c_str());
                note_.clear();
            }
        }
    }
    active().graphics_switched(con, on);
}

void DesktopPresenter::finish(const Screen& s) {
    active().finish(s);
    if (!note_.empty()) std::fprintf(stderr, "%s\n", note_.c_str());
    // Keys typed into the terminal while the window had the questions would
    // otherwise reach the shell as a command line.
    if (window_ && ::isatty(STDIN_FILENO)) ::tcflush(STDIN_FILENO, TCIFLUSH);
}

}  // namespace tarnu
