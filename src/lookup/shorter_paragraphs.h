// Scoring paragraphs shorter than the sentence, for the best few of any
// length. There the paragraph is the shorter string s of the score
// (match/level_matcher.h): it is measured against the sentence's stretches
// of its own length and the sentence's prefixes and suffixes shorter than
// that, and its best stretch is the whole paragraph.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "match/bit_lcs.h"
#include "text/paragraph_list.h"

namespace quorvane {

class ShorterParagraphScorer {
public:
    // `sentence` must not be empty.
    explicit ShorterParagraphScorer(std::u32string_view sentence);

    // The score of `paragraph` (not empty, shorter than the sentence) when
    // it may reach `at_least` (1 to 100); kRuledOut when the characters it
    // shares with the sentence already rule that out. A paragraph of n
    // sharing c of them (each counted at most as often as in the sentence)
    // has no stretch with an LCS above c, nor above the stretch's length k,
    // so 2 * min(c, k) / (n + k), at most 2c / (n + c), bounds its score.
    // For a sentence of one machine word the same bound with c the LCS of
    // the paragraph and a span of the sentence that holds the stretches
    // (spansMayReach) rules out most of what the count lets through.
    // For text of one width, as the store holds it; an int, not an optional,
    // as most paragraphs are ruled out in a few characters and an optional
    // comes back through memory. Not const: it reuses scratch, so one
    // scorer belongs to one thread.
    static constexpr int kRuledOut = -1;
    template <class CharT>
    [[nodiscard]] int score(std::basic_string_view<CharT> paragraph, int at_least);

    // The first paragraph of [from, to) of the store (its text and the end
    // of each paragraph, as ParagraphList::visitStore gives them) that is
    // shorter than the sentence, not empty, and holds enough of the
    // sentence's characters to be worth score(.., at_least); `to` when none
    // is. `start`, where paragraph `from` starts, moves along to where the
    // one returned starts. One tight loop with the bar fixed: most
    // paragraphs are let go after a few characters.
    template <class Text, class End>
    [[nodiscard]] std::size_t nextCandidate(Text text, const End* ends, std::size_t from,
                                            std::size_t to, std::size_t& start, int at_least);

    // How many of a paragraph's characters cannot be among those it shares
    // with the sentence, at least, by its letter sketch as the list keeps
    // it (ParagraphList::shortParagraphsOf): each bit the sentence's own
    // sketch lacks is one. The first look at most short paragraphs.
    [[nodiscard]] std::size_t notSharedAtLeast(const ParagraphList::LetterSketch& sketch) const {
        return BitLcsRun::popcount(sketch.words[0] & ~sentence_sketch_.words[0]) +
               BitLcsRun::popcount(sketch.words[1] & ~sentence_sketch_.words[1]);
    }

    // The fewest shared characters with which a paragraph of n may score
    // `at_least`: the least c with 200c >= at_least * (n + c).
    [[nodiscard]] static std::size_t sharedNeeded(std::size_t n, int at_least);

private:
    // sharedNeeded for a paragraph shorter than the sentence, from a table
    // by length kept for the last `at_least` asked: the bar seldom changes
    // between paragraphs, and a division for each one is a good part of
    // the time on the many that are ruled out in a few characters.
    [[nodiscard]] std::size_t sharedNeededShorter(std::size_t n, int at_least) {
        if (at_least != needed_bar_) tabulateNeeds(at_least);
        return needed_by_length_[n];
    }
    void tabulateNeeds(int at_least);
    std::vector<std::size_t> misses_by_length_;  // the same as the characters that may be missed
    ParagraphList::LetterSketch sentence_sketch_;  // as the list sketches a paragraph

    // Index of c among the sentence's distinct characters, from 1; 0 when
    // the sentence does not hold it. Inline, as it is called for each
    // character the count looks at; the spill is rare.
    [[nodiscard]] std::uint32_t indexOf(char32_t c) const {
        const std::uint32_t low = c & 0xFFFFu;
        if (((low_bits_held_[low / 64] >> (low % 64)) & 1U) == 0) return 0;
        const std::uint32_t index = index_by_low_bits_[low];
        if (char_of_index_[index] == c && index != 0) return index;
        return spill_.empty() ? 0 : spilledIndexOf(c);
    }
    [[nodiscard]] std::uint32_t spilledIndexOf(char32_t c) const;

    // Whether at most `misses_allowed` of the paragraph's characters are
    // not held by the sentence, told by their low 16 bits alone and
    // uncapped (a character that only shares its low bits with one of the
    // sentence's counts as held): most paragraphs hold too few of the
    // sentence's characters at all, and this count takes no branch on a
    // character's answer, only one to leave once the misses are too many.
    template <class Text>
    [[nodiscard]] bool holdsEnough(Text paragraph, std::size_t misses_allowed) const;
    template <class Text>
    [[nodiscard]] bool sharesEnough(Text paragraph, std::size_t needed);
    // Whether a stretch of the sentence may score `at_least` against the
    // paragraph (of n code points, shorter than the sentence of one word)
    // by the LCS with the spans [j n, j n + 2n - 1) that hold every stretch:
    // one of n starting in [j n, j n + n), and the prefixes and suffixes
    // shorter than n. A stretch of k inside a span whose LCS is L has an LCS
    // of at most min(L, k), so 2L / (n + L) bounds it as above.
    template <class Text>
    [[nodiscard]] bool spansMayReach(Text paragraph, int at_least);

    std::u32string sentence_;
    // By the low 16 bits of a code point: its index, checked against
    // char_of_index_; the few that share their low bits with another one
    // go to spill_, sorted.
    std::vector<std::uint32_t> index_by_low_bits_;
    // One bit by the low 16 bits: whether any sentence character has them.
    // Most characters of a paragraph are not in the sentence, and these 8 KB
    // stay in the first-level cache where the table by low bits does not.
    std::vector<std::uint64_t> low_bits_held_;
    std::vector<char32_t> char_of_index_;
    std::vector<std::pair<char32_t, std::uint32_t>> spill_;
    std::vector<std::uint32_t> sentence_counts_;  // by index
    // By index: the bits of the sentence's positions that hold it, for a
    // sentence of one word; empty for a longer one.
    std::vector<std::uint64_t> position_bits_;
    std::vector<std::uint64_t> position_bits_of_byte_;  // the same by 8-bit code point
    std::vector<std::uint64_t> paragraph_bits_;   // scratch: position_bits_ of each character
    std::vector<std::uint32_t> taken_;            // by index; all zero between paragraphs
    std::vector<std::uint32_t> taken_indices_;    // scratch: the indices a count took
    std::u32string paragraph_;                    // scratch: the paragraph as 32-bit code points
    std::vector<std::uint32_t> mask_of_sentence_;  // scratch
    int needed_bar_ = -1;                          // the bar needed_by_length_ is for
    std::vector<std::size_t> needed_by_length_;    // sharedNeeded by length below the sentence's
};

}  // namespace quorvane
