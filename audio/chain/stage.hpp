// One step of the signal chain that turns a recording into the canonical
// tape signal. Every stage has the same small interface, so that stages can
// be chained, tested and timed alone: start() once with the rate of what
// comes in, flow() for every block (appending what it can give out so far),
// drain() once at the end (appending what it still holds back). A stage
// keeps only the history it needs; its output may lag its input.
//
// Most stages take samples and give samples (Stage); the later ones of the
// conditioning take samples with their local level, or the moments at
// which the recovered square wave changes level (BlockStage<In, Out>).
#pragma once

#include <span>
#include <vector>

namespace tarnu::audio {

template <typename In, typename Out = In>
class BlockStage {
public:
    virtual ~BlockStage() = default;
    // `rate`: samples per second of the blocks that will flow in.
    virtual void start(double rate) { rate_ = rate; }
    // Samples per second of what this stage gives out.
    virtual double output_rate() const { return rate_; }
    // Appends to `out` what the stage can give out after `in`.
    virtual void flow(std::span<const In> in, std::vector<Out>& out) = 0;
    // Appends to `out` what the stage still holds back; no flow() follows.
    virtual void drain(std::vector<Out>& out) { (void)out; }

protected:
    double rate_ = 0;
};

using Stage = BlockStage<float>;

// A sample with the local level of the signal around it.
struct Leveled {
    float x;
    float level;
};

// Moments at which the square wave changes level, in samples (fractional),
// rising. A stage of them also says how early anything it gives out from
// now on can be, given that nothing comes in earlier than `upstream`: the
// drawing can then go on through a long silence without waiting for the
// next change.
class ChangeStage : public BlockStage<double> {
public:
    virtual double earliest_out(double upstream) const { return upstream; }
    // For a stage that weighs the changes against the signal they came
    // from: the samples with their level, before the changes found in them
    // flow through the chain.
    virtual void take(std::span<const Leveled> samples) { (void)samples; }
    // No change comes in from now on before `earliest`.
    virtual void upstream_at(double earliest) { (void)earliest; }
    // Whether take() is wanted (the chain then hands every sample on).
    virtual bool takes_samples() const { return false; }
};

}  // namespace tarnu::audio
