#include "display/text_line.hpp"

#include <cmath>
#include <cstdint>
#include <cstring>

#include "display/text_format.hpp"

namespace tarnu {

namespace {
// Whole numbers below this are exact in a double and have at most 15 digits,
// which the general formatter renders exactly too.
constexpr double FAST_LIMIT = 1e15;

// Decimal digits of n, most significant first; returns how many. Two
// digits at a time, from the right.
int digits_of(uint64_t n, char* out) {
    static const char pairs[] =
        "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
        "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
        "8081828384858687888990919293949596979899";
    char tmp[20];
    int pos = 20;
    while (n >= 100) {
        const auto r = static_cast<size_t>(n % 100) * 2;
        n /= 100;
        tmp[--pos] = pairs[r + 1];
        tmp[--pos] = pairs[r];
    }
    if (n >= 10) {
        tmp[--pos] = pairs[n * 2 + 1];
        tmp[--pos] = pairs[n * 2];
    } else {
        tmp[--pos] = static_cast<char>('0' + n);
    }
    const int len = 20 - pos;
    std::memcpy(out, tmp + pos, static_cast<size_t>(len));
    return len;
}

// The E+ form of a whole number of 8 to 15 digits: seven significant digits
// rounded to nearest, a tie going to the even digit.
size_t exponent_form(uint64_t whole, char* out) {
    // The decimal exponent, and the first seven digits and the rest, with
    // a constant divisor in every case (a division by a variable is slow).
    int exp10 = 7;
    for (uint64_t top = 100000000; whole >= top && exp10 < 14; top *= 10) ++exp10;
    uint64_t keep = 0, rest = 0, half = 0;
    switch (exp10) {
        case 7: keep = whole / 10, rest = whole % 10, half = 5; break;
        case 8: keep = whole / 100, rest = whole % 100, half = 50; break;
        case 9: keep = whole / 1000, rest = whole % 1000, half = 500; break;
        case 10: keep = whole / 10000, rest = whole % 10000, half = 5000; break;
        case 11: keep = whole / 100000, rest = whole % 100000, half = 50000; break;
        case 12: keep = whole / 1000000, rest = whole % 1000000, half = 500000; break;
        case 13: keep = whole / 10000000, rest = whole % 10000000, half = 5000000; break;
        default: keep = whole / 100000000, rest = whole % 100000000, half = 50000000; break;
    }
    if (rest > half || (rest == half && keep % 2 == 1)) ++keep;
    if (keep == 10000000) {
        keep = 1000000;
        ++exp10;
    }
    char d[8];
    digits_of(keep, d);  // seven digits
    size_t n = 0;
    out[n++] = d[0];
    int last = 6;
    while (last >= 1 && d[last] == '0') --last;
    if (last >= 1) {
        out[n++] = '.';
        std::memcpy(out + n, d + 1, static_cast<size_t>(last));
        n += static_cast<size_t>(last);
    }
    out[n++] = 'E';
    out[n++] = '+';
    n += static_cast<size_t>(digits_of(static_cast<uint64_t>(exp10), out + n));
    return n;
}
}  // namespace

size_t whole_decimal_chars(double v, char* out) {
    const double a = std::fabs(v);
    if (!(a < FAST_LIMIT)) return 0;
    const auto whole = static_cast<uint64_t>(a);
    if (static_cast<double>(whole) != a) return 0;
    out[0] = v < 0 ? '-' : ' ';
    if (whole < 10) {  // phases, flags and counters, most of the time
        out[1] = static_cast<char>('0' + whole);
        return 2;
    }
    if (whole < 10000000) return 1 + static_cast<size_t>(digits_of(whole, out + 1));
    return 1 + exponent_form(whole, out + 1);
}

TextLine& TextLine::add_long(std::string_view text) {
    if (spill_.empty()) spill_.assign(buf_.data(), n_);
    spill_.append(text);
    return *this;
}

TextLine& TextLine::add_decimal(double v) {
    char tmp[32];
    const size_t n = whole_decimal_chars(v, tmp);
    if (n == 0) return add(decimal_text(v));
    return add(std::string_view(tmp, n));
}

TextLine& TextLine::add_number(double v) {
    char tmp[32];
    const size_t n = whole_decimal_chars(v, tmp);
    if (n == 0) return add(number_text(v));
    tmp[n] = ' ';
    return add(std::string_view(tmp, n + 1));
}

}  // namespace tarnu
