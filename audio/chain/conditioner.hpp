// The conditioning as one chain of stages over a source that can be read
// more than once: the chosen reading's stages (audio/readings/), then the
// drawing of the canonical signal.
//
// A first pass runs the chain up to the local level and measures the
// recording's level and signal shape (FiguresMeter); they set the slicer's
// silence gate and hysteresis. The second pass runs the whole chain and
// gives out the canonical samples as they are drawn. Nothing held grows
// with the recording's length beyond a bound: a short recording's filtered
// samples are kept from the first pass for the later ones.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "audio/chain/condition.hpp"
#include "audio/chain/front.hpp"
#include "audio/chain/stage.hpp"
#include "audio/input/sources.hpp"

namespace tarnu::audio {

class Replay;
class LeveledFeed;

class Conditioner {
public:
    // The most samples of a pass kept for the later ones (12 MiB of floats,
    // 71 s at 44.1 kHz). It adds to what the drawing pass holds (a piece of
    // the cell decisions, the decoder, a heap for each thread): at 24 MiB a
    // tape file of about 6 M samples converted on four threads peaked at
    // 68 MiB, past the bound of 64.
    static constexpr size_t KEEP_AT_MOST = size_t{3} << 20;
    // Makes the first pass; `progress` (may be empty) gets 0..1 over both.
    // A pass of up to `keep_at_most` samples is read and filtered only once.
    // With `threads` above 1, every pass reads and filters on a thread of
    // its own, ahead of the stages from the local level on; with 3 or more
    // the measuring passes run their filters after the DC removal on one
    // more, and the drawing pass its stages before the drawing on one more
    // (read() then draws only). The output is the same.
    Conditioner(MonoSource& source, const ConditionOptions& options, std::function<void(double)> progress = {},
                size_t keep_at_most = KEEP_AT_MOST, int threads = 1);
    // Without measuring: the drawing pass alone, with the whole-recording
    // figures (level, hysteresis) handed in, as an earlier reading of the
    // same recording measured them (stats()); for reading a stretch again.
    Conditioner(MonoSource& source, const ConditionOptions& options, const ConditionStats& figures, int threads = 1);
    ~Conditioner();

    // Before the first read(): whether, with three threads and the fast
    // reading, the drawing may run beside the caller (on the thread of the
    // stages before it). Right when the caller has work of its own for
    // every sample (decoding them); one that only writes them out is faster
    // drawing them itself (measured: kit_bench, prepare 100 against 84 M
    // samples/s). The samples are the same.
    void draw_beside(bool on) { draw_beside_ = on; }
    // The next canonical samples, at most `max`; 0 at the end.
    size_t read(uint8_t* out, size_t max);
    bool at_end() const { return ended_ && given_ == drawn_.size(); }
    // Instead of read(): the level changes of the whole second pass, as
    // the timing stage gives them out.
    std::vector<double> all_changes();

    const ConditionStats& stats() const { return stats_; }
    int64_t samples_in() const { return sampled_ && ended_ ? counted_.load() : samples_; }

private:
    struct Chain;
    struct Changing;
    Front front(std::optional<float> fixed_level) const;
    // A part of the recording measured alone: from source sample `from`, a
    // lead-in of `lead` samples (at the tape rate) not measured, then
    // `samples` measured.
    struct Part {
        int64_t from, lead, samples;
    };
    std::vector<Part> parts_of(int64_t expected) const;
    std::vector<float> raw_of(const Part& part);
    std::vector<Leveled> leveled_of(const Part& part, const std::vector<float>& raw, std::optional<float> fixed) const;
    void measure_parts(const std::vector<Part>& parts, std::optional<float> fixed, int pass,
                       const std::function<void(std::span<const Leveled>)>& take);
    void measure();
    void start_drawing(std::optional<float> fixed);
    bool pump_changes(std::vector<double>& changes);
    void draw_block(const std::vector<double>& changes, bool more, double earliest, std::vector<uint8_t>& out);
    void start_changing(bool draw);
    size_t read_drawn(uint8_t* out, size_t max);
    bool next_changes(std::vector<double>& changes, double& earliest);
    MonoSource& source_;
    ConditionOptions options_;
    size_t keep_at_most_;
    int threads_;
    std::function<void(double)> progress_;
    ConditionStats stats_;
    double gate_ = 0;
    int64_t samples_ = 0;           // samples at 44,100 per second
    bool sampled_ = false;          // measured over parts of the recording
    std::atomic<int64_t> counted_{0};  // samples through the drawing pass so far
    // Clicks the measuring over parts repaired; without any there, the
    // drawing pass leaves the click repair out (audio/filters/click_repair.hpp):
    // crackle shows in every part, and a clean tape is drawn at the speed
    // it was before the repair.
    mutable std::atomic<size_t> clicks_in_parts_{0};
    bool repair_clicks_ = true;
    bool measured_parts_ = false;
    std::unique_ptr<Replay> replay_;  // the first pass's filtered samples, when short
    std::unique_ptr<Chain> chain_;  // the second pass
    std::unique_ptr<LeveledFeed> feed_;  // its blocks up to the local level; goes before the chain
    std::unique_ptr<Changing> changing_;  // its stages before the drawing, threaded; goes first
    bool draw_ahead_ = false;             // the drawing runs on changing_'s thread too
    bool draw_beside_ = true;             // it may
    std::vector<uint8_t> drawn_;
    size_t given_ = 0;
    bool ended_ = false;
};

}  // namespace tarnu::audio
