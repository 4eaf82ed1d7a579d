// tarnu: reads the tape files of a TI-99/4A cassette recording and saves each
// as a FIAD file.
#include <cstdio>
#include <iostream>
#include <memory>
#include <optional>
#include <unistd.h>

#include "app/converter.hpp"
#include "app/exit_signals.hpp"
#include "display/pace.hpp"
#include "display/plain_presenter.hpp"
#include "display/terminal_presenter.hpp"
#include "display/text_format.hpp"
#ifdef TARNU_WINDOW
#include "display/desktop_presenter.hpp"
#endif

namespace {

const char* const USAGE =
    "Usage: tarnu [--wave | --no-wave] [--pace X] [RECORDING]\n"
    "Reads the tape files of a TI-99/4A cassette from a WAV recording (8-bit\n"
    "unsigned mono, 44100 Hz; tarnu-kit prepare makes one of any other) and\n"
    "saves each as a FIAD file under the name you give when it has been read.\n"
    "\n"
    "RECORDING  the recording, as the answer to the first question (\".wav\" is\n"
    "           added to a name that does not end in it); without it, tarnu asks.\n"
    "\n"
    "Options:\n"
    "  --wave         answer Y to \"Display Wave\": show the wave as it is read\n"
    "  --no-wave      answer N to it: the text screen\n"
    "  --pace X       the pace of the wave in its window: 1, 2, 4, 8, 16, 32 or 64\n"
    "                 times the tape's own speed, or max (default 1)\n"
    "  -h, --help     show this help and exit\n"
    "  -V, --version  show the version and exit\n"
    "\n"
    "With the wave display on and a desktop (DISPLAY or WAYLAND_DISPLAY set, the\n"
    "questions typed at a terminal), the graphics screen opens in a window and\n"
    "its keys answer the questions; the terminal shows the screen as text.\n"
    "Keys in the window while it scans:\n"
    "  + / -          faster / slower: 1x, 2x, 4x ... 64x, max\n"
    "  space          pause, and go on\n"
    "  N              full speed to the next tape file\n"
    "  B              at \"Two Consecutive Bad Recs\": the record's stretch of wave;\n"
    "                 the next key returns to the question\n"
    "Closing the window ends the run as the end of input does.\n"
    "\n"
    "Exit status: 0 when every tape file saved is sound; 1 when a tape file was\n"
    "cut off, saved in doubt or with a bad record, or a file could not be read\n"
    "or written; 2 for a wrong command line; 128 + N when ended by signal N.\n";

struct CommandLine {
    std::optional<std::string> recording;
    std::optional<bool> wave;  // the display question answered Y (true) or N
    int pace = 1;              // the wave window's pace (Pace::FULL for full speed)
    int exit_now = -1;         // >= 0: the program ends with this status at once
};

// The value of --pace X or --pace=X at argv[i] (i moves past a separate
// value); nullopt with a message when it is missing or not a pace.
std::optional<int> pace_option(int argc, char** argv, int& i) {
    const std::string a = argv[i];
    std::string value;
    if (a.rfind("--pace=", 0) == 0) {
        value = a.substr(7);
    } else if (i + 1 < argc) {
        value = argv[++i];
    } else {
        std::fputs("tarnu: --pace needs a value: 1, 2, 4, 8, 16, 32, 64 or max\n", stderr);
        return std::nullopt;
    }
    const std::optional<int> pace = tarnu::Pace::parse(value);
    if (!pace)
        std::fprintf(stderr, "tarnu: --pace %s: the pace is 1, 2, 4, 8, 16, 32, 64 (times the tape's speed) or max\n",
                     tarnu::printable(value).c_str());
    return pace;
}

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
        } else if (!options_end && (a == "--wave" || a == "--no-wave")) {
            c.wave = a == "--wave";
        } else if (!options_end && (a == "--pace" || a.rfind("--pace=", 0) == 0)) {
            const std::optional<int> pace = pace_option(argc, argv, i);
            if (!pace) {
                c.exit_now = 2;
                return c;
            }
            c.pace = *pace;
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
    const bool full_screen = presenter != nullptr;
    if (!presenter) presenter = std::make_unique<PlainPresenter>(stdin, stdout);
#ifdef TARNU_WINDOW
    // A window only for a person at a terminal: replies piped in keep
    // answering the questions, at full speed, as before.
    if (::isatty(STDIN_FILENO) && desktop_named())
        presenter = std::make_unique<DesktopPresenter>(std::move(presenter), full_screen, Pace(cl.pace));
#else
    (void)full_screen;
#endif
    Console console(*presenter);
    auto converter = std::make_unique<Converter>(console);
    converter->given_recording = cl.recording;
    converter->given_wave = cl.wave;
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
