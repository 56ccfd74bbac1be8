#include "match/gain_bound.h"

#include <algorithm>

#include "match/slanted_by_end.h"


namespace quorvane {

namespace {

// One word of a column moved on by a text character whose mask word is
// `match`: its steps t1, t2, t3 (T1, T2, T3 of the header). The carries are
// the levels L3, L2, L1 of the row below the word's first, and come out as
// those of its last row.
inline void stepWord(std::uint64_t* word, std::uint64_t match, std::uint64_t& carry3,
                     std::uint64_t& carry2, std::uint64_t& carry1) {
    const std::uint64_t t1 = word[0];
    const std::uint64_t t2 = word[1];
    const std::uint64_t t3 = word[2];
    // Every level is carried through the non-matching rows that step by 0.
    const std::uint64_t pass = ~(match | t1);
    // Each level a row up, the carry of an addition whose generated bits
    // are where the level is born.
    const std::uint64_t born3 = match & ~t1;
    const std::uint64_t above3 = addWithCarry(born3 | pass, born3, carry3) ^ pass;
    const std::uint64_t born2 = ~t2 & (match | (t1 & above3));
    const std::uint64_t above2 = addWithCarry(born2 | pass, born2, carry2) ^ pass;
    const std::uint64_t born1 = ~t3 & (match | (t1 & ~t2 & above2) | (t2 & above3));
    const std::uint64_t above1 = addWithCarry(born1 | pass, born1, carry1) ^ pass;
    // The new steps: 3 - g a row up on a match, step' - g a row up (at
    // least 0) elsewhere.
    word[2] = ~above1 & (match | t3);
    word[1] = (match & ~above2) | (~match & ((t2 & ~above1) | (t3 & ~above2)));
    word[0] = (match & ~above3) | (~match & ((t1 & ~above1) | (t2 & ~above2) | (t3 & ~above3)));
}

#ifdef QUORVANE_X86_VECTORS

// stepWord on eight words: the chains are L3, L2, L1 in that order, L3's
// passed as a borrow, 1 - carry, which spares its addition a step: with the
// carry c, ~t1 + born3 + c is born3 - t1 - (1 - c).
struct GainColumn {
    static constexpr std::size_t kCarries = 3;
    static constexpr std::uint64_t kBottom[kCarries] = {1, 0, 1};  // row 0 has g = 1
    static constexpr std::size_t kRisePerColumn = 0;
    struct alignas(64) State {  // kept in std::vector by the slanted driver
        __m512i t1;
        __m512i t2;
        __m512i t3;
        __m512i out[kCarries];
    };

    QUORVANE_TARGET_AVX512_INLINE static State fresh() {
        const __m512i zero = _mm512_setzero_si512();
        return {zero, zero, zero, {zero, zero, zero}};
    }

    // The steps of stepWord rearranged for a short chain from one column to
    // the next. Wherever a row matches or has t1 it is not passed through,
    // so there each level a row up is the sum itself, no xor needed, and
    // every use of a level is on such rows. The carry in is added to the
    // born bits while the addend is made, and L3's borrow taken off them.
    QUORVANE_TARGET_AVX512_INLINE static void step(
        State& state, __m512i match, const __m512i (&in)[kCarries]) {
        using slanted::ternaryTable;
        constexpr int kNeither = ternaryTable([](int a, int b, int) { return ~(a | b); });
        constexpr int kOrAnd = ternaryTable([](int a, int b, int c) { return a | (b & c); });
        // The borrow out of born3 - t1 - b, the carry out of ~t1 + born3 +
        // c negated: unless born3, or ~t1 where the sum is 0.
        constexpr int kBorrow3 = ternaryTable([](int t, int m, int s) { return t | (~m & s); });
        const __m512i t1 = state.t1;
        const __m512i t2 = state.t2;
        const __m512i t3 = state.t3;
        const __m512i pass = _mm512_ternarylogic_epi64(match, t1, t1, kNeither);

        const __m512i born3 = _mm512_andnot_si512(t1, match);
        const __m512i sum3 = _mm512_sub_epi64(_mm512_sub_epi64(born3, in[0]), t1);
        state.out[0] = _mm512_srli_epi64(_mm512_ternarylogic_epi64(t1, match, sum3, kBorrow3), 63);

        // born2 = ~t2 & (match | (t1 & L3 above)).
        const __m512i t1_not_t2 = _mm512_andnot_si512(t2, t1);
        const __m512i born2 = _mm512_ternarylogic_epi64(_mm512_andnot_si512(t2, match), t1_not_t2,
                                                        sum3, kOrAnd);
        const __m512i addend2 = _mm512_or_si512(born2, pass);
        const __m512i sum2 = _mm512_add_epi64(addend2, _mm512_add_epi64(born2, in[1]));
        state.out[1] = slanted::carryOut(addend2, born2, sum2);

        // born1 = ~t3 & (match | (t2 & L3 above)) | (t1 & ~t2 & L2 above).
        const __m512i t2_not_t3 = _mm512_andnot_si512(t3, t2);
        const __m512i from3 =
            _mm512_ternarylogic_epi64(_mm512_andnot_si512(t3, match), t2_not_t3, sum3, kOrAnd);
        const __m512i born1 = _mm512_ternarylogic_epi64(from3, t1_not_t2, sum2, kOrAnd);
        const __m512i addend1 = _mm512_or_si512(born1, pass);
        const __m512i sum1 = _mm512_add_epi64(addend1, _mm512_add_epi64(born1, in[2]));
        state.out[2] = slanted::carryOut(addend1, born1, sum1);

        takeNewSteps(state, match, sum3, sum2, sum1);
    }

    // The new steps, as in stepWord, from the levels a row up (the sums):
    // each a row's match or old step less the levels above it. The terms of
    // the rows that do not match are taken on every row: on a matching row
    // the step is 3 - g a row up, and t_k & ~L_c above for c <= k lies
    // within ~L_k above, which that row's own term holds already (the
    // levels nest).
    QUORVANE_TARGET_AVX512_INLINE static void takeNewSteps(State& state, __m512i match,
                                                           __m512i sum3, __m512i sum2,
                                                           __m512i sum1) {
        using slanted::ternaryTable;
        constexpr int kNotFirstEither =
            ternaryTable([](int a, int b, int c) { return ~a & (b | c); });
        constexpr int kOrAndNot = ternaryTable([](int a, int b, int c) { return a | (b & ~c); });
        const __m512i t1 = state.t1;
        const __m512i t2 = state.t2;
        const __m512i t3 = state.t3;
        state.t3 = _mm512_ternarylogic_epi64(sum1, match, t3, kNotFirstEither);
        state.t2 = _mm512_ternarylogic_epi64(
            _mm512_ternarylogic_epi64(sum2, match, t3, kNotFirstEither), t2, sum1, kOrAndNot);
        const __m512i upper1 = _mm512_ternarylogic_epi64(
            _mm512_ternarylogic_epi64(sum3, match, t3, kNotFirstEither), t2, sum2, kOrAndNot);
        state.t1 = _mm512_ternarylogic_epi64(upper1, t1, sum1, kOrAndNot);
    }

    static std::size_t initial(std::size_t) { return 0; }  // h[m][0]
    // The step of h[m]: the carries of L2 and L1 less L3's borrow.
    static std::size_t next(std::size_t score, const unsigned (&bits)[kCarries], unsigned lane) {
        return score + ((bits[1] >> lane) & 1u) + ((bits[2] >> lane) & 1u) -
               ((bits[0] >> lane) & 1u);
    }
    static std::size_t better(std::size_t a, std::size_t b) { return std::max(a, b); }
    // next on eight lanes, the carries out as 0 or 1 a lane.
    QUORVANE_TARGET_AVX512_INLINE static __m512i nextLanes(__m512i score,
                                                           const __m512i (&out)[kCarries]) {
        return _mm512_sub_epi64(_mm512_add_epi64(score, _mm512_add_epi64(out[1], out[2])), out[0]);
    }
    static std::uint32_t written(std::size_t score, std::uint32_t) {
        return static_cast<std::uint32_t>(score);
    }
};

// GainColumn on words of 63 rows, for the slanted driver: the top bit of
// every word is a row of its own that matches nothing and steps by 0, so
// each chain passes through it, and the top bit of each sum is 1 less the
// carry the word passes up. That is the borrow the word above takes, read
// by one shift; all three chains go as borrows, with the sums made as
// born - ~addend - borrow, and neither the carry out nor the rows passed
// through are worked out apart. The row stays 0 in every step.
struct GainColumnOf63 {
    static constexpr std::size_t kCarries = 3;
    static constexpr std::size_t kRows = 63;
    // Row 0 has g = 1: a borrow of L3 and L2, a carry of L1.
    static constexpr std::uint64_t kBottom[kCarries] = {1, 1, 0};
    // The step of h[m] is L1 + L2 + L3 - 1 a row up, 2 less the three
    // borrows: nextLanes takes the borrows off, the 2 comes back on reading.
    static constexpr std::size_t kRisePerColumn = 2;
    // The fresh outs are borrows of 0: g = 3 below, under which a row steps
    // by 0 whether it matches or not, so a fresh word stays fresh over any
    // column (ByPlanesOnSlant).
    static constexpr bool kFreshStaysFresh = true;
    using State = GainColumn::State;

    QUORVANE_TARGET_AVX512_INLINE static State fresh() { return GainColumn::fresh(); }

    QUORVANE_TARGET_AVX512_INLINE static void step(
        State& state, __m512i match, const __m512i (&in)[kCarries]) {
        using slanted::ternaryTable;
        constexpr int kOrAnd = ternaryTable([](int a, int b, int c) { return a | (b & c); });
        constexpr int kNotFirstEither =
            ternaryTable([](int a, int b, int c) { return ~a & (b | c); });
        const __m512i t1 = state.t1;
        const __m512i t2 = state.t2;
        const __m512i t3 = state.t3;

        // L3: the addend is ~t1 itself; born3 - t1 - borrow is ~t1 + born3 + carry.
        const __m512i born3 = _mm512_andnot_si512(t1, match);
        const __m512i sum3 = _mm512_sub_epi64(_mm512_sub_epi64(born3, in[0]), t1);
        state.out[0] = _mm512_srli_epi64(sum3, 63);

        // The addend of L2 and L1 is born | pass, whose complement is
        // ~born & (match | t1).
        const __m512i t1_not_t2 = _mm512_andnot_si512(t2, t1);
        const __m512i born2 = _mm512_ternarylogic_epi64(_mm512_andnot_si512(t2, match), t1_not_t2,
                                                        sum3, kOrAnd);
        const __m512i not_addend2 = _mm512_ternarylogic_epi64(born2, match, t1, kNotFirstEither);
        const __m512i sum2 = _mm512_sub_epi64(_mm512_sub_epi64(born2, in[1]), not_addend2);
        state.out[1] = _mm512_srli_epi64(sum2, 63);

        const __m512i t2_not_t3 = _mm512_andnot_si512(t3, t2);
        const __m512i from3 =
            _mm512_ternarylogic_epi64(_mm512_andnot_si512(t3, match), t2_not_t3, sum3, kOrAnd);
        const __m512i born1 = _mm512_ternarylogic_epi64(from3, t1_not_t2, sum2, kOrAnd);
        const __m512i not_addend1 = _mm512_ternarylogic_epi64(born1, match, t1, kNotFirstEither);
        const __m512i sum1 = _mm512_sub_epi64(_mm512_sub_epi64(born1, in[2]), not_addend1);
        state.out[2] = _mm512_srli_epi64(sum1, 63);

        GainColumn::takeNewSteps(state, match, sum3, sum2, sum1);
    }

    static std::size_t initial(std::size_t) { return 0; }  // h[m][0]
    static std::size_t better(std::size_t a, std::size_t b) { return std::max(a, b); }
    QUORVANE_TARGET_AVX512_INLINE static __m512i nextLanes(__m512i score,
                                                           const __m512i (&out)[kCarries]) {
        return _mm512_sub_epi64(score, _mm512_add_epi64(_mm512_add_epi64(out[0], out[1]), out[2]));
    }
    static std::uint32_t written(std::size_t score, std::uint32_t) {
        return static_cast<std::uint32_t>(score);
    }
};

// GainColumn on four words, for the AVX2 drivers: the same steps, L3's
// borrow too, each ternary function spelt out.
struct GainColumn4 {
    static constexpr std::size_t kCarries = 3;
    static constexpr std::uint64_t kBottom[kCarries] = {GainColumn::kBottom[0],
                                                        GainColumn::kBottom[1],
                                                        GainColumn::kBottom[2]};
    struct alignas(32) State {
        __m256i t1;
        __m256i t2;
        __m256i t3;
        __m256i out[kCarries];
    };

    QUORVANE_TARGET_AVX2_INLINE static State fresh() {
        const __m256i zero = _mm256_setzero_si256();
        return {zero, zero, zero, {zero, zero, zero}};
    }

    QUORVANE_TARGET_AVX2_INLINE static void step(State& state, __m256i match,
                                                 const __m256i (&in)[kCarries]) {
        const __m256i ones = _mm256_set1_epi64x(-1);
        const __m256i t1 = state.t1;
        const __m256i t2 = state.t2;
        const __m256i t3 = state.t3;
        const __m256i match_or_t1 = _mm256_or_si256(match, t1);
        const __m256i pass = _mm256_xor_si256(match_or_t1, ones);

        // born3 - t1 - borrow; the borrow out is t1 | (~match & sum3).
        const __m256i born3 = _mm256_andnot_si256(t1, match);
        const __m256i sum3 = _mm256_sub_epi64(_mm256_sub_epi64(born3, in[0]), t1);
        state.out[0] = _mm256_srli_epi64(_mm256_or_si256(t1, _mm256_andnot_si256(match, sum3)), 63);

        const __m256i t1_not_t2 = _mm256_andnot_si256(t2, t1);
        const __m256i born2 =
            _mm256_or_si256(_mm256_andnot_si256(t2, match), _mm256_and_si256(t1_not_t2, sum3));
        const __m256i addend2 = _mm256_or_si256(born2, pass);
        const __m256i sum2 = _mm256_add_epi64(addend2, _mm256_add_epi64(born2, in[1]));
        state.out[1] = slanted::carryOutOfSubset4(addend2, born2, sum2);

        const __m256i t2_not_t3 = _mm256_andnot_si256(t3, t2);
        const __m256i from3 =
            _mm256_or_si256(_mm256_andnot_si256(t3, match), _mm256_and_si256(t2_not_t3, sum3));
        const __m256i born1 = _mm256_or_si256(from3, _mm256_and_si256(t1_not_t2, sum2));
        const __m256i addend1 = _mm256_or_si256(born1, pass);
        const __m256i sum1 = _mm256_add_epi64(addend1, _mm256_add_epi64(born1, in[2]));
        state.out[2] = slanted::carryOutOfSubset4(addend1, born1, sum1);

        // As in GainColumn, the terms of the rows that do not match taken on
        // every row.
        const __m256i match_or_t3 = _mm256_or_si256(match, t3);
        state.t3 = _mm256_andnot_si256(sum1, match_or_t3);
        state.t2 = _mm256_or_si256(_mm256_andnot_si256(sum2, match_or_t3),
                                   _mm256_andnot_si256(sum1, t2));
        const __m256i upper1 = _mm256_or_si256(_mm256_andnot_si256(sum3, match_or_t3),
                                               _mm256_andnot_si256(sum2, t2));
        state.t1 = _mm256_or_si256(upper1, _mm256_andnot_si256(sum1, t1));
    }

    static std::size_t initial(std::size_t m) { return GainColumn::initial(m); }
    static std::size_t next(std::size_t score, const unsigned (&bits)[kCarries], unsigned lane) {
        return GainColumn::next(score, bits, lane);
    }
    static std::size_t better(std::size_t a, std::size_t b) { return GainColumn::better(a, b); }
    QUORVANE_TARGET_AVX2_INLINE static __m256i nextLanes(__m256i score,
                                                         const __m256i (&out)[kCarries]) {
        return _mm256_sub_epi64(_mm256_add_epi64(score, _mm256_add_epi64(out[1], out[2])), out[0]);
    }
    static std::uint32_t written(std::size_t score, std::uint32_t capped) {
        return GainColumn::written(score, capped);
    }
};

#endif

}  // namespace

GainBound::GainBound(const BitLcsPattern& pattern, cpu::Level level)
    : pattern_(pattern), m_(pattern.length()), words_(pattern.words()) {
#ifdef QUORVANE_X86_VECTORS
    if (slanted::fitsGather(m_, words_)) form_ = cpu::formFor(level, cpu::Level::Avx512);
    // The sentences that go on the slant at AVX-512, their masks cut anew
    // into words of 63 rows.
    const std::size_t words_of63 = (m_ + GainColumnOf63::kRows - 1) / GainColumnOf63::kRows;
    if (form_ == cpu::Level::Avx512 && words_ > slanted::kLanes &&
        slanted::fitsGather(m_, words_of63)) {
        words_of63_ = words_of63;
        const std::size_t masks = pattern.maskCount();
        masks_of63_.assign(masks * words_of63, 0);
        for (std::uint32_t c = 0; c < masks; ++c) {
            const std::uint64_t* const mask = pattern.mask(c);
            std::uint64_t* const cut = masks_of63_.data() + c * words_of63;
            for (std::size_t w = 0; w < words_; ++w) {
                for (std::uint64_t bits = mask[w]; bits != 0; bits &= bits - 1) {
                    const std::size_t row = 64 * w + static_cast<std::size_t>(__builtin_ctzll(bits));
                    cut[row / GainColumnOf63::kRows] |= std::uint64_t{1}
                                                        << (row % GainColumnOf63::kRows);
                }
            }
        }
    }
#else
    (void)level;
#endif
}

std::size_t GainBound::gainsByEnd(const std::uint32_t* mask_indices, std::size_t n,
                                  std::uint32_t* ends) {
#ifdef QUORVANE_X86_VECTORS
    if (form_ != cpu::Level::Baseline && n >= slanted::kVectorsFrom) {
        // The stretches the matcher bounds are at most m long: a piece that
        // starts m - 1 columns early sees them whole.
        if (form_ == cpu::Level::Avx2) {
            return slanted::byEnd4<GainColumn4>(pattern_, mask_indices, n, m_ - 1, 0, ends,
                                                slanted_, scores_);
        }
        if (words_of63_ != 0) {
            const std::uint64_t* const masks = masks_of63_.data();
            static_assert(GainColumnOf63::kFreshStaysFresh);
            if (pattern_.maskCount() <= slanted::ByPlanesOnSlant::kMasks) {
                return slanted::byEndOnSlant<GainColumnOf63>(
                    slanted::ByPlanesOnSlant{masks, words_of63_, pattern_.maskCount()},
                    words_of63_, m_, mask_indices, n, 0, ends, slanted_, laid_out_);
            }
            return slanted::byEndOnSlant<GainColumnOf63>(slanted::Gathered{masks}, words_of63_,
                                                         m_, mask_indices, n, 0, ends, slanted_,
                                                         laid_out_);
        }
        return slanted::byEnd<GainColumn>(pattern_, mask_indices, n, m_ - 1, 0, ends, slanted_,
                                          scores_, laid_out_);
    }
#endif
    return gainsByEndPortable(mask_indices, n, ends);
}

std::size_t GainBound::gainsByEndPortable(const std::uint32_t* mask_indices, std::size_t n,
                                          std::uint32_t* ends) {
    const std::size_t words = words_;
    // Column 0: the empty stretch, h = 0 all the way down. The rows above
    // the sentence match nothing and step by 0, so they carry the last
    // row's levels out of the top.
    steps_.assign(3 * words, 0);
    std::size_t gain = 0;
    std::size_t most = 0;
    for (std::size_t j = 0; j < n; ++j) {
        const std::uint64_t* const eq = pattern_.mask(mask_indices[j]);
        // Row 0 has g = 1: levels L1 only.
        std::uint64_t carry3 = 0;
        std::uint64_t carry2 = 0;
        std::uint64_t carry1 = 1;
        for (std::size_t w = 0; w < words; ++w) {
            stepWord(&steps_[3 * w], eq[w], carry3, carry2, carry1);
        }
        gain = gain + carry1 + carry2 + carry3 - 1;
        most = std::max(most, gain);
        ends[j] = static_cast<std::uint32_t>(gain);
    }
    return most;
}

}  // namespace quorvane
