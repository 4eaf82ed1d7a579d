#include "display/console.hpp"

#include "display/text_format.hpp"

namespace tarnu {

std::string Console::input_line(std::string_view prompt) {
    // Every question is asked on a clean line: the rest of the row may hold
    // an earlier reply or message, which would read as part of this one.
    const int row = screen_.row(), col = screen_.col();
    screen_.print(std::string(static_cast<size_t>(Screen::COLS - col + 1), ' '), false);
    screen_.locate(row, col);
    screen_.print(prompt, false);
    screen_.print("? ", false);
    bool echoed = false;
    std::optional<std::string> line = presenter_.read_line(*this, echoed);
    input_ended_ = !line;
    std::string text = line ? *line : std::string();
    if (text.size() > MAX_REPLY) text.resize(MAX_REPLY);
    if (!echoed) screen_.print(text, false);
    screen_.end_line();
    return text;
}

std::string Console::prompt_reply(std::string_view prompt) { return first_field(input_line(prompt)); }

bool LineEditor::feed(Key key, char ch) {
    switch (key) {
        case Key::Char:
            if (text_.size() < MAX_REPLY) {
                text_.push_back(ch);
                screen_.put_char(ch);
            }
            return false;
        case Key::Backspace:
        case Key::Left:
            if (!text_.empty()) {
                text_.pop_back();
                screen_.erase_back();
            }
            return false;
        case Key::Escape:
            while (!text_.empty()) {
                text_.pop_back();
                screen_.erase_back();
            }
            return false;
        case Key::Enter:
            return true;
    }
    return false;
}

std::string screen_text(const Screen& s) {
    std::string out;
    int last = 0;
    for (int r = 1; r <= Screen::ROWS; ++r) {
        std::string_view t = s.row_text(r);
        const size_t end = t.find_last_not_of(' ');
        if (end != std::string_view::npos) last = r;
    }
    for (int r = 1; r <= last; ++r) {
        std::string_view t = s.row_text(r);
        const size_t end = t.find_last_not_of(' ');
        if (end != std::string_view::npos) out.append(t.substr(0, end + 1));
        out.push_back('\n');
    }
    return out;
}

std::optional<std::string> MemoryPresenter::read_line(Console& con, bool& echoed) {
    echoed = false;
    seen_.push_back(screen_text(con.screen()));
    if (next_ >= replies_.size()) return std::nullopt;
    return replies_[next_++];
}

void MemoryPresenter::finish(const Screen& s) { final_ = screen_text(s); }

}  // namespace tarnu
