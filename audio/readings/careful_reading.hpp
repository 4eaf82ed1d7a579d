// The careful reading's stages (careful_reading.cpp).
#pragma once

#include "audio/readings/reading_steps.hpp"

namespace tarnu::audio {

FrontStages careful_front(double rate, const ConditionOptions& options);
ChangeStages careful_changes(const ConditionOptions& options);

}  // namespace tarnu::audio
