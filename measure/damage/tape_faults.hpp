// The short faults of a worn tape, for the survey of rebuilt records and the
// tests: dropouts (the oxide gone or the tape lifted off the head for a
// moment), bursts of hiss, crackle (clicks) and slips (the tape catching or
// jumping, so that the signal after it comes early or late). Signals are
// full scale 1.
#pragma once

#include <cstdint>
#include <vector>

namespace tarnu::kit::degrade {

// The level falls to `depth` (0: nothing left, 0.2: a fifth) from sample
// `start` for `length` samples, with raised-cosine slopes of `slope` samples
// inside that span.
void dropout(std::vector<float>& x, int64_t start, int64_t length, double depth, int64_t slope);

// White Gaussian noise of `amplitude` (standard deviation, full scale 1)
// added from `start` for `length` samples: a burst of hiss.
void noise_burst(std::vector<float>& x, int64_t start, int64_t length, double amplitude, uint32_t seed);

// Crackle: clicks at random moments, `per_second` of them on average (the
// gaps between them drawn at random, as for events that come independently),
// each lasting about `click_ms`, with a peak drawn evenly up to full scale, a
// random sign and one of the shapes of ClickShape, added to the signal and
// clipped at full scale as a recorder would. The same `seed` gives the same
// clicks.
struct Crackle {
    double per_second = 15;
    double click_ms = 2;
    double rate = 44100;
};
enum class ClickShape {
    Step,     // a jump that decays (a static discharge, a scratch's edge)
    Bump,     // a half sine, up and down again
    Ringing,  // a decaying oscillation of a few kHz (a resonance the tap excites)
    Swing,    // there and back: one whole sine period
};
inline constexpr int CLICK_SHAPES = 4;
// Where each click was put: its first sample, length, peak (signed) and shape.
struct Click {
    int64_t start, length;
    double peak;
    ClickShape shape;
};
std::vector<Click> crackle(std::vector<float>& x, const Crackle& c, uint32_t seed);

// At sample `at`, `samples` > 0 samples are played twice (the tape caught)
// or, for `samples` < 0, that many are skipped (it jumped). Everything after
// comes `samples` later.
void slip(std::vector<float>& x, int64_t at, int64_t samples);

}  // namespace tarnu::kit::degrade
