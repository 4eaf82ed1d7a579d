// The short faults of a worn tape, for the survey of rebuilt records and the
// tests: dropouts (the oxide gone or the tape lifted off the head for a
// moment), crackle, and slips (the tape catching or jumping, so that the
// signal after it comes early or late). Signals are full scale 1.
#pragma once

#include <cstdint>
#include <vector>

namespace tarnu::kit::degrade {

// The level falls to `depth` (0: nothing left, 0.2: a fifth) from sample
// `start` for `length` samples, with raised-cosine slopes of `slope` samples
// inside that span.
void dropout(std::vector<float>& x, int64_t start, int64_t length, double depth, int64_t slope);

// White Gaussian noise of `amplitude` (standard deviation, full scale 1)
// added from `start` for `length` samples.
void noise_burst(std::vector<float>& x, int64_t start, int64_t length, double amplitude, uint32_t seed);

// At sample `at`, `samples` > 0 samples are played twice (the tape caught)
// or, for `samples` < 0, that many are skipped (it jumped). Everything after
// comes `samples` later.
void slip(std::vector<float>& x, int64_t at, int64_t samples);

}  // namespace tarnu::kit::degrade
