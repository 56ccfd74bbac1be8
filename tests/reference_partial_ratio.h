// The score exactly as defined, computed the slow, obvious way: every
// candidate stretch, a full dynamic-programming LCS for each, exact
// fractions. Used only to check the real matcher.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <vector>

namespace reference {

inline std::size_t lcsLength(std::u32string_view a, std::u32string_view b) {
    std::vector<std::size_t> previous(b.size() + 1, 0);
    std::vector<std::size_t> current(b.size() + 1, 0);
    for (const char32_t x : a) {
        for (std::size_t j = 0; j < b.size(); ++j) {
            current[j + 1] = x == b[j] ? previous[j] + 1 : std::max(previous[j + 1], current[j]);
        }
        std::swap(previous, current);
    }
    return previous[b.size()];
}

// floor(100 * best similarity) of s over the candidate stretches of l.
inline int oneWay(std::u32string_view s, std::u32string_view l) {
    const std::size_t m = s.size();
    const std::size_t n = l.size();
    std::vector<std::u32string_view> stretches;
    for (std::size_t i = 0; i + m <= n; ++i) stretches.push_back(l.substr(i, m));
    for (std::size_t k = 1; k < m && k <= n; ++k) {
        stretches.push_back(l.substr(0, k));
        stretches.push_back(l.substr(n - k, k));
    }
    std::uint64_t best_num = 0;
    std::uint64_t best_den = 1;
    for (const std::u32string_view w : stretches) {
        const std::uint64_t num = 2 * lcsLength(s, w);
        const std::uint64_t den = m + w.size();
        if (num * best_den > best_num * den) {
            best_num = num;
            best_den = den;
        }
    }
    return static_cast<int>(100 * best_num / best_den);
}

inline int partialRatio(std::u32string_view a, std::u32string_view b) {
    if (a.empty() || b.empty()) return a.empty() && b.empty() ? 100 : 0;
    if (a.size() < b.size()) return oneWay(a, b);
    if (b.size() < a.size()) return oneWay(b, a);
    return std::max(oneWay(a, b), oneWay(b, a));
}

}  // namespace reference
