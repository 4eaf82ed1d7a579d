#include "display/plain_presenter.hpp"

namespace tarnu {

std::optional<std::string> read_reply_line(std::FILE* in) {
    std::string line;
    bool any = false;
    for (;;) {
        const int c = std::fgetc(in);
        if (c == EOF) break;
        any = true;
        if (c == '\n') break;
        if (line.size() < MAX_REPLY) line.push_back(static_cast<char>(c));
    }
    if (!any) return std::nullopt;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

std::optional<std::string> PlainPresenter::read_line(Console& con, bool& echoed) {
    echoed = false;
    const std::string text = screen_text(con.screen());
    std::fwrite(text.data(), 1, text.size(), out_);
    std::fflush(out_);
    return read_reply_line(in_);
}

void PlainPresenter::finish(const Screen& s) {
    const std::string text = screen_text(s);
    std::fwrite(text.data(), 1, text.size(), out_);
    std::fflush(out_);
}

}  // namespace tarnu
