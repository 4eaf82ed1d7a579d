// Playing a TZX image as a tape player does: the blocks in order (loops
// repeated), each turned into spans of one level, in T-states. A pulse turns
// the level over and holds it (the first goes high); a direct recording
// gives the level itself; a pause is silence, which a player plays as one
// more pulse: it turns the level over and holds it until the next pulse
// turns it again; a set-level block gives the level of the pulse that
// follows it (as the Fuse emulator's tape library, behind tape2wav, plays
// them all). The whole image is checked when the player is made, so that a
// damaged or endless one is refused before a sample is played.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tzx/blocks.hpp"

namespace tarnu::tzx {

// The largest image read: three hours of direct recording at 44.1 kHz, a
// bit a sample, take 60 MB; a cassette written as pulses takes a few
// hundred kilobytes.
inline constexpr size_t MOST_FILE_BYTES = 64u << 20;
// A stop of the tape (a pause block of 0 ms) plays as this much silence:
// the gap the user leaves before starting the tape again.
inline constexpr int64_t STOP_SECONDS = 5;
// What an image may play for: longer than any cassette (both sides of a
// C120 are two hours); a few bytes can announce years of tone.
inline constexpr int64_t MOST_SECONDS = 3 * 3600;
// Pulses and samples an image may hold, loops counted: several times what
// three hours of the densest signal need, so that a loop of empty pulses
// cannot keep the player busy for ever.
inline constexpr uint64_t MOST_EVENTS = 2'000'000'000;

struct Span {
    int level = 0;           // -1 low, +1 high, 0 silence
    uint64_t t_states = 0;   // never 0
    int held = 0;            // in silence: the level a player's output stays at (-1 or +1)
};

// What a check of the whole image found.
struct Summary {
    int major = 0, minor = 0;
    int blocks = 0;                 // in the file, each once
    uint64_t t_states = 0;          // played, loops counted
    uint64_t events = 0;            // pulses and samples played
    std::vector<std::string> texts; // text descriptions, in order
    double seconds() const { return static_cast<double>(t_states) / static_cast<double>(T_STATES_PER_SECOND); }
};

class Player {
public:
    // Checks the whole image; throws TzxError with the reason.
    explicit Player(std::vector<uint8_t> file);
    const Summary& summary() const { return summary_; }
    // The next span; false at the end of the tape.
    bool next(Span& out);
    // Back to the start of the tape.
    void rewind();

private:
    enum class Stage { between, pulses, samples, csw, pause };
    bool begin_block();
    uint32_t pulse_length(uint64_t k) const;
    bool next_samples(Span& out);
    bool next_csw(Span& out);
    Span pulse(uint64_t t_states);

    std::vector<uint8_t> file_;
    Summary summary_;
    size_t offset_ = HEADER_BYTES;
    int number_ = 0;
    // The loop being played: where its blocks start, and the repetitions left after this one.
    size_t loop_offset_ = 0;
    int loop_number_ = 0;
    uint32_t loop_left_ = 0;
    bool in_loop_ = false;
    Block block_;
    Stage stage_ = Stage::between;
    uint64_t k_ = 0, count_ = 0;    // pulses (or samples) of the block played, and in all
    size_t csw_at_ = 0;             // the next pulse's byte in a CSW block
    uint64_t csw_samples_ = 0;      // CSW samples played so far in the block
    int level_ = -1;
};

}  // namespace tarnu::tzx
