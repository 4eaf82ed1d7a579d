// tarnu: reads the tape files of a TI-99/4A cassette recording and saves each
// as a FIAD file.
#include <cstdio>
#include <iostream>
#include <memory>
#include <unistd.h>

#include "app/converter.hpp"
#include "app/exit_signals.hpp"
#include "display/plain_presenter.hpp"
#include "display/terminal_presenter.hpp"

int main() {
    using namespace tarnu;
    install_exit_signals();
    std::unique_ptr<Presenter> presenter;
    if (::isatty(STDIN_FILENO) && ::isatty(STDOUT_FILENO)) presenter = make_terminal_presenter();
    if (!presenter) presenter = std::make_unique<PlainPresenter>(stdin, stdout);
    Console console(*presenter);
    auto converter = std::make_unique<Converter>(console);
    int status = 1;
    try {
        status = converter->run();
    } catch (const FileError& e) {
        presenter.reset();  // restores the terminal before the message
        std::fprintf(stderr, "tarnu: %s\n", e.what());
        return 1;
    } catch (const std::exception& e) {
        presenter.reset();
        std::fprintf(stderr, "tarnu: %s\n", e.what());
        return 1;
    }
    presenter.reset();
    return status;
}
