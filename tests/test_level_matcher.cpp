#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "level_matcher.h"
#include "reference_partial_ratio.h"
#include "test_support.h"

namespace {

using test_support::randomText;

// What the listing rule gives with the plain definition of the score.
std::optional<int> expectedListing(std::u32string_view paragraph, std::u32string_view sentence,
                                   int thresh) {
    if (paragraph.size() < sentence.size()) return std::nullopt;
    const int score = reference::partialRatio(paragraph, sentence);
    if (score >= thresh) return score;
    return std::nullopt;
}

// Copies `source` with about `percent` % of its characters replaced or dropped.
std::u32string damaged(std::mt19937& rng, std::u32string_view source, std::u32string_view alphabet,
                       int percent) {
    std::uniform_int_distribution<int> roll(0, 199);
    std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
    std::u32string out;
    for (const char32_t c : source) {
        const int r = roll(rng);
        if (r < percent) {
            out.push_back(alphabet[pick(rng)]);
        } else if (r >= 200 - percent) {
            continue;
        } else {
            out.push_back(c);
        }
    }
    return out;
}

struct RandomCase {
    const char* name;
    std::u32string alphabet;
    std::size_t max_sentence;
    std::size_t max_extra;  // paragraph length beyond the sentence's
    int rounds;
};

class LevelMatcherAgainstReference : public testing::TestWithParam<RandomCase> {};

TEST_P(LevelMatcherAgainstReference, ListsExactlyWhatTheDefinitionLists) {
    const RandomCase& c = GetParam();
    std::mt19937 rng(424242);
    std::uniform_int_distribution<std::size_t> sentence_length(1, c.max_sentence);
    std::uniform_int_distribution<std::size_t> extra(0, c.max_extra);
    std::uniform_int_distribution<int> damage(0, 60);
    for (int round = 0; round < c.rounds; ++round) {
        const std::u32string sentence = randomText(rng, c.alphabet, sentence_length(rng));
        std::vector<std::u32string> paragraphs;
        for (int i = 0; i < 3; ++i) {
            paragraphs.push_back(randomText(rng, c.alphabet, sentence.size() + extra(rng)));
        }
        // Near copies put in the middle, at the ends and overhanging them.
        const std::u32string near = damaged(rng, sentence, c.alphabet, damage(rng));
        const std::u32string filler = randomText(rng, c.alphabet, extra(rng));
        paragraphs.push_back(filler + near + filler);
        paragraphs.push_back(near.substr(near.size() / 3) + filler);
        paragraphs.push_back(filler + near.substr(0, near.size() * 2 / 3));
        paragraphs.push_back(near);
        paragraphs.push_back(randomText(rng, c.alphabet, sentence.size()));
        for (const int thresh : {100, 90, 80, 70, 50, 1}) {
            quorvane::LevelMatcher matcher(sentence, thresh);
            for (const std::u32string& paragraph : paragraphs) {
                const std::optional<int> expected = expectedListing(paragraph, sentence, thresh);
                ASSERT_EQ(matcher.match(paragraph), expected)
                    << "threshold " << thresh << ", sentence length " << sentence.size()
                    << ", paragraph length " << paragraph.size();
                // The same paragraph held 16 bits wide, as a collection within
                // the Basic Multilingual Plane is stored.
                if (std::all_of(paragraph.begin(), paragraph.end(),
                                [](char32_t ch) { return ch <= 0xFFFF; })) {
                    const std::u16string narrow(paragraph.begin(), paragraph.end());
                    ASSERT_EQ(matcher.match(quorvane::ParagraphView(std::u16string_view(narrow))),
                              expected)
                        << "16-bit paragraph, threshold " << thresh;
                }
                // And 8 bits wide, as a Latin-1 collection is.
                if (std::all_of(paragraph.begin(), paragraph.end(),
                                [](char32_t ch) { return ch <= 0xFF; })) {
                    const std::vector<unsigned char> bytes(paragraph.begin(), paragraph.end());
                    const quorvane::ByteText text(bytes.data(), bytes.size());
                    ASSERT_EQ(matcher.match(quorvane::ParagraphView(text)), expected)
                        << "8-bit paragraph, threshold " << thresh;
                }
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Alphabets, LevelMatcherAgainstReference,
    testing::Values(RandomCase{"binary", U"ab", 12, 20, 150},
                    RandomCase{"dna", U"acgt", 30, 40, 150},
                    RandomCase{"cjk", U"\u4e2d\u6587\u5b57\u53e5\u5b50\u3002\uff0c\U00020000\u4e00\u4e8c",
                               40, 60, 150},
                    RandomCase{"past_one_word", U"abcdef", 140, 80, 12},
                    // U+0161 shares its low byte with "a": 8-bit paragraphs
                    // against sentences that do not fit in 8 bits.
                    RandomCase{"latin1_or_wider", U"a\u00e1\u0161", 20, 30, 150}),
    [](const testing::TestParamInfo<RandomCase>& named) { return std::string(named.param.name); });

TEST(LevelMatcher, SixteenBitTextNeverMatchesCharactersBeyondIt) {
    // U+4E2D in 16-bit text shares its low 16 bits with U+14E2D.
    const std::u32string sentence = U"\U00014E2D\U00014E2D\U00014E2Dx";
    const std::u16string narrow = u"ab\u4e2d\u4e2d\u4e2dxcd";
    const quorvane::ParagraphView paragraph{std::u16string_view(narrow)};
    EXPECT_EQ(quorvane::LevelMatcher(sentence, 70).match(paragraph), std::nullopt);
    // The same text is found when the sentence holds the BMP characters, so
    // comparing only the low 16 bits would have listed it above.
    EXPECT_EQ(quorvane::LevelMatcher(U"\u4e2d\u4e2d\u4e2dx", 70).match(paragraph),
              std::optional<int>(100));
}

TEST(LevelMatcher, CollidingCodePointsDoNotHideMatches) {
    // U+4E2D and U+14E2D share their low 16 bits.
    quorvane::LevelMatcher matcher(U"\U00014E2D\u4e2dx", 70);
    EXPECT_EQ(matcher.match(U"ab\U00014E2D\u4e2dxcd"), std::optional<int>(100));
    EXPECT_EQ(matcher.match(U"\u4e2d\u4e2d\u4e2d\u4e2d"), expectedListing(U"\u4e2d\u4e2d\u4e2d\u4e2d", U"\U00014E2D\u4e2dx", 70));
}

}  // namespace
