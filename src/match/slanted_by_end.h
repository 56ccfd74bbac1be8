// The vector drivers of the passes by end (indel_bound.cpp, gain_bound.cpp):
// a bit-parallel column moved on over a whole paragraph, eight words to a
// vector at AVX-512 (byEnd), four at AVX2 (byEnd4), or for a short sentence
// the same word of eight pieces of the paragraph. Only those two files
// include this header; they call it when the level they are given
// (cpu_dispatch.h) is one of those and the sentence fits the gather
// (fitsGather).
//
// A Column says what one word of a column is and how it moves on:
//   kCarries                    the chains of carries passed up from word to word
//   State                       a vector of eight words, with out[k], the carry
//                               of chain k out of the top of each lane (0 or 1)
//   fresh()                     the words of the column before the first character
//   kBottom[k]                  what chain k carries into a column's first row
//   step(state, e, in)          moves the words on by a character whose mask
//                               words are e, chain k carrying in[k] into each lane
//   initial(m), next(score, bits, lane)
//                               the value at the sentence's last row before the
//                               first character, and after a step that left
//                               the carries `bits` (one mask of lanes a chain)
//   better(a, b), written(score, capped)
//                               which of two values to report, and what to store
//   nextLanes(score, out)       next on eight lanes at once
//   kRisePerColumn              (slanted driver) what nextLanes leaves out each
//                               column, added back as the scores are read
#pragma once

#include "match/cpu_dispatch.h"

#ifdef QUORVANE_X86_VECTORS

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <vector>

#include "match/bit_lcs.h"

namespace quorvane::slanted {

// GCC 12's AVX-512 headers start some intrinsics from an undefined vector,
// which its flow analysis then takes for a read of an uninitialised one;
// built without optimisation their gathers are macros that pass the mask on
// as a plain char.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wsign-conversion"
#endif

constexpr std::size_t kLanes = 8;

// The table of a three-input function for the ternary-logic instruction.
template <class F>
constexpr int ternaryTable(F f) {
    return f(0xF0, 0xCC, 0xAA) & 0xFF;
}

// The carry out of the top of a + b (+ a carry in) in each lane, 0 or 1,
// from the sum.
QUORVANE_TARGET_AVX512_INLINE inline __m512i carryOut(
    __m512i a, __m512i b, __m512i sum) {
    constexpr int kCarryOut = ternaryTable([](int x, int y, int s) { return (x & y) | ((x | y) & ~s); });
    return _mm512_srli_epi64(_mm512_ternarylogic_epi64(a, b, sum, kCarryOut), 63);
}

// Where a step's mask words come from. A driver gives each vector a slot:
// which word of the sentence each lane steps, and what the fetch keeps for
// those words. The array a driver reads holds code(mask index) a column.
//
// Gathered: a gather from the masks, by the mask index scaled by the words.
struct Gathered {
    struct alignas(64) Slot {
        __m256i words;  // the word of each lane
    };

    const std::uint64_t* masks;

    static std::uint32_t code(std::uint32_t mask_index, std::size_t words) {
        return static_cast<std::uint32_t>(mask_index * words);
    }

    [[nodiscard]] QUORVANE_TARGET_AVX512 Slot slot(
        const std::uint32_t (&lane_word)[kLanes], __mmask8) const {
        return {_mm256_loadu_si256(reinterpret_cast<const __m256i*>(lane_word))};
    }

    [[nodiscard]] QUORVANE_TARGET_AVX512_INLINE __m512i get(
        const Slot& slot, __m256i codes, __mmask8 live) const {
        return _mm512_mask_i32gather_epi64(_mm512_setzero_si512(), live,
                                           _mm256_add_epi32(codes, slot.words), masks, 8);
    }

    // On the slant: the codes of eight places from `place` on, lane by lane.
    [[nodiscard]] QUORVANE_TARGET_AVX512_INLINE __m512i at(
        const Slot& slot, const std::uint32_t* slanted, std::size_t place, __mmask8 live) const {
        return get(slot, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(slanted + place)),
                   live);
    }

    [[nodiscard]] const auto& laidOut(const std::vector<std::uint32_t>&, std::size_t,
                                      std::vector<std::uint64_t>&) const {
        return *this;
    }

    // How many steps from the first take at() with `careful` set: none, as
    // it fetches the same either way.
    [[nodiscard]] static std::size_t carefulSteps(std::size_t, std::size_t) { return 0; }

    template <bool kCareful>
    [[nodiscard]] QUORVANE_TARGET_AVX512_INLINE __m512i at(
        const Slot& slot, const std::uint32_t* slanted, std::size_t place, __mmask8 live,
        std::bool_constant<kCareful>) const {
        return at(slot, slanted, place, live);
    }
};

// ByClass: for a sentence of at most four distinct characters, the words
// of each lane's four masks are kept in registers and two permutes pick
// them; mask 0 matches nothing and comes out as zero. A gather costs
// several times as much.
struct ByClass {
    static constexpr std::size_t kMasks = 5;  // mask 0 and four characters
    // A code's bit 3 picks the first or second mask of a pair (the lane
    // comes from the permute's index, bits 0-2); bits 4 and 5 say which pair.
    static constexpr std::uint32_t kFirstPair = 1u << 4;
    static constexpr std::uint32_t kSecondPair = 1u << 5;

    struct alignas(64) Slot {
        __m512i pair[2][2];  // masks 1 and 2, 3 and 4: the word of each lane
    };

    const std::uint64_t* masks;
    std::size_t words;
    std::size_t mask_count;

    static std::uint32_t code(std::uint32_t mask_index, std::size_t) {
        if (mask_index == 0) return 0;
        const std::uint32_t c = mask_index - 1;
        return ((c & 1u) << 3) | (c < 2 ? kFirstPair : kSecondPair);
    }

    [[nodiscard]] QUORVANE_TARGET_AVX512 Slot slot(
        const std::uint32_t (&lane_word)[kLanes], __mmask8 live) const {
        Slot slot{};
        for (std::size_t k = 0; k < 4; ++k) {
            alignas(64) std::uint64_t lanes[kLanes] = {};
            if (k + 1 < mask_count) {
                for (std::size_t l = 0; l < kLanes; ++l) {
                    if ((live >> l) & 1u) lanes[l] = masks[(k + 1) * words + lane_word[l]];
                }
            }
            slot.pair[k / 2][k % 2] = _mm512_load_si512(lanes);
        }
        return slot;
    }

    [[nodiscard]] QUORVANE_TARGET_AVX512_INLINE __m512i get(
        const Slot& slot, __m256i codes, __mmask8 live) const {
        const __m512i wide = _mm512_cvtepu32_epi64(codes);
        const __m512i index = _mm512_or_si512(wide, _mm512_setr_epi64(0, 1, 2, 3, 4, 5, 6, 7));
        const __mmask8 first =
            _mm512_mask_test_epi64_mask(live, wide, _mm512_set1_epi64(kFirstPair));
        const __mmask8 second =
            _mm512_mask_test_epi64_mask(live, wide, _mm512_set1_epi64(kSecondPair));
        return _mm512_or_si512(
            _mm512_maskz_permutex2var_epi64(first, slot.pair[0][0], index, slot.pair[0][1]),
            _mm512_maskz_permutex2var_epi64(second, slot.pair[1][0], index, slot.pair[1][1]));
    }
};

// ByClassOnSlant: ByClass for the slanted driver, where the eight lanes of
// a vector read eight neighbouring places. The layout is turned into one
// array of 64-bit words for each of the four characters, all ones at the
// places of that character, so that a step picks its mask words by an and
// and three ternary functions on words loaded straight from those arrays:
// no codes widened, no masks made of them and no permutes, which on some
// processors cost more than the whole recurrence they feed.
struct ByClassOnSlant {
    static constexpr std::size_t kMasks = ByClass::kMasks;

    struct alignas(64) Slot {
        __m512i of[4];  // masks 1 to 4: the word of each lane
    };

    const std::uint64_t* masks;
    std::size_t words;
    std::size_t mask_count;
    const std::uint64_t* at_places = nullptr;  // the four arrays, once laid out
    std::size_t places = 0;                    // the length of each

    static std::uint32_t code(std::uint32_t mask_index, std::size_t) { return mask_index; }

    [[nodiscard]] QUORVANE_TARGET_AVX512 Slot slot(
        const std::uint32_t (&lane_word)[kLanes], __mmask8 live) const {
        const ByClass::Slot pairs = ByClass{masks, words, mask_count}.slot(lane_word, live);
        return {{pairs.pair[0][0], pairs.pair[0][1], pairs.pair[1][0], pairs.pair[1][1]}};
    }

    // The layout of codes turned into the four arrays, in `words_of`, each
    // word written once.
    [[nodiscard]] ByClassOnSlant laidOut(const std::vector<std::uint32_t>& codes, std::size_t,
                                         std::vector<std::uint64_t>& words_of) const {
        const std::size_t size = codes.size();
        words_of.resize(4 * size);
        for (std::uint32_t c = 0; c < 4; ++c) {
            std::uint64_t* const of = words_of.data() + c * size;
            for (std::size_t p = 0; p < size; ++p) {
                of[p] = codes[p] == c + 1 ? ~std::uint64_t{0} : std::uint64_t{0};
            }
        }
        ByClassOnSlant laid = *this;
        laid.at_places = words_of.data();
        laid.places = size;
        return laid;
    }

    [[nodiscard]] QUORVANE_TARGET_AVX512_INLINE __m512i at(
        const Slot& slot, const std::uint32_t*, std::size_t place, __mmask8) const {
        constexpr int kOrAnd = ternaryTable([](int a, int b, int c) { return a | (b & c); });
        const std::uint64_t* const of = at_places + place;
        __m512i e = _mm512_and_si512(slot.of[0], _mm512_loadu_si512(of));
        for (std::size_t c = 1; c < 4; ++c) {
            e = _mm512_ternarylogic_epi64(e, slot.of[c], _mm512_loadu_si512(of + c * places),
                                          kOrAnd);
        }
        return e;
    }

    [[nodiscard]] static std::size_t carefulSteps(std::size_t, std::size_t) { return 0; }

    template <bool kCareful>
    [[nodiscard]] QUORVANE_TARGET_AVX512_INLINE __m512i at(
        const Slot& slot, const std::uint32_t* slanted, std::size_t place, __mmask8 live,
        std::bool_constant<kCareful>) const {
        return at(slot, slanted, place, live);
    }
};

// ByPlanesOnSlant: ByClassOnSlant with the character of each place given by
// the two bits of its mask index less 1, each laid out as a word of all
// ones or none: three selects pick the match words from the four masks. A
// character of none of the sentence's masks takes the bits of the fourth,
// which is zero when the sentence has fewer than four characters; else a
// third array marks those places, cleared in every step where one lies
// among the columns. The places around the columns, which take those bits
// too, may then match: only for a Column whose fresh outs leave a fresh word
// as it is whatever it matches (kFreshStaysFresh), since before its first
// column a word takes no carries but those.
struct ByPlanesOnSlant {
    static constexpr std::size_t kMasks = ByClass::kMasks;
    using Slot = ByClassOnSlant::Slot;

    const std::uint64_t* masks;
    std::size_t words;
    std::size_t mask_count;
    const std::uint64_t* planes = nullptr;  // low bits, high bits, foreign: `places` each
    std::size_t places = 0;
    bool foreign_inside = false;  // a character of no mask among the columns

    static std::uint32_t code(std::uint32_t mask_index, std::size_t) { return mask_index; }

    [[nodiscard]] QUORVANE_TARGET_AVX512 Slot slot(
        const std::uint32_t (&lane_word)[kLanes], __mmask8 live) const {
        return ByClassOnSlant{masks, words, mask_count}.slot(lane_word, live);
    }

    // The layout of codes, of which the n columns' are all but the padding
    // on either side, turned into the three arrays in `words_of`.
    [[nodiscard]] ByPlanesOnSlant laidOut(const std::vector<std::uint32_t>& codes, std::size_t n,
                                          std::vector<std::uint64_t>& words_of) const {
        const std::size_t size = codes.size();
        words_of.resize(3 * size);
        std::uint64_t* const low = words_of.data();
        std::uint64_t* const high = low + size;
        std::uint64_t* const foreign = high + size;
        std::size_t foreign_places = 0;
        for (std::size_t p = 0; p < size; ++p) {
            const std::uint32_t bits = codes[p] == 0 ? 3u : codes[p] - 1;
            low[p] = (bits & 1u) != 0 ? ~std::uint64_t{0} : 0;
            high[p] = (bits & 2u) != 0 ? ~std::uint64_t{0} : 0;
            foreign[p] = codes[p] == 0 ? ~std::uint64_t{0} : 0;
            foreign_places += codes[p] == 0;
        }
        ByPlanesOnSlant laid = *this;
        laid.planes = words_of.data();
        laid.places = size;
        laid.foreign_inside = foreign_places > size - n;
        return laid;
    }

    // Of `steps` steps, how many from the first must clear the places of
    // foreign characters: all where one lies among the columns and the
    // fourth mask is not zero, else none.
    [[nodiscard]] std::size_t carefulSteps(std::size_t, std::size_t steps) const {
        return foreign_inside && mask_count == kMasks ? steps : 0;
    }

    template <bool kCareful>
    [[nodiscard]] QUORVANE_TARGET_AVX512_INLINE __m512i at(
        const Slot& slot, const std::uint32_t*, std::size_t place, __mmask8,
        std::bool_constant<kCareful>) const {
        constexpr int kSelect = ternaryTable([](int a, int b, int c) { return (a & b) | (~a & c); });
        constexpr int kSelectByThird =
            ternaryTable([](int a, int b, int c) { return (c & a) | (~c & b); });
        const __m512i low = _mm512_loadu_si512(planes + place);
        const __m512i of_low_pair = _mm512_ternarylogic_epi64(low, slot.of[1], slot.of[0], kSelect);
        const __m512i of_high_pair =
            _mm512_ternarylogic_epi64(low, slot.of[3], slot.of[2], kSelect);
        const __m512i e = _mm512_ternarylogic_epi64(
            of_high_pair, of_low_pair, _mm512_loadu_si512(planes + places + place), kSelectByThird);
        if constexpr (kCareful) {
            return _mm512_andnot_si512(_mm512_loadu_si512(planes + 2 * places + place), e);
        } else {
            return e;
        }
    }
};

// Lays the codes of columns 0 to n - 1 out backwards, column c's at
// slanted[origin - c], in `size` places; those around them take the code of
// a character that matches nothing. Each place is written once: over a
// paragraph that goes on to the pass, filling the whole and then most of it
// again costs as much as a few percent of the pass.
// Plain code, so that the drivers of either width take it inline.
template <class Fetch>
[[gnu::always_inline]] inline void layOutBackwards(std::vector<std::uint32_t>& slanted,
                                                   std::size_t size, std::size_t origin,
                                                   const std::uint32_t* mask_indices,
                                                   std::size_t n, std::size_t words) {
    const std::uint32_t none = Fetch::code(0, words);
    slanted.resize(size);
    std::fill(slanted.begin(), slanted.begin() + static_cast<std::ptrdiff_t>(origin + 1 - n), none);
    for (std::size_t c = 0; c < n; ++c) slanted[origin - c] = Fetch::code(mask_indices[c], words);
    std::fill(slanted.begin() + static_cast<std::ptrdiff_t>(origin + 1), slanted.end(), none);
}

// The words of a column taken on a slant: at step t, word w moves column
// t - w on. Then the carries word w passes up, one step late, are word
// w + 1's own, and every vector of a step is independent of the others; the
// carries move one lane up between steps. Before its first column and after
// its last, a word steps over a column that matches nothing with nothing
// carried in but the fresh words' outs or the bottom's own, which leaves a
// fresh column as it is and whose carries nobody reads. Column c's code for the fetch is
// slanted[slant_origin - c]; kVectors is the number of vectors when fixed, 0
// when `any_vectors` says.
//
// The score is kept in a vector beside the steps, lane by lane, and only
// the top word's lane of it is a score; the vectors go to a ring of the
// last kRing columns, read out once it is full. Taken out of the carries a
// column at a time, as masks moved to general registers and added up, the
// score cost some ten instructions beside every step.
constexpr std::size_t kRing = 64;

template <class Column, std::size_t kVectors, class Fetch, class States, class Slots>
QUORVANE_TARGET_AVX512 std::size_t byEndSlanted(
    States& states, const Slots& slots, const Fetch& fetch, std::size_t any_vectors,
    std::size_t words, std::size_t m, const std::uint32_t* slanted, std::size_t slant_origin,
    std::size_t n, std::uint32_t capped, std::uint32_t* ends) {
    constexpr std::size_t kCarries = Column::kCarries;
    const std::size_t vectors = kVectors != 0 ? kVectors : any_vectors;
    for (std::size_t v = 0; v < vectors; ++v) states[v] = Column::fresh();
    // Below the first vector: a top lane that carries the bottom's own in.
    __m512i bottom[kCarries];
    for (std::size_t k = 0; k < kCarries; ++k) {
        bottom[k] = _mm512_maskz_set1_epi64(static_cast<__mmask8>(0x80),
                                            static_cast<long long>(Column::kBottom[k]));
    }
    const auto last_lanes = static_cast<__mmask8>(
        words % kLanes == 0 ? 0xFF : (1u << (words % kLanes)) - 1);
    const unsigned last_lane = static_cast<unsigned>((words - 1) % kLanes);
    alignas(64) std::uint64_t ring[kRing * kLanes];
    __m512i score = _mm512_set1_epi64(static_cast<long long>(Column::initial(m)));
    std::size_t reported = Column::initial(m);
    // Columns [first, first + count) from the ring, lane last_lane of each.
    const auto readRing = [&](std::size_t first, std::size_t count) {
        for (std::size_t i = 0; i < count; ++i) {
            const std::uint64_t column_score =
                ring[i * kLanes + last_lane] + Column::kRisePerColumn * (first + i + 1);
            reported = Column::better(reported, column_score);
            ends[first + i] = Column::written(column_score, capped);
        }
    };
    const std::size_t steps = n + words - 1;
    // Steps [from, to), with the fetch told whether they must be careful.
    const auto run = [&](auto careful, std::size_t from,
                         std::size_t to) QUORVANE_TARGET_AVX512_INLINE {
        for (std::size_t t = from; t < to; ++t) {
            // The top lanes of the vector below, from the last step.
            __m512i below[kCarries];
            for (std::size_t k = 0; k < kCarries; ++k) below[k] = bottom[k];
#pragma GCC unroll 3
            for (std::size_t v = 0; v < vectors; ++v) {
                // Lane l is word 8v + l at column t - 8v - l, whose code is
                // slanted[slant_origin - t + 8v + l].
                const __mmask8 live = v + 1 == vectors ? last_lanes : static_cast<__mmask8>(0xFF);
                const __m512i e =
                    fetch.at(slots[v], slanted, slant_origin - t + kLanes * v, live, careful);
                // Each lane takes the carries of the lane below it.
                __m512i in[kCarries];
                for (std::size_t k = 0; k < kCarries; ++k) {
                    in[k] = _mm512_alignr_epi64(states[v].out[k], below[k], 7);
                    below[k] = states[v].out[k];
                }
                Column::step(states[v], e, in);
            }
            if (t + 1 >= words) {
                // The last word has finished column t - (words - 1).
                const std::size_t column = t + 1 - words;
                score = Column::nextLanes(score, states[vectors - 1].out);
                _mm512_store_si512(ring + (column % kRing) * kLanes, score);
                if (column % kRing == kRing - 1) readRing(column + 1 - kRing, kRing);
            }
        }
    };
    const std::size_t careful_steps = fetch.carefulSteps(words, steps);
    if (careful_steps != 0) run(std::true_type{}, 0, careful_steps);
    run(std::false_type{}, careful_steps, steps);
    readRing(n - n % kRing, n % kRing);
    return reported;
}

// The sentence's words in the lanes of vector v (lane l holds word
// kLanesOf * v + l, or word 0 past the last), and the lanes that hold one.
template <std::size_t kLanesOf>
[[gnu::always_inline]] inline unsigned laneWords(std::size_t v, std::size_t words,
                                                 std::uint32_t (&lane_word)[kLanesOf]) {
    unsigned live = 0;
    for (std::size_t l = 0; l < kLanesOf; ++l) {
        const std::size_t word = kLanesOf * v + l;
        lane_word[l] = static_cast<std::uint32_t>(word < words ? word : 0);
        if (word < words) live |= 1u << l;
    }
    return live;
}

// Lays the paragraph's codes out in reverse, with room for the columns
// before the first and after the last, which match nothing, and runs
// byEndSlanted with as many vectors as the words need.
template <class Column, class Fetch>
QUORVANE_TARGET_AVX512 std::size_t byEndOnSlant(
    const Fetch& given, std::size_t words, std::size_t m, const std::uint32_t* mask_indices,
    std::size_t n, std::uint32_t capped, std::uint32_t* ends, std::vector<std::uint32_t>& slanted,
    std::vector<std::uint64_t>& laid_out) {
    const std::size_t vectors = (words + kLanes - 1) / kLanes;
    const std::size_t pad = kLanes * (vectors + 1);
    const std::size_t origin = n - 1 + pad;  // slanted[origin - c] is column c
    layOutBackwards<Fetch>(slanted, n + 2 * pad, origin, mask_indices, n, words);
    const auto& fetch = given.laidOut(slanted, n, laid_out);
    std::vector<typename Fetch::Slot> slots(vectors);
    for (std::size_t v = 0; v < vectors; ++v) {
        std::uint32_t lane_word[kLanes];
        const unsigned live = laneWords(v, words, lane_word);
        slots[v] = fetch.slot(lane_word, static_cast<__mmask8>(live));
    }
    if (vectors == 2) {
        typename Column::State states[2];
        const typename Fetch::Slot fixed[2] = {slots[0], slots[1]};
        return byEndSlanted<Column, 2>(states, fixed, fetch, 2, words, m, slanted.data(), origin,
                                       n, capped, ends);
    }
    if (vectors == 3) {
        // Kept in memory, the states of any number of vectors cost a third
        // more a vector than these in registers.
        typename Column::State states[3];
        const typename Fetch::Slot fixed[3] = {slots[0], slots[1], slots[2]};
        return byEndSlanted<Column, 3>(states, fixed, fetch, 3, words, m, slanted.data(), origin,
                                       n, capped, ends);
    }
    std::vector<typename Column::State> states(vectors);
    return byEndSlanted<Column, 0>(states, slots, fetch, vectors, words, m, slanted.data(), origin,
                                   n, capped, ends);
}

// For a sentence of at most eight words, whose column leaves lanes of a
// vector idle: the paragraph is cut into pieces, each with `words` lanes of
// its own and run as a paragraph of its own, and two vectors go side by side
// so that their steps overlap. A piece starts `lead` columns before its
// first end, as far back as a stretch that matters may start.
constexpr std::size_t kPackedVectors = 2;

struct Piece {
    std::size_t start;      // its first column
    std::size_t first_end;  // the ends it gives: [first_end, last_end)
    std::size_t last_end;
};

// Cuts the ends of a paragraph of n columns into `used` pieces of one share
// each, every piece starting `lead` columns before its first end; the pieces
// from `used` to `count` are empty. Returns the longest piece's length.
inline std::size_t cutIntoPieces(std::size_t n, std::size_t lead, std::size_t used,
                                 std::size_t count, Piece* pieces) {
    const std::size_t share = (n + used - 1) / used;
    std::size_t longest = 0;
    for (std::size_t p = 0; p < count; ++p) {
        const std::size_t first_end = std::min(n, p * share);
        const std::size_t last_end = p < used ? std::min(n, first_end + share) : first_end;
        const std::size_t start = p < used ? first_end - std::min(first_end, lead) : n;
        pieces[p] = {start, first_end, last_end};
        longest = std::max(longest, last_end - start);
    }
    return longest;
}

// The best over each piece's own ends only, taken from the scores the
// pieces wrote (step t of vector r at (t * kVectors + r) * kLanes, the
// piece's top word's lane), off the steps' chain; the scores are far below
// 2^32 (a paragraph here has at most a few million characters).
template <class Column, std::size_t kVectors, std::size_t kLanesOf>
[[gnu::always_inline]] inline std::size_t bestOverPieceEnds(const Piece* pieces, std::size_t groups,
                                                            std::size_t words, std::size_t m,
                                                            const std::uint32_t* scores,
                                                            std::uint32_t capped, std::uint32_t* ends) {
    std::size_t reported = Column::initial(m);
    for (std::size_t p = 0; p < groups * kVectors; ++p) {
        const Piece& piece = pieces[p];
        const std::size_t r = p / groups;
        const std::size_t top = (p % groups) * words + words - 1;
        for (std::size_t end = piece.first_end; end < piece.last_end; ++end) {
            const std::size_t t = end - piece.start + words - 1;
            const std::uint32_t lane_score = scores[(t * kVectors + r) * kLanesOf + top];
            reported = Column::better(reported, lane_score);
            ends[end] = Column::written(lane_score, capped);
        }
    }
    return reported;
}

template <class Column, class Fetch>
QUORVANE_TARGET_AVX512 std::size_t byEndInPieces(
    const Fetch& fetch, std::size_t words, std::size_t m, const std::uint32_t* mask_indices,
    std::size_t n, std::size_t lead, std::uint32_t capped, std::uint32_t* ends,
    std::vector<std::uint32_t>& slanted, std::vector<std::uint32_t>& scores) {
    constexpr std::size_t kCarries = Column::kCarries;
    const std::size_t groups = kLanes / words;
    // Pieces shorter than the lead would mostly repeat each other's work.
    const std::size_t wanted = std::max<std::size_t>(1, n / (2 * lead + 1));
    const std::size_t used = std::min(wanted, groups * kPackedVectors);
    Piece pieces[kLanes * kPackedVectors];
    const std::uint32_t* reads[kLanes * kPackedVectors];  // where each piece's step 0 reads
    const std::size_t longest = cutIntoPieces(n, lead, used, groups * kPackedVectors, pieces);
    const std::size_t steps = longest + words - 1;
    // Column c's code at slanted[origin - c]; past the end and before the
    // start nothing matches.
    const std::size_t origin = n + steps + kLanes;
    layOutBackwards<Fetch>(slanted, origin + 2 * kLanes, origin, mask_indices, n, words);
    for (std::size_t p = 0; p < groups * kPackedVectors; ++p) {
        // Lane g * words + w reads slanted[origin - (start + t - w)] at step t.
        reads[p] = slanted.data() + (origin - pieces[p].start - (p % groups) * words);
    }
    // Every lane's score after each step, cut to 32 bits as the ends are
    // written, for the pieces' ends afterwards: the sums run in the vectors,
    // beside the steps and off their chain of carries.
    scores.resize(steps * kPackedVectors * kLanes);

    const unsigned group_lanes = (1u << words) - 1;
    unsigned used_lanes = 0;
    unsigned first_bits = 0;
    for (std::size_t g = 0; g < groups; ++g) {
        used_lanes |= group_lanes << (g * words);
        first_bits |= 1u << (g * words);
    }
    std::uint32_t lane_word[kLanes] = {};
    for (std::size_t l = 0; l < kLanes; ++l) lane_word[l] = static_cast<std::uint32_t>(l % words);
    const typename Fetch::Slot slot = fetch.slot(lane_word, static_cast<__mmask8>(used_lanes));

    __m512i bottom[kCarries];
    for (std::size_t k = 0; k < kCarries; ++k) {
        bottom[k] = _mm512_set1_epi64(static_cast<long long>(Column::kBottom[k]));
    }
    const __m512i initial = _mm512_set1_epi64(static_cast<long long>(Column::initial(m)));
    typename Column::State states[kPackedVectors];
    __m512i score[kPackedVectors];
    for (std::size_t r = 0; r < kPackedVectors; ++r) {
        states[r] = Column::fresh();
        score[r] = initial;
    }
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
            const __m512i e = fetch.get(slot, at, static_cast<__mmask8>(started));
            // Each lane takes the carries of the lane below it, but a
            // piece's first word those of row 0.
            __m512i in[kCarries];
            for (std::size_t k = 0; k < kCarries; ++k) {
                in[k] = _mm512_mask_alignr_epi64(bottom[k], later_lanes, states[r].out[k],
                                                 bottom[k], 7);
            }
            Column::step(states[r], e, in);
            // The top word finishes column start + t - (words - 1) at step t.
            if (t + 1 >= words) score[r] = Column::nextLanes(score[r], states[r].out);
            _mm256_storeu_si256(
                reinterpret_cast<__m256i*>(&scores[(t * kPackedVectors + r) * kLanes]),
                _mm512_cvtepi64_epi32(score[r]));
        }
    }
    return bestOverPieceEnds<Column, kPackedVectors, kLanes>(pieces, groups, words, m, scores.data(),
                                                            capped, ends);
}

// For a sentence of at most four words and at most seven distinct
// characters: each lane is a piece of the paragraph of its own, and word w
// of all eight pieces is vector w. A word's carries then stay in their lane
// on their way up, and its match words come from one register, mask c's at
// place c, by one permute. Word w moves column t - w of its piece on at step
// t, so each word takes the carries its lower word left a step before. The
// pieces' codes lie side by side, column j of piece p at (j + words) * 8 + p,
// with codes that match nothing before a piece's start and past the end.
constexpr std::size_t kMostWordsAcross = 4;
constexpr std::size_t kMostMasksAcross = kLanes;

template <class Column, std::size_t kWords>
QUORVANE_TARGET_AVX512 std::size_t byEndAcrossPieces(
    const BitLcsPattern& pattern, const std::uint32_t* mask_indices, std::size_t n,
    std::size_t lead, std::uint32_t capped, std::uint32_t* ends,
    std::vector<std::uint32_t>& side_by_side, std::vector<std::uint32_t>& scores) {
    constexpr std::size_t kCarries = Column::kCarries;
    // A lane costs the same used or not, so every one takes a piece, however
    // much of the lead the pieces then repeat.
    const std::size_t used = std::min(n, kLanes);
    Piece pieces[kLanes];
    const std::size_t longest = cutIntoPieces(n, lead, used, kLanes, pieces);
    const std::size_t steps = longest + kWords - 1;
    const std::size_t rows = steps + kWords;
    side_by_side.resize(rows * kLanes);
    for (std::size_t p = 0; p < kLanes; ++p) {
        std::uint32_t* const lane = side_by_side.data() + p;
        const std::size_t start = pieces[p].start;
        const std::size_t inside = std::min(n - start, rows - kWords);
        for (std::size_t r = 0; r < kWords; ++r) lane[r * kLanes] = 0;
        for (std::size_t j = 0; j < inside; ++j) {
            lane[(j + kWords) * kLanes] = mask_indices[start + j];
        }
        for (std::size_t r = inside + kWords; r < rows; ++r) lane[r * kLanes] = 0;
    }
    scores.resize(steps * kLanes);

    const std::uint64_t* const masks = pattern.mask(0);
    __m512i table[kWords];
    for (std::size_t w = 0; w < kWords; ++w) {
        alignas(64) std::uint64_t entries[kLanes] = {};
        for (std::size_t c = 0; c < pattern.maskCount(); ++c) entries[c] = masks[c * kWords + w];
        table[w] = _mm512_load_si512(entries);
    }
    __m512i bottom[kCarries];
    for (std::size_t k = 0; k < kCarries; ++k) {
        bottom[k] = _mm512_set1_epi64(static_cast<long long>(Column::kBottom[k]));
    }
    typename Column::State states[kWords];
    for (std::size_t w = 0; w < kWords; ++w) states[w] = Column::fresh();
    __m512i score = _mm512_set1_epi64(static_cast<long long>(Column::initial(pattern.length())));
    const std::uint32_t* const codes_at = side_by_side.data();
    for (std::size_t t = 0; t < steps; ++t) {
        // The top word first: each word below still holds the carries of
        // the step before.
#pragma GCC unroll 4
        for (std::size_t down = 0; down < kWords; ++down) {
            const std::size_t w = kWords - 1 - down;
            const __m512i codes = _mm512_cvtepu32_epi64(_mm256_loadu_si256(
                reinterpret_cast<const __m256i*>(codes_at + (t + kWords - w) * kLanes)));
            const __m512i e = _mm512_permutexvar_epi64(codes, table[w]);
            Column::step(states[w], e, w == 0 ? bottom : states[w - 1].out);
        }
        // The top word finishes column start + t - (words - 1) at step t.
        if (t + 1 >= kWords) score = Column::nextLanes(score, states[kWords - 1].out);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(&scores[t * kLanes]),
                            _mm512_cvtepi64_epi32(score));
    }
    std::size_t reported = Column::initial(pattern.length());
    for (std::size_t p = 0; p < used; ++p) {
        const Piece& piece = pieces[p];
        for (std::size_t end = piece.first_end; end < piece.last_end; ++end) {
            const std::uint32_t lane_score = scores[(end - piece.start + kWords - 1) * kLanes + p];
            reported = Column::better(reported, lane_score);
            ends[end] = Column::written(lane_score, capped);
        }
    }
    return reported;
}

template <class Column, class Fetch>
QUORVANE_TARGET_AVX512 std::size_t byEndWith(
    const Fetch& fetch, std::size_t words, std::size_t m, const std::uint32_t* mask_indices,
    std::size_t n, std::size_t lead, std::uint32_t capped, std::uint32_t* ends,
    std::vector<std::uint32_t>& slanted, std::vector<std::uint32_t>& scores,
    std::vector<std::uint64_t>& laid_out) {
    if (words <= kLanes) {
        return byEndInPieces<Column>(fetch, words, m, mask_indices, n, lead, capped, ends, slanted,
                                     scores);
    }
    return byEndOnSlant<Column>(fetch, words, m, mask_indices, n, capped, ends, slanted,
                                laid_out);
}

// The pass of a Column over the paragraph's mask indices in `pattern`:
// in pieces that start `lead` columns early for a sentence of at most
// eight words (a piece a lane for one of at most four words and seven
// distinct characters), else on the slant; the mask words from registers
// where the sentence has few enough distinct characters, else by a gather.
template <class Column>
QUORVANE_TARGET_AVX512 std::size_t byEnd(
    const BitLcsPattern& pattern, const std::uint32_t* mask_indices, std::size_t n,
    std::size_t lead, std::uint32_t capped, std::uint32_t* ends,
    std::vector<std::uint32_t>& slanted, std::vector<std::uint32_t>& scores,
    std::vector<std::uint64_t>& laid_out) {
    const std::uint64_t* const masks = pattern.mask(0);
    const std::size_t words = pattern.words();
    const std::size_t m = pattern.length();
    if (pattern.maskCount() <= kMostMasksAcross && words <= kMostWordsAcross) {
        switch (words) {
            case 1:
                return byEndAcrossPieces<Column, 1>(pattern, mask_indices, n, lead, capped, ends,
                                                    slanted, scores);
            case 2:
                return byEndAcrossPieces<Column, 2>(pattern, mask_indices, n, lead, capped, ends,
                                                    slanted, scores);
            case 3:
                return byEndAcrossPieces<Column, 3>(pattern, mask_indices, n, lead, capped, ends,
                                                    slanted, scores);
            default:
                return byEndAcrossPieces<Column, 4>(pattern, mask_indices, n, lead, capped, ends,
                                                    slanted, scores);
        }
    }
    if (pattern.maskCount() <= ByClass::kMasks) {
        if (words > kLanes) {
            return byEndOnSlant<Column>(ByClassOnSlant{masks, words, pattern.maskCount()}, words,
                                        m, mask_indices, n, capped, ends, slanted, laid_out);
        }
        return byEndInPieces<Column>(ByClass{masks, words, pattern.maskCount()}, words, m,
                                     mask_indices, n, lead, capped, ends, slanted, scores);
    }
    return byEndWith<Column>(Gathered{masks}, words, m, mask_indices, n, lead, capped, ends,
                             slanted, scores, laid_out);
}

// The AVX2 forms of the drivers: four words a vector. A Column of theirs
// is as above, its State of __m256i; AVX2 has no masks, no gather of a
// masked kind without a vector of lanes, no ternary logic and no lane
// shift across two registers, so the lanes' carries move up by a permute
// and a blend, and lanes are chosen by vectors of all-ones lanes.
constexpr std::size_t kLanes4 = 4;

// carryOut where b's bits all lie in a's, as in every sum of the columns:
// the carry out of the top is then the top bit of b | (a & ~sum).
QUORVANE_TARGET_AVX2_INLINE inline __m256i carryOutOfSubset4(__m256i a, __m256i b, __m256i sum) {
    return _mm256_srli_epi64(_mm256_or_si256(b, _mm256_andnot_si256(sum, a)), 63);
}

QUORVANE_TARGET_AVX2_INLINE inline unsigned lanesSet4(__m256i carries) {
    return static_cast<unsigned>(
        _mm256_movemask_pd(_mm256_castsi256_pd(_mm256_slli_epi64(carries, 63))));
}

// All ones in the lanes whose bit of `lanes` is set.
QUORVANE_TARGET_AVX2_INLINE inline __m256i laneVector4(unsigned lanes) {
    return _mm256_setr_epi64x((lanes & 1u) != 0 ? -1 : 0, (lanes & 2u) != 0 ? -1 : 0,
                              (lanes & 4u) != 0 ? -1 : 0, (lanes & 8u) != 0 ? -1 : 0);
}

QUORVANE_TARGET_AVX2_INLINE inline __m128i laneVector4Of32(unsigned lanes) {
    return _mm_setr_epi32((lanes & 1u) != 0 ? -1 : 0, (lanes & 2u) != 0 ? -1 : 0,
                          (lanes & 4u) != 0 ? -1 : 0, (lanes & 8u) != 0 ? -1 : 0);
}

// Each lane's carries from the lane below it; lane 0's come from lane 0 of
// `below`, the vector below already moved up.
QUORVANE_TARGET_AVX2_INLINE inline __m256i movedUp4(__m256i out) {
    return _mm256_permute4x64_epi64(out, 0x93);
}

// Gathered4: Gathered on four lanes.
struct Gathered4 {
    struct alignas(32) Slot {
        __m128i words;  // the word of each lane
    };

    const std::uint64_t* masks;

    static std::uint32_t code(std::uint32_t mask_index, std::size_t words) {
        return static_cast<std::uint32_t>(mask_index * words);
    }

    [[nodiscard]] QUORVANE_TARGET_AVX2 Slot slot(const std::uint32_t (&lane_word)[kLanes4],
                                                 unsigned) const {
        return {_mm_loadu_si128(reinterpret_cast<const __m128i*>(lane_word))};
    }

    [[nodiscard]] QUORVANE_TARGET_AVX2_INLINE __m256i get(const Slot& slot, __m128i codes,
                                                          __m256i live) const {
        return _mm256_mask_i32gather_epi64(_mm256_setzero_si256(),
                                           reinterpret_cast<const long long*>(masks),
                                           _mm_add_epi32(codes, slot.words), live, 8);
    }
};

// ByClass4: ByClass on four lanes, the four characters' words of each lane
// in four registers and three blends to pick one. A code's top bit picks the
// first or second of a pair, the next the pair, and the one below that says
// the character is none of the sentence's (mask 0), which comes out as zero.
struct ByClass4 {
    static constexpr std::size_t kMasks = ByClass::kMasks;
    static constexpr std::uint32_t kSecondOfPair = 1u << 31;
    static constexpr std::uint32_t kSecondPair = 1u << 30;
    static constexpr std::uint32_t kNone = 1u << 29;

    struct alignas(32) Slot {
        __m256i of[4];  // masks 1 to 4: the word of each lane
    };

    const std::uint64_t* masks;
    std::size_t words;
    std::size_t mask_count;

    static std::uint32_t code(std::uint32_t mask_index, std::size_t) {
        if (mask_index == 0) return kNone;
        const std::uint32_t c = mask_index - 1;
        return ((c & 1u) != 0 ? kSecondOfPair : 0) | ((c & 2u) != 0 ? kSecondPair : 0);
    }

    [[nodiscard]] QUORVANE_TARGET_AVX2 Slot slot(const std::uint32_t (&lane_word)[kLanes4],
                                                 unsigned live) const {
        Slot slot{};
        for (std::size_t k = 0; k < 4; ++k) {
            alignas(32) std::uint64_t lanes[kLanes4] = {};
            if (k + 1 < mask_count) {
                for (std::size_t l = 0; l < kLanes4; ++l) {
                    if ((live >> l) & 1u) lanes[l] = masks[(k + 1) * words + lane_word[l]];
                }
            }
            slot.of[k] = _mm256_load_si256(reinterpret_cast<const __m256i*>(lanes));
        }
        return slot;
    }

    // The lanes that are not live are zero in the slot already. The codes
    // are widened with their sign: a lane's top bit is the code's bit 31,
    // and its bits 30 and 29 come up by shifts of 33 and 34.
    [[nodiscard]] QUORVANE_TARGET_AVX2_INLINE __m256i get(const Slot& slot, __m128i codes,
                                                          __m256i) const {
        const __m256d wide = _mm256_castsi256_pd(_mm256_cvtepi32_epi64(codes));
        const __m256d low = _mm256_blendv_pd(_mm256_castsi256_pd(slot.of[0]),
                                             _mm256_castsi256_pd(slot.of[1]), wide);
        const __m256d high = _mm256_blendv_pd(_mm256_castsi256_pd(slot.of[2]),
                                              _mm256_castsi256_pd(slot.of[3]), wide);
        const __m256i bits = _mm256_castpd_si256(wide);
        const __m256d pair =
            _mm256_blendv_pd(low, high, _mm256_castsi256_pd(_mm256_slli_epi64(bits, 33)));
        return _mm256_castpd_si256(_mm256_blendv_pd(
            pair, _mm256_setzero_pd(), _mm256_castsi256_pd(_mm256_slli_epi64(bits, 34))));
    }
};

// byEndSlanted on four lanes.
template <class Column, std::size_t kVectors, class Fetch, class States, class Slots>
QUORVANE_TARGET_AVX2 std::size_t byEndSlanted4(
    States& states, const Slots& slots, const Fetch& fetch, std::size_t any_vectors,
    std::size_t words, std::size_t m, const std::uint32_t* slanted, std::size_t slant_origin,
    std::size_t n, std::uint32_t capped, std::uint32_t* ends) {
    constexpr std::size_t kCarries = Column::kCarries;
    const std::size_t vectors = kVectors != 0 ? kVectors : any_vectors;
    for (std::size_t v = 0; v < vectors; ++v) states[v] = Column::fresh();
    // Below the first vector, moved up: a lane 0 that carries the bottom's own in.
    __m256i bottom[kCarries];
    for (std::size_t k = 0; k < kCarries; ++k) {
        bottom[k] = _mm256_setr_epi64x(static_cast<long long>(Column::kBottom[k]), 0, 0, 0);
    }
    const __m256i all_lanes = _mm256_set1_epi64x(-1);
    const __m256i last_lanes =
        laneVector4(words % kLanes4 == 0 ? 0xFu : (1u << (words % kLanes4)) - 1);
    const unsigned last_lane = static_cast<unsigned>((words - 1) % kLanes4);
    std::size_t score = Column::initial(m);
    std::size_t reported = score;
    const std::size_t steps = n + words - 1;
    for (std::size_t t = 0; t < steps; ++t) {
        __m256i below[kCarries];
        for (std::size_t k = 0; k < kCarries; ++k) below[k] = bottom[k];
#pragma GCC unroll 2
        for (std::size_t v = 0; v < vectors; ++v) {
            // Lane l is word 4v + l at column t - 4v - l, whose code is
            // slanted[slant_origin - t + 4v + l].
            const __m128i codes = _mm_loadu_si128(
                reinterpret_cast<const __m128i*>(slanted + slant_origin - t + kLanes4 * v));
            const __m256i e = fetch.get(slots[v], codes, v + 1 == vectors ? last_lanes : all_lanes);
            __m256i in[kCarries];
            for (std::size_t k = 0; k < kCarries; ++k) {
                const __m256i up = movedUp4(states[v].out[k]);
                in[k] = _mm256_blend_epi32(up, below[k], 0x03);
                below[k] = up;
            }
            Column::step(states[v], e, in);
        }
        if (t + 1 >= words) {
            unsigned bits[kCarries];
            for (std::size_t k = 0; k < kCarries; ++k) {
                bits[k] = lanesSet4(states[vectors - 1].out[k]);
            }
            score = Column::next(score, bits, last_lane);
            reported = Column::better(reported, score);
            ends[t + 1 - words] = Column::written(score, capped);
        }
    }
    return reported;
}

template <class Column, class Fetch>
QUORVANE_TARGET_AVX2 std::size_t byEndOnSlant4(
    const Fetch& fetch, std::size_t words, std::size_t m, const std::uint32_t* mask_indices,
    std::size_t n, std::uint32_t capped, std::uint32_t* ends, std::vector<std::uint32_t>& slanted) {
    const std::size_t vectors = (words + kLanes4 - 1) / kLanes4;
    const std::size_t pad = kLanes4 * (vectors + 1);
    const std::size_t origin = n - 1 + pad;  // slanted[origin - c] is column c
    layOutBackwards<Fetch>(slanted, n + 2 * pad, origin, mask_indices, n, words);
    std::vector<typename Fetch::Slot> slots(vectors);
    for (std::size_t v = 0; v < vectors; ++v) {
        std::uint32_t lane_word[kLanes4];
        const unsigned live = laneWords(v, words, lane_word);
        slots[v] = fetch.slot(lane_word, live);
    }
    std::vector<typename Column::State> states(vectors);
    return byEndSlanted4<Column, 0>(states, slots, fetch, vectors, words, m, slanted.data(),
                                    origin, n, capped, ends);
}

// byEndInPieces on four lanes, for a sentence of at most four words.
constexpr std::size_t kPackedVectors4 = 2;

template <class Column, class Fetch>
QUORVANE_TARGET_AVX2 std::size_t byEndInPieces4(
    const Fetch& fetch, std::size_t words, std::size_t m, const std::uint32_t* mask_indices,
    std::size_t n, std::size_t lead, std::uint32_t capped, std::uint32_t* ends,
    std::vector<std::uint32_t>& slanted, std::vector<std::uint32_t>& scores) {
    constexpr std::size_t kCarries = Column::kCarries;
    constexpr std::size_t kPieces = kLanes4 * kPackedVectors4;
    const std::size_t groups = kLanes4 / words;
    const std::size_t wanted = std::max<std::size_t>(1, n / (2 * lead + 1));
    const std::size_t used = std::min(wanted, groups * kPackedVectors4);
    Piece pieces[kPieces];
    const std::uint32_t* reads[kPieces];
    const std::size_t longest = cutIntoPieces(n, lead, used, groups * kPackedVectors4, pieces);
    const std::size_t steps = longest + words - 1;
    const std::size_t origin = n + steps + kLanes4;
    layOutBackwards<Fetch>(slanted, origin + 2 * kLanes4, origin, mask_indices, n, words);
    for (std::size_t p = 0; p < groups * kPackedVectors4; ++p) {
        reads[p] = slanted.data() + (origin - pieces[p].start - (p % groups) * words);
    }
    scores.resize(steps * kPackedVectors4 * kLanes4);

    const unsigned group_lanes = (1u << words) - 1;
    unsigned used_lanes = 0;
    unsigned first_bits = 0;
    __m128i group_loads[kLanes4];
    for (std::size_t g = 0; g < groups; ++g) {
        used_lanes |= group_lanes << (g * words);
        first_bits |= 1u << (g * words);
        group_loads[g] = laneVector4Of32(group_lanes << (g * words));
    }
    std::uint32_t lane_word[kLanes4] = {};
    for (std::size_t l = 0; l < kLanes4; ++l) lane_word[l] = static_cast<std::uint32_t>(l % words);
    const typename Fetch::Slot slot = fetch.slot(lane_word, used_lanes);

    __m256i bottom[kCarries];
    for (std::size_t k = 0; k < kCarries; ++k) {
        bottom[k] = _mm256_set1_epi64x(static_cast<long long>(Column::kBottom[k]));
    }
    const __m256i initial = _mm256_set1_epi64x(static_cast<long long>(Column::initial(m)));
    const __m256i low_halves = _mm256_setr_epi32(0, 2, 4, 6, 0, 2, 4, 6);
    typename Column::State states[kPackedVectors4];
    __m256i score[kPackedVectors4];
    for (std::size_t r = 0; r < kPackedVectors4; ++r) {
        states[r] = Column::fresh();
        score[r] = initial;
    }
    const __m256i later_lanes = laneVector4(~first_bits & 0xFu);
    __m256i started = laneVector4(used_lanes);
    for (std::size_t t = 0; t < steps; ++t) {
        // Word w waits for step w; until then it sees nothing.
        if (t + 1 < words) {
            const unsigned below = (1u << (t + 1)) - 1;
            unsigned lanes = 0;
            for (std::size_t g = 0; g < groups; ++g) lanes |= below << (g * words);
            started = laneVector4(lanes);
        } else if (t + 1 == words) {
            started = laneVector4(used_lanes);
        }
#pragma GCC unroll 2
        for (std::size_t r = 0; r < kPackedVectors4; ++r) {
            __m128i at = _mm_setzero_si128();
            for (std::size_t g = 0; g < groups; ++g) {
                at = _mm_or_si128(at, _mm_maskload_epi32(reinterpret_cast<const int*>(
                                                             reads[r * groups + g] - t),
                                                         group_loads[g]));
            }
            const __m256i e = _mm256_and_si256(fetch.get(slot, at, started), started);
            // Each lane takes the carries of the lane below it, but a
            // piece's first word those of row 0.
            __m256i in[kCarries];
            for (std::size_t k = 0; k < kCarries; ++k) {
                in[k] = _mm256_blendv_epi8(bottom[k], movedUp4(states[r].out[k]), later_lanes);
            }
            Column::step(states[r], e, in);
            if (t + 1 >= words) score[r] = Column::nextLanes(score[r], states[r].out);
            _mm_storeu_si128(
                reinterpret_cast<__m128i*>(&scores[(t * kPackedVectors4 + r) * kLanes4]),
                _mm256_castsi256_si128(_mm256_permutevar8x32_epi32(score[r], low_halves)));
        }
    }
    return bestOverPieceEnds<Column, kPackedVectors4, kLanes4>(pieces, groups, words, m, scores.data(),
                                                              capped, ends);
}

template <class Column, class Fetch>
QUORVANE_TARGET_AVX2 std::size_t byEndWith4(
    const Fetch& fetch, std::size_t words, std::size_t m, const std::uint32_t* mask_indices,
    std::size_t n, std::size_t lead, std::uint32_t capped, std::uint32_t* ends,
    std::vector<std::uint32_t>& slanted, std::vector<std::uint32_t>& scores) {
    if (words <= kLanes4) {
        return byEndInPieces4<Column>(fetch, words, m, mask_indices, n, lead, capped, ends, slanted,
                                      scores);
    }
    return byEndOnSlant4<Column>(fetch, words, m, mask_indices, n, capped, ends, slanted);
}

// byEnd at AVX2: the mask words from registers for a sentence of at most
// four distinct characters, else by a gather.
template <class Column>
QUORVANE_TARGET_AVX2 std::size_t byEnd4(
    const BitLcsPattern& pattern, const std::uint32_t* mask_indices, std::size_t n,
    std::size_t lead, std::uint32_t capped, std::uint32_t* ends,
    std::vector<std::uint32_t>& slanted, std::vector<std::uint32_t>& scores) {
    const std::uint64_t* const masks = pattern.mask(0);
    const std::size_t words = pattern.words();
    const std::size_t m = pattern.length();
    if (pattern.maskCount() <= ByClass4::kMasks) {
        return byEndWith4<Column>(ByClass4{masks, words, pattern.maskCount()}, words, m,
                                  mask_indices, n, lead, capped, ends, slanted, scores);
    }
    return byEndWith4<Column>(Gathered4{masks}, words, m, mask_indices, n, lead, capped, ends,
                              slanted, scores);
}

// Below a thousand or so characters, setting the vectors up costs more
// than they save.
constexpr std::size_t kVectorsFrom = 1024;

// Whether the drivers take a sentence of m characters in `words` words:
// the gather takes 32-bit indices of words.
inline bool fitsGather(std::size_t m, std::size_t words) {
    return (m + 1) * words < (std::size_t{1} << 28);
}

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

}  // namespace quorvane::slanted

#endif
