#include "lookup.h"

#include <algorithm>
#include <optional>

#include "level_matcher.h"
#include "partial_ratio.h"

namespace quorvane {

namespace {

constexpr std::u32string_view kScorePrefix = U"[匹配度]: ";
constexpr std::u32string_view kContentPrefix = U"\n[内容]: ";
constexpr std::u32string_view kNoMatchPrefix = U"未匹配到任何相似度大于";
constexpr std::u32string_view kNoMatchSuffix = U"的句子.\n";
constexpr std::u32string_view kEntrySeparator = U"\n\n\n";

std::u32string decimal(int value) {
    const std::string digits = std::to_string(value);
    return {digits.begin(), digits.end()};
}

}  // namespace

bool isMatchLevel(int score_thresh) {
    return std::find(kMatchLevels.begin(), kMatchLevels.end(), score_thresh) != kMatchLevels.end();
}

std::vector<Match> findMatches(const ParagraphList& paragraphs, std::u32string_view sentence,
                               int score_thresh) {
    const LevelMatcher matcher(sentence, score_thresh);
    std::vector<Match> matched;
    for (const std::u32string_view paragraph : paragraphs) {
        if (const std::optional<int> score = matcher.match(paragraph)) {
            matched.push_back({*score, paragraph});
        }
    }
    return matched;
}

std::vector<Match> findMatchesByFullScoring(const ParagraphList& paragraphs,
                                            std::u32string_view sentence, int score_thresh) {
    const PartialRatioScorer scorer(sentence);
    std::vector<Match> matched;
    for (const std::u32string_view paragraph : paragraphs) {
        if (paragraph.size() < sentence.size()) continue;
        const int score = scorer.score(paragraph);
        if (score >= score_thresh) matched.push_back({score, paragraph});
    }
    return matched;
}

std::u32string formatResult(const std::vector<Match>& matched, int score_thresh) {
    std::vector<std::u32string> infos;
    infos.reserve(std::max<std::size_t>(matched.size(), 1));
    for (const Match& match : matched) {
        std::u32string entry;
        entry.append(kScorePrefix).append(decimal(match.score));
        entry.append(kContentPrefix).append(match.paragraph).append(U"\n");
        infos.push_back(std::move(entry));
    }
    if (infos.empty()) {
        infos.push_back(std::u32string(kNoMatchPrefix) + decimal(score_thresh) +
                        std::u32string(kNoMatchSuffix));
    }

    std::u32string joined;
    for (std::size_t i = 0; i < infos.size(); ++i) {
        if (i > 0) joined.append(kEntrySeparator);
        joined.append(infos[i]);
    }
    joined.pop_back();  // every entry ends in a line feed; the text does not
    return joined;
}

std::u32string lookupText(const ParagraphList& paragraphs, std::u32string_view sentence,
                          int score_thresh) {
    return formatResult(findMatches(paragraphs, sentence, score_thresh), score_thresh);
}

}  // namespace quorvane
