// What the standard library of Debian's Emscripten (3.1.6, libc++ 14)
// lacks of C++20 and the sources use, included before every source of the
// web build. Each piece stands in only where the library has none.
#pragma once

#include <bit>
#include <type_traits>

#if !defined(__cpp_lib_bit_cast)
namespace std {
template <class To, class From>
    requires(sizeof(To) == sizeof(From) && is_trivially_copyable_v<To> && is_trivially_copyable_v<From>)
constexpr To bit_cast(const From& from) noexcept {
    return __builtin_bit_cast(To, from);
}
}  // namespace std
#endif
