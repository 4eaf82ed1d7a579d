// Per-sample intake: the signal latch, the cell buffer, the length limit and
// the end detector that closes a cell a few samples after a level change.
// The steps themselves are in decoder/intake.hpp.
#include "decoder/intake.hpp"

#include "app/converter.hpp"

namespace tarnu {

void Converter::intake(int value) { intake_step(*this, value); }

void Converter::CHEKEND() { chekend_step(*this); }

}  // namespace tarnu
