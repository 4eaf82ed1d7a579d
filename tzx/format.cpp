#include "tzx/format.hpp"

namespace tarnu::tzx {

bool has_signature(const uint8_t* head, size_t size) {
    if (size < sizeof SIGNATURE) return false;
    for (size_t i = 0; i < sizeof SIGNATURE; ++i)
        if (head[i] != static_cast<uint8_t>(SIGNATURE[i])) return false;
    return true;
}

}  // namespace tarnu::tzx
