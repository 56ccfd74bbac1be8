// Lookups over a folded collection (text/fold.h) shown in the original text.
#pragma once

#include <vector>

#include "lookup/lookup.h"
#include "text/paragraph_list.h"

namespace quorvane {

// Matches found in foldParagraphs(original), turned into matches of the
// original paragraphs: the paragraph and its line from `original`, the score
// as it is, and the best stretch running from the first original code point
// behind its first folded one to the end of the one behind its last.
[[nodiscard]] std::vector<Match> unfoldMatches(const ParagraphList& original,
                                               std::vector<Match> matched);

}  // namespace quorvane
