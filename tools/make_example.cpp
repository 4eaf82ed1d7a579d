// make_example OUT.wav: writes the example recording bundled with the
// program: two tape files of text, in the canonical tape signal.
#include <cstdio>
#include <string>

#include "synth/tape_synth.hpp"
#include "safe_write/atomic_write.hpp"
#include "wav/wav_write.hpp"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_example OUT.wav\n");
        return 2;
    }
    const std::string first =
        "Tarnu example tape, file 1. This text fills two records of 64 bytes each: "
        "it comes back byte for byte.";
    const std::string second = "File 2: one record after five seconds of silence.";
    const std::vector<uint8_t> a(first.begin(), first.end()), b(second.begin(), second.end());
    const auto wav = tarnu::canonical_wav(tarnu::synth::recording({a, b}));
    const std::string why = tarnu::write_file_atomically(argv[1], wav);
    if (!why.empty()) {
        std::fprintf(stderr, "make_example: cannot write %s: %s\n", argv[1], why.c_str());
        return 1;
    }
    return 0;
}
