// What every tarnu-kit subcommand shares on the command line: the common
// options (-o/--output, --force, -q/--quiet, -v/--verbose), the one-line
// report of a problem with a file, and reading inputs and writing outputs
// safely.
#pragma once

#include <CLI/CLI.hpp>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "safe_write/output_guard.hpp"

namespace tarnu::kit {

// A problem with a named file: reported on one line, exit status 1.
struct Failure {
    std::string file, reason;
};

// "tarnu-kit: FILE: REASON" on standard error.
void report(const Failure& f);

// "tarnu-kit: TEXT" on `to`, its control characters made printable, at once.
void error_line(std::FILE* to, const std::string& text);

struct CommonOptions {
    std::string output;  // what the subcommand writes; its meaning is the subcommand's
    bool force = false;  // replace files that exist already (never an input)
    bool quiet = false;  // nothing but errors
    bool verbose = false;
};

// Adds -o/--output (and `more_output_names`, such as "--out", as aliases),
// --force, -q/--quiet and -v/--verbose (which exclude each other) to `cmd`.
// Returns the output option, for the subcommand to make it required or give
// it a default.
CLI::Option* add_common_options(CLI::App* cmd, CommonOptions& options, const std::string& output_help,
                                const std::string& more_output_names = "");

// A note about a file on standard error, unless quiet.
void note(const CommonOptions& options, const std::string& file, const std::string& text);

// The file being worked on, for the catch-all report of an error that names
// no file itself (such as running out of memory).
void working_on(const std::string& file);
const std::string& file_in_work();

// Throws Failure when `path` is not a regular file that can be read (a
// missing file, a folder, a FIFO, a device).
void check_input(const std::string& path);
// The whole of an input file of at most `limit` bytes (`kind` names what
// such a file is, for the message when it is larger).
std::vector<uint8_t> read_input(const std::string& path, size_t limit, const std::string& kind);
// Throws Failure when `guard` does not let `path` be written: said before
// the work that makes it, not after.
void check_output(const OutputGuard& guard, const std::string& path);
// Writes `bytes` to `path` completely or not at all, by `guard`'s rule.
void write_output(OutputGuard& guard, const std::string& path, const std::vector<uint8_t>& bytes);

// The message for an exception that reached main, about `file` when known.
Failure failure_from_exception(const std::exception_ptr& e, const std::string& file);

}  // namespace tarnu::kit
