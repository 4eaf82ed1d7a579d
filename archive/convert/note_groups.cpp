#include "archive/convert/note_groups.hpp"

#include <cctype>
#include <map>

namespace tarnu::archive {

namespace {

bool digit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }

// The text with each run of digits as one '#': remarks of one kind differ
// only in their figures.
std::string kind_of(const std::string& text) {
    std::string k;
    for (size_t i = 0; i < text.size(); ++i) {
        if (!digit(text[i])) k += text[i];
        else if (i == 0 || !digit(text[i - 1])) k += '#';
    }
    return k;
}

// "a", "a and b", "a, b and c".
std::string joined(const std::vector<std::string>& parts) {
    std::string s;
    for (size_t i = 0; i < parts.size(); ++i) s += (i == 0 ? "" : i + 1 == parts.size() ? " and " : ", ") + parts[i];
    return s;
}

// One line for remarks of one kind: alike, or told apart by their figures.
std::string remark_line(const std::vector<int>& records, const std::vector<std::string>& texts) {
    bool alike = true;
    for (const auto& t : texts) alike = alike && t == texts.front();
    if (alike) return records_text(records) + ": " + texts.front();
    // Alike but for the figures: the same words before the first figure and
    // after the last one, and in between each record's own.
    const std::string& t0 = texts.front();
    size_t first = 0;
    while (first < t0.size() && !digit(t0[first])) ++first;
    size_t tail = 0;  // characters after the last figure
    while (tail < t0.size() && !digit(t0[t0.size() - 1 - tail])) ++tail;
    std::vector<std::string> figures;
    for (const auto& t : texts) figures.push_back(t.substr(first, t.size() - first - tail));
    return records_text(records) + ": " + t0.substr(0, first) + joined(figures) + t0.substr(t0.size() - tail);
}

// A warning about places without a block: where the place's name ends and
// how its time is given; npos when it is another warning.
struct Gap {
    size_t subject_end = std::string::npos;
    const char* marker = nullptr;
    const char* time_word = nullptr;
};
Gap gap_in(const std::string& w) {
    static const std::pair<const char*, const char*> MARKERS[] = {
        {": no block where it should stand (about ", "about "},
        {": no blocks where they should stand (from about ", "from about "},
    };
    for (const auto& [marker, word] : MARKERS) {
        const size_t at = w.find(marker);
        if (at != std::string::npos && !w.empty() && w.back() == ')') return {at, marker, word};
    }
    return {};
}

}  // namespace

std::string number_runs(const std::vector<int>& numbers) {
    std::string s;
    for (size_t i = 0; i < numbers.size();) {
        size_t j = i;
        while (j + 1 < numbers.size() && numbers[j + 1] == numbers[j] + 1) ++j;
        if (!s.empty()) s += ", ";
        if (j >= i + 2) {
            s += std::to_string(numbers[i]) + "-" + std::to_string(numbers[j]);
            i = j + 1;
        } else {
            s += std::to_string(numbers[i]);
            ++i;
        }
    }
    return s;
}

std::string records_text(const std::vector<int>& numbers) {
    return (numbers.size() == 1 ? "record " : "records ") + number_runs(numbers);
}

std::vector<std::string> grouped_remarks(const std::vector<RecordRemark>& remarks) {
    struct Group {
        std::vector<int> records;
        std::vector<std::string> texts;
    };
    std::vector<Group> groups;
    std::map<std::string, size_t> index;
    for (const auto& r : remarks) {
        const auto [it, added] = index.emplace(kind_of(r.text), groups.size());
        if (added) groups.emplace_back();
        groups[it->second].records.push_back(r.record);
        groups[it->second].texts.push_back(r.text);
    }
    std::vector<std::string> lines;
    for (const auto& g : groups) lines.push_back(remark_line(g.records, g.texts));
    return lines;
}

std::vector<std::string> grouped_warnings(const std::vector<std::string>& warnings) {
    std::vector<std::string> lines;
    // For each take's prefix, the line its places go to and the places.
    std::map<std::string, std::pair<size_t, std::vector<std::string>>> places;
    for (const auto& w : warnings) {
        const Gap g = gap_in(w);
        const size_t name = g.marker ? w.rfind("record ", g.subject_end) : std::string::npos;
        // "record 7 copy 2 to record 9 copy 1": the place's name starts at the first "record ".
        const size_t start = name == std::string::npos ? name : w.find("record ");
        if (start == std::string::npos) {
            lines.push_back(w);
            continue;
        }
        const std::string prefix = w.substr(0, start);
        const size_t time = g.subject_end + std::char_traits<char>::length(g.marker);
        const std::string place = w.substr(start, g.subject_end - start) + " (" + g.time_word +
                                  w.substr(time, w.size() - 1 - time) + ")";
        auto [it, added] = places.try_emplace(prefix, lines.size(), std::vector<std::string>{});
        if (added) lines.push_back(w);
        it->second.second.push_back(place);
    }
    for (const auto& [prefix, at] : places) {
        const auto& [line, list] = at;
        if (list.size() < 2) continue;
        std::string joined_places;
        for (const auto& p : list) joined_places += (joined_places.empty() ? "" : "; ") + p;
        lines[line] = prefix + "no block where it should stand, at " + std::to_string(list.size()) +
                      " places: " + joined_places;
    }
    return lines;
}

}  // namespace tarnu::archive
