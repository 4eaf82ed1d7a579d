// The forms: constant (silence, or a channel held at one value), verbatim,
// and the fixed predictors of orders 0 to 4, whose residual is Rice-coded
// in 2^p partitions, each with its own parameter. The cost of each is
// counted before anything is written, so only the shortest is written.
#include "flac/subframe.hpp"

#include <algorithm>
#include <limits>
#include <vector>

namespace tarnu::flac {
namespace {

constexpr int MAX_ORDER = 4;
constexpr int MAX_PARTITION_ORDER = 8;
constexpr int MAX_RICE = 14;  // 15 is the escape code of the 4-bit parameter

int64_t residual(std::span<const int32_t> x, size_t i, int order) {
    const int64_t a = x[i];
    switch (order) {
        case 0: return a;
        case 1: return a - x[i - 1];
        case 2: return a - 2 * int64_t{x[i - 1]} + x[i - 2];
        case 3: return a - 3 * int64_t{x[i - 1]} + 3 * int64_t{x[i - 2]} - x[i - 3];
        default: return a - 4 * int64_t{x[i - 1]} + 6 * int64_t{x[i - 2]} - 4 * int64_t{x[i - 3]} + x[i - 4];
    }
}

uint64_t folded(int64_t e) { return e >= 0 ? static_cast<uint64_t>(e) << 1 : (static_cast<uint64_t>(-(e + 1)) << 1) | 1u; }

// Bits of a partition of `count` folded values summing to `sum` with
// parameter k, as the sum tells it: never fewer than those written (the
// quotients' sum is at most the sum's quotient), and fewer than `count`
// more, which is near enough to choose by.
uint64_t rice_bits(uint64_t count, uint64_t sum, int k) { return count * static_cast<uint64_t>(k + 1) + (sum >> k); }

int best_rice(uint64_t count, uint64_t sum) {
    int best = 0;
    for (int k = 1; k <= MAX_RICE; ++k)
        if (rice_bits(count, sum, k) < rice_bits(count, sum, best)) best = k;
    return best;
}

struct Coding {
    uint64_t bits = std::numeric_limits<uint64_t>::max();
    int partition_order = 0;
    std::vector<int> rice;  // a parameter a partition
};

// The partition order and parameters that code `u` (the residual from
// sample `order` on) in the fewest bits.
Coding best_partitions(const std::vector<uint64_t>& u, size_t n, int order) {
    Coding best;
    for (int p = 0; p <= MAX_PARTITION_ORDER; ++p) {
        const size_t parts = size_t{1} << p;
        if (n % parts != 0 || (n >> p) <= static_cast<size_t>(order)) break;
        Coding c;
        c.partition_order = p;
        c.bits = 2 + 4;
        size_t at = 0;
        for (size_t part = 0; part < parts; ++part) {
            const size_t count = (n >> p) - (part == 0 ? static_cast<size_t>(order) : 0);
            uint64_t sum = 0;
            for (size_t i = 0; i < count; ++i) sum += u[at + i];
            at += count;
            const int k = best_rice(count, sum);
            c.rice.push_back(k);
            c.bits += 4 + rice_bits(count, sum, k);
        }
        if (c.bits < best.bits) best = std::move(c);
    }
    return best;
}

void write_residual(const std::vector<uint64_t>& u, size_t n, int order, const Coding& c, BitWriter& w) {
    w.put(0, 2);  // 4-bit Rice parameters
    w.put(static_cast<uint64_t>(c.partition_order), 4);
    size_t at = 0;
    for (size_t part = 0; part < c.rice.size(); ++part) {
        const size_t count = (n >> c.partition_order) - (part == 0 ? static_cast<size_t>(order) : 0);
        const int k = c.rice[part];
        w.put(static_cast<uint64_t>(k), 4);
        for (size_t i = 0; i < count; ++i) {
            const uint64_t v = u[at + i];
            w.unary(v >> k);
            w.put(v & ((uint64_t{1} << k) - 1), k);
        }
        at += count;
    }
}

}  // namespace

void write_subframe(std::span<const int32_t> x, int bits, BitWriter& w) {
    const size_t n = x.size();
    if (std::all_of(x.begin(), x.end(), [&](int32_t v) { return v == x[0]; })) {
        w.put(0b00000000, 8);  // constant
        w.put_signed(x[0], bits);
        return;
    }
    const uint64_t verbatim = 8 + static_cast<uint64_t>(bits) * n;
    uint64_t best_bits = verbatim;
    int best_order = -1;
    Coding best_coding;
    std::vector<uint64_t> best_u, u;
    for (int order = 0; order <= MAX_ORDER && static_cast<size_t>(order) < n; ++order) {
        u.clear();
        for (size_t i = static_cast<size_t>(order); i < n; ++i) u.push_back(folded(residual(x, i, order)));
        Coding c = best_partitions(u, n, order);
        const uint64_t total = 8 + static_cast<uint64_t>(bits * order) + c.bits;
        if (total < best_bits) {
            best_bits = total;
            best_order = order;
            best_coding = std::move(c);
            best_u.swap(u);
        }
    }
    if (best_order < 0) {
        w.put(0b00000010, 8);  // verbatim
        for (int32_t v : x) w.put_signed(v, bits);
        return;
    }
    w.put(static_cast<uint64_t>(0b00010000 | (best_order << 1)), 8);  // fixed, of that order
    for (int i = 0; i < best_order; ++i) w.put_signed(x[static_cast<size_t>(i)], bits);
    write_residual(best_u, n, best_order, best_coding, w);
}

}  // namespace tarnu::flac
