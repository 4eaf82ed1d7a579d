// A second-order filter run forwards and then backwards, so that its phase
// shifts cancel and no level change moves against another.
//
// The recording is filtered in blocks, each on its own: forwards from rest
// a look-ahead before the block's start, backwards from rest a look-ahead
// past its end. The look-ahead is long enough for the filter's memory of
// what lies beyond it to die away below double resolution (from the radius
// of its poles), so the blocks join as if the whole recording had been run
// through at once; the recording's own start and end are filtered from rest
// as before. Blocks being independent, several run side by side, which
// keeps the processor busy where one filter would wait on its own results.
#pragma once

#include <cstddef>
#include <cstdint>

#include "audio/filters/biquad.hpp"
#include "audio/chain/stage.hpp"

namespace tarnu::audio {

class BothWays : public Stage {
public:
    explicit BothWays(Biquad filter, size_t block = 8192);
    void flow(std::span<const float> in, std::vector<float>& out) override;
    void drain(std::vector<float>& out) override;
    size_t lookahead() const { return lookahead_; }

private:
    // Filters N blocks side by side, the first starting at next_.
    template <size_t N>
    void blocks(std::vector<float>& out);
    template <size_t N>
    void lanes(std::vector<float>& out);
    // One block alone (the recording's first and last).
    void solo_block(uint64_t until, uint64_t back_from, std::vector<float>& out);
    void forget();
    Biquad filter_;
    size_t block_, lookahead_;
    std::vector<float> held_;   // input from base_ on
    uint64_t base_ = 0, next_ = 0;
    std::vector<float> scratch_;
};

}  // namespace tarnu::audio
