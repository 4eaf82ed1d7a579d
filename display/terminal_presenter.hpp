// Showing the console full-screen on a terminal.
#pragma once

#include <memory>

#include "display/console.hpp"

namespace tarnu {

// A presenter for the terminal on standard input and output, or nullptr when
// the terminal cannot be put into raw mode.
std::unique_ptr<Presenter> make_terminal_presenter();

}  // namespace tarnu
