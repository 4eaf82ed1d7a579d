#include "archive/convert/record_places.hpp"

#include <algorithm>

namespace tarnu::archive {

namespace {

// Scan positions count the recording's first sample as 45.
constexpr int64_t SCAN_OFFSET = 45;

// The samples from one record to the next, as the found records space them:
// the median over neighbouring found records (a record lost between two
// counts its share); the nominal spacing when fewer than two were found.
int64_t spacing_of(const std::vector<std::pair<size_t, int64_t>>& found) {
    std::vector<int64_t> steps;
    for (size_t k = 1; k < found.size(); ++k) {
        const auto gap = static_cast<int64_t>(found[k].first - found[k - 1].first);
        const int64_t step = (found[k].second - found[k - 1].second) / gap;
        if (step > 0) steps.push_back(step);
    }
    if (steps.empty()) return NOMINAL_RECORD_SPACING;
    std::nth_element(steps.begin(), steps.begin() + static_cast<std::ptrdiff_t>(steps.size() / 2), steps.end());
    return steps[steps.size() / 2];
}

}  // namespace

std::vector<RecordPlace> record_places(const TapeFileResult& file, int64_t blocks_from, bool by_position) {
    const size_t count = std::max(file.records.size(), static_cast<size_t>(std::max(file.records_used, 0)));
    std::vector<std::pair<size_t, int64_t>> found;  // index, first sample
    for (size_t i = 0; i < file.records.size() && by_position; ++i)
        if (file.records[i].position > SCAN_OFFSET) found.push_back({i, file.records[i].position - SCAN_OFFSET});
    const int64_t spacing = spacing_of(found);
    const int64_t base = blocks_from > 0 ? blocks_from : std::max<int64_t>(0, file.start - SCAN_OFFSET);

    std::vector<RecordPlace> places(count);
    size_t next = 0;  // the first found record at or after i
    for (size_t i = 0; i < count; ++i) {
        while (next < found.size() && found[next].first < i) ++next;
        RecordPlace& p = places[i];
        if (next < found.size() && found[next].first == i) {
            p.from = found[next].second;
        } else if (found.empty()) {
            p.from = base + static_cast<int64_t>(i) * spacing;
        } else {
            // From the nearest found record, before or after.
            const bool after = next < found.size() &&
                               (next == 0 || found[next].first - i < i - found[next - 1].first);
            const auto& [k, s] = after ? found[next] : found[next - 1];
            p.from = s + (static_cast<int64_t>(i) - static_cast<int64_t>(k)) * spacing;
        }
        p.from = std::max<int64_t>(0, p.from);
        if (i < file.records.size()) {
            p.level = file.records[i].evidence();
            p.missing = file.records[i].source == RecordSource::missing;
        } else {
            p.missing = true;
        }
    }
    // Each reaches the next one's start, but no further than a spacing.
    for (size_t i = 0; i < count; ++i) {
        int64_t to = places[i].from + spacing;
        if (i + 1 < count && places[i + 1].from > places[i].from) to = std::min(to, places[i + 1].from);
        places[i].to = to;
    }
    return places;
}

}  // namespace tarnu::archive
