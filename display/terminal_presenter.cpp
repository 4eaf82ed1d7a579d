#include "display/terminal_presenter.hpp"

namespace tarnu {

std::unique_ptr<Presenter> make_terminal_presenter() { return nullptr; }

}  // namespace tarnu
