// The work was stopped by the caller (PrepareOptions::stop): thrown by the
// sources and by every pass that reads them.
#pragma once

#include <stdexcept>

namespace tarnu::audio {

class Stopped : public std::runtime_error {
public:
    Stopped() : std::runtime_error("stopped") {}
};

}  // namespace tarnu::audio
