#include "reference/partial_ratio.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "match/similarity.h"

namespace quorvane {

namespace {

struct BestStretch {
    Similarity similarity;
    Stretch stretch;
};

// Best similarity of `shorter` (as compiled in `pattern`) over every
// candidate stretch of `longer`, and the stretch of `longer` that reaches
// it. Requires 0 < m <= n.
BestStretch bestOverStretches(const BitLcsPattern& pattern, std::u32string_view longer) {
    const std::size_t m = pattern.length();
    const std::size_t n = longer.size();
    std::vector<std::uint32_t> mask_of(n);
    std::transform(longer.begin(), longer.end(), mask_of.begin(),
                   [&](char32_t c) { return pattern.maskIndex(c); });

    BestStretch best{Similarity{}, {0, 1}};  // the first and shortest, should all score 0
    // Taken only when strictly better: the stretches come by start, and by
    // length within a start, so the first to reach the best wins a tie.
    const auto offer = [&](std::size_t start, std::size_t k, std::size_t lcs) {
        const Similarity candidate = Similarity::of(lcs, m, k);
        if (candidate.beats(best.similarity)) best = {candidate, {start, start + k}};
    };
    BitLcsRun run(pattern);
    // From each start, one run of the recurrence gives the LCS of every
    // stretch that begins there: the prefixes of l from start 0, the
    // windows of length m, and the suffixes shorter than m at the end.
    for (std::size_t start = 0; start < n; ++start) {
        run.reset();
        const std::size_t length = std::min(m, n - start);
        for (std::size_t k = 0; k < length; ++k) {
            run.feed(mask_of[start + k]);
            if (start == 0 && k + 1 < m) offer(start, k + 1, run.lcs());
        }
        offer(start, length, run.lcs());
        if (best.similarity.perfect()) break;
    }
    return best;
}

ScoredStretch scoreWithPattern(const BitLcsPattern& query_pattern, std::u32string_view query,
                               std::u32string_view paragraph) {
    const Stretch whole{0, paragraph.size()};
    if (query.empty() || paragraph.empty()) {
        return {query.empty() && paragraph.empty() ? 100 : 0, whole};
    }
    if (query.size() < paragraph.size()) {
        const std::size_t pos = findVerbatimIn(paragraph, query);
        if (pos != paragraph.npos) return {kVerbatimScore, {pos, pos + query.size()}};
        const BestStretch best = bestOverStretches(query_pattern, paragraph);
        return {best.similarity.percent(), best.stretch};
    }
    if (paragraph.size() < query.size()) {
        if (occursVerbatim(query, paragraph)) return {kVerbatimScore, whole};
        return {bestOverStretches(BitLcsPattern(paragraph), query).similarity.percent(), whole};
    }
    if (query == paragraph) return {kVerbatimScore, whole};
    const BestStretch one_way = bestOverStretches(query_pattern, paragraph);
    const BestStretch other_way = bestOverStretches(BitLcsPattern(paragraph), query);
    if (other_way.similarity.beats(one_way.similarity)) {
        return {other_way.similarity.percent(), whole};
    }
    return {one_way.similarity.percent(), one_way.stretch};
}

}  // namespace

PartialRatioScorer::PartialRatioScorer(std::u32string_view query)
    : query_(query), pattern_(query) {}

int PartialRatioScorer::score(std::u32string_view paragraph) const {
    return scoreWithPattern(pattern_, query_, paragraph).score;
}

ScoredStretch PartialRatioScorer::scoreWithStretch(std::u32string_view paragraph) const {
    return scoreWithPattern(pattern_, query_, paragraph);
}

int partialRatio(std::u32string_view a, std::u32string_view b) {
    return PartialRatioScorer(b).score(a);
}

}  // namespace quorvane
