#include "reference/full_scoring.h"

#include "reference/partial_ratio.h"

namespace quorvane {

std::vector<Match> findMatchesByFullScoring(const ParagraphList& paragraphs,
                                            std::u32string_view sentence, int score_thresh) {
    const PartialRatioScorer scorer(sentence);
    std::vector<Match> matched;
    for (std::size_t index = 0; index < paragraphs.size(); ++index) {
        const ParagraphView paragraph = paragraphs[index];
        if (paragraph.size() < sentence.size()) continue;
        const int score = scorer.score(paragraph.str());
        if (score >= score_thresh) matched.push_back({score, paragraph, index, 0, {}});
    }
    return matched;
}

}  // namespace quorvane
