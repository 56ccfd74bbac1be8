// A lower bound on the indel distance of the sentence to every stretch of a
// paragraph that ends at a given place, for every place at once.
//
// The indel distance of s and W (insertions and deletions only, each costing
// one) is m + |W| - 2 * LCS(s, W). A stretch of length k whose LCS reaches
// lcs_needed[k] therefore lies within m + k - 2 * lcs_needed[k] of the
// sentence, and the LCS of any stretch is at most (m + k - distance) / 2.
//
// For the paragraph t this computes, for each end j, the smallest indel
// distance of the whole sentence to any substring of t ending at j:
//
//     d[0][j] = 0,   d[i][0] = i,
//     d[i][j] = min(d[i-1][j] + 1, d[i][j-1] + 1, d[i-1][j-1] if s_i == t_j)
//
// (a mismatch costs 2 through a deletion and an insertion, which the first
// two terms already give). Every stretch ending at j is such a substring, so
// d[m][j] bounds its distance from below.
//
// Neighbouring cells differ by -1, 0 or +1 both down a column and along a
// row, so a column is kept as two bit vectors, Pv and Mv (vertical steps of
// +1 and -1), and one text character moves it on by a few word operations.
// Let a be the step along row i - 1 into column j, d[i-1][j] - d[i-1][j-1],
// and b the step down column j - 1 into row i, d[i][j-1] - d[i-1][j-1].
// Then d[i][j] - d[i-1][j-1] is 0 on a match and 1 + min(a, b) otherwise:
//   a match:     vertical step -a, horizontal step -b;
//   no match:    horizontal step +1 if b = -1; +1, or 0 when a = -1, if
//                b = 0; a itself if b = +1; vertical step 1 + min(0, b - a).
// So a horizontal -1 is born at a matching row with b = +1 and carried down
// through the non-matching rows with b = +1; a horizontal +1 is born at a
// row with b = -1, or a non-matching one with b = 0 and a != -1, and carried
// through the same rows. Both chains are carries of an addition, the second
// waiting on the first; patterns of several words pass both carries from
// word to word. Row 0 steps by 0, so no carry comes in at the bottom, and
// the step out of the last row is what the last carries give.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "match/bit_lcs.h"
#include "match/cpu_dispatch.h"

namespace quorvane {

class IndelBound {
public:
    // The sentence's masks, by the mask index the paragraph's characters map to.
    // `level`: the instructions it may use (cpu_dispatch.h).
    IndelBound(const BitLcsPattern& pattern, cpu::Level level);
    IndelBound(const IndelBound&) = delete;  // refers to the pattern
    IndelBound& operator=(const IndelBound&) = delete;

    // For a paragraph of n characters given by their mask indices, writes
    // d[m][j + 1] to ends[j] for j from 0 to n - 1 and returns the least of
    // them. Only values up to `cap` are exact: a larger one may be written
    // as any value above `cap`.
    std::size_t distancesByEnd(const std::uint32_t* mask_indices, std::size_t n, std::size_t cap,
                               std::uint32_t* ends);

    // The same, one word at a time, every value exact but capped at cap + 1,
    // and only the words that may hold a cell within cap moved on; what
    // runs at Baseline.
    std::size_t distancesByEndPortable(const std::uint32_t* mask_indices, std::size_t n,
                                       std::size_t cap, std::uint32_t* ends);

    // The form distancesByEnd runs for paragraphs of slanted::kVectorsFrom
    // characters or more: Avx512, Avx2 or Baseline.
    [[nodiscard]] cpu::Level level() const { return form_; }

private:
    const BitLcsPattern& pattern_;
    std::size_t m_;
    std::size_t words_;
    cpu::Level form_ = cpu::Level::Baseline;
    std::vector<std::uint64_t> pv_;  // scratch: the column, word by word
    std::vector<std::uint64_t> mv_;
    std::vector<std::size_t> bottom_scores_;
    std::vector<std::uint32_t> slanted_;  // scratch of the vector paths
    std::vector<std::uint32_t> scores_;  // scratch of the vector paths: the lanes' scores by step
    std::vector<std::uint64_t> laid_out_;  // scratch of the slanted path: the paragraph's characters
};

}  // namespace quorvane
