// The end of the chain for `tarnu-kit prepare`: the canonical samples
// written as they come to a temporary file beside the target, whose header
// gets its sizes once the last sample is in, renamed over the target only
// then. An unfinished writer leaves nothing behind.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "safe_write/atomic_write.hpp"

namespace tarnu::audio {

class WavSink {
public:
    // Each returns an empty string on success, otherwise why it failed.
    std::string open(const std::string& path, WriteRule rule = {});
    std::string write(const uint8_t* samples, size_t n);
    // Writes over samples already written, from sample `at` on (as many of
    // the n as there are).
    std::string write_over(uint64_t at, const uint8_t* samples, size_t n);
    uint64_t samples() const { return samples_; }
    std::string finish();
    void abandon() { file_.abandon(); }

private:
    AtomicFile file_;
    uint64_t samples_ = 0;
};

}  // namespace tarnu::audio
