#include "display/png.hpp"

#include <png.h>

#include <cstring>
#include <vector>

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

std::string png_bytes(const IndexedImage& picture, std::vector<uint8_t>& bytes) {
    bytes.clear();
    if (picture.width <= 0 || picture.height <= 0 || picture.colours.empty() || picture.colours.size() > 256 ||
        picture.pixels.size() != static_cast<size_t>(picture.width) * static_cast<size_t>(picture.height))
        return "the picture is empty or not whole";
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(picture.width);
    image.height = static_cast<png_uint_32>(picture.height);
    image.format = PNG_FORMAT_RGB_COLORMAP;
    image.colormap_entries = static_cast<png_uint_32>(picture.colours.size());
    std::vector<uint8_t> colormap;
    for (const Rgb& c : picture.colours) colormap.insert(colormap.end(), {c.r, c.g, c.b});
    // First asked for the size, then written into a buffer of that size.
    png_alloc_size_t size = 0;
    if (png_image_write_get_memory_size(image, size, 0, picture.pixels.data(), picture.width, colormap.data())) {
        bytes.resize(size);
        if (png_image_write_to_memory(&image, bytes.data(), &size, 0, picture.pixels.data(), picture.width,
                                      colormap.data())) {
            bytes.resize(size);
            return {};
        }
    }
    const std::string why = image.message;
    png_image_free(&image);
    bytes.clear();
    return why.empty() ? "cannot make the picture" : why;
}

std::optional<RgbPicture> read_png_rgb(const std::string& path) {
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
    RgbPicture pic;
    pic.width = static_cast<int>(image.width);
    pic.height = static_cast<int>(image.height);
    pic.pixels.resize(static_cast<size_t>(pic.width) * static_cast<size_t>(pic.height));
    for (size_t i = 0; i < pic.pixels.size(); ++i) pic.pixels[i] = {rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2]};
    return pic;
}

std::optional<PngPicture> read_png(const std::string& path) {
    const auto rgb = read_png_rgb(path);
    if (!rgb) return std::nullopt;
    PngPicture pic;
    pic.width = rgb->width;
    pic.height = rgb->height;
    pic.colours.resize(rgb->pixels.size());
    for (size_t i = 0; i < pic.colours.size(); ++i) {
        const Rgb& p = rgb->pixels[i];
        size_t c = 0;
        while (c < PALETTE.size() && !(PALETTE[c].r == p.r && PALETTE[c].g == p.g && PALETTE[c].b == p.b)) ++c;
        if (c == PALETTE.size()) return std::nullopt;
        pic.colours[i] = static_cast<uint8_t>(c);
    }
    return pic;
}

}  // namespace tarnu
