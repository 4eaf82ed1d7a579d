#include "listing/line_text.hpp"

#include <cstdio>
#include <string_view>

#include "listing/tokens.hpp"

namespace tarnu::listing {

namespace {
bool printable(uint8_t c) { return c >= 0x20 && c <= 0x7E; }

std::string hex_escape(uint8_t c) {
    char s[5];
    std::snprintf(s, sizeof s, "\\x%02x", c);
    return s;
}

// Builds the line from left to right. `gap_` says that the last thing
// written was a name, number, string, line number or a keyword without a
// blank of its own: a keyword, name, number or line number that follows is
// set apart from it.
class LineWriter {
public:
    // A name or number: set apart, and sets apart what follows.
    void item(std::string_view s) { put(gap_, s, true); }
    // A quoted string: never set apart, but sets apart what follows.
    void quoted(std::string_view s) { put(false, s, true); }
    // A byte that is no token: written where it stands.
    void unknown(std::string_view s) { put(false, s, true); }
    // A keyword that carries its own blank after it.
    void statement(std::string_view word) {
        put(gap_, word, false);
        out_ += ' ';
        keyword_blank_ = true;
    }
    // A keyword with no blank of its own.
    void word(std::string_view word) { put(gap_, word, true); }
    void hash() { put(gap_, "#", false); }
    void sign(std::string_view s) { put(s == ":" && ends_with(':'), s, false); }
    void separator() {
        put(gap_ || ends_with(':'), "::", false);
        out_ += ' ';
        keyword_blank_ = true;
    }
    // "!" and the rest of the line.
    void tail(std::string_view rest) {
        put(!out_.empty() && !ends_with(' '), "!", false);
        out_ += rest;
    }
    // REM and the rest of the line, as stored.
    void remark(std::string_view rest) {
        put(gap_, "REM", false);
        out_ += rest;
    }

    // The line, without the blank of a keyword that ends it.
    std::string finish() {
        if (keyword_blank_) out_.pop_back();
        return std::move(out_);
    }

private:
    bool ends_with(char c) const { return !out_.empty() && out_.back() == c; }
    void put(bool blank_before, std::string_view s, bool gap_after) {
        if (blank_before) out_ += ' ';
        out_ += s;
        gap_ = gap_after;
        keyword_blank_ = false;
    }

    std::string out_;
    bool gap_ = false;
    bool keyword_blank_ = false;  // out_ ends with a keyword's own blank
};

// The counted characters at tokens[i + 1 ...]; i is moved past them.
std::span<const uint8_t> counted(std::span<const uint8_t> tokens, size_t& i) {
    if (i + 1 >= tokens.size()) throw BadLine("a string has no length byte before the end of the line");
    const size_t n = tokens[i + 1];
    if (i + 2 + n > tokens.size())
        throw BadLine("a string of " + std::to_string(n) + " characters runs past the end of the line");
    const auto s = tokens.subspan(i + 2, n);
    i += 1 + n;
    return s;
}

std::string in_quotes(std::span<const uint8_t> s) {
    std::string out = "\"";
    for (char c : visible(s)) {
        out += c;
        if (c == '"') out += '"';
    }
    return out + "\"";
}
}  // namespace

std::string visible(std::span<const uint8_t> chars) {
    std::string out;
    for (size_t i = 0; i < chars.size(); ++i) {
        const uint8_t c = chars[i];
        if (!printable(c)) {
            out += hex_escape(c);
        } else if (c == '\\' && i + 1 < chars.size()) {
            const uint8_t next = chars[i + 1];
            if (next == 'x' || next == 'd')
                out += "\\\\";
            else
                out += printable(next) ? "\\" : hex_escape(c);
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

std::string line_text(std::span<const uint8_t> tokens) {
    LineWriter w;
    for (size_t i = 0; i < tokens.size(); ++i) {
        const uint8_t b = tokens[i];
        // The program's own characters (a name, say) as one run; 0x80 is no
        // token and goes with them.
        if (b <= 0x80) {
            size_t end = i;
            while (end < tokens.size() && tokens[end] <= 0x80) ++end;
            w.item(visible(tokens.subspan(i, end - i)));
            i = end - 1;
            continue;
        }
        const Token t = token(b);
        switch (t.kind) {
            case TokenKind::Unknown: w.unknown(hex_escape(b)); break;
            case TokenKind::Statement: w.statement(t.text); break;
            case TokenKind::Word: w.word(t.text); break;
            case TokenKind::Hash: w.hash(); break;
            case TokenKind::Operator: w.sign(t.text); break;
            case TokenKind::Separator: w.separator(); break;
            case TokenKind::Tail:
                w.tail(visible(tokens.subspan(i + 1)));
                i = tokens.size();
                break;
            case TokenKind::Remark:
                w.remark(visible(tokens.subspan(i + 1)));
                i = tokens.size();
                break;
            case TokenKind::QuotedString: w.quoted(in_quotes(counted(tokens, i))); break;
            case TokenKind::UnquotedString: w.item(visible(counted(tokens, i))); break;
            case TokenKind::LineNumber:
                if (i + 2 >= tokens.size()) throw BadLine("a line number runs past the end of the line");
                w.item(std::to_string((tokens[i + 1] << 8) | tokens[i + 2]));
                i += 2;
                break;
        }
    }
    return w.finish();
}

}  // namespace tarnu::listing
