// A stage run over a whole signal, for callers that hold one.
#pragma once

#include <vector>

#include "audio/chain/stage.hpp"

namespace tarnu::audio {

std::vector<float> run_whole(Stage& stage, const std::vector<float>& x, double rate);

}  // namespace tarnu::audio
