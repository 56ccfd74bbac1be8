#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "match/bit_lcs.h"
#include "match/indel_bound.h"
#include "level_params.h"
#include "test_support.h"

namespace {

using test_support::maskIndices;
using test_support::randomText;

// d[m][j] for j = 1..n by the recurrence itself, a row at a time.
std::vector<std::size_t> plainDistancesByEnd(std::u32string_view s, std::u32string_view t) {
    std::vector<std::size_t> row(t.size() + 1, 0);  // row 0: a free start anywhere
    for (std::size_t i = 1; i <= s.size(); ++i) {
        std::vector<std::size_t> next(t.size() + 1);
        next[0] = i;
        for (std::size_t j = 1; j <= t.size(); ++j) {
            std::size_t best = std::min(row[j], next[j - 1]) + 1;
            if (s[i - 1] == t[j - 1]) best = std::min(best, row[j - 1]);
            next[j] = best;
        }
        row = std::move(next);
    }
    return {row.begin() + 1, row.end()};
}

class IndelBoundAgainstPlainDp : public testing::TestWithParam<test_support::BoundAlphabet> {};

// Every end's distance, and with a cap: exact up to it, above it beyond.
TEST_P(IndelBoundAgainstPlainDp, EveryEndAsTheRecurrenceGivesIt) {
    const test_support::BoundAlphabet& c = GetParam();
    std::mt19937 rng(20240611);
    for (const std::size_t m : c.sentence_lengths) {
        const std::u32string sentence = randomText(rng, c.alphabet, m);
        const quorvane::BitLcsPattern pattern(sentence);
        const auto bounds = test_support::everyFormHere<quorvane::IndelBound>(pattern);
        // Long texts are cut into pieces that each start early enough to
        // give their ends exactly.
        test_support::forTextsAroundSentence(
            rng, c.alphabet, sentence, [&](std::size_t n, const std::u32string& text) {
                const std::vector<std::size_t> expected = plainDistancesByEnd(sentence, text);
                const std::vector<std::uint32_t> indices = maskIndices(pattern, text);
                const std::size_t least = *std::min_element(expected.begin(), expected.end());
                for (const auto& form : bounds) {
                    quorvane::IndelBound& bound = *form;
                    for (const std::size_t cap : {m, least, least / 2}) {
                        std::vector<std::uint32_t> ends(n, 0);
                        const auto describe = [&] {
                            return "m " + std::to_string(m) + ", n " + std::to_string(n) + ", cap " +
                                   std::to_string(cap) + ", " + test_support::levelName(bound.level());
                        };
                        // The least of them likewise: exact within the cap, above it beyond.
                        const auto expectLeast = [&](std::size_t got, const char* path) {
                            if (least <= cap) {
                                ASSERT_EQ(got, least) << describe() << ", " << path;
                            } else {
                                ASSERT_GT(got, cap) << describe() << ", " << path;
                            }
                        };
                        expectLeast(bound.distancesByEnd(indices.data(), n, cap, ends.data()), "fast");
                        std::vector<std::uint32_t> portable(n, 0);
                        expectLeast(
                            bound.distancesByEndPortable(indices.data(), n, cap, portable.data()),
                            "portable");
                        for (std::size_t j = 0; j < n; ++j) {
                            const auto want =
                                static_cast<std::uint32_t>(std::min(expected[j], cap + 1));
                            ASSERT_EQ(portable[j], want) << describe() << ", end " << j + 1;
                            if (expected[j] <= cap) {
                                ASSERT_EQ(ends[j], want) << describe() << ", end " << j + 1;
                            } else {
                                ASSERT_GT(ends[j], cap) << describe() << ", end " << j + 1;
                            }
                        }
                    }
                }
            });
    }
}

INSTANTIATE_TEST_SUITE_P(Alphabets, IndelBoundAgainstPlainDp,
                         testing::ValuesIn(test_support::boundAlphabets()),
                         test_support::NameOfAlphabet());

// The bound's own cases, in each form this processor runs.
class IndelBound : public test_support::AtLevel {};

TEST_P(IndelBound, StretchOfTheLongestLengthWithinTheCapAtEveryEnd) {
    // The sentence with `cap` foreign letters put inside it, away from its
    // ends, in foreign filler: that stretch is at distance cap exactly and as
    // long as one within cap can be, and nothing else comes within cap. Slid over every
    // end of a text long enough to be cut into pieces, it ends just after
    // one's first column somewhere, which must still see its whole.
    for (const std::size_t m : {std::size_t{6}, std::size_t{70}, std::size_t{300}}) {
        std::mt19937 rng(static_cast<unsigned>(m));
        const std::u32string sentence = randomText(rng, U"abc", m);
        const std::size_t cap = 2;
        std::u32string stretch = sentence;
        stretch.insert(m / 3, 1, U'z');
        stretch.insert(2 * m / 3, 1, U'z');
        const quorvane::BitLcsPattern pattern(sentence);
        quorvane::IndelBound bound(pattern, cpu());
        if (bound.level() != cpu()) continue;  // the form of a lower level, tested there
        const std::size_t n = 40 * (m + cap + 1);
        for (std::size_t end = stretch.size(); end <= n; ++end) {
            std::u32string text(n, U'z');
            text.replace(end - stretch.size(), stretch.size(), stretch);
            const std::vector<std::uint32_t> indices = maskIndices(pattern, text);
            std::vector<std::uint32_t> ends(n, 0);
            ASSERT_EQ(bound.distancesByEnd(indices.data(), n, cap, ends.data()), cap)
                << "m " << m << ", end " << end;
            ASSERT_EQ(ends[end - 1], cap) << "m " << m << ", end " << end;
        }
    }
}

TEST_P(IndelBound, SentenceAbsentFromTheTextCostsItsWholeLength) {
    // No character in common: the best stretch is the empty one.
    const std::u32string sentence(70, U'a');
    const quorvane::BitLcsPattern pattern(sentence);
    quorvane::IndelBound bound(pattern, cpu());
    const std::vector<std::uint32_t> indices(10, 0);
    std::vector<std::uint32_t> ends(indices.size());
    EXPECT_EQ(bound.distancesByEnd(indices.data(), indices.size(), 100, ends.data()), 70u);
    EXPECT_EQ(ends, std::vector<std::uint32_t>(indices.size(), 70));
}

TEST_P(IndelBound, EveryEndExactAroundWholeBlocksOfColumns) {
    // With the cap at the sentence's length every value is exact. The
    // paragraph lengths lie around whole blocks of 64 columns, where the
    // values are read out in blocks; the texts hold letters the sentence
    // lacks, and the sentence may lack one of the four the vector form
    // picks the masks of.
    struct Case {
        std::u32string_view sentence_letters;
        std::u32string_view text_letters;
        std::size_t m;
        std::size_t n;
    };
    const Case cases[] = {
        {U"acgt", U"acgtn", 1000, 1024},  // sixteen words: two vectors
        {U"acg", U"acgt", 1100, 1087},
        {U"acgt", U"acgt", 1100, 1088},
        {U"acgt", U"acgtn", 1100, 1089},
        {U"acgt", U"acgt", 600, 1600},
    };
    for (const Case& c : cases) {
        std::mt19937 rng(static_cast<unsigned>(c.m + c.n));
        const std::u32string sentence = randomText(rng, c.sentence_letters, c.m);
        const std::u32string text = randomText(rng, c.text_letters, c.n);
        const quorvane::BitLcsPattern pattern(sentence);
        quorvane::IndelBound bound(pattern, cpu());
        if (bound.level() != cpu()) continue;  // the form of a lower level, tested there
        const std::vector<std::size_t> expected = plainDistancesByEnd(sentence, text);
        const std::vector<std::uint32_t> indices = maskIndices(pattern, text);
        std::vector<std::uint32_t> ends(c.n, 0);
        ASSERT_EQ(bound.distancesByEnd(indices.data(), c.n, c.m, ends.data()),
                  *std::min_element(expected.begin(), expected.end()))
            << "m " << c.m << ", n " << c.n;
        ASSERT_EQ(std::vector<std::size_t>(ends.begin(), ends.end()), expected)
            << "m " << c.m << ", n " << c.n;
    }
}

INSTANTIATE_TEST_SUITE_P(Levels, IndelBound, test_support::everyLevelHere(),
                         test_support::levelParamName);

}  // namespace
