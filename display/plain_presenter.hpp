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
};

// Reads one line: at most MAX_REPLY characters are kept and the rest of the
// line is discarded. nullopt at end of input with nothing read.
std::optional<std::string> read_reply_line(std::FILE* in);

}  // namespace tarnu
