// Checking the header pages of an Ogg file before it is decoded. When the
// pages that carry a codec's headers are damaged, libsndfile fails to open
// the file and leaves libvorbis's half-read headers allocated (no call of
// the library frees them: the failed open gives no handle). Such a file is
// refused here instead, before the library sees it.
#pragma once

#include <cstdint>
#include <string>

#include "audio/input/riff_check.hpp"

namespace tarnu::audio {

// Why the Ogg file of `file_size` bytes cannot be opened, or empty when it
// can (or is no Ogg file: it does not start with "OggS"). Every page from
// the start up to the first that holds sound (a granule position other than
// 0) must be whole and pass its checksum; at most the first MAX_PAGES pages
// are looked at.
std::string ogg_header_problem(const ReadAt& read, int64_t file_size);

inline constexpr int OGG_MAX_HEADER_PAGES = 64;

}  // namespace tarnu::audio
