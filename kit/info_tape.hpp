// `tarnu-kit info` on a TZX tape image: the image (version, blocks, how
// long it plays) and each tape file on it, decoded as convert decodes the
// image, with its records and their levels of evidence.
#pragma once

#include <string>

#include "kit/info.hpp"

namespace tarnu::kit {

// True when the file starts as a TZX image does.
bool is_tzx_file(const std::string& path);

InfoRow tape_image_row(const std::string& path);

}  // namespace tarnu::kit
