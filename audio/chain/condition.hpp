// Signal conditioning: any tape signal at 44,100 samples per second in, the
// canonical tape signal that the converter's decoder and its default
// templates are made for out.
//
// Whatever shape the recorded signal has (the TI's square wave, the spikes
// of a recording taken straight from the cassette port, the half sines of
// other encoders, the rounded and sagging waveform of tape playback), its
// information is the moments at which the TI's square wave changed level.
// The conditioning recovers those moments and draws the canonical signal
// anew from them:
//   1. the DC level (a centred moving average) is taken off, mains hum and
//      rumble too (a high-pass well below the tape signal's fundamentals),
//      and the signal is limited to the tape band, filtering forwards and
//      backwards so that no level change moves against another;
//   2. a Schmitt trigger recovers the square wave: it changes state when
//      the signal passes a threshold of the other sign, set at a fraction of
//      the local level (the peak within about a bit before and after, the
//      smaller of the two), so that it follows level dips at once; stretches
//      whose level stays far below the recording's own level count as
//      silence and change nothing. The fraction depends on the signal's
//      shape: a signal that rests at its levels between changes (square
//      wave, half sines, tape playback) keeps far from the opposite
//      threshold and takes a low one, which still catches the changes where
//      the level sinks; a signal that rests near the centre line (the
//      spikes of a direct recording) has only the threshold itself between
//      its rest and a false change, and takes a higher one;
//   3. changes closer together than a quarter bit are noise and are dropped
//      in pairs; where most spacings around a change are not close to a
//      half or a whole bit, the change is hiss between tape files and is
//      dropped too (the squelch); optionally the remaining changes are
//      redrawn on the nominal bit clock (timing recovery), which takes out
//      speed errors and wow; with it, the changes are first decided again
//      over whole half-bit cells (audio/cell_decisions.hpp), which weighs a
//      noise crossing against the evidence of the whole cell;
//   4. the square wave goes through the canonical spike shaping.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "audio/changes/draw.hpp"

namespace tarnu::audio {

inline constexpr double TAPE_RATE = 44100.0;
inline constexpr double BIT_RATE = 1379.0;

// The chain of stages that reads the recording (audio/readings/): the fast
// one finds the changes with a threshold and redraws them on the bit clock;
// the filtered one does the same after a hum filter, with the hysteresis of
// spike signals from where they rest; the careful one decides the changes
// again over whole half-bit cells, for worn and noisy stretches; the band
// reading is the fast one with the slicer's threshold low, for playback
// whose short cells come out much weaker than its long ones
// (audio/readings/band_reading.hpp).
enum class Reading { fast, filtered, careful, band };

// The band reading's hysteresis for signals that rest at their levels,
// derived by `hard_survey DIR --sweep` (the middle of the values that read
// every training case, checked on the others).
inline constexpr double BAND_LEVEL_HYSTERESIS = 0.2;

struct ConditionOptions {
    double dc_window_ms = 20.0;     // width of the moving average taken off
    double lowpass_hz = 4000.0;     // 0: none
    double highpass_hz = 0.0;       // 0: none (the moving average already takes the DC off)
    // Mains hum and rumble off: a zero-phase fourth-order high-pass, 6 dB
    // down here; 0: none. The hum's harmonics reach 300 Hz, the tape
    // signal's fundamentals start at 689 Hz, and the bit patterns have
    // content down to about a quarter of 1,379 Hz: at 200 Hz the filter
    // leaves the signal's band alone (0.1 dB down at 345 Hz, nothing at
    // 689 Hz) and takes the hum's strongest harmonics, 50/60 and 100/120 Hz,
    // down by 36 to 96 dB.
    double hum_cutoff_hz = 200.0;
    double level_window_bits = 1.5; // local level: the peak within this many bits each side;
                                    // 0: one level for the whole recording
    // Thresholds at +-hysteresis x local level; 0: chosen by the signal's
    // shape (see level_like).
    double hysteresis = 0;
    double spike_hysteresis = 0.5;  // for signals that rest near the centre line (spikes)
    double level_hysteresis = 0.35; // for signals that rest at their levels (square, sine, tape)
    // For signals that rest near the centre line: halfway between where they
    // rest (the median of |x| against the local level) and their peaks, when
    // that is above spike_hysteresis.
    bool rest_hysteresis = true;
    double gate = 0.03;             // local level below gate x recording level: silence
    double glitch_bits = 0.25;      // changes closer than this many bits are dropped in pairs; 0: never
    bool squelch = true;            // drop changes where their spacing is not that of a tape signal
    bool retime = true;             // redraw the changes on the nominal bit clock
    // With the timing recovery: decide the changes over whole half-bit cells
    // against the shape of a change learnt from the signal.
    // (The careful reading; false: the filtered one, or with no hum filter
    // the fast one.)
    bool cell_decisions = true;

    // Without the cell decisions: the band reading rather than the fast one.
    bool band = false;
    // The cell decisions decide a run of tape signal in pieces of this many
    // bits (audio/cells/cell_decisions.hpp); 0: their own (32,768). Smaller
    // pieces hold less (convert's readings after the fast one, which run
    // while the fast reading's bits are kept), at the price of learning
    // the shape of a change over fewer records.
    double cell_piece_bits = 0;

    Reading reading() const {
        if (cell_decisions) return Reading::careful;
        if (band) return Reading::band;
        return hum_cutoff_hz > 0 ? Reading::filtered : Reading::fast;
    }
    // Chooses the reading with its own settings: the fast one as the
    // threshold path was before the cell decisions, without the hum filter
    // and the hysteresis from the rest level (which, without the hum filter,
    // lost spike recordings with hum: kit_survey); the filtered and the
    // careful one with both, the careful one as prepare reads by default;
    // the band reading as the fast one with the lower hysteresis.
    ConditionOptions& read_with(Reading r) {
        const bool threshold_only = r == Reading::fast || r == Reading::band;
        cell_decisions = r == Reading::careful;
        hum_cutoff_hz = threshold_only ? 0.0 : ConditionOptions{}.hum_cutoff_hz;
        rest_hysteresis = !threshold_only;
        band = r == Reading::band;
        level_hysteresis = band ? BAND_LEVEL_HYSTERESIS : ConditionOptions{}.level_hysteresis;
        return *this;
    }
};

// The conditioning that keeps the recording's own timing (no timing
// recovery). The hum filter, the 3 kHz low-pass and the hysteresis from the
// rest level each move the changes a little against one another, which the
// timing recovery takes out; with the recording's timing kept, the moves
// reach the decoder (the sine-shaped and the direct recordings of the corpus
// then no longer decode), so they are left out: a 4 kHz low-pass, no hum
// filter, the fixed spike hysteresis.
ConditionOptions keep_timing_options();

// What the conditioning found and did.
struct ConditionStats {
    size_t changes = 0;             // level changes drawn
    size_t glitches = 0;            // changes dropped as noise
    size_t squelched = 0;           // changes dropped as not tape signal
    double level = 0;               // the recording's signal level (full scale 1)
    double duty = 0;                // share of the signal's time spent beyond half its local level
    double hysteresis = 0;          // the hysteresis used
    // Changes dropped as not tape signal in each tenth of a second
    // (SQUELCH_WINDOW samples) from the first: where there was other sound.
    std::vector<uint16_t> squelched_windows;
};

struct Conditioned : ConditionStats {
    std::vector<uint8_t> samples;   // 8-bit unsigned, 128 = centre line
};

// `x` is the recording at 44,100 samples per second, full scale 1. The
// stages themselves are in audio/conditioner.hpp; this runs them over a
// signal in memory.
Conditioned condition(const std::vector<float>& x, const ConditionOptions& options = {});

// The square wave's level changes (sample positions, fractional) that the
// slicer finds, before shaping; exposed for measurement.
std::vector<double> find_changes(const std::vector<float>& x, const ConditionOptions& options,
                                 Conditioned* stats = nullptr);


}  // namespace tarnu::audio
