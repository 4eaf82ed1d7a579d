// The graphics screen as a PNG picture, in the 16 console colours.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "display/screen.hpp"

namespace tarnu {

// Writes the framebuffer as a 640 x 350 palette image. Returns an empty
// string, or why the file could not be written.
std::string write_png(const Framebuffer& frame, const std::string& path);

// A picture read back as colour numbers, row by row.
struct PngPicture {
    int width = 0, height = 0;
    std::vector<uint8_t> colours;
};
// Reads a PNG whose every pixel is one of the console colours; nullopt when
// the file cannot be read or holds another colour.
std::optional<PngPicture> read_png(const std::string& path);

}  // namespace tarnu
