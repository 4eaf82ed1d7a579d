// Sixel images: the graph band drawn pixel for pixel on terminals that can
// show them, and the terminal's answer that says whether it can.
#pragma once

#include <string>
#include <string_view>

#include "display/screen.hpp"

namespace tarnu {

// Appends pixel rows y0..y1 of the framebuffer as one sixel image (from the
// device control string to its terminator), a pixel per pixel, every pixel
// painted in its console colour.
void append_sixel(const Framebuffer& frame, int y0, int y1, std::string& out);

// Whether the answer to the primary device attributes request,
// ESC [ ? class ; attribute ; ... c, lists attribute 4 (sixel graphics).
bool reports_sixel(std::string_view reply);

}  // namespace tarnu
