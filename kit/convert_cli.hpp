// `tarnu-kit convert`: a shelf of recordings to TI files in one run.
#pragma once

#include <CLI/CLI.hpp>

#include <string>
#include <vector>

#include "archive/convert/batch.hpp"
#include "kit/cli_support.hpp"

namespace tarnu::kit {

struct ConvertArgs {
    std::vector<std::string> inputs;
    CommonOptions common;  // output: the folder to write to (default: the current one); force: replace outputs
    std::string format = "fiad";
    std::string report_json;
    int jobs = 0;  // 0: one per core
    int channel = 0;
    std::vector<std::string> names;  // --names: the tape files' names, in order (one recording only)
    // --takes: the recordings are takes of one tape, merged into one set of
    // outputs; files named NAME.take1.flac, NAME.take2.wav ... (also found in
    // folders) are grouped as takes of NAME, one merge per NAME, and the
    // other recordings are converted on their own.
    bool takes = false;
    bool map = false;  // --map: each recording's map as a PNG beside its outputs
};

// Adds the subcommand and its options to `app`.
CLI::App* add_convert(CLI::App& app, ConvertArgs& args);

// Runs it; returns the exit status (0 all good, 1 a problem with the data
// or a file, 130 and the like when stopped by a signal).
int run_convert(const ConvertArgs& args, const archive::RecordingConverter& convert);

}  // namespace tarnu::kit
