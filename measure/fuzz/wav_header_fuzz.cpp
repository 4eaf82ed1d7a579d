// The WAV header read on arbitrary bytes: the file is opened, its header
// read by GETFILEHEAD as the recording's is, and bytes are read by position
// in and past the file, in an order the input chooses.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/converter.hpp"
#include "display/console.hpp"
#include "measure/fuzz/scratch_file.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string& path = tarnu::fuzz::scratch_file("tarnu-fuzz-header");
    tarnu::fuzz::fill(path, data, size);

    tarnu::MemoryPresenter presenter;
    tarnu::Console console(presenter);
    auto c = std::make_unique<tarnu::Converter>(console);
    c->BASVER = 1;
    c->VARSTRINGS = " ";
    c->files[2].open(path);
    c->G = 2;
    c->GETFILEHEAD();
    // The header as read: the length field, exactly, and its hexadecimal text.
    const uint32_t raw = static_cast<uint32_t>(size > 40 ? data[40] : 0) |
                         (static_cast<uint32_t>(size > 41 ? data[41] : 0) << 8) |
                         (static_cast<uint32_t>(size > 42 ? data[42] : 0) << 16) |
                         (static_cast<uint32_t>(size > 43 ? data[43] : 0) << 24);
    if (c->HDRLEN != static_cast<int32_t>(raw) || c->HEXLEN.size() != 8) std::abort();
    // Reads by position, far and near, each checked against the bytes.
    uint64_t walk = raw;
    for (size_t i = 0; i < 64; ++i) {
        walk = walk * 6364136223846793005ull + 1442695040888963407ull;
        const int64_t offset = static_cast<int64_t>(walk >> 40) % (static_cast<int64_t>(size) + 70000) - 10;
        const int want = offset >= 0 && static_cast<size_t>(offset) < size ? data[offset] : 0;
        if (c->files[2].at(offset) != want) std::abort();
    }
    return 0;
}
