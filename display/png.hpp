// Pictures as PNG files: the graphics screen in the 16 console colours,
// and any picture in colours of its own (the recording's map).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "display/indexed_image.hpp"
#include "display/screen.hpp"

namespace tarnu {

// Writes the framebuffer as a 640 x 350 palette image. Returns an empty
// string, or why the file could not be written.
std::string write_png(const Framebuffer& frame, const std::string& path);

// The picture as the bytes of a PNG file (a palette image). Returns an
// empty string, or why it could not be made (then `bytes` is empty).
std::string png_bytes(const IndexedImage& image, std::vector<uint8_t>& bytes);

// A picture read back as colour numbers, row by row.
struct PngPicture {
    int width = 0, height = 0;
    std::vector<uint8_t> colours;
};
// Reads a PNG whose every pixel is one of the console colours; nullopt when
// the file cannot be read or holds another colour.
std::optional<PngPicture> read_png(const std::string& path);

// Any PNG read back as red, green and blue, row by row; nullopt when the
// file cannot be read.
struct RgbPicture {
    int width = 0, height = 0;
    std::vector<Rgb> pixels;
    const Rgb& at(int x, int y) const { return pixels[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)]; }
};
std::optional<RgbPicture> read_png_rgb(const std::string& path);

}  // namespace tarnu
