#include "display/window_presenter.hpp"

#include <signal.h>

#include <chrono>
#include <cmath>

#include "display/look_back.hpp"
#include "display/plain_presenter.hpp"

namespace tarnu {

namespace {
// Where the pace stands: the free columns at the end of the status line.
constexpr int PACE_ROW = 5, PACE_COL = 65;
// Behind the timeline by more than this, the drawing does not hurry to make
// it up (a slow frame, a busy machine): the timeline starts again.
constexpr double MAY_LAG = 0.25;
// At full speed the window's events are looked at no more often than this.
constexpr double EVENTS_EVERY = 0.01;
constexpr int WAIT_MS = 500;
}  // namespace

WindowPresenter::WindowPresenter(std::unique_ptr<Window> window, std::FILE* report, Pace pace, ReplySource replies)
    : window_(std::move(window)), report_(report), pace_(pace), replies_(std::move(replies)) {}

double WindowPresenter::now() const {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

void WindowPresenter::graphics_switched(Console& con, bool on) {
    con_ = &con;
    if (!on) {
        close_window(false);
        return;
    }
    pace_.restart(now(), passes());
    interval_ = pace_.passes_per_frame();
}

void WindowPresenter::show_pace() {
    if (con_ == nullptr || !con_->screen().graphics()) return;
    std::string text = pace_.text();
    text.resize(Pace::WIDTH, ' ');
    con_->screen().print_aside(PACE_ROW, PACE_COL, text, 7);
}

void WindowPresenter::draw(bool force) {
    if (!window_ || con_ == nullptr) return;
    show_pace();
    const Screen& s = con_->screen();
    if (!force && s.text_version() == text_seen_ && s.pixel_version() == pixel_seen_) return;
    window_->show(s.frame());
    text_seen_ = s.text_version();
    pixel_seen_ = s.pixel_version();
}

// A key or event while the scan runs.
void WindowPresenter::handle(const WindowEvent& e) {
    using Kind = WindowEvent::Kind;
    if (e.kind == Kind::close) close_window(true);
    if (e.kind == Kind::redraw) draw(true);
    if (e.kind == Kind::key && e.key == WindowEvent::Key::interrupt) ::raise(SIGINT);
    if (e.kind != Kind::text) return;
    for (const char c : e.text) {
        if (c == '+' || c == '=') pace_.faster();
        else if (c == '-' || c == '_') pace_.slower();
        else if (c == ' ') pace_.toggle_pause();
        else if (c == 'n' || c == 'N') pace_.to_next_file(con_->wave_history().tape_files_begun());
        else continue;
        pace_.restart(now(), passes());
        interval_ = pace_.passes_per_frame();
    }
    draw(false);
}

void WindowPresenter::tick(const Screen&) {
    if (!window_ || con_ == nullptr) {
        interval_ = Pace::FULL_SPEED_PASSES;
        return;
    }
    const bool was_full = pace_.full_speed();
    pace_.files_begun(con_->wave_history().tape_files_begun());
    if (was_full && !pace_.full_speed()) pace_.restart(now(), passes());
    WindowEvent e;
    if (pace_.full_speed() && !pace_.paused()) {
        // Nothing waits: the window is drawn now and then, never taking more
        // than a small share of the time.
        const double t = now();
        if (t >= next_events_) {
            while (window_ && window_->poll(e)) handle(e);
            next_events_ = t + EVENTS_EVERY;
        }
        if (window_ && throttle_.due(t)) {
            draw(false);
            throttle_.drawn(t, now());
        }
        interval_ = pace_.passes_per_frame();
        return;
    }
    while (window_ && window_->poll(e)) handle(e);
    hold_while_paused();
    draw(false);
    wait_until(pace_.due(passes()));
    interval_ = pace_.passes_per_frame();
}

// Sleeps until the samples drawn so far are due, taking the keys that
// come meanwhile (a key that changes the pace starts the timeline again,
// which makes them due at once).
void WindowPresenter::wait_until(double due) {
    while (window_ && !pace_.full_speed()) {
        const double left = due - now();
        if (left <= 0) break;
        WindowEvent e;
        if (!window_->wait(e, static_cast<int>(std::ceil(left * 1000)))) continue;
        handle(e);
        hold_while_paused();
        due = pace_.due(passes());
    }
    if (now() - due > MAY_LAG) pace_.restart(now(), passes());
}

void WindowPresenter::hold_while_paused() {
    if (!pace_.paused()) return;
    draw(false);
    while (window_ && pace_.paused()) {
        WindowEvent e;
        if (window_->wait(e, WAIT_MS)) handle(e);
    }
    pace_.restart(now(), passes());
}

std::optional<std::string> WindowPresenter::read_line(Console& con, bool& echoed) {
    con_ = &con;
    echoed = false;
    if (window_ && con.screen().graphics()) {
        // The samples since the last frame go by at the pace too, before
        // the question stops the scan.
        draw(false);
        if (!pace_.full_speed()) wait_until(pace_.due(passes()));
        show_pace();
    }
    write_screen_text(con.screen(), report_);
    if (replies_) {
        draw(false);
        std::optional<std::string> reply = replies_();
        pace_.restart(now(), passes());
        return reply;
    }
    // Closed: the end of input, at this question and every later one.
    if (!window_) return std::nullopt;
    echoed = true;
    LineEditor editor(con.screen());
    std::optional<std::string> reply;
    draw(false);
    using Kind = WindowEvent::Kind;
    using Key = WindowEvent::Key;
    for (bool done = false; !done && window_;) {
        WindowEvent e;
        if (!window_->wait(e, WAIT_MS)) continue;
        if (e.kind == Kind::close) {
            editor.feed(LineEditor::Key::Escape);
            close_window(true);
        } else if (e.kind == Kind::redraw) {
            draw(true);
        } else if (e.kind == Kind::text) {
            for (const char c : e.text) {
                if (con.look_back_offered() && (c == 'b' || c == 'B')) look_back();
                else if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7f) editor.feed(LineEditor::Key::Char, c);
            }
        } else if (e.kind == Kind::key) {
            switch (e.key) {
                case Key::enter: reply = editor.text(); done = true; break;
                case Key::backspace: editor.feed(LineEditor::Key::Backspace); break;
                case Key::left: editor.feed(LineEditor::Key::Left); break;
                case Key::escape: editor.feed(LineEditor::Key::Escape); break;
                case Key::end_of_input: editor.feed(LineEditor::Key::Escape); done = true; break;
                case Key::interrupt: ::raise(SIGINT); break;
                case Key::other: break;
            }
        }
        draw(false);
    }
    pace_.restart(now(), passes());
    return reply;
}

// The band with the failed record's stretch, frozen until the next key.
void WindowPresenter::look_back() {
    auto frozen = std::make_unique<Screen>(con_->screen());
    draw_look_back(*frozen, con_->wave_history().record_stretch());
    window_->show(frozen->frame());
    while (window_) {
        WindowEvent e;
        if (!window_->wait(e, WAIT_MS)) continue;
        if (e.kind == WindowEvent::Kind::close) {
            close_window(true);
            return;
        }
        if (e.kind == WindowEvent::Kind::redraw) window_->show(frozen->frame());
        if (e.kind != WindowEvent::Kind::key) continue;
        if (e.key == WindowEvent::Key::interrupt) ::raise(SIGINT);
        window_->drop_typed_text();
        break;
    }
    draw(true);
}

void WindowPresenter::close_window(bool by_user) {
    if (!window_) return;
    window_.reset();
    interval_ = Pace::FULL_SPEED_PASSES;
    if (!by_user) return;
    std::fputs("tarnu: the window was closed: the run ends at the next question, as at the end of input.\n", report_);
    std::fflush(report_);
}

void WindowPresenter::finish(const Screen& s) {
    close_window(false);
    write_screen_text(s, report_);
}

}  // namespace tarnu
