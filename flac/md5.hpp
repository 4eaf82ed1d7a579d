// MD5 of a stream of bytes fed in pieces: a FLAC stream's header carries
// the MD5 of the samples it holds, so that a decoder can tell that it got
// back exactly what was encoded.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace tarnu::flac {

class Md5 {
public:
    Md5();
    void add(const uint8_t* bytes, size_t n);
    // The digest of everything added; the object is spent afterwards.
    std::array<uint8_t, 16> finish();

private:
    void block(const uint8_t* b);
    std::array<uint32_t, 4> h_;
    std::array<uint8_t, 64> pending_{};
    size_t pending_n_ = 0;
    uint64_t length_ = 0;  // bytes added
};

}  // namespace tarnu::flac
