// How far a tape's speed is off its nominal one at most. Cassette decks run
// within a few percent of it, and a tape recorded on one deck and played on
// another may add two such errors; none runs 10 % off. The timing recovery
// follows any speed within it, and a bit rate beyond it is no tape's speed:
// the recording's samples then come at another rate than its file says.
#pragma once

namespace tarnu::audio {

inline constexpr double MOST_SPEED_ERROR = 0.1;

}  // namespace tarnu::audio
