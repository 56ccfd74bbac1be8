#include "lookup/unfold.h"

#include "text/fold.h"

namespace quorvane {

std::vector<Match> unfoldMatches(const ParagraphList& original, std::vector<Match> matched) {
    for (Match& match : matched) {
        match.paragraph = original[match.index];
        match.line = original.lineNumber(match.index);
        if (match.stretch.start < match.stretch.end) {
            const auto [start, end] =
                originalSpan(match.paragraph, match.stretch.start, match.stretch.end - 1);
            match.stretch = {start, end};
        }
    }
    return matched;
}

}  // namespace quorvane
