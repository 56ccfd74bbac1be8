// A lower bound on the indel distance of the sentence to every stretch of a
// paragraph, from each of the sentence's words on its own.
//
// Cut the sentence into its pieces of 64 code points, p_1 ... p_r (the
// last maybe shorter). An alignment of the sentence with a stretch W cuts
// W into consecutive parts W_1 ... W_r, W_i taking what is aligned with
// p_i, and the indel distance (indel_bound.h) splits the same way:
//
//     d(s, W) = d(p_1, W_1) + ... + d(p_r, W_r)
//             >= least(p_1) + ... + least(p_r),
//
// where least(p) is the smallest distance of p to any substring of the
// paragraph, the empty one (distance |p|) included. Each least(p) takes one
// word of the recurrence with nothing carried in from below, so the pieces
// run side by side, eight to a vector (four at AVX2), without the carries
// passed from word to word that the pass by end needs; in text of the
// sentence's own few letters the sum still lies far above the distance a
// passing stretch may have at the higher thresholds, and rules the
// paragraph out at a third of the pass's cost or less.
#pragma once

#include <cstddef>
#include <cstdint>

#include "match/bit_lcs.h"
#include "match/cpu_dispatch.h"

namespace quorvane {

class WordPieceBound {
public:
    // The sentence's masks, by the mask index the paragraph's characters map
    // to. `level`: the instructions it may use (cpu_dispatch.h).
    WordPieceBound(const BitLcsPattern& pattern, cpu::Level level);
    WordPieceBound(const WordPieceBound&) = delete;  // refers to the pattern
    WordPieceBound& operator=(const WordPieceBound&) = delete;

    // The sum of least(p) over the pieces, for a paragraph of n characters
    // given by their mask indices, when it is at most `cap`; otherwise some
    // value above cap (it stops once the pieces done are past it).
    [[nodiscard]] std::size_t leastSum(const std::uint32_t* mask_indices, std::size_t n,
                                       std::size_t cap) const;

    // The same a word at a time; what runs at Baseline.
    [[nodiscard]] std::size_t leastSumPortable(const std::uint32_t* mask_indices, std::size_t n,
                                               std::size_t cap) const;

    // The form leastSum runs: Avx512, Avx2 or Baseline.
    [[nodiscard]] cpu::Level level() const { return form_; }

private:
    const BitLcsPattern& pattern_;
    cpu::Level form_ = cpu::Level::Baseline;
};

}  // namespace quorvane
