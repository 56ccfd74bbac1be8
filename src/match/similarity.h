// The similarity of one stretch of text to the sentence, as an exact
// fraction: 2 * LCS / (m + k) for a sentence of m code points and a stretch
// of k. Fractions are compared by cross-multiplication, never in floating
// point, so that "score >= threshold" is decided exactly.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <type_traits>

namespace quorvane {

// The fraction is 1 only when LCS == m == k, that is when the stretch is the
// sentence itself. So a score of 100 means a verbatim occurrence, and a
// search for one stands in for scoring wherever 100 is all that counts.
inline constexpr int kVerbatimScore = 100;

// Where `shorter` first occurs verbatim in `longer`, or npos.
template <class CharT>
[[nodiscard]] std::size_t findVerbatimIn(std::basic_string_view<CharT> longer,
                                         std::basic_string_view<CharT> shorter) {
    if constexpr (std::is_same_v<CharT, unsigned char>) {
        // Through char, whose search the library does with memchr and memcmp.
        const auto asChars = [](std::basic_string_view<CharT> text) {
            return std::string_view(reinterpret_cast<const char*>(text.data()), text.size());
        };
        return asChars(longer).find(asChars(shorter));
    } else {
        return longer.find(shorter);
    }
}

// Whether `shorter` occurs verbatim in `longer`: the whole test for a score
// of kVerbatimScore.
template <class CharT>
[[nodiscard]] bool occursVerbatim(std::basic_string_view<CharT> longer,
                                  std::basic_string_view<CharT> shorter) {
    return findVerbatimIn(longer, shorter) != std::basic_string_view<CharT>::npos;
}

struct Similarity {
    std::uint64_t numerator = 0;
    std::uint64_t denominator = 1;

    // A stretch of length k whose LCS with the sentence of length m is `lcs`.
    [[nodiscard]] static Similarity of(std::size_t lcs, std::size_t m, std::size_t k) {
        return {2 * static_cast<std::uint64_t>(lcs), static_cast<std::uint64_t>(m + k)};
    }

    [[nodiscard]] bool beats(const Similarity& other) const {
        return numerator * other.denominator > other.numerator * denominator;
    }

    // Keeps the stretch's similarity if it is better than this one.
    void offer(std::size_t lcs, std::size_t m, std::size_t k) {
        const Similarity candidate = of(lcs, m, k);
        if (candidate.beats(*this)) *this = candidate;
    }

    // The smallest LCS with which a window of the sentence's own length m
    // beats this similarity.
    [[nodiscard]] std::size_t lcsToBeatWindow(std::size_t m) const {
        return static_cast<std::size_t>(numerator * m / denominator) + 1;
    }

    [[nodiscard]] bool perfect() const { return numerator == denominator; }

    // The score: the similarity in whole percent, rounded down.
    [[nodiscard]] int percent() const { return static_cast<int>(100 * numerator / denominator); }
};

}  // namespace quorvane
