#include "display/text_format.hpp"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace tarnu {

namespace {

// Digits of an integer-valued magnitude (below 1e7) without sign.
std::string whole_digits(double a) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.0f", a);
    return buf;
}

// Seven significant digits, ties to even on the decimal digit string.
// Returns the mantissa digits (7) and the decimal exponent of the first one.
void seven_digits(double a, std::string& digits, int& exp10) {
    // 17 significant digits are exact enough to decide the tie of any value
    // that a float or a 64-bit position can hold here.
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.16e", a);
    std::string s(buf);
    const size_t e = s.find('e');
    exp10 = std::atoi(s.c_str() + e + 1);
    std::string all;
    for (size_t i = 0; i < e; ++i)
        if (s[i] >= '0' && s[i] <= '9') all.push_back(s[i]);
    std::string keep = all.substr(0, 7);
    const std::string rest = all.substr(7);
    bool up = false;
    if (!rest.empty()) {
        if (rest[0] > '5') up = true;
        else if (rest[0] == '5') {
            const bool beyond = rest.find_first_not_of('0', 1) != std::string::npos;
            up = beyond || ((keep.back() - '0') % 2 == 1);
        }
    }
    if (up) {
        int i = 6;
        while (i >= 0 && keep[i] == '9') keep[i--] = '0';
        if (i < 0) {
            keep = "1000000";
            ++exp10;
        } else {
            ++keep[i];
        }
    }
    digits = keep;
}

std::string magnitude_text(double a) {
    if (a == std::floor(a) && a < 1e7) return whole_digits(a);
    std::string d;
    int e = 0;
    seven_digits(a, d, e);
    if (e >= 7) {
        std::string m = d.substr(0, 1);
        std::string frac = d.substr(1);
        while (!frac.empty() && frac.back() == '0') frac.pop_back();
        if (!frac.empty()) m += "." + frac;
        return m + "E+" + std::to_string(e);
    }
    // A fraction below 10,000,000: fixed notation, seven significant digits,
    // no leading zero before the point.
    std::string out;
    if (e >= 0) {
        out = d.substr(0, static_cast<size_t>(e) + 1) + "." + d.substr(static_cast<size_t>(e) + 1);
    } else {
        out = "." + std::string(static_cast<size_t>(-e - 1), '0') + d;
    }
    while (out.back() == '0') out.pop_back();
    if (out.back() == '.') out.pop_back();
    return out.empty() ? "0" : out;
}

}  // namespace

std::string decimal_text(double v) {
    if (std::isnan(v)) return " NaN";
    if (std::isinf(v)) return v < 0 ? "-Inf" : " Inf";
    const bool neg = v < 0;
    return (neg ? "-" : " ") + magnitude_text(std::fabs(v));
}

std::string number_text(double v) { return decimal_text(v) + " "; }

std::string first_field(std::string_view line) {
    size_t i = 0;
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    line.remove_prefix(i);
    if (!line.empty() && line[0] == '"') {
        line.remove_prefix(1);
        const size_t q = line.find('"');
        return std::string(q == std::string_view::npos ? line : line.substr(0, q));
    }
    const size_t comma = line.find(',');
    return std::string(comma == std::string_view::npos ? line : line.substr(0, comma));
}

std::optional<double> number_value(std::string_view t) {
    size_t i = 0;
    while (i < t.size() && (t[i] == ' ' || t[i] == '\t')) ++i;
    if (i + 1 < t.size() && t[i] == '&' && (t[i + 1] == 'H' || t[i + 1] == 'h')) {
        i += 2;
        unsigned long long v = 0;
        size_t n = 0;
        while (i < t.size() && std::isxdigit(static_cast<unsigned char>(t[i]))) {
            const char c = t[i++];
            const unsigned d = c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
            if (++n > 8) return std::nullopt;  // wider than the dialect's 32 bits
            v = v * 16 + d;
        }
        // Up to four digits a 16-bit value, up to eight a 32-bit one: the top
        // bit set makes it negative.
        if (n <= 4) return static_cast<double>(v >= 0x8000 ? static_cast<long long>(v) - 0x10000 : static_cast<long long>(v));
        return static_cast<double>(v >= 0x80000000ULL ? static_cast<long long>(v) - 0x100000000LL : static_cast<long long>(v));
    }
    std::string num;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) num.push_back(t[i++]);
    size_t digits = 0;
    while (i < t.size() && std::isdigit(static_cast<unsigned char>(t[i]))) { num.push_back(t[i++]); ++digits; }
    if (i < t.size() && t[i] == '.') {
        num.push_back(t[i++]);
        while (i < t.size() && std::isdigit(static_cast<unsigned char>(t[i]))) { num.push_back(t[i++]); ++digits; }
    }
    if (digits == 0) return 0.0;
    if (i < t.size() && (t[i] == 'e' || t[i] == 'E' || t[i] == 'd' || t[i] == 'D')) {
        size_t j = i + 1;
        std::string ex = "e";
        if (j < t.size() && (t[j] == '+' || t[j] == '-')) ex.push_back(t[j++]);
        size_t ed = 0;
        while (j < t.size() && std::isdigit(static_cast<unsigned char>(t[j]))) { ex.push_back(t[j++]); ++ed; }
        if (ed > 0) num += ex;
    }
    // Only digits, a point, a sign and an exponent reach strtod here, so no
    // "inf" or "nan" spelling can be accepted.
    const double v = std::strtod(num.c_str(), nullptr);
    if (!std::isfinite(v)) return std::nullopt;
    return v;
}

bool number_written(std::string_view t) {
    size_t i = 0;
    while (i < t.size() && (t[i] == ' ' || t[i] == '\t')) ++i;
    const auto digit = [&](size_t at) { return at < t.size() && std::isdigit(static_cast<unsigned char>(t[at])); };
    if (i + 2 < t.size() && t[i] == '&' && (t[i + 1] == 'H' || t[i + 1] == 'h'))
        return std::isxdigit(static_cast<unsigned char>(t[i + 2])) != 0;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
    if (i < t.size() && t[i] == '.') ++i;
    return digit(i);
}

std::string printable(std::string_view text) {
    std::string s(text);
    for (char& c : s)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
    return s;
}

std::string hex2(unsigned v) {
    static const char* digits = "0123456789ABCDEF";
    return std::string{digits[(v >> 4) & 15], digits[v & 15]};
}

}  // namespace tarnu
