#include "audio/chain/change_chain.hpp"

namespace tarnu::audio {

ChangeChain::ChangeChain(Slicer slicer, ChangeStages stages) : slicer_(std::move(slicer)), stages_(std::move(stages)) {}

void ChangeChain::changes_of(std::span<const Leveled> leveled, bool end, std::vector<double>& out) {
    for (auto& s : stages_)
        if (s->takes_samples()) s->take(leveled);
    c1_.clear();
    slicer_.flow(leveled, c1_);
    for (auto& s : stages_) {
        c2_.clear();
        s->flow(c1_, c2_);
        if (end) s->drain(c2_);
        std::swap(c1_, c2_);
    }
    // Each stage learns how early a change can still reach it.
    double t = slicer_.earliest_out();
    for (auto& s : stages_) {
        s->upstream_at(t);
        t = s->earliest_out(t);
    }
    out.insert(out.end(), c1_.begin(), c1_.end());
}

double ChangeChain::earliest_change() const {
    double t = slicer_.earliest_out();
    for (const auto& s : stages_) t = s->earliest_out(t);
    return t;
}

}  // namespace tarnu::audio
