// MD5 as RFC 1321 defines it: 64-byte blocks, four rounds of sixteen steps.
#include "flac/md5.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace tarnu::flac {
namespace {

constexpr uint32_t SHIFTS[64] = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
                                 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
                                 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
                                 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};

// The step constants: the integer part of 2^32 * |sin(i + 1)|.
const std::array<uint32_t, 64>& constants() {
    static const std::array<uint32_t, 64> k = [] {
        std::array<uint32_t, 64> t{};
        for (int i = 0; i < 64; ++i) t[static_cast<size_t>(i)] = static_cast<uint32_t>(std::floor(std::fabs(std::sin(i + 1.0)) * 4294967296.0));
        return t;
    }();
    return k;
}

uint32_t rotate(uint32_t x, uint32_t n) { return (x << n) | (x >> (32 - n)); }

}  // namespace

Md5::Md5() : h_{0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476} {}

void Md5::block(const uint8_t* b) {
    uint32_t m[16];
    for (int i = 0; i < 16; ++i)
        m[i] = static_cast<uint32_t>(b[4 * i]) | static_cast<uint32_t>(b[4 * i + 1]) << 8 |
               static_cast<uint32_t>(b[4 * i + 2]) << 16 | static_cast<uint32_t>(b[4 * i + 3]) << 24;
    const auto& k = constants();
    uint32_t a = h_[0], bb = h_[1], c = h_[2], d = h_[3];
    for (uint32_t i = 0; i < 64; ++i) {
        uint32_t f, g;
        if (i < 16) { f = (bb & c) | (~bb & d); g = i; }
        else if (i < 32) { f = (d & bb) | (~d & c); g = (5 * i + 1) % 16; }
        else if (i < 48) { f = bb ^ c ^ d; g = (3 * i + 5) % 16; }
        else { f = c ^ (bb | ~d); g = (7 * i) % 16; }
        const uint32_t next = bb + rotate(a + f + k[i] + m[g], SHIFTS[i]);
        a = d;
        d = c;
        c = bb;
        bb = next;
    }
    h_[0] += a;
    h_[1] += bb;
    h_[2] += c;
    h_[3] += d;
}

void Md5::add(const uint8_t* bytes, size_t n) {
    length_ += n;
    while (n > 0) {
        if (pending_n_ == 0 && n >= 64) {
            block(bytes);
            bytes += 64;
            n -= 64;
            continue;
        }
        const size_t take = std::min(n, 64 - pending_n_);
        std::memcpy(pending_.data() + pending_n_, bytes, take);
        pending_n_ += take;
        bytes += take;
        n -= take;
        if (pending_n_ == 64) {
            block(pending_.data());
            pending_n_ = 0;
        }
    }
}

std::array<uint8_t, 16> Md5::finish() {
    const uint64_t bits = length_ * 8;
    const uint8_t one = 0x80, zero = 0;
    add(&one, 1);
    while (pending_n_ != 56) add(&zero, 1);
    uint8_t tail[8];
    for (int i = 0; i < 8; ++i) tail[i] = static_cast<uint8_t>(bits >> (8 * i));
    add(tail, 8);
    std::array<uint8_t, 16> out{};
    for (size_t i = 0; i < 16; ++i) out[i] = static_cast<uint8_t>(h_[i / 4] >> (8 * (i % 4)));
    return out;
}

}  // namespace tarnu::flac
