// What a threshold asks of the stretches of a paragraph, for a sentence of
// m code points: the values the matcher's bounds compare with, worked out
// once per threshold by one pure function.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace quorvane {

struct ThresholdNeeds {
    // lcs_needed[k], k = 0 to m: the smallest LCS with which a stretch of
    // length k reaches the threshold, ceil(threshold * (m + k) / 200).
    std::vector<std::size_t> lcs_needed;
    // The shortest length at which a stretch can pass (lcs_needed[k] <= k),
    // m + 1 when none can.
    std::size_t shortest_passing = 0;
    // The fewest shared characters any passing stretch has: lcs_needed at
    // the shortest passing length, m + 1 when none can pass.
    std::size_t min_lcs = 0;
    // For the shared count of the ends by blocks of `block` characters:
    // the fewest shared characters a prefix or suffix shorter than m whose
    // length lies in block b needs; the largest uint32 for a block in which
    // none can pass. One entry a block of the m - 1 characters.
    std::vector<std::uint32_t> block_needs;
    // The most characters a passing prefix or suffix shorter than m leaves
    // unmatched.
    std::size_t ends_slack = 0;
    // The fewest shared bigrams any passing stretch has (bigram_bound.h).
    std::size_t bigrams_needed = 0;
    // The largest indel distance any passing stretch has (indel_bound.h).
    std::size_t indel_allowed = 0;
    // The least gain any passing stretch has (gain_bound.h).
    std::size_t gain_needed = 0;
    // The least gain a passing window of all m characters has; a stretch
    // that ends inside the paragraph, away from its two ends, is one.
    std::size_t window_gain_needed = 0;
};

// The needs of `score_thresh` (0 to 101, 101 passing nothing) for a
// sentence of m >= 1 code points, with ends counted in blocks of `block`.
[[nodiscard]] ThresholdNeeds thresholdNeeds(std::size_t m, int score_thresh, std::size_t block);

}  // namespace quorvane
