// One program line as text, in the form the TI-99/4A community's lister
// prints (xdt99's xbas99), which is the TI's LIST without the screen's
// wrapping. Blanks:
// - the statement keywords and THEN, TO, STEP, USING carry one blank after
//   them ("INPUT ,A", "GOTO 100"), except at the end of the line;
// - the other keywords (AND, CHR$, TAB, AT, FIXED, ...) carry none of their
//   own ("APPEND,FIXED", "TAB(5)");
// - every keyword is set apart by a blank from a name, number, string, line
//   number or keyword of the second kind before it ("A OR B", "1 THEN",
//   "ERASE ALL"), never from a sign ("(X>0)THEN");
// - a name, number, line number or "#" is set apart in the same way
//   ("FIXED 80", "NOT Y", "X #1"); a quoted string never is ("ASC"A"");
// - "::" is set apart like a keyword and followed by a blank
//   ("CALL CLEAR :: GOTO 10", "SCREEN(2):: GOTO 10"); a ":" or "::" after a
//   ":" is written with a blank between (": :", ": ::") so that colons never
//   read as another separator;
// - "!" is set apart from anything but a blank; "!" and REM are followed by
//   their text as it is stored, blanks included.
// Quoted strings are in quotes, a quote inside doubled; unquoted strings and
// line numbers as they are.
//
// A character outside printable ASCII (0x20..0x7E), and a byte that is no
// token, is written \xhh (two hexadecimal digits, lower case). A backslash
// that could be read as the start of such an escape is written doubled
// before "x" or "d" ("\\x", as the lister writes it) and \x5c before a
// character that is itself escaped, so the text reads back to the same
// bytes.
#pragma once

#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>

namespace tarnu::listing {

// Thrown when a string or line number runs past the end of the line.
struct BadLine : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The statement part of a line (its tokens without the closing zero).
std::string line_text(std::span<const uint8_t> tokens);

// Program characters in the visible form described above.
std::string visible(std::span<const uint8_t> chars);

}  // namespace tarnu::listing
