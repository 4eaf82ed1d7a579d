#include "measure/damage/known_data.hpp"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "formats/file_form.hpp"

namespace tarnu::kit {

namespace fs = std::filesystem;

namespace {
std::vector<uint8_t> read_all(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + p.string());
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}
}  // namespace

KnownData known_data(const std::string& wav_path) {
    const fs::path wav(wav_path);
    const std::string name = wav.filename().string();
    const fs::path stem = wav.parent_path() / name.substr(0, name.find('.'));
    fs::path dat = stem, fiad = stem;
    dat += ".dat";
    fiad += ".fiad";
    if (fs::exists(dat)) return {read_all(dat), true};
    return {formats::tape_data(read_all(fiad), formats::FileForm::Fiad), false};
}

bool holds(const std::vector<std::vector<uint8_t>>& files, const KnownData& known) {
    if (files.size() != 1) return false;
    const auto& got = files[0];
    if (known.whole_records) return got == known.data;
    const size_t records = (known.data.size() + 63) / 64;
    return got.size() == 64 * records && std::equal(known.data.begin(), known.data.end(), got.begin());
}

}  // namespace tarnu::kit
