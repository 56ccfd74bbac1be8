// The score exactly as defined, computed the slow, obvious way: every
// candidate stretch, a full dynamic-programming LCS for each, exact
// fractions. Used only to check the real matcher.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <vector>

namespace reference {

// The brute force below is most of the time the sanitizer run's tests take,
// and it is the yardstick, not the code under test: the sanitizers leave its
// inner loop alone, which reads through plain pointers so that nothing in it
// is an instrumented call.
#if defined(__clang__) || defined(__GNUC__)
#define REFERENCE_UNSANITIZED __attribute__((no_sanitize("address", "undefined")))
#else
#define REFERENCE_UNSANITIZED
#endif

REFERENCE_UNSANITIZED inline std::size_t lcsLength(std::u32string_view a, std::u32string_view b) {
    const std::size_t n = b.size();
    const char32_t* const text = b.data();
    std::vector<std::size_t> previous_row(n + 1, 0);
    std::vector<std::size_t> current_row(n + 1, 0);
    std::size_t* previous = previous_row.data();
    std::size_t* current = current_row.data();
    for (const char32_t x : a) {
        for (std::size_t j = 0; j < n; ++j) {
            const std::size_t skip = previous[j + 1] > current[j] ? previous[j + 1] : current[j];
            current[j + 1] = x == text[j] ? previous[j] + 1 : skip;
        }
        std::swap(previous, current);
    }
    return previous[n];
}

struct Best {
    std::uint64_t num = 0;
    std::uint64_t den = 1;
    std::size_t start = 0;  // the stretch of l that reaches it
    std::size_t end = 0;
};

inline bool better(const Best& a, const Best& b) { return a.num * b.den > b.num * a.den; }

// The best similarity of s over the candidate stretches of l, with the
// stretch that reaches it: of equal ones the earliest start, then the
// shortest, whatever order the stretches were listed in.
inline Best bestOneWay(std::u32string_view s, std::u32string_view l) {
    const std::size_t m = s.size();
    const std::size_t n = l.size();
    std::vector<std::pair<std::size_t, std::size_t>> stretches;  // start, length
    for (std::size_t k = 1; k < m && k <= n; ++k) {
        stretches.emplace_back(n - k, k);
        stretches.emplace_back(0, k);
    }
    for (std::size_t i = 0; i + m <= n; ++i) stretches.emplace_back(i, m);
    Best best;
    bool any = false;
    for (const auto& [start, k] : stretches) {
        const Best candidate{2 * lcsLength(s, l.substr(start, k)), m + k, start, start + k};
        const bool tie = !better(candidate, best) && !better(best, candidate);
        const bool earlier = candidate.start < best.start ||
                             (candidate.start == best.start && candidate.end < best.end);
        if (!any || better(candidate, best) || (tie && earlier)) best = candidate;
        any = true;
    }
    return best;
}

// floor(100 * best similarity) of s over the candidate stretches of l.
inline int oneWay(std::u32string_view s, std::u32string_view l) {
    const Best best = bestOneWay(s, l);
    return static_cast<int>(100 * best.num / best.den);
}

// The best stretch of `paragraph` for `sentence`, no longer than it: when
// the lengths are equal and the sentence's stretches do strictly better
// against the whole paragraph, the whole paragraph.
inline std::pair<std::size_t, std::size_t> bestStretch(std::u32string_view paragraph,
                                                       std::u32string_view sentence) {
    const Best in_paragraph = bestOneWay(sentence, paragraph);
    if (paragraph.size() == sentence.size() && better(bestOneWay(paragraph, sentence), in_paragraph)) {
        return {0, paragraph.size()};
    }
    return {in_paragraph.start, in_paragraph.end};
}

inline int partialRatio(std::u32string_view a, std::u32string_view b) {
    if (a.empty() || b.empty()) return a.empty() && b.empty() ? 100 : 0;
    if (a.size() < b.size()) return oneWay(a, b);
    if (b.size() < a.size()) return oneWay(b, a);
    return std::max(oneWay(a, b), oneWay(b, a));
}

}  // namespace reference
