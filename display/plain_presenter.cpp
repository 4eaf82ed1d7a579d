#include "display/plain_presenter.hpp"

#include "display/text_format.hpp"

namespace tarnu {

// The screen's lines as they are written out: a control character that a
// typed name put on the screen is shown as '?', not sent to the terminal
// that may be reading this output.
void write_screen_text(const Screen& s, std::FILE* out) {
    const std::string text = screen_text(s);
    size_t from = 0;
    while (from < text.size()) {
        size_t end = text.find('\n', from);
        if (end == std::string::npos) end = text.size();
        const std::string line = printable(std::string_view(text).substr(from, end - from));
        std::fwrite(line.data(), 1, line.size(), out);
        if (end < text.size()) std::fputc('\n', out);
        from = end + 1;
    }
    std::fflush(out);
}

std::optional<std::string> read_reply_line(std::FILE* in, bool& after_cr) {
    std::string line;
    bool any = false;
    for (;;) {
        const int c = std::fgetc(in);
        if (c == EOF) break;
        // A line ends at CR too, as the Enter key of a terminal sends it; the
        // LF of a CR LF is then the end of the same line. It is skipped when
        // the next line is read, not looked for now: a writer that sends a
        // reply and waits for the next question would wait for ever.
        const bool lf_of_cr_lf = after_cr && c == '\n';
        after_cr = c == '\r';
        if (lf_of_cr_lf) continue;
        any = true;
        if (c == '\n' || c == '\r') break;
        if (line.size() < MAX_REPLY) line.push_back(static_cast<char>(c));
    }
    if (!any) return std::nullopt;
    return line;
}

std::optional<std::string> PlainPresenter::read_line(Console& con, bool& echoed) {
    echoed = false;
    write_screen_text(con.screen(), out_);
    return read_reply_line(in_, after_cr_);
}

void PlainPresenter::finish(const Screen& s) { write_screen_text(s, out_); }

}  // namespace tarnu
