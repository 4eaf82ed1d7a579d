#include "archive/takes/match_files.hpp"

#include <algorithm>
#include <map>
#include <numeric>
#include <set>
#include <tuple>

namespace tarnu::archive {

namespace {

using Places = std::vector<std::vector<std::vector<BlockPlace>>>;
using FileKey = std::pair<size_t, size_t>;  // take, file

// How many places agree between two files that are one tape file, for
// every such pair of files of two takes: files that share data, and files
// of as many places that share none (matched by number, agreeing in 0).
class Agreement {
public:
    explicit Agreement(const Places& places) {
        std::map<std::array<uint8_t, 64>, std::set<FileKey>> holders;
        for (size_t t = 0; t < places.size(); ++t)
            for (size_t f = 0; f < places[t].size(); ++f)
                for (const auto& p : places[t][f])
                    for (const auto& d : p.data) holders[d].insert({t, f});
        std::set<std::pair<FileKey, FileKey>> compared;
        const auto compare = [&](const FileKey& a, const FileKey& b) {
            if (a.first == b.first || !compared.insert({a, b}).second) return;
            const PlaceMatch m = match_places(places[a.first][a.second], places[b.first][b.second]);
            if (!m.same_file()) return;
            agree_[{a, b}] = agree_[{b, a}] = m.agree;
            linked_.insert({a.first, b.first});
            linked_.insert({b.first, a.first});
        };
        for (const auto& [d, files] : holders)
            for (auto a = files.begin(); a != files.end(); ++a)
                for (auto b = std::next(a); b != files.end(); ++b) compare(*a, *b);
        for (size_t t = 0; t < places.size(); ++t)
            for (size_t u = t + 1; u < places.size(); ++u)
                for (size_t f = 0; f < places[t].size(); ++f)
                    for (size_t g = 0; g < places[u].size(); ++g)
                        if (places[t][f].size() == places[u][g].size()) compare({t, f}, {u, g});
    }
    // -1: not one tape file.
    int between(const FileKey& a, const FileKey& b) const {
        const auto it = agree_.find({a, b});
        return it == agree_.end() ? -1 : it->second;
    }
    bool linked(size_t t, size_t u) const { return linked_.count({t, u}) > 0; }

private:
    std::map<std::pair<FileKey, FileKey>, int> agree_;
    std::set<std::pair<size_t, size_t>> linked_;  // takes
};

bool holds_data(const std::vector<std::vector<BlockPlace>>& files) {
    return std::any_of(files.begin(), files.end(), [](const auto& f) { return any_data(f); });
}

// The takes linked by shared tape files that are the most, the first on a tie.
std::vector<size_t> largest_linked(const Places& places, const Agreement& agreement) {
    const size_t T = places.size();
    std::vector<size_t> group(T);
    std::iota(group.begin(), group.end(), size_t{0});
    const auto root = [&](size_t t) {
        while (group[t] != t) t = group[t];
        return t;
    };
    for (size_t t = 0; t < T; ++t)
        for (size_t u = t + 1; u < T; ++u)
            if (agreement.linked(t, u)) group[std::max(root(t), root(u))] = std::min(root(t), root(u));
    std::map<size_t, std::vector<size_t>> members;
    for (size_t t = 0; t < T; ++t)
        if (holds_data(places[t])) members[root(t)].push_back(t);
    std::vector<size_t> best;
    for (const auto& [r, list] : members)
        if (list.size() > best.size()) best = list;
    return best;
}

int slot_agreement(const FileSlot& slot, const FileKey& file, const Agreement& agreement) {
    int best = -1;
    for (const TakeFile& m : slot) best = std::max(best, agreement.between({m.take, m.file}, file));
    return best;
}

bool slot_has_take(const FileSlot& slot, size_t t) {
    return std::any_of(slot.begin(), slot.end(), [t](const TakeFile& m) { return m.take == t; });
}

// Take t's files on the slots they match, each slot and file once, the
// best agreement first (nearest in order on a tie). -1: none.
std::vector<int> assign_by_data(const std::vector<FileSlot>& slots, size_t t, size_t files, const Agreement& agreement) {
    std::vector<std::tuple<int, size_t, size_t, size_t>> options;  // -agreement, distance in order, slot, file
    for (size_t s = 0; s < slots.size(); ++s)
        for (size_t f = 0; f < files; ++f)
            if (const int a = slot_agreement(slots[s], {t, f}, agreement); a >= 0)
                options.push_back({-a, s > f ? s - f : f - s, s, f});
    std::sort(options.begin(), options.end());
    std::vector<int> at(files, -1);
    std::vector<bool> taken(slots.size(), false);
    for (const auto& [a, distance, s, f] : options) {
        if (taken[s] || at[f] >= 0) continue;
        taken[s] = true;
        at[f] = static_cast<int>(s);
    }
    return at;
}

// A file with no data: the first slot between its neighbours' that this
// take does not hold yet and that has as many places; -1 none.
int slot_by_order(const std::vector<FileSlot>& slots, const Places& places, size_t t, size_t f, int before, int after) {
    for (int s = before + 1; s < after; ++s) {
        const FileSlot& slot = slots[static_cast<size_t>(s)];
        if (slot_has_take(slot, t)) continue;
        for (const TakeFile& m : slot)
            if (places[m.take][m.file].size() == places[t][f].size()) return s;
    }
    return -1;
}

void place_take(std::vector<FileSlot>& slots, const Places& places, size_t t, const Agreement& agreement) {
    const size_t F = places[t].size();
    std::vector<int> at = assign_by_data(slots, t, F, agreement);
    for (size_t f = 0; f < F; ++f) {
        if (at[f] >= 0) continue;
        int before = -1;
        for (size_t g = f; g-- > 0;)
            if (at[g] >= 0) {
                before = at[g];
                break;
            }
        int after = static_cast<int>(slots.size());
        for (size_t g = f + 1; g < F; ++g)
            if (at[g] >= 0 && at[g] > before) {
                after = at[g];
                break;
            }
        if (!any_data(places[t][f])) at[f] = slot_by_order(slots, places, t, f, before, after);
        if (at[f] >= 0) continue;
        // A tape file the other takes lack, where this take holds it.
        const int s = before >= 0 ? before + 1 : std::min(after, static_cast<int>(slots.size()));
        slots.insert(slots.begin() + s, FileSlot{});
        for (int& a : at)
            if (a >= s) ++a;
        at[f] = s;
    }
    for (size_t f = 0; f < F; ++f) slots[static_cast<size_t>(at[f])].push_back({t, f});
}

}  // namespace

FileMatching match_files(const Places& places) {
    FileMatching out;
    const Agreement agreement(places);
    const std::vector<size_t> linked = largest_linked(places, agreement);
    const size_t with_data = static_cast<size_t>(
        std::count_if(places.begin(), places.end(), [](const auto& files) { return holds_data(files); }));
    // Takes that each hold data of their own and share none: no tape to merge.
    if (with_data >= 2 && linked.size() < 2) {
        for (size_t t = 0; t < places.size(); ++t)
            if (holds_data(places[t])) out.apart.push_back(t);
        return out;
    }
    for (size_t t = 0; t < places.size(); ++t) {
        const bool in = !holds_data(places[t]) || std::find(linked.begin(), linked.end(), t) != linked.end();
        (in ? out.merged : out.apart).push_back(t);
    }
    // The takes with data first: a take without any has only order to go by.
    std::vector<size_t> order;
    for (size_t t : out.merged)
        if (holds_data(places[t])) order.push_back(t);
    for (size_t t : out.merged)
        if (!holds_data(places[t])) order.push_back(t);
    for (size_t t : order) place_take(out.slots, places, t, agreement);
    // Each tape file's takes in take order.
    for (auto& slot : out.slots)
        std::sort(slot.begin(), slot.end(), [](const TakeFile& a, const TakeFile& b) { return a.take < b.take; });
    return out;
}

}  // namespace tarnu::archive
