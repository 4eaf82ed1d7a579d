// Writing a whole file so that it is either complete or not there at all:
// the bytes go to a temporary file in the target's folder, which is then
// renamed over the target. An existing target stays untouched on failure.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tarnu {

// Returns an empty string on success, otherwise why it failed.
std::string write_file_atomically(const std::string& path, const std::vector<uint8_t>& bytes);

}  // namespace tarnu
