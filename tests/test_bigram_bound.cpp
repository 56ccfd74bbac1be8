#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "text/paragraph_list.h"
#include "match/bigram_bound.h"
#include "reference_partial_ratio.h"
#include "test_support.h"

namespace {

using quorvane::BigramCount;

// The sum over bigrams of the smaller of their two counts, the plain way.
std::size_t cappedBigrams(std::u32string_view s, std::u32string_view w) {
    std::map<std::pair<char32_t, char32_t>, std::size_t> in_s;
    for (std::size_t i = 1; i < s.size(); ++i) ++in_s[{s[i - 1], s[i]}];
    std::size_t q = 0;
    for (std::size_t i = 1; i < w.size(); ++i) {
        std::size_t& left = in_s[{w[i - 1], w[i]}];
        if (left > 0) {
            --left;
            ++q;
        }
    }
    return q;
}

std::size_t sharedAs8Bit(BigramCount& count, std::u32string_view w, std::size_t enough) {
    const std::vector<unsigned char> bytes(w.begin(), w.end());
    return count.shared(quorvane::ByteText(bytes.data(), bytes.size()), enough);
}

std::size_t sharedAs16Bit(BigramCount& count, std::u32string_view w, std::size_t enough) {
    const std::u16string narrow(w.begin(), w.end());
    return count.shared(std::u16string_view(narrow), enough);
}

constexpr std::size_t kAll = ~std::size_t{0};

struct Alphabet {
    const char* name;
    std::u32string letters;
};

void PrintTo(const Alphabet& a, std::ostream* os) { *os << a.name; }

class BigramCountRandom : public testing::TestWithParam<Alphabet> {};

// The bound against the LCS, and the count against the plain one, over
// texts of few letters, where bigrams repeat and the caps matter.
TEST_P(BigramCountRandom, BoundsTheLcsAndCountsExactlyWhereKeysAre) {
    const std::u32string& letters = GetParam().letters;
    const bool fits_bytes = quorvane::fitsInEightBits(letters);
    const bool fits_16 = quorvane::fitsInSixteenBits(letters);
    std::mt19937 rng(9001);
    std::uniform_int_distribution<std::size_t> length(1, 40);
    for (int round = 0; round < 400; ++round) {
        const std::u32string s = test_support::randomText(rng, letters, length(rng));
        const std::u32string w = test_support::randomText(rng, letters, length(rng));
        BigramCount count(s);
        const std::size_t exact = cappedBigrams(s, w);
        const std::size_t lcs = reference::lcsLength(s, w);
        ASSERT_GE(exact, BigramCount::fewestShared(lcs, s.size(), w.size()))
            << "the bound itself, |s| " << s.size() << ", |w| " << w.size();
        // Hashed keys may merge bigrams, which only counts more.
        ASSERT_GE(count.shared(std::u32string_view(w), kAll), exact);
        if (fits_16) {
            ASSERT_GE(sharedAs16Bit(count, w, kAll), exact);
        }
        if (fits_bytes) {
            // Two bytes are the key itself: exact, caps and all.
            ASSERT_EQ(sharedAs8Bit(count, w, kAll), exact);
            // Stopping early still reports at least what was asked for.
            for (std::size_t enough = 0; enough <= exact + 1; ++enough) {
                const std::size_t early = sharedAs8Bit(count, w, enough);
                if (enough <= exact) {
                    ASSERT_GE(early, enough);
                } else {
                    ASSERT_EQ(early, exact);
                }
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Alphabets, BigramCountRandom,
    testing::Values(Alphabet{"one_letter", U"a"}, Alphabet{"binary", U"ab"},
                    Alphabet{"dna", U"acgt"}, Alphabet{"latin1", U"a\u00e1\u00ff "},
                    Alphabet{"cjk", U"\u4e2d\u6587\u5b57"},
                    Alphabet{"astral", U"\U00020000\U00030000a"}),
    [](const testing::TestParamInfo<Alphabet>& named) { return std::string(named.param.name); });

// Stretches for which the bound is exact: a sentence of distinct letters
// with `deleted` letters taken out singly and `inserted` foreign letters
// put in singly, each at a pair of its own, so that every one breaks as
// many bigrams as the proof allows.
struct TightCase {
    const char* name;
    std::size_t m;
    std::size_t deleted;
    std::size_t inserted;
};

void PrintTo(const TightCase& c, std::ostream* os) { *os << c.name; }

class BigramCountTight : public testing::TestWithParam<TightCase> {};

TEST_P(BigramCountTight, BoundIsReachedAndCountIsCapped) {
    const TightCase& c = GetParam();
    std::u32string s;
    for (std::size_t i = 0; i < c.m; ++i) s.push_back(static_cast<char32_t>(0x21 + i));
    std::u32string w;
    for (std::size_t i = 0; i < c.m; ++i) {
        const bool deleted = i % 2 == 1 && i < 2 * c.deleted;
        if (!deleted) w.push_back(s[i]);
        const bool inserted_after = i > 2 * c.deleted && i < 2 * c.deleted + 1 + c.inserted;
        if (inserted_after) w.push_back(U'~' + 1);
    }
    const std::size_t lcs = c.m - c.deleted;
    ASSERT_EQ(reference::lcsLength(s, w), lcs);
    BigramCount count(s);
    const std::size_t q = sharedAs8Bit(count, w, kAll);
    EXPECT_EQ(q, cappedBigrams(s, w));
    EXPECT_EQ(BigramCount::fewestShared(lcs, c.m, w.size()), q);
    // Doubled, w has every bigram twice but s once: the caps keep the
    // count at what one copy shares, plus the bigram across the join if s has it.
    const std::u32string twice = w + w;
    EXPECT_EQ(sharedAs8Bit(count, twice, kAll), cappedBigrams(s, twice));
    EXPECT_GE(count.shared(std::u32string_view(twice), kAll), cappedBigrams(s, twice));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BigramCountTight,
    testing::Values(TightCase{"itself", 20, 0, 0}, TightCase{"deletions", 20, 6, 0},
                    TightCase{"insertions", 20, 0, 9}, TightCase{"both", 30, 5, 8},
                    TightCase{"three_letters", 3, 0, 1}, TightCase{"past_one_word", 90, 20, 30}),
    [](const testing::TestParamInfo<TightCase>& named) { return std::string(named.param.name); });

TEST(BigramCount, RepeatedBigramsCountAsOftenAsTheSentenceHasThem) {
    // "aaaa" against "aaaa": three "aa" each side, LCS 4, and the bound is 4
    // only when all three are counted.
    BigramCount count(U"aaaa");
    EXPECT_EQ(sharedAs8Bit(count, U"aaaa", kAll), 3u);
    EXPECT_EQ(sharedAs8Bit(count, U"aaaaaaaa", kAll), 3u);  // but not more
    EXPECT_EQ(sharedAs8Bit(count, U"aa", kAll), 1u);
    EXPECT_EQ(BigramCount::fewestShared(4, 4, 4), 3u);
    // Letters beyond 8 bits never occur in 8-bit text: "a\u0161" must not
    // be taken for "a\x61"'s low byte.
    BigramCount wide(U"a\u0161a");
    EXPECT_EQ(sharedAs8Bit(wide, U"aaa", kAll), 0u);
    EXPECT_EQ(wide.shared(std::u32string_view(U"a\u0161a"), kAll), 2u);
}

}  // namespace
