#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>

#include "reference/partial_ratio.h"
#include "reference_partial_ratio.h"
#include "test_support.h"

using quorvane::partialRatio;
using quorvane::PartialRatioScorer;

namespace {

using test_support::randomText;

struct ScoreCase {
    const char* name;
    std::u32string paragraph;
    std::u32string query;
    int score;
};

class KnownScores : public testing::TestWithParam<ScoreCase> {};

TEST_P(KnownScores, MatchesHandComputedValue) {
    const ScoreCase& c = GetParam();
    EXPECT_EQ(partialRatio(c.paragraph, c.query), c.score);
    EXPECT_EQ(partialRatio(c.query, c.paragraph), c.score) << "the score is symmetric";
    EXPECT_EQ(reference::partialRatio(c.paragraph, c.query), c.score) << "reference disagrees";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, KnownScores,
    testing::Values(
        ScoreCase{"both_empty", U"", U"", 100},
        ScoreCase{"empty_query", U"abc", U"", 0},
        ScoreCase{"empty_paragraph", U"", U"abc", 0},
        ScoreCase{"verbatim_inside", U"xxabcxx", U"abc", 100},
        ScoreCase{"equal_strings", U"\u4e2d\u6587", U"\u4e2d\u6587", 100},
        ScoreCase{"one_substitution", U"abxd", U"abcd", 75},
        // 2*9 / (10+10): one character of the best window is wrong.
        ScoreCase{"ninety_exactly", U"xxabcdefghiQxx", U"abcdefghij", 90},
        // 2*7 / (10+10).
        ScoreCase{"seventy_exactly", U"QQQQabcdefgQQQQ", U"abcdefghij", 70},
        // The prefix "abcdefg" beats the whole window: 2*7 / (10+7) = 0.82.
        ScoreCase{"prefix_shorter_than_query", U"abcdefgxyz", U"abcdefghij", 82},
        // The suffix "c" alone: 2*1 / (3+1).
        ScoreCase{"suffix_shorter_than_query", U"xxxxxc", U"cab", 50},
        // Equal lengths: "ab" as a prefix of the other string, 2*2 / (3+2).
        ScoreCase{"equal_length_both_ways", U"abz", U"yab", 80},
        ScoreCase{"nothing_shared", U"abc", U"xyz", 0},
        ScoreCase{"non_bmp_is_one_code_point", U"a\U0001F600b", U"\U0001F600", 100},
        ScoreCase{"case_is_not_folded", U"ABC", U"abc", 0}),
    [](const testing::TestParamInfo<ScoreCase>& named) { return std::string(named.param.name); });

struct RandomCase {
    const char* name;
    std::u32string alphabet;
    std::size_t min_query;
    std::size_t max_query;
    std::size_t max_paragraph;
    int pairs;
};

class AgainstReference : public testing::TestWithParam<RandomCase> {};

TEST_P(AgainstReference, RandomPairsScoreExactly) {
    const RandomCase& c = GetParam();
    std::mt19937 rng(20261224);
    std::uniform_int_distribution<std::size_t> query_length(c.min_query, c.max_query);
    std::uniform_int_distribution<std::size_t> paragraph_length(0, c.max_paragraph);
    for (int i = 0; i < c.pairs; ++i) {
        const std::u32string query = randomText(rng, c.alphabet, query_length(rng));
        const PartialRatioScorer scorer(query);
        for (int j = 0; j < 4; ++j) {
            std::u32string paragraph = randomText(rng, c.alphabet, paragraph_length(rng));
            if (j == 3 && paragraph.size() >= query.size()) {
                // Plant a lightly damaged copy so that high scores are met too.
                std::u32string planted = query;
                if (!planted.empty()) planted[planted.size() / 2] = c.alphabet[0];
                paragraph.replace(0, planted.size(), planted);
            }
            const int expected = reference::partialRatio(paragraph, query);
            ASSERT_EQ(scorer.score(paragraph), expected)
                << "query length " << query.size() << ", paragraph length " << paragraph.size();
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Alphabets, AgainstReference,
    testing::Values(RandomCase{"binary_short", U"ab", 0, 12, 20, 400},
                    RandomCase{"four_letters", U"acgt", 1, 30, 60, 300},
                    RandomCase{"word_boundary", U"abcd", 62, 66, 140, 40},
                    RandomCase{"two_words", U"abcdefgh", 126, 130, 200, 10},
                    RandomCase{"cjk", U"\u4e2d\u6587\u5b57\u53e5\u5b50\u3002\uff0c\U00020000", 1, 40,
                               80, 200},
                    RandomCase{"equal_lengths", U"abc", 5, 5, 5, 300}),
    [](const testing::TestParamInfo<RandomCase>& named) { return std::string(named.param.name); });

// Sentences of three to seven 64-bit words over about a thousand CJK
// characters, so that most characters match in one word only and a carry
// has to run through whole words of ones. Each paragraph is made of blocks
// of the sentence, shifted and reordered, with a few foreign characters.
class LongSentenceAgainstReference : public testing::TestWithParam<std::size_t> {};

TEST_P(LongSentenceAgainstReference, BlocksOfTheSentenceScoreExactly) {
    const std::size_t length = GetParam();
    std::u32string alphabet;
    for (char32_t c = 0x4E00; c < 0x4E00 + 1000; ++c) alphabet.push_back(c);
    std::mt19937 rng(static_cast<std::mt19937::result_type>(length));
    std::uniform_int_distribution<std::size_t> block_length(8, 90);
    for (int round = 0; round < 3; ++round) {
        const std::u32string sentence = randomText(rng, alphabet, length);
        const PartialRatioScorer scorer(sentence);
        std::u32string paragraph;
        while (paragraph.size() < length + 40) {
            const std::size_t take = std::min(block_length(rng), length);
            std::uniform_int_distribution<std::size_t> start(0, length - take);
            paragraph += sentence.substr(start(rng), take);
            paragraph += randomText(rng, alphabet, take % 4);
        }
        ASSERT_EQ(scorer.score(paragraph), reference::partialRatio(paragraph, sentence))
            << "sentence length " << length << ", round " << round;
    }
}

INSTANTIATE_TEST_SUITE_P(Lengths, LongSentenceAgainstReference,
                         testing::Values(129, 150, 191, 192, 193, 256, 257, 320, 400),
                         [](const testing::TestParamInfo<std::size_t>& named) {
                             return std::to_string(named.param);
                         });

TEST(PartialRatio, LongQueryAgainstLongParagraph) {
    std::mt19937 rng(99);
    const std::u32string alphabet = U"\u4e00\u4e01\u4e02\u4e03\u4e04\u4e05";
    const std::u32string query = randomText(rng, alphabet, 300);
    const std::u32string paragraph = randomText(rng, alphabet, 420);
    EXPECT_EQ(partialRatio(paragraph, query), reference::partialRatio(paragraph, query));
}

TEST(PartialRatio, ScorerIsReusableAndStateless) {
    const PartialRatioScorer scorer(U"abcd");
    const int first = scorer.score(U"xxabxdxx");
    EXPECT_EQ(scorer.score(U"abcd"), 100);
    EXPECT_EQ(scorer.score(U"zzzz"), 0);
    EXPECT_EQ(scorer.score(U"xxabxdxx"), first);
}

}  // namespace
