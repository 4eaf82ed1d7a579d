#include "audio/input/resample.hpp"

#include <soxr.h>

#include <cmath>
#include <stdexcept>
#include <string>

#include "audio/input/polyphase.hpp"

namespace tarnu::audio {

struct Resample::Soxr {
    soxr_t s = nullptr;
    ~Soxr() {
        if (s) soxr_delete(s);
    }
};

Resample::Resample(double to, unsigned long quality) : to_(to), quality_(quality) {}
Resample::~Resample() = default;

unsigned long prepare_quality() { return SOXR_HQ; }

bool TapeResample::short_filter(double rate, double to) { return rate > to && Polyphase::suits(rate, to); }

void TapeResample::start(double rate) {
    Stage::start(rate);
    if (short_filter(rate, to_)) inner_ = std::make_unique<Polyphase>(to_);
    else inner_ = std::make_unique<Resample>(to_, prepare_quality());
    inner_->start(rate);
}

void Resample::start(double rate) {
    Stage::start(rate);
    soxr_.reset();
    if (rate == to_) return;
    soxr_ = std::make_unique<Soxr>();
    soxr_error_t err = nullptr;
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    const soxr_quality_spec_t quality = soxr_quality_spec(quality_, SOXR_LINEAR_PHASE);
    soxr_->s = soxr_create(rate, to_, 1, &err, &io, &quality, nullptr);
    if (err || !soxr_->s) throw std::runtime_error(std::string("resampling failed: ") + (err ? err : "no resampler"));
}

// Feeds `n` samples (none: the end) and collects everything soxr gives.
void Resample::process(const float* in, size_t n, std::vector<float>& out) {
    const double ratio = to_ / rate_;
    for (;;) {
        const size_t room = static_cast<size_t>(std::ceil(static_cast<double>(n) * ratio)) + 1024;
        const size_t at = out.size();
        out.resize(at + room);
        size_t used = 0, made = 0;
        const soxr_error_t err = soxr_process(soxr_->s, in, n, in ? &used : nullptr, out.data() + at, room, &made);
        out.resize(at + made);
        if (err) throw std::runtime_error(std::string("resampling failed: ") + err);
        if (used == 0 && made == 0 && in) throw std::runtime_error("resampling failed: the resampler took nothing");
        if (in) {
            in += used;
            n -= used;
            if (n == 0) return;
        } else if (made == 0) {
            return;
        }
    }
}

void Resample::flow(std::span<const float> in, std::vector<float>& out) {
    if (!soxr_) {
        out.insert(out.end(), in.begin(), in.end());
        return;
    }
    if (!in.empty()) process(in.data(), in.size(), out);
}

void Resample::drain(std::vector<float>& out) {
    if (soxr_) process(nullptr, 0, out);
}

std::vector<float> resample(const std::vector<float>& x, double from, double to) {
    if (from == to || x.empty()) return x;
    Resample r(to, SOXR_HQ);
    r.start(from);
    std::vector<float> out;
    out.reserve(static_cast<size_t>(std::ceil(static_cast<double>(x.size()) * to / from)) + 16);
    r.flow(x, out);
    r.drain(out);
    return out;
}

}  // namespace tarnu::audio
