// Bits written most significant first into bytes, as FLAC frames hold them.
#pragma once

#include <cstdint>
#include <vector>

namespace tarnu::flac {

class BitWriter {
public:
    explicit BitWriter(std::vector<uint8_t>& out) : out_(out) {}
    // The low `n` bits of `v` (n at most 64).
    void put(uint64_t v, int n) {
        for (int i = n - 1; i >= 0; --i) bit(static_cast<unsigned>((v >> i) & 1u));
    }
    void put_signed(int64_t v, int n) { put(static_cast<uint64_t>(v) & ((uint64_t{1} << n) - 1), n); }
    // `q` zeros, then a one.
    void unary(uint64_t q) {
        while (q >= 8 && used_ == 0) {
            out_.push_back(0);
            q -= 8;
        }
        for (; q > 0; --q) bit(0);
        bit(1);
    }
    // Zeros up to the next byte.
    void align() {
        while (used_ != 0) bit(0);
    }

private:
    void bit(unsigned b) {
        if (used_ == 0) out_.push_back(0);
        if (b) out_.back() = static_cast<uint8_t>(out_.back() | (0x80u >> used_));
        used_ = (used_ + 1) & 7;
    }
    std::vector<uint8_t>& out_;
    int used_ = 0;  // bits of the last byte already used
};

}  // namespace tarnu::flac
