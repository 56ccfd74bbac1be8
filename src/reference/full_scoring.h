// The lookup's selection made the plain way, for checking and timing
// findMatches against (quorvane_reference).
#pragma once

#include <string_view>
#include <vector>

#include "lookup/lookup.h"

namespace quorvane {

// Every paragraph that is long enough is scored in full by
// PartialRatioScorer and kept when it reaches `score_thresh`: the same
// selection as findMatches, by the definition alone.
[[nodiscard]] std::vector<Match> findMatchesByFullScoring(const ParagraphList& paragraphs,
                                                          std::u32string_view sentence,
                                                          int score_thresh);

// findTopMatches the plain way: every paragraph, of any length, scored,
// sorted stably by score, the first `top` kept.
[[nodiscard]] std::vector<Match> findTopMatchesByFullScoring(const ParagraphList& paragraphs,
                                                             std::u32string_view sentence,
                                                             std::size_t top, int score_thresh = 1);

}  // namespace quorvane
