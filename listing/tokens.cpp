#include "listing/tokens.hpp"

#include <array>
#include <initializer_list>

namespace tarnu::listing {

namespace {
using K = TokenKind;

constexpr std::array<Token, 128> table() {
    std::array<Token, 128> t{};
    // Consecutive values from `first`, one a word; nullptr leaves a value to another kind.
    auto run = [&t](unsigned first, K kind, std::initializer_list<const char*> texts) {
        unsigned v = first;
        for (const char* text : texts) {
            if (text != nullptr) t[v - 0x80] = Token{kind, text};
            ++v;
        }
    };
    // The statement keywords, and the few others that LIST always follows
    // with a blank (THEN, TO, STEP, USING).
    run(0x81, K::Statement, {"ELSE", nullptr, nullptr, "IF", "GO", "GOTO", "GOSUB", "RETURN", "DEF", "DIM", "END",
                             "FOR", "LET", "BREAK", "UNBREAK", "TRACE", "UNTRACE", "INPUT", "DATA", "RESTORE",
                             "RANDOMIZE", "NEXT", "READ", "STOP", "DELETE", nullptr, "ON", "PRINT", "CALL", "OPTION",
                             "OPEN", "CLOSE", "SUB", "DISPLAY", "IMAGE", "ACCEPT", "ERROR", "WARNING", "SUBEXIT",
                             "SUBEND", "RUN", "LINPUT"});
    run(0x82, K::Separator, {"::"});
    run(0x83, K::Tail, {"!"});
    run(0x9A, K::Remark, {"REM"});
    run(0xB0, K::Statement, {"THEN", "TO", "STEP"});
    run(0xB3, K::Operator, {",", ";", ":", ")", "(", "&"});
    run(0xBA, K::Word, {"OR", "AND", "XOR", "NOT"});
    run(0xBE, K::Operator, {"=", "<", ">", "+", "-", "*", "/", "^"});
    run(0xC7, K::QuotedString, {""});
    run(0xC8, K::UnquotedString, {""});
    run(0xC9, K::LineNumber, {""});
    run(0xCA, K::Word, {"EOF", "ABS", "ATN", "COS", "EXP", "INT", "LOG", "SGN", "SIN", "SQR", "TAN", "LEN", "CHR$",
                        "RND", "SEG$", "POS", "VAL", "STR$", "ASC", "PI", "REC", "MAX", "MIN", "RPT$"});
    run(0xE8, K::Word, {"NUMERIC", "DIGIT", "UALPHA", "SIZE", "ALL"});
    run(0xED, K::Statement, {"USING"});
    run(0xEE, K::Word, {"BEEP", "ERASE", "AT", "BASE"});
    run(0xF3, K::Word, {"VARIABLE", "RELATIVE", "INTERNAL", "SEQUENTIAL", "OUTPUT", "UPDATE", "APPEND", "FIXED",
                        "PERMANENT", "TAB"});
    run(0xFD, K::Hash, {"#"});
    run(0xFE, K::Word, {"VALIDATE"});
    return t;
}

constexpr std::array<Token, 128> TABLE = table();
}  // namespace

Token token(uint8_t value) { return value < 0x80 ? Token{} : TABLE[value - 0x80]; }

}  // namespace tarnu::listing
