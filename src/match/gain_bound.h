// An upper bound on the LCS of the sentence with every stretch of a
// paragraph that ends at a given place, for every place at once, tighter
// than the indel bound where a passing stretch may leave much unmatched.
//
// The gain of a stretch W is 3 * LCS(s, W) - |W|: a matched character of W
// counts 2, an unmatched one -1, and sentence characters left out cost
// nothing. For the paragraph t this computes, for each end j, the best gain
// of any substring of t ending at j (the empty one included):
//
//     h[0][j] = 0,   h[i][0] = 0,
//     h[i][j] = max(h[i-1][j], h[i][j-1] - 1, h[i-1][j-1] + 2 if s_i == t_j)
//
// so the LCS of a stretch of length k ending at j is at most
// (h[m][j] + k) / 3. Against the indel distance, which weighs a left-out
// character of either string alike, this one does not reward the short
// stretches that match few of the sentence's characters: random text over a
// small alphabet comes within the indel distance a 70 % window may have far
// more often than it reaches the gain such a window must have.
//
// Down a column h grows by 0 to 3 a row; the steps are kept as three bit
// vectors T1, T2, T3 (step >= 1, >= 2, >= 3). Moving a column on by one text
// character, let g_i = h[i][j] - h[i][j-1] + 1, which is 0 to 3 with g_0 = 1.
// It follows (the row's best comes from the last match at or above it) that
//     g_i = 3 - step'_i              on a matching row,
//     g_i = max(0, g_{i-1} - step'_i) otherwise,
// and the new step is 3 - g_{i-1} on a matching row, max(0, step'_i -
// g_{i-1}) otherwise. Each level L_c = [g >= c] is the carry chain of an
// addition: it is born on a matching row with step' <= 3 - c, or on a row of
// step' = d > 0 where L_{c+d} held a row up, and carried through the
// non-matching rows of step' = 0. L3 needs nothing, L2 waits on L3, L1 on
// both; patterns of several words pass the three carries from word to word.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "match/bit_lcs.h"
#include "match/cpu_dispatch.h"

namespace quorvane {

class GainBound {
public:
    // The sentence's masks, by the mask index the paragraph's characters map to.
    // `level`: the instructions it may use (cpu_dispatch.h).
    GainBound(const BitLcsPattern& pattern, cpu::Level level);
    GainBound(const GainBound&) = delete;  // refers to the pattern
    GainBound& operator=(const GainBound&) = delete;

    // For a paragraph of n characters given by their mask indices, writes
    // to ends[j], for j from 0 to n - 1, a value between the best gain of a
    // stretch of at most m characters ending at j + 1 and h[m][j + 1] (the
    // best of any length), and returns the largest. Long paragraphs are cut
    // into pieces that each start m - 1 characters early, which is all the
    // stretches of the score need.
    std::size_t gainsByEnd(const std::uint32_t* mask_indices, std::size_t n, std::uint32_t* ends);

    // The same, one word at a time, with every value exact; what runs at
    // Baseline.
    std::size_t gainsByEndPortable(const std::uint32_t* mask_indices, std::size_t n,
                                   std::uint32_t* ends);

    // The form gainsByEnd runs for paragraphs of slanted::kVectorsFrom
    // characters or more: Avx512, Avx2 or Baseline.
    [[nodiscard]] cpu::Level level() const { return form_; }

private:
    const BitLcsPattern& pattern_;
    std::size_t m_;
    std::size_t words_;
    cpu::Level form_ = cpu::Level::Baseline;
    std::vector<std::uint64_t> steps_;  // scratch: T1, T2, T3 of each word in turn
    std::vector<std::uint32_t> slanted_;  // scratch of the vector paths
    std::vector<std::uint32_t> scores_;  // scratch of the vector paths: the lanes' scores by step
    std::vector<std::uint64_t> laid_out_;  // scratch of the slanted path: the paragraph's characters
    // For the slanted path at AVX-512: the masks in words of 63 rows and
    // how many words a mask takes; 0 where that path is not taken.
    std::vector<std::uint64_t> masks_of63_;
    std::size_t words_of63_ = 0;
};

}  // namespace quorvane
