// Partial-ratio similarity of two strings, exact, as a whole percentage.
//
// Definition. Let s be the shorter string (m code points) and l the longer
// (n code points). The candidate stretches W of l are every substring of
// length m, and every prefix and every suffix of l shorter than m. For each,
//
//     sim(W) = 2 * LCS(s, W) / (m + |W|)
//
// where LCS is the length of the longest common subsequence. The score is
// floor(100 * max over W of sim(W)), computed in integers. When m == n both
// strings are tried as s and the better result is taken. If either string is
// empty the score is 100 when both are, else 0.
//
// Consequences: the score is 100 exactly when s occurs verbatim in l, the
// score is symmetric in its two arguments, and "score >= t" holds exactly
// when the best similarity is at least t / 100.
//
// Lengths are counted in code points; nothing is folded or normalised.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "bit_lcs.h"

namespace quorvane {

// Built once per query and applied to many paragraphs. Holds the query's
// bit-parallel match tables. Scoring has no side effects.
class PartialRatioScorer {
public:
    explicit PartialRatioScorer(std::u32string_view query);

    // Score of `paragraph` against the query, 0 to 100.
    [[nodiscard]] int score(std::u32string_view paragraph) const;

    [[nodiscard]] std::u32string_view query() const { return query_; }

private:
    std::u32string query_;
    BitLcsPattern pattern_;
};

// One-off score of two strings; equal to PartialRatioScorer(b).score(a).
[[nodiscard]] int partialRatio(std::u32string_view a, std::u32string_view b);

}  // namespace quorvane
