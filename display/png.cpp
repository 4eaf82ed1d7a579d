#include "display/png.hpp"

#include <png.h>

#include <cstring>

#include "display/palette.hpp"

namespace tarnu {

std::string write_png(const Framebuffer& frame, const std::string& path) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = Framebuffer::W;
    image.height = Framebuffer::H;
    image.format = PNG_FORMAT_RGB_COLORMAP;
    image.colormap_entries = PALETTE.size();
    uint8_t colormap[PALETTE.size() * 3];
    for (size_t i = 0; i < PALETTE.size(); ++i) {
        colormap[3 * i] = PALETTE[i].r;
        colormap[3 * i + 1] = PALETTE[i].g;
        colormap[3 * i + 2] = PALETTE[i].b;
    }
    if (!png_image_write_to_file(&image, path.c_str(), 0, frame.pixels().data(), Framebuffer::W, colormap)) {
        const std::string why = image.message;
        png_image_free(&image);
        return why.empty() ? "cannot write the picture" : why;
    }
    return {};
}

std::optional<PngPicture> read_png(const std::string& path) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return std::nullopt;
    image.format = PNG_FORMAT_RGB;
    std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) {
        png_image_free(&image);
        return std::nullopt;
    }
    PngPicture pic;
    pic.width = static_cast<int>(image.width);
    pic.height = static_cast<int>(image.height);
    pic.colours.resize(static_cast<size_t>(pic.width) * static_cast<size_t>(pic.height));
    for (size_t i = 0; i < pic.colours.size(); ++i) {
        const uint8_t* p = &rgb[3 * i];
        size_t c = 0;
        while (c < PALETTE.size() && !(PALETTE[c].r == p[0] && PALETTE[c].g == p[1] && PALETTE[c].b == p[2])) ++c;
        if (c == PALETTE.size()) return std::nullopt;
        pic.colours[i] = static_cast<uint8_t>(c);
    }
    return pic;
}

}  // namespace tarnu
