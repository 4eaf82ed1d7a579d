// The converter's screen shown in the page: 640 x 350 pixels of the 16
// console colours, the graphics screen as it stands or the text grid
// painted in the console font, handed to the page a few times a second.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "display/console.hpp"
#include "display/pace.hpp"

namespace tarnu::web {

// What the page's wave canvas asks of the screen, with the wave shown.
struct PagePace {
    // The pace the page asks for now: 1, 2, 4 ... 64 times the tape's own
    // speed, 0 for full speed, -1 for paused.
    std::function<int()> factor;
    // Waits up to `ms` milliseconds, less when the page changes the pace
    // (without spinning: the worker sleeps).
    std::function<void(double ms)> wait;
    // The look back at a record both of whose copies failed: the graphics
    // screen with the record's stretch, 640 x 350 colour numbers.
    std::function<void(const uint8_t*, size_t)> look_back;
};

class PageScreen : public Presenter {
public:
    // `show` gets the pixels, one colour number each, row by row.
    explicit PageScreen(std::function<void(const uint8_t*, size_t)> show, double every_ms = 100, PagePace pace = {})
        : show_(std::move(show)), every_ms_(every_ms), pace_(std::move(pace)) {}
    // Never asked: the engine answers the converter's questions itself.
    std::optional<std::string> read_line(Console&, bool&) override { return std::nullopt; }
    void tick(const Screen& s) override;
    unsigned tick_interval() const override { return interval_; }
    void graphics_switched(Console& con, bool on) override { con_ = on ? &con : nullptr; }
    void look_back_ready(Console& con) override;
    // Shows the screen of the last tick, if it is not shown yet: the last
    // one of the scan. (What the converter prints after it counts the tape
    // files as the engine reads them, none saved: the page tells better
    // beside it what became of them.)
    void show_last();

private:
    void keep(const Screen& s);
    void paint();
    void show_frame(const Screen& s);
    bool paced(const Screen& s);
    std::function<void(const uint8_t*, size_t)> show_;
    double every_ms_;
    double last_ms_ = -1e9;
    bool kept_unshown_ = false;
    uint64_t kept_version_ = ~uint64_t{0};
    std::array<Cell, Screen::ROWS * Screen::COLS> cells_{};
    std::array<uint8_t, Framebuffer::W * Framebuffer::H> pixels_{};
    // The pace: the page's wish, the timeline of the current factor, and
    // the passes between two looks (a frame's worth of samples).
    PagePace pace_;
    Console* con_ = nullptr;
    int factor_ = -2;  // none yet
    Pace timeline_{Pace::FULL};
    unsigned interval_ = Pace::FULL_SPEED_PASSES;
};

}  // namespace tarnu::web
