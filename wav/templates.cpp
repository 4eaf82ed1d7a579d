// Loading the four bit templates at every decoder reset.
#include <cmath>

#include "app/converter.hpp"
#include "safe_write/atomic_write.hpp"
#include "wav/default_templates.hpp"
#include "wav/wav_write.hpp"

#include <sys/stat.h>

namespace tarnu {

namespace {
// True when the file announces at least one sample. Something that is not a
// regular file counts as present: opening it reports what it is.
bool holds_template(const std::string& name) {
    struct stat st{};
    if (::stat(name.c_str(), &st) != 0) return false;
    if (!S_ISREG(st.st_mode)) return true;
    ByteFile f;
    f.open(name);
    const uint32_t raw = static_cast<uint32_t>(f.at(40)) | (static_cast<uint32_t>(f.at(41)) << 8) |
                         (static_cast<uint32_t>(f.at(42)) << 16) | (static_cast<uint32_t>(f.at(43)) << 24);
    return static_cast<int32_t>(raw) > 0;
}

// A template file that is missing, empty or announces no samples holds no
// template: the built-in one is written in its place so that decoding works.
void ensure_template(const std::string& name, int index) {
    if (holds_template(name)) return;
    const auto& t = DEFAULT_TEMPLATES[static_cast<size_t>(index)];
    const std::vector<uint8_t> samples(t.begin(), t.end());
    const std::string why = write_file_atomically(name, canonical_wav(samples));
    if (!why.empty()) throw FileError("cannot write template " + name + ": " + why);
}
}  // namespace

void Converter::GTDAT() {
    static const char* const bases[4] = {"bit0pos", "bit0neg", "bit1pos", "bit1neg"};
    std::array<int16_t, 65>* arrays[4] = {&B0P, &B0N, &B1P, &B1N};
    for (int t = 0; t < 4; ++t) {
        FILE = std::string(bases[t]) + MASKSET + ".wav";
        if (settings.templates) {
            // Given in memory: loaded as the file would be, 32 samples.
            const auto& given = (*settings.templates)[static_cast<size_t>(t)];
            auto& arr = *arrays[t];
            for (int k = 1; k <= TEMPLATE_LEN; ++k) arr[static_cast<size_t>(k)] = given[static_cast<size_t>(k - 1)];
            RECS = TEMPLATE_LEN;
            TPLIDX = TEMPLATE_LEN + 1;
            K = static_cast<int16_t>(45 + TEMPLATE_LEN);
            continue;
        }
        ensure_template(FILE, t);
        files[1].open(FILE);
        G = 1;
        GETFILEHEAD();
        TPLIDX = 1;
        if (RECS > 64) {
            files[1].close();
            if (graphics_on) {
                leave_graphics();
                con.locate(6, 41);
            }
            con.print("* Bit Data table too big. ");
            end_program(1);
        }
        auto& arr = *arrays[t];
        const int n = static_cast<int>(RECS);
        for (int k = 45; k <= 44 + n; ++k) {
            K = static_cast<int16_t>(k);
            arr[static_cast<size_t>(std::nearbyint(TPLIDX))] = static_cast<int16_t>(read_byte(k));
            TPLIDX += 1;
        }
        if (n >= 1) K = static_cast<int16_t>(45 + n);
        files[1].close();
    }
}

}  // namespace tarnu
