// make_templates: derives the built-in bit templates from the synthesised
// tape signal and prints them as the source of wav/default_templates.cpp.
//
//   make_templates            print the source
//   make_templates --survey   compare signal shapes: how the decoder cuts
//                             each into cells, and whether a synthetic tape
//                             then decodes with templates derived from it
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "app/converter.hpp"
#include "display/console.hpp"
#include "fiad/fiad_header.hpp"
#include "learn/synth_templates.hpp"
#include "safe_write/atomic_write.hpp"
#include "wav/byte_file.hpp"
#include "wav/wav_write.hpp"

using namespace tarnu;
namespace fs = std::filesystem;

namespace {

void print_source(const learn::Derivation& d) {
    std::printf("// Made by tools/make_templates; rerun it after changing the tape signal.\n");
    std::printf("// Cells averaged: bit 0 positive %ld, bit 0 negative %ld, bit 1 positive %ld, bit 1 negative %ld.\n",
                d.counts[0], d.counts[1], d.counts[2], d.counts[3]);
    std::printf("#include \"wav/default_templates.hpp\"\n\nnamespace tarnu {\n\n");
    std::printf("const std::array<std::array<uint8_t, TEMPLATE_LEN>, 4> DEFAULT_TEMPLATES = {{\n");
    for (const auto& t : d.templates) {
        std::printf("    {{");
        for (size_t k = 0; k < t.size(); ++k) std::printf("%s%u", k ? ", " : "", t[k]);
        std::printf("}},\n");
    }
    std::printf("}};\n\n}  // namespace tarnu\n");
}

// Decodes a two-file synthetic tape in a scratch folder with the given
// templates; returns how many of the two files came out exact.
int decode_check(const synth::SignalOptions& opt, const std::array<learn::Template, 4>& templates) {
    const fs::path dir = fs::temp_directory_path() / ("tarnu-survey-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const fs::path back = fs::current_path();
    fs::current_path(dir);
    const char* names[4] = {"bit0pos1.wav", "bit0neg1.wav", "bit1pos1.wav", "bit1neg1.wav"};
    for (int t = 0; t < 4; ++t)
        write_file_atomically(names[t], canonical_wav(std::vector<uint8_t>(templates[t].begin(), templates[t].end())));
    const auto a = learn::sample_data(5 * 64, 7), b = learn::sample_data(3 * 64, 8);
    write_file_atomically("tape.wav", canonical_wav(synth::recording({a, b}, opt)));
    MemoryPresenter presenter({"tape", "n", "one", "two", ""});
    Console console(presenter);
    auto conv = std::make_unique<Converter>(console);
    conv->run();
    int good = 0;
    for (auto [name, data] : {std::pair{"one", a}, std::pair{"two", b}}) {
        std::error_code ec;
        if (!fs::exists(name, ec)) continue;
        ByteFile f;
        f.open(name);
        bool same = f.size() >= static_cast<int64_t>(128 + data.size());
        for (size_t i = 0; same && i < data.size(); ++i) same = f.at(static_cast<int64_t>(128 + i)) == data[i];
        good += same;
    }
    fs::current_path(back);
    fs::remove_all(dir);
    return good;
}

void survey() {
    std::printf("%-22s %8s %8s %8s %8s %10s\n", "signal", "cells", "31-33", "<29/>36", "most", "decoded/2");
    struct Case { const char* name; synth::Shape shape; double decay; };
    const Case cases[] = {
        {"square", synth::Shape::Square, 0},        {"spike, decay 1", synth::Shape::Canonical, 1},
        {"spike, decay 2", synth::Shape::Canonical, 2}, {"spike, decay 3", synth::Shape::Canonical, 3},
        {"spike, decay 4", synth::Shape::Canonical, 4}, {"spike, decay 5", synth::Shape::Canonical, 5},
        {"spike, decay 6", synth::Shape::Canonical, 6},
        {"spike, decay 8", synth::Shape::Canonical, 8}, {"spike, decay 12", synth::Shape::Canonical, 12},
    };
    for (const auto& c : cases) {
        synth::SignalOptions opt;
        opt.shape = c.shape;
        if (c.decay > 0) opt.decay_samples = c.decay;
        const learn::Derivation d = learn::derive_templates(opt);
        long steady = 0, odd = 0, most_n = 0;
        int most = 0;
        for (auto [len, n] : d.cell_lengths) {
            if (len >= 31 && len <= 33) steady += n;
            if (len < 29 || len > 36) odd += n;
            if (n > most_n) { most_n = n; most = len; }
        }
        std::printf("%-22s %8ld %7.1f%% %7.1f%% %8d %10d\n", c.name, d.cells, 100.0 * steady / d.cells,
                    100.0 * odd / d.cells, most, decode_check(opt, d.templates));
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::string(argv[1]) == "--survey") {
        survey();
        return 0;
    }
    if (argc > 1) {
        std::fprintf(stderr, "usage: make_templates [--survey]\n");
        return 2;
    }
    print_source(learn::derive_templates(synth::SignalOptions{}));
    return 0;
}
