#include "audio/chain/condition.hpp"

#include "audio/chain/conditioner.hpp"

namespace tarnu::audio {

std::vector<double> find_changes(const std::vector<float>& x, const ConditionOptions& options, Conditioned* stats) {
    MemorySource source(x, TAPE_RATE);
    Conditioner c(source, options);
    std::vector<double> changes = c.all_changes();
    if (stats) static_cast<ConditionStats&>(*stats) = c.stats();
    return changes;
}

ConditionOptions keep_timing_options() {
    ConditionOptions o;
    o.retime = false;
    o.lowpass_hz = 4000;
    o.hum_cutoff_hz = 0;
    o.rest_hysteresis = false;
    return o;
}

Conditioned condition(const std::vector<float>& x, const ConditionOptions& options) {
    MemorySource source(x, TAPE_RATE);
    Conditioner c(source, options);
    Conditioned out;
    out.samples.reserve(x.size());
    uint8_t block[65536];
    while (const size_t n = c.read(block, sizeof block)) out.samples.insert(out.samples.end(), block, block + n);
    static_cast<ConditionStats&>(out) = c.stats();
    return out;
}

}  // namespace tarnu::audio
