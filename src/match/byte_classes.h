// The classes of bytes, 64 at a time, that both the span bound's vector
// form (span_bound.cpp) and the shared count's (shared_count.cpp) start
// from. AVX-512 only; for the source files with vector code.
#pragma once

#include <cstdint>

#include "match/cpu_dispatch.h"

#ifdef QUORVANE_X86_VECTORS

namespace quorvane::byte_classes {

// A class for each of the 256 byte values, 64 a register.
struct Table {
    __m512i part[4];
};

QUORVANE_TARGET_AVX512 inline Table load(const std::uint8_t* class_of) {
    Table classes;
    for (std::size_t i = 0; i < 4; ++i) classes.part[i] = _mm512_loadu_si512(class_of + 64 * i);
    return classes;
}

// The class of each of the 64 bytes of `bytes`.
QUORVANE_TARGET_AVX512 inline __m512i classify(__m512i bytes, const Table& classes) {
    // Two tables of 128 entries each, chosen by the top bit of the byte.
    const __m512i below = _mm512_permutex2var_epi8(classes.part[0], bytes, classes.part[1]);
    const __m512i above = _mm512_permutex2var_epi8(classes.part[2], bytes, classes.part[3]);
    return _mm512_mask_blend_epi8(_mm512_movepi8_mask(bytes), below, above);
}

}  // namespace quorvane::byte_classes

#endif  // QUORVANE_X86_VECTORS
