#include "indel_bound.h"

#include <algorithm>

#if defined(__GNUC__) && defined(__x86_64__)
#define QUORVANE_INDEL_X86 1
#include <immintrin.h>
#else
#define QUORVANE_INDEL_X86 0
#endif

namespace quorvane {

namespace {

constexpr std::size_t kWordBits = 64;

// a + b + carry, the carry out left in `carry`.
inline std::uint64_t addWithCarry(std::uint64_t a, std::uint64_t b, std::uint64_t& carry) {
#if QUORVANE_INDEL_X86
    unsigned long long out = 0;
    carry = _addcarry_u64(static_cast<unsigned char>(carry), a, b, &out);
    return out;
#else
    const std::uint64_t sum = a + b;
    const std::uint64_t with_carry = sum + carry;
    carry = static_cast<std::uint64_t>(sum < a) | static_cast<std::uint64_t>(with_carry < sum);
    return with_carry;
#endif
}

#if QUORVANE_INDEL_X86

// GCC 12's AVX-512 headers start some intrinsics from an undefined vector,
// which its flow analysis then takes for a read of an uninitialised one;
// built without optimisation their gathers are macros that pass the mask on
// as a plain char.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wsign-conversion"
#endif

// The same columns with eight words to a vector, the words of a column
// taken on a slant: at step t, word w moves column t - w on. Then the
// carries word w passes up, one step late, are word w + 1's own, and every
// vector of a step is independent of the others; the carries move one lane
// up between steps. Before its first column and after its last, a word
// steps over a column that matches nothing with no carry in, which leaves
// a fresh column as it is and whose carries nobody reads.
constexpr std::size_t kLanes = 8;

// The ternary-logic tables of the three-input functions used below.
constexpr int kNor3 = 0x01;               // ~(a | b | c)
constexpr int kAndNot = 0x0C;             // ~a & b
constexpr int kAndEitherOf = 0xE0;        // a & (b | c)
constexpr int kOrAndNot = 0xF4;           // a | (b & ~c)
constexpr int kMatchOrNeither = 0xC5;     // (a & b) | ~(a | c)
constexpr int kCarryOut = 0xD4;           // (a & b) | ((a | b) & ~c)

struct WideState {
    __m512i up;
    __m512i down;
    // The carries out of the top of each lane at the last step, 0 or 1.
    __m512i minus_out;
    __m512i plus_out;
};

// Moves eight words of the column on by one text character whose mask
// words are `e`, given the carries into each lane (0 or 1). The carries
// out are the top bits of (a & b) | ((a | b) & ~sum) for each addition.
__attribute__((target("avx512f,avx512vl,avx512dq"), always_inline)) inline void stepColumn(
    WideState& state, __m512i e, __m512i minus_carry, __m512i plus_carry) {
    const __m512i up = state.up;
    const __m512i down = state.down;
    const __m512i pass = _mm512_ternarylogic_epi64(e, up, up, kAndNot);
    const __m512i born = _mm512_and_si512(up, e);
    const __m512i sum = _mm512_add_epi64(_mm512_add_epi64(up, born), minus_carry);
    state.minus_out = _mm512_srli_epi64(_mm512_ternarylogic_epi64(up, born, sum, kCarryOut), 63);
    const __m512i minus_in = _mm512_xor_si512(sum, pass);
    const __m512i plus_born =
        _mm512_or_si512(down, _mm512_ternarylogic_epi64(e, up, minus_in, kNor3));
    const __m512i addend = _mm512_or_si512(plus_born, pass);
    const __m512i sum2 = _mm512_add_epi64(_mm512_add_epi64(addend, plus_born), plus_carry);
    state.plus_out =
        _mm512_srli_epi64(_mm512_ternarylogic_epi64(addend, plus_born, sum2, kCarryOut), 63);
    const __m512i plus_in = _mm512_xor_si512(sum2, pass);
    state.down = _mm512_ternarylogic_epi64(plus_in, e, down, kAndEitherOf);
    const __m512i lost = _mm512_ternarylogic_epi64(
        _mm512_ternarylogic_epi64(up, plus_in, plus_in, kAndNot), down, minus_in, kOrAndNot);
    state.up = _mm512_ternarylogic_epi64(e, minus_in, lost, kMatchOrNeither);
}

// The lanes of a carry vector whose bit is set.
__attribute__((target("avx512f,avx512vl,avx512dq"), always_inline)) inline unsigned lanesSet(
    __m512i carries) {
    return _mm512_test_epi64_mask(carries, carries);
}

// kVectors is the number of vectors when fixed, 0 when `any_vectors` says.
template <std::size_t kVectors, class States>
__attribute__((target("avx512f,avx512vl,avx512dq"))) std::size_t distancesWide(
    States& states, std::size_t any_vectors, const std::uint64_t* masks, std::size_t words,
    std::size_t m, const std::uint32_t* slanted, std::size_t slant_origin, std::size_t n,
    std::uint32_t capped, std::uint32_t* ends) {
    const std::size_t vectors = kVectors != 0 ? kVectors : any_vectors;
    const __m512i ones = _mm512_set1_epi64(-1);
    const __m512i zero = _mm512_setzero_si512();
    for (std::size_t v = 0; v < vectors; ++v) states[v] = {ones, zero, zero, zero};
    const __m256i lane_words = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    const auto last_lanes = static_cast<__mmask8>(
        words % kLanes == 0 ? 0xFF : (1u << (words % kLanes)) - 1);
    const unsigned last_lane = static_cast<unsigned>((words - 1) % kLanes);
    std::size_t score = m;
    std::size_t least = m;
    const std::size_t steps = n + words - 1;
    for (std::size_t t = 0; t < steps; ++t) {
        // The top lanes of the vector below, from the last step.
        __m512i below_minus = _mm512_setzero_si512();
        __m512i below_plus = _mm512_setzero_si512();
#pragma GCC unroll 2
        for (std::size_t v = 0; v < vectors; ++v) {
            // Lane l is word 8v + l at column t - 8v - l, found at
            // slanted[slant_origin - t + 8v + l], already scaled by the words.
            const __m256i at = _mm256_loadu_si256(
                reinterpret_cast<const __m256i*>(slanted + slant_origin - t + kLanes * v));
            const __m256i index = _mm256_add_epi32(
                at, _mm256_add_epi32(lane_words, _mm256_set1_epi32(static_cast<int>(kLanes * v))));
            const __mmask8 live = v + 1 == vectors ? last_lanes : static_cast<__mmask8>(0xFF);
            const __m512i e = _mm512_mask_i32gather_epi64(_mm512_setzero_si512(), live, index,
                                                          masks, 8);
            // Each lane takes the carries of the lane below it.
            const __m512i minus_carry = _mm512_alignr_epi64(states[v].minus_out, below_minus, 7);
            const __m512i plus_carry = _mm512_alignr_epi64(states[v].plus_out, below_plus, 7);
            below_minus = states[v].minus_out;
            below_plus = states[v].plus_out;
            stepColumn(states[v], e, minus_carry, plus_carry);
        }
        if (t + 1 >= words) {
            // The last word has finished column t - (words - 1).
            const WideState& top = states[vectors - 1];
            score = score + ((lanesSet(top.plus_out) >> last_lane) & 1u) -
                    ((lanesSet(top.minus_out) >> last_lane) & 1u);
            least = std::min(least, score);
            ends[t + 1 - words] = std::min(static_cast<std::uint32_t>(score), capped);
        }
    }
    return least;
}

// For a sentence of at most eight words, whose column leaves lanes of a
// vector idle: the paragraph is cut into pieces, each with `words` lanes of
// its own and run as a paragraph of its own, and two vectors go side by side
// so that their steps overlap. A substring within cap of the sentence is at
// most m + cap long, so it starts at most m + cap - 1 columns before the one
// it ends on; a piece starts that far before its first, and the ends come
// out exact up to cap and above it beyond.
constexpr std::size_t kPackedVectors = 2;

struct Piece {
    std::size_t start;      // its first column
    std::size_t first_end;  // the ends it gives: [first_end, last_end)
    std::size_t last_end;
};

__attribute__((target("avx512f,avx512vl,avx512dq"))) std::size_t distancesPacked(
    const std::uint64_t* masks, std::size_t words, std::size_t m, const std::uint32_t* mask_indices,
    std::size_t n, std::size_t cap, std::uint32_t capped, std::uint32_t* ends,
    std::vector<std::uint32_t>& slanted, std::vector<std::uint8_t>& carries) {
    const std::size_t groups = kLanes / words;
    const std::size_t lead = m + cap - 1;
    // Pieces shorter than the lead would mostly repeat each other's work.
    const std::size_t wanted = std::max<std::size_t>(1, n / (2 * lead + 1));
    const std::size_t used = std::min(wanted, groups * kPackedVectors);
    const std::size_t share = (n + used - 1) / used;
    Piece pieces[kLanes * kPackedVectors];
    const std::uint32_t* reads[kLanes * kPackedVectors];  // where each piece's step 0 reads
    std::size_t longest = 0;
    for (std::size_t p = 0; p < groups * kPackedVectors; ++p) {
        const std::size_t first_end = std::min(n, p * share);
        const std::size_t last_end = p < used ? std::min(n, first_end + share) : first_end;
        const std::size_t start = p < used ? first_end - std::min(first_end, lead) : n;
        pieces[p] = {start, first_end, last_end};
        longest = std::max(longest, last_end - start);
    }
    const std::size_t steps = longest + words - 1;
    // Column c at slanted[origin - c], scaled by the words; past the end and
    // before the start nothing matches.
    const std::size_t origin = n + steps + kLanes;
    slanted.assign(origin + 2 * kLanes, 0);
    for (std::size_t c = 0; c < n; ++c) {
        slanted[origin - c] = static_cast<std::uint32_t>(mask_indices[c] * words);
    }
    for (std::size_t p = 0; p < groups * kPackedVectors; ++p) {
        // Lane g * words + w reads slanted[origin - (start + t - w)] at step t.
        reads[p] = slanted.data() + (origin - pieces[p].start - (p % groups) * words);
    }
    // The carries out of the top of every lane, step by step, for the
    // pieces' scores afterwards: two masks a vector.
    carries.resize(steps * 2 * kPackedVectors);

    const unsigned group_lanes = (1u << words) - 1;
    unsigned used_lanes = 0;
    unsigned first_bits = 0;
    for (std::size_t g = 0; g < groups; ++g) {
        used_lanes |= group_lanes << (g * words);
        first_bits |= 1u << (g * words);
    }
    alignas(32) std::int32_t lane_word[kLanes] = {};
    for (std::size_t l = 0; l < kLanes; ++l) lane_word[l] = static_cast<std::int32_t>(l % words);
    const __m256i word_of_lane = _mm256_load_si256(reinterpret_cast<const __m256i*>(lane_word));

    const __m512i zero = _mm512_setzero_si512();
    WideState states[kPackedVectors];
    for (WideState& state : states) state = {_mm512_set1_epi64(-1), zero, zero, zero};
    const auto later_lanes = static_cast<__mmask8>(~first_bits);
    for (std::size_t t = 0; t < steps; ++t) {
        // Word w waits for step w; until then it sees nothing.
        unsigned started = used_lanes;
        if (t + 1 < words) {
            const unsigned below = (1u << (t + 1)) - 1;
            started = 0;
            for (std::size_t g = 0; g < groups; ++g) started |= below << (g * words);
        }
#pragma GCC unroll 2
        for (std::size_t r = 0; r < kPackedVectors; ++r) {
            __m256i at = _mm256_setzero_si256();
            for (std::size_t g = 0; g < groups; ++g) {
                at = _mm256_mask_loadu_epi32(at, static_cast<__mmask8>(group_lanes << (g * words)),
                                             reads[r * groups + g] - t);
            }
            const __m256i index = _mm256_add_epi32(at, word_of_lane);
            const __m512i e = _mm512_mask_i32gather_epi64(
                _mm512_setzero_si512(), static_cast<__mmask8>(started), index, masks, 8);
            // Each lane takes the carries of the lane below it, but a
            // piece's first word those of row 0, which steps by 0.
            const __m512i minus_carry =
                _mm512_maskz_alignr_epi64(later_lanes, states[r].minus_out, zero, 7);
            const __m512i plus_carry =
                _mm512_maskz_alignr_epi64(later_lanes, states[r].plus_out, zero, 7);
            stepColumn(states[r], e, minus_carry, plus_carry);
            std::uint8_t* const out = &carries[(t * kPackedVectors + r) * 2];
            out[0] = static_cast<std::uint8_t>(lanesSet(states[r].minus_out));
            out[1] = static_cast<std::uint8_t>(lanesSet(states[r].plus_out));
        }
    }
    std::size_t least = m;
    for (std::size_t p = 0; p < groups * kPackedVectors; ++p) {
        const Piece& piece = pieces[p];
        const std::size_t r = p / groups;
        const auto top = static_cast<unsigned>((p % groups) * words + words - 1);
        std::size_t score = m;
        // The top word finishes column start + t - (words - 1) at step t.
        for (std::size_t end = piece.start; end < piece.last_end; ++end) {
            const std::size_t t = end - piece.start + words - 1;
            const std::uint8_t* const out = &carries[(t * kPackedVectors + r) * 2];
            score = score + ((out[1] >> top) & 1u) - ((out[0] >> top) & 1u);
            if (end >= piece.first_end) {
                least = std::min(least, score);
                ends[end] = std::min(static_cast<std::uint32_t>(score), capped);
            }
        }
    }
    return least;
}

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

bool machineHasAvx512() {
    static const bool has =
        __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl") &&
        __builtin_cpu_supports("avx512dq");
    return has;
}

#endif

}  // namespace

IndelBound::IndelBound(const BitLcsPattern& pattern)
    : pattern_(pattern),
      m_(pattern.length()),
      words_(pattern.words()),
      pv_(pattern.words()),
      mv_(pattern.words()),
      bottom_scores_(pattern.words()) {
#if QUORVANE_INDEL_X86
    // The gather takes 32-bit indices of words.
    wide_ = machineHasAvx512() && (m_ + 1) * words_ < (std::size_t{1} << 28);
#endif
}

std::size_t IndelBound::distancesByEnd(const std::uint32_t* mask_indices, std::size_t n,
                                       std::size_t cap, std::uint32_t* ends) {
#if QUORVANE_INDEL_X86
    // Below a thousand or so characters, setting the vectors up costs more
    // than they save.
    constexpr std::size_t kWideFrom = 1024;
    if (wide_ && n >= kWideFrom) {
        const auto capped = static_cast<std::uint32_t>(std::min(cap, m_) + 1);
        const std::uint64_t* const masks = pattern_.mask(0);
        if (words_ <= kLanes) {
            return distancesPacked(masks, words_, m_, mask_indices, n, cap, capped, ends, slanted_,
                                   carries_);
        }
        const std::size_t vectors = (words_ + kLanes - 1) / kLanes;
        // Scaled mask indices in reverse, with room for the columns before
        // the first and after the last, which match nothing.
        const std::size_t pad = kLanes * (vectors + 1);
        slanted_.assign(n + 2 * pad, 0);
        const std::size_t origin = n - 1 + pad;  // slanted_[origin - c] is column c
        for (std::size_t c = 0; c < n; ++c) {
            slanted_[origin - c] = static_cast<std::uint32_t>(mask_indices[c] * words_);
        }
        if (vectors == 2) {
            WideState states[2];
            return distancesWide<2>(states, 2, masks, words_, m_, slanted_.data(), origin, n,
                                    capped, ends);
        }
        std::vector<WideState> states(vectors);
        return distancesWide<0>(states, vectors, masks, words_, m_, slanted_.data(), origin, n,
                                capped, ends);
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
