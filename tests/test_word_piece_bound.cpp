#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "match/bit_lcs.h"
#include "match/word_piece_bound.h"
#include "level_params.h"
#include "test_support.h"

namespace {

using test_support::maskIndices;
using test_support::randomText;

// The least indel distance of `s` to any substring of `t`, the empty one
// included, by the recurrence a row at a time.
std::size_t plainLeastDistance(std::u32string_view s, std::u32string_view t) {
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
    return *std::min_element(row.begin(), row.end());
}

// The sum over the sentence's pieces of 64 of each one's least distance.
std::size_t plainLeastSum(std::u32string_view sentence, std::u32string_view text) {
    std::size_t sum = 0;
    for (std::size_t at = 0; at < sentence.size(); at += 64) {
        sum += plainLeastDistance(sentence.substr(at, 64), text);
    }
    return sum;
}

class WordPieceBoundAgainstPlainDp : public testing::TestWithParam<test_support::BoundAlphabet> {};

// The sum exactly when it is within the cap, above the cap otherwise; and
// never above the least distance of the whole sentence, which is what
// makes it a bound.
TEST_P(WordPieceBoundAgainstPlainDp, SumOfThePiecesLeastDistances) {
    const test_support::BoundAlphabet& c = GetParam();
    std::mt19937 rng(20261226);
    for (const std::size_t m : c.sentence_lengths) {
        const std::u32string sentence = randomText(rng, c.alphabet, m);
        const quorvane::BitLcsPattern pattern(sentence);
        const auto bounds = test_support::everyFormHere<quorvane::WordPieceBound>(pattern);
        test_support::forTextsAroundSentence(
            rng, c.alphabet, sentence, [&](std::size_t n, const std::u32string& text) {
                const std::size_t expected = plainLeastSum(sentence, text);
                if (m <= 200 && n <= 10 * m) {
                    ASSERT_LE(expected, plainLeastDistance(sentence, text)) << "m " << m << ", n " << n;
                }
                const std::vector<std::uint32_t> indices = maskIndices(pattern, text);
                for (const auto& form : bounds) {
                    for (const std::size_t cap : {m, expected, expected / 2}) {
                        const auto describe = [&] {
                            return "m " + std::to_string(m) + ", n " + std::to_string(n) + ", cap " +
                                   std::to_string(cap) + ", " + test_support::levelName(form->level());
                        };
                        const auto expectSum = [&](std::size_t got, const char* path) {
                            if (expected <= cap) {
                                ASSERT_EQ(got, expected) << describe() << ", " << path;
                            } else {
                                ASSERT_GT(got, cap) << describe() << ", " << path;
                            }
                        };
                        expectSum(form->leastSum(indices.data(), n, cap), "fast");
                        expectSum(form->leastSumPortable(indices.data(), n, cap), "portable");
                    }
                }
            });
    }
}

INSTANTIATE_TEST_SUITE_P(Alphabets, WordPieceBoundAgainstPlainDp,
                         testing::ValuesIn(test_support::boundAlphabets()),
                         test_support::NameOfAlphabet());

class WordPieceBound : public test_support::AtLevel {};

TEST_P(WordPieceBound, CopyWithGapsAnywhereInForeignText) {
    // The sentence once, with `gap` foreign letters put in the middle of each
    // of its whole words, in filler it shares nothing with, slid over every
    // place of a text long enough to be cut into runs that go on side by
    // side: wherever it lies, across the places where runs meet too, each
    // piece finds its own copy, gap and all, which is as long as a piece's
    // best substring can be; so the sum is the same everywhere.
    for (const std::size_t gap : {std::size_t{0}, std::size_t{20}, std::size_t{63}}) {
        for (const std::size_t m : {std::size_t{70}, std::size_t{256}, std::size_t{600}}) {
            std::mt19937 rng(static_cast<unsigned>(m + gap));
            const std::u32string sentence = randomText(rng, U"acgt", m);
            const quorvane::BitLcsPattern pattern(sentence);
            const quorvane::WordPieceBound bound(pattern, cpu());
            if (bound.level() != cpu()) continue;  // the form of a lower level, tested there
            std::u32string copy;
            for (std::size_t at = 0; at < m; at += 64) {
                const std::u32string_view piece = std::u32string_view(sentence).substr(at, 64);
                copy += piece.substr(0, 32);
                if (piece.size() == 64) copy.append(gap, U'z');
                copy += piece.substr(std::min<std::size_t>(32, piece.size()));
            }
            const std::size_t n = 2 * copy.size() + 4500;
            std::u32string text(n, U'z');
            text.replace(0, copy.size(), copy);
            const std::size_t expected = plainLeastSum(sentence, text.substr(0, copy.size() + 1));
            if (gap == 0) {
                ASSERT_EQ(expected, 0u);
            }
            // The portable form runs the text in one piece: a few places do.
            const std::size_t stride = bound.level() == quorvane::cpu::Level::Baseline ? 97 : 1;
            for (std::size_t at = 0; at + copy.size() <= n; at += stride) {
                text.assign(n, U'z');
                text.replace(at, copy.size(), copy);
                const std::vector<std::uint32_t> indices = maskIndices(pattern, text);
                ASSERT_EQ(bound.leastSum(indices.data(), n, m), expected)
                    << "m " << m << ", gap " << gap << ", at " << at;
            }
        }
    }
}

TEST_P(WordPieceBound, PiecesCountTheirOwnLengthsWhenNothingMatches) {
    // No character in common: each piece's best is the empty substring, so
    // the sum is the sentence's length, the short last piece's own rows too.
    for (const std::size_t m : {std::size_t{1}, std::size_t{64}, std::size_t{65}, std::size_t{1000}}) {
        const std::u32string sentence(m, U'a');
        const quorvane::BitLcsPattern pattern(sentence);
        const quorvane::WordPieceBound bound(pattern, cpu());
        const std::vector<std::uint32_t> indices(700, 0);
        EXPECT_EQ(bound.leastSum(indices.data(), indices.size(), m), m) << "m " << m;
    }
}

INSTANTIATE_TEST_SUITE_P(Levels, WordPieceBound, test_support::everyLevelHere(),
                         test_support::levelParamName);

}  // namespace
