// The converter's screen shown in the page: the text grid painted in the
// console font into 640 x 350 pixels of the 16 console colours (or the
// graphics screen as it stands), handed to the page a few times a second.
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
    // Paints the screen and shows it now.
    void paint(const Screen& s);

private:
    std::function<void(const uint8_t*, size_t)> show_;
    double every_ms_;
    double last_ms_ = -1e9;
    uint64_t shown_text_ = ~uint64_t{0}, shown_pixels_ = ~uint64_t{0};
    std::array<uint8_t, Framebuffer::W * Framebuffer::H> pixels_{};
};

}  // namespace tarnu::web
