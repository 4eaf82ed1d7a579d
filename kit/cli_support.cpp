/*
 * Turns trouble with files into one-line messages and gives subcommands a shared set of options.
 * The input and output helpers record the path they are about to touch, then throw a Failure when
 * a check, read or write gives a reason against it. Other exceptions pass through them, and
 * failure_from_exception turns those into a Failure too, with the recorded path available through
 * file_in_work.
 */
#include "kit/cli_support.hpp"

#include <cstdio>
#include <new>
#include <stdexcept>

#include "display/text_format.hpp"
#include "wav/input_check.hpp"

namespace tarnu::kit {

namespace {
std::string& current_file() {
    static std::string file;
    return file;
}
}  // namespace

void report(const Failure& f) {
    if (f.file.empty())
        std::fprintf(stderr, "tarnu-kit: %s\n", f.reason.c_str());
    else
        std::fprintf(stderr, "tarnu-kit: %s: %s\n", f.file.c_str(), f.reason.c_str());
}

// The flush matters when `to` is a buffered stream, such as one opened with fdopen: without it the
// line could appear late.
void error_line(std::FILE* to, const std::string& text) {
    std::fprintf(to, "tarnu-kit: %s\n", printable(text).c_str());
    std::fflush(to);
}

CLI::Option* add_common_options(CLI::App* cmd, CommonOptions& options, const std::string& output_help,
                                const std::string& more_output_names) {
    // CLI11 takes all names of an option in one comma-separated string, so "--out" gives
    // "-o,--output,--out".
    CLI::Option* out = cmd->add_option("-o,--output" + (more_output_names.empty() ? "" : "," + more_output_names),
                                       options.output, output_help);
    cmd->add_flag("--force", options.force,
                  "Replace files that exist already (an input of the run is never replaced)");
    CLI::Option* quiet =
        cmd->add_flag("-q,--quiet", options.quiet, "Print nothing but errors (no progress bar, no notes)");
    CLI::Option* verbose = cmd->add_flag("-v,--verbose", options.verbose, "Also say what was read and what was done");
    quiet->excludes(verbose);
    verbose->excludes(quiet);
    return out;
}

void note(const CommonOptions& options, const std::string& file, const std::string& text) {
    if (!options.quiet) report({file, text});
}

void working_on(const std::string& file) { current_file() = file; }
const std::string& file_in_work() { return current_file(); }

void check_input(const std::string& path) {
    working_on(path);
    const std::string why = input_problem(path);
    if (!why.empty()) throw Failure{path, why};
}

std::vector<uint8_t> read_input(const std::string& path, size_t limit, const std::string& kind) {
    working_on(path);
    try {
        // Only InputError is translated here; running out of memory, for one, goes on to the
        // caller.
        return read_input_file(path, limit, kind);
    } catch (const InputError& e) {
        throw Failure{path, e.what()};
    }
}

void check_output(const OutputGuard& guard, const std::string& path) {
    if (const std::string why = guard.refusal(path); !why.empty()) throw Failure{path, why};
}

void write_output(OutputGuard& guard, const std::string& path, const std::vector<uint8_t>& bytes) {
    // Set before the write, so that an unexpected exception is blamed on this output and not on
    // the input read last.
    working_on(path);
    const std::string why = guard.write(path, bytes);
    if (!why.empty()) throw Failure{path, why};
}

// `e` must not be null. The specific handlers have to stay above std::exception, their base class,
// or its what() text would replace their message. A Failure keeps its own file and ignores `file`.
Failure failure_from_exception(const std::exception_ptr& e, const std::string& file) {
    try {
        std::rethrow_exception(e);
    } catch (const Failure& f) {
        return f;
    } catch (const std::bad_alloc&) {
        return {file, "not enough memory to work on it"};
    } catch (const std::length_error&) {
        // A size taken from a header, beyond what any container can hold.
        return {file, "not enough memory to work on it"};
    } catch (const std::exception& x) {
        return {file, x.what()};
    } catch (...) {
        return {file, "an unexpected error"};
    }
}

}  // namespace tarnu::kit
