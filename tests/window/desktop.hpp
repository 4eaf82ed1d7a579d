// What the window's tests need of a desktop: an X server of their own
// (Xvfb, on a display number it picks itself), the window's pixels as the
// server holds them (ImageMagick's import, a real grab), keys typed into a
// window (xdotool) and the window closed as a window manager closes it.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "display/png.hpp"
#include "display/screen.hpp"

namespace tarnu::test {

class Xvfb {
public:
    // A screen of `width` x `height` at 24 bits.
    Xvfb(int width, int height);
    ~Xvfb();
    Xvfb(const Xvfb&) = delete;
    Xvfb& operator=(const Xvfb&) = delete;
    bool ok() const { return !display_.empty(); }
    const std::string& display() const { return display_; }
    const std::string& why() const { return why_; }

private:
    pid_t pid_ = -1;
    std::string display_, why_;
};

struct Command {
    int status = -1;  // exit status, -1 when it did not exit
    std::string out;  // standard output
};
// Runs a program with DISPLAY set to `display`, for at most `seconds`.
Command run_on(const std::string& display, std::vector<std::string> argv, int seconds = 20);

// The window named `name` on the display, 0 when none appears in time.
unsigned long find_window(const std::string& display, const std::string& name);
// Gives it the keyboard, then types `text` / presses `key` (xdotool's names).
void type_into(const std::string& display, unsigned long window, const std::string& text);
void press_in(const std::string& display, unsigned long window, const std::string& key);
// Asks the window to close (WM_DELETE_WINDOW), as its close button does.
bool close_window(const std::string& display, unsigned long window);

// The window's pixels as colour numbers; nullopt when they cannot be read
// or are not all console colours. The grab is kept at `keep` when given.
std::optional<PngPicture> grab(const std::string& display, unsigned long window, const std::string& keep = {});
// Where the picture differs from the framebuffer drawn at `scale` pixels a
// pixel; empty when it shows it exactly.
std::string difference(const std::optional<PngPicture>& shot, const Framebuffer& frame, int scale);
// Grabs the window until it shows the framebuffer (a frame may be on its
// way) or the time is up; returns the last difference.
std::string wait_until_shown(const std::string& display, unsigned long window, const Framebuffer& frame,
                             int scale, std::chrono::milliseconds limit = std::chrono::milliseconds(5000),
                             const std::string& keep = {});

}  // namespace tarnu::test
