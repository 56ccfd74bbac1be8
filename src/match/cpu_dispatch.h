// What the code for 512-bit vector instructions shares: the target it is
// compiled for, the test of whether this processor runs it, and the classes
// of bytes, 64 at a time, that both the span bound of the screening
// (span_bound.h) and the shared count (shared_count.h) start from.
// For the source files with vector code only.
#pragma once

#include <cstdint>

#if defined(__GNUC__) && defined(__x86_64__)
#define QUORVANE_WIDE_VECTORS 1
#include <immintrin.h>
#define QUORVANE_WIDE_TARGET \
    __attribute__((target("avx512f,avx512bw,avx512vbmi,avx512vpopcntdq,popcnt")))
#if !defined(__clang__)
// GCC 12 takes the deliberately undefined first operand inside its own
// intrinsics for an uninitialised variable.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#endif

namespace quorvane::wide {

// Whether this processor has the instructions the vector code uses.
[[nodiscard]] inline bool processorHasThem() {
#ifdef QUORVANE_WIDE_VECTORS
    static const bool has_them =
        __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
        __builtin_cpu_supports("avx512vbmi") && __builtin_cpu_supports("avx512vpopcntdq") &&
        __builtin_cpu_supports("popcnt");
    return has_them;
#else
    return false;
#endif
}

#ifdef QUORVANE_WIDE_VECTORS

// A class for each of the 256 byte values, 64 a register.
struct ByteClasses {
    __m512i part[4];
};

QUORVANE_WIDE_TARGET inline ByteClasses loadByteClasses(const std::uint8_t* class_of) {
    ByteClasses classes;
    for (std::size_t i = 0; i < 4; ++i) classes.part[i] = _mm512_loadu_si512(class_of + 64 * i);
    return classes;
}

// The class of each of the 64 bytes of `bytes`.
QUORVANE_WIDE_TARGET inline __m512i classify(__m512i bytes, const ByteClasses& classes) {
    // Two tables of 128 entries each, chosen by the top bit of the byte.
    const __m512i below = _mm512_permutex2var_epi8(classes.part[0], bytes, classes.part[1]);
    const __m512i above = _mm512_permutex2var_epi8(classes.part[2], bytes, classes.part[3]);
    return _mm512_mask_blend_epi8(_mm512_movepi8_mask(bytes), below, above);
}

#endif  // QUORVANE_WIDE_VECTORS

}  // namespace quorvane::wide
