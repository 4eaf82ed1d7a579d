// The stages of a reading from the slicer on: the slicer finds the level
// changes in the samples with their local level, then each change stage in
// turn (glitches, squelch, timing recovery or cell decisions) takes what
// the one before gave. A stage that weighs the changes against the signal
// (ChangeStage::takes_samples) gets every sample before the changes found
// in it.
#pragma once

#include <memory>
#include <span>
#include <vector>

#include "audio/chain/stage.hpp"
#include "audio/changes/slicer.hpp"

namespace tarnu::audio {

using ChangeStages = std::vector<std::unique_ptr<ChangeStage>>;

class ChangeChain {
public:
    ChangeChain(Slicer slicer, ChangeStages stages);
    // Level changes of one block of samples, through every stage; `end`:
    // the last block, after which each stage gives out what it held.
    void changes_of(std::span<const Leveled> leveled, bool end, std::vector<double>& out);
    // How early a change can come out of the last stage from now on.
    double earliest_change() const;
    // The changes the stages of type T dropped.
    template <typename T>
    size_t dropped() const {
        size_t n = 0;
        for (const auto& s : stages_)
            if (const auto* t = dynamic_cast<const T*>(s.get())) n += t->dropped();
        return n;
    }

    // The first stage of type T, if there is one.
    template <typename T>
    const T* first_of() const {
        for (const auto& s : stages_)
            if (const auto* t = dynamic_cast<const T*>(s.get())) return t;
        return nullptr;
    }

private:
    Slicer slicer_;
    ChangeStages stages_;
    std::vector<double> c1_, c2_;
};

}  // namespace tarnu::audio
