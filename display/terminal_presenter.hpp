// Showing the console full-screen on a terminal: the grid drawn in the 16
// colours with our own escape codes, the reply typed in raw mode, the
// graphics as braille cells or a sixel image, and the terminal put back as
// it was on every way out (the end, an error, Ctrl-C, a kill signal).
#pragma once

#include <termios.h>

#include <deque>
#include <memory>
#include <string>

#include "display/console.hpp"
#include "display/frame_throttle.hpp"
#include "display/key_decoder.hpp"
#include "display/terminal_render.hpp"

namespace tarnu {

struct TerminalOptions {
    // How long to wait for the terminal to say what it can show, in
    // milliseconds; 0 asks nothing (no sixel images).
    int probe_ms = 300;
};

class TerminalPresenter : public Presenter {
public:
    // Takes over the terminal on in_fd/out_fd; ok() is false when it is not
    // one that can be put into raw mode.
    TerminalPresenter(int in_fd, int out_fd, TerminalOptions options = {});
    ~TerminalPresenter() override;
    TerminalPresenter(const TerminalPresenter&) = delete;
    TerminalPresenter& operator=(const TerminalPresenter&) = delete;

    bool ok() const { return raw_; }
    bool sixel() const { return sixel_; }

    std::optional<std::string> read_line(Console& con, bool& echoed) override;
    void tick(const Screen& s) override;
    void finish(const Screen& s) override;

private:
    void probe_sixel(int timeout_ms);
    void check_terminal(const Screen& s);
    void draw(const Screen& s, bool cursor);
    void write_all(const std::string& bytes);
    void restore();

    int in_, out_;
    termios saved_{};
    bool raw_ = false;
    bool sixel_ = false;
    bool broken_ = false;  // the terminal went away: nothing more is written
    TerminalRenderer renderer_{25, 80};
    KeyDecoder keys_;
    std::deque<KeyEvent> typed_;  // decoded keys not yet taken by a prompt
    FrameThrottle throttle_{1.0 / 30, 0.03};
    std::string buf_;
    uint64_t text_seen_ = ~uint64_t{0}, pixel_seen_ = ~uint64_t{0};
};

// A presenter for the terminal on standard input and output, or nullptr when
// the terminal cannot be put into raw mode.
std::unique_ptr<Presenter> make_terminal_presenter();

}  // namespace tarnu
