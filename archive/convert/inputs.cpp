#include "archive/convert/inputs.hpp"

#include <algorithm>
#include <array>
#include <filesystem>
#include <map>
#include <sys/stat.h>

#include <system_error>
#include <utility>

#include "wav/input_check.hpp"

namespace tarnu::archive {

namespace fs = std::filesystem;

namespace {

std::string lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

bool hidden(const fs::path& p) {
    const std::string name = p.filename().string();
    return !name.empty() && name[0] == '.';
}

// Recordings under `folder`, sorted by path; a part that cannot be read is
// named in `problems` and the rest still searched.
std::vector<std::string> search(const std::string& folder, std::vector<std::string>& problems) {
    std::vector<std::string> found;
    std::error_code ec;
    fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
    if (ec) {
        problems.push_back(folder + ": the folder cannot be read (" + ec.message() + ")");
        return found;
    }
    for (const fs::recursive_directory_iterator end; it != end; it.increment(ec)) {
        if (ec) {
            problems.push_back(folder + ": a folder inside cannot be read (" + ec.message() + ")");
            break;
        }
        const fs::path& p = it->path();
        if (hidden(p)) {
            if (it->is_directory(ec)) it.disable_recursion_pending();
            continue;
        }
        if (it->is_regular_file(ec) && looks_like_recording(p.string())) found.push_back(p.string());
    }
    std::sort(found.begin(), found.end());
    return found;
}

uint32_t le(const std::vector<uint8_t>& h, size_t at, size_t bytes) {
    uint32_t v = 0;
    for (size_t k = 0; k < bytes; ++k) v |= static_cast<uint32_t>(h[at + k]) << (8 * k);
    return v;
}

// One file, however it is named: its device and inode (links followed), or
// its canonical path when it cannot be looked at.
std::pair<std::string, std::pair<uint64_t, uint64_t>> identity(const std::string& path) {
    struct stat st{};
    if (::stat(path.c_str(), &st) == 0) return {"", {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)}};
    std::error_code ec;
    const fs::path canonical = fs::weakly_canonical(path, ec);
    return {ec ? path : canonical.string(), {0, 0}};
}

}  // namespace

bool is_bit_template(const std::string& path) {
    static const std::array<const char*, 4> names = {"bit0pos1.wav", "bit0neg1.wav", "bit1pos1.wav", "bit1neg1.wav"};
    const std::string name = lower(fs::path(path).filename().string());
    if (std::find(names.begin(), names.end(), name) == names.end()) return false;
    // tarnu refuses a template of more than 64 samples, and a recording of a
    // tape lasts seconds: the two cannot be mistaken for each other.
    constexpr size_t HEADER = 44, MOST_SAMPLES = 64;
    std::vector<uint8_t> h;
    try {
        h = read_input_head(path, HEADER + MOST_SAMPLES + 1);
    } catch (const InputError&) {
        return false;
    }
    if (h.size() < HEADER || h.size() > HEADER + MOST_SAMPLES) return false;
    auto tag = [&](size_t at, const char* t) { return std::equal(t, t + 4, h.begin() + static_cast<long>(at)); };
    return tag(0, "RIFF") && tag(8, "WAVE") && tag(12, "fmt ") && le(h, 16, 4) == 16 && le(h, 20, 2) == 1 &&
           le(h, 22, 2) == 1 && le(h, 24, 4) == 44100 && le(h, 34, 2) == 8 && tag(36, "data") &&
           le(h, 40, 4) <= MOST_SAMPLES;
}

bool looks_like_recording(const std::string& path) {
    static const std::array<const char*, 17> extensions = {".wav", ".wave", ".bwf", ".rf64", ".w64", ".flac",
                                                           ".aif", ".aiff", ".aifc", ".ogg", ".oga", ".opus",
                                                           ".mp3", ".caf",  ".au",   ".snd",  ".tzx"};
    const std::string ext = lower(fs::path(path).extension().string());
    return std::find(extensions.begin(), extensions.end(), ext) != extensions.end();
}

InputList expand_inputs(const std::vector<std::string>& inputs) {
    InputList list;
    // Each file taken, by identity, with the name it was first taken under.
    std::map<std::pair<std::string, std::pair<uint64_t, uint64_t>>, std::string> seen;
    // False when `path` is left out.
    auto take = [&](const std::string& path) {
        if (is_bit_template(path)) {
            list.left_out.push_back(path + ": a bit template file of tarnu, not a recording: left out");
            return false;
        }
        const auto [at, first] = seen.emplace(identity(path), path);
        if (first) {
            list.recordings.push_back(path);
        } else {
            list.left_out.push_back(path + (at->second == path ? ": named again: converted once"
                                                        : ": the same file as " + at->second + ": converted once, under that name"));
        }
        return true;
    };
    for (const auto& in : inputs) {
        std::error_code ec;
        if (fs::is_directory(in, ec)) {
            const auto found = search(in, list.problems);
            bool any = false;
            for (const auto& f : found) any = take(f) || any;
            if (!any)
                list.problems.push_back(in + ": no recording found in the folder" +
                                        (found.empty() ? "" : " (only bit template files)"));
        } else if (const std::string why = input_problem(in); !why.empty()) {
            list.problems.push_back(in + ": " + why);
        } else {
            take(in);
        }
    }
    return list;
}

}  // namespace tarnu::archive
