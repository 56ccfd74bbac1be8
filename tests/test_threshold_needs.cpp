#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "match/threshold_needs.h"

namespace {

constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();

// Worked by hand from the definitions in threshold_needs.h.
struct NeedsCase {
    std::size_t m;
    int thresh;
    std::size_t block;
    std::vector<std::size_t> lcs_needed;  // empty: not checked
    std::size_t shortest_passing;
    std::size_t min_lcs;
    std::vector<std::uint32_t> block_needs;
    std::size_t ends_slack;
    std::size_t bigrams_needed;
    std::size_t indel_allowed;
    std::size_t gain_needed;
    std::size_t window_gain_needed;
};

TEST(ThresholdNeeds, EveryValueAsWorkedByHand) {
    const NeedsCase cases[] = {
        // ceil(0.4 (10 + k)): a stretch of 7 with 7 shared is the shortest to pass.
        {10, 80, 64, {4, 5, 5, 6, 6, 6, 7, 7, 8, 8, 8}, 7, 7, {7}, 1, 3, 4, 14, 14},
        // Verbatim only: nothing shorter than m passes, so no end can.
        {10, 100, 64, {5, 6, 6, 7, 7, 8, 8, 9, 9, 10, 10}, 10, 10, {kNone}, 0, 9, 0, 20, 20},
        // Nothing at all passes: 101 asks more than any stretch has, and a
        // window more gain than any gains.
        {10, 101, 64, {}, 11, 11, {kNone}, 0, 0, 0, 30, 21},
        // Everything passes; a passing stretch need gain nothing.
        {10, 0, 64, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 1, 0, {0}, 9, 0, 20, 0, 0},
        // One character: no ends shorter than m, so no blocks.
        {1, 70, 64, {1, 1}, 1, 1, {}, 0, 0, 0, 2, 2},
        // Blocks of 4 over the 9 characters of the ends: lengths 1-4 cannot
        // pass, 5-8 need what 7 needs, 9 what 9 needs.
        {10, 80, 4, {}, 7, 7, {kNone, 7, 8}, 1, 3, 4, 14, 14},
        // Blocks of 7: the second starts at length 8, which needs one more
        // than length 7 at the end of the first.
        {10, 80, 7, {}, 7, 7, {7, 8}, 1, 3, 4, 14, 14},
        // m = 200 at 90: ceil(0.45 (200 + k)) <= k from k = 164 on.
        {200, 90, 64, {}, 164, 164, {kNone, kNone, 164, 177}, 199 - 180, 0, 0, 0, 3 * 180 - 200},
    };
    for (const NeedsCase& c : cases) {
        const std::string label = "m " + std::to_string(c.m) + ", threshold " +
                                  std::to_string(c.thresh) + ", block " + std::to_string(c.block);
        const quorvane::ThresholdNeeds needs = quorvane::thresholdNeeds(c.m, c.thresh, c.block);
        EXPECT_EQ(needs.lcs_needed.size(), c.m + 1) << label;
        if (!c.lcs_needed.empty()) {
            EXPECT_EQ(needs.lcs_needed, c.lcs_needed) << label;
        }
        EXPECT_EQ(needs.shortest_passing, c.shortest_passing) << label;
        EXPECT_EQ(needs.min_lcs, c.min_lcs) << label;
        EXPECT_EQ(needs.block_needs, c.block_needs) << label;
        EXPECT_EQ(needs.ends_slack, c.ends_slack) << label;
        EXPECT_EQ(needs.window_gain_needed, c.window_gain_needed) << label;
        if (c.m == 200) continue;  // the sums over k are checked on the small cases
        EXPECT_EQ(needs.bigrams_needed, c.bigrams_needed) << label;
        EXPECT_EQ(needs.indel_allowed, c.indel_allowed) << label;
        EXPECT_EQ(needs.gain_needed, c.gain_needed) << label;
    }
}

}  // namespace
