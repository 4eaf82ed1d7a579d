// The converter's decoder as a judge: runs a whole conversion of a recording
// in memory, in a scratch folder, answering the converter's questions
// itself, and reports what came out and how hard it was.
#pragma once

#include "wav/scratch_folder.hpp"

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/converter.hpp"

namespace tarnu::kit {

using Template = std::array<uint8_t, 32>;
using Templates = std::array<Template, 4>;  // bit 0 pos, bit 0 neg, bit 1 pos, bit 1 neg

struct DecodeReport {
    std::vector<std::vector<uint8_t>> files;  // data of each tape file saved, 64 bytes per record
    std::vector<std::vector<uint8_t>> fiads;  // the FIAD file the converter wrote for each
    int records = 0;             // records of the saved files
    int records_good = 0;        // records with a copy whose checksum verified
    int first_copy_bad = 0;      // records whose first copy failed its checksum
    int both_bad = 0;            // records whose two copies failed
    int count_mismatch = 0;      // tape headers whose two counts differed
    int status = 0;              // the converter's exit status
};

// Decodes canonical 8-bit samples with the built-in templates, or with
// `templates` when given. `tap`, when set, sees every compared cell with the
// converter (as the cell capture leaves it). `with_fiads`: the converter
// also writes its FIAD files (in a scratch folder), kept in `fiads`.
DecodeReport decode_samples(const std::vector<uint8_t>& samples, const Templates* templates = nullptr,
                            const std::function<void(const CellView&, const Converter&)>& tap = {},
                            bool with_fiads = false);

// A scratch folder that is the working folder while it lives.
class WorkFolder : public ScratchFolder {
public:
    WorkFolder() : ScratchFolder("tarnu-kit") {}
};

}  // namespace tarnu::kit
