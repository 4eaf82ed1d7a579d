// The stages of a pass up to the local level: a reading's sample stages
// (resampling, DC removal, filters), then the local level. They may be run
// in two parts on two threads, cut where the reading says.
#pragma once

#include <cstddef>
#include <memory>
#include <span>
#include <vector>

#include "audio/chain/stage.hpp"
#include "audio/filters/local_level.hpp"

namespace tarnu::audio {

// A reading's stages before the local level, in order, and where they may
// be cut in two for two threads.
struct FrontStages {
    std::vector<std::unique_ptr<Stage>> stages;
    size_t cut = 0;
    void add(std::unique_ptr<Stage> s) { stages.push_back(std::move(s)); }
    // The stages so far run before the cut, the ones added after it after.
    void cut_here() { cut = stages.size(); }
};

class Front {
public:
    // `rate`: the recording's; every stage is started with the rate of
    // what comes into it.
    Front(FrontStages stages, double rate, LocalLevel level);
    // Working room for running some of the stages; a thread running some
    // of them has its own.
    struct Buffers {
        std::vector<float> a, b;
    };
    size_t stages() const { return stages_.size(); }
    size_t cut() const { return cut_; }
    // Stages [from, to) before the local level on `in`. What is returned
    // holds until the next call with the same buffers.
    std::span<const float> filter(std::span<const float> in, size_t from, size_t to, Buffers& room);
    // At the end: each of stages [from, to) takes what the one before gave
    // (the first `in`), then gives out what it still holds.
    std::span<const float> filter_drain(std::span<const float> in, size_t from, size_t to, Buffers& room);
    // Samples kept from an earlier pass, straight to the local level.
    void level_flow(std::span<const float> in, std::vector<Leveled>& out) { level_.flow(in, out); }
    void level_drain(std::vector<Leveled>& out) { level_.drain(out); }
    // The first stage of type T, if there is one.
    template <typename T>
    const T* first_of() const {
        for (const auto& s : stages_)
            if (const auto* t = dynamic_cast<const T*>(s.get())) return t;
        return nullptr;
    }

private:
    std::vector<std::unique_ptr<Stage>> stages_;
    size_t cut_ = 0;
    LocalLevel level_;
};

}  // namespace tarnu::audio
