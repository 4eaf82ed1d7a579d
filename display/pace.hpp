// The pace at which the window draws the samples: the tape's own speed
// (44,100 samples a second) times 1, 2, 4 ... 64, or as fast as the
// decoder goes; paused; or at full speed until the next tape file begins.
// Only the drawing waits: what is decoded is the same at every pace.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tarnu {

class Pace {
public:
    static constexpr double TAPE_RATE = 44100;
    static constexpr int FRAMES_PER_SECOND = 60;
    // The factor that stands for full speed.
    static constexpr int FULL = 0;
    // How many passes go by between two looks at full speed.
    static constexpr unsigned FULL_SPEED_PASSES = 4096;

    // `factor` is 1, 2, 4 ... 64 or FULL.
    explicit Pace(int factor = 1);
    // The factor a command line names: "1" or "1x" to "64" or "64x" (powers
    // of two), "max" for full speed; nullopt for anything else.
    static std::optional<int> parse(std::string_view text);

    // The keys: + and - step through 1x ... 64x and full speed; space
    // pauses and goes on; N runs at full speed until a tape file begins
    // (the count of tape files begun so far is given, and then kept up to
    // date by files_begun).
    void faster();
    void slower();
    void toggle_pause() { paused_ = !paused_; }
    void to_next_file(uint64_t files_begun_now);
    void files_begun(uint64_t n);

    int factor() const;  // the chosen factor, FULL for full speed
    bool paused() const { return paused_; }
    bool to_next() const { return to_next_; }
    // Whether the samples go by without waiting (when not paused).
    bool full_speed() const { return to_next_ || factor() == FULL; }
    // What the status line shows, at most WIDTH characters.
    static constexpr int WIDTH = 16;
    std::string text() const;
    // Passes between two frames: a frame's worth of samples at this pace.
    unsigned passes_per_frame() const;

    // The timeline: the wall time, in seconds, at which `passes` samples
    // after the last restart are due. Restarted after every change of pace,
    // a pause and a question, so that nothing is made up for later.
    void restart(double now, uint64_t passes) {
        origin_time_ = now;
        origin_passes_ = passes;
    }
    double due(uint64_t passes) const;

private:
    int step_ = 0;  // index into the factors; one past the last is full speed
    bool paused_ = false;
    bool to_next_ = false;
    uint64_t files_at_next_ = 0;
    double origin_time_ = 0;
    uint64_t origin_passes_ = 0;
};

}  // namespace tarnu
