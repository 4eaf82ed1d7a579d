// `tarnu-kit list`: the programs a file holds, as listings.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace tarnu::kit {

struct ListedProgram {
    std::string label;               // the file, or "IMAGE:NAME" for a program on a disk image
    std::vector<std::string> lines;  // the listing
    bool protected_program = false;
    std::string error;               // why it cannot be listed; no lines then
};

// The program in a FIAD, TIFILES or raw file (told apart as `encode` does),
// or every PROGRAM file of a disk image, in the order of its index. On a
// disk, what does not agree (its index, its allocation bitmap, a file whose
// descriptor cannot be read, whatever its type) comes first as an error
// under the disk's name, and a disk without a program says so: a damaged
// disk never lists as empty.
std::vector<ListedProgram> list_file(const std::string& path, std::span<const uint8_t> bytes);

}  // namespace tarnu::kit
