#include "match/span_bound.h"

#include <algorithm>
#include <array>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "match/bit_lcs.h"
#include "match/byte_classes.h"

namespace quorvane {

namespace {

// The mask of the reversed pattern from that of the pattern (m bits).
std::uint64_t reversedMask(std::uint64_t mask, std::size_t m) {
    std::uint64_t out = 0;
    for (std::size_t i = 0; i < m; ++i) {
        if ((mask >> i & 1) != 0) out |= std::uint64_t{1} << (m - 1 - i);
    }
    return out;
}

// One step of the recurrence for two runs at once, one in each half of the
// word. `keep` holds the m bits of each half: the carry out of the lower run
// lands in the free bit above it and is dropped there, so it never reaches
// the upper run; the subtraction borrows nothing (bit_lcs.h).
inline std::uint64_t packedLcsStep(std::uint64_t v, std::uint64_t mask, std::uint64_t keep) {
    const std::uint64_t u = v & mask;
    return ((v + u) & keep) | (v - u);
}

// The bits set in each 32-bit half of x, lower half first: one pass of
// the portable count for the two paragraphs of a packed word.
inline std::pair<std::size_t, std::size_t> halvesCounted(std::uint64_t x) {
    x = x - ((x >> 1) & 0x5555555555555555ull);
    x = (x & 0x3333333333333333ull) + ((x >> 2) & 0x3333333333333333ull);
    x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0Full;
    // Each byte counts up to 8; the lowest byte of a half gathers its four.
    x += x >> 8;
    x += x >> 16;
    return {static_cast<std::size_t>(x & 0xFF), static_cast<std::size_t>((x >> 32) & 0xFF)};
}

// The masks of 8-bit text for screening: by code point, for the sentence
// and for it reversed, and the same shifted into the upper half of a word.
struct ByteMasks {
    const std::uint64_t* forward;
    const std::uint64_t* backward;
    const std::uint64_t* forward_upper;
    const std::uint64_t* backward_upper;
};

// lcsOverSpans for two paragraphs longer than the sentence, whose length m
// leaves a free bit in the lower half: the four runs in two words, side by
// side for as long as both pairs of spans last, then the longer pair alone.
std::pair<SpanLcs, SpanLcs> lcsOverSpansOfTwo(ByteText p1, ByteText p2, std::size_t m,
                                              const ByteMasks& masks) {
    const std::size_t length1 = spanLength(p1.size(), m);
    const std::size_t length2 = spanLength(p2.size(), m);
    const std::size_t both = std::min(length1, length2);  // at least m
    const unsigned char* const front1 = p1.data();
    const unsigned char* const front2 = p2.data();
    const unsigned char* const back1 = p1.data() + (p1.size() - 1);
    const unsigned char* const back2 = p2.data() + (p2.size() - 1);
    const std::uint64_t* const forward = masks.forward;
    const std::uint64_t* const backward = masks.backward;
    const std::uint64_t* const forward_upper = masks.forward_upper;
    const std::uint64_t* const backward_upper = masks.backward_upper;
    const std::uint64_t low = lowBitsMask(m);
    const std::uint64_t keep = low | low << 32;

    std::uint64_t v = keep;
    std::uint64_t w = keep;
    std::size_t t = 0;
    for (; t + 1 < m; ++t) {
        v = packedLcsStep(v, forward[front1[t]] | forward_upper[front2[t]], keep);
        w = packedLcsStep(w, backward[*(back1 - t)] | backward_upper[*(back2 - t)], keep);
    }
    // The words hold no bit outside `keep`: the LCS of each half is m less its count.
    const auto lcsOfBoth = [m](std::uint64_t forward_v, std::uint64_t backward_v) {
        const auto [forward1, forward2] = halvesCounted(forward_v);
        const auto [backward1, backward2] = halvesCounted(backward_v);
        return std::pair<std::size_t, std::size_t>{m - std::min(forward1, backward1),
                                                   m - std::min(forward2, backward2)};
    };
    const auto [ends1, ends2] = lcsOfBoth(v, w);
    // Two steps a turn: the loop's own count and branch, a fifth of its
    // work, come half as often.
#pragma GCC unroll 2
    for (; t < both; ++t) {
        v = packedLcsStep(v, forward[front1[t]] | forward_upper[front2[t]], keep);
        w = packedLcsStep(w, backward[*(back1 - t)] | backward_upper[*(back2 - t)], keep);
    }
    std::uint64_t v1 = v & low;
    std::uint64_t w1 = w & low;
    std::uint64_t v2 = v >> 32;
    std::uint64_t w2 = w >> 32;
    for (std::size_t rest = t; rest < length1; ++rest) {
        v1 = lcsStep(v1, forward[front1[rest]]);
        w1 = lcsStep(w1, backward[*(back1 - rest)]);
    }
    for (std::size_t rest = t; rest < length2; ++rest) {
        v2 = lcsStep(v2, forward[front2[rest]]);
        w2 = lcsStep(w2, backward[*(back2 - rest)]);
    }
    const auto [windows1, windows2] =
        lcsOfBoth((v1 & low) | (v2 & low) << 32, (w1 & low) | (w2 & low) << 32);
    return {{ends1, windows1}, {ends2, windows2}};
}


// The portable form of bounds(), for a sentence too long for two runs to
// share a word: four paragraphs side by side, their runs in the 64-bit lanes
// of SSE2 registers, which every x86-64 processor has (two plain words
// elsewhere), two registers each way. Alone, a paragraph's two runs wait on
// their own previous steps; four of them keep the processor busy, and the
// vector unit's adds and ors leave the general registers to the loads.
#if defined(__SSE2__)
using TwoWords = __m128i;
inline TwoWords allOnes() { return _mm_set1_epi64x(-1); }
// *first in the lower lane, *second in the upper: two loads and an unpack.
// (The load into the upper lane, movhpd, takes a double; a copy of the word
// into one went through the stack, a store and a load in every step.)
inline TwoWords twoMasks(const std::uint64_t* first, const std::uint64_t* second) {
    return _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(first)),
                              _mm_loadl_epi64(reinterpret_cast<const __m128i*>(second)));
}
inline TwoWords stepTwo(TwoWords v, TwoWords mask) {
    const __m128i u = _mm_and_si128(v, mask);
    return _mm_or_si128(_mm_add_epi64(v, u), _mm_sub_epi64(v, u));
}
inline std::array<std::uint64_t, 2> wordsOf(TwoWords v) {
    std::array<std::uint64_t, 2> out{};
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out.data()), v);
    return out;
}
#else
using TwoWords = std::array<std::uint64_t, 2>;
inline TwoWords allOnes() { return {~std::uint64_t{0}, ~std::uint64_t{0}}; }
inline TwoWords twoMasks(const std::uint64_t* first, const std::uint64_t* second) {
    return {*first, *second};
}
inline TwoWords stepTwo(TwoWords v, TwoWords mask) {
    return {lcsStep(v[0], mask[0]), lcsStep(v[1], mask[1])};
}
inline std::array<std::uint64_t, 2> wordsOf(TwoWords v) { return v; }
#endif

constexpr std::size_t kPortableLanes = 4;

// The runs of four paragraphs, the k-th starting at starts[k] with
// lengths[k] code points, up to the shortest span of them, then each alone
// to the end of its own; their bounds into out[0] to out[3].
void fourBoundsPortable(const unsigned char* text, const std::size_t* starts,
                        const std::size_t* lengths, std::size_t m, const std::uint64_t* forward,
                        const std::uint64_t* backward, SpanLcs* out) {
    std::array<const unsigned char*, kPortableLanes> front{};
    std::array<const unsigned char*, kPortableLanes> back{};
    std::array<std::size_t, kPortableLanes> length{};
    for (std::size_t k = 0; k < kPortableLanes; ++k) {
        front[k] = text + starts[k];
        back[k] = front[k] + (lengths[k] - 1);
        length[k] = spanLength(lengths[k], m);
    }
    const std::size_t common = *std::min_element(length.begin(), length.end());
    TwoWords forward01 = allOnes();
    TwoWords forward23 = forward01;
    TwoWords backward01 = forward01;
    TwoWords backward23 = forward01;
    const auto step = [&](std::size_t t) {
        forward01 = stepTwo(forward01, twoMasks(forward + front[0][t], forward + front[1][t]));
        forward23 = stepTwo(forward23, twoMasks(forward + front[2][t], forward + front[3][t]));
        backward01 =
            stepTwo(backward01, twoMasks(backward + *(back[0] - t), backward + *(back[1] - t)));
        backward23 =
            stepTwo(backward23, twoMasks(backward + *(back[2] - t), backward + *(back[3] - t)));
    };
    using Lanes = std::array<std::uint64_t, kPortableLanes>;
    const auto lanesOf = [](TwoWords first, TwoWords second) {
        const std::array<std::uint64_t, 2> a = wordsOf(first);
        const std::array<std::uint64_t, 2> b = wordsOf(second);
        return Lanes{a[0], a[1], b[0], b[1]};
    };
    std::size_t t = 0;
    for (; t + 1 < m; ++t) step(t);
    const Lanes forward_ends = lanesOf(forward01, forward23);
    const Lanes backward_ends = lanesOf(backward01, backward23);
    for (; t < common; ++t) step(t);
    const Lanes forward_v = lanesOf(forward01, forward23);
    const Lanes backward_v = lanesOf(backward01, backward23);
    const std::uint64_t low = lowBitsMask(m);
    const auto lcsOf = [m, low](std::uint64_t bits) { return m - BitLcsRun::popcount(bits & low); };
    for (std::size_t k = 0; k < kPortableLanes; ++k) {
        std::uint64_t v = forward_v[k];
        std::uint64_t w = backward_v[k];
        for (std::size_t rest = common; rest < length[k]; ++rest) {
            v = lcsStep(v, forward[front[k][rest]]);
            w = lcsStep(w, backward[*(back[k] - rest)]);
        }
        out[k] = {std::max(lcsOf(forward_ends[k]), lcsOf(backward_ends[k])),
                  std::max(lcsOf(v), lcsOf(w))};
    }
}

// All of them four at a time, in order: taken out of order by length, so
// that four end together, they measured far slower (the text of a batch no
// longer read in order, and the sort). The last few alone.
void allBoundsPortable(const unsigned char* text, const std::size_t* starts,
                       const std::size_t* lengths, std::size_t count, std::size_t m,
                       const std::uint64_t* forward, const std::uint64_t* backward,
                       SpanLcs* out) {
    std::size_t first = 0;
    for (; first + kPortableLanes <= count; first += kPortableLanes) {
        fourBoundsPortable(text, starts + first, lengths + first, m, forward, backward,
                           out + first);
    }
    for (; first < count; ++first) {
        const ByteText paragraph(text + starts[first], lengths[first]);
        out[first] = span_runs::lcsOverSpans(
            paragraph, m, [](unsigned char c) { return c; }, forward, backward);
    }
}

#ifdef QUORVANE_X86_VECTORS

using byte_classes::classify;

// Tables that fill whole registers.
struct WideTables {
    __m512i forward[4];   // masks by class, 8 classes a register
    __m512i backward[4];
    byte_classes::Table class_of;
};

// The mask of the class in the low byte of each lane of `classes`.
template <bool kUpperClasses>
QUORVANE_TARGET_AVX512 inline __m512i maskOf(__m512i classes, const __m512i* masks) {
    // The permutation reads the low four bits of each lane.
    const __m512i lower = _mm512_permutex2var_epi64(masks[0], classes, masks[1]);
    if constexpr (!kUpperClasses) {
        return lower;
    } else {
        const __m512i upper = _mm512_permutex2var_epi64(masks[2], classes, masks[3]);
        const __mmask8 is_upper = _mm512_test_epi64_mask(classes, _mm512_set1_epi64(16));
        return _mm512_mask_blend_epi64(is_upper, lower, upper);
    }
}

// The eight bytes at text + at[k] + direction * min(t, last[k]) in lane k:
// a lane past the last word of its own span reads that word again, never
// beyond. Eight plain loads beat the gather instruction on the processors we
// measured.
QUORVANE_TARGET_AVX512 inline __m512i eightWords(const unsigned char* text, const long long* at,
                                               const long long* last, long long t,
                                               long long direction) {
    long long words[8];
    for (int k = 0; k < 8; ++k) {
        std::memcpy(&words[k], text + at[k] + direction * std::min(t, last[k]), 8);
    }
    return _mm512_loadu_si512(words);
}

// One step of the recurrence (bit_lcs.h) in the lanes of `live`.
QUORVANE_TARGET_AVX512 inline __m512i lcsStepWide(__m512i v, __m512i mask, __mmask8 live) {
    const __m512i u = _mm512_and_si512(v, mask);
    return _mm512_mask_or_epi64(v, live, _mm512_add_epi64(v, u), _mm512_sub_epi64(v, u));
}

// LCS of the sentence with what each lane has seen.
QUORVANE_TARGET_AVX512 inline __m512i lcsOfLanes(__m512i v, std::size_t m) {
    const __m512i low = _mm512_set1_epi64(static_cast<long long>(lowBitsMask(m)));
    return _mm512_sub_epi64(_mm512_set1_epi64(static_cast<long long>(m)),
                            _mm512_popcnt_epi64(_mm512_and_si512(v, low)));
}

// Paragraphs a call of groupBounds takes, one a lane of a register. Two
// registers' runs side by side measured slower than one: with the tables
// they no longer fit in the registers.
constexpr std::size_t kGroupLanes = 8;

// Up to kGroupLanes paragraphs, one a lane. Each lane reads its forward span
// eight bytes at a time from the start, its backward span eight bytes at a
// time from the end, the bytes of each word turned round; a lane past the end
// of its span is left as it is.
template <bool kUpperClasses>
QUORVANE_TARGET_AVX512 void groupBounds(const unsigned char* text, const std::size_t* starts,
                                      const std::size_t* lengths, std::size_t count,
                                      std::size_t m, const WideTables& tables, SpanLcs* out) {
    long long front[kGroupLanes];
    long long back[kGroupLanes];
    alignas(64) long long span[kGroupLanes];
    long long last_word[kGroupLanes];  // where in its span the last word a lane reads starts
    std::size_t longest = 0;
    for (std::size_t k = 0; k < kGroupLanes; ++k) {
        if (k < count) {
            const std::size_t n = lengths[k];
            const std::size_t length = spanLength(n, m);
            front[k] = static_cast<long long>(starts[k]);
            back[k] = static_cast<long long>(starts[k] + n - 8);
            span[k] = static_cast<long long>(length);
            const std::size_t last = (length - 1) / 8 * 8;
            last_word[k] = static_cast<long long>(last);
            longest = std::max(longest, length);
        } else {
            front[k] = front[0];  // reads that are known to fit, and never used
            back[k] = back[0];
            span[k] = 0;
            last_word[k] = 0;
        }
    }
    // Byte j of each word to byte 7 - j.
    const __m512i turn_round = _mm512_set_epi8(
        8, 9, 10, 11, 12, 13, 14, 15, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 0, 1,
        2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12,
        13, 14, 15, 0, 1, 2, 3, 4, 5, 6, 7);

    const __m512i span_lengths = _mm512_load_si512(span);
    __m512i forward_v = _mm512_set1_epi64(-1);
    __m512i backward_v = forward_v;
    __m512i forward_ends = forward_v;  // after m - 1 characters
    __m512i backward_ends = forward_v;
    for (std::size_t t = 0; t < longest; t += 8) {
        const auto read = static_cast<long long>(t);
        __m512i forward_classes =
            classify(eightWords(text, front, last_word, read, 1), tables.class_of);
        __m512i backward_classes =
            classify(_mm512_shuffle_epi8(eightWords(text, back, last_word, read, -1), turn_round),
                     tables.class_of);
        for (std::size_t step = t; step < t + 8; ++step) {
            const __mmask8 live = _mm512_cmpgt_epu64_mask(
                span_lengths, _mm512_set1_epi64(static_cast<long long>(step)));
            forward_v = lcsStepWide(forward_v, maskOf<kUpperClasses>(forward_classes, tables.forward),
                                    live);
            backward_v = lcsStepWide(
                backward_v, maskOf<kUpperClasses>(backward_classes, tables.backward), live);
            forward_classes = _mm512_srli_epi64(forward_classes, 8);
            backward_classes = _mm512_srli_epi64(backward_classes, 8);
            if (step + 2 == m) {
                forward_ends = forward_v;
                backward_ends = backward_v;
            }
        }
    }
    alignas(64) long long ends[kGroupLanes];
    alignas(64) long long windows[kGroupLanes];
    _mm512_store_si512(ends, _mm512_max_epu64(lcsOfLanes(forward_ends, m),
                                              lcsOfLanes(backward_ends, m)));
    _mm512_store_si512(windows,
                       _mm512_max_epu64(lcsOfLanes(forward_v, m), lcsOfLanes(backward_v, m)));
    for (std::size_t k = 0; k < count; ++k) {
        out[k] = {static_cast<std::size_t>(ends[k]), static_cast<std::size_t>(windows[k])};
    }
}

QUORVANE_TARGET_AVX512 void allBounds(const unsigned char* text, const std::size_t* starts,
                                    const std::size_t* lengths, std::size_t count, std::size_t m,
                                    std::size_t classes, const std::uint8_t* class_of,
                                    const std::uint64_t* forward, const std::uint64_t* backward,
                                    SpanLcs* out) {
    WideTables tables;
    for (std::size_t i = 0; i < 4; ++i) {
        tables.forward[i] = _mm512_loadu_si512(forward + 8 * i);
        tables.backward[i] = _mm512_loadu_si512(backward + 8 * i);
    }
    tables.class_of = byte_classes::load(class_of);
    for (std::size_t first = 0; first < count; first += kGroupLanes) {
        const std::size_t group = std::min(kGroupLanes, count - first);
        if (classes < 16) {
            groupBounds<false>(text, starts + first, lengths + first, group, m, tables, out + first);
        } else {
            groupBounds<true>(text, starts + first, lengths + first, group, m, tables, out + first);
        }
    }
}


// The AVX2 form: eight paragraphs a group, a run in each 32-bit lane, the
// forward runs in one register and the backward runs in another.
struct SlotTables {
    const std::uint8_t* low_add;   // 16, by the low four bits
    const std::uint8_t* high_add;  // 16, by the high four bits
    const std::uint8_t* byte;      // 32
    const std::uint32_t* forward;
    const std::uint32_t* backward;
    std::uint8_t empty;
    unsigned count;  // 16 or 32
};

struct Avx2Tables {
    __m256i low_add;   // in both halves
    __m256i high_add;
    __m256i byte_low;  // the slots' bytes, slots 0-15 and 16-31, in both halves
    __m256i byte_high;
    __m256i empty;
    __m256i forward[4];  // masks by slot, 8 slots a register
    __m256i backward[4];
};

// The slot of each of the 32 bytes of `bytes`: the slot of its character,
// or the empty one. kSlots is 16 or 32.
template <unsigned kSlots>
QUORVANE_TARGET_AVX2_INLINE inline __m256i slotsOf(__m256i bytes, const Avx2Tables& tables) {
    const __m256i nibble = _mm256_set1_epi8(15);
    const __m256i low = _mm256_and_si256(bytes, nibble);
    const __m256i high = _mm256_and_si256(_mm256_srli_epi16(bytes, 4), nibble);
    const __m256i slot = _mm256_and_si256(_mm256_add_epi8(_mm256_shuffle_epi8(tables.low_add, low),
                                                          _mm256_shuffle_epi8(tables.high_add, high)),
                                          _mm256_set1_epi8(kSlots - 1));
    __m256i expected = _mm256_shuffle_epi8(tables.byte_low, slot);
    if constexpr (kSlots == 32) {
        expected = _mm256_blendv_epi8(expected, _mm256_shuffle_epi8(tables.byte_high, slot),
                                      _mm256_cmpgt_epi8(slot, nibble));
    }
    return _mm256_blendv_epi8(tables.empty, slot, _mm256_cmpeq_epi8(expected, bytes));
}

// The mask of the slot in the low byte of each lane of `slots`.
template <unsigned kSlots>
QUORVANE_TARGET_AVX2_INLINE inline __m256i maskOfSlots(__m256i slots, const __m256i* masks) {
    // The permutation reads the low three bits; bits 3 and 4 choose the register.
    const __m256 bit3 = _mm256_castsi256_ps(_mm256_slli_epi32(slots, 28));
    const __m256 lower = _mm256_blendv_ps(
        _mm256_castsi256_ps(_mm256_permutevar8x32_epi32(masks[0], slots)),
        _mm256_castsi256_ps(_mm256_permutevar8x32_epi32(masks[1], slots)), bit3);
    if constexpr (kSlots == 16) {
        return _mm256_castps_si256(lower);
    } else {
        const __m256 bit4 = _mm256_castsi256_ps(_mm256_slli_epi32(slots, 27));
        const __m256 upper = _mm256_blendv_ps(
            _mm256_castsi256_ps(_mm256_permutevar8x32_epi32(masks[2], slots)),
            _mm256_castsi256_ps(_mm256_permutevar8x32_epi32(masks[3], slots)), bit3);
        return _mm256_castps_si256(_mm256_blendv_ps(lower, upper, bit4));
    }
}

// The four bytes at text + at[k] + direction * min(t, last[k]) in lane k.
QUORVANE_TARGET_AVX2_INLINE inline __m256i eightQuads(const unsigned char* text, const long long* at,
                                                     const long long* last, long long t,
                                                     long long direction) {
    std::int32_t quads[8];
    for (int k = 0; k < 8; ++k) {
        std::memcpy(&quads[k], text + at[k] + direction * std::min(t, last[k]), 4);
    }
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(quads));
}

// LCS of the sentence with what each lane has seen, into `out`.
QUORVANE_TARGET_AVX2_INLINE inline void lcsOfQuadLanes(__m256i v, std::size_t m, std::size_t* out) {
    alignas(32) std::uint32_t lanes[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), v);
    const std::uint64_t low = lowBitsMask(m);
    for (int k = 0; k < 8; ++k) out[k] = m - BitLcsRun::popcount(lanes[k] & low);
}

template <unsigned kSlots>
QUORVANE_TARGET_AVX2 void groupBoundsAvx2(const unsigned char* text, const std::size_t* starts,
                                          const std::size_t* lengths, std::size_t count,
                                          std::size_t m, const Avx2Tables& tables, SpanLcs* out) {
    constexpr std::size_t kLanes = 8;
    long long front[kLanes];
    long long back[kLanes];
    alignas(32) std::int32_t span[kLanes];
    long long last_quad[kLanes];  // where in its span the last quad a lane reads starts
    std::size_t longest = 0;
    std::size_t shortest = ~std::size_t{0};  // of the lanes in use
    for (std::size_t k = 0; k < kLanes; ++k) {
        if (k < count) {
            const std::size_t n = lengths[k];
            const std::size_t length = spanLength(n, m);
            front[k] = static_cast<long long>(starts[k]);
            back[k] = static_cast<long long>(starts[k] + n - 4);
            span[k] = static_cast<std::int32_t>(length);
            const std::size_t last = (length - 1) / 4 * 4;
            last_quad[k] = static_cast<long long>(last);
            longest = std::max(longest, length);
            shortest = std::min(shortest, length);
        } else {
            front[k] = front[0];  // reads that are known to fit, and never used
            back[k] = back[0];
            span[k] = 0;
            last_quad[k] = 0;
            shortest = 0;
        }
    }
    // Byte j of each quad to byte 3 - j.
    const __m256i turn_round = _mm256_setr_epi8(3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12,
                                                3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12);
    const __m256i span_lengths = _mm256_load_si256(reinterpret_cast<const __m256i*>(span));
    __m256i forward_v = _mm256_set1_epi32(-1);
    __m256i backward_v = forward_v;
    __m256i forward_ends = forward_v;  // after m - 1 characters
    __m256i backward_ends = forward_v;
    for (std::size_t t = 0; t < longest; t += 4) {
        const auto read = static_cast<long long>(t);
        __m256i forward_slots = slotsOf<kSlots>(eightQuads(text, front, last_quad, read, 1), tables);
        __m256i backward_slots = slotsOf<kSlots>(
            _mm256_shuffle_epi8(eightQuads(text, back, last_quad, read, -1), turn_round), tables);
        if (t + 4 > shortest) {
            // Bytes past a lane's span take the empty slot, which leaves
            // the lane as it is.
            const __m256i left =
                _mm256_sub_epi32(span_lengths, _mm256_set1_epi32(static_cast<std::int32_t>(t)));
            __m256i live = _mm256_setzero_si256();
            for (int j = 0; j < 4; ++j) {
                live = _mm256_or_si256(
                    live, _mm256_and_si256(_mm256_cmpgt_epi32(left, _mm256_set1_epi32(j)),
                                           _mm256_set1_epi32(static_cast<int>(0xFFu << (8 * j)))));
            }
            forward_slots = _mm256_blendv_epi8(tables.empty, forward_slots, live);
            backward_slots = _mm256_blendv_epi8(tables.empty, backward_slots, live);
        }
        for (std::size_t step = t; step < t + 4; ++step) {
            const __m256i fu =
                _mm256_and_si256(forward_v, maskOfSlots<kSlots>(forward_slots, tables.forward));
            const __m256i bu =
                _mm256_and_si256(backward_v, maskOfSlots<kSlots>(backward_slots, tables.backward));
            forward_v = _mm256_or_si256(_mm256_add_epi32(forward_v, fu), _mm256_sub_epi32(forward_v, fu));
            backward_v =
                _mm256_or_si256(_mm256_add_epi32(backward_v, bu), _mm256_sub_epi32(backward_v, bu));
            forward_slots = _mm256_srli_epi32(forward_slots, 8);
            backward_slots = _mm256_srli_epi32(backward_slots, 8);
            if (step + 2 == m) {
                forward_ends = forward_v;
                backward_ends = backward_v;
            }
        }
    }
    std::size_t ends_forward[kLanes];
    std::size_t ends_backward[kLanes];
    std::size_t windows_forward[kLanes];
    std::size_t windows_backward[kLanes];
    lcsOfQuadLanes(forward_ends, m, ends_forward);
    lcsOfQuadLanes(backward_ends, m, ends_backward);
    lcsOfQuadLanes(forward_v, m, windows_forward);
    lcsOfQuadLanes(backward_v, m, windows_backward);
    for (std::size_t k = 0; k < count; ++k) {
        out[k] = {std::max(ends_forward[k], ends_backward[k]),
                  std::max(windows_forward[k], windows_backward[k])};
    }
}

QUORVANE_TARGET_AVX2 void allBoundsAvx2(const unsigned char* text, const std::size_t* starts,
                                        const std::size_t* lengths, std::size_t count,
                                        std::size_t m, const SlotTables& slots, SpanLcs* out) {
    Avx2Tables tables;
    tables.low_add = _mm256_broadcastsi128_si256(
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(slots.low_add)));
    tables.high_add = _mm256_broadcastsi128_si256(
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(slots.high_add)));
    tables.byte_low = _mm256_broadcastsi128_si256(
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(slots.byte)));
    tables.byte_high = _mm256_broadcastsi128_si256(
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(slots.byte + 16)));
    tables.empty = _mm256_set1_epi8(static_cast<char>(slots.empty));
    for (std::size_t i = 0; i < 4; ++i) {
        tables.forward[i] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(slots.forward + 8 * i));
        tables.backward[i] =
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(slots.backward + 8 * i));
    }
    for (std::size_t first = 0; first < count; first += 8) {
        const std::size_t group = std::min<std::size_t>(8, count - first);
        if (slots.count == 16) {
            groupBoundsAvx2<16>(text, starts + first, lengths + first, group, m, tables, out + first);
        } else {
            groupBoundsAvx2<32>(text, starts + first, lengths + first, group, m, tables, out + first);
        }
    }
}
#endif  // QUORVANE_X86_VECTORS

}  // namespace

SpanBound::SpanBound(const BitLcsPattern& pattern, std::u32string_view sentence,
                     cpu::Level level)
    : m_(sentence.size()) {
    first_words_.resize(pattern.maskCount());
    for (std::uint32_t index = 0; index < first_words_.size(); ++index) {
        first_words_[index] = pattern.mask(index)[0];
    }
    byte_masks_.assign(256, 0);
    for (const char32_t c : sentence) {
        if (c <= 0xFF) byte_masks_[c] = first_words_[pattern.maskIndex(c)];
    }
    if (pattern.words() == 1) {
        reversed_first_words_.resize(first_words_.size());
        for (std::size_t index = 0; index < first_words_.size(); ++index) {
            reversed_first_words_[index] = reversedMask(first_words_[index], m_);
        }
        byte_reversed_masks_.resize(256);
        for (std::size_t c = 0; c < 256; ++c) {
            byte_reversed_masks_[c] = reversedMask(byte_masks_[c], m_);
        }
        if (m_ <= kPackedLength) {
            byte_masks_upper_.resize(256);
            byte_reversed_masks_upper_.resize(256);
            for (std::size_t c = 0; c < 256; ++c) {
                byte_masks_upper_[c] = byte_masks_[c] << 32;
                byte_reversed_masks_upper_[c] = byte_reversed_masks_[c] << 32;
            }
        }
    }
    vectorForm(sentence, level);
}

void SpanBound::vectorForm(std::u32string_view sentence, cpu::Level level) {
    const cpu::Level form = cpu::formFor(level, cpu::Level::Avx512);
    if (form == cpu::Level::Baseline || m_ == 0 || m_ > 64) return;
    if (form == cpu::Level::Avx2 && m_ > kAvx2Length) return;
    bool bytes_only = true;
    for (std::size_t i = 0; i < m_; ++i) {
        const char32_t c = sentence[i];
        if (c > 0xFF) {
            bytes_only = false;
            continue;
        }
        std::uint8_t& cls = class_of_[c];
        if (cls == 0) {
            if (classes_ == kMaxClasses) {
                bytes_only = false;
                break;
            }
            cls = static_cast<std::uint8_t>(++classes_);
        }
        forward_[cls] |= std::uint64_t{1} << i;
        backward_[cls] |= std::uint64_t{1} << (m_ - 1 - i);
    }
    const bool has_form = bytes_only && (form == cpu::Level::Avx512 || slotForm());
#ifdef QUORVANE_X86_VECTORS
    if (has_form) form_ = form;
#else
    (void)has_form;
#endif
}

bool SpanBound::slotForm() {
    // 16 slots take one table register a mask instead of two, when the
    // characters find room there.
    return (classes_ < 16 && placeInSlots(16)) || placeInSlots(32);
}

bool SpanBound::placeInSlots(unsigned slots) {
    // The characters by their high four bits, the largest groups placed first.
    std::array<std::vector<std::uint8_t>, 16> by_high;
    for (std::size_t c = 0; c < 256; ++c) {
        if (class_of_[c] != 0) by_high[c >> 4].push_back(static_cast<std::uint8_t>(c & 15));
    }
    std::array<std::uint8_t, 16> order{};
    for (std::uint8_t h = 0; h < 16; ++h) order[h] = h;
    std::stable_sort(order.begin(), order.end(), [&](std::uint8_t a, std::uint8_t b) {
        return by_high[a].size() > by_high[b].size();
    });
    // A slot is low_add[low four bits] + high_add[high four] modulo the
    // number of slots. With the low bits as they are first, then tables
    // drawn at random (the same ones every time), each group of characters
    // of one high half takes the first addend that lands them all on free
    // slots; if some group finds none, the next table is tried.
    const std::uint32_t wrap = slots - 1;
    std::uint32_t random = 0x9E3779B9u;
    constexpr int kTables = 64;
    for (int attempt = 0; attempt < kTables; ++attempt) {
        for (std::uint32_t low = 0; low < 16; ++low) {
            random = random * 1664525u + 1013904223u;
            slot_low_add_[low] =
                static_cast<std::uint8_t>(attempt == 0 ? low : (random >> 24) & wrap);
        }
        std::uint32_t taken = 0;
        bool placed_all = true;
        for (const std::uint8_t h : order) {
            if (by_high[h].empty()) {
                slot_high_add_[h] = 0;
                continue;
            }
            bool placed = false;
            for (std::uint32_t add = 0; add < slots && !placed; ++add) {
                std::uint32_t wanted = 0;
                bool clash = false;
                for (const std::uint8_t low : by_high[h]) {
                    const std::uint32_t bit = std::uint32_t{1} << ((slot_low_add_[low] + add) & wrap);
                    clash = clash || (wanted & bit) != 0;
                    wanted |= bit;
                }
                if (!clash && (wanted & taken) == 0) {
                    taken |= wanted;
                    slot_high_add_[h] = static_cast<std::uint8_t>(add);
                    placed = true;
                }
            }
            if (!placed) {
                placed_all = false;
                break;
            }
        }
        if (placed_all) {
            fillSlots(slots, taken);
            return true;
        }
    }
    return false;
}

void SpanBound::fillSlots(unsigned slots, std::uint32_t taken) {
    slot_count_ = slots;
    const auto slotOf = [this, slots](std::size_t c) {
        return (slot_low_add_[c % 16] + slot_high_add_[c / 16]) & (slots - 1);
    };
    slot_byte_.fill(0);
    slot_forward_.fill(0);
    slot_backward_.fill(0);
    for (std::size_t c = 0; c < 256; ++c) {
        const std::uint8_t cls = class_of_[c];
        if (cls == 0) continue;
        const std::size_t slot = slotOf(c);
        slot_byte_[slot] = static_cast<std::uint8_t>(c);
        slot_forward_[slot] = static_cast<std::uint32_t>(forward_[cls]);
        slot_backward_[slot] = static_cast<std::uint32_t>(backward_[cls]);
    }
    // Fewer characters than slots, so one is free; a free slot holds a byte
    // that lands elsewhere, so that no byte ever equals it there.
    empty_slot_ = 0;
    while ((taken >> empty_slot_ & 1) != 0) ++empty_slot_;
    for (std::size_t slot = 0; slot < slots; ++slot) {
        if ((taken >> slot & 1) != 0) continue;
        std::size_t c = 0;
        while (c < 255 && slotOf(c) == slot) ++c;
        slot_byte_[slot] = static_cast<std::uint8_t>(c);
    }
}

std::pair<SpanLcs, SpanLcs> SpanBound::ofTwo(ByteText p1, ByteText p2) const {
    const ByteMasks masks{byte_masks_.data(), byte_reversed_masks_.data(),
                          byte_masks_upper_.data(), byte_reversed_masks_upper_.data()};
    return lcsOverSpansOfTwo(p1, p2, m_, masks);
}

void SpanBound::bounds(ByteText text, const std::size_t* starts, const std::size_t* lengths,
                         std::size_t count, SpanLcs* out) const {
    if (form_ == cpu::Level::Baseline) {
        allBoundsPortable(text.data(), starts, lengths, count, m_, byte_masks_.data(),
                          byte_reversed_masks_.data(), out);
        return;
    }
#ifdef QUORVANE_X86_VECTORS
    if (form_ == cpu::Level::Avx2) {
        const SlotTables tables{slot_low_add_.data(), slot_high_add_.data(), slot_byte_.data(),
                                slot_forward_.data(),  slot_backward_.data(),  empty_slot_,
                                slot_count_};
        allBoundsAvx2(text.data(), starts, lengths, count, m_, tables, out);
        return;
    }
    allBounds(text.data(), starts, lengths, count, m_, classes_, class_of_.data(),
              forward_.data(), backward_.data(), out);
#else
    (void)text, (void)starts, (void)lengths, (void)count, (void)out;
#endif
}

}  // namespace quorvane
