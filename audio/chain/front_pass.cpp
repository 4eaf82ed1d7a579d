#include "audio/chain/front_pass.hpp"

namespace tarnu::audio {

FilteredBlock own_copy(const FilteredBlock& b) {
    FilteredBlock c;
    c.own.assign(b.x.begin(), b.x.end());
    c.x = c.own;
    c.end = b.end;
    c.done = b.done;
    return c;
}

}  // namespace tarnu::audio
