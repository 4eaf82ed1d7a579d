// conversion_digest: a fingerprint of everything a conversion shows and
// writes, to check that a speed change leaves the behaviour alone. A varied
// recording (damaged records, a wrong record count, both copies of a record
// bad, noise, a quiet tape, a square-wave tape) is converted with the display
// off and on; the replies follow the prompt on the screen. The screen (every
// cell and, on the graphics screen, every pixel) is hashed at each presenter
// tick during the scan, at every prompt and at the end, and every file
// written is hashed. Run it before and after a change and compare the output.
//
//   conversion_digest [recording.wav]   (default: a synthetic one)
//   DIGEST_VERBOSE=1 also prints the prompt rows and the last screen.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "measure/bench/bench_support.hpp"
#include "synth/tape_synth.hpp"
#include "wav/wav_write.hpp"

using namespace tarnu;
namespace fs = std::filesystem;

namespace {

struct Hash {
    uint64_t h = 1469598103934665603ull;
    void add(const void* p, size_t n) {
        const auto* b = static_cast<const uint8_t*>(p);
        for (size_t i = 0; i < n; ++i) h = (h ^ b[i]) * 1099511628211ull;
    }
    void add(const std::string& s) { add(s.data(), s.size()); }
};

void hash_screen(Hash& h, const Screen& s) {
    for (int r = 1; r <= Screen::ROWS; ++r)
        for (int c = 1; c <= Screen::COLS; ++c) {
            const Cell& cell = s.cell(r, c);
            const uint8_t v[3] = {static_cast<uint8_t>(cell.ch), cell.fg, static_cast<uint8_t>(cell.text)};
            h.add(v, 3);
        }
    const int cursor[3] = {s.row(), s.col(), s.colour()};
    h.add(cursor, sizeof cursor);
    if (s.graphics()) {
        h.add(s.frame().pixels().data(), s.frame().pixels().size());
        const int point[2] = {s.point_x(), s.point_y()};
        h.add(point, sizeof point);
    }
}

// Answers by the prompt on the cursor's row and hashes what it sees.
class DigestPresenter : public Presenter {
public:
    DigestPresenter(std::string recording, bool display) : recording_(std::move(recording)), display_(display) {}

    std::optional<std::string> read_line(Console& con, bool& echoed) override {
        echoed = false;
        const Screen& s = con.screen();
        hash_screen(hash, s);
        ++prompts;
        const std::string row(s.row_text(s.row()));
        if (std::getenv("DIGEST_VERBOSE")) std::printf("prompt %ld: %s\n", prompts, row.c_str());
        if (prompts == 1) return recording_;
        if (prompts == 2) return std::string(display_ ? "y" : "n");
        if (row.find("Enter # of Records") != std::string::npos) return std::string("3");
        if (row.find("Continue (Y/N)") != std::string::npos) return std::string("Y");
        names.push_back("d" + std::to_string(names.size() + 1));
        return names.back();
    }
    void tick(const Screen& s) override {
        hash_screen(hash, s);
        ++ticks;
    }
    void finish(const Screen& s) override {
        hash_screen(hash, s);
        final_text = screen_text(s);
    }

    Hash hash;
    long prompts = 0, ticks = 0;
    std::vector<std::string> names;
    std::string final_text;

private:
    std::string recording_;
    bool display_;
};

std::vector<uint8_t> data_of(size_t n, uint32_t seed) {
    std::vector<uint8_t> out(n);
    for (auto& b : out) {
        seed = seed * 1664525u + 1013904223u;
        b = static_cast<uint8_t>(seed >> 24);
    }
    return out;
}

void append(std::vector<uint8_t>& to, const std::vector<uint8_t>& from) { to.insert(to.end(), from.begin(), from.end()); }

// Tape files that take the decoder down its less travelled roads.
std::vector<uint8_t> varied_samples() {
    using namespace synth;
    TapeImage first_bad = tape_image(data_of(5 * 64, 1));
    first_bad.bytes[first_bad.copy_offsets[2] + 10] ^= 0x5A;      // record 2, first copy
    TapeImage both_bad = tape_image(data_of(4 * 64, 2));
    both_bad.bytes[both_bad.copy_offsets[4] + 3] ^= 0x01;        // record 3, both copies
    both_bad.bytes[both_bad.copy_offsets[5] + 7] ^= 0x80;
    TapeImage count_bad = tape_image(data_of(3 * 64 - 17, 3));
    count_bad.bytes[count_bad.header_offset + 2] = 9;             // counts differ
    std::vector<uint8_t> s = recording_of_images({first_bad, both_bad, count_bad});
    SignalOptions quiet;
    quiet.peak = 40;
    quiet.decay_samples = 3;
    append(s, recording({data_of(2 * 64, 5), data_of(7 * 64, 6)}, quiet));
    SignalOptions square;
    square.shape = Shape::Square;
    append(s, recording({data_of(2 * 64, 7)}, square));
    append(s, data_of(2 * 44100, 4));                             // noise
    return s;
}

void digest(const std::string& recording, bool display) {
    DigestPresenter p(recording, display);
    const bench::Outcome o = bench::convert_with(p);
    Hash files;
    for (const auto& name : p.names) {
        std::ifstream in(name, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        files.add(name);
        files.add(bytes);
    }
    p.hash.add(p.final_text);
    if (std::getenv("DIGEST_VERBOSE")) std::printf("%s\n", p.final_text.c_str());
    std::printf("display %s: status %d, prompts %ld, ticks %ld, files %zu, screens %016llx, files %016llx\n",
                display ? "on " : "off", o.status, p.prompts, p.ticks, p.names.size(),
                static_cast<unsigned long long>(p.hash.h), static_cast<unsigned long long>(files.h));
}

}  // namespace

int main(int argc, char** argv) {
    std::string recording = argc > 1 ? fs::absolute(argv[1]).string() : std::string();
    bench::TempFolder folder("digest");
    if (::chdir(folder.path().c_str()) != 0) return 1;
    if (recording.empty()) {
        recording = "varied.wav";
        const std::vector<uint8_t> wav = canonical_wav(varied_samples());
        std::ofstream(recording, std::ios::binary).write(reinterpret_cast<const char*>(wav.data()),
                                                         static_cast<std::streamsize>(wav.size()));
    }
    for (const bool display : {false, true}) digest(recording, display);
    return 0;
}
