// Sample-rate conversion with libsoxr (linear phase), and the choice of
// resampler for prepare.
#pragma once

#include <memory>
#include <vector>

#include "audio/chain/stage.hpp"

namespace tarnu::audio {

// Resampling to `to` samples per second in blocks; a stage that passes its
// input through when the rates agree. `quality` is one of soxr's recipes
// (SOXR_HQ and so on).
class Resample : public Stage {
public:
    explicit Resample(double to, unsigned long quality);
    ~Resample() override;
    void start(double rate) override;
    double output_rate() const override { return to_; }
    void flow(std::span<const float> in, std::vector<float>& out) override;
    void drain(std::vector<float>& out) override;

private:
    void process(const float* in, size_t n, std::vector<float>& out);
    struct Soxr;
    double to_;
    unsigned long quality_;
    std::unique_ptr<Soxr> soxr_;
};

// The resampler quality prepare uses with soxr.
unsigned long prepare_quality();

// The resampler prepare uses: started at a rate above `to`, our own short
// filter for the tape band (audio/polyphase.hpp) where one suits the two
// rates, soxr's high quality otherwise; nothing at all when the rates agree.
// The short filter is about six times as fast as soxr and decodes as well,
// measured on every test recording at 48 and 96 kHz.
class TapeResample : public Stage {
public:
    explicit TapeResample(double to) : to_(to) {}
    void start(double rate) override;
    double output_rate() const override { return to_; }
    void flow(std::span<const float> in, std::vector<float>& out) override { inner_->flow(in, out); }
    void drain(std::vector<float>& out) override { inner_->drain(out); }
    // Whether start(`rate`) takes the short filter.
    static bool short_filter(double rate, double to);

private:
    double to_;
    std::unique_ptr<Stage> inner_;
};

// `x` at `from` samples per second, returned at `to`. Throws
// std::runtime_error when the resampler fails.
std::vector<float> resample(const std::vector<float>& x, double from, double to);

}  // namespace tarnu::audio
