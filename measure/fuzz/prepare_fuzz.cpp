// The kit's preparation on arbitrary bytes as a recording: the audio input
// (RIFF checks and repairs, libsndfile's formats, TZX tape images, the rate
// and channel checks) and the whole conditioning chain, pulled to the end. A fault in
// the input must come back as an error, never as a crash, a hang or memory
// that grows with a header field.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "audio/output/canonical_stream.hpp"
#include "measure/fuzz/scratch_file.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string& path = tarnu::fuzz::scratch_file("tarnu-fuzz-prepare");
    tarnu::fuzz::fill(path, data, size);
    try {
        tarnu::audio::CanonicalStream s(path);
        // A TZX image can announce hours of tape in a few bytes: real work
        // for the chain, not a fault, so the harness keeps to ten minutes.
        if (s.samples_expected() > int64_t{600} * 44100) return 0;
        uint8_t block[4096];
        int64_t total = 0;
        while (const size_t n = s.read(block, sizeof block)) total += static_cast<int64_t>(n);
        // What was given out is what the stream says it gave.
        if (total != s.samples_read() || !s.at_end() || s.samples_expected() != total) std::abort();
    } catch (const tarnu::audio::AudioError&) {
    } catch (const std::runtime_error&) {
        // The resampler's own faults.
    }
    return 0;
}
