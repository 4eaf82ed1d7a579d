// Helpers of the kit's tests: bundled data, files, short synthetic tapes and
// the whole path from a signal to the data the converter gets out of it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "audio/chain/condition.hpp"
#include "archive/readings/decode_model.hpp"

namespace tarnu::kit::test {

std::string data_path(const std::string& name);
std::vector<uint8_t> read_bytes(const std::string& path);
void write_bytes(const std::string& path, const std::vector<uint8_t>& bytes);

// Conditions a 44,100 Hz signal and decodes it with the built-in templates.
DecodeReport condition_and_decode(const std::vector<float>& x, const audio::ConditionOptions& options = {});

// Runs a command line; returns the exit status, with standard output and
// standard error kept.
struct Command {
    int status = -1;
    std::string out, err;
};
Command run_command(const std::string& command_line);

}  // namespace tarnu::kit::test
