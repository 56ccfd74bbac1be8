// The reference score: the partial-ratio similarity defined in
// level_matcher.h, computed the plain way, by measuring every candidate
// stretch. Part of quorvane_reference, the yardstick that tests, fuzzers and
// the benchmark check and time the matcher against; the programs do not
// link it.
#pragma once

#include <string>
#include <string_view>

#include "match/bit_lcs.h"
#include "match/stretch.h"

namespace quorvane {

// A score with the stretch of the paragraph that reaches it: of the
// candidate stretches with the best similarity the one that starts first,
// and of those the shortest; the whole paragraph when it is the shorter
// string, or when the lengths are equal and the query's own stretches do
// strictly better against it.
struct ScoredStretch {
    int score = 0;
    Stretch stretch;
};

// Built once per query and applied to many paragraphs. Holds the query's
// bit-parallel match tables. Scoring has no side effects.
class PartialRatioScorer {
public:
    explicit PartialRatioScorer(std::u32string_view query);

    // Score of `paragraph` against the query, 0 to 100.
    [[nodiscard]] int score(std::u32string_view paragraph) const;
    // The score and the paragraph's best stretch.
    [[nodiscard]] ScoredStretch scoreWithStretch(std::u32string_view paragraph) const;

    [[nodiscard]] std::u32string_view query() const { return query_; }

private:
    std::u32string query_;
    BitLcsPattern pattern_;
};

// One-off score of two strings; equal to PartialRatioScorer(b).score(a).
[[nodiscard]] int partialRatio(std::u32string_view a, std::u32string_view b);

}  // namespace quorvane
