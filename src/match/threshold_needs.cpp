#include "match/threshold_needs.h"

#include <algorithm>
#include <limits>

#include "match/bigram_bound.h"

namespace quorvane {

ThresholdNeeds thresholdNeeds(std::size_t m, int score_thresh, std::size_t block) {
    ThresholdNeeds needs;
    const auto thresh = static_cast<std::size_t>(std::clamp(score_thresh, 0, 101));
    needs.lcs_needed.resize(m + 1);
    for (std::size_t k = 0; k <= m; ++k) needs.lcs_needed[k] = (thresh * (m + k) + 199) / 200;
    const std::vector<std::size_t>& lcs_needed = needs.lcs_needed;

    // The shortest stretch that can pass needs the fewest shared characters.
    std::size_t shortest = 1;
    while (shortest <= m && lcs_needed[shortest] > shortest) ++shortest;
    needs.shortest_passing = shortest;
    needs.min_lcs = shortest <= m ? lcs_needed[shortest] : m + 1;

    // A prefix or suffix of length k in block b, block * b < k <= block *
    // (b + 1), needs no fewer than the shortest length there that can pass.
    const std::size_t end_length = m - 1;
    needs.block_needs.resize((end_length + block - 1) / block);
    for (std::size_t b = 0; b < needs.block_needs.size(); ++b) {
        needs.block_needs[b] = std::min(end_length, (b + 1) * block) < shortest
                                   ? std::numeric_limits<std::uint32_t>::max()
                                   : static_cast<std::uint32_t>(
                                         lcs_needed[std::max(shortest, b * block + 1)]);
    }
    // k - lcs_needed[k] does not fall as k grows (lcs_needed grows by at
    // most one a step), so the longest end shorter than m leaves the most.
    needs.ends_slack = m < 2 ? 0 : end_length - std::min(end_length, lcs_needed[end_length]);

    // Over every length at which a stretch can pass: the largest distance,
    // the least gain and the fewest bigrams it may have.
    needs.gain_needed = 3 * m;
    bool first = true;
    for (std::size_t k = shortest; k <= m; ++k) {
        if (lcs_needed[k] > k) continue;
        needs.indel_allowed = std::max(needs.indel_allowed, m + k - 2 * lcs_needed[k]);
        // At low thresholds a passing stretch may gain nothing at all.
        const std::size_t gain = 3 * lcs_needed[k];
        needs.gain_needed = std::min(needs.gain_needed, gain - std::min(gain, k));
        const std::size_t bigrams = BigramCount::fewestShared(lcs_needed[k], m, k);
        needs.bigrams_needed = first ? bigrams : std::min(needs.bigrams_needed, bigrams);
        first = false;
    }
    if (lcs_needed[m] <= m) {
        const std::size_t gain = 3 * lcs_needed[m];
        needs.window_gain_needed = gain - std::min(gain, m);
    } else {
        needs.window_gain_needed = 2 * m + 1;  // above what any stretch gains
    }
    return needs;
}

}  // namespace quorvane
