// One lookup: select the paragraphs that match a sentence and lay out the
// text that the result box shows.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "match/cpu_dispatch.h"
#include "match/stretch.h"
#include "text/paragraph_list.h"

namespace quorvane {

// The thresholds of the four match levels, in the order they are offered.
inline constexpr std::array<int, 4> kMatchLevels{100, 90, 80, 70};

[[nodiscard]] bool isMatchLevel(int score_thresh);

// Stretch (stretch.h) marks a stretch of a paragraph or of a result text.

struct Match {
    int score;
    ParagraphView paragraph;  // a view into the searched list
    std::size_t index = 0;    // the paragraph's position in the searched list
    std::size_t line = 0;     // its line in the paragraph file, 1-based; 0 when not known
    Stretch stretch;          // where in the paragraph the sentence matched best
};

// Every paragraph, in list order, whose score against `sentence` is at least
// `score_thresh` and that is at least as long as `sentence`. `cpu` is the
// instruction level the matcher's kernels may use (cpu_dispatch.h): the
// result is the same at every level; tests hold them against each other.
[[nodiscard]] std::vector<Match> findMatches(const ParagraphList& paragraphs,
                                             std::u32string_view sentence, int score_thresh,
                                             cpu::Level cpu = cpu::activeLevel());

// The `top` best matches, best first: of the paragraphs of any length whose
// score is at least `score_thresh` and above 0, the `top` with the highest
// scores, equal scores in list order. Each carries its best stretch and line
// like findMatches'; for a paragraph shorter than `sentence` (the shorter
// string of the score) that is the whole paragraph.
[[nodiscard]] std::vector<Match> findTopMatches(const ParagraphList& paragraphs,
                                                std::u32string_view sentence, std::size_t top,
                                                int score_thresh = 1,
                                                cpu::Level cpu = cpu::activeLevel());

// The result text for a finished search: one two-line entry per match,
// three empty lines between entries, or the single no-match line; never
// ending in a line feed.
[[nodiscard]] std::u32string formatResult(const std::vector<Match>& matched, int score_thresh);

// Where each match's stretch lies in the text formatResult gives for
// `matched`, in the same order; empty when nothing matched.
[[nodiscard]] std::vector<Stretch> stretchesInResult(const std::vector<Match>& matched);

// findMatches followed by formatResult. `sentence` must not be empty: an
// empty query is refused by the caller before any lookup.
[[nodiscard]] std::u32string lookupText(const ParagraphList& paragraphs,
                                        std::u32string_view sentence, int score_thresh,
                                        cpu::Level cpu = cpu::activeLevel());

// Shown when the query is empty, by the window and by quorvane-lookup.
inline constexpr std::u32string_view kEmptyQueryWarning = U"请先输入需要查询的Quorvane名言";

}  // namespace quorvane
