// The readers of the files `info`, `encode` and `list` are given, on
// arbitrary bytes: FIAD and TIFILES headers and what they say of the data,
// V9T9 disk images with their index, descriptors and bitmap, and the
// program header and line table of a listing.
#include <cstdint>
#include <cstdlib>
#include <span>
#include <stdexcept>

#include "formats/disk_reader.hpp"
#include "formats/file_form.hpp"
#include "listing/listing.hpp"

using namespace tarnu;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::span<const uint8_t> bytes(data, size);
    for (auto form : {formats::FileForm::Fiad, formats::FileForm::Tifiles}) {
        const auto h = formats::read_header_as(bytes, form, "fuzz/file.tfi");
        if (!h) continue;
        (void)h->type();
        try {
            const auto body = formats::tape_data(bytes, form);
            // Only a header that fits the file gives data, and just the data it announces.
            if (!h->consistent() || static_cast<int64_t>(body.size()) != h->data_length()) std::abort();
        } catch (const std::runtime_error&) {
            if (h->consistent()) std::abort();
        }
    }
    const auto form = formats::form_of(bytes, std::nullopt);
    try {
        // A form taken always gives its data.
        (void)formats::tape_data(bytes, formats::form_to_take(bytes, std::nullopt));
    } catch (const std::runtime_error&) {
        // Only a header that does not fit its file is refused.
        if (const auto h = formats::read_header(bytes); !h || h->consistent()) std::abort();
    }
    std::vector<uint8_t> program;
    try {
        program = formats::tape_data(bytes, form);
    } catch (const std::runtime_error&) {
        program.assign(bytes.begin(), bytes.end());
    }
    try {
        const auto l = listing::list_program(program);
        for (const auto& line : l.lines)
            for (char c : line)
                if (c < 0x20 || c > 0x7E) std::abort();  // nothing raw reaches the terminal
    } catch (const listing::NotAProgram&) {
    }
    if (const auto disk = formats::read_disk_image(bytes)) {
        for (const auto& f : disk->files)
            if (f.data.size() > size) std::abort();
    }
    return 0;
}
