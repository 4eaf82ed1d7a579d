#include "audio/input/ogg_check.hpp"

#include <array>
#include <cstring>
#include <vector>

namespace tarnu::audio {

namespace {

// The CRC of Ogg pages: polynomial 0x04C11DB7, no reflection, initial 0.
uint32_t ogg_crc(const uint8_t* data, size_t n) {
    static const std::array<uint32_t, 256> table = [] {
        std::array<uint32_t, 256> t{};
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t r = i << 24;
            for (int k = 0; k < 8; ++k) r = (r & 0x80000000u) ? (r << 1) ^ 0x04C11DB7u : r << 1;
            t[i] = r;
        }
        return t;
    }();
    uint32_t crc = 0;
    for (size_t i = 0; i < n; ++i) crc = (crc << 8) ^ table[((crc >> 24) & 0xFF) ^ data[i]];
    return crc;
}

}  // namespace

std::string ogg_header_problem(const ReadAt& read, int64_t file_size) {
    uint8_t magic[4];
    if (file_size < 4 || !read(0, magic, 4) || std::memcmp(magic, "OggS", 4) != 0) return {};
    int64_t at = 0;
    // The largest page: its header, 255 lacing values, 255 segments of 255.
    std::vector<uint8_t> bytes(27 + 255 + 255 * 255);
    for (int page = 1; page <= OGG_MAX_HEADER_PAGES && at < file_size; ++page) {
        const std::string where = "damaged Ogg file: page " + std::to_string(page) + " (byte " + std::to_string(at) + ") ";
        if (!read(at, bytes.data(), 27) || std::memcmp(bytes.data(), "OggS", 4) != 0)
            return where + "is not a whole page, before the codec's headers are complete";
        const size_t segments = bytes[26];
        if (!read(at + 27, bytes.data() + 27, segments)) return where + "is cut off";
        size_t body = 0;
        for (size_t k = 0; k < segments; ++k) body += bytes[27 + k];
        const size_t length = 27 + segments + body;
        if (!read(at + 27 + static_cast<int64_t>(segments), bytes.data() + 27 + segments, body)) return where + "is cut off";
        uint32_t stored = 0;
        for (int k = 0; k < 4; ++k) stored |= static_cast<uint32_t>(bytes[22 + static_cast<size_t>(k)]) << (8 * k);
        std::memset(bytes.data() + 22, 0, 4);
        if (ogg_crc(bytes.data(), length) != stored)
            return where + "fails its checksum: the codec's headers are lost";
        int64_t granule = 0;
        for (int k = 0; k < 8; ++k) granule |= static_cast<int64_t>(bytes[6 + static_cast<size_t>(k)]) << (8 * k);
        // The first page with sound: the headers are all before it.
        if (granule != 0 && granule != -1) return {};
        at += static_cast<int64_t>(length);
    }
    return {};
}

}  // namespace tarnu::audio
