// Decides the tape signal's level changes over whole half-bit cells instead
// of at each threshold crossing. The tape signal changes level at the start
// of every bit and, for a 1 bit, once more in its middle; so every change
// falls on the half-bit clock, changes at the starts of bits are certain and
// those in the middle carry the data. Given the changes a threshold found
// (which set the clock) and the signal they came from:
//   1. every change gets its place on the half-bit clock (whole numbers of
//      half bits between changes, against a half-bit length that follows
//      the recording's speed), and a loop smooths the clock's times;
//   2. the shape of one level change is learnt from the signal itself, as
//      the mean of the signal around the changes found, each turned to
//      rising; it is a step for square waves, a pulse for spikes and tape
//      playback, whatever the recording has;
//   3. at every point of the clock the signal is matched against that shape
//      (a positive match is a rising change, a negative a falling one, none
//      no change), and the sequence of changes that fits best as a whole is
//      chosen under the signal's own rules: changes alternate in direction,
//      every bit starts with one, a bit's middle may have one; where a bit
//      starts is chosen with the rest;
//   4. the chosen changes are drawn on the nominal clock.
// A noise crossing that moves, adds or hides one change weighs against the
// evidence of the whole cell and its neighbours, not against one threshold.
#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>
#include <span>
#include <vector>

#include "audio/chain/stage.hpp"

namespace tarnu::audio {

// `x`: the filtered signal; `level`: its local level (same length);
// `changes`: sample positions of the level changes found, runs of tape
// signal without a pause of more than four bits; `half_bit`: the nominal
// half-bit length in samples; `after`: the last change drawn before. Returns
// the decided changes on the nominal clock; each run starts at its own time,
// at least four bits after the last change drawn, as the timing recovery
// does.
std::vector<double> decide_cells(const std::vector<float>& x, const std::vector<float>& level,
                                 const std::vector<double>& changes, double half_bit,
                                 double after = -std::numeric_limits<double>::infinity());

// What one piece of a run hands on to the next: where the drawn clock
// stands and how far it has come, the matched clock's last point and
// half-bit length, and the trellis state there.
struct RunCarry {
    bool going = false;  // false: the piece starts a run
    double now = 0, half = 0;  // the matched clock's last point given out, its half-bit length
    int state = 0;             // the decisions' state at that point
    size_t index = 0;          // that point's index on the drawn clock
    double start = 0;          // the drawn clock's first point
    double after = -std::numeric_limits<double>::infinity();  // the last change drawn before
    // The last change found before the run, and the half-bit length the
    // clock had there (0: none): a run after a dropout draws on from them.
    double pause_from = -std::numeric_limits<double>::infinity();
    double pause_half = 0;
    double since = -std::numeric_limits<double>::infinity();  // the change the drawn clock last started at
};

// Decides one piece of a run: `changes` are those found in it (and those
// before the carried point that it looks back on); points of the clock at
// or after `emit_to` are looked ahead on, not given out (infinity: the run
// ends here). `carry` goes on to the next piece.
void decide_piece(const std::vector<float>& x, const std::vector<float>& level, const std::vector<double>& changes,
                  double half_bit, double emit_to, RunCarry& carry, std::vector<double>& out);

// The decisions as a stage in place of the timing recovery: it takes the
// samples with their level (take(), before the changes found in them flow)
// and the changes, and decides each run of tape signal (a tape file, up to
// a pause of four bits without a change) in pieces: a piece is decided
// when the run has gone on an overlap beyond it, its decisions given out up
// to its end, and the next piece goes on from there with the clock and the
// decisions carried, so what the stage holds is bounded for any run.
class CellDecisions : public ChangeStage {
public:
    // A piece of about 30 records (about a million samples at 44.1 kHz);
    // the overlap is the look-ahead the decisions at a piece's end get.
    static constexpr double PIECE_BITS = 32'768, OVERLAP_BITS = 512;
    explicit CellDecisions(double samples_per_bit, double piece_bits = PIECE_BITS, double overlap_bits = OVERLAP_BITS)
        : half_(samples_per_bit / 2), piece_(piece_bits * samples_per_bit), overlap_(overlap_bits * samples_per_bit) {
        // Room for a piece and its overlap, so that the samples kept seldom move.
        const auto most = static_cast<size_t>(std::clamp(piece_ + overlap_, 0.0, 1e8)) + 65536;
        x_.reserve(most);
        level_.reserve(most);
    }
    // Samples held now (for the bound's test).
    size_t held() const { return x_.size(); }
    void take(std::span<const Leveled> samples) override;
    void upstream_at(double earliest) override;
    bool takes_samples() const override { return true; }
    void flow(std::span<const double> in, std::vector<double>& out) override;
    void drain(std::vector<double>& out) override;
    double earliest_out(double upstream) const override;

private:
    void decide(std::vector<double>& out, bool ended);
    void forget_before(double t);
    double half_;
    double piece_, overlap_;         // samples
    RunCarry carry_;                 // the run decided so far
    uint64_t base_ = 0;              // sample index of x_[0]
    std::vector<float> x_, level_;   // the samples kept
    std::vector<double> run_;        // the changes of the run so far
    std::vector<double> ready_;      // changes of a run decided early, to give out
    double last_ = -std::numeric_limits<double>::infinity();  // the last change given out
};

}  // namespace tarnu::audio
