// Loops over filter banks compiled a second time for processors with AVX
// (four doubles to a vector instead of two), and a third time for AVX-512
// (eight). Only the vector width is asked for: a fused multiply-add rounds
// once where the plain code rounds twice, and the output must not depend on
// the processor, so the audio library is built with contraction off (AVX-512
// itself would allow it).
#pragma once

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define WIDE_LANES __attribute__((target("avx"), flatten))
#define WIDEST_LANES __attribute__((target("avx512f"), flatten))
namespace tarnu::audio {
inline bool wide_lanes() {
    static const bool avx = __builtin_cpu_supports("avx");
    return avx;
}
inline bool widest_lanes() {
    static const bool avx512 = __builtin_cpu_supports("avx512f");
    return avx512;
}
}  // namespace tarnu::audio
#else
#define WIDE_LANES
#define WIDEST_LANES
namespace tarnu::audio {
inline bool wide_lanes() { return false; }
inline bool widest_lanes() { return false; }
}  // namespace tarnu::audio
#endif

namespace tarnu::audio {

// Runs `loops` compiled for the widest vectors the processor has: everything
// it calls is inlined into a copy built for AVX-512, one for AVX, or left as
// built for any x86-64.
template <typename F>
WIDEST_LANES void in_widest(const F& loops) { loops(); }
template <typename F>
WIDE_LANES void in_wide(const F& loops) { loops(); }
template <typename F>
void in_widest_lanes(const F& loops) {
    if (widest_lanes()) in_widest(loops);
    else if (wide_lanes()) in_wide(loops);
    else loops();
}

}  // namespace tarnu::audio
