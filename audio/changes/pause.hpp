// Where the drawn clock takes up again after a pause in the level changes.
//
// The timing recovery and the cell decisions draw every change on the
// nominal clock, so the drawn changes run ahead of or behind the recording
// by its speed error (a tape 0.6 % slow is 60 ms behind after 10 s). A
// pause of more than four bits ends a run of changes. Between tape files
// the next run starts at its own time, which puts the drawn clock back on
// the recording's. Inside a tape file a pause is a dropout, and there a
// jump of the drawn clock would add or take away bits that the copies never
// had: after 10 s of a tape 2 % slow, 275 bits of nothing, and every block
// after it out of its place. So a pause no longer than a dropout, after
// tape signal that has run long enough for its speed to be known (a tape
// file's leader alone lasts seconds), is drawn as its own length in bits
// at that speed, and the clock runs on. Hiss between tape files, of which
// the squelch leaves short scraps, starts every scrap anew as before: each
// reading of a stretch then takes up the clock where the leader begins,
// and their blocks stand at the same places.
#pragma once

#include <algorithm>
#include <cmath>

#include "audio/chain/tape_speed.hpp"

namespace tarnu::audio {

// A pause of more than this many half bits without a change ends a run.
inline constexpr double PAUSE_HALVES = 8;
// The longest pause drawn at its own length: 64 bits, about 46 ms (a
// dropout of a worn tape lasts a few ms to a few tens of ms; between two
// tape files the tape is silent for longer).
inline constexpr double DROPOUT_HALVES = 128;
// The clock runs on over a dropout only after this many half bits of tape
// signal since it last started (512 bits, 0.37 s), at a speed within
// MOST_SPEED_ERROR (10 %) of the nominal one.
inline constexpr double ESTABLISHED_HALVES = 1024;

// The pause from `last_in` to `t` is a dropout the clock runs on over: the
// clock started at `since`, `half` is the half-bit length it measured (0:
// none).
inline bool runs_on(double t, double last_in, double since, double half, double nominal) {
    return half > 0 && std::fabs(half / nominal - 1) <= MOST_SPEED_ERROR && t - last_in <= DROPOUT_HALVES * half &&
           last_in - since >= ESTABLISHED_HALVES * nominal;
}

// Where the first change after a pause is drawn: `t` is its time, `last_in`
// the time of the change before the pause, `drawn` where that one was
// drawn, `since` and `half` as for runs_on, `nominal` the drawn half bit.
inline double after_pause(double t, double last_in, double drawn, double since, double half, double nominal) {
    if (runs_on(t, last_in, since, half, nominal))
        return drawn + std::max(PAUSE_HALVES, std::nearbyint((t - last_in) / half)) * nominal;
    return std::max(t, drawn + PAUSE_HALVES * nominal);
}

}  // namespace tarnu::audio
