// A stretch of a source, [from, to) in its own samples, as a source of its
// own: rewind() goes to `from`, the end comes at `to` (or the source's).
// A reading runs over it to read a stretch of the recording again.
#pragma once

#include <algorithm>
#include <cstdint>

#include "audio/input/sources.hpp"

namespace tarnu::audio {

class StretchSource : public MonoSource {
public:
    // `to` < 0: to the source's end.
    StretchSource(MonoSource& inner, int64_t from, int64_t to)
        : inner_(inner), from_(std::max<int64_t>(0, from)), to_(to), at_(from_) {}
    double rate() const override { return inner_.rate(); }
    int64_t length_hint() const override {
        const int64_t whole = inner_.length_hint();
        const int64_t end = to_ < 0 ? whole : whole > 0 ? std::min(to_, whole) : to_;
        return std::max<int64_t>(0, end - from_);
    }
    bool next(std::vector<float>& out) override {
        if (to_ >= 0 && at_ >= to_) return false;
        const size_t before = out.size();
        if (!inner_.next(out)) return false;
        const auto got = static_cast<int64_t>(out.size() - before);
        if (to_ >= 0 && at_ + got > to_) out.resize(before + static_cast<size_t>(to_ - at_));
        at_ = std::min(at_ + got, to_ >= 0 ? to_ : at_ + got);
        return out.size() > before;
    }
    void rewind() override { seek(0); }
    void seek(int64_t at) override {
        at_ = from_ + std::max<int64_t>(0, at);
        inner_.seek(at_);
    }
    double fraction() const override {
        const int64_t n = length_hint();
        return n > 0 ? std::min(1.0, static_cast<double>(at_ - from_) / static_cast<double>(n)) : 0.0;
    }
    void check_stop() const override { inner_.check_stop(); }

private:
    MonoSource& inner_;
    int64_t from_, to_;
    int64_t at_;
};

}  // namespace tarnu::audio
