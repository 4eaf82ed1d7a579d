// Composing a line of screen text without heap strings: the status lines that
// the scan reprints for every bit cell are built in a fixed buffer, numbers
// included, and handed to the screen as one view.
#pragma once

#include <array>
#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

namespace tarnu {

// Writes the text of decimal_text(v) for a whole number below 10^15 in
// magnitude to `out` (room for 24 characters) and returns its length; returns
// 0, writing nothing, for any other value, which decimal_text must format.
size_t whole_decimal_chars(double v, char* out);

class TextLine {
public:
    TextLine& add(std::string_view text) {
        if (spill_.empty() && n_ + text.size() <= CAPACITY) {
            std::memcpy(buf_.data() + n_, text.data(), text.size());
            n_ += text.size();
            return *this;
        }
        return add_long(text);
    }
    // The number as number_text shows it: sign or blank, digits, one blank.
    TextLine& add_number(double v);
    // The number as decimal_text shows it, without the trailing blank.
    TextLine& add_decimal(double v);
    std::string_view view() const { return spill_.empty() ? std::string_view(buf_.data(), n_) : spill_; }

private:
    TextLine& add_long(std::string_view text);

    static constexpr size_t CAPACITY = 240;
    std::array<char, CAPACITY> buf_;
    size_t n_ = 0;
    std::string spill_;  // used only by a line longer than the buffer
};

}  // namespace tarnu
