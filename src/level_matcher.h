// Decides, for one sentence and one threshold, which paragraphs are listed
// and with what score, without scoring every stretch of every paragraph.
//
// The result is exactly that of PartialRatioScorer followed by the listing
// rule (score >= threshold and the paragraph at least as long as the
// sentence); only work that provably cannot change it is skipped:
//   - a paragraph whose characters shared with the sentence are too few for
//     any stretch to reach the threshold is passed over after one count;
//   - a stretch whose shared-character count, or whose distance from a
//     stretch already measured (one step of the window changes the LCS by
//     at most one), bounds its LCS below both the threshold and the best
//     found so far is never measured.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bit_lcs.h"

namespace quorvane {

class LevelMatcher {
public:
    // `sentence` must not be empty; `score_thresh` is 0 to 100.
    LevelMatcher(std::u32string_view sentence, int score_thresh);
    LevelMatcher(const LevelMatcher&) = delete;  // the runs refer to its patterns
    LevelMatcher& operator=(const LevelMatcher&) = delete;

    // The exact score when `paragraph` is listed, nothing otherwise.
    // Not thread-safe: it reuses scratch buffers between calls.
    [[nodiscard]] std::optional<int> match(std::u32string_view paragraph) const;

private:
    // Exact fraction 2*LCS / (m + |W|), compared by cross-multiplication.
    struct Similarity {
        std::uint64_t numerator = 0;
        std::uint64_t denominator = 1;
    };

    // Smallest LCS with which a stretch of length k reaches the threshold.
    [[nodiscard]] std::size_t lcsNeeded(std::size_t k) const;
    [[nodiscard]] bool beats(std::size_t lcs, std::size_t k, const Similarity& best) const;
    [[nodiscard]] bool worthMeasuring(std::size_t bound, std::size_t k,
                                      const Similarity& best) const;
    void offer(std::size_t lcs, std::size_t k, Similarity& best) const;

    [[nodiscard]] std::optional<int> matchLonger(std::u32string_view paragraph) const;
    [[nodiscard]] std::optional<int> matchEqualLength(std::u32string_view paragraph) const;
    [[nodiscard]] std::optional<int> listed(const Similarity& best) const;

    std::u32string sentence_;
    std::size_t m_;
    int score_thresh_;
    std::size_t min_lcs_;  // fewest shared characters any passing stretch needs

    BitLcsPattern pattern_;           // the sentence
    BitLcsPattern reversed_pattern_;  // the sentence backwards, for suffixes
    std::vector<std::uint32_t> sentence_counts_;  // per mask index of pattern_
    // One bit per (code point mod 2^16): set when some sentence character
    // falls there. A collision only makes the first count larger.
    std::array<std::uint64_t, 1024> present_{};

    // Scratch reused across paragraphs.
    mutable std::vector<std::uint32_t> slots_;
    mutable std::vector<std::uint32_t> reversed_slots_;
    mutable std::vector<std::uint32_t> window_counts_;
    mutable std::vector<std::uint32_t> window_bounds_;
    mutable BitLcsRun run_;
    mutable BitLcsRun reversed_run_;
};

}  // namespace quorvane
