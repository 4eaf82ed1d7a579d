#include "measure/bench/bench_support.hpp"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>

#include "app/converter.hpp"
#include "fiad/fiad_header.hpp"
#include "synth/tape_synth.hpp"
#include "wav/wav_write.hpp"

namespace tarnu::bench {

namespace fs = std::filesystem;

namespace {
constexpr double RATE = 44100.0;
constexpr double GAP = 5.0;      // silence after each tape file
constexpr double LEAD_IN = 0.5;  // silence before the first

// Seconds of signal that a tape file of `records` records takes.
double tape_seconds(int records) {
    const double bytes = synth::LEADER_BYTES + 3 + records * 2.0 * (8 + 1 + synth::RECORD_SIZE + 1);
    return bytes * 8 / 1379.0;
}

std::vector<uint8_t> random_bytes(size_t n, uint32_t seed) {
    std::vector<uint8_t> out(n);
    uint32_t x = seed * 2654435761u + 1u;
    for (auto& b : out) {
        x = x * 1664525u + 1013904223u;
        b = static_cast<uint8_t>(x >> 24);
    }
    return out;
}
}  // namespace

Recording plan_recording(const std::string& path, double seconds) {
    Recording r;
    r.path = path;
    r.samples = static_cast<int64_t>(std::llround(seconds * RATE));
    // Files as long as possible, with the same record count each, so that no
    // file inherits filler bytes from a longer one before it.
    int files = 3;
    int records = 0;
    for (;; ++files) {
        const double budget = (seconds - LEAD_IN) / files - GAP - 0.5;
        records = 0;
        while (records < 255 && tape_seconds(records + 1) <= budget) ++records;
        if (records < 255 || tape_seconds(255) * files + (GAP + 0.5) * files + LEAD_IN >= seconds) break;
    }
    if (records < 1) throw std::runtime_error("recording too short for three tape files");
    r.tape_files = files;
    for (int f = 0; f < files; ++f)
        r.data.push_back(random_bytes(static_cast<size_t>(records) * synth::RECORD_SIZE, static_cast<uint32_t>(f + 1)));
    return r;
}

void write_recording(const Recording& r) {
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        int rc = 0;
        try {
            std::vector<uint8_t> samples = synth::recording(r.data, {}, GAP);
            if (static_cast<int64_t>(samples.size()) > r.samples) rc = 2;
            samples.resize(static_cast<size_t>(r.samples), 128);
            const std::vector<uint8_t> wav = canonical_wav(samples);
            std::ofstream out(r.path, std::ios::binary | std::ios::trunc);
            out.write(reinterpret_cast<const char*>(wav.data()), static_cast<std::streamsize>(wav.size()));
            if (!out) rc = 3;
        } catch (...) {
            rc = 4;
        }
        ::_exit(rc);
    }
    int st = 0;
    if (::waitpid(pid, &st, 0) != pid || !WIFEXITED(st) || WEXITSTATUS(st) != 0)
        throw std::runtime_error("cannot synthesise " + r.path);
}

std::string output_name(int i) { return "out" + std::to_string(i); }

std::vector<std::string> replies_for(const Recording& r, bool display) {
    std::vector<std::string> replies{r.path, display ? "y" : "n"};
    for (int i = 1; i <= r.tape_files; ++i) replies.push_back(output_name(i));
    return replies;
}

Outcome convert_with(Presenter& presenter) {
    Console console(presenter);
    auto conv = std::make_unique<Converter>(console);
    Outcome o;
    o.status = conv->run();
    o.done = screen_text(console.screen()).find("** DONE **") != std::string::npos;
    return o;
}

Outcome convert(const Recording& r, bool display) {
    MemoryPresenter presenter(replies_for(r, display));
    Outcome o = convert_with(presenter);
    o.prompts = presenter.prompts_seen().size();
    o.replies_left = presenter.replies_left();
    return o;
}

bool outputs_match(const Recording& r) {
    for (int i = 1; i <= r.tape_files; ++i) {
        const auto& data = r.data[static_cast<size_t>(i - 1)];
        const size_t records = data.size() / synth::RECORD_SIZE;
        const SectorLayout layout = sector_layout(static_cast<double>(records));
        const std::string name = output_name(i);
        const auto header = fiad_header(name, layout);
        std::vector<uint8_t> want(header.begin(), header.end());
        want.insert(want.end(), data.begin(), data.end());
        want.resize(128 + static_cast<size_t>(layout.sectors) * 256, 0);
        std::ifstream in(name, std::ios::binary);
        const std::vector<uint8_t> got((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (got != want) return false;
    }
    return true;
}

TempFolder::TempFolder(const std::string& tag) {
    const char* shm = "/dev/shm";
    const fs::path base = fs::is_directory(shm) ? fs::path(shm) : fs::temp_directory_path();
    std::string tmpl = (base / ("tarnu-" + tag + "-XXXXXX")).string();
    if (::mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = tmpl;
}

TempFolder::~TempFolder() {
    std::error_code ec;
    fs::remove_all(path_, ec);
}

}  // namespace tarnu::bench
