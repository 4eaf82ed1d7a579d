// `tarnu-kit capture`: a tape read straight from the deck as it plays,
// every tape file written as soon as its stretch has passed, the raw
// capture kept as FLAC, and what to play again said at once.
#pragma once

#include <CLI/CLI.hpp>

#include <string>

#include "kit/cli_support.hpp"

namespace tarnu::kit {

struct CaptureArgs {
    CommonOptions common;     // output: the folder the capture and its tape files go into
    bool list_devices = false;
    std::string device;       // empty: the default input
    double rate = 44100;
    int channels = 2;
    std::string from;         // a recording played as the sound input
    std::string speed = "1";  // of --from: 1, 2, ... or max
    std::string takes;        // the folder of earlier takes of the same tape
    std::string name;         // the capture's name (default: capture-DATE-TIME)
    std::string report_json;
};

CLI::App* add_capture(CLI::App& app, CaptureArgs& args);

// 0: every tape file read whole and all tape signal in tape files; 1: a
// problem with the data, the input or a file.
int run_capture(const CaptureArgs& args);

}  // namespace tarnu::kit
