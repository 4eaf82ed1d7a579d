#include "archive/convert/naming.hpp"

#include "formats/ti_name.hpp"

#include <algorithm>
#include <filesystem>
#include <set>

namespace tarnu::archive {

namespace {

std::string lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

std::string stem_of(const std::string& path) {
    std::string s = std::filesystem::path(path).stem().string();
    return s.empty() || s == "." || s == ".." ? "recording" : s;
}

std::string number_text(int number, int width) {
    std::string n = std::to_string(number);
    if (static_cast<int>(n.size()) < width) n.insert(0, static_cast<size_t>(width) - n.size(), '0');
    return n;
}

// What a TI disk name can hold. A folder name is a stem already: a period
// in it is kept as '_' rather than taken for an extension.
std::string ti_characters(std::string_view name) {
    std::string s(name);
    std::replace(s.begin(), s.end(), '.', '_');
    return formats::ti_name(s);
}

}  // namespace

std::string fitted_name(std::string_view base, std::string_view suffix) {
    const size_t room = NAME_MAX_BYTES > suffix.size() ? NAME_MAX_BYTES - suffix.size() : 0;
    size_t cut = std::min(base.size(), room);
    // Not inside a UTF-8 sequence: back to the first byte of its character.
    if (cut < base.size())
        while (cut > 0 && (static_cast<unsigned char>(base[cut]) & 0xC0) == 0x80) --cut;
    std::string name(base.substr(0, cut));
    name += suffix;
    return name;
}

std::vector<std::string> folder_names(const std::vector<std::string>& recordings) {
    std::vector<std::string> stems;
    std::set<std::string> taken;  // lower case
    for (const auto& r : recordings) {
        stems.push_back(stem_of(r));
        taken.insert(lower(stems.back()));
    }
    std::vector<std::string> names;
    std::set<std::string> given;
    for (const auto& stem : stems) {
        std::string name = stem;
        for (int k = 2; given.count(lower(name)) != 0; ++k) {
            name = fitted_name(stem, "-" + std::to_string(k));
            if (taken.count(lower(name)) != 0) name = stem;  // another recording's own stem: try the next
        }
        given.insert(lower(name));
        names.push_back(name);
    }
    return names;
}

int number_width(int files) { return std::max(2, static_cast<int>(std::to_string(std::max(files, 0)).size())); }

std::string tape_file_stem(const std::string& folder, int number, int width, bool complete) {
    return tape_file_name(folder, number, width, complete, "");
}

std::string tape_file_name(const std::string& folder, int number, int width, bool complete,
                           std::string_view extension) {
    std::string suffix = "-" + number_text(number, width) + (complete ? "" : "-incomplete");
    suffix += extension;
    return fitted_name(folder, suffix);
}

std::string ti_file_name(std::string_view folder, int number, int width) {
    const std::string suffix = "-" + number_text(number, width);
    const std::string base = ti_characters(folder);
    if (suffix.size() >= 10) return suffix.substr(suffix.size() - std::min<size_t>(suffix.size(), 10));
    return base.substr(0, 10 - suffix.size()) + suffix;
}

std::string ti_volume_name(std::string_view folder) { return ti_characters(folder); }

std::string name_problem(const std::vector<std::string>& names) {
    std::vector<std::string> folded;
    for (const auto& n : names) {
        if (n.empty()) return "a name is empty";
        if (n == "." || n == "..") return "\"" + n + "\" names no file";
        if (n.size() > 200) return "a name is longer than 200 bytes";
        for (const char c : n) {
            if (c == '/') return "\"" + n + "\" holds a '/' (a name, not a path, is wanted)";
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return "a name holds a control character";
        }
        std::string f = n;
        for (char& c : f)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (std::find(folded.begin(), folded.end(), f) != folded.end()) return "\"" + n + "\" is given twice";
        folded.push_back(f);
    }
    return {};
}

}  // namespace tarnu::archive
