// One lookup: select the paragraphs that match a sentence and lay out the
// text that the result box shows.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "paragraph_list.h"

namespace quorvane {

// The thresholds of the four match levels, in the order they are offered.
inline constexpr std::array<int, 4> kMatchLevels{100, 90, 80, 70};

[[nodiscard]] bool isMatchLevel(int score_thresh);

struct Match {
    int score;
    ParagraphView paragraph;  // a view into the searched list
};

// Every paragraph, in list order, whose score against `sentence` is at least
// `score_thresh` and that is at least as long as `sentence`.
[[nodiscard]] std::vector<Match> findMatches(const ParagraphList& paragraphs,
                                             std::u32string_view sentence,
                                             int score_thresh);

// The result text for a finished search: one two-line entry per match,
// three empty lines between entries, or the single no-match line; never
// ending in a line feed.
[[nodiscard]] std::u32string formatResult(const std::vector<Match>& matched, int score_thresh);

// findMatches followed by formatResult. `sentence` must not be empty: an
// empty query is refused by the caller before any lookup.
[[nodiscard]] std::u32string lookupText(const ParagraphList& paragraphs,
                                        std::u32string_view sentence, int score_thresh);

// Shown when the query is empty, by the window and by quorvane-lookup.
inline constexpr std::u32string_view kEmptyQueryWarning = U"请先输入需要查询的Quorvane名言";

}  // namespace quorvane
