#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "bit_lcs.h"
#include "gain_bound.h"
#include "test_support.h"

namespace {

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
                column[i] = s[i - 1] == t[end - 1] ? up_left + 1 : std::max(column[i], column[i - 1]);
            }
            const long gain = 3 * static_cast<long>(column[s.size()]) - static_cast<long>(end - start);
            best[end - 1] = std::max<std::size_t>(best[end - 1], static_cast<std::size_t>(std::max(0L, gain)));
        }
    }
    return best;
}

std::vector<std::uint32_t> maskIndices(const quorvane::BitLcsPattern& pattern,
                                       std::u32string_view t) {
    std::vector<std::uint32_t> indices;
    for (const char32_t c : t) indices.push_back(pattern.maskIndex(c));
    return indices;
}

TEST(GainBound, RecurrenceIsTheBestGainOfAnyStretch) {
    // The plain recurrence the bit vectors follow, held against its meaning
    // on small cases, so that the larger ones can trust it.
    std::mt19937 rng(7);
    for (const std::u32string_view alphabet : {std::u32string_view(U"ab"), std::u32string_view(U"abcd")}) {
        for (const std::size_t m : {std::size_t{1}, std::size_t{2}, std::size_t{5}, std::size_t{9}}) {
            for (const std::size_t n : {std::size_t{1}, std::size_t{4}, std::size_t{13}, std::size_t{30}}) {
                const std::u32string s = randomText(rng, alphabet, m);
                const std::u32string t = randomText(rng, alphabet, n);
                ASSERT_EQ(plainGainsByEnd(s, t), gainsStretchByStretch(s, t))
                    << "m " << m << ", n " << n;
            }
        }
    }
}

struct GainCase {
    const char* name;
    std::u32string alphabet;
    std::vector<std::size_t> sentence_lengths;
};

void PrintTo(const GainCase& c, std::ostream* os) { *os << c.name; }

class GainBoundAgainstPlainDp : public testing::TestWithParam<GainCase> {};

// Every end's gain, and with a floor: exact from it up, below it beneath.
TEST_P(GainBoundAgainstPlainDp, EveryEndAsTheRecurrenceGivesIt) {
    const GainCase& c = GetParam();
    std::mt19937 rng(20261224);
    for (const std::size_t m : c.sentence_lengths) {
        const std::u32string sentence = randomText(rng, c.alphabet, m);
        const quorvane::BitLcsPattern pattern(sentence);
        quorvane::GainBound bound(pattern);
        // Damaged copies of the sentence scattered over the text give high
        // gains here and there, near the cuts of a long text too.
        for (const std::size_t n : {std::size_t{1}, std::max<std::size_t>(m - 1, 1), m, m + 1,
                                    3 * m + 5, 37 * m + 11}) {
            std::u32string near = randomText(rng, c.alphabet, n);
            for (std::size_t copy = 0; copy <= n / (3 * m); ++copy) {
                const std::size_t room = n - std::min(n, m);
                const std::size_t at = copy == 0 ? room : rng() % (room + 1);
                for (std::size_t i = 0; i < std::min(n, m); ++i) {
                    if (rng() % 5 != 0) near[at + i] = sentence[i];
                }
            }
            for (const std::u32string& text : {randomText(rng, c.alphabet, n), near}) {
                const std::vector<std::size_t> expected = plainGainsByEnd(sentence, text);
                const std::vector<std::uint32_t> indices = maskIndices(pattern, text);
                const std::size_t most = *std::max_element(expected.begin(), expected.end());
                std::vector<std::uint32_t> portable(n, 0);
                ASSERT_EQ(bound.gainsByEndPortable(indices.data(), n, portable.data()), most)
                    << "m " << m << ", n " << n;
                for (std::size_t j = 0; j < n; ++j) {
                    ASSERT_EQ(portable[j], expected[j]) << "m " << m << ", n " << n << ", end " << j + 1;
                }
                for (const std::size_t floor : {std::size_t{0}, most, most + 1, (most + m) / 2}) {
                    std::vector<std::uint32_t> ends(n, 0);
                    const auto describe = [&] {
                        return "m " + std::to_string(m) + ", n " + std::to_string(n) + ", floor " +
                               std::to_string(floor) + (bound.usesWideVectors() ? ", wide" : "");
                    };
                    const std::size_t got = bound.gainsByEnd(indices.data(), n, floor, ends.data());
                    if (most >= floor) {
                        ASSERT_EQ(got, most) << describe();
                    } else {
                        ASSERT_LT(got, floor) << describe();
                    }
                    for (std::size_t j = 0; j < n; ++j) {
                        if (expected[j] >= floor) {
                            ASSERT_EQ(ends[j], expected[j]) << describe() << ", end " << j + 1;
                        } else {
                            ASSERT_LT(ends[j], floor) << describe() << ", end " << j + 1;
                        }
                    }
                }
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Alphabets, GainBoundAgainstPlainDp,
    testing::Values(GainCase{"binary", U"ab", {1, 2, 3, 31, 63, 64, 65, 127, 128, 129}},
                    GainCase{"dna", U"acgt", {1, 5, 63, 64, 65, 128, 200, 511, 512, 513, 600}},
                    // Text characters outside the sentence map to the empty mask.
                    GainCase{"wide", U"abcdefghijklmnopqrstuvwxyz\u4e2d\U00020000",
                             {7, 64, 65, 191, 192, 193, 1000}}),
    [](const testing::TestParamInfo<GainCase>& named) { return std::string(named.param.name); });

}  // namespace
