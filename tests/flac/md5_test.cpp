#include "flac/md5.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

std::string hex(const std::array<uint8_t, 16>& d) {
    std::string s;
    char b[3];
    for (uint8_t v : d) {
        std::snprintf(b, sizeof b, "%02x", v);
        s += b;
    }
    return s;
}

// The digests RFC 1321 gives, the text fed in pieces of every size from 1
// to 70 bytes, so that pieces straddle the 64-byte blocks and the padding
// falls on either side of a block's end.
TEST(Md5, GivesTheDigestsOfRfc1321HoweverTheBytesArePieced) {
    const struct { std::string text, digest; } cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const auto& c : cases)
        for (size_t piece = 1; piece <= 70; ++piece) {
            tarnu::flac::Md5 md5;
            for (size_t at = 0; at < c.text.size(); at += piece)
                md5.add(reinterpret_cast<const uint8_t*>(c.text.data()) + at, std::min(piece, c.text.size() - at));
            EXPECT_EQ(hex(md5.finish()), c.digest) << '"' << c.text << "\" in pieces of " << piece;
        }
}

}  // namespace
