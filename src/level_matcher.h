// Decides, for one sentence and one threshold, which paragraphs are listed
// and with what score, without scoring every stretch of every paragraph.
//
// The result is exactly that of PartialRatioScorer followed by the listing
// rule (score >= threshold and the paragraph at least as long as the
// sentence); only work that provably cannot change it is skipped:
//   - a paragraph whose characters shared with the sentence are too few for
//     any stretch to reach the threshold is passed over after a count;
//   - a paragraph that holds the sentence verbatim scores 100 at once;
//   - a stretch whose shared-character count bounds its LCS below both the
//     threshold and the best found so far is never measured;
//   - after a window is measured, its run of the recurrence is carried on
//     past the window's end; the LCS with that longer stretch bounds every
//     window inside it, so each window it rules out costs one step.
// The level 100 case, a plain verbatim search, is done by the lookup itself
// over the whole store.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bit_lcs.h"
#include "paragraph_list.h"

namespace quorvane {

class LevelMatcher {
public:
    // `sentence` must not be empty; `score_thresh` is 0 to 100.
    LevelMatcher(std::u32string_view sentence, int score_thresh);
    LevelMatcher(const LevelMatcher&) = delete;  // the runs refer to its patterns
    LevelMatcher& operator=(const LevelMatcher&) = delete;

    // The exact score when `paragraph` is listed, nothing otherwise.
    // Not thread-safe: it reuses scratch buffers between calls.
    [[nodiscard]] std::optional<int> match(ParagraphView paragraph) const;
    [[nodiscard]] std::optional<int> match(std::u32string_view paragraph) const;

private:
    // Exact fraction 2*LCS / (m + |W|), compared by cross-multiplication.
    struct Similarity {
        std::uint64_t numerator = 0;
        std::uint64_t denominator = 1;
    };

    [[nodiscard]] bool beats(std::size_t lcs, std::size_t k, const Similarity& best) const;
    [[nodiscard]] bool worthMeasuring(std::size_t bound, std::size_t k,
                                      const Similarity& best) const {
        return bound >= lcs_needed_[k] && beats(bound, k, best);
    }
    void offer(std::size_t lcs, std::size_t k, Similarity& best) const;

    // Mask index of c in pattern_, 0 when c is not in the sentence.
    [[nodiscard]] std::uint32_t slotOf(char32_t c) const {
        const std::uint32_t low = c & 0xFFFFu;
        if (occurs_[low] == 0) return 0;
        if (low_bits_collide_) return pattern_.maskIndex(c);
        const std::uint32_t slot = slot_of_low_[low];
        return slot_char_[slot] == c ? slot : 0;
    }

    [[nodiscard]] static bool perfect(const Similarity& best) {
        return best.numerator == best.denominator;
    }
    template <class CharT>
    [[nodiscard]] bool containsSentence(std::basic_string_view<CharT> paragraph) const;
    template <class CharT>
    [[nodiscard]] std::optional<int> matchText(std::basic_string_view<CharT> paragraph) const;
    // For a paragraph longer than the sentence that shares `shared` characters with it.
    template <class CharT>
    [[nodiscard]] std::optional<int> matchLonger(std::basic_string_view<CharT> paragraph,
                                                 std::size_t shared) const;
    template <class CharT>
    [[nodiscard]] std::optional<int> matchEqualLength(std::basic_string_view<CharT> paragraph) const;
    [[nodiscard]] std::optional<int> listed(const Similarity& best) const;

    std::u32string sentence_;
    bool sentence_is_narrow_;        // every code point fits in 16 bits
    std::u16string sentence_narrow_;  // the sentence as 16-bit code points, if it fits
    std::size_t m_;
    int score_thresh_;
    // lcs_needed_[k]: the smallest LCS with which a stretch of length k
    // reaches the threshold, ceil(threshold * (m + k) / 200).
    std::vector<std::size_t> lcs_needed_;
    std::size_t min_lcs_;  // fewest shared characters any passing stretch needs

    BitLcsPattern pattern_;           // the sentence
    BitLcsPattern reversed_pattern_;  // the sentence backwards, for suffixes
    std::vector<std::uint32_t> sentence_counts_;  // per mask index of pattern_

    // Finding a character's mask index without hashing: one byte per
    // (code point mod 2^16) says whether any sentence character falls there,
    // and a table by those 16 bits gives the index, checked against the
    // character itself. Only when two sentence characters share their low
    // 16 bits does the lookup fall back to the pattern's hash table.
    std::vector<std::uint8_t> occurs_;
    std::vector<std::uint32_t> slot_of_low_;
    std::vector<char32_t> slot_char_;
    bool low_bits_collide_ = false;

    // Whether the first, cheapest count still earns its keep: it is kept
    // when it rejected at least half of the first kFirstCountTrial paragraphs.
    static constexpr std::size_t kFirstCountTrial = 4096;
    mutable bool first_count_pays_ = true;
    mutable std::size_t first_count_tries_ = 0;
    mutable std::size_t first_count_rejections_ = 0;

    // Scratch reused across paragraphs.
    mutable std::vector<std::uint32_t> slots_;
    mutable std::vector<std::uint32_t> window_counts_;
    mutable std::vector<std::uint32_t> paragraph_counts_;  // all zero between paragraphs
    mutable std::vector<std::uint32_t> window_bounds_;  // bounds of the end stretches
    mutable BitLcsRun run_;
    mutable BitLcsRun reversed_run_;
};

}  // namespace quorvane
