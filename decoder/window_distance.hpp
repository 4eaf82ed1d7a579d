// The distance between a bit cell and a template over the comparison window:
// the sum of |cell[k] - template[k]| for k = 1..w, w at most 32, in 32 bits.
// Scored four times for every cell, so it has an SSE2 form (eight entries at
// a time); the plain loop is the definition, and elsewhere the one used.
#pragma once

#include <array>
#include <cstdint>
#include <cstdlib>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tarnu {

inline int32_t window_distance_plain(const std::array<int16_t, 65>& cell, const std::array<int16_t, 65>& t, int w) {
    int32_t sum = 0;
    for (int k = 1; k <= w; ++k)
        sum += std::abs(static_cast<int32_t>(cell[static_cast<size_t>(k)]) - t[static_cast<size_t>(k)]);
    return sum;
}

#if defined(__SSE2__)
// Entries 1..32 as four vectors. With the sign bit flipped, 16-bit values
// compare as unsigned in the same order, and the difference of two is the
// larger minus the smaller, saturated at 0: one of the two is the distance
// (at most 65,535) and the other 0. Entries past w are masked out.
inline int32_t window_distance(const std::array<int16_t, 65>& cell, const std::array<int16_t, 65>& t, int w) {
    const __m128i flip = _mm_set1_epi16(static_cast<int16_t>(0x8000));
    const __m128i limit = _mm_set1_epi16(static_cast<int16_t>(w));
    const __m128i zero = _mm_setzero_si128();
    __m128i index = _mm_setr_epi16(1, 2, 3, 4, 5, 6, 7, 8);
    __m128i sum = zero;
    for (int k = 1; k <= 32; k += 8) {
        const __m128i a = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(&cell[static_cast<size_t>(k)])), flip);
        const __m128i b = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(&t[static_cast<size_t>(k)])), flip);
        const __m128i d = _mm_or_si128(_mm_subs_epu16(a, b), _mm_subs_epu16(b, a));
        const __m128i in_window = _mm_cmpgt_epi16(index, limit);  // past w: all ones
        const __m128i kept = _mm_andnot_si128(in_window, d);
        sum = _mm_add_epi32(sum, _mm_unpacklo_epi16(kept, zero));
        sum = _mm_add_epi32(sum, _mm_unpackhi_epi16(kept, zero));
        index = _mm_add_epi16(index, _mm_set1_epi16(8));
    }
    sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, _MM_SHUFFLE(1, 0, 3, 2)));
    sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, _MM_SHUFFLE(2, 3, 0, 1)));
    return _mm_cvtsi128_si32(sum);
}
#else
inline int32_t window_distance(const std::array<int16_t, 65>& cell, const std::array<int16_t, 65>& t, int w) {
    return window_distance_plain(cell, t, w);
}
#endif

}  // namespace tarnu
