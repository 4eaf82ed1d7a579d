// `tarnu-kit prepare`: any recording in, the canonical recording the
// converter reads out.
#pragma once

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "audio/input/audio_input.hpp"
#include "audio/output/canonical_stream.hpp"
#include "audio/chain/condition.hpp"
#include "safe_write/atomic_write.hpp"

namespace tarnu::audio {

struct Prepared {
    Recording input;          // what was read (no samples kept)
    Conditioned output;       // the canonical samples and what the conditioning did
};

// Reads, resamples to 44,100 and conditions, into memory. `progress` gets 0..1.
Prepared prepare_recording(const std::string& path, int channel, const ConditionOptions& options,
                           const std::function<void(double)>& progress = {});

// The output file could not be written; what() gives the reason.
class OutputError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct PreparedFile {
    SourceInfo source;
    ConditionStats stats;
    int64_t samples = 0;      // canonical samples written
};

// Prepares `in` into the canonical WAV file `out`, streaming: the memory
// used does not grow with the recording. Throws AudioError for the input
// (also when it holds no tape signal: then nothing is written) and
// OutputError for the output; `out` is written whole or not at all, by
// `rule` (with Existing::keep, an existing `out` is said before the work).
PreparedFile prepare_file(const std::string& in, const std::string& out, const PrepareOptions& options,
                          WriteRule rule = {});

}  // namespace tarnu::audio
