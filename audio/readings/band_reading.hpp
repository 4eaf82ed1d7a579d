// The band reading's stages (band_reading.cpp).
#pragma once

#include "audio/readings/reading_steps.hpp"

namespace tarnu::audio {

FrontStages band_front(double rate, const ConditionOptions& options);
ChangeStages band_changes(const ConditionOptions& options);

}  // namespace tarnu::audio
