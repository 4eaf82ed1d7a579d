// The tokens of TI BASIC and TI Extended BASIC programs as the TI keeps them
// in memory and on tape: bytes 0x81..0xFE stand for keywords, operators and
// the markers of strings and line numbers; bytes below 0x80 are the program's
// own characters (names of variables, for example). Extended BASIC uses the
// same values and adds its own where TI BASIC has none, so one table serves
// both.
//
// Each token carries the class that decides the blanks around it in a
// listing (see line_text.hpp for the rules).
#pragma once

#include <cstdint>

namespace tarnu::listing {

enum class TokenKind {
    Unknown,         // no token has this value
    Statement,       // a word that carries a blank after it: PRINT, THEN, TO, STEP, USING, ...
    Word,            // a word with no blank of its own: AND, CHR$, TAB, AT, FIXED, ...
    Hash,            // "#" of a file number
    Operator,        // punctuation and operators: , ; : ( ) & = < > + - * / ^
    Separator,       // "::" between statements (Extended BASIC)
    Tail,            // "!": the rest of the line is a remark (Extended BASIC)
    Remark,          // REM: the rest of the line is the remark as typed
    QuotedString,    // a length byte, then the characters; listed in quotes
    UnquotedString,  // a length byte, then the characters: numbers, names after CALL, DATA items
    LineNumber,      // two bytes, most significant first
};

struct Token {
    TokenKind kind = TokenKind::Unknown;
    const char* text = "";  // the word or sign as LIST shows it
};

Token token(uint8_t value);

}  // namespace tarnu::listing
