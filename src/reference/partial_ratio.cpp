#include "reference/partial_ratio.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "similarity.h"

namespace quorvane {

namespace {

// Best similarity of `shorter` (as compiled in `pattern`) over every
// candidate stretch of `longer`. Requires 0 < m <= n.
Similarity bestOverStretches(const BitLcsPattern& pattern, std::u32string_view longer) {
    const std::size_t m = pattern.length();
    const std::size_t n = longer.size();
    std::vector<std::uint32_t> mask_of(n);
    std::transform(longer.begin(), longer.end(), mask_of.begin(),
                   [&](char32_t c) { return pattern.maskIndex(c); });

    Similarity best;
    BitLcsRun run(pattern);
    // From each start, one run of the recurrence gives the LCS of every
    // stretch that begins there: the prefixes of l from start 0, the
    // windows of length m, and the suffixes shorter than m at the end.
    for (std::size_t start = 0; start < n; ++start) {
        run.reset();
        const std::size_t length = std::min(m, n - start);
        for (std::size_t k = 0; k < length; ++k) {
            run.feed(mask_of[start + k]);
            if (start == 0 && k + 1 < m) best.offer(run.lcs(), m, k + 1);
        }
        best.offer(run.lcs(), m, length);
        if (best.perfect()) break;
    }
    return best;
}

int scoreWithPattern(const BitLcsPattern& query_pattern, std::u32string_view query,
                     std::u32string_view paragraph) {
    if (query.empty() || paragraph.empty()) return query.empty() && paragraph.empty() ? 100 : 0;
    if (query.size() < paragraph.size()) {
        if (occursVerbatim(paragraph, query)) return kVerbatimScore;
        return bestOverStretches(query_pattern, paragraph).percent();
    }
    if (paragraph.size() < query.size()) {
        if (occursVerbatim(query, paragraph)) return kVerbatimScore;
        return bestOverStretches(BitLcsPattern(paragraph), query).percent();
    }
    if (query == paragraph) return kVerbatimScore;
    const Similarity one_way = bestOverStretches(query_pattern, paragraph);
    const Similarity other_way = bestOverStretches(BitLcsPattern(paragraph), query);
    return std::max(one_way.percent(), other_way.percent());
}

}  // namespace

PartialRatioScorer::PartialRatioScorer(std::u32string_view query)
    : query_(query), pattern_(query) {}

int PartialRatioScorer::score(std::u32string_view paragraph) const {
    return scoreWithPattern(pattern_, query_, paragraph);
}

int partialRatio(std::u32string_view a, std::u32string_view b) {
    return PartialRatioScorer(b).score(a);
}

}  // namespace quorvane
