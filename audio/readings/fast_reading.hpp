// The fast reading's stages (fast_reading.cpp).
#pragma once

#include "audio/readings/reading_steps.hpp"

namespace tarnu::audio {

FrontStages fast_front(double rate, const ConditionOptions& options);
ChangeStages fast_changes(const ConditionOptions& options);

}  // namespace tarnu::audio
