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

namespace tarnu::web {

class PageScreen : public Presenter {
public:
    // `show` gets the pixels, one colour number each, row by row.
    explicit PageScreen(std::function<void(const uint8_t*, size_t)> show, double every_ms = 100)
        : show_(std::move(show)), every_ms_(every_ms) {}
    // Never asked: the engine answers the converter's questions itself.
    std::optional<std::string> read_line(Console&, bool&) override { return std::nullopt; }
    void tick(const Screen& s) override;
    // Shows the screen of the last tick, if it is not shown yet: the last
    // one of the scan. (What the converter prints after it counts the tape
    // files as the engine reads them, none saved: the page tells better
    // beside it what became of them.)
    void show_last();

private:
    void keep(const Screen& s);
    void paint();
    std::function<void(const uint8_t*, size_t)> show_;
    double every_ms_;
    double last_ms_ = -1e9;
    bool kept_unshown_ = false;
    uint64_t kept_version_ = ~uint64_t{0};
    std::array<Cell, Screen::ROWS * Screen::COLS> cells_{};
    std::array<uint8_t, Framebuffer::W * Framebuffer::H> pixels_{};
};

}  // namespace tarnu::web
