#include "archive/takes/block_places.hpp"

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <optional>
#include <map>
#include <utility>

#include "archive/arbiter/decide_record.hpp"

namespace tarnu::archive {

bool BlockPlace::shares(const BlockPlace& other) const {
    return std::any_of(data.begin(), data.end(), [&](const auto& d) {
        return std::find(other.data.begin(), other.data.end(), d) != other.data.end();
    });
}

void BlockPlace::add(const std::array<uint8_t, 64>& d) {
    if (std::find(data.begin(), data.end(), d) == data.end()) data.push_back(d);
}

std::vector<BlockPlace> block_places(const TapeFileResult& file, const FileViews& views) {
    std::vector<BlockPlace> places(2 * views.records.size());
    for (size_t k = 0; k < views.records.size(); ++k) {
        for (const auto& row : views.records[k])
            for (size_t c = 0; c < 2; ++c)
                if (row[c].block && checksum_good(*row[c].block)) places[2 * k + c].add(data_of(*row[c].block));
        // A rebuilt record has no copy that passes, and its data stands for both.
        if (k < file.records.size() && file.records[k].evidence() == Evidence::rebuilt)
            for (size_t c = 0; c < 2; ++c) places[2 * k + c].add(file.records[k].data);
    }
    return places;
}

bool any_data(const std::vector<BlockPlace>& places) {
    return std::any_of(places.begin(), places.end(), [](const BlockPlace& p) { return p.holds_data(); });
}

namespace {

using Pair = std::pair<int, int>;  // frame place, file place

// The pairs of places that hold the same data. Data that stands at many
// places of both (a record of zeros repeated) pairs its n-th place on one
// side only with those near its n-th on the other, as far as the two
// counts differ and one more: any other pairing would leave more places
// between, and the pairs stay few on any input.
std::vector<Pair> same_data_pairs(const std::vector<BlockPlace>& frame, const std::vector<BlockPlace>& file) {
    std::map<std::array<uint8_t, 64>, std::pair<std::vector<int>, std::vector<int>>> at;
    for (size_t i = 0; i < frame.size(); ++i)
        for (const auto& d : frame[i].data) at[d].first.push_back(static_cast<int>(i));
    for (size_t j = 0; j < file.size(); ++j)
        for (const auto& d : file[j].data)
            if (auto it = at.find(d); it != at.end()) it->second.second.push_back(static_cast<int>(j));
    std::vector<Pair> pairs;
    for (const auto& [d, sides] : at) {
        const auto& [mine, theirs] = sides;
        const int k = static_cast<int>(mine.size()), l = static_cast<int>(theirs.size());
        const int low = std::min(0, l - k) - 1, high = std::max(0, l - k) + 1;
        for (int a = 0; a < k; ++a)
            for (int b = std::max(0, a + low); b <= std::min(l - 1, a + high); ++b)
                pairs.push_back({mine[static_cast<size_t>(a)], theirs[static_cast<size_t>(b)]});
    }
    std::sort(pairs.begin(), pairs.end());
    pairs.erase(std::unique(pairs.begin(), pairs.end()), pairs.end());
    return pairs;
}

// How good a run of pairs is: more pairs first, then fewer changes of the
// offset between the two sides' places. Both copies of a record hold the
// same data, so a place of one side often pairs as well with either copy
// of the other; the run that keeps its offset pairs each copy with itself.
struct RunScore {
    int pairs = 0, changes = 0;
    bool operator<(const RunScore& o) const { return pairs != o.pairs ? pairs < o.pairs : changes > o.changes; }
};

struct Scored {
    RunScore score;
    std::ptrdiff_t pair = -1;  // the run's last pair
    bool operator<(const Scored& o) const { return score < o.score; }
};

// The best of the scores stored at indices below a given one.
class PrefixBest {
public:
    explicit PrefixBest(size_t n) : tree_(n + 1) {}
    void store(size_t index, const Scored& s) {
        for (size_t k = index + 1; k < tree_.size(); k += k & (~k + 1)) tree_[k] = std::max(tree_[k], s);
    }
    Scored below(size_t index) const {
        Scored best;
        for (size_t k = index; k > 0; k -= k & (~k + 1)) best = std::max(best, tree_[k]);
        return best;
    }

private:
    std::vector<Scored> tree_;
};

// The best run of pairs rising on both sides.
std::vector<Pair> best_rising(const std::vector<Pair>& pairs, size_t file_places) {
    // Pairs by frame place; those of one frame place scored before any is
    // stored, so that a run takes at most one of them.
    std::vector<Scored> end(pairs.size());
    std::vector<std::ptrdiff_t> before(pairs.size(), -1);
    PrefixBest by_file(file_places);
    std::map<int, Scored> by_offset;  // the best run so far ending on each offset
    for (size_t from = 0; from < pairs.size();) {
        size_t to = from;
        while (to < pairs.size() && pairs[to].first == pairs[from].first) ++to;
        for (size_t p = from; p < to; ++p) {
            const int offset = pairs[p].second - pairs[p].first;
            Scored s{{1, 0}, -1};
            if (const Scored any = by_file.below(static_cast<size_t>(pairs[p].second)); any.pair >= 0) {
                const Scored moved{{any.score.pairs + 1, any.score.changes + 1}, any.pair};
                s = std::max(s, moved);
            }
            if (const auto it = by_offset.find(offset); it != by_offset.end()) {
                const Scored kept{{it->second.score.pairs + 1, it->second.score.changes}, it->second.pair};
                s = std::max(s, kept);
            }
            before[p] = s.pair;
            end[p] = {s.score, static_cast<std::ptrdiff_t>(p)};
        }
        for (size_t p = from; p < to; ++p) {
            by_file.store(static_cast<size_t>(pairs[p].second), end[p]);
            Scored& o = by_offset[pairs[p].second - pairs[p].first];
            o = std::max(o, end[p]);
        }
        from = to;
    }
    std::ptrdiff_t last = -1;
    for (size_t p = 0; p < pairs.size(); ++p)
        if (last < 0 || end[static_cast<size_t>(last)] < end[p]) last = static_cast<std::ptrdiff_t>(p);
    std::vector<Pair> run;
    for (std::ptrdiff_t p = last; p >= 0; p = before[static_cast<size_t>(p)]) run.push_back(pairs[static_cast<size_t>(p)]);
    std::reverse(run.begin(), run.end());
    return run;
}

int with_data(const std::vector<BlockPlace>& places, int from, int to) {
    int n = 0;
    for (int k = from; k < to; ++k) n += places[static_cast<size_t>(k)].holds_data() ? 1 : 0;
    return n;
}

// The ways of choosing `count` of the numbers from..to-1, each in rising
// order, as long as they are no more than `most`; none when they are more.
std::optional<std::vector<std::vector<int>>> choices(int from, int to, int count, size_t most) {
    std::vector<std::vector<int>> out;
    std::vector<int> pick;
    bool too_many = false;
    const std::function<void(int)> choose = [&](int next) {
        if (too_many) return;
        if (static_cast<int>(pick.size()) == count) {
            if (out.size() == most) too_many = true;
            else out.push_back(pick);
            return;
        }
        for (int k = next; k < to; ++k) {
            pick.push_back(k);
            choose(k + 1);
            pick.pop_back();
        }
    };
    choose(from);
    if (too_many) return std::nullopt;
    return out;
}

// Ways tried for one stretch between two matches: enough for a few blocks
// taken in or lost in a stretch of a whole tape file.
constexpr size_t MOST_WAYS = 4096;
constexpr int MOST_EXTRA = 2;

// Between two matches with not as many places on each side, a few blocks
// were taken in or lost; which ones, the data decide where they can: of
// every way of leaving the extra places of the longer side unpaired, the
// one under which no pairing holds other data and the most records of the
// frame have both their places paired with places that hold the same data
// (the two copies of one record), when no other way does as well and some
// record does. None when that is not so: a pairing left to chance would
// give a record another record's copies.
std::optional<std::vector<Pair>> pair_uneven_gap(const std::vector<BlockPlace>& frame, const std::vector<BlockPlace>& file,
                                                 const std::vector<int>& matched, Pair frame_span, Pair file_span) {
    const int g = frame_span.second - frame_span.first, h = file_span.second - file_span.first;
    const bool file_longer = h > g;
    const int extra = std::abs(h - g);
    if (extra > MOST_EXTRA) return std::nullopt;
    const Pair longer = file_longer ? file_span : frame_span;
    const auto ways = choices(longer.first, longer.second, extra, MOST_WAYS);
    if (!ways) return std::nullopt;
    struct Way {
        int against = 0, records = 0;
        std::vector<Pair> pairs;
    };
    std::optional<Way> best;
    bool tied = false;
    std::vector<int> to_file = matched;
    for (const auto& skip : *ways) {
        Way w;
        for (int i = frame_span.first, j = file_span.first; i < frame_span.second && j < file_span.second; ++i, ++j) {
            while (file_longer && std::find(skip.begin(), skip.end(), j) != skip.end()) ++j;
            while (!file_longer && std::find(skip.begin(), skip.end(), i) != skip.end()) ++i;
            if (i >= frame_span.second || j >= file_span.second) break;
            w.pairs.push_back({i, j});
        }
        for (int i = frame_span.first; i < frame_span.second; ++i) to_file[static_cast<size_t>(i)] = -1;
        for (const auto& [i, j] : w.pairs) {
            to_file[static_cast<size_t>(i)] = j;
            const BlockPlace &a = frame[static_cast<size_t>(i)], &b = file[static_cast<size_t>(j)];
            w.against += a.holds_data() && b.holds_data() && !a.shares(b) ? 1 : 0;
        }
        // The frame's records with a place in the stretch, each once.
        for (int r = frame_span.first / 2; r <= (frame_span.second - 1) / 2; ++r) {
            const size_t i1 = 2 * static_cast<size_t>(r), i2 = i1 + 1;
            if (i2 >= to_file.size() || to_file[i1] < 0 || to_file[i2] < 0) continue;
            if (file[static_cast<size_t>(to_file[i1])].shares(file[static_cast<size_t>(to_file[i2])])) ++w.records;
        }
        const auto better = [](const Way& x, const Way& y) {
            return x.against != y.against ? x.against < y.against : x.records > y.records;
        };
        if (!best || better(w, *best)) {
            best = std::move(w);
            tied = false;
        } else if (!better(*best, w)) {
            tied = true;
        }
    }
    if (!best || tied || best->against > 0 || best->records == 0) return std::nullopt;
    return best->pairs;
}

}  // namespace

PlaceMatch match_places(const std::vector<BlockPlace>& frame, const std::vector<BlockPlace>& file) {
    PlaceMatch m;
    m.to_file.assign(frame.size(), -1);
    const std::vector<Pair> run = best_rising(same_data_pairs(frame, file), file.size());
    if (run.empty()) {
        // No data in common: one tape file all the same when each place
        // holds data on one side at most, and the places are as many.
        bool meet = false;
        for (size_t i = 0; i < frame.size() && i < file.size() && !meet; ++i)
            meet = frame[i].holds_data() && file[i].holds_data();
        if (frame.size() == file.size() && !meet && !frame.empty()) {
            m = match_by_number(frame.size(), file.size());
            m.by_number = true;
        }
        return m;
    }
    const int n = static_cast<int>(frame.size()), f = static_cast<int>(file.size());
    const auto pair = [&](int i, int j) {
        const BlockPlace &a = frame[static_cast<size_t>(i)], &b = file[static_cast<size_t>(j)];
        if (a.holds_data() && b.holds_data() && !a.shares(b)) {
            ++m.against;
            return;
        }
        m.to_file[static_cast<size_t>(i)] = j;
    };
    for (const auto& [i, j] : run) m.to_file[static_cast<size_t>(i)] = j;
    m.agree = static_cast<int>(run.size());
    for (int d = 1; run.front().first - d >= 0 && run.front().second - d >= 0; ++d)
        pair(run.front().first - d, run.front().second - d);
    for (size_t k = 0; k + 1 < run.size(); ++k) {
        const auto [i0, j0] = run[k];
        const auto [i1, j1] = run[k + 1];
        if (i1 - i0 == j1 - j0) {
            for (int d = 1; i0 + d < i1; ++d) pair(i0 + d, j0 + d);
        } else if (const auto gap = pair_uneven_gap(frame, file, m.to_file, {i0 + 1, i1}, {j0 + 1, j1})) {
            for (const auto& [i, j] : *gap) pair(i, j);
        } else {
            m.against += std::min(with_data(frame, i0 + 1, i1), with_data(file, j0 + 1, j1));
        }
    }
    for (int d = 1; run.back().first + d < n && run.back().second + d < f; ++d)
        pair(run.back().first + d, run.back().second + d);
    for (int i = 0; i < n; ++i)
        if (m.to_file[static_cast<size_t>(i)] >= 0 && m.to_file[static_cast<size_t>(i)] != i) m.shifted = true;
    return m;
}

PlaceMatch match_by_number(size_t frame_places, size_t file_places) {
    PlaceMatch m;
    m.to_file.assign(frame_places, -1);
    for (size_t i = 0; i < std::min(frame_places, file_places); ++i) m.to_file[i] = static_cast<int>(i);
    return m;
}

void add_places(std::vector<BlockPlace>& frame, const std::vector<BlockPlace>& file, const PlaceMatch& match) {
    for (size_t i = 0; i < frame.size(); ++i)
        if (const int j = match.to_file[i]; j >= 0)
            for (const auto& d : file[static_cast<size_t>(j)].data) frame[i].add(d);
}

}  // namespace tarnu::archive
