// The filtered reading's stages (filtered_reading.cpp).
#pragma once

#include "audio/readings/reading_steps.hpp"

namespace tarnu::audio {

FrontStages filtered_front(double rate, const ConditionOptions& options);
ChangeStages filtered_changes(const ConditionOptions& options);

}  // namespace tarnu::audio
