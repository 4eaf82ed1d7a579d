// Made by tools/make_templates; rerun it after changing the tape signal.
#include "wav/default_templates.hpp"

namespace tarnu {

const std::array<std::array<uint8_t, TEMPLATE_LEN>, 4> DEFAULT_TEMPLATES = {{
    {{128}},
    {{128}},
    {{128}},
    {{128}},
}};

}  // namespace tarnu
