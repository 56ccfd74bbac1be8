// The fold and lookups over folded text, against the definition applied by
// brute force: each paragraph folded alone, scored by the reference, its
// stretch mapped back through the origins of the folded code points.

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "lookup/lookup.h"
#include "lookup/unfold.h"
#include "reference/partial_ratio.h"
#include "test_support.h"
#include "text/fold.h"
#include "text/utf8.h"

namespace {

using quorvane::foldText;
using quorvane::Match;
using quorvane::ParagraphList;

std::string utf8(std::u32string_view text) { return quorvane::encodeUtf8(text); }

struct FoldCase {
    const char* why;
    std::u32string text;
    std::u32string folded;
};

TEST(Fold, EachRuleOnItsOwn) {
    const FoldCase cases[] = {
        {"full-width letters and digits", U"ＡＢＣ１２３", U"abc123"},
        {"full case folding, not lower-casing", U"Straße ΣΑΣ", U"strasse σασ"},
        {"compatibility forms", U"ﬁne ① ㈱", U"fine 1株"},
        {"traditional to simplified by character", U"清明時節雨紛紛", U"清明时节雨纷纷"},
        {"punctuation removed, of any width", U"路上，行人。欲断魂！", U"路上行人欲断魂"},
        {"ASCII punctuation between words", U"Hello, World!", U"hello world"},
        {"runs of white space become one space", U"a \t\u3000 b", U"a b"},
        {"no space at the ends", U"  lead and trail\t", U"lead and trail"},
        {"no space next to Han", U"中 文 a 中", U"中文a中"},
        {"no space next to kana or Hangul", U"ひら がな カタ カナ 한국 어", U"ひらがなカタカナ한국어"},
        {"punctuation between spaces leaves one run", U"a , b", U"a b"},
        {"a space NFKC makes counts as white space", U"x\u00A8y", U"x \u0308y"},
        {"nothing but punctuation and spaces", U" ，。!? ", U""},
        {"left alone", U"abc 123 xyz", U"abc 123 xyz"},
        {"beyond 16 bits", U"\U0001D400\U0001D41A", U"aa"},  // mathematical bold A, a
    };
    for (const FoldCase& c : cases) {
        EXPECT_EQ(utf8(foldText(c.text)), utf8(c.folded)) << c.why;
    }
}

TEST(Fold, OriginsNameTheCodePointEachFoldedOneCameFrom) {
    // "Ａ，  b中 文ß": Ａ→a (0), ， removed, the two spaces one (2), b (4),
    // 中 (5), the space beside Han dropped, 文 (7), ß→ss (8, 8).
    const std::u32string original = U"Ａ，  b中 文ß";
    const quorvane::FoldedText folded = quorvane::foldWithOrigins(std::u32string_view(original));
    EXPECT_EQ(utf8(folded.text), utf8(U"a b中文ss"));
    EXPECT_EQ(folded.origins, (std::vector<std::size_t>{0, 2, 4, 5, 7, 8, 8}));

    struct SpanCase {
        std::size_t first, last;
        std::pair<std::size_t, std::size_t> span;
    };
    const SpanCase spans[] = {
        {0, 0, {0, 1}}, {0, 2, {0, 5}}, {1, 1, {2, 3}}, {3, 4, {5, 8}}, {5, 6, {8, 9}}, {2, 5, {4, 9}},
    };
    for (const SpanCase& c : spans) {
        EXPECT_EQ(quorvane::originalSpan(std::u32string_view(original), c.first, c.last), c.span)
            << c.first << ".." << c.last;
    }
}

TEST(Fold, ListFoldsEachParagraphAloneAndWidensWhereItMust) {
    const std::vector<std::vector<std::u32string>> lists = {
        {U"Plain ASCII, words.", U"", U"!!!", U"  spaced  out  "},
        // µ folds to U+03BC and ¼ to "1⁄4": an 8-bit store folds into a 16-bit one.
        {U"5 \u00B5m", U"\u00BC cup"},
        // 鑀 folds to U+30FAD: a 16-bit store holds it as a stand-in.
        {U"鑀 and 時", U"時間 \U00030FAD"},
        {U"\U0001F600 wide já", U"ÀÉ"},
        // Bytes that fold to several beyond the first eight: sized with the rest.
        {std::u32string(13, U'a') + U"ßß ¼ ´x", U"Straße, Maße und Grüße"},
        // U+FDFA folds to 18 code points, and the store is sized for them.
        {std::u32string(300, U'\uFDFA'), U"x", std::u32string(50, U'\uFDFA')},
    };
    for (const std::vector<std::u32string>& texts : lists) {
        ParagraphList paragraphs;
        for (const std::u32string& text : texts) paragraphs.push_back(text);
        const ParagraphList folded = quorvane::foldParagraphs(paragraphs);
        ASSERT_EQ(folded.size(), paragraphs.size());
        // On several threads, a run of paragraphs each (more threads than
        // paragraphs too), the same store.
        for (const std::size_t threads : {std::size_t{2}, std::size_t{3}, std::size_t{7}}) {
            EXPECT_EQ(quorvane::foldParagraphs(paragraphs, threads), folded) << threads << " threads";
            EXPECT_EQ(quorvane::foldParagraphs(paragraphs, threads).width(), folded.width());
        }
        // As narrow as it can be: 16 bits where a code point folds above
        // U+00FF, and never wider than the collection.
        const bool folds_above_a_byte =
            std::any_of(texts.begin(), texts.end(), [](const std::u32string& text) {
                const std::u32string f = foldText(text);
                return std::any_of(f.begin(), f.end(), [](char32_t c) { return c > 0xFF; });
            });
        const quorvane::StoreWidth expected_width =
            paragraphs.width() == quorvane::StoreWidth::ThirtyTwo ? quorvane::StoreWidth::ThirtyTwo
            : folds_above_a_byte                                  ? quorvane::StoreWidth::Sixteen
                                                                  : quorvane::StoreWidth::Eight;
        EXPECT_EQ(folded.width(), expected_width) << utf8(texts[0]);
        for (std::size_t i = 0; i < texts.size(); ++i) {
            EXPECT_EQ(utf8(folded[i].str()), utf8(quorvane::withStandIns(foldText(texts[i]), folded)))
                << utf8(texts[i]);
        }
    }
}

// The brute-force side: every paragraph folded on its own, scored by the
// reference on the folded texts, its stretch mapped back by the origins.
struct Expected {
    int score;
    std::size_t index;
    std::size_t start;
    std::size_t end;
    friend bool operator==(const Expected& a, const Expected& b) {
        return std::tie(a.score, a.index, a.start, a.end) == std::tie(b.score, b.index, b.start, b.end);
    }
    friend std::ostream& operator<<(std::ostream& out, const Expected& e) {
        return out << "(" << e.score << ", #" << e.index << ", " << e.start << ".." << e.end << ")";
    }
};

std::vector<Expected> keysOf(const std::vector<Match>& matched) {
    std::vector<Expected> keys;
    for (const Match& m : matched) keys.push_back({m.score, m.index, m.stretch.start, m.stretch.end});
    return keys;
}

std::vector<Expected> bruteForce(const std::vector<std::u32string>& texts,
                                 std::u32string_view folded_sentence, int level,
                                 std::optional<std::size_t> top) {
    const quorvane::PartialRatioScorer scorer(folded_sentence);
    std::vector<Expected> found;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        const quorvane::FoldedText folded = quorvane::foldWithOrigins(std::u32string_view(texts[i]));
        if (folded.text.empty()) continue;  // never listed
        if (!top && folded.text.size() < folded_sentence.size()) continue;
        const quorvane::ScoredStretch scored = scorer.scoreWithStretch(folded.text);
        if (scored.score < std::max(level, top ? 1 : 0)) continue;
        found.push_back({scored.score, i, folded.origins[scored.stretch.start],
                         folded.origins[scored.stretch.end - 1] + 1});
    }
    if (top) {
        std::stable_sort(found.begin(), found.end(),
                         [](const Expected& a, const Expected& b) { return a.score > b.score; });
        if (found.size() > *top) found.resize(*top);
    }
    return found;
}

TEST(Fold, OnlyAFewBytesFoldToMoreOrWider) {
    // The sizing of an 8-bit folded store looks up only the bytes that are
    // not ASCII; ASCII must fold to at most one code point of a byte.
    for (char32_t c = 0; c < 0x80; ++c) {
        std::u32string out;
        quorvane::foldAlone(c, out);
        EXPECT_LE(out.size(), 1U) << static_cast<unsigned>(c);
        EXPECT_TRUE(out.empty() || out[0] <= 0xFF) << static_cast<unsigned>(c);
    }
}

TEST(Fold, NarrowStoresFoldAsEachParagraphAlone) {
    // Paragraphs of random code points, those the space rule turns on
    // drawn most often: white space, punctuation, what folds to nothing or
    // to several (¨ and U+FDFA to spaces among letters, ㈠ to a Han
    // character), space-free scripts. A narrow store folds them apart from
    // foldText, so every paragraph is held against it, on one thread and on
    // several; 8-bit stores fold into 8 or, where µ or ¼ fold above a byte,
    // 16 bits.
    struct Alphabet {
        const char* name;
        std::u32string common;
        bool any_byte;             // also any code point up to U+00FF
        bool fold_within_a_byte;   // leave out those that fold above U+00FF
        quorvane::StoreWidth width;
    };
    const std::u32string byte_common = U" \t\u00A0\u0085,.!-'a1Z\u00A8\u00B4\u00DF\u00AD\u00C0\u00B8";
    const Alphabet alphabets[] = {
        {"bytes folding to bytes", byte_common, true, true, quorvane::StoreWidth::Eight},
        {"any bytes", byte_common, true, false, quorvane::StoreWidth::Eight},
        {"16 bits", byte_common + U"時时雨あカ한\u3000。，Ａ①\uFDFA\u3220鑀\u200B", false, false,
         quorvane::StoreWidth::Sixteen},
    };
    std::mt19937 rng(8);
    std::uniform_int_distribution<int> any_byte(0, 0xFF);
    std::uniform_int_distribution<int> coin(0, 2);
    std::uniform_int_distribution<std::size_t> length(0, 12);
    for (const Alphabet& alphabet : alphabets) {
        std::uniform_int_distribution<std::size_t> from_common(0, alphabet.common.size() - 1);
        for (int round = 0; round < 40; ++round) {
            std::vector<std::u32string> texts(1 + length(rng) * 3);
            ParagraphList paragraphs;
            for (std::u32string& text : texts) {
                for (std::size_t n = length(rng); text.size() < n;) {
                    const char32_t c = alphabet.any_byte && coin(rng) == 0
                                           ? static_cast<char32_t>(any_byte(rng))
                                           : alphabet.common[from_common(rng)];
                    const std::u32string folded = foldText(std::u32string(1, c));
                    const bool wider = std::any_of(folded.begin(), folded.end(),
                                                   [](char32_t f) { return f > 0xFF; });
                    if (alphabet.fold_within_a_byte && wider) continue;
                    text.push_back(c);
                }
                paragraphs.push_back(text);
            }
            ASSERT_LE(paragraphs.width(), alphabet.width) << alphabet.name;
            for (const std::size_t threads : {std::size_t{1}, std::size_t{3}}) {
                const ParagraphList folded = quorvane::foldParagraphs(paragraphs, threads);
                ASSERT_EQ(folded.size(), texts.size());
                if (alphabet.fold_within_a_byte) {
                    EXPECT_EQ(folded.width(), quorvane::StoreWidth::Eight);
                }
                for (std::size_t i = 0; i < texts.size(); ++i) {
                    EXPECT_EQ(utf8(folded[i].str()), utf8(quorvane::withStandIns(foldText(texts[i]), folded)))
                        << alphabet.name << ": paragraph " << i << " of round " << round << ", "
                        << threads << " threads";
                }
            }
        }
    }
}

TEST(Fold, StandInsMatchTheCodePointsTheyStandFor) {
    // 鑀 folds to U+30FAD, held in a 16-bit store as a stand-in: a sentence
    // of either finds it; a wide code point that is nobody's fold finds
    // nothing there, and a 32-bit store holds U+30FAD itself.
    ParagraphList narrow;
    narrow.push_back(U"鑀鑀 and 金");
    ParagraphList wide;
    wide.push_back(U"鑀鑀 and 金 😀");
    for (const ParagraphList* paragraphs : {&narrow, &wide}) {
        const ParagraphList folded = quorvane::foldParagraphs(*paragraphs);
        EXPECT_EQ(folded.width() == quorvane::StoreWidth::ThirtyTwo, paragraphs == &wide);
        for (const std::u32string_view sentence : {U"鑀鑀", U"\U00030FAD\U00030FAD", U"鑀\U00030FAD"}) {
            const std::vector<Match> found = quorvane::unfoldMatches(
                *paragraphs,
                quorvane::findMatches(folded, quorvane::withStandIns(foldText(sentence), folded), 100));
            ASSERT_EQ(found.size(), 1U) << utf8(sentence);
            EXPECT_EQ(found[0].stretch.start, 0U);
            EXPECT_EQ(found[0].stretch.end, 2U);
        }
        EXPECT_TRUE(quorvane::findMatches(folded, quorvane::withStandIns(U"\U0002B749", folded), 70).empty());
    }
    // A stand-in is Han, so no space is kept beside it.
    const ParagraphList folded = quorvane::foldParagraphs(narrow);
    EXPECT_EQ(folded[0], quorvane::withStandIns(U"\U00030FAD\U00030FADand金", folded));
}

TEST(Fold, FoldedLookupsAgreeWithBruteForceMappedBack) {
    // Pieces of text in several forms of the same letters, with punctuation
    // and spaces of every kind.
    const std::vector<std::u32string> pieces = {
        U"a", U"b", U"A", U"Ｂ", U"c", U"ß", U"ss", U"時", U"时", U"節", U"节", U"雨",
        U"，", U"。", U",", U"!", U" ", U"  ", U"\u3000", U"\t", U"ﬁ", U"fi", U"①", U"1",
        // Folded to U+30FAD, and U+30FAD itself: a stand-in in a narrow store.
        U"鑀", U"\U00030FAD", U"µ",
    };
    std::mt19937 rng(20);
    std::uniform_int_distribution<std::size_t> piece(0, pieces.size() - 1);
    std::uniform_int_distribution<std::size_t> length(0, 14);
    std::uniform_int_distribution<std::size_t> count(1, 25);
    const auto randomText = [&](std::size_t pieces_in) {
        std::u32string text;
        for (std::size_t i = 0; i < pieces_in; ++i) text += pieces[piece(rng)];
        return text;
    };
    std::size_t listed = 0;
    for (int round = 0; round < 300; ++round) {
        std::vector<std::u32string> texts(count(rng));
        ParagraphList paragraphs;
        for (std::u32string& text : texts) {
            text = randomText(1 + length(rng));
            paragraphs.push_back(text);
        }
        const std::u32string sentence = foldText(randomText(1 + length(rng) / 2));
        if (sentence.empty()) continue;
        const ParagraphList folded = quorvane::foldParagraphs(paragraphs, 1 + static_cast<std::size_t>(round % 4));
        const std::u32string held = quorvane::withStandIns(sentence, folded);
        for (const int level : {70, 80, 90, 100}) {
            const std::vector<Expected> expected = bruteForce(texts, sentence, level, std::nullopt);
            listed += expected.size();
            EXPECT_EQ(keysOf(quorvane::unfoldMatches(
                          paragraphs, quorvane::findMatches(folded, held, level))),
                      expected)
                << "level " << level << ", round " << round << ", sentence " << utf8(sentence);
        }
        for (const std::size_t top : {std::size_t{1}, std::size_t{4}, texts.size() + 1}) {
            EXPECT_EQ(keysOf(quorvane::unfoldMatches(
                          paragraphs, quorvane::findTopMatches(folded, held, top))),
                      bruteForce(texts, sentence, 0, top))
                << "top " << top << ", round " << round << ", sentence " << utf8(sentence);
        }
    }
    EXPECT_GT(listed, 100U);  // the rounds must reach the listing, not only the no-match line
}

TEST(Fold, UnfoldedMatchesCarryTheOriginalParagraphAndLine) {
    ParagraphList paragraphs;
    paragraphs.push_back(U"清明时节雨纷纷，路上行人欲断魂。");
    paragraphs.push_back(U"，。");  // folds to nothing: never listed, not even by the best few
    paragraphs.push_back(U"Hello, World!");
    const ParagraphList folded = quorvane::foldParagraphs(paragraphs);
    const std::u32string sentence = foldText(U"清明時節雨紛紛,路上的行人欲斷魂");
    const std::vector<Match> top =
        quorvane::unfoldMatches(paragraphs, quorvane::findTopMatches(folded, sentence, 3));
    ASSERT_EQ(top.size(), 1U);
    EXPECT_EQ(top[0].index, 0U);
    EXPECT_EQ(top[0].line, 1U);
    EXPECT_EQ(utf8(top[0].paragraph.str()), utf8(paragraphs[0].str()));
    // The whole paragraph, which is shorter folded than the sentence, up to
    // its last character before the full stop.
    EXPECT_EQ(top[0].stretch.start, 0U);
    EXPECT_EQ(top[0].stretch.end, 15U);
}

}  // namespace
