// A recording played as if it were a sound input (`capture --from FILE`):
// its frames exactly as audio/input's reader gives them for the file (all
// channels, at the rate its header gives), in blocks of about 10 ms, at the
// pace of the tape playing, a multiple of it, or as fast as they are read.
// What capture makes of them is then what convert makes of the file.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>

#include "audio/input/audio_input.hpp"
#include "capture/sound_input.hpp"

namespace tarnu::capture {

class FileInput : public SoundInput {
public:
    // `speed` 1: real time; 2: twice as fast; 0: no waiting at all. Opens
    // and checks the file: throws audio::AudioError (the reason only, as the
    // reader gives it) when it cannot be read.
    FileInput(const std::string& path, double speed);

    InputFormat format() const override;
    bool read(std::vector<float>& out) override;
    std::string failure() const override { return failure_; }
    void stop() override { stop_ = true; }

    int64_t frames_read() const { return reader_.frames_read(); }
    // The frames in one block.
    size_t block_frames() const { return block_; }

private:
    // Sleeps until `frames` frames are due at the speed asked for; false
    // when stopped meanwhile.
    bool wait_until_due(int64_t frames);

    std::string path_;
    audio::SoundReader reader_;
    double speed_;
    size_t block_;
    std::vector<float> buffer_;
    std::atomic<bool> stop_{false};
    bool started_ = false, ended_ = false;
    std::chrono::steady_clock::time_point start_;
    std::string failure_;
};

}  // namespace tarnu::capture
