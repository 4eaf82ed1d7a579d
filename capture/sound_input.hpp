// Where a capture takes its samples from: a sound input (a deck on the
// line-in) or a recording played as if it were one.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tarnu::capture {

struct InputFormat {
    double rate = 44100;
    int channels = 2;
};

class SoundInput {
public:
    virtual ~SoundInput() = default;
    virtual InputFormat format() const = 0;
    // Waits for the next frames and appends them (interleaved, full scale
    // 1); false at the end, or when the input failed (failure() says why).
    virtual bool read(std::vector<float>& out) = 0;
    // Empty when the input ended by itself or was stopped.
    virtual std::string failure() const = 0;
    // Ends the input soon; read() then returns false. From any thread.
    virtual void stop() = 0;
    // Gaps in the recording, never hidden: how many times frames were lost
    // because they were not read in time (the reader fell behind, or the
    // sound card's own buffer overflowed), and the frames the input itself
    // had to drop (a sound card does not say how many it dropped).
    virtual int64_t overruns() const { return 0; }
    virtual int64_t frames_lost() const { return 0; }
};

}  // namespace tarnu::capture
