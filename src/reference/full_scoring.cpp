#include "reference/full_scoring.h"

#include <algorithm>

#include "reference/partial_ratio.h"

namespace quorvane {

std::vector<Match> findMatchesByFullScoring(const ParagraphList& paragraphs,
                                            std::u32string_view sentence, int score_thresh) {
    const PartialRatioScorer scorer(sentence);
    std::vector<Match> matched;
    for (std::size_t index = 0; index < paragraphs.size(); ++index) {
        const ParagraphView paragraph = paragraphs[index];
        if (paragraph.size() < sentence.size()) continue;
        const ScoredStretch scored = scorer.scoreWithStretch(paragraph.str());
        if (scored.score >= score_thresh) {
            matched.push_back(
                {scored.score, paragraph, index, paragraphs.lineNumber(index), scored.stretch});
        }
    }
    return matched;
}

std::vector<Match> findTopMatchesByFullScoring(const ParagraphList& paragraphs,
                                               std::u32string_view sentence, std::size_t top,
                                               int score_thresh) {
    if (sentence.empty()) return {};
    const int thresh = std::max(score_thresh, 1);
    const PartialRatioScorer scorer(sentence);
    std::vector<Match> matched;
    for (std::size_t index = 0; index < paragraphs.size(); ++index) {
        const ParagraphView paragraph = paragraphs[index];
        const ScoredStretch scored = scorer.scoreWithStretch(paragraph.str());
        if (scored.score >= thresh) {
            matched.push_back(
                {scored.score, paragraph, index, paragraphs.lineNumber(index), scored.stretch});
        }
    }
    std::stable_sort(matched.begin(), matched.end(),
                     [](const Match& a, const Match& b) { return a.score > b.score; });
    if (matched.size() > top) matched.resize(top);
    return matched;
}

}  // namespace quorvane
