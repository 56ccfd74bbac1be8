#include "reference/full_scoring.h"

#include "reference/partial_ratio.h"

namespace quorvane {

std::vector<Match> findMatchesByFullScoring(const ParagraphList& paragraphs,
                                            std::u32string_view sentence, int score_thresh) {
    const PartialRatioScorer scorer(sentence);
    std::vector<Match> matched;
    for (const ParagraphView paragraph : paragraphs) {
        if (paragraph.size() < sentence.size()) continue;
        const int score = scorer.score(paragraph.str());
        if (score >= score_thresh) matched.push_back({score, paragraph});
    }
    return matched;
}

}  // namespace quorvane
