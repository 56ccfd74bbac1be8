#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <ostream>
#include <random>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "lookup/lookup.h"
#include "lookup/shorter_paragraphs.h"
#include "reference/partial_ratio.h"
#include "text/paragraph_file.h"
#include "level_params.h"
#include "test_support.h"
#include "reference/full_scoring.h"

using quorvane::findMatches;
using quorvane::lookupText;
using quorvane::ParagraphList;
using test_support::AtLevel;
using test_support::CaseAtLevel;

// Every lookup below runs at each instruction level this processor has: the
// results, and what they are held against, are the same at all of them.

namespace {

// Matches as comparable tuples: score, index, line, stretch and text.
using MatchKey = std::tuple<int, std::size_t, std::size_t, std::size_t, std::size_t, std::u32string>;

std::vector<MatchKey> keysOf(const std::vector<quorvane::Match>& matched) {
    std::vector<MatchKey> keys;
    for (const quorvane::Match& m : matched) {
        keys.emplace_back(m.score, m.index, m.line, m.stretch.start, m.stretch.end, m.paragraph.str());
    }
    return keys;
}

// Scores against the query "abcdefghij", worked out by hand.
const ParagraphList kFixture = {
    U"QQQQabcdefgQQQQ",        // 70
    U"xxabcdefghiQxx",         // 90
    U"<b>abcdefghij</b> & co",  // 100, and looks like markup
    U"abc",                     // shorter than the query
    U"xxabcdefghiQxx",         // a repeat of the 90
};

struct LevelCase {
    int level;
    std::u32string text;
};

void PrintTo(const LevelCase& c, std::ostream* os) { *os << "level " << c.level; }

class LookupLevels : public CaseAtLevel<LevelCase> {};

TEST_P(LookupLevels, ListsEveryPassingParagraphInFileOrder) {
    EXPECT_EQ(lookupText(kFixture, U"abcdefghij", testCase().level, cpu()), testCase().text);
}

INSTANTIATE_TEST_SUITE_P(
    Levels, LookupLevels,
    test_support::atEveryLevelHere(testing::Values(
        LevelCase{100, U"[匹配度]: 100\n[内容]: <b>abcdefghij</b> & co"},
        LevelCase{90,
                  U"[匹配度]: 90\n[内容]: xxabcdefghiQxx\n\n\n\n"
                  U"[匹配度]: 100\n[内容]: <b>abcdefghij</b> & co\n\n\n\n"
                  U"[匹配度]: 90\n[内容]: xxabcdefghiQxx"},
        LevelCase{70,
                  U"[匹配度]: 70\n[内容]: QQQQabcdefgQQQQ\n\n\n\n"
                  U"[匹配度]: 90\n[内容]: xxabcdefghiQxx\n\n\n\n"
                  U"[匹配度]: 100\n[内容]: <b>abcdefghij</b> & co\n\n\n\n"
                  U"[匹配度]: 90\n[内容]: xxabcdefghiQxx"})),
    test_support::namedWithLevel<LevelCase>([](const LevelCase& c) { return std::to_string(c.level); }));

// The tests of the lookup that take no case of their own.
class Lookup : public AtLevel {};

TEST_P(Lookup, NoMatchIsOneLineNamingTheThreshold) {
    EXPECT_EQ(lookupText(kFixture, U"zzzz", 80, cpu()), U"未匹配到任何相似度大于80的句子.");
    EXPECT_EQ(lookupText({}, U"abc", 100, cpu()), U"未匹配到任何相似度大于100的句子.");
}

TEST_P(Lookup, QueryLongerThanParagraphNeverMatches) {
    // "abc" lies verbatim inside the query, yet is shorter than it.
    const ParagraphList paragraphs = {U"abc", U"abcd"};
    const auto matched = findMatches(paragraphs, U"abcd", 70, cpu());
    ASSERT_EQ(matched.size(), 1U);
    EXPECT_EQ(matched[0].paragraph, U"abcd");
    // Equal length passes; lengths are code points, not UTF-16 units.
    EXPECT_EQ(findMatches({U"\U0001F600\U0001F601"}, U"\U0001F600\U0001F601", 100, cpu()).size(), 1U);
    EXPECT_TRUE(findMatches({U"\U0001F600"}, U"\U0001F600x", 70, cpu()).empty());
}

TEST_P(Lookup, QueryIsTakenAsTyped) {
    const ParagraphList paragraphs = {U"a  b", U"ab", U" a b ", U"   "};
    // Spaces count like any other character: only the paragraphs holding two
    // in a row match, not the one with two spaces apart.
    const auto spaced = findMatches(paragraphs, U"  ", 100, cpu());
    ASSERT_EQ(spaced.size(), 2U);
    EXPECT_EQ(spaced[0].paragraph, U"a  b");
    EXPECT_EQ(spaced[1].paragraph, U"   ");
}

TEST_P(Lookup, SingleCharacterAtFullLevelFindsEveryParagraphHoldingIt) {
    const ParagraphList paragraphs = {U"\u5929\u5730", U"\u4eba", U"\u5929", U"\u4e0a\u5929\u4e0b"};
    const auto matched = findMatches(paragraphs, U"\u5929", 100, cpu());
    ASSERT_EQ(matched.size(), 3U);
    EXPECT_EQ(matched[2].paragraph, U"\u4e0a\u5929\u4e0b");
}

TEST_P(Lookup, ParagraphTextIsInsertedUnchanged) {
    const std::u32string odd(U"x\0\u2028\u200F\uFEFF%d%s", 8);
    EXPECT_EQ(lookupText({odd}, U"x", 100, cpu()), U"[匹配度]: 100\n[内容]: " + odd);
}

}  // namespace

namespace {

TEST_P(Lookup, FastSelectionEqualsFullScoringOnTheSampleShape) {
    // Near copies, repeats and unrelated lines, at every level.
    const ParagraphList paragraphs = {
        U"书读到一半合上，剩下的一半会在梦里自己翻页。", U"书读到一半就合上，剩下的一半会在梦里自己翻完。",
        U"河流从不回头，却把每一座桥都记在心里。",       U"  清晨读的第一句话，要留给自己。",
        U"书读到一半合上，剩下的一半会在梦里自己翻页。", U"一"};
    for (const std::u32string_view sentence :
         {U"书读到一半合上，剩下的会在梦里翻页", U"河流不回头", U"一", U"  清晨", U"zzz"}) {
        for (const int level : quorvane::kMatchLevels) {
            const auto fast = findMatches(paragraphs, sentence, level, cpu());
            const auto full = quorvane::findMatchesByFullScoring(paragraphs, sentence, level);
            EXPECT_EQ(quorvane::formatResult(fast, level), quorvane::formatResult(full, level))
                << "level " << level;
            EXPECT_EQ(keysOf(fast), keysOf(full)) << "level " << level;
        }
    }
}

}  // namespace

namespace {

struct RandomListCase {
    const char* name;
    std::u32string alphabet;
};

class FastAgainstFullScoring : public CaseAtLevel<RandomListCase> {};

TEST_P(FastAgainstFullScoring, RandomListsGiveTheSameText) {
    // Small alphabets make verbatim hits common, also ones that straddle two
    // paragraphs of the store; U+1061 shares its low 12 bits with U+0061.
    const std::u32string& alphabet = testCase().alphabet;
    std::mt19937 rng(77);
    std::uniform_int_distribution<std::size_t> length(1, 9);
    const auto randomText = [&](std::size_t n) { return test_support::randomText(rng, alphabet, n); };
    for (int round = 0; round < 150; ++round) {
        ParagraphList paragraphs;
        const std::size_t count = length(rng);
        for (std::size_t i = 0; i < count; ++i) paragraphs.push_back(randomText(length(rng)));
        const std::u32string sentence = randomText(std::min<std::size_t>(length(rng), 5));
        // The same list with 64-bit ends, as a store past 2^32 code points has.
        ParagraphList long_ends = paragraphs;
        long_ends.useLongEnds();
        for (const int level : quorvane::kMatchLevels) {
            const auto full = quorvane::findMatchesByFullScoring(paragraphs, sentence, level);
            EXPECT_EQ(lookupText(paragraphs, sentence, level, cpu()), quorvane::formatResult(full, level))
                << "level " << level << ", round " << round;
            EXPECT_EQ(keysOf(findMatches(paragraphs, sentence, level, cpu())), keysOf(full))
                << "level " << level << ", round " << round;
            EXPECT_EQ(lookupText(long_ends, sentence, level, cpu()), quorvane::formatResult(full, level))
                << "64-bit ends, level " << level << ", round " << round;
            EXPECT_EQ(keysOf(findMatches(long_ends, sentence, level, cpu())), keysOf(full))
                << "64-bit ends, level " << level << ", round " << round;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Stores, FastAgainstFullScoring,
    // U+0161 and U+0100 share their low byte with "a" and U+0000; with
    // "\u00e1" and "\u00ff" a list is often held 8 bits wide, and then
    // often searched for a sentence that does not fit it.
    test_support::atEveryLevelHere(testing::Values(RandomListCase{"ascii", U"abc "},
                    RandomListCase{"latin1", U"ab\u00e1\u00ff"},
                    RandomListCase{"latin1_or_wider", U"a\u00e1\u0161\u0100"},
                    RandomListCase{"narrow", U"ab\u0161\u00e1"},
                    RandomListCase{"wide", U"a\U0001F600\u0161\u00e1"},
                    RandomListCase{"sharing_low_bits", U"ab\u1061\U00011061"})),
    test_support::namedWithLevel<RandomListCase>());

// The matcher's filters at their edges, through the store.
class FilterEdgesAgainstFullScoring : public AtLevel {};

// The matcher's filters at their edges, through the store: pieces of a
// sentence of distinct letters at the ends of paragraphs of filler, and the
// whole sentence at every offset, in a store 8 bits wide and, with one
// ideograph more, 16 bits wide. A sentence of three words meets the indel
// bound too; sentences of several words over 40 letters have their counts
// taken by blocks.
TEST_P(FilterEdgesAgainstFullScoring, SentencePiecesAtParagraphEndsInEveryStoreWidth) {
    struct Sentence {
        std::size_t m;
        std::size_t letters;  // distinct ones, in turn
    };
    for (const Sentence shape : {Sentence{3, 3}, Sentence{20, 20}, Sentence{64, 64},
                                 Sentence{65, 65}, Sentence{130, 130}, Sentence{100, 40},
                                 Sentence{150, 40}}) {
        const std::size_t m = shape.m;
        std::u32string sentence;
        for (std::size_t i = 0; i < m; ++i) {
            sentence.push_back(static_cast<char32_t>(0x21 + i % shape.letters));
        }
        ParagraphList bytes;
        for (std::size_t k = 1; k < m; ++k) {
            bytes.push_back(sentence.substr(m - k) + std::u32string(m, U' '));
            bytes.push_back(std::u32string(m - k, U' ') + sentence.substr(0, k));
        }
        for (std::size_t at = 0; at <= m; ++at) {
            bytes.push_back(std::u32string(at, U' ') + sentence + std::u32string(m - at, U' '));
        }
        ParagraphList narrow = bytes;
        narrow.push_back(U"\u4e2d");
        ASSERT_EQ(bytes.width(), quorvane::StoreWidth::Eight);
        ASSERT_EQ(narrow.width(), quorvane::StoreWidth::Sixteen);
        for (const ParagraphList* paragraphs : {&bytes, &narrow}) {
            for (const int level : quorvane::kMatchLevels) {
                const auto full = quorvane::findMatchesByFullScoring(*paragraphs, sentence, level);
                EXPECT_EQ(keysOf(findMatches(*paragraphs, sentence, level, cpu())), keysOf(full))
                    << "m " << m << ", level " << level
                    << (paragraphs == &bytes ? ", 8-bit store" : ", 16-bit store");
            }
        }
    }
}

// Over 8-bit text paragraphs are screened two at a time, their span runs
// sharing words: each run must see all of its own paragraph and nothing of
// the other's. A stretch that just reaches each level sits at every offset
// well inside a paragraph (so only the windows' bound lets it through), next
// to a shorter or a longer partner; sentence lengths either side of the
// longest that two runs can share a word for.
TEST_P(FilterEdgesAgainstFullScoring, PairedScreeningSeesEachParagraphWhole) {
    for (const std::size_t m : {std::size_t{2}, std::size_t{5}, std::size_t{30}, std::size_t{31}, std::size_t{32}, std::size_t{33}, std::size_t{64}}) {
        std::u32string sentence;
        for (std::size_t i = 0; i < m; ++i) sentence.push_back(static_cast<char32_t>(0x21 + i % 90));
        for (const int level : {90, 80, 70}) {
            // The fewest characters with which a window of m reaches the level.
            const std::size_t needed = (static_cast<std::size_t>(level) * m + 99) / 100;
            const std::u32string just_enough = sentence.substr(0, needed) + std::u32string(m - needed, U'~');
            const std::u32string partner(m + 1, U'~');
            ParagraphList paragraphs;
            const auto holder = [&](std::size_t at) {
                return std::u32string(m + at, U'~') + just_enough + std::u32string(3 * m - at, U'~');
            };
            for (std::size_t at = 0; at <= 2 * m; ++at) {
                // First the partner, then the holder first, then two holders.
                paragraphs.push_back(partner);
                paragraphs.push_back(holder(at));
                paragraphs.push_back(holder(at));
                paragraphs.push_back(partner);
                paragraphs.push_back(holder(at));
                paragraphs.push_back(holder(2 * m - at));
            }
            ASSERT_EQ(paragraphs.width(), quorvane::StoreWidth::Eight);
            const auto full = quorvane::findMatchesByFullScoring(paragraphs, sentence, level);
            ASSERT_FALSE(full.empty());
            EXPECT_EQ(keysOf(findMatches(paragraphs, sentence, level, cpu())), keysOf(full))
                << "m " << m << ", level " << level;
        }
    }
}

// Paragraphs screened together run as long as the longest of them; a short
// one must not read past its own end meanwhile, which at either end of a
// store loaded from a file (sized exactly) would be outside the store. Under
// the address sanitizer an overrun shows; the results must agree anyway.
TEST_P(FilterEdgesAgainstFullScoring, ShortParagraphsScreenedWithALongOneAtTheStoreEnds) {
    const std::string sentence_bytes = "abcdefghij";
    const std::u32string sentence(sentence_bytes.begin(), sentence_bytes.end());
    const std::string edge(8, 'z');                        // shorter than the sentence
    const std::string long_one = std::string(150, 'q') + "abcdefghiQ" + std::string(150, 'q');
    std::string shorts;
    for (int i = 0; i < 7; ++i) shorts += "xabcdefghjx\n";  // 11 characters, 90 at best
    test_support::ScratchDir scratch;
    for (const std::string& body : {edge + "\n" + long_one + "\n" + shorts + edge + "\n",
                                    edge + "\n" + shorts + long_one + "\n" + edge + "\n"}) {
        const ParagraphList paragraphs =
            quorvane::loadParagraphFile(scratch.write("book.txt", body));
        ASSERT_EQ(paragraphs.width(), quorvane::StoreWidth::Eight);
        for (const int level : {90, 70}) {
            const auto full = quorvane::findMatchesByFullScoring(paragraphs, sentence, level);
            ASSERT_EQ(full.size(), 8u) << "level " << level;
            EXPECT_EQ(keysOf(findMatches(paragraphs, sentence, level, cpu())), keysOf(full))
                << "level " << level;
        }
    }
}

// Level 100 skips ahead by the bad-character shift of the last character
// under the window, and characters whose low 12 bits agree share one entry:
// it must hold the smallest of their shifts. Here the two colliding
// characters stand at shifts 2 and 1; with the larger the match is skipped.
struct SharedShiftCase {
    const char* name;
    std::u32string sentence;
    std::u32string paragraph;
};

class SharedShiftEntry : public CaseAtLevel<SharedShiftCase> {};

TEST_P(SharedShiftEntry, KeepsTheSmallestShift) {
    const SharedShiftCase& c = testCase();
    // The second list is wide; the first fits in 16 bits unless the paragraph does not.
    for (const ParagraphList& paragraphs :
         {ParagraphList{U"\u1061x", c.paragraph}, ParagraphList{U"\U0001F600", c.paragraph}}) {
        const auto matched = findMatches(paragraphs, c.sentence, 100, cpu());
        ASSERT_EQ(matched.size(), 1U) << (paragraphs.wide() ? "wide" : "narrow");
        EXPECT_EQ(matched[0].paragraph, c.paragraph);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Collisions, SharedShiftEntry,
    test_support::atEveryLevelHere(testing::Values(SharedShiftCase{"larger_shift_first", U"a\u1061z", U"xa\u1061z"},
                    SharedShiftCase{"smaller_shift_first", U"\u1061az", U"x\u1061az"},
                    SharedShiftCase{"beyond_sixteen_bits", U"a\U00011061z", U"xa\U00011061z"})),
    test_support::namedWithLevel<SharedShiftCase>());

TEST_P(Lookup, SentenceBeyondSixteenBitsAgainstNarrowStore) {
    const ParagraphList paragraphs = {U"abc", U"\uF600abc"};
    ASSERT_FALSE(paragraphs.wide());
    EXPECT_EQ(lookupText(paragraphs, U"\U0001F600", 100, cpu()), U"未匹配到任何相似度大于100的句子.");
    EXPECT_EQ(lookupText(paragraphs, U"a\U0001F600c", 70, cpu()).substr(0, 3), U"未匹配");
}

// A sentence with a character wider than the store is never found verbatim
// in it, and its wide characters match nothing there; cut to the store's
// width they would have matched letters of the collection.
struct WiderSentenceCase {
    const char* name;
    ParagraphList paragraphs;
    quorvane::StoreWidth width;
    std::u32string sentence;
};

class SentenceWiderThanStore : public CaseAtLevel<WiderSentenceCase> {};

TEST_P(SentenceWiderThanStore, MatchesOnlyWhatFullScoringMatches) {
    const WiderSentenceCase& c = testCase();
    ASSERT_EQ(c.paragraphs.width(), c.width);
    for (const int level : quorvane::kMatchLevels) {
        EXPECT_EQ(lookupText(c.paragraphs, c.sentence, level, cpu()),
                  quorvane::formatResult(
                      quorvane::findMatchesByFullScoring(c.paragraphs, c.sentence, level), level))
            << "level " << level;
    }
}

using quorvane::StoreWidth;

INSTANTIATE_TEST_SUITE_P(
    Widths, SentenceWiderThanStore,
    test_support::atEveryLevelHere(testing::Values(
        WiderSentenceCase{"sixteen_bits_in_eight", {U"xaaaay", U"caf\u00e9 aaaa"}, StoreWidth::Eight,
                          U"a\u0161aaa"},
        WiderSentenceCase{"sixteen_bits_only", {U"xaaaay", U"\u00e9aa"}, StoreWidth::Eight, U"\u0161"},
        WiderSentenceCase{"beyond_sixteen_in_eight", {U"abcdefgh", U"\u00ff\u00ffabc"}, StoreWidth::Eight,
                          U"abc\U000100FFdefg"},
        WiderSentenceCase{"beyond_sixteen_in_sixteen", {U"ab\u4e2dcd", U"\u4e2d"}, StoreWidth::Sixteen,
                          U"ab\U00014E2Dcd"})),
    test_support::namedWithLevel<WiderSentenceCase>());

}  // namespace

namespace {

using quorvane::Match;
using quorvane::Stretch;

// Each entry: a match as the lookup hands it over, and where its stretch
// must stand in the result text.
struct ResultStretchCase {
    const char* name;
    std::vector<Match> matched;
    std::vector<std::pair<std::size_t, std::size_t>> expected;
};

// Heads are "[匹配度]: " (7) + the score's digits + "\n[内容]: " (7); entries
// are followed by a line feed and three more between them.
const std::vector<ResultStretchCase> kResultStretchCases = {
    {"empty list", {}, {}},
    {"one entry", {{100, std::u32string_view(U"xxabcxx"), 0, 0, {2, 5}}}, {{19, 22}}},
    {"stretch is the whole paragraph", {{100, std::u32string_view(U"abc"), 0, 0, {0, 3}}}, {{17, 20}}},
    {"three entries, astral characters before the stretch, one to three digits",
     {{100, std::u32string_view(U"\U0001F600前\U00020000后文"), 0, 0, {3, 5}},
      {83, std::u32string_view(U"今天天气不好"), 1, 0, {0, 6}},
      {9, std::u32string_view(U"<b>&amp;</b>"), 2, 0, {3, 8}}},
     {{20, 22}, {42, 48}, {70, 75}}},
    {"astral paragraph, then an empty stretch at its end",
     {{90, std::u32string_view(U"\U0001F600\U0001F601\U0001F602"), 0, 0, {1, 3}},
      {70, std::u32string_view(U"ab"), 1, 0, {2, 2}}},
     {{17, 19}, {41, 41}}},
};

void PrintTo(const ResultStretchCase& c, std::ostream* os) { *os << c.name; }

class StretchesInResult : public testing::TestWithParam<ResultStretchCase> {};

TEST_P(StretchesInResult, PointAtTheStretchInTheResultText) {
    const ResultStretchCase& c = GetParam();
    const std::vector<Stretch> stretches = quorvane::stretchesInResult(c.matched);
    std::vector<std::pair<std::size_t, std::size_t>> got;
    for (const Stretch& s : stretches) got.emplace_back(s.start, s.end);
    EXPECT_EQ(got, c.expected);

    // And the text there is the paragraph's stretch.
    const std::u32string result = quorvane::formatResult(c.matched, 70);
    ASSERT_EQ(stretches.size(), c.matched.size());
    for (std::size_t i = 0; i < stretches.size(); ++i) {
        const Stretch& in_result = stretches[i];
        const Stretch& in_paragraph = c.matched[i].stretch;
        ASSERT_LE(in_result.end, result.size());
        EXPECT_EQ(result.substr(in_result.start, in_result.end - in_result.start),
                  c.matched[i].paragraph.str().substr(in_paragraph.start,
                                                      in_paragraph.end - in_paragraph.start))
            << "entry " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Layouts, StretchesInResult, testing::ValuesIn(kResultStretchCases),
                         [](const testing::TestParamInfo<ResultStretchCase>& named) {
                             std::string name;
                             for (const char* p = named.param.name; *p != '\0'; ++p) {
                                 name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             }
                             return name;
                         });

// The first verbatim occurrence, found the plain way.
Stretch firstOccurrence(const std::u32string& paragraph, std::u32string_view sentence) {
    const std::size_t pos = paragraph.find(sentence);
    return pos == std::u32string::npos ? Stretch{} : Stretch{pos, pos + sentence.size()};
}

TEST_P(Lookup, FullLevelStretchIsTheFirstVerbatimOccurrence) {
    struct Case {
        const char* name;
        ParagraphList paragraphs;
        std::u32string sentence;
    };
    const Case cases[] = {
        {"narrow store, repeated occurrence", {U"zzabab", U"ab", U"xabyab"}, U"ab"},
        {"wide store, astral characters before it",
         {U"\U0001F600\U0001F600ab", U"q", U"\U00020000a\U00020000ab"},
         U"ab"},
        {"astral sentence", {U"x\U0001F600\U0001F600y\U0001F600", U"\U0001F600"}, U"\U0001F600"},
        // The store holds "xab" + "abc": a hit across the boundary must not
        // be taken for the second paragraph's.
        {"hit across two paragraphs first", {U"xab", U"cabc"}, U"abc"},
    };
    for (const Case& c : cases) {
        const auto matched = findMatches(c.paragraphs, c.sentence, 100, cpu());
        ASSERT_FALSE(matched.empty()) << c.name;
        for (const Match& match : matched) {
            ASSERT_LT(match.index, c.paragraphs.size()) << c.name;
            EXPECT_EQ(match.paragraph, c.paragraphs[match.index]) << c.name;
            const Stretch expected = firstOccurrence(match.paragraph.str(), c.sentence);
            EXPECT_EQ(match.stretch.start, expected.start) << c.name << ", paragraph " << match.index;
            EXPECT_EQ(match.stretch.end, expected.end) << c.name << ", paragraph " << match.index;
        }
    }
}

TEST_P(Lookup, EveryStretchLiesInItsParagraph) {
    const ParagraphList paragraphs = {U"书读到一半合上，剩下的一半会在梦里自己翻页。", U"一",
                                      U"\U0001F600书读到一半就合上", U"河流从不回头"};
    for (const std::u32string_view sentence : {U"书读到一半合上", U"一", U"河流不回头"}) {
        for (const int level : quorvane::kMatchLevels) {
            std::size_t previous_index = 0;
            for (const Match& match : findMatches(paragraphs, sentence, level, cpu())) {
                EXPECT_GE(match.index, previous_index);
                EXPECT_EQ(match.paragraph, paragraphs[match.index]);
                EXPECT_LT(match.stretch.start, match.stretch.end);
                EXPECT_LE(match.stretch.end, match.paragraph.size());
                previous_index = match.index + 1;
            }
        }
    }
}

}  // namespace

namespace {

TEST_P(Lookup, MatchesCarryTheirLineInTheFile) {
    // Blank lines of every kind before, between and after; LF, CR LF and
    // lone CR line ends. Paragraphs stand on lines 3, 4, 7 and 9.
    const ParagraphList paragraphs = quorvane::parseParagraphBytes(
        "\n \t\r\nabc one\rxabcx\n\n\u3000\r\nabd\r\n\nabc four\n\n", "book.txt");
    ASSERT_EQ(paragraphs.size(), 4U);
    struct Case {
        int level;
        std::vector<std::pair<std::size_t, std::size_t>> index_and_line;
    };
    for (const Case& c : {Case{100, {{0, 3}, {1, 4}, {3, 9}}}, Case{70, {{0, 3}, {1, 4}, {2, 7}, {3, 9}}}}) {
        for (const auto& matched : {findMatches(paragraphs, U"abc", c.level, cpu()),
                                    quorvane::findMatchesByFullScoring(paragraphs, U"abc", c.level)}) {
            std::vector<std::pair<std::size_t, std::size_t>> got;
            for (const quorvane::Match& m : matched) got.emplace_back(m.index, m.line);
            EXPECT_EQ(got, c.index_and_line) << "level " << c.level;
        }
    }
}

}  // namespace

namespace {

struct TopCase {
    const char* name;
    std::u32string alphabet;
    std::size_t max_length;
};

void PrintTo(const TopCase& c, std::ostream* os) { *os << c.name; }

class TopAgainstFullScoring : public CaseAtLevel<TopCase> {};

TEST_P(TopAgainstFullScoring, RandomListsGiveTheSameBest) {
    // Few characters and short paragraphs: many equal scores, so the cut
    // often falls inside a run of ties.
    const TopCase& c = testCase();
    std::mt19937 rng(2024);
    std::uniform_int_distribution<std::size_t> length(1, c.max_length);
    std::uniform_int_distribution<std::size_t> count(0, 40);
    for (int round = 0; round < 120; ++round) {
        ParagraphList paragraphs;
        const std::size_t n = count(rng);
        for (std::size_t i = 0; i < n; ++i) {
            paragraphs.push_back(test_support::randomText(rng, c.alphabet, length(rng)));
        }
        const std::u32string sentence =
            test_support::randomText(rng, c.alphabet, 1 + length(rng) / 2);
        for (const std::size_t top : {std::size_t{1}, std::size_t{3}, std::size_t{10}, n + 5}) {
            for (const int level : {1, 70, 90, 100}) {
                EXPECT_EQ(keysOf(quorvane::findTopMatches(paragraphs, sentence, top, level, cpu())),
                          keysOf(quorvane::findTopMatchesByFullScoring(paragraphs, sentence, top, level)))
                    << "top " << top << ", level " << level << ", round " << round;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Stores, TopAgainstFullScoring,
    test_support::atEveryLevelHere(testing::Values(TopCase{"two_letters", U"ab", 8}, TopCase{"dna", U"acgt", 20},
                    TopCase{"wide", U"中文😀x", 12},
                    TopCase{"sixteen_bits", U"中文的一是x", 12},
                    // Shorter paragraphs on both sides of the longest sketched.
                    TopCase{"sixteen_bits_long", U"中文x", 140},
                    TopCase{"past_one_word", U"abc", 90},
                    // Letters that share their low 16 bits with others.
                    TopCase{"low_bits_shared", U"ab\U00010061\U00010062", 12})),
    test_support::namedWithLevel<TopCase>());

TEST_P(Lookup, TopOfAStoreOfManyNearMissesIsTheFullScoringOne) {
    // Hundreds of paragraphs of a few letters: many share enough of them
    // for 70 %, few reach it, and the best ten are cut inside runs of ties
    // below it, among far more candidates than the search seeds itself with.
    // In 16-bit text the shorter ones come by length, scores of each length
    // in batches: here dozens of each length.
    for (const std::u32string_view alphabet : {U"abcdef", U"一二三四五六"}) {
        for (const unsigned seed : {7U, 8U, 9U}) {
            std::mt19937 rng(seed);
            std::uniform_int_distribution<std::size_t> length(10, 26);
            ParagraphList paragraphs;
            for (int i = 0; i < 400; ++i) {
                paragraphs.push_back(test_support::randomText(rng, alphabet, length(rng)));
            }
            const std::u32string sentence = test_support::randomText(rng, alphabet, 14);
            for (const std::size_t top : {std::size_t{1}, std::size_t{10}, std::size_t{30}}) {
                EXPECT_EQ(keysOf(quorvane::findTopMatches(paragraphs, sentence, top, 1, cpu())),
                          keysOf(quorvane::findTopMatchesByFullScoring(paragraphs, sentence, top, 1)))
                    << "seed " << seed << ", top " << top;
            }
        }
    }
}

TEST_P(Lookup, TopOfWideTextWeighsEveryShorterParagraphOfALength) {
    // Over 16-bit text the paragraphs shorter than the sentence are taken
    // length by length, those of one length a batch at a time: here
    // hundreds of one length, so that the best and the ties at the cut fall
    // in any batch, and with `top` past the list every one must be there.
    for (const unsigned seed : {3U, 4U}) {
        std::mt19937 rng(seed);
        ParagraphList paragraphs;
        for (int i = 0; i < 300; ++i) {
            paragraphs.push_back(test_support::randomText(rng, U"一二三四五六七八", 5));
        }
        const std::u32string sentence = test_support::randomText(rng, U"一二三四五六七八", 11);
        for (const std::size_t top : {std::size_t{1}, std::size_t{10}, std::size_t{100}, std::size_t{400}}) {
            EXPECT_EQ(keysOf(quorvane::findTopMatches(paragraphs, sentence, top, 1, cpu())),
                      keysOf(quorvane::findTopMatchesByFullScoring(paragraphs, sentence, top, 1)))
                << "seed " << seed << ", top " << top;
        }
    }
}

TEST_P(Lookup, TopOfBytesTakesTheShorterOnesPastTheScreenedBatches) {
    // Over 8-bit text the long paragraphs are screened thousands at a time
    // while that rejects enough. Ten at 81 fill the best early; thousands
    // that hold every letter of the sentence within a short span but score
    // 75 keep the screen from paying, so the scan goes on one paragraph at
    // a time; shorter ones that the sentence holds verbatim (100) come
    // inside the batches, right where the screening stops, and at the end.
    const std::u32string sentence = U"abcdefghijklmnop";
    const std::vector<std::size_t> shorter_at = {4096, 8192, 8193, 12288, 12289};
    ParagraphList paragraphs;
    for (std::size_t at = 0; at < std::size_t{4} * 4096; ++at) {
        if (at < 10) {
            paragraphs.push_back(U"abcdefghZZZijklmnop");
        } else if (std::find(shorter_at.begin(), shorter_at.end(), at) != shorter_at.end()) {
            paragraphs.push_back(U"bcdefghijklmno");
        } else {
            paragraphs.push_back(U"abcdefghZZZZijklmnop");
        }
    }
    ASSERT_EQ(quorvane::partialRatio(U"abcdefghZZZijklmnop", sentence), 81);
    ASSERT_EQ(quorvane::partialRatio(U"abcdefghZZZZijklmnop", sentence), 75);
    paragraphs.push_back(U"abcdefghijklmno");
    const std::vector<Match> best = quorvane::findTopMatches(paragraphs, sentence, 10, 1, cpu());
    EXPECT_EQ(keysOf(best), keysOf(quorvane::findTopMatchesByFullScoring(paragraphs, sentence, 10, 1)));
    std::vector<std::pair<int, std::size_t>> got;
    for (const Match& m : best) got.emplace_back(m.score, m.index);
    const std::vector<std::pair<int, std::size_t>> expected = {
        {100, 4096}, {100, 8192}, {100, 8193}, {100, 12288}, {100, 12289},
        {100, paragraphs.size() - 1}, {81, 0}, {81, 1}, {81, 2}, {81, 3}};
    EXPECT_EQ(got, expected);
}

TEST_P(Lookup, TopOfBytesOffersEarlyShorterOnesOnceLaterLongerOnesFillIt) {
    // Over 8-bit text the shorter paragraphs of a run may wait while the
    // best are still to be found. Here only the third run of 4096 holds
    // the longer ones that fill the ten (81 each); the shorter ones of the
    // first two runs, one of 84 and one of 81 that comes before all of
    // them in the file, must still be among the best.
    const std::u32string sentence = U"abcdefghijklmnop";
    constexpr std::size_t kRun = 4096;
    constexpr std::size_t kFirstLonger = 2 * kRun + 808;
    ParagraphList paragraphs;
    for (std::size_t at = 0; at < 4 * kRun; ++at) {
        if (at == 7) {
            paragraphs.push_back(U"abcQQfghijk");
        } else if (at == kRun + 404) {
            paragraphs.push_back(U"abcdeQQhijklm");
        } else if (at >= kFirstLonger && at < kFirstLonger + 10) {
            paragraphs.push_back(U"abcdefghZZZijklmnop");
        } else {
            paragraphs.push_back(at % 2 == 0 ? U"zzzzzzzzzzzzzzzzzzzz" : U"zzzz");
        }
    }
    ASSERT_EQ(quorvane::partialRatio(U"abcQQfghijk", sentence), 81);
    ASSERT_EQ(quorvane::partialRatio(U"abcdeQQhijklm", sentence), 84);
    ASSERT_EQ(quorvane::partialRatio(U"abcdefghZZZijklmnop", sentence), 81);
    const std::vector<Match> best = quorvane::findTopMatches(paragraphs, sentence, 10, 1, cpu());
    std::vector<std::pair<int, std::size_t>> got;
    for (const Match& m : best) got.emplace_back(m.score, m.index);
    std::vector<std::pair<int, std::size_t>> expected = {{84, kRun + 404}, {81, 7}};
    for (std::size_t at = kFirstLonger; at < kFirstLonger + 8; ++at) expected.emplace_back(81, at);
    EXPECT_EQ(got, expected);
}

TEST_P(Lookup, TopOfBytesOffersTheShorterOnesAtTheEndWhenFewMatch) {
    // A sentence past one machine word over 8-bit text: the longer
    // paragraphs are taken one at a time, the shorter ones between them in
    // runs. Fewer than asked for match, so the best are never all found and
    // the shorter ones near the end (one the sentence holds verbatim, one
    // with a letter changed) must still be offered once the scan is done.
    const std::u32string sentence =
        U"a long sentence that is well past the width of a single machine word";
    ASSERT_GT(sentence.size(), std::size_t{64});
    const std::u32string held = sentence.substr(0, sentence.size() - 6);
    std::u32string changed = sentence.substr(3, sentence.size() - 10);
    changed[20] = U'#';
    std::vector<std::u32string> texts;
    texts.push_back(U"<<" + sentence.substr(0, 30) + U"##########" + sentence.substr(40) + U">>");
    for (int i = 0; i < 300; ++i) {
        texts.push_back(i % 3 == 0 ? U"short filler" : std::u32string(90, U'z'));
    }
    texts.push_back(changed);
    texts.emplace_back(90, U'y');
    texts.push_back(held);
    texts.emplace_back(U"tail");
    ParagraphList paragraphs;
    for (const std::u32string& text : texts) paragraphs.push_back(text);
    ASSERT_EQ(paragraphs.width(), quorvane::StoreWidth::Eight);
    for (const int level : {1, 70, 90}) {
        for (const std::size_t top : {std::size_t{2}, std::size_t{10}}) {
            const std::vector<Match> best = quorvane::findTopMatches(paragraphs, sentence, top, level, cpu());
            EXPECT_EQ(keysOf(best), keysOf(quorvane::findTopMatchesByFullScoring(paragraphs, sentence, top, level)))
                << "level " << level << ", top " << top;
            ASSERT_FALSE(best.empty());
            EXPECT_EQ(best.front().index, texts.size() - 2) << "level " << level << ", top " << top;
            EXPECT_EQ(best.front().score, 100);
        }
    }
}

TEST_P(Lookup, TopKeepsTheEarlierOfEqualScoresAtTheCut) {
    // Scores against "abcdefghij": 70, 90, 100, 100 (shorter than the
    // sentence, which holds it), 90, 0, and 94 for the shorter "abcdefghQ"
    // last: the paragraphs shorter than the sentence compete with their own
    // score, and the earlier of two equal ones stays at the cut whichever is
    // the shorter.
    const ParagraphList paragraphs = {U"QQQQabcdefgQQQQ", U"xxabcdefghiQxx", U"<abcdefghij>",
                                      U"abc", U"yyabcdefghiQyy", U"zzzzzzzzzzzzzz", U"abcdefghQ"};
    struct Case {
        std::size_t top;
        int level;
        std::vector<std::pair<int, std::size_t>> score_and_index;
    };
    const Case cases[] = {
        {1, 1, {{100, 2}}},
        {2, 1, {{100, 2}, {100, 3}}},
        {3, 1, {{100, 2}, {100, 3}, {94, 6}}},
        {4, 1, {{100, 2}, {100, 3}, {94, 6}, {90, 1}}},  // the cut between two 90s: the first stays
        {10, 1, {{100, 2}, {100, 3}, {94, 6}, {90, 1}, {90, 4}, {70, 0}}},
        {10, 0, {{100, 2}, {100, 3}, {94, 6}, {90, 1}, {90, 4}, {70, 0}}},  // never a score of 0, even asked
        {10, 80, {{100, 2}, {100, 3}, {94, 6}, {90, 1}, {90, 4}}},
        {10, 95, {{100, 2}, {100, 3}}},
        {2, 100, {{100, 2}, {100, 3}}},
        {1, 100, {{100, 2}}},
    };
    for (const Case& c : cases) {
        std::vector<std::pair<int, std::size_t>> got;
        for (const Match& m : quorvane::findTopMatches(paragraphs, U"abcdefghij", c.top, c.level, cpu())) {
            got.emplace_back(m.score, m.index);
        }
        EXPECT_EQ(got, c.score_and_index) << "top " << c.top << ", level " << c.level;
    }
}

TEST_P(Lookup, TopTakesAnEarlierShorterParagraphOverALaterLongerOneOfItsScore) {
    // The shorter ones are scored after the others: an equal score must
    // still go to the one earlier in the file, before and after the cut.
    const std::u32string sentence = U"abcdefghij";
    const ParagraphList paragraphs = {U"zzz", U"abcdefghQ", U"bcdefghijQQQQ", U"abcdefghQ"};
    ASSERT_EQ(quorvane::partialRatio(U"abcdefghQ", sentence),
              quorvane::partialRatio(U"bcdefghijQQQQ", sentence));
    const std::vector<Match> one = quorvane::findTopMatches(paragraphs, sentence, 1, 1, cpu());
    ASSERT_EQ(one.size(), 1U);
    EXPECT_EQ(one[0].index, 1U);
    EXPECT_EQ(one[0].stretch.start, 0U);  // the whole of the shorter paragraph
    EXPECT_EQ(one[0].stretch.end, 9U);
    EXPECT_EQ(one[0].line, 2U);
    const std::vector<Match> two = quorvane::findTopMatches(paragraphs, sentence, 2, 1, cpu());
    ASSERT_EQ(two.size(), 2U);
    EXPECT_EQ(two[1].index, 2U);
}

INSTANTIATE_TEST_SUITE_P(Levels, Lookup, test_support::everyLevelHere(),
                         test_support::levelParamName);
INSTANTIATE_TEST_SUITE_P(Levels, FilterEdgesAgainstFullScoring, test_support::everyLevelHere(),
                         test_support::levelParamName);

}  // namespace

namespace {

// The score the scorer gives a paragraph shorter than the sentence at the
// bar `at_least`, read in the store's width `CharT` (the text must fit it).
template <class CharT>
int shorterScore(quorvane::ShorterParagraphScorer& scorer, const std::u32string& paragraph,
                 int at_least) {
    const std::basic_string<CharT> narrow(paragraph.begin(), paragraph.end());
    return scorer.score(std::basic_string_view<CharT>(narrow), at_least);
}

TEST(LetterSketches, BoundWhatAParagraphCannotShareFromBelow) {
    // Each bit of a paragraph's sketch that a sentence's lacks must be one
    // of its letters past the times the sentence holds that letter: few
    // letters, so that they repeat past the times a sketch counts, over
    // lists built in one go and one paragraph at a time, 16 and 32 bits
    // wide, with paragraphs on both sides of the longest sketched.
    const std::u32string alphabets[] = {U"中文的一", U"中文\U0001F600\U0002F600x"};
    const auto sketchOf = [](const std::u32string& text) {
        ParagraphList::LetterSketch sketch;
        for (std::size_t i = 0; i < text.size(); ++i) {
            sketch.add(text[i], static_cast<std::size_t>(std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(i), text[i])));
        }
        return sketch;
    };
    const auto bits = [](std::uint64_t word) { return static_cast<std::size_t>(__builtin_popcountll(word)); };
    std::mt19937 rng(5);
    for (const std::u32string& alphabet : alphabets) {
        std::uniform_int_distribution<std::size_t> length(0, ParagraphList::kSketchedBelow + 4);
        std::vector<std::u32string> texts;
        ParagraphList one_at_a_time;
        for (int i = 0; i < 300; ++i) {
            texts.push_back(test_support::randomText(rng, alphabet, length(rng)));
            if (texts.back().empty()) continue;  // not a paragraph
            one_at_a_time.push_back(texts.back());
        }
        texts.erase(std::remove(texts.begin(), texts.end(), std::u32string()), texts.end());
        std::u32string joined;
        for (const std::u32string& text : texts) joined += text + U"\n";
        const ParagraphList in_one_go = quorvane::splitParagraphs(joined);
        for (const ParagraphList* list : {static_cast<const ParagraphList*>(&one_at_a_time), &in_one_go}) {
            ASSERT_EQ(list->size(), texts.size());
            ASSERT_TRUE(list->keepsShortParagraphs());
            std::size_t kept = 0;
            for (std::size_t n = 1; n < ParagraphList::kSketchedBelow; ++n) {
                const ParagraphList::ShortParagraphs group = list->shortParagraphsOf(n);
                kept += group.size;
                for (std::size_t i = 0; i < group.size; ++i) {
                    if (i > 0) {
                        EXPECT_LT(group.starts[i - 1], group.starts[i]) << "length " << n;
                    }
                    const std::size_t at = list->indexStartingAt(group.starts[i]);
                    ASSERT_LT(at, texts.size());
                    EXPECT_EQ(list->visitStore([&](auto, const auto& ends) { return quorvane::paragraphStart(ends, at); }),
                              group.starts[i]);
                    const std::u32string& text = texts[at];
                    ASSERT_EQ(text.size(), n);
                    const ParagraphList::LetterSketch& sketch = group.sketches[i];
                    for (int round = 0; round < 20; ++round) {
                        const std::u32string sentence = test_support::randomText(rng, alphabet, length(rng));
                        std::size_t shared = 0;
                        for (const char32_t c : alphabet) {
                            shared += static_cast<std::size_t>(std::min(std::count(text.begin(), text.end(), c),
                                                                        std::count(sentence.begin(), sentence.end(), c)));
                        }
                        const ParagraphList::LetterSketch held = sketchOf(sentence);
                        EXPECT_LE(bits(sketch.words[0] & ~held.words[0]) + bits(sketch.words[1] & ~held.words[1]),
                                  text.size() - shared)
                            << "paragraph of " << n << ", sentence of " << sentence.size();
                    }
                }
            }
            EXPECT_EQ(kept, static_cast<std::size_t>(std::count_if(texts.begin(), texts.end(), [](const std::u32string& text) {
                          return text.size() < ParagraphList::kSketchedBelow;
                      })));
        }
    }
}

TEST(LetterSketches, ALargeListSortedOnSeveralThreadsKeepsEachParagraphInItsPlace) {
    // Enough paragraphs for the sort by length to be cut into runs: every
    // one under its own length once, in list order, with the sketch it has
    // in a list of its own.
    std::mt19937 rng(11);
    std::uniform_int_distribution<std::size_t> length(1, 9);
    std::u32string joined;
    std::vector<std::u32string> texts(600000);
    for (std::u32string& text : texts) {
        text = test_support::randomText(rng, U"中文的一是", length(rng));
        joined += text + U"\n";
    }
    const ParagraphList paragraphs = quorvane::splitParagraphs(joined);
    ASSERT_TRUE(paragraphs.keepsShortParagraphs());
    std::vector<bool> met(texts.size(), false);
    for (std::size_t n = 1; n < ParagraphList::kSketchedBelow; ++n) {
        const ParagraphList::ShortParagraphs group = paragraphs.shortParagraphsOf(n);
        std::size_t last_at = 0;
        for (std::size_t i = 0; i < group.size; ++i) {
            const std::size_t at = paragraphs.indexStartingAt(group.starts[i]);
            ASSERT_LT(at, texts.size());
            ASSERT_EQ(texts[at].size(), n);
            ASSERT_FALSE(met[at]);
            met[at] = true;
            if (i > 0) {
                ASSERT_LT(last_at, at);
            }
            last_at = at;
            if (at % 1009 == 0) {
                const ParagraphList alone{texts[at]};
                const ParagraphList::LetterSketch& own = alone.shortParagraphsOf(n).sketches[0];
                EXPECT_EQ(group.sketches[i].words[0], own.words[0]) << "paragraph " << at;
                EXPECT_EQ(group.sketches[i].words[1], own.words[1]) << "paragraph " << at;
            }
        }
    }
    EXPECT_EQ(std::count(met.begin(), met.end(), false), 0);
}

TEST(LetterSketches, AShortParagraphIsFoundAgainFromItsStartPastEmptyOnes) {
    // Empty paragraphs end where the next one starts: the one found from a
    // start must be the one that holds it, with 32- and 64-bit ends.
    for (const bool long_ends : {false, true}) {
        ParagraphList list;
        const std::vector<std::u32string> texts = {U"", U"中文", U"", U"", U"的一", U"x", U"", U"是"};
        for (const std::u32string& text : texts) list.push_back(text);
        if (long_ends) list.useLongEnds();
        ASSERT_TRUE(list.keepsShortParagraphs());
        std::size_t found = 0;
        for (std::size_t n = 1; n < ParagraphList::kSketchedBelow; ++n) {
            const ParagraphList::ShortParagraphs group = list.shortParagraphsOf(n);
            for (std::size_t i = 0; i < group.size; ++i) {
                const std::size_t at = list.indexStartingAt(group.starts[i]);
                ASSERT_LT(at, texts.size());
                EXPECT_EQ(texts[at].size(), n) << "start " << group.starts[i] << (long_ends ? ", 64-bit ends" : "");
                EXPECT_EQ(list[at].str(), texts[at]);
                ++found;
            }
        }
        EXPECT_EQ(found, 4U);
    }
}

TEST(ShorterParagraphScorer, ReachesTheBarExactlyWhenTheFullScoreDoes) {
    // Random paragraphs shorter than the sentence, at bars from low to
    // verbatim: whatever scores at least the bar must come back with its
    // score, whatever is left out must score below it. Sentences around a
    // machine word, and paragraphs from one code point to one short of the
    // sentence, put the stretches at every edge of the spans.
    struct Case {
        const char* name;
        std::u32string alphabet;
        std::size_t sentence_length;
        bool fits_sixteen_bits;
        bool fits_eight_bits;
    };
    const Case cases[] = {
        {"two letters, short", U"ab", 9, true, true},
        {"dna, one word", U"acgt", 40, true, true},
        {"dna, a full word", U"acgt", 64, true, true},
        {"dna, past one word", U"acgt", 65, true, true},
        {"prose letters", U"etaoin shrdlu", 50, true, true},
        {"wide", U"中文的一是\U0001F600", 30, false, false},
        {"sixteen bits", U"中文的一是了", 24, true, false},
    };
    const int bars[] = {1, 30, 50, 67, 70, 75, 80, 90, 99, 100};
    for (const Case& c : cases) {
        std::mt19937 rng(77);
        std::uniform_int_distribution<std::size_t> length(1, c.sentence_length - 1);
        for (int round = 0; round < 150; ++round) {
            const std::u32string sentence = test_support::randomText(rng, c.alphabet, c.sentence_length);
            quorvane::ShorterParagraphScorer scorer(sentence);
            // Half the paragraphs a stretch of the sentence with a few letters
            // changed, so that many come close to the bars.
            std::u32string paragraph = test_support::randomText(rng, c.alphabet, length(rng));
            if (round % 2 == 0) {
                const std::size_t n = paragraph.size();
                const std::size_t from = std::uniform_int_distribution<std::size_t>(0, c.sentence_length - n)(rng);
                paragraph = sentence.substr(from, n);
                paragraph[std::uniform_int_distribution<std::size_t>(0, n - 1)(rng)] = c.alphabet[0];
            }
            const int full = quorvane::partialRatio(paragraph, sentence);
            for (const int bar : bars) {
                std::vector<int> got{shorterScore<char32_t>(scorer, paragraph, bar)};
                if (c.fits_sixteen_bits) got.push_back(shorterScore<char16_t>(scorer, paragraph, bar));
                if (c.fits_eight_bits) got.push_back(shorterScore<unsigned char>(scorer, paragraph, bar));
                for (const int score : got) {
                    if (full >= bar) {
                        EXPECT_EQ(score, full) << c.name << ", bar " << bar << ", round " << round;
                    } else {
                        EXPECT_LT(score, bar) << c.name << ", bar " << bar << ", round " << round;
                    }
                }
            }
        }
    }
}

}  // namespace
