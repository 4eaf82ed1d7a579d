// Showing the console where standard output is not a terminal: the whole
// screen as plain text lines at every prompt and at the end, replies read
// line by line from standard input.
#pragma once

#include <cstdio>

#include "display/console.hpp"

namespace tarnu {

class PlainPresenter : public Presenter {
public:
    PlainPresenter(std::FILE* in, std::FILE* out) : in_(in), out_(out) {}
    std::optional<std::string> read_line(Console& con, bool& echoed) override;
    void finish(const Screen& s) override;

private:
    std::FILE* in_;
    std::FILE* out_;
    bool after_cr_ = false;
};

// Writes the screen's lines to `out` as plain text (control characters a
// typed name put on it shown as '?') and flushes it.
void write_screen_text(const Screen& s, std::FILE* out);

// Reads one line, ended by LF, CR or CR LF: at most MAX_REPLY characters are
// kept and the rest of the line is discarded. nullopt at end of input with
// nothing read. `after_cr` carries from one call to the next whether the
// last line ended with CR (so that the LF after it is skipped).
std::optional<std::string> read_reply_line(std::FILE* in, bool& after_cr);

}  // namespace tarnu
