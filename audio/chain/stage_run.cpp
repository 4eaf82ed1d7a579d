#include "audio/chain/stage_run.hpp"

namespace tarnu::audio {

std::vector<float> run_whole(Stage& stage, const std::vector<float>& x, double rate) {
    std::vector<float> out;
    out.reserve(x.size());
    stage.start(rate);
    stage.flow(x, out);
    stage.drain(out);
    return out;
}

}  // namespace tarnu::audio
