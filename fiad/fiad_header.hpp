// The 128-byte header of a FIAD file: the first 128 bytes of a TI disk file
// descriptor for a PROGRAM file.
//
// fiad/ is tarnu's FIAD writer: this header, and the converter's save
// dialogue that writes it with a tape file's data (savefiad.cpp). The rest of
// the FIAD code serves tarnu-kit and the page and lives in formats/: the
// whole file made from a tape file's data (formats/fiad_file.hpp, on this
// header), FIAD and TIFILES headers read back (formats/ti_header.hpp), and
// FIAD files put on disk images.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace tarnu {

struct SectorLayout {
    int sectors = 0;     // 256-byte sectors allocated
    int eof_offset = 0;  // bytes used in the last sector, 0 meaning all 256
};

// Sectors and EOF offset for a file of `records` 64-byte records.
SectorLayout sector_layout(double records);

// The name a TI disk can hold for a host name: its first ten characters, each
// printable ASCII other than the period and the blank (a TI file name has
// neither), anything else replaced by '_'. A character of several UTF-8
// bytes is one character and gives one '_'.
std::string ti_file_name(std::string_view name);

// The header for a PROGRAM file whose TI name is ti_file_name(name) (padded
// with blanks).
std::array<uint8_t, 128> fiad_header(std::string_view name, SectorLayout layout);

}  // namespace tarnu
