#include "match/word_piece_bound.h"

#include <algorithm>

namespace quorvane {

namespace {

constexpr std::size_t kWordBits = 64;

// Rows of the piece that starts at word w of a sentence of m code points.
std::size_t pieceRows(std::size_t w, std::size_t m) {
    return std::min(kWordBits, m - kWordBits * w);
}

// The least distance of one piece to any substring of the paragraph: the
// one-word column of indel_bound.h, row 0 stepping by 0, so nothing is
// carried in; its bits above a short piece's last row match nothing and
// carry that row's steps out of the top.
std::size_t leastOfPiece(const BitLcsPattern& pattern, std::size_t w, const std::uint32_t* mask_indices,
                         std::size_t n) {
    const std::size_t rows = pieceRows(w, pattern.length());
    std::uint64_t up = ~std::uint64_t{0};
    std::uint64_t down = 0;
    std::size_t bottom = rows;  // d at the piece's last row
    std::size_t least = rows;
    for (std::size_t j = 0; j < n; ++j) {
        const std::uint64_t e = pattern.mask(mask_indices[j])[w];
        const std::uint64_t pass = up & ~e;
        std::uint64_t minus_carry = 0;
        std::uint64_t plus_carry = 0;
        const std::uint64_t minus_in = addWithCarry(up, up & e, minus_carry) ^ pass;
        const std::uint64_t plus_born = down | ~(e | up | minus_in);
        const std::uint64_t plus_in = addWithCarry(plus_born | pass, plus_born, plus_carry) ^ pass;
        const std::uint64_t next_down = plus_in & (e | down);
        up = (e & minus_in) | ~(e | (plus_in & ~up) | (down & ~minus_in));
        down = next_down;
        bottom = bottom + plus_carry - minus_carry;
        least = std::min(least, bottom);
    }
    return least;
}

#ifdef QUORVANE_X86_VECTORS

// GCC 12's AVX-512 headers start the reductions from an undefined vector.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#endif

template <class F>
constexpr int ternaryTable(F f) {
    return f(0xF0, 0xCC, 0xAA) & 0xFF;
}

// Eight pieces' columns, a piece a lane, with the distance at each one's
// last row and the least of it so far.
struct PieceColumns {
    __m512i up;
    __m512i down;
    __m512i bottom;
    __m512i least;
};

QUORVANE_TARGET_AVX512_INLINE inline PieceColumns freshColumns(__m512i rows) {
    return {_mm512_set1_epi64(-1), _mm512_setzero_si512(), rows, rows};
}

// leastOfPiece's step on eight lanes; the carries out of the top come as
// the lanes where a sum wrapped.
QUORVANE_TARGET_AVX512_INLINE inline void stepColumns(PieceColumns& c, __m512i e) {
    constexpr int kNor3 = ternaryTable([](int a, int b, int x) { return ~(a | b | x); });
    constexpr int kAndNot = ternaryTable([](int a, int b, int) { return ~a & b; });
    constexpr int kAndEitherOf = ternaryTable([](int a, int b, int x) { return a & (b | x); });
    constexpr int kOrAndNot = ternaryTable([](int a, int b, int x) { return a | (b & ~x); });
    constexpr int kMatchOrNeither = ternaryTable([](int a, int b, int x) { return (a & b) | ~(a | x); });
    const __m512i one = _mm512_set1_epi64(1);
    const __m512i up = c.up;
    const __m512i down = c.down;
    const __m512i pass = _mm512_andnot_si512(e, up);
    const __m512i sum = _mm512_add_epi64(up, _mm512_and_si512(up, e));
    const __mmask8 minus_out = _mm512_cmplt_epu64_mask(sum, up);
    const __m512i minus_in = _mm512_xor_si512(sum, pass);
    const __m512i plus_born = _mm512_or_si512(down, _mm512_ternarylogic_epi64(e, up, minus_in, kNor3));
    const __m512i addend = _mm512_or_si512(plus_born, pass);
    const __m512i sum2 = _mm512_add_epi64(addend, plus_born);
    const __mmask8 plus_out = _mm512_cmplt_epu64_mask(sum2, addend);
    const __m512i plus_in = _mm512_xor_si512(sum2, pass);
    c.down = _mm512_ternarylogic_epi64(plus_in, e, down, kAndEitherOf);
    const __m512i lost = _mm512_ternarylogic_epi64(
        _mm512_ternarylogic_epi64(up, plus_in, plus_in, kAndNot), down, minus_in, kOrAndNot);
    c.up = _mm512_ternarylogic_epi64(e, minus_in, lost, kMatchOrNeither);
    c.bottom = _mm512_mask_sub_epi64(_mm512_mask_add_epi64(c.bottom, plus_out, c.bottom, one),
                                     minus_out, c.bottom, one);
    c.least = _mm512_min_epu64(c.least, c.bottom);
}

// The words of the lanes' pieces in the mask of the character at `column`.
QUORVANE_TARGET_AVX512_INLINE inline __m512i maskWords(const std::uint64_t* words_of_v,
                                                       std::size_t words, __mmask8 lanes,
                                                       const std::uint32_t* mask_indices,
                                                       std::size_t column) {
    return _mm512_maskz_loadu_epi64(lanes, words_of_v + std::size_t{mask_indices[column]} * words);
}

// A piece's least distance is that of a substring of at most twice its 64
// rows (a longer one is further off than the empty one), so a run that
// starts this many columns early sees every end it gives exactly.
constexpr std::size_t kLead = 2 * kWordBits;

// Where `runs` runs of `steps` columns each start, spread evenly over
// [0, n - steps]: each starts at most steps - kLead after the one before, so
// every end past the first kLead is exact in some run.
constexpr std::size_t kMostRuns = 8;

std::size_t stepsOfRuns(std::size_t n, std::size_t runs) {
    return runs == 1 ? n : (n + (runs - 1) * kLead) / runs + runs;
}

void startsOfRuns(std::size_t n, std::size_t runs, std::size_t steps, std::size_t (&start)[kMostRuns]) {
    for (std::size_t r = 0; r < runs; ++r) start[r] = runs == 1 ? 0 : r * (n - steps) / (runs - 1);
}

// The pieces of words [8v, 8v + 8) on eight lanes, the paragraph cut into
// kRunsAtOnce runs that overlap by kLead, so that as many chains of steps go
// on at once: the sum over the live lanes of the least distances.
template <std::size_t kRunsAtOnce>
QUORVANE_TARGET_AVX512 std::size_t leastSumOfVector(const BitLcsPattern& pattern, std::size_t v,
                                                    const std::uint32_t* mask_indices,
                                                    std::size_t n) {
    const std::size_t words = pattern.words();
    const std::size_t m = pattern.length();
    const std::uint64_t* const masks = pattern.mask(0);
    unsigned live = 0;
    alignas(64) std::uint64_t rows[8] = {};
    for (std::size_t l = 0; l < 8; ++l) {
        const std::size_t w = 8 * v + l;
        if (w < words) {
            live |= 1u << l;
            rows[l] = pieceRows(w, m);
        }
    }
    const auto lanes = static_cast<__mmask8>(live);
    const __m512i piece_rows = _mm512_load_si512(rows);
    const std::uint64_t* const words_of_v = masks + 8 * v;
    const std::size_t steps = stepsOfRuns(n, kRunsAtOnce);
    std::size_t start[kMostRuns];
    startsOfRuns(n, kRunsAtOnce, steps, start);
    PieceColumns runs[kRunsAtOnce];
    for (PieceColumns& run : runs) run = freshColumns(piece_rows);
    for (std::size_t t = 0; t < steps; ++t) {
#pragma GCC unroll 4
        for (std::size_t r = 0; r < kRunsAtOnce; ++r) {
            stepColumns(runs[r], maskWords(words_of_v, words, lanes, mask_indices, start[r] + t));
        }
    }
    __m512i least = runs[0].least;
    for (std::size_t r = 1; r < kRunsAtOnce; ++r) least = _mm512_min_epu64(least, runs[r].least);
    return static_cast<std::size_t>(_mm512_mask_reduce_add_epi64(lanes, least));
}

// For a sentence of at most four words, which leaves half the lanes idle:
// the lanes 4 to 7 take the same pieces as 0 to 3, and each vector runs two
// of the 2 * kChains runs the paragraph is cut into, which halves the steps.
constexpr std::size_t kHalfLanes = 4;

QUORVANE_TARGET_AVX512_INLINE inline __m512i twoRunsWords(const std::uint64_t* masks,
                                                          std::size_t words, __mmask8 lanes,
                                                          std::uint32_t low_index,
                                                          std::uint32_t high_index) {
    const __m256i low = _mm256_maskz_loadu_epi64(lanes, masks + std::size_t{low_index} * words);
    const __m256i high = _mm256_maskz_loadu_epi64(lanes, masks + std::size_t{high_index} * words);
    return _mm512_inserti64x4(_mm512_castsi256_si512(low), high, 1);
}

template <std::size_t kChains>
QUORVANE_TARGET_AVX512 std::size_t leastSumInPairedRuns(const BitLcsPattern& pattern,
                                                        const std::uint32_t* mask_indices,
                                                        std::size_t n) {
    constexpr std::size_t kRuns = 2 * kChains;
    const std::size_t words = pattern.words();
    const std::size_t m = pattern.length();
    const std::uint64_t* const masks = pattern.mask(0);
    alignas(64) std::uint64_t rows[8] = {};
    for (std::size_t w = 0; w < words; ++w) rows[w] = rows[w + kHalfLanes] = pieceRows(w, m);
    const auto lanes = static_cast<__mmask8>((1u << words) - 1);
    const __m512i piece_rows = _mm512_load_si512(rows);
    const std::size_t steps = stepsOfRuns(n, kRuns);
    std::size_t start[kMostRuns];
    startsOfRuns(n, kRuns, steps, start);
    PieceColumns chains[kChains];  // chain c: runs 2c and 2c + 1
    for (PieceColumns& chain : chains) chain = freshColumns(piece_rows);
    for (std::size_t t = 0; t < steps; ++t) {
#pragma GCC unroll 4
        for (std::size_t c = 0; c < kChains; ++c) {
            stepColumns(chains[c], twoRunsWords(masks, words, lanes, mask_indices[start[2 * c] + t],
                                                mask_indices[start[2 * c + 1] + t]));
        }
    }
    __m512i least = chains[0].least;
    for (std::size_t c = 1; c < kChains; ++c) least = _mm512_min_epu64(least, chains[c].least);
    const __m512i halves = _mm512_min_epu64(least, _mm512_shuffle_i64x2(least, least, 0x4E));
    return static_cast<std::size_t>(_mm512_mask_reduce_add_epi64(lanes, halves));
}

// The AVX2 forms: four pieces a vector, the same runs. AVX2 has no
// unsigned compare, ternary logic or masked add, so the carries out of the
// top come from the sums' top bits, and the distances, never above 64, take
// the 32-bit minimum.
struct PieceColumns4 {
    __m256i up;
    __m256i down;
    __m256i bottom;
    __m256i least;
};

QUORVANE_TARGET_AVX2_INLINE inline PieceColumns4 freshColumns4(__m256i rows) {
    return {_mm256_set1_epi64x(-1), _mm256_setzero_si256(), rows, rows};
}

QUORVANE_TARGET_AVX2_INLINE inline void stepColumns4(PieceColumns4& c, __m256i e) {
    const __m256i ones = _mm256_set1_epi64x(-1);
    const __m256i up = c.up;
    const __m256i down = c.down;
    const __m256i pass = _mm256_andnot_si256(e, up);
    const __m256i matched = _mm256_and_si256(up, e);
    const __m256i sum = _mm256_add_epi64(up, matched);
    // The carry out of a + b with b inside a: the top bit of b | (a & ~sum).
    const __m256i minus_out = _mm256_or_si256(matched, _mm256_andnot_si256(sum, up));
    const __m256i minus_in = _mm256_xor_si256(sum, pass);
    // e | up | minus_in, minus_in being the sum outside up: off the chain.
    const __m256i any = _mm256_or_si256(_mm256_or_si256(e, up), sum);
    const __m256i plus_born = _mm256_or_si256(down, _mm256_xor_si256(any, ones));
    const __m256i addend = _mm256_or_si256(plus_born, pass);
    const __m256i sum2 = _mm256_add_epi64(addend, plus_born);
    const __m256i plus_out = _mm256_or_si256(plus_born, _mm256_andnot_si256(sum2, addend));
    const __m256i plus_in = _mm256_xor_si256(sum2, pass);
    c.down = _mm256_and_si256(plus_in, _mm256_or_si256(e, down));
    const __m256i lost = _mm256_or_si256(_mm256_or_si256(e, _mm256_andnot_si256(up, plus_in)),
                                         _mm256_andnot_si256(minus_in, down));
    c.up = _mm256_or_si256(_mm256_and_si256(e, minus_in), _mm256_xor_si256(lost, ones));
    c.bottom = _mm256_sub_epi64(_mm256_add_epi64(c.bottom, _mm256_srli_epi64(plus_out, 63)),
                                _mm256_srli_epi64(minus_out, 63));
    c.least = _mm256_min_epu32(c.least, c.bottom);
}

constexpr std::size_t kLanes4 = 4;
// Runs side by side from kFourRunsFrom on: four, though their columns
// spill, hide the chains' latency better than three.
constexpr std::size_t kRunsAvx2 = 4;

// The lanes' words of the mask at `index`; the last vector of a sentence
// whose words are not a multiple of four loads its live lanes only.
template <bool kFull>
QUORVANE_TARGET_AVX2_INLINE inline __m256i maskWords4(const std::uint64_t* words_of_v,
                                                      std::size_t words, __m256i lanes,
                                                      std::uint32_t index) {
    const auto* at = reinterpret_cast<const long long*>(words_of_v + std::size_t{index} * words);
    if constexpr (kFull) {
        return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
    } else {
        return _mm256_maskload_epi64(at, lanes);
    }
}

QUORVANE_TARGET_AVX2_INLINE inline std::size_t laneSum4(__m256i least, unsigned live) {
    alignas(32) std::uint64_t lanes[kLanes4];
    _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), least);
    std::size_t sum = 0;
    for (std::size_t l = 0; l < kLanes4; ++l) {
        if ((live >> l) & 1u) sum += lanes[l];
    }
    return sum;
}

// leastSumOfVector on words [4v, 4v + 4).
template <std::size_t kRunsAtOnce, bool kFull>
QUORVANE_TARGET_AVX2 std::size_t leastSumOfVector4(const BitLcsPattern& pattern, std::size_t v,
                                                   const std::uint32_t* mask_indices,
                                                   std::size_t n) {
    const std::size_t words = pattern.words();
    const std::size_t m = pattern.length();
    unsigned live = 0;
    alignas(32) std::uint64_t rows[kLanes4] = {};
    alignas(32) std::uint64_t load[kLanes4] = {};
    for (std::size_t l = 0; l < kLanes4; ++l) {
        const std::size_t w = kLanes4 * v + l;
        if (w < words) {
            live |= 1u << l;
            rows[l] = pieceRows(w, m);
            load[l] = ~std::uint64_t{0};
        }
    }
    const __m256i lanes = _mm256_load_si256(reinterpret_cast<const __m256i*>(load));
    const __m256i piece_rows = _mm256_load_si256(reinterpret_cast<const __m256i*>(rows));
    const std::uint64_t* const words_of_v = pattern.mask(0) + kLanes4 * v;
    const std::size_t steps = stepsOfRuns(n, kRunsAtOnce);
    std::size_t start[kMostRuns];
    startsOfRuns(n, kRunsAtOnce, steps, start);
    PieceColumns4 runs[kRunsAtOnce];
    for (PieceColumns4& run : runs) run = freshColumns4(piece_rows);
    for (std::size_t t = 0; t < steps; ++t) {
#pragma GCC unroll 4
        for (std::size_t r = 0; r < kRunsAtOnce; ++r) {
            stepColumns4(runs[r],
                         maskWords4<kFull>(words_of_v, words, lanes, mask_indices[start[r] + t]));
        }
    }
    __m256i least = runs[0].least;
    for (std::size_t r = 1; r < kRunsAtOnce; ++r) least = _mm256_min_epu32(least, runs[r].least);
    return laneSum4(least, live);
}

// Words [4v, 4v + 8) of a sentence that has them all, as two vectors on
// the same runs: half the runs, so half the leads, for as many chains.
template <std::size_t kRunsAtOnce>
QUORVANE_TARGET_AVX2 std::size_t leastSumOfTwoVectors4(const BitLcsPattern& pattern, std::size_t v,
                                                       const std::uint32_t* mask_indices,
                                                       std::size_t n) {
    const std::size_t words = pattern.words();
    const std::size_t m = pattern.length();
    alignas(32) std::uint64_t rows[2][kLanes4];
    for (std::size_t h = 0; h < 2; ++h) {
        for (std::size_t l = 0; l < kLanes4; ++l) rows[h][l] = pieceRows(kLanes4 * (v + h) + l, m);
    }
    const std::uint64_t* const words_of_v = pattern.mask(0) + kLanes4 * v;
    const std::size_t steps = stepsOfRuns(n, kRunsAtOnce);
    std::size_t start[kMostRuns];
    startsOfRuns(n, kRunsAtOnce, steps, start);
    PieceColumns4 runs[kRunsAtOnce][2];
    for (auto& run : runs) {
        for (std::size_t h = 0; h < 2; ++h) {
            run[h] = freshColumns4(_mm256_load_si256(reinterpret_cast<const __m256i*>(rows[h])));
        }
    }
    for (std::size_t t = 0; t < steps; ++t) {
#pragma GCC unroll 4
        for (std::size_t r = 0; r < kRunsAtOnce; ++r) {
            const std::size_t row = std::size_t{mask_indices[start[r] + t]} * words;
            stepColumns4(runs[r][0],
                         _mm256_loadu_si256(reinterpret_cast<const __m256i*>(words_of_v + row)));
            stepColumns4(runs[r][1], _mm256_loadu_si256(
                                         reinterpret_cast<const __m256i*>(words_of_v + row + kLanes4)));
        }
    }
    __m256i least = _mm256_add_epi64(runs[0][0].least, runs[0][1].least);
    if constexpr (kRunsAtOnce > 1) {
        __m256i low = runs[0][0].least;
        __m256i high = runs[0][1].least;
        for (std::size_t r = 1; r < kRunsAtOnce; ++r) {
            low = _mm256_min_epu32(low, runs[r][0].least);
            high = _mm256_min_epu32(high, runs[r][1].least);
        }
        least = _mm256_add_epi64(low, high);
    }
    return laneSum4(least, 0xFu);
}

// leastSumInPairedRuns for a sentence of one or two words: lanes 2 and 3
// take the pieces of lanes 0 and 1 on the second run of each pair.
constexpr std::size_t kHalfLanes4 = 2;

QUORVANE_TARGET_AVX2_INLINE inline __m256i twoRunsWords4(const std::uint64_t* masks,
                                                         std::size_t words, __m128i lanes,
                                                         std::uint32_t low_index,
                                                         std::uint32_t high_index) {
    const auto* low = reinterpret_cast<const long long*>(masks + std::size_t{low_index} * words);
    const auto* high = reinterpret_cast<const long long*>(masks + std::size_t{high_index} * words);
    return _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_maskload_epi64(low, lanes)),
                                   _mm_maskload_epi64(high, lanes), 1);
}

template <std::size_t kChains>
QUORVANE_TARGET_AVX2 std::size_t leastSumInPairedRuns4(const BitLcsPattern& pattern,
                                                       const std::uint32_t* mask_indices,
                                                       std::size_t n) {
    constexpr std::size_t kRuns = 2 * kChains;
    const std::size_t words = pattern.words();
    const std::size_t m = pattern.length();
    alignas(32) std::uint64_t rows[kLanes4] = {};
    for (std::size_t w = 0; w < words; ++w) rows[w] = rows[w + kHalfLanes4] = pieceRows(w, m);
    const __m128i lanes = _mm_set_epi64x(words > 1 ? -1 : 0, -1);
    const __m256i piece_rows = _mm256_load_si256(reinterpret_cast<const __m256i*>(rows));
    const std::uint64_t* const masks = pattern.mask(0);
    const std::size_t steps = stepsOfRuns(n, kRuns);
    std::size_t start[kMostRuns];
    startsOfRuns(n, kRuns, steps, start);
    PieceColumns4 chains[kChains];  // chain c: runs 2c and 2c + 1
    for (PieceColumns4& chain : chains) chain = freshColumns4(piece_rows);
    for (std::size_t t = 0; t < steps; ++t) {
#pragma GCC unroll 4
        for (std::size_t c = 0; c < kChains; ++c) {
            stepColumns4(chains[c],
                         twoRunsWords4(masks, words, lanes, mask_indices[start[2 * c] + t],
                                       mask_indices[start[2 * c + 1] + t]));
        }
    }
    __m256i least = chains[0].least;
    for (std::size_t c = 1; c < kChains; ++c) least = _mm256_min_epu32(least, chains[c].least);
    const __m256i halves = _mm256_min_epu32(least, _mm256_permute4x64_epi64(least, 0x4E));
    return laneSum4(halves, (1u << words) - 1);
}

// Below this the runs would mostly repeat each other's lead.
constexpr std::size_t kFourRunsFrom = 16 * kLead;
constexpr std::size_t kTwoRunsFrom = 4 * kLead;
constexpr std::size_t kEightRunsFrom = 32 * kLead;

// leastSumOfVector4 with as many runs as the paragraph's length is worth.
template <bool kFull>
std::size_t leastSumOfVector4For(const BitLcsPattern& pattern, std::size_t v,
                                 const std::uint32_t* mask_indices, std::size_t n) {
    if (n >= kFourRunsFrom) return leastSumOfVector4<kRunsAvx2, kFull>(pattern, v, mask_indices, n);
    if (n >= kTwoRunsFrom) return leastSumOfVector4<2, kFull>(pattern, v, mask_indices, n);
    return leastSumOfVector4<1, kFull>(pattern, v, mask_indices, n);
}

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

#endif

}  // namespace

WordPieceBound::WordPieceBound(const BitLcsPattern& pattern, cpu::Level level)
    : pattern_(pattern) {
#ifdef QUORVANE_X86_VECTORS
    form_ = cpu::formFor(level, cpu::Level::Avx512);
#else
    (void)level;
#endif
}

std::size_t WordPieceBound::leastSum(const std::uint32_t* mask_indices, std::size_t n,
                                     std::size_t cap) const {
#ifdef QUORVANE_X86_VECTORS
    if (form_ == cpu::Level::Avx512) {
        if (pattern_.words() <= kHalfLanes && n >= kFourRunsFrom) {
            return n >= kEightRunsFrom ? leastSumInPairedRuns<4>(pattern_, mask_indices, n)
                                       : leastSumInPairedRuns<2>(pattern_, mask_indices, n);
        }
        const std::size_t vectors = (pattern_.words() + 7) / 8;
        std::size_t sum = 0;
        for (std::size_t v = 0; v < vectors && sum <= cap; ++v) {
            sum += n >= kFourRunsFrom  ? leastSumOfVector<4>(pattern_, v, mask_indices, n)
                   : n >= kTwoRunsFrom ? leastSumOfVector<2>(pattern_, v, mask_indices, n)
                                       : leastSumOfVector<1>(pattern_, v, mask_indices, n);
        }
        return sum;
    }
    if (form_ == cpu::Level::Avx2) {
        if (pattern_.words() <= kHalfLanes4 && n >= kFourRunsFrom) {
            return n >= kEightRunsFrom ? leastSumInPairedRuns4<3>(pattern_, mask_indices, n)
                                       : leastSumInPairedRuns4<2>(pattern_, mask_indices, n);
        }
        const std::size_t words = pattern_.words();
        const std::size_t vectors = (words + kLanes4 - 1) / kLanes4;
        std::size_t sum = 0;
        for (std::size_t v = 0; v < vectors && sum <= cap; ++v) {
            if (n >= kTwoRunsFrom && kLanes4 * (v + 2) <= words) {
                sum += n >= kFourRunsFrom ? leastSumOfTwoVectors4<2>(pattern_, v, mask_indices, n)
                                          : leastSumOfTwoVectors4<1>(pattern_, v, mask_indices, n);
                ++v;  // and the one after it
            } else if (kLanes4 * (v + 1) <= words) {
                sum += leastSumOfVector4For<true>(pattern_, v, mask_indices, n);
            } else {
                sum += leastSumOfVector4For<false>(pattern_, v, mask_indices, n);
            }
        }
        return sum;
    }
#endif
    return leastSumPortable(mask_indices, n, cap);
}

std::size_t WordPieceBound::leastSumPortable(const std::uint32_t* mask_indices, std::size_t n,
                                             std::size_t cap) const {
    std::size_t sum = 0;
    for (std::size_t w = 0; w < pattern_.words() && sum <= cap; ++w) {
        sum += leastOfPiece(pattern_, w, mask_indices, n);
    }
    return sum;
}

}  // namespace quorvane
