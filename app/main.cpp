// tarnu: reads the tape files of a TI-99/4A cassette recording and saves each
// as a FIAD file.
#include <cstdio>
#include <iostream>
#include <memory>
#include <optional>
#include <unistd.h>

#include "app/converter.hpp"
#include "app/exit_signals.hpp"
#include "display/plain_presenter.hpp"
#include "display/terminal_presenter.hpp"
#include "display/text_format.hpp"

namespace {

const char* const USAGE =
    "Usage: tarnu [RECORDING]\n"
    "Reads the tape files of a TI-99/4A cassette from a WAV recording (8-bit\n"
    "unsigned mono, 44100 Hz; tarnu-kit prepare makes one of any other) and\n"
    "saves each as a FIAD file under the name you give when it has been read.\n"
    "\n"
    "RECORDING  the recording, as the answer to the first question (\".wav\" is\n"
    "           added to a name that does not end in it); without it, tarnu asks.\n"
    "\n"
    "Options:\n"
    "  -h, --help     show this help and exit\n"
    "  -V, --version  show the version and exit\n"
    "\n"
    "Exit status: 0 when every tape file saved is sound; 1 when a tape file was\n"
    "cut off, saved in doubt or with a bad record, or a file could not be read\n"
    "or written; 2 for a wrong command line; 128 + N when ended by signal N.\n";

struct CommandLine {
    std::optional<std::string> recording;
    int exit_now = -1;  // >= 0: the program ends with this status at once
};

CommandLine parse(int argc, char** argv) {
    CommandLine c;
    bool options_end = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (!options_end && a == "--") {
            options_end = true;
        } else if (!options_end && (a == "-h" || a == "--help")) {
            std::fputs(USAGE, stdout);
            c.exit_now = 0;
            return c;
        } else if (!options_end && (a == "-V" || a == "--version")) {
            std::puts("tarnu 0.5 Beta");
            c.exit_now = 0;
            return c;
        } else if (!options_end && a.size() > 1 && a[0] == '-') {
            std::fprintf(stderr, "tarnu: unknown option %s (tarnu --help lists the options)\n",
                         tarnu::printable(a).c_str());
            c.exit_now = 2;
            return c;
        } else if (c.recording) {
            std::fprintf(stderr, "tarnu: one recording at a time: %s and %s (tarnu-kit convert takes several)\n",
                         tarnu::printable(*c.recording).c_str(), tarnu::printable(a).c_str());
            c.exit_now = 2;
            return c;
        } else {
            c.recording = a;
        }
    }
    return c;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace tarnu;
    const CommandLine cl = parse(argc, argv);
    if (cl.exit_now >= 0) return cl.exit_now;
    install_exit_signals();
    std::unique_ptr<Presenter> presenter;
    if (::isatty(STDIN_FILENO) && ::isatty(STDOUT_FILENO)) presenter = make_terminal_presenter();
    if (!presenter) presenter = std::make_unique<PlainPresenter>(stdin, stdout);
    Console console(*presenter);
    auto converter = std::make_unique<Converter>(console);
    converter->given_recording = cl.recording;
    int status = 1;
    try {
        status = converter->run();
    } catch (const std::exception& e) {
        presenter.reset();  // restores the terminal before the message
        // A name typed or given may hold control characters, which must not
        // reach the terminal as they are.
        std::fprintf(stderr, "tarnu: %s\n", printable(e.what()).c_str());
        return 1;
    }
    presenter.reset();
    return status;
}
