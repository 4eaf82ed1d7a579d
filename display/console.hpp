// The console that every routine prints to and asks through. It owns the
// screen model and hands it to a presenter: a terminal, plain text lines on a
// pipe, or memory (tests).
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "display/screen.hpp"
#include "display/wave_history.hpp"

namespace tarnu {

class Console;

// Shows the screen somewhere and reads the typed lines.
class Presenter {
public:
    virtual ~Presenter() = default;
    // Reads one reply line; the prompt is already on the screen at the cursor.
    // A presenter that edits the line live puts its characters on the screen
    // and sets `echoed`. End of input gives nullopt.
    virtual std::optional<std::string> read_line(Console& con, bool& echoed) = 0;
    // Called now and then while the scan runs; may redraw (throttled).
    virtual void tick(const Screen&) {}
    // How many passes of the scan the next tick should come after; 0 leaves
    // it to the console. Asked after every tick (a window that paces the
    // drawing wants one tick a frame).
    virtual unsigned tick_interval() const { return 0; }
    // The console switched to the graphics screen or back to the text screen.
    virtual void graphics_switched(Console&, bool /*on*/) {}
    // Both copies of a record have just failed with the wave displayed: the
    // console's wave history holds the record's stretch (whether a question
    // is asked about it or a tool answers it).
    virtual void look_back_ready(Console&) {}
    // The run is over: show the final screen for good.
    virtual void finish(const Screen&) {}
};

// The longest line a reply may have.
inline constexpr size_t MAX_REPLY = 255;

class Console {
public:
    explicit Console(Presenter& presenter) : presenter_(presenter) {}

    Screen& screen() { return screen_; }
    const Screen& screen() const { return screen_; }

    // Switches to the graphics screen or back (which clears it), and tells
    // the presenter.
    void set_graphics(bool on) {
        screen_.set_graphics(on);
        presenter_.graphics_switched(*this, on);
    }

    // What the wave display remembers of its trace (only while it is on).
    WaveHistory& wave_history() { return history_; }
    const WaveHistory& wave_history() const { return history_; }
    // Set while the record just failed is worth a look back (both its
    // copies were bad), for the question asked about it.
    void offer_look_back(bool on) {
        look_back_ = on;
        if (on) presenter_.look_back_ready(*this);
    }
    bool look_back_offered() const { return look_back_; }

    // Text operations, as on the screen.
    void clear() { screen_.clear(); }
    void locate(int row, int col) { screen_.locate(row, col); }
    void color(int c) { screen_.color(c); }
    void print(std::string_view text, bool end_line = true) { screen_.print(text, end_line); }
    void end_line() { screen_.end_line(); }

    // Shows the prompt followed by "? ", reads one line and ends it on the
    // screen. Returns the whole line as typed (at most MAX_REPLY characters).
    std::string input_line(std::string_view prompt);
    // The prompted reply: the first field of the typed line.
    std::string prompt_reply(std::string_view prompt);
    // Whether the input has ended: the last reply read was none at all (it
    // reads as an empty reply), and every later one will be the same.
    bool input_ended() const { return input_ended_; }

    // Cheap; lets the presenter redraw now and then during the scan: every
    // 4096th call reaches it (tests may ask for every call).
    void tick() {
        if (++ticks_ >= tick_every_) {
            ticks_ = 0;
            presenter_tick();
        }
    }
    void set_tick_every(unsigned calls) { tick_every_ = calls > 0 ? calls : 1; }
    // The same as `passes` calls of tick(), for runs of passes that print
    // nothing.
    void tick(unsigned passes) {
        while (passes > 0) {
            const unsigned step = std::min(passes, ticks_ < tick_every_ ? tick_every_ - ticks_ : 1u);
            ticks_ += step;
            passes -= step;
            if (ticks_ >= tick_every_) {
                ticks_ = 0;
                presenter_tick();
            }
        }
    }
    void finish() { presenter_.finish(screen_); }

private:
    void presenter_tick() {
        presenter_.tick(screen_);
        if (const unsigned n = presenter_.tick_interval()) tick_every_ = n;
    }

    Presenter& presenter_;
    Screen screen_;
    WaveHistory history_;
    bool look_back_ = false;
    unsigned ticks_ = 0;
    unsigned tick_every_ = 4096;
    bool input_ended_ = false;
};

// Line editing of a reply as keys arrive: printable characters are appended
// (up to MAX_REPLY), Backspace and Left delete the last one, Esc clears the
// line, Enter ends it. The characters appear on the screen as they are typed.
class LineEditor {
public:
    enum class Key { Char, Backspace, Left, Escape, Enter };
    explicit LineEditor(Screen& screen) : screen_(screen) {}
    // Returns true when the line is complete.
    bool feed(Key key, char ch = 0);
    const std::string& text() const { return text_; }

private:
    Screen& screen_;
    std::string text_;
};

// Presenter for tests: replies come from a script, and the screen is kept
// at every prompt.
class MemoryPresenter : public Presenter {
public:
    explicit MemoryPresenter(std::vector<std::string> replies = {}) : replies_(std::move(replies)) {}
    std::optional<std::string> read_line(Console& con, bool& echoed) override;
    void finish(const Screen& s) override;
    // Text of the whole screen at each prompt, rows joined by newlines.
    const std::vector<std::string>& prompts_seen() const { return seen_; }
    const std::string& final_text() const { return final_; }
    size_t replies_left() const { return replies_.size() - next_; }
    void add_reply(std::string r) { replies_.push_back(std::move(r)); }

private:
    std::vector<std::string> replies_;
    size_t next_ = 0;
    std::vector<std::string> seen_;
    std::string final_;
};

// Text of the screen as plain lines, trailing blanks and trailing empty rows
// dropped.
std::string screen_text(const Screen& s);

}  // namespace tarnu
