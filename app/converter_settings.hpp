// What a tool may set differently from tarnu's own run. The defaults are
// tarnu's values.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "wav/default_templates.hpp"

namespace tarnu {

using TemplateSet = std::array<std::array<uint8_t, TEMPLATE_LEN>, 4>;  // order of DEFAULT_TEMPLATES

struct ConverterSettings {
    // Seconds of the recording passed over after each saved tape file.
    float skip_seconds = 4;
    // Whether the routines keep the screen up to date while scanning. A tool
    // that never shows it saves the work.
    bool screen = true;
    // A tool's run (run_source) with the wave display on, as tarnu shows it
    // when asked "Display Wave": the graphics screen and its trace. Only
    // with `screen`; the result is the same either way.
    bool wave = false;
    // Templates to use instead of the template files of the working folder;
    // with them set, no file is read or written for templates.
    std::optional<TemplateSet> templates;
    // Each tape file is read on past the count its header gave, as far as a
    // header can announce (255 records), until the tool ends it
    // (Converter::end_tape_file): for a tool that decides the count from the
    // blocks. The header's counts are then not questioned, and the status
    // screen shows the count the header gave.
    bool read_on = false;
};

}  // namespace tarnu
