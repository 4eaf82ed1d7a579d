// The built-in bit templates, written when a template file is missing. They
// are made by tools/make_templates from the synthesised tape signal, passed
// through the decoder's own cell capture and phase choice.
#pragma once

#include <array>
#include <cstdint>

namespace tarnu {

inline constexpr int TEMPLATE_LEN = 32;
// Order: bit 0 positive, bit 0 negative, bit 1 positive, bit 1 negative.
extern const std::array<std::array<uint8_t, TEMPLATE_LEN>, 4> DEFAULT_TEMPLATES;

}  // namespace tarnu
