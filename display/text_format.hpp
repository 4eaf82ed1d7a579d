// The program's number format and the reading of typed replies.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tarnu {

// A number as shown on the screen: a blank (or a minus sign), at most seven
// significant digits (the E+ form from 10,000,000 on), one trailing blank.
std::string number_text(double v);
// The same without the trailing blank, as used inside composed messages.
std::string decimal_text(double v);

// The first field of a typed line: leading blanks and tabs dropped; a quoted
// text up to the closing quote (or the end of the line); otherwise the text up
// to the first comma. Trailing blanks stay.
std::string first_field(std::string_view line);

// The number written at the start of a reply, read with the program's own
// number syntax: blanks and tabs skipped, an optional sign, digits with an
// optional point, an optional exponent (E or D), or &H and hexadecimal
// digits. No number gives 0. nullopt when the value does not fit a double.
std::optional<double> number_value(std::string_view text);
// Whether a number is written at the start of a reply at all (after blanks
// and tabs): digits, with a sign or a point before them, or &H and a
// hexadecimal digit. number_value reads a reply without one as 0.
bool number_written(std::string_view text);

// The text with control characters (below 0x20, and 0x7F) shown as '?', so
// that a name typed or read cannot play tricks on a terminal (a title, a
// cursor move, a bell); every other byte stays, so names in any encoding
// show as they are.
std::string printable(std::string_view text);

// Two uppercase hexadecimal digits of a byte.
std::string hex2(unsigned v);

}  // namespace tarnu
