#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <ostream>
#include <random>
#include <string>
#include <type_traits>
#include <vector>

#include "match/level_matcher.h"
#include "reference_partial_ratio.h"
#include "level_params.h"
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
    std::size_t min_sentence = 1;
};

// The matcher's best stretch as a pair, to compare with the reference's.
std::pair<std::size_t, std::size_t> stretchOf(const quorvane::LevelMatcher& matcher) {
    return {matcher.lastStretch().start, matcher.lastStretch().end};
}

// One matcher for a sentence and threshold at each instruction level this
// processor has: every check below is made of each of them, so that every
// form of every kernel is held against the definition, while the
// definition's score, the costly part, is worked out once.
class MatchersAtEveryLevel {
public:
    MatchersAtEveryLevel(std::u32string_view sentence, int thresh) {
        for (const quorvane::cpu::Level level : test_support::levelsHere()) {
            matchers_.push_back(std::make_unique<quorvane::LevelMatcher>(sentence, thresh, level));
            names_.push_back(test_support::levelName(level));
        }
    }
    // f(matcher, name of its level) for each.
    template <class F>
    void forEach(F f) {
        for (std::size_t i = 0; i < matchers_.size(); ++i) f(*matchers_[i], names_[i]);
    }

private:
    std::vector<std::unique_ptr<quorvane::LevelMatcher>> matchers_;
    std::vector<std::string> names_;
};

// The matcher against `expected` for one paragraph, held 32, 16 and 8 bits
// wide where it fits; `stretch` is the reference's. Defined further down,
// with the same for the matcher of each level.
void expectListedAsDefined(quorvane::LevelMatcher& matcher, const std::u32string& paragraph,
                           std::optional<int> expected,
                           std::pair<std::size_t, std::size_t> stretch, const std::string& what);
void expectListedAsDefined(MatchersAtEveryLevel& matchers, const std::u32string& paragraph,
                           std::optional<int> expected,
                           std::pair<std::size_t, std::size_t> stretch, const std::string& what);

void PrintTo(const RandomCase& c, std::ostream* os) { *os << c.name; }

class LevelMatcherAgainstReference : public testing::TestWithParam<RandomCase> {};

TEST_P(LevelMatcherAgainstReference, ListsExactlyWhatTheDefinitionLists) {
    const RandomCase& c = GetParam();
    std::mt19937 rng(424242);
    std::uniform_int_distribution<std::size_t> sentence_length(c.min_sentence, c.max_sentence);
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
        // As long as the sentence, with some characters changed in place.
        std::u32string changed = sentence;
        for (std::size_t i = 0; i < changed.size(); i += 1 + sentence_length(rng) % 4) {
            changed[i] = c.alphabet[i % c.alphabet.size()];
        }
        paragraphs.push_back(changed);
        for (const int thresh : {100, 90, 80, 70, 50, 1}) {
            MatchersAtEveryLevel matcher(sentence, thresh);
            for (const std::u32string& paragraph : paragraphs) {
                ASSERT_NO_FATAL_FAILURE(expectListedAsDefined(
                    matcher, paragraph, expectedListing(paragraph, sentence, thresh),
                    reference::bestStretch(paragraph, sentence),
                    "threshold " + std::to_string(thresh) + ", sentence length " +
                        std::to_string(sentence.size()) + ", paragraph length " +
                        std::to_string(paragraph.size())));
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
                    // Sentences of about one and two machine words, and a
                    // long one outside the Basic Multilingual Plane.
                    RandomCase{"one_word_boundary", U"abcd", 70, 30, 30, 58},
                    RandomCase{"two_word_boundary", U"ab中", 134, 30, 10, 122},
                    RandomCase{"astral", U"😀😁𠀀a", 70, 40, 20, 60},
                    // Sentences of several words in paragraphs long enough
                    // for the indel bound to cut them into pieces.
                    RandomCase{"dna_several_words", U"acgt", 200, 700, 3, 130},
                    // U+0161 shares its low byte with "a": 8-bit paragraphs
                    // against sentences that do not fit in 8 bits.
                    RandomCase{"latin1_or_wider", U"a\u00e1\u0161", 20, 30, 150},
                    // Sentences of two or three words, in text with runs of
                    // one character (spaces, a rule drawn in box characters)
                    // and a few ideographs; and in text of 8-bit letters.
                    RandomCase{"long_with_runs", U"    \u2500\u2500\u2500ab\u4e2d\u6587", 130, 60, 12, 65},
                    RandomCase{"long_latin1", U"ab cd\u00e9", 130, 60, 12, 65}),
    [](const testing::TestParamInfo<RandomCase>& named) { return std::string(named.param.name); });

// Paragraphs in which several stretches reach the best similarity.
struct TieCase {
    const char* name;
    std::u32string sentence;
    std::u32string paragraph;
    int score;
    std::size_t start;
    std::size_t end;
};

void PrintTo(const TieCase& c, std::ostream* os) { *os << c.name; }

class LevelMatcherTies : public testing::TestWithParam<TieCase> {};

TEST_P(LevelMatcherTies, BestStretchStartsFirstThenIsShortest) {
    const TieCase& c = GetParam();
    const std::pair<std::size_t, std::size_t> expected{c.start, c.end};
    ASSERT_EQ(reference::bestStretch(c.paragraph, c.sentence), expected);
    for (const int thresh : {c.score, 1}) {
        MatchersAtEveryLevel(c.sentence, thresh)
            .forEach([&](quorvane::LevelMatcher& matcher, const std::string& cpu) {
                SCOPED_TRACE(cpu);
                ASSERT_EQ(matcher.match(c.paragraph), std::optional<int>(c.score))
                    << "threshold " << thresh;
                EXPECT_EQ(stretchOf(matcher), expected) << "threshold " << thresh;
                const std::u16string narrow(c.paragraph.begin(), c.paragraph.end());
                ASSERT_EQ(matcher.match(quorvane::ParagraphView(std::u16string_view(narrow))),
                          std::optional<int>(c.score));
                EXPECT_EQ(stretchOf(matcher), expected) << "16-bit, threshold " << thresh;
            });
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LevelMatcherTies,
    testing::Values(
        // "xabc" at 0, "abcY" at 1, "xabc" at 5 and "abcZ" at 6 all give 3/4.
        TieCase{"equal_windows_first_wins", U"abcd", U"xabcYxabcZx", 75, 0, 4},
        // The prefix "ab" and the window "abXXXc" both give 1/2.
        TieCase{"same_start_shorter_wins", U"abcdef", U"abXXXcYYYY", 50, 0, 2},
        // The suffixes "hQQQQQij" and "ij" both give 1/3; the shorter is met first.
        TieCase{"suffixes_longer_wins", U"abcdefghij", U"QQQQQQQQQQQQhQQQQQij", 33, 12, 20},
        // The window "QQQabc" and the suffix "ef" both give 1/2.
        TieCase{"window_beats_equal_suffix", U"abcdef", U"QQQQQQQabcXXXQQQQQef", 50, 4, 10},
        TieCase{"first_verbatim_occurrence", U"ab", U"xabyab", 100, 1, 3},
        // Equal lengths: "aaab" of the sentence gives 4/5 against the whole
        // paragraph, more than any stretch of the paragraph (8/11 at best).
        TieCase{"equal_lengths_other_way_better", U"aaabbb", U"aaaaba", 80, 0, 6},
        // Equal lengths, both ways 4/5: the paragraph's own stretch "aa".
        TieCase{"equal_lengths_tie_keeps_paragraph_stretch", U"aab", U"aaa", 80, 0, 2}),
    [](const testing::TestParamInfo<TieCase>& named) { return std::string(named.param.name); });

void expectListedAsDefined(quorvane::LevelMatcher& matcher, const std::u32string& paragraph,
                           std::optional<int> expected,
                           std::pair<std::size_t, std::size_t> stretch, const std::string& what) {
    const auto check = [&](quorvane::ParagraphView view, const char* width) {
        ASSERT_EQ(matcher.match(view), expected) << what << ", " << width;
        if (expected) {
            ASSERT_EQ(stretchOf(matcher), stretch) << what << ", " << width;
        }
    };
    const char32_t widest =
        paragraph.empty() ? 0 : *std::max_element(paragraph.begin(), paragraph.end());
    check(quorvane::ParagraphView(paragraph), "32-bit");
    // As a collection within the Basic Multilingual Plane is stored.
    if (widest > 0xFFFF) return;
    const std::u16string narrow(paragraph.begin(), paragraph.end());
    check(quorvane::ParagraphView(std::u16string_view(narrow)), "16-bit");
    // As a Latin-1 collection is.
    if (widest > 0xFF) return;
    const std::vector<unsigned char> bytes(paragraph.begin(), paragraph.end());
    check(quorvane::ParagraphView(quorvane::ByteText(bytes.data(), bytes.size())), "8-bit");
}

void expectListedAsDefined(MatchersAtEveryLevel& matchers, const std::u32string& paragraph,
                           std::optional<int> expected,
                           std::pair<std::size_t, std::size_t> stretch, const std::string& what) {
    matchers.forEach([&](quorvane::LevelMatcher& matcher, const std::string& cpu) {
        expectListedAsDefined(matcher, paragraph, expected, stretch, what + ", " + cpu);
    });
}

// The same with the listing rule applied to the reference's `score`: listed
// when it reaches `thresh`.
void expectListedAsDefined(MatchersAtEveryLevel& matchers, const std::u32string& paragraph,
                           int thresh, int score, std::pair<std::size_t, std::size_t> stretch,
                           const std::string& what) {
    expectListedAsDefined(matchers, paragraph,
                          score >= thresh ? std::optional<int>(score) : std::nullopt, stretch,
                          what + ", threshold " + std::to_string(thresh));
}

// m distinct letters, all within 8 bits; the filler, U+0020, is not among them.
std::u32string distinctLetters(std::size_t m) {
    std::u32string letters;
    for (std::size_t i = 0; i < m; ++i) letters.push_back(static_cast<char32_t>(0x21 + i));
    return letters;
}

// Sentence lengths on either side of one machine word, where the filters
// ahead of the stretches change.
constexpr std::size_t kEdgeLengths[] = {20, 63, 64, 65, 100};

TEST(LevelMatcherFilters, VerbatimSentenceAtEveryOffsetOfEveryLength) {
    // At 99 only the whole sentence passes, so a filter that leaves out a
    // single character of some stretch loses the paragraph.
    for (const std::size_t m : kEdgeLengths) {
        const std::u32string sentence = distinctLetters(m);
        for (const int thresh : {99, 90}) {
            MatchersAtEveryLevel matcher(sentence, thresh);
            for (const std::size_t n : {m + 1, m + 2, 2 * m - 1, 2 * m, 2 * m + 1, 3 * m + 2}) {
                for (std::size_t at = 0; at + m <= n; ++at) {
                    std::u32string paragraph(n, U' ');
                    paragraph.replace(at, m, sentence);
                    expectListedAsDefined(matcher, paragraph, thresh, 100, {at, at + m},
                                          "m " + std::to_string(m) + ", n " + std::to_string(n) +
                                              ", at " + std::to_string(at));
                }
            }
        }
    }
}

TEST(LevelMatcherFilters, StretchesThatJustPassOrJustFail) {
    // The sentence with `deleted` letters taken out singly and `inserted`
    // filler letters put in singly: each edit breaks as many bigrams as the
    // bigram bound allows for, so the bound is exact for it (bigram_bound.h),
    // and among the counts of deletions are those that leave the shortest
    // stretch that passes with no LCS to spare. Placed at the paragraph's
    // start, in its middle and at its end.
    for (const std::size_t m : kEdgeLengths) {
        const std::u32string sentence = distinctLetters(m);
        const std::u32string filler(m, U' ');
        std::vector<std::unique_ptr<MatchersAtEveryLevel>> matchers;
        const int thresholds[] = {90, 80, 70};
        for (const int thresh : thresholds) {
            matchers.push_back(std::make_unique<MatchersAtEveryLevel>(sentence, thresh));
        }
        for (std::size_t deleted = 0; 2 * deleted + 2 <= m; ++deleted) {
            for (const std::size_t inserted : {std::size_t{0}, std::size_t{1}, std::size_t{3}}) {
                if (2 * deleted + inserted + 2 > m) continue;
                std::u32string stretch;
                for (std::size_t i = 0; i < m; ++i) {
                    if (i % 2 == 0 || i >= 2 * deleted) stretch.push_back(sentence[i]);
                    if (i > 2 * deleted && i <= 2 * deleted + inserted) stretch.push_back(U' ');
                }
                for (const std::u32string& paragraph :
                     {stretch + filler, filler + stretch + filler, filler + stretch}) {
                    const int score = reference::partialRatio(paragraph, sentence);
                    const auto best = reference::bestStretch(paragraph, sentence);
                    for (std::size_t t = 0; t < matchers.size(); ++t) {
                        expectListedAsDefined(*matchers[t], paragraph, thresholds[t], score, best,
                                              "m " + std::to_string(m) + ", deleted " +
                                                  std::to_string(deleted) + ", inserted " +
                                                  std::to_string(inserted));
                    }
                }
            }
        }
    }
}

TEST(LevelMatcherFilters, WindowAtTheLargestIndelDistanceThatPasses) {
    // A window of the sentence's length with LCS lcs_needed[m] exactly: d
    // letters deleted singly near its start, d foreign ones put in singly
    // further on, so that no part of it is nearer the sentence than the
    // whole, at indel distance 2d, the most a passing stretch may have, and
    // with the least gain a passing window may have.
    // The filler is the sentence backwards: it shares every character with
    // the sentence, so that the counts rule nothing out, and one in order.
    for (const std::size_t m : {std::size_t{65}, std::size_t{100}, std::size_t{130}}) {
        const std::u32string sentence = distinctLetters(m);
        const std::u32string filler(sentence.rbegin(), sentence.rend());
        for (const int thresh : {90, 80, 70}) {
            const std::size_t needed = (static_cast<std::size_t>(thresh) * 2 * m + 199) / 200;
            const std::size_t d = m - needed;
            std::u32string window;
            for (std::size_t i = 0; i < m; ++i) {
                if (i % 2 == 0 || i >= 2 * d) window.push_back(sentence[i]);
                if (i > 2 * d && i <= 3 * d) window.push_back(U' ');
            }
            ASSERT_EQ(window.size(), m);
            MatchersAtEveryLevel matcher(sentence, thresh);
            // Amid the filler, and opening the paragraph, where it is the
            // first window and its prefixes do not pass; amid filler long
            // enough for the vector passes by end.
            std::u32string long_filler;
            while (long_filler.size() < 1024) long_filler += filler;
            for (const std::u32string& paragraph :
                 {filler + window + filler, window + filler, long_filler + window + long_filler}) {
                const int score = reference::partialRatio(paragraph, sentence);
                ASSERT_EQ(score, thresh) << "m " << m;
                expectListedAsDefined(matcher, paragraph, thresh, score,
                                      reference::bestStretch(paragraph, sentence),
                                      "m " + std::to_string(m) + ", at " +
                                          std::to_string(paragraph.find(window)));
            }
        }
    }
}

TEST(LevelMatcherFilters, LowThresholdsForASentenceOfSeveralWords) {
    // Where the threshold asks for less than a third of the sentence, a
    // passing stretch may gain nothing: the pass by end must rule nothing
    // out then. (Once it took a stretch of no gain for one of huge gain.)
    const std::u32string sentence =
        U"abababbaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaababbaaaaaaaaaaaaaaaaaaaaaa";
    const std::u32string paragraph =
        U"aabaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaabababbaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaababbbb";
    const int score = reference::partialRatio(paragraph, sentence);
    for (const int thresh : {0, 1, 20, 40, 60, 74, score}) {
        MatchersAtEveryLevel matcher(sentence, thresh);
        expectListedAsDefined(matcher, paragraph, thresh, score,
                              reference::bestStretch(paragraph, sentence),
                              "threshold " + std::to_string(thresh));
    }
}

TEST(LevelMatcherFilters, SentenceFoundAfterThePassByEndHasGoneFirst) {
    // Random text of the sentence's own four letters sends every paragraph
    // to the pass by end, which from then on runs ahead of the search for
    // the sentence: the paragraphs after those, holding the sentence
    // verbatim or damaged, must still come out as defined.
    std::mt19937 rng(8128);
    const std::u32string alphabet = U"acgt";
    const std::u32string sentence = randomText(rng, alphabet, 150);
    const auto holding = [&](std::size_t at) {
        std::u32string paragraph = randomText(rng, alphabet, 1100);
        paragraph.replace(at, sentence.size(), sentence);
        return paragraph;
    };
    for (const int thresh : {90, 70}) {
        MatchersAtEveryLevel matcher(sentence, thresh);
        std::vector<std::u32string> paragraphs;
        for (int i = 0; i < 6; ++i) paragraphs.push_back(randomText(rng, alphabet, 1100));
        for (const std::size_t at : {std::size_t{0}, std::size_t{480}, std::size_t{950}}) {
            paragraphs.push_back(holding(at));
        }
        paragraphs.push_back(test_support::textWithDamagedCopies(rng, alphabet, sentence, 1100));
        for (std::size_t i = 0; i < paragraphs.size(); ++i) {
            expectListedAsDefined(matcher, paragraphs[i], thresh,
                                  reference::partialRatio(paragraphs[i], sentence),
                                  reference::bestStretch(paragraphs[i], sentence),
                                  "threshold " + std::to_string(thresh) + ", paragraph " +
                                      std::to_string(i));
        }
    }
}

TEST(LevelMatcherFilters, PiecesOfTheSentenceAtTheEnds) {
    // The last k letters of the sentence opening the paragraph and its first
    // k closing it, the rest filler: the prefix or suffix is the stretch
    // that passes, if any, with an LCS of exactly k. With filler of m - k
    // the paragraph is as long as the sentence; with m, longer. Short
    // sentences too, whose shortest passing stretch is m - 1 long.
    for (const std::size_t m : {std::size_t{2}, std::size_t{3}, std::size_t{4}, std::size_t{5},
                                std::size_t{20}, std::size_t{64}, std::size_t{65}}) {
        const std::u32string sentence = distinctLetters(m);
        for (const int thresh : {90, 80, 70}) {
            MatchersAtEveryLevel matcher(sentence, thresh);
            for (std::size_t k = 1; k < m; ++k) {
                for (const std::size_t fill : {m - k, m}) {
                    const std::u32string filler(fill, U' ');
                    for (const std::u32string& paragraph :
                         {sentence.substr(m - k) + filler, filler + sentence.substr(0, k)}) {
                        expectListedAsDefined(matcher, paragraph, thresh,
                                              reference::partialRatio(paragraph, sentence),
                                              reference::bestStretch(paragraph, sentence),
                                              "m " + std::to_string(m) + ", k " +
                                                  std::to_string(k) + ", filler " +
                                                  std::to_string(fill));
                    }
                }
            }
        }
    }
}

TEST(LevelMatcherFilters, EndStretchesWithTheMostUnmatchedCharactersThatStillPass) {
    // A prefix (or suffix) of m - 1 holding a piece of the sentence behind
    // (or ahead of) `unmatched` filler letters, then m more filler letters:
    // the counts fall short of m - 1 from the piece's first letter on, and
    // the longest stretch that could pass is the one whose count is read
    // last. Around the most filler with which it still passes, so that a
    // count that gives up one character too soon loses it.
    for (const std::size_t m : {std::size_t{65}, std::size_t{98}, std::size_t{100},
                                std::size_t{130}}) {
        const std::u32string sentence = distinctLetters(m);
        const std::u32string filler(m, U' ');
        for (const int thresh : {90, 80, 70}) {
            MatchersAtEveryLevel matcher(sentence, thresh);
            // The most filler letters a stretch of m - 1 may hold and pass:
            // 2 * (m - 1 - unmatched) / (2m - 1) >= thresh / 100.
            std::size_t most = 0;
            while (200 * (m - 2 - most) >= static_cast<std::size_t>(thresh) * (2 * m - 1)) ++most;
            for (const std::size_t unmatched : {most - 1, most, most + 1}) {
                const std::u32string piece = sentence.substr(0, m - 1 - unmatched);
                const std::u32string gap(unmatched, U' ');
                for (const std::u32string& paragraph : {gap + piece + filler, filler + piece + gap}) {
                    expectListedAsDefined(matcher, paragraph, thresh,
                                          reference::partialRatio(paragraph, sentence),
                                          reference::bestStretch(paragraph, sentence),
                                          "m " + std::to_string(m) + ", unmatched " +
                                              std::to_string(unmatched));
                }
            }
        }
    }
}

TEST(LevelMatcherFilters, EndStretchesThatGainLessThanAWindowNeeds) {
    // A prefix or suffix shorter than the sentence passes with less gain
    // than a whole window needs (3 LCS - length, gain_bound.h), so the pass
    // by end holds the values at the paragraph's two ends to the lower need
    // only. The stretch: `matched` letters of the sentence spread evenly
    // among foreign ones, so that no part of it gains more than the whole;
    // then foreign letters and random ones of the sentence's alphabet, for
    // a paragraph long enough for the vector passes.
    struct EndCase {
        std::size_t m;
        std::size_t length;   // of the end stretch
        std::size_t matched;  // its LCS with the sentence
        bool listed;          // 2 matched / (m + length) reaches 70 %
    };
    const EndCase cases[] = {
        // The shortest stretch that passes, every letter matched: gain 216
        // against the window's 3 * 140 - 200 = 220.
        {200, 108, 108, true},
        // One letter short of the sentence's length, its need a whole
        // letter below the window's: gain 3 * 142 - 202 = 224 against 226.
        {203, 202, 142, true},
        // The same one letter short of passing.
        {203, 202, 141, false},
    };
    const std::u32string alphabet = U"ACGT";
    std::mt19937 rng(2024);
    for (const EndCase& c : cases) {
        const std::u32string sentence = randomText(rng, alphabet, c.m);
        const std::u32string foreign(c.m, U'N');
        const std::u32string middle = randomText(rng, alphabet, 900);
        for (const bool at_start : {true, false}) {
            // The first letters of the sentence for a prefix, its last for a
            // suffix; a foreign letter at the paragraph's end of it, a
            // matched one at the other, so that it passes whole or not at all.
            const std::size_t from = at_start ? 0 : c.m - c.matched;
            std::u32string stretch;
            for (std::size_t i = 0, taken = 0; i < c.length; ++i) {
                const std::size_t k = at_start ? i : c.length - 1 - i;
                const bool take = (k + 1) * c.matched / c.length > k * c.matched / c.length;
                stretch.push_back(take ? sentence[from + taken++] : U'N');
            }
            const std::u32string paragraph = at_start ? stretch + foreign + middle + foreign
                                                      : foreign + middle + foreign + stretch;
            const int score = reference::partialRatio(paragraph, sentence);
            const std::pair<std::size_t, std::size_t> best =
                reference::bestStretch(paragraph, sentence);
            const std::string what = "m " + std::to_string(c.m) + ", matched " +
                                     std::to_string(c.matched) +
                                     (at_start ? ", prefix" : ", suffix");
            ASSERT_EQ(score >= 70, c.listed) << what;
            if (c.listed) {
                // The fixture shows the fault only if the end stretch is what passes.
                ASSERT_EQ(best.first == 0 || best.second == paragraph.size(), true) << what;
                ASSERT_EQ(best.second - best.first, c.length) << what;
            }
            MatchersAtEveryLevel matchers(sentence, 70);
            expectListedAsDefined(matchers, paragraph, 70, score, best, what);
        }
    }
}

// Stretch lengths on either side of the first two multiples of 64.
constexpr std::size_t kAboutBlockEdges[] = {63, 64, 65, 66, 127, 128, 129, 130};

TEST(LevelMatcherFilters, StretchesThatJustPassWhereTheCountsGoByBlocks) {
    // A sentence of several words over few 8-bit letters has its counts
    // taken 64 characters at a time; where no window can pass, the first
    // and last blocks of the paragraph bound every prefix and suffix. So a
    // prefix (or suffix) of k characters that just passes, its piece of
    // the sentence behind (or ahead of) filler letters, with k about a block
    // boundary; and a window with just the shared characters it needs,
    // amid filler, which leaves the ends nothing.
    // At 70 % the shortest stretch that can pass is 54 long for m = 100, 64
    // (the first block's last) for 118, 65 (just past it) for 120, 87 for 160.
    const std::u32string letters = U"abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMN";
    for (const std::size_t m :
         {std::size_t{100}, std::size_t{118}, std::size_t{120}, std::size_t{160}}) {
        std::u32string sentence;
        for (std::size_t i = 0; i < m; ++i) sentence.push_back(letters[i % letters.size()]);
        const std::u32string filler(m, U' ');
        for (const int thresh : {90, 80, 70}) {
            MatchersAtEveryLevel matcher(sentence, thresh);
            const auto needed = [&](std::size_t k) {
                return (static_cast<std::size_t>(thresh) * (m + k) + 199) / 200;
            };
            const auto check = [&](const std::u32string& paragraph, const std::string& what) {
                expectListedAsDefined(matcher, paragraph, thresh,
                                      reference::partialRatio(paragraph, sentence),
                                      reference::bestStretch(paragraph, sentence),
                                      "m " + std::to_string(m) + ", " + what);
            };
            std::vector<std::size_t> lengths(std::begin(kAboutBlockEdges),
                                             std::end(kAboutBlockEdges));
            // The longest end stretch that passes with fewer shared
            // characters than a window needs, with the most filler it may hold.
            std::size_t longest = m - 1;
            while (needed(longest) >= needed(m)) --longest;
            lengths.push_back(longest);
            for (const std::size_t k : lengths) {
                if (k >= m || needed(k) > k) continue;
                for (const std::size_t piece : {needed(k) - 1, needed(k)}) {
                    const std::u32string gap(k - piece, U' ');
                    check(gap + sentence.substr(0, piece) + filler,
                          "prefix of " + std::to_string(k) + ", piece " + std::to_string(piece));
                    check(filler + sentence.substr(m - piece) + gap,
                          "suffix of " + std::to_string(k) + ", piece " + std::to_string(piece));
                }
            }
            // d letters deleted singly, d blanks put in singly further on.
            const std::size_t d = m - needed(m);
            std::u32string window;
            for (std::size_t i = 0; i < m; ++i) {
                if (i % 2 == 0 || i >= 2 * d) window.push_back(sentence[i]);
                if (i > 2 * d && i <= 3 * d) window.push_back(U' ');
            }
            ASSERT_EQ(window.size(), m);
            check(filler + window + filler, "window");
        }
    }
}

// The matcher's own cases, at each level.
class LevelMatcher : public test_support::AtLevel {};

TEST_P(LevelMatcher, RaisedThresholdListsOnlyWhatReachesIt) {
    // Scores 70, 90 and 100 against the sentence.
    const std::u32string sentence = U"abcdefghij";
    const std::u32string paragraphs[] = {U"QQQQabcdefgQQQQ", U"xxabcdefghiQxx", U"<abcdefghij>"};
    quorvane::LevelMatcher matcher(sentence, 70, cpu());
    EXPECT_EQ(matcher.match(paragraphs[0]), std::optional<int>(70));
    matcher.raiseThreshold(91);
    EXPECT_EQ(matcher.match(paragraphs[0]), std::nullopt);
    EXPECT_EQ(matcher.match(paragraphs[1]), std::nullopt);
    EXPECT_EQ(matcher.match(paragraphs[2]), std::optional<int>(100));
    matcher.raiseThreshold(80);  // never lowered
    EXPECT_EQ(matcher.match(paragraphs[1]), std::nullopt);
    matcher.raiseThreshold(101);
    EXPECT_EQ(matcher.match(paragraphs[2]), std::nullopt);
}

TEST_P(LevelMatcher, SixteenBitTextNeverMatchesCharactersBeyondIt) {
    // U+4E2D in 16-bit text shares its low 16 bits with U+14E2D.
    const std::u32string sentence = U"\U00014E2D\U00014E2D\U00014E2Dx";
    const std::u16string narrow = u"ab\u4e2d\u4e2d\u4e2dxcd";
    const quorvane::ParagraphView paragraph{std::u16string_view(narrow)};
    EXPECT_EQ(quorvane::LevelMatcher(sentence, 70, cpu()).match(paragraph), std::nullopt);
    // The same text is found when the sentence holds the BMP characters, so
    // comparing only the low 16 bits would have listed it above.
    EXPECT_EQ(quorvane::LevelMatcher(U"\u4e2d\u4e2d\u4e2dx", 70, cpu()).match(paragraph),
              std::optional<int>(100));
}

TEST_P(LevelMatcher, CollidingCodePointsDoNotHideMatches) {
    // U+4E2D and U+14E2D share their low 16 bits.
    quorvane::LevelMatcher matcher(U"\U00014E2D\u4e2dx", 70, cpu());
    EXPECT_EQ(matcher.match(U"ab\U00014E2D\u4e2dxcd"), std::optional<int>(100));
    EXPECT_EQ(matcher.match(U"\u4e2d\u4e2d\u4e2d\u4e2d"), expectedListing(U"\u4e2d\u4e2d\u4e2d\u4e2d", U"\U00014E2D\u4e2dx", 70));
}

INSTANTIATE_TEST_SUITE_P(Levels, LevelMatcher, test_support::everyLevelHere(),
                         test_support::levelParamName);

}  // namespace

namespace {

// Screening 8-bit text (LevelMatcher::screenBytes) must keep every paragraph
// that match() lists, and at every level this processor has it must keep
// exactly what the baseline code keeps: every form computes the same bounds.
struct ScreeningCase {
    const char* name;
    std::u32string alphabet;  // of the paragraphs; the sentence is drawn from `sentence_alphabet`
    std::u32string sentence_alphabet;
    std::size_t m;
};

void PrintTo(const ScreeningCase& c, std::ostream* os) { *os << c.name; }

// `count` distinct printable characters of 8 bits, some above 0x7F.
std::u32string distinctBytes(std::size_t count) {
    std::u32string out;
    for (std::size_t i = 0; i < count; ++i) {
        out.push_back(static_cast<char32_t>(i % 2 == 0 ? 0x21 + i : 0xA1 + i));
    }
    return out;
}

class ScreeningOfBytes : public testing::TestWithParam<ScreeningCase> {};

TEST_P(ScreeningOfBytes, KeepsWhatMatchListsAndAgreesAcrossInstructions) {
    const ScreeningCase& c = GetParam();
    std::mt19937 rng(9001);
    std::uniform_int_distribution<std::size_t> extra(0, 3 * c.m + 20);
    std::uniform_int_distribution<int> damage(0, 50);
    for (int round = 0; round < 6; ++round) {
        const std::u32string sentence = randomText(rng, c.sentence_alphabet, c.m);
        quorvane::ParagraphList paragraphs;
        for (int i = 0; i < 120; ++i) {
            const std::size_t length = c.m - 1 + extra(rng);
            if (i % 3 == 0) {
                // A near copy somewhere in filler, or overhanging an end.
                const std::u32string near = damaged(rng, sentence, c.sentence_alphabet, damage(rng));
                const std::u32string filler = randomText(rng, c.alphabet, length / 2);
                paragraphs.push_back(i % 2 == 0 ? filler + near + filler
                                                : near.substr(near.size() / 3) + filler);
            } else {
                paragraphs.push_back(randomText(rng, c.alphabet, length));
            }
        }
        ASSERT_EQ(paragraphs.width(), quorvane::StoreWidth::Eight);
        for (const int thresh : {90, 80, 70, 50, 1}) {
            const auto keptAt = [&](quorvane::cpu::Level level) {
                quorvane::LevelMatcher matcher(sentence, thresh, level);
                std::vector<std::size_t> kept;
                paragraphs.visitStore([&](auto text, const auto& ends) {
                    if constexpr (std::is_same_v<decltype(text), quorvane::ByteText>) {
                        matcher.screenBytes(text, ends, 0, ends.size(), kept);
                    }
                });
                return kept;
            };
            const std::vector<std::size_t> kept_baseline = keptAt(quorvane::cpu::Level::Baseline);
            for (const quorvane::cpu::Level level : test_support::levelsHere()) {
                ASSERT_EQ(keptAt(level), kept_baseline)
                    << test_support::levelName(level) << ", threshold " << thresh << ", round "
                    << round;
            }
            for (std::size_t index = 0; index < paragraphs.size(); ++index) {
                const std::u32string paragraph = paragraphs[index].str();
                if (expectedListing(paragraph, sentence, thresh)) {
                    EXPECT_TRUE(std::binary_search(kept_baseline.begin(), kept_baseline.end(), index))
                        << "paragraph " << index << " screened out, threshold " << thresh;
                }
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Sentences, ScreeningOfBytes,
    testing::Values(
        // Few letters: long runs of matches, carries across the whole word.
        ScreeningCase{"four_letters_m1", U"acgt", U"acgt", 1},
        ScreeningCase{"four_letters_m2", U"acgt", U"acgt", 2},
        ScreeningCase{"four_letters_m31", U"acgt", U"acgt", 31},
        ScreeningCase{"four_letters_m32", U"acgt", U"acgt", 32},
        ScreeningCase{"four_letters_m64", U"acgt", U"acgt", 64},
        // Bytes above 0x7F take the other half of the class table.
        ScreeningCase{"latin1_m20", U"a \u00e1\u00ff\u0080b", U"a \u00e1\u00ff\u0080b", 20},
        // Up to 15 classes one table register pair, up to 31 two, beyond that none.
        ScreeningCase{"classes_15", distinctBytes(20), distinctBytes(15), 40},
        ScreeningCase{"classes_16", distinctBytes(20), distinctBytes(16), 40},
        ScreeningCase{"classes_31", distinctBytes(40), distinctBytes(31), 63},
        // The AVX2 form: up to 15 characters in 16 slots, more in 32, and
        // a sentence of 32, the width of its lanes.
        ScreeningCase{"slots_15_m20", distinctBytes(24), distinctBytes(15), 20},
        ScreeningCase{"slots_16_m24", distinctBytes(24), distinctBytes(16), 24},
        ScreeningCase{"slots_31_m32", distinctBytes(40), distinctBytes(31), 32},
        ScreeningCase{"english_m30", U"etaoin shrdlu,.ETAOINcmfwyp", U"etaoin shrdlu", 30},
        ScreeningCase{"classes_32", distinctBytes(40), distinctBytes(32), 64}),
    [](const testing::TestParamInfo<ScreeningCase>& named) { return std::string(named.param.name); });

}  // namespace

namespace {

// The portable span bound of two 8-bit paragraphs packed in one word must
// give each exactly what it gives the paragraph alone: the carry out of the
// lower run stopped in the free bit, spans that end on different steps or
// on the same one, and the longer pair's tail alone. The screening test
// holds the forms against each other only where the processor has vector
// ones; this holds the packed form against the one-paragraph runs anywhere.
struct PackedSpansCase {
    const char* name;
    std::u32string alphabet;
    std::size_t m;
};

void PrintTo(const PackedSpansCase& c, std::ostream* os) { *os << c.name; }

class SpanBoundOfTwo : public testing::TestWithParam<PackedSpansCase> {};

TEST_P(SpanBoundOfTwo, EachParagraphGetsItsBoundAlone) {
    const PackedSpansCase& c = GetParam();
    std::mt19937 rng(4711);
    std::uniform_int_distribution<std::size_t> extra(1, 2 * c.m + 12);
    std::uniform_int_distribution<int> same_length(0, 3);
    const auto bytesOf = [](const std::u32string& text) {
        return std::string(text.begin(), text.end());
    };
    const auto viewOf = [](const std::string& text) {
        return quorvane::ByteText(reinterpret_cast<const unsigned char*>(text.data()), text.size());
    };
    for (int round = 0; round < 200; ++round) {
        const std::u32string sentence = randomText(rng, c.alphabet, c.m);
        const quorvane::BitLcsPattern pattern(sentence);
        const quorvane::SpanBound bound(pattern, sentence, quorvane::cpu::Level::Baseline);
        const std::size_t first_length = c.m + extra(rng);
        // Now and then both of one length: spans that end on the same step.
        const std::size_t second_length = same_length(rng) == 0 ? first_length : c.m + extra(rng);
        const std::string first = bytesOf(randomText(rng, c.alphabet, first_length));
        const std::string second = bytesOf(randomText(rng, c.alphabet, second_length));
        const auto [first_bound, second_bound] = bound.ofTwo(viewOf(first), viewOf(second));
        const quorvane::SpanLcs first_alone = bound.of(viewOf(first));
        const quorvane::SpanLcs second_alone = bound.of(viewOf(second));
        EXPECT_EQ(first_bound.ends, first_alone.ends) << "round " << round;
        EXPECT_EQ(first_bound.windows, first_alone.windows) << "round " << round;
        EXPECT_EQ(second_bound.ends, second_alone.ends) << "round " << round;
        EXPECT_EQ(second_bound.windows, second_alone.windows) << "round " << round;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Sentences, SpanBoundOfTwo,
    testing::Values(
        // Few letters: long runs of matches, carries across the whole run.
        PackedSpansCase{"four_letters_m1", U"acgt", 1},
        PackedSpansCase{"four_letters_m2", U"acgt", 2},
        // The longest sentence two runs share a word for: one free bit.
        PackedSpansCase{"four_letters_m31", U"acgt", quorvane::SpanBound::kPackedLength},
        PackedSpansCase{"english_m24", U"etaoin shrdlu,.ETAOINcmfwyp", 24}),
    [](const testing::TestParamInfo<PackedSpansCase>& named) {
        return std::string(named.param.name);
    });

// bounds() of a batch must give each paragraph exactly what of() gives it
// alone, at every level: runs side by side that end on different steps or
// on the same one, each one's tail alone past the shortest span, and a
// batch that leaves a few over. The paragraphs lie in one text with room
// on either side for the vector forms' reads.
struct BatchedSpansCase {
    const char* name;
    std::u32string alphabet;
    std::size_t m;
};

void PrintTo(const BatchedSpansCase& c, std::ostream* os) { *os << c.name; }

class SpanBoundInBatches : public test_support::CaseAtLevel<BatchedSpansCase> {};

TEST_P(SpanBoundInBatches, EachParagraphGetsItsBoundAlone) {
    const BatchedSpansCase& c = testCase();
    std::mt19937 rng(1213);
    std::uniform_int_distribution<std::size_t> extra(1, 2 * c.m + 12);
    std::uniform_int_distribution<std::size_t> batch(1, 13);
    std::uniform_int_distribution<int> same_length(0, 3);
    std::uniform_int_distribution<int> kinds(0, 2);
    for (int round = 0; round < 60; ++round) {
        const std::u32string sentence = randomText(rng, c.alphabet, c.m);
        const quorvane::BitLcsPattern pattern(sentence);
        const quorvane::SpanBound bound(pattern, sentence, cpu());
        ASSERT_TRUE(bound.batches());
        std::string text(8, '\n');
        std::vector<std::size_t> starts;
        std::vector<std::size_t> lengths;
        const std::size_t count = batch(rng);
        std::size_t length = c.m + extra(rng);
        for (std::size_t i = 0; i < count; ++i) {
            // Now and then one of the last one's length: runs that end together.
            if (same_length(rng) != 0) length = c.m + extra(rng);
            // Runs that differ lane from lane: of text the sentence's own
            // letters, of digits it has none of, or of digits round a piece
            // of the sentence somewhere (a lane that read its neighbour's
            // bytes would show).
            std::u32string paragraph;
            const int kind = kinds(rng);
            if (kind == 0) {
                paragraph = randomText(rng, c.alphabet, length);
            } else {
                paragraph = randomText(rng, U"0123456789", length);
                if (kind == 2) {
                    std::uniform_int_distribution<std::size_t> piece_at(0, length - c.m / 2);
                    const std::size_t at = piece_at(rng);
                    paragraph.replace(at, c.m / 2, sentence.substr(0, c.m / 2));
                }
            }
            starts.push_back(text.size());
            lengths.push_back(length);
            text.append(paragraph.begin(), paragraph.end());
        }
        text.append(8, '\n');
        const quorvane::ByteText view(reinterpret_cast<const unsigned char*>(text.data()),
                                      text.size());
        for (std::size_t i = 0; i < count; ++i) {
            ASSERT_TRUE(bound.takes(text.size(), starts[i], lengths[i]));
        }
        std::vector<quorvane::SpanLcs> bounds(count);
        bound.bounds(view, starts.data(), lengths.data(), count, bounds.data());
        for (std::size_t i = 0; i < count; ++i) {
            const quorvane::SpanLcs alone = bound.of(view.substr(starts[i], lengths[i]));
            EXPECT_EQ(bounds[i].ends, alone.ends) << "round " << round << ", paragraph " << i;
            EXPECT_EQ(bounds[i].windows, alone.windows) << "round " << round << ", paragraph " << i;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Sentences, SpanBoundInBatches,
    test_support::atEveryLevelHere(testing::Values(
        // The shortest sentence too long to pair, and the longest of one word.
        BatchedSpansCase{"four_letters_m32", U"acgt", quorvane::SpanBound::kPackedLength + 1},
        BatchedSpansCase{"four_letters_m64", U"acgt", 64},
        BatchedSpansCase{"english_m40", U"etaoin shrdlu,.ETAOINcmfwyp", 40})),
    test_support::namedWithLevel<BatchedSpansCase>(
        [](const BatchedSpansCase& c) { return c.name; }));

}  // namespace
