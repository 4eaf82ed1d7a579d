#include "audio/chain/front.hpp"

#include <algorithm>

namespace tarnu::audio {

Front::Front(FrontStages stages, double rate, LocalLevel level)
    : stages_(std::move(stages.stages)), cut_(std::min(stages.cut, stages_.size())), level_(std::move(level)) {
    for (auto& s : stages_) {
        s->start(rate);
        rate = s->output_rate();
    }
    level_.start(rate);
}

std::span<const float> Front::filter(std::span<const float> in, size_t from, size_t to, Buffers& room) {
    std::span<const float> cur = in;
    for (size_t i = from; i < to; ++i) {
        std::vector<float>& next = (i - from) % 2 ? room.b : room.a;
        next.clear();
        stages_[i]->flow(cur, next);
        cur = next;
    }
    return cur;
}

std::span<const float> Front::filter_drain(std::span<const float> in, size_t from, size_t to, Buffers& room) {
    room.a.assign(in.begin(), in.end());
    for (size_t i = from; i < to; ++i) {
        room.b.clear();
        stages_[i]->flow(room.a, room.b);
        stages_[i]->drain(room.b);
        std::swap(room.a, room.b);
    }
    return room.a;
}

}  // namespace tarnu::audio
