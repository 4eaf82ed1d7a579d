#include "tests/support.hpp"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <unistd.h>

#include "fiad/fiad_header.hpp"
#include "wav/wav_write.hpp"

namespace tarnu::test {

namespace fs = std::filesystem;

namespace {
// These tests run the program as it runs where no desktop is: a wave display
// asked for stays in the terminal instead of opening a window on the
// desktop of whoever runs them. The window has tests of its own.
const bool no_desktop = [] {
    ::unsetenv("DISPLAY");
    ::unsetenv("WAYLAND_DISPLAY");
    return true;
}();
}  // namespace

void write_bytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path);
}

std::vector<uint8_t> read_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool exists(const std::string& path) { return fs::exists(fs::symlink_status(path)); }

void write_recording(const std::string& path, const std::vector<uint8_t>& samples) {
    write_bytes(path, canonical_wav(samples));
}

Session& Session::go() {
    try {
        status = conv->run();
    } catch (const FileError& e) {
        error = e.what();
        status = 1;
    }
    return *this;
}

std::string Session::row(int r) const {
    std::string t(console.screen().row_text(r));
    const size_t end = t.find_last_not_of(' ');
    return end == std::string::npos ? std::string() : t.substr(0, end + 1);
}

std::unique_ptr<Session> convert(const std::vector<uint8_t>& recording, std::vector<std::string> replies) {
    write_recording("tape.wav", recording);
    auto s = std::make_unique<Session>(std::move(replies));
    s->go();
    return s;
}

std::vector<uint8_t> expected_fiad(const std::string& name, const std::vector<uint8_t>& data,
                                   const std::vector<uint8_t>& filler) {
    const size_t records = (data.size() + 63) / 64;
    const SectorLayout layout = sector_layout(static_cast<double>(records));
    const auto header = fiad_header(name, layout);
    std::vector<uint8_t> out(header.begin(), header.end());
    std::vector<uint8_t> body(data);
    body.resize(records * 64, 0);
    for (size_t i = 0; body.size() < static_cast<size_t>(layout.sectors) * 256; ++i)
        body.push_back(i < filler.size() ? filler[i] : 0);
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

std::string data_file(const std::string& name) { return std::string(TARNU_TEST_DATA) + "/" + name; }

}  // namespace tarnu::test
