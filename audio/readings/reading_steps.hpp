// The steps of each reading: one chain of stages from the recording to the
// level changes that are drawn as the canonical signal. Each reading is a
// file of its own in this folder, its stages listed in order: those before
// the local level (front) and those from the slicer on (changes). The
// conditioner (audio/chain/conditioner.hpp) runs whichever reading is
// chosen; the archive engine's run of one over a recording, through the
// converter, is archive/readings/reading.hpp.
#pragma once

#include "audio/chain/change_chain.hpp"
#include "audio/chain/condition.hpp"
#include "audio/chain/front.hpp"

namespace tarnu::audio {

struct ReadingSteps {
    // The stages before the local level for a recording at `rate`.
    FrontStages (*front)(double rate, const ConditionOptions& options);
    // The stages after the slicer.
    ChangeStages (*changes)(const ConditionOptions& options);
};

const ReadingSteps& steps_of(Reading reading);

// Samples per bit at the tape rate.
inline constexpr double SAMPLES_PER_BIT = TAPE_RATE / BIT_RATE;

}  // namespace tarnu::audio
