// The measuring of a long recording over parts of it (Conditioner's
// first pass with a threshold reading).
#include <algorithm>
#include <cmath>
#include <exception>
#include <thread>

#include "audio/chain/conditioner.hpp"
#include "audio/chain/front.hpp"
#include "audio/filters/click_repair.hpp"

namespace tarnu::audio {

// A long recording, read with a threshold reading (fast, filtered), is
// measured over spaced parts of it, an eighth of the whole: the level and
// the shape are figures of the whole recording (a percentile, a share of
// time), which a sample of evenly spaced seconds gives as well as every
// second does. Each part starts a lead-in early, for the filters and the
// local level to settle.
namespace {
constexpr int64_t PART = 44100, PART_EVERY = 8 * PART, PART_LEAD = PART / 4;
}  // namespace

std::vector<Conditioner::Part> Conditioner::parts_of(int64_t expected) const {
    std::vector<Part> parts;
    // Beyond nine hours the header's length is not believed: measured whole.
    constexpr int64_t MOST_PARTS = 4096;
    if (options_.reading() == Reading::careful || expected <= static_cast<int64_t>(keep_at_most_) ||
        expected / PART_EVERY > MOST_PARTS)
        return parts;
    const double per_sample = source_.rate() / TAPE_RATE;
    for (int64_t at = (PART_EVERY - PART) / 2; at + PART <= expected; at += PART_EVERY) {
        const int64_t from = std::max<int64_t>(0, at - PART_LEAD);
        const auto frame = static_cast<int64_t>(std::llround(static_cast<double>(from) * per_sample));
        parts.push_back({frame, at - from, PART});
    }
    return parts;
}

std::vector<float> Conditioner::raw_of(const Part& part) {
    source_.check_stop();
    source_.seek(part.from);
    // The part, its lead-in and as much again after it, for the backward
    // filters' end to fall beyond what is measured.
    const auto want = static_cast<size_t>(std::ceil(static_cast<double>(part.lead + part.samples + PART_LEAD) *
                                                    source_.rate() / TAPE_RATE));
    std::vector<float> raw;
    while (raw.size() < want && source_.next(raw)) {
    }
    if (raw.size() > want) raw.resize(want);
    return raw;
}

std::vector<Leveled> Conditioner::leveled_of(const Part& part, const std::vector<float>& raw,
                                             std::optional<float> fixed) const {
    Front front = this->front(fixed);
    Front::Buffers room;
    std::vector<Leveled> leveled;
    front.level_flow(front.filter_drain(raw, 0, front.stages(), room), leveled);
    front.level_drain(leveled);
    if (const auto* clicks = front.first_of<ClickRepair>()) clicks_in_parts_ += clicks->repaired();
    const auto from = static_cast<size_t>(std::min<int64_t>(part.lead, static_cast<int64_t>(leveled.size())));
    const auto to = static_cast<size_t>(std::min<int64_t>(part.lead + part.samples, static_cast<int64_t>(leveled.size())));
    return {leveled.begin() + static_cast<std::ptrdiff_t>(from), leveled.begin() + static_cast<std::ptrdiff_t>(to)};
}

// The parts in waves, a part a thread: the reading is one after another
// (one source), the filtering side by side, the measuring in order.
void Conditioner::measure_parts(const std::vector<Part>& parts, std::optional<float> fixed, int pass,
                                const std::function<void(std::span<const Leveled>)>& take) {
    const size_t k = static_cast<size_t>(std::clamp(threads_, 1, 3));
    std::vector<std::vector<float>> raw(k);
    std::vector<std::vector<Leveled>> got(k);
    std::vector<std::exception_ptr> failed(k);
    for (size_t i = 0; i < parts.size(); i += k) {
        size_t n = std::min(k, parts.size() - i);
        for (size_t j = 0; j < n; ++j) {
            raw[j] = raw_of(parts[i + j]);
            // Past the end (the header promised more than there is): so
            // are the parts after it.
            if (raw[j].empty()) n = j;
        }
        const bool past_end = n < std::min(k, parts.size() - i);
        auto work = [&](size_t j) {
            try {
                got[j] = leveled_of(parts[i + j], raw[j], fixed);
            } catch (...) {
                failed[j] = std::current_exception();
            }
        };
        std::vector<std::thread> others;
        for (size_t j = 1; j < n; ++j) others.emplace_back(work, j);
        work(0);
        for (auto& t : others) t.join();
        for (size_t j = 0; j < n; ++j) {
            if (failed[j]) std::rethrow_exception(failed[j]);
            take(got[j]);
        }
        if (progress_)
            progress_(std::min(0.45, 0.25 * pass + 0.25 * static_cast<double>(i + n) / static_cast<double>(parts.size())));
        if (past_end) break;
    }
}

}  // namespace tarnu::audio
