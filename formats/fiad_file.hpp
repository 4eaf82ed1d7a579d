// The FIAD (V9T9) file of a PROGRAM tape file: the header tarnu writes, then
// the data padded with zeros to whole 256-byte sectors.
//
// formats/ holds the FIAD code of tarnu-kit and the page (this file, as
// convert and encode write it; the headers read back, formats/ti_header.hpp;
// FIAD files on disk images) and the other forms; the header itself and
// tarnu's own writer, the converter's save dialogue, are in fiad/.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "fiad/fiad_header.hpp"

namespace tarnu::formats {

// Sectors and EOF offset of `bytes` bytes of PROGRAM data.
SectorLayout program_layout(size_t bytes);

// The whole FIAD file: `ti_name` (its first 10 characters) in the header.
std::vector<uint8_t> fiad_file(const std::string& ti_name, std::span<const uint8_t> data);

}  // namespace tarnu::formats
