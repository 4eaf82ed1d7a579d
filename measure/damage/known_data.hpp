// The data a bundled recording is known to hold, for the measurements and
// the tests: the `.dat` of the same first name (the tape file's records,
// joined), or the owner's FIAD file of the program (`.fiad`).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "archive/readings/decode_model.hpp"

namespace tarnu::kit {

struct KnownData {
    std::vector<uint8_t> data;  // what the tape file holds
    bool whole_records = true;  // false: the last record may run on past the data (a program's end)
};

// The known data of `wav_path` (DIR/NAME.KIND.wav -> DIR/NAME.dat or
// DIR/NAME.fiad); throws std::runtime_error when there is none.
KnownData known_data(const std::string& wav_path);

// Whether `files` is exactly one tape file holding `known`: the same
// records, a program's last record holding the data's end.
bool holds(const std::vector<std::vector<uint8_t>>& files, const KnownData& known);

}  // namespace tarnu::kit
