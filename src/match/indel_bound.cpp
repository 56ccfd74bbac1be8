#include "match/indel_bound.h"

#include <algorithm>

#include "match/slanted_by_end.h"


namespace quorvane {

namespace {

constexpr std::size_t kWordBits = 64;

#ifdef QUORVANE_X86_VECTORS

// One word of the column a lane: up and down are Pv and Mv; the carries
// are the horizontal -1 (chain 0) and +1 (chain 1) out of the top.
struct IndelColumn {
    static constexpr std::size_t kCarries = 2;
    static constexpr std::uint64_t kBottom[kCarries] = {0, 0};  // row 0 steps by 0
    static constexpr std::size_t kRisePerColumn = 0;
    struct alignas(64) State {  // kept in std::vector by the slanted driver
        __m512i up;
        __m512i down;
        __m512i out[kCarries];
    };

    QUORVANE_TARGET_AVX512_INLINE static State fresh() {
        const __m512i zero = _mm512_setzero_si512();
        return {_mm512_set1_epi64(-1), zero, {zero, zero}};
    }

    // The word step of distancesByEndPortable, on eight words.
    QUORVANE_TARGET_AVX512_INLINE static void step(
        State& state, __m512i e, const __m512i (&in)[kCarries]) {
        using slanted::ternaryTable;
        constexpr int kNor3 = ternaryTable([](int a, int b, int c) { return ~(a | b | c); });
        constexpr int kAndNot = ternaryTable([](int a, int b, int) { return ~a & b; });
        constexpr int kAndEitherOf = ternaryTable([](int a, int b, int c) { return a & (b | c); });
        constexpr int kOrAndNot = ternaryTable([](int a, int b, int c) { return a | (b & ~c); });
        constexpr int kMatchOrNeither =
            ternaryTable([](int a, int b, int c) { return (a & b) | ~(a | c); });
        const __m512i up = state.up;
        const __m512i down = state.down;
        const __m512i pass = _mm512_ternarylogic_epi64(e, up, up, kAndNot);
        const __m512i born = _mm512_and_si512(up, e);
        const __m512i sum = _mm512_add_epi64(_mm512_add_epi64(up, born), in[0]);
        state.out[0] = slanted::carryOut(up, born, sum);
        const __m512i minus_in = _mm512_xor_si512(sum, pass);
        const __m512i plus_born =
            _mm512_or_si512(down, _mm512_ternarylogic_epi64(e, up, minus_in, kNor3));
        const __m512i addend = _mm512_or_si512(plus_born, pass);
        const __m512i sum2 = _mm512_add_epi64(_mm512_add_epi64(addend, plus_born), in[1]);
        state.out[1] = slanted::carryOut(addend, plus_born, sum2);
        const __m512i plus_in = _mm512_xor_si512(sum2, pass);
        state.down = _mm512_ternarylogic_epi64(plus_in, e, down, kAndEitherOf);
        const __m512i lost = _mm512_ternarylogic_epi64(
            _mm512_ternarylogic_epi64(up, plus_in, plus_in, kAndNot), down, minus_in, kOrAndNot);
        state.up = _mm512_ternarylogic_epi64(e, minus_in, lost, kMatchOrNeither);
    }

    static std::size_t initial(std::size_t m) { return m; }  // d[m][0]
    static std::size_t next(std::size_t score, const unsigned (&bits)[kCarries], unsigned lane) {
        return score + ((bits[1] >> lane) & 1u) - ((bits[0] >> lane) & 1u);
    }
    static std::size_t better(std::size_t a, std::size_t b) { return std::min(a, b); }
    // next on eight lanes, the carries out as 0 or 1 a lane.
    QUORVANE_TARGET_AVX512_INLINE static __m512i nextLanes(__m512i score,
                                                           const __m512i (&out)[kCarries]) {
        return _mm512_sub_epi64(_mm512_add_epi64(score, out[1]), out[0]);
    }
    static std::uint32_t written(std::size_t score, std::uint32_t capped) {
        return std::min(static_cast<std::uint32_t>(score), capped);
    }
};

// IndelColumn on four words, for the AVX2 drivers.
struct IndelColumn4 {
    static constexpr std::size_t kCarries = 2;
    static constexpr std::uint64_t kBottom[kCarries] = {0, 0};
    struct alignas(32) State {
        __m256i up;
        __m256i down;
        __m256i out[kCarries];
    };

    QUORVANE_TARGET_AVX2_INLINE static State fresh() {
        const __m256i zero = _mm256_setzero_si256();
        return {_mm256_set1_epi64x(-1), zero, {zero, zero}};
    }

    QUORVANE_TARGET_AVX2_INLINE static void step(State& state, __m256i e,
                                                 const __m256i (&in)[kCarries]) {
        const __m256i ones = _mm256_set1_epi64x(-1);
        const __m256i up = state.up;
        const __m256i down = state.down;
        const __m256i pass = _mm256_andnot_si256(e, up);
        const __m256i born = _mm256_and_si256(up, e);
        const __m256i sum = _mm256_add_epi64(_mm256_add_epi64(up, born), in[0]);
        state.out[0] = slanted::carryOutOfSubset4(up, born, sum);
        const __m256i minus_in = _mm256_xor_si256(sum, pass);
        const __m256i any = _mm256_or_si256(_mm256_or_si256(e, up), minus_in);
        const __m256i plus_born = _mm256_or_si256(down, _mm256_xor_si256(any, ones));
        const __m256i addend = _mm256_or_si256(plus_born, pass);
        const __m256i sum2 = _mm256_add_epi64(_mm256_add_epi64(addend, plus_born), in[1]);
        state.out[1] = slanted::carryOutOfSubset4(addend, plus_born, sum2);
        const __m256i plus_in = _mm256_xor_si256(sum2, pass);
        state.down = _mm256_and_si256(plus_in, _mm256_or_si256(e, down));
        const __m256i lost = _mm256_or_si256(_mm256_or_si256(e, _mm256_andnot_si256(up, plus_in)),
                                             _mm256_andnot_si256(minus_in, down));
        state.up = _mm256_or_si256(_mm256_and_si256(e, minus_in), _mm256_xor_si256(lost, ones));
    }

    static std::size_t initial(std::size_t m) { return IndelColumn::initial(m); }
    static std::size_t next(std::size_t score, const unsigned (&bits)[kCarries], unsigned lane) {
        return IndelColumn::next(score, bits, lane);
    }
    static std::size_t better(std::size_t a, std::size_t b) { return IndelColumn::better(a, b); }
    QUORVANE_TARGET_AVX2_INLINE static __m256i nextLanes(__m256i score,
                                                         const __m256i (&out)[kCarries]) {
        return _mm256_sub_epi64(_mm256_add_epi64(score, out[1]), out[0]);
    }
    static std::uint32_t written(std::size_t score, std::uint32_t capped) {
        return IndelColumn::written(score, capped);
    }
};

#endif

}  // namespace

IndelBound::IndelBound(const BitLcsPattern& pattern, cpu::Level level)
    : pattern_(pattern),
      m_(pattern.length()),
      words_(pattern.words()),
      pv_(pattern.words()),
      mv_(pattern.words()),
      bottom_scores_(pattern.words()) {
#ifdef QUORVANE_X86_VECTORS
    if (slanted::fitsGather(m_, words_)) form_ = cpu::formFor(level, cpu::Level::Avx512);
#else
    (void)level;
#endif
}

std::size_t IndelBound::distancesByEnd(const std::uint32_t* mask_indices, std::size_t n,
                                       std::size_t cap, std::uint32_t* ends) {
#ifdef QUORVANE_X86_VECTORS
    if (form_ != cpu::Level::Baseline && n >= slanted::kVectorsFrom) {
        const auto capped = static_cast<std::uint32_t>(std::min(cap, m_) + 1);
        // A substring within cap of the sentence is at most m + cap long.
        const std::size_t lead = m_ + cap - 1;
        if (form_ == cpu::Level::Avx2) {
            return slanted::byEnd4<IndelColumn4>(pattern_, mask_indices, n, lead, capped, ends,
                                                 slanted_, scores_);
        }
        return slanted::byEnd<IndelColumn>(pattern_, mask_indices, n, lead, capped, ends,
                                           slanted_, scores_, laid_out_);
    }
#endif
    return distancesByEndPortable(mask_indices, n, cap, ends);
}

std::size_t IndelBound::distancesByEndPortable(const std::uint32_t* mask_indices, std::size_t n,
                                               std::size_t cap, std::uint32_t* ends) {
    // Only the words down to the last that may hold a cell within cap are
    // moved on. A cell is at least the one up and to the left of it, so the
    // last row within cap goes down by one row a column at most: the word
    // below the last joins when the last one's bottom cell was within cap a
    // column before. It starts as a fresh column below that cell, never
    // below the true values, and a cell within cap lies on a path of cells
    // within cap, all in the words moved on, so it comes out exact. The
    // last word leaves when even its bottom cell, 64 rows from the top of
    // it at most, is more than 64 above cap.
    const std::size_t words = words_;
    const auto bottom = [this](std::size_t w) { return std::min(kWordBits * (w + 1), m_); };
    // Column 0: d[i][0] = i, every vertical step +1; the bits above the
    // sentence stay so, which carries the last row's steps out of the top.
    std::fill(pv_.begin(), pv_.end(), ~std::uint64_t{0});
    std::fill(mv_.begin(), mv_.end(), 0);
    std::uint64_t* const pv = pv_.data();
    std::uint64_t* const mv = mv_.data();
    std::size_t* const bottoms = bottom_scores_.data();  // d at each word's bottom row
    std::size_t last = std::min(words - 1, cap / kWordBits);
    for (std::size_t w = 0; w <= last; ++w) bottoms[w] = bottom(w);
    const auto capped = static_cast<std::uint32_t>(std::min(cap, m_) + 1);
    std::size_t least = m_;
    for (std::size_t j = 0; j < n; ++j) {
        const std::uint64_t* const eq = pattern_.mask(mask_indices[j]);
        std::uint64_t minus_carry = 0;  // row 0 steps by 0 along the text
        std::uint64_t plus_carry = 0;
        const auto stepWord = [&](std::size_t w) {
            const std::uint64_t e = eq[w];
            const std::uint64_t up = pv[w];
            const std::uint64_t down = mv[w];
            const std::uint64_t pass = up & ~e;  // rows that carry a horizontal step on
            const std::uint64_t minus_in = addWithCarry(up, up & e, minus_carry) ^ pass;
            const std::uint64_t plus_born = down | ~(e | up | minus_in);
            const std::uint64_t plus_in =
                addWithCarry(plus_born | pass, plus_born, plus_carry) ^ pass;
            mv[w] = plus_in & (e | down);
            pv[w] = (e & minus_in) | ~(e | (plus_in & ~up) | (down & ~minus_in));
            bottoms[w] = bottoms[w] + plus_carry - minus_carry;
        };
        const std::size_t last_before = bottoms[last];
        for (std::size_t w = 0; w <= last; ++w) stepWord(w);
        if (last + 1 < words && last_before <= cap) {
            ++last;
            pv[last] = ~std::uint64_t{0};
            mv[last] = 0;
            bottoms[last] = last_before + (bottom(last) - bottom(last - 1));
            stepWord(last);
        }
        while (last > 0 && bottoms[last] > cap + kWordBits) --last;
        const std::size_t value = last + 1 == words ? bottoms[last] : cap + 1;
        least = std::min(least, value);
        ends[j] = std::min(static_cast<std::uint32_t>(value), capped);
    }
    return least;
}

}  // namespace quorvane
