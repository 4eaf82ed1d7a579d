// Where the conditioning takes its samples from: one channel of a
// recording, read from start to end in blocks, as often as the
// conditioning needs to pass over it.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "audio/input/audio_input.hpp"
#include "audio/input/channel.hpp"
#include "audio/input/stopped.hpp"

namespace tarnu::audio {

class MonoSource {
public:
    virtual ~MonoSource() = default;
    virtual double rate() const = 0;
    // Samples the source will give: a hint (0: unknown).
    virtual int64_t length_hint() const = 0;
    // Appends the next block to `out`; false at the end (nothing appended).
    virtual bool next(std::vector<float>& out) = 0;
    // Back to the first sample.
    virtual void rewind() = 0;
    // To sample `at` (from the first); past the end: at the end.
    virtual void seek(int64_t at) = 0;
    // Share of the source given since the last rewind, 0..1.
    virtual double fraction() const = 0;
    // Throws Stopped when the caller has asked to stop; for passes that
    // take their samples from elsewhere.
    virtual void check_stop() const {}
};

// One channel of an open recording, at the rate its header gives or, with
// `rate` above 0, at that one. With `stop` set and true, next() throws
// Stopped.
class FileSource : public MonoSource {
public:
    FileSource(SoundReader& reader, int channel, const std::atomic<bool>* stop = nullptr, double rate = 0)
        : reader_(reader), stop_(stop), rate_(rate > 0 ? rate : reader.info().rate), tame_(!reader.within_full_scale()),
          pick_(reader.info().channels, channel, tame_), per_read_(frames_per_read(reader.info().channels)),
          frames_(reader.info().channels == 1 ? 0 : per_read_ * static_cast<size_t>(reader.info().channels)) {}
    double rate() const override { return rate_; }
    int64_t length_hint() const override { return reader_.frames_hint(); }
    bool next(std::vector<float>& out) override {
        check_stop();
        if (reader_.info().channels == 1) return next_mono(out);
        const size_t got = reader_.read(frames_.data(), per_read_);
        if (got == 0) return false;
        pick_.flow({frames_.data(), got * static_cast<size_t>(reader_.info().channels)}, out);
        return true;
    }
    void rewind() override { reader_.rewind(); }
    void seek(int64_t at) override { reader_.seek(at); }
    void check_stop() const override {
        if (stop_ && stop_->load()) throw Stopped();
    }
    double fraction() const override {
        const auto hint = static_cast<double>(reader_.frames_hint());
        return hint > 0 ? std::min(1.0, static_cast<double>(reader_.frames_read()) / hint) : 0.0;
    }

private:
    // One channel needs no pick: the samples are read in place and tamed there.
    bool next_mono(std::vector<float>& out) {
        const size_t at = out.size();
        out.resize(at + per_read_);
        const size_t got = reader_.read(out.data() + at, per_read_);
        out.resize(at + got);
        if (tame_) tame_in_place({out.data() + at, got});
        return got > 0;
    }
    SoundReader& reader_;
    const std::atomic<bool>* stop_;
    double rate_;
    bool tame_;  // false: the samples read are within full scale already
    ChannelPick pick_;
    size_t per_read_;
    std::vector<float> frames_;
};

// Samples held in memory.
class MemorySource : public MonoSource {
public:
    MemorySource(std::span<const float> x, double rate) : x_(x), rate_(rate) {}
    double rate() const override { return rate_; }
    int64_t length_hint() const override { return static_cast<int64_t>(x_.size()); }
    bool next(std::vector<float>& out) override {
        if (at_ >= x_.size()) return false;
        const size_t n = std::min(READ_FRAMES, x_.size() - at_);
        out.insert(out.end(), x_.begin() + static_cast<std::ptrdiff_t>(at_),
                   x_.begin() + static_cast<std::ptrdiff_t>(at_ + n));
        at_ += n;
        return true;
    }
    void rewind() override { at_ = 0; }
    void seek(int64_t at) override { at_ = static_cast<size_t>(std::clamp<int64_t>(at, 0, static_cast<int64_t>(x_.size()))); }
    double fraction() const override { return x_.empty() ? 1.0 : static_cast<double>(at_) / static_cast<double>(x_.size()); }

private:
    std::span<const float> x_;
    double rate_;
    size_t at_ = 0;
};

}  // namespace tarnu::audio
