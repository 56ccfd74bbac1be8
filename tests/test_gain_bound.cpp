#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "match/bit_lcs.h"
#include "match/gain_bound.h"
#include "level_params.h"
#include "test_support.h"

namespace {

using test_support::maskIndices;
using test_support::randomText;

// h[m][j] for j = 1..n by the recurrence itself, a row at a time.
std::vector<std::size_t> plainGainsByEnd(std::u32string_view s, std::u32string_view t) {
    std::vector<long> row(t.size() + 1, 0);  // row 0: the empty stretch anywhere
    for (std::size_t i = 1; i <= s.size(); ++i) {
        std::vector<long> next(t.size() + 1, 0);
        for (std::size_t j = 1; j <= t.size(); ++j) {
            long best = std::max(row[j], next[j - 1] - 1);
            if (s[i - 1] == t[j - 1]) best = std::max(best, row[j - 1] + 2);
            next[j] = best;
        }
        row = std::move(next);
    }
    return {row.begin() + 1, row.end()};
}

// The best gain, 3 * LCS - length, of any stretch ending at each place,
// stretch by stretch: what the recurrence stands for.
std::vector<std::size_t> gainsStretchByStretch(std::u32string_view s, std::u32string_view t) {
    std::vector<std::size_t> best(t.size(), 0);
    for (std::size_t start = 0; start < t.size(); ++start) {
        // LCS of s with t[start, end) for every end, one DP row per text character.
        std::vector<std::size_t> column(s.size() + 1, 0);
        for (std::size_t end = start + 1; end <= t.size(); ++end) {
            std::size_t diagonal = 0;
            for (std::size_t i = 1; i <= s.size(); ++i) {
                const std::size_t up_left = diagonal;
                diagonal = column[i];
                column[i] =
                    s[i - 1] == t[end - 1] ? up_left + 1 : std::max(column[i], column[i - 1]);
            }
            const long gain =
                3 * static_cast<long>(column[s.size()]) - static_cast<long>(end - start);
            best[end - 1] =
                std::max<std::size_t>(best[end - 1], static_cast<std::size_t>(std::max(0L, gain)));
        }
    }
    return best;
}

TEST(GainBound, RecurrenceIsTheBestGainOfAnyStretch) {
    // The plain recurrence the bit vectors follow, held against its meaning
    // on small cases, so that the larger ones can trust it.
    std::mt19937 rng(7);
    for (const std::u32string_view alphabet :
         {std::u32string_view(U"ab"), std::u32string_view(U"abcd")}) {
        for (const std::size_t m :
             {std::size_t{1}, std::size_t{2}, std::size_t{5}, std::size_t{9}}) {
            for (const std::size_t n :
                 {std::size_t{1}, std::size_t{4}, std::size_t{13}, std::size_t{30}}) {
                const std::u32string s = randomText(rng, alphabet, m);
                const std::u32string t = randomText(rng, alphabet, n);
                ASSERT_EQ(plainGainsByEnd(s, t), gainsStretchByStretch(s, t))
                    << "m " << m << ", n " << n;
            }
        }
    }
}

class GainBoundAgainstPlainDp : public testing::TestWithParam<test_support::BoundAlphabet> {};

// The best gain of a stretch of at most `longest` characters ending at `end`.
std::size_t plainGainWithin(std::u32string_view s, std::u32string_view t, std::size_t end,
                            std::size_t longest) {
    const std::size_t start = end - std::min(end, longest);
    return plainGainsByEnd(s, t.substr(start, end - start)).back();
}

// Every end's gain the plain way, one word at a time; and the fast way
// between the best gain of the stretches the score has (at most m long)
// and the best of any length.
TEST_P(GainBoundAgainstPlainDp, EveryEndAsTheRecurrenceGivesIt) {
    const test_support::BoundAlphabet& c = GetParam();
    std::mt19937 rng(20261224);
    for (const std::size_t m : c.sentence_lengths) {
        const std::u32string sentence = randomText(rng, c.alphabet, m);
        const quorvane::BitLcsPattern pattern(sentence);
        const auto bounds = test_support::everyFormHere<quorvane::GainBound>(pattern);
        test_support::forTextsAroundSentence(
            rng, c.alphabet, sentence, [&](std::size_t n, const std::u32string& text) {
                const std::vector<std::size_t> expected = plainGainsByEnd(sentence, text);
                // The stretches within m, at ends close enough to see every cut.
                const std::size_t every = 1 + m / 16;
                std::vector<std::size_t> within(n, 0);
                for (std::size_t j = 0; j < n; j += every) {
                    within[j] = plainGainWithin(sentence, text, j + 1, m);
                }
                const std::vector<std::uint32_t> indices = maskIndices(pattern, text);
                const std::size_t most = *std::max_element(expected.begin(), expected.end());
                for (const auto& form : bounds) {
                    quorvane::GainBound& bound = *form;
                    const auto describe = [&] {
                        return "m " + std::to_string(m) + ", n " + std::to_string(n) +
                               ", " + test_support::levelName(bound.level());
                    };
                    std::vector<std::uint32_t> portable(n, 0);
                    ASSERT_EQ(bound.gainsByEndPortable(indices.data(), n, portable.data()), most)
                        << describe();
                    for (std::size_t j = 0; j < n; ++j) {
                        ASSERT_EQ(portable[j], expected[j]) << describe() << ", end " << j + 1;
                    }
                    std::vector<std::uint32_t> ends(n, 0);
                    const std::size_t got = bound.gainsByEnd(indices.data(), n, ends.data());
                    ASSERT_EQ(got, *std::max_element(ends.begin(), ends.end())) << describe();
                    for (std::size_t j = 0; j < n; ++j) {
                        ASSERT_LE(ends[j], expected[j]) << describe() << ", end " << j + 1;
                        if (j % every == 0) {
                            ASSERT_GE(ends[j], within[j]) << describe() << ", end " << j + 1;
                        }
                    }
                }
            });
    }
}

INSTANTIATE_TEST_SUITE_P(Alphabets, GainBoundAgainstPlainDp,
                         testing::ValuesIn(test_support::boundAlphabets()),
                         test_support::NameOfAlphabet());

// The bound's own cases, in each form this processor runs.
class GainBoundAtLevel : public test_support::AtLevel {};

TEST_P(GainBoundAtLevel, StretchAsLongAsTheSentenceSeenWholeAtEveryEnd) {
    // The sentence with two of its letters, away from its ends, made foreign,
    // in foreign filler: that stretch, m long, gains 2m - 6 and nothing
    // gains more. Slid over every end of a text long enough to be cut into
    // pieces, it ends just after one's first column somewhere, which must
    // still see its whole.
    for (const std::size_t m :
         {std::size_t{6}, std::size_t{70}, std::size_t{300}, std::size_t{700}}) {
        std::mt19937 rng(static_cast<unsigned>(m));
        const std::u32string sentence = randomText(rng, U"abc", m);
        std::u32string stretch = sentence;
        stretch[m / 3] = U'z';
        stretch[2 * m / 3] = U'z';
        const quorvane::BitLcsPattern pattern(sentence);
        quorvane::GainBound bound(pattern, cpu());
        if (bound.level() != cpu()) continue;  // the form of a lower level, tested there
        const std::size_t n = std::max<std::size_t>(2048, 40 * m);
        // The portable form cuts the text nowhere: far from the text's ends
        // a few ends of the stretch see all it can get wrong.
        const std::size_t stride = bound.level() == quorvane::cpu::Level::Baseline ? m : 7;
        for (std::size_t end = m; end <= n; end += (end < 3 * m || end + 3 * m > n) ? 1 : stride) {
            std::u32string text(n, U'z');
            text.replace(end - m, m, stretch);
            const std::vector<std::uint32_t> indices = maskIndices(pattern, text);
            std::vector<std::uint32_t> ends(n, 0);
            ASSERT_EQ(bound.gainsByEnd(indices.data(), n, ends.data()), 2 * m - 6)
                << "m " << m << ", end " << end;
            ASSERT_EQ(ends[end - 1], 2 * m - 6) << "m " << m << ", end " << end;
        }
    }
}

TEST_P(GainBoundAtLevel, LargestReturnedIsTheLargestWritten) {
    // The whole sentence with one foreign letter inside, m + 1 long, gains
    // 2m - 1; no stretch the score has (at most m) gains that much. Where it
    // ends just where a piece of the cut text starts, only a piece that
    // started further back could see it whole, and what that piece saw past
    // its own ends must not come back as the largest.
    for (const std::size_t m : {std::size_t{6}, std::size_t{70}, std::size_t{130}}) {
        std::mt19937 rng(static_cast<unsigned>(m) + 1);
        const std::u32string sentence = randomText(rng, U"abc", m);
        std::u32string stretch = sentence;
        stretch.insert(m / 2, 1, U'z');
        const quorvane::BitLcsPattern pattern(sentence);
        quorvane::GainBound bound(pattern, cpu());
        if (bound.level() != cpu()) continue;  // the form of a lower level, tested there
        const std::size_t n = 2048;
        for (std::size_t end = m + 1; end <= n; ++end) {
            std::u32string text(n, U'z');
            text.replace(end - (m + 1), m + 1, stretch);
            const std::vector<std::uint32_t> indices = maskIndices(pattern, text);
            std::vector<std::uint32_t> ends(n, 0);
            const std::size_t got = bound.gainsByEnd(indices.data(), n, ends.data());
            ASSERT_EQ(got, *std::max_element(ends.begin(), ends.end()))
                << "m " << m << ", end " << end;
        }
    }
}

TEST_P(GainBoundAtLevel, ShorterParagraphAfterALongerOneSeesNothingOfIt) {
    // The pass keeps its buffers from paragraph to paragraph: what a longer
    // one left around the columns of a shorter one must not take part. Each
    // paragraph's values are held against those of a bound that saw only it,
    // for each way the vector form fetches the sentence's masks.
    struct Case {
        std::u32string_view alphabet;
        std::size_t m;
    };
    const Case cases[] = {
        {U"acgt", 200},  // in pieces, the masks of four characters in one register
        {U"acgt", 400},  // in pieces, four characters' masks by pairs
        {U"acgt", 700},  // on the slant
        {U"abcdefghij", 200},  // in pieces, by a gather
        {U"abcdefghij", 700},  // on the slant, by a gather
    };
    for (const Case& c : cases) {
        std::mt19937 rng(static_cast<unsigned>(c.m));
        const std::u32string sentence = randomText(rng, c.alphabet, c.m);
        const quorvane::BitLcsPattern pattern(sentence);
        quorvane::GainBound reused(pattern, cpu());
        if (reused.level() != cpu()) continue;  // the form of a lower level, tested there
        for (const std::size_t n : {std::size_t{6000}, std::size_t{1500}, std::size_t{3100}}) {
            const std::u32string text = randomText(rng, c.alphabet, n);
            const std::vector<std::uint32_t> indices = maskIndices(pattern, text);
            quorvane::GainBound fresh(pattern, cpu());
            std::vector<std::uint32_t> expected(n, 0);
            const std::size_t most = fresh.gainsByEnd(indices.data(), n, expected.data());
            std::vector<std::uint32_t> ends(n, 0);
            ASSERT_EQ(reused.gainsByEnd(indices.data(), n, ends.data()), most)
                << "m " << c.m << ", n " << n;
            ASSERT_EQ(ends, expected) << "m " << c.m << ", n " << n;
        }
    }
}

TEST_P(GainBoundAtLevel, ParagraphShorterThanTheSentenceHasEveryValueExact) {
    // No stretch of such a paragraph is longer than the sentence, so every
    // end's value is its best gain itself. The lengths lie around whole
    // blocks of 64 columns, where the values are read out in blocks; the
    // texts hold letters the sentence lacks, and the sentence may lack one
    // of the four the vector form picks the masks of.
    struct Case {
        std::u32string_view sentence_letters;
        std::u32string_view text_letters;
        std::size_t m;
        std::size_t n;
    };
    const Case cases[] = {
        {U"acgt", U"acgtn", 1024, 1024},  // sixteen words: two vectors
        {U"acg", U"acgt", 1100, 1087},
        {U"acgt", U"acgt", 1100, 1088},
        {U"acgt", U"acgtn", 1100, 1089},
        {U"acgt", U"acgt", 1100, 1100},
        // Cut anew into words of 63 rows on the slant: the last row at the
        // top of a word's 63, and one row into a word of its own.
        {U"acgt", U"acgt", 1071, 1071},
        {U"acgt", U"acgtn", 1072, 1060},
        {U"abcdefghij", U"abcdefghijk", 1072, 1072},  // the same by a gather
    };
    for (const Case& c : cases) {
        std::mt19937 rng(static_cast<unsigned>(c.m + c.n));
        const std::u32string sentence = randomText(rng, c.sentence_letters, c.m);
        const std::u32string text = randomText(rng, c.text_letters, c.n);
        const quorvane::BitLcsPattern pattern(sentence);
        quorvane::GainBound bound(pattern, cpu());
        if (bound.level() != cpu()) continue;  // the form of a lower level, tested there
        const std::vector<std::size_t> expected = plainGainsByEnd(sentence, text);
        const std::vector<std::uint32_t> indices = maskIndices(pattern, text);
        std::vector<std::uint32_t> ends(c.n, 0);
        ASSERT_EQ(bound.gainsByEnd(indices.data(), c.n, ends.data()),
                  *std::max_element(expected.begin(), expected.end()))
            << "m " << c.m << ", n " << c.n;
        ASSERT_EQ(std::vector<std::size_t>(ends.begin(), ends.end()), expected)
            << "m " << c.m << ", n " << c.n;
    }
}

TEST_P(GainBoundAtLevel, NothingMatchesBeforeTheFirstColumn) {
    // The sentence's last rows all of one letter, and the paragraph of the
    // sentence's letters only opening with that letter: were the columns
    // before the first to match it anywhere, the top rows would gain from it
    // at once, more than any stretch of the paragraph can. Each letter in
    // turn, as the vector form picks the masks by their place.
    const std::u32string letters = U"acgt";
    for (const std::size_t m : {std::size_t{1100}, std::size_t{1300}}) {
      for (const char32_t top : letters) {
        std::mt19937 rng(static_cast<unsigned>(m) + 2);
        std::u32string others = letters;
        others.erase(others.find(top), 1);
        const std::u32string sentence = randomText(rng, others, m - 40) + std::u32string(40, top);
        const std::u32string text = std::u32string(2, top) + randomText(rng, letters, 1100 - 2);
        const quorvane::BitLcsPattern pattern(sentence);
        quorvane::GainBound bound(pattern, cpu());
        if (bound.level() != cpu()) continue;  // the form of a lower level, tested there
        const std::vector<std::size_t> expected = plainGainsByEnd(sentence, text);
        const std::vector<std::uint32_t> indices = maskIndices(pattern, text);
        std::vector<std::uint32_t> ends(text.size(), 0);
        bound.gainsByEnd(indices.data(), text.size(), ends.data());
        ASSERT_EQ(std::vector<std::size_t>(ends.begin(), ends.end()), expected)
            << "m " << m << ", top letter " << static_cast<char>(top);
      }
    }
}

INSTANTIATE_TEST_SUITE_P(Levels, GainBoundAtLevel, test_support::everyLevelHere(),
                         test_support::levelParamName);

}  // namespace
