// A bound on the LCS of the sentence with a stretch of text, from the pairs
// of adjacent code points (bigrams) the two share.
//
// Let s be the sentence (m code points), W a stretch (k) and L their LCS.
// Take a common subsequence of length L: of its L - 1 pairs of consecutive
// matched characters, a pair that is adjacent both in s and in W is one
// occurrence of a bigram in each, and different pairs are different
// occurrences. A pair is apart in s only around unmatched characters of s
// between them, so at most m - L pairs are; at most k - L are apart in W. So
//
//     Q >= (L - 1) - (m - L) - (k - L) = 3L - m - k - 1,
//
// where Q sums, over the bigrams b, min(count of b in s, count of b in W).
// Bigrams are counted by bucket, several to a bucket where they collide:
// min(a1 + a2, b1 + b2) >= min(a1, b1) + min(a2, b2), so a count by bucket
// is never below Q and the bound holds as well. And a longer stretch has
// every bigram of a shorter one inside it, so the count over a whole
// paragraph bounds every stretch of it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <type_traits>
#include <vector>

namespace quorvane {

class BigramCount {
public:
    explicit BigramCount(std::u32string_view sentence);

    // The fewest bigrams a stretch of k whose LCS with the sentence (m) is
    // `lcs` shares with it: 3 * lcs - m - k - 1, or 0.
    [[nodiscard]] static std::size_t fewestShared(std::size_t lcs, std::size_t m, std::size_t k) {
        const std::size_t lost = m + k + 1;
        return 3 * lcs > lost ? 3 * lcs - lost : 0;
    }

    // The capped count of bigrams `text` shares with the sentence; it stops
    // early once the count has reached `enough`, returning at least that.
    template <class CharT>
    [[nodiscard]] std::size_t shared(std::basic_string_view<CharT> text, std::size_t enough);

private:
    // Buckets below kSpare take the bigrams not in the sentence, one after
    // the other, so that their counts never form one chain of stores and
    // loads; their caps are 0, so they never count.
    static constexpr std::uint32_t kSpare = 16;
    static constexpr std::uint32_t kBuckets = 256;  // bucket numbers fit in a byte

    // Exact for 8-bit text; wider code points are hashed to 16 bits.
    template <class CharT>
    [[nodiscard]] static std::uint32_t keyOf(CharT a, CharT b) {
        if constexpr (std::is_same_v<CharT, unsigned char>) {
            return static_cast<std::uint32_t>(a) << 8 | b;
        } else {
            const std::uint32_t mixed = static_cast<std::uint32_t>(a) * 0x9E3779B1u +
                                        static_cast<std::uint32_t>(b) * 0x85EBCA77u;
            return mixed >> 16;
        }
    }

    // Builds one table: bucket by key, 0 for keys of no sentence bigram.
    template <class CharT>
    void addSentence(std::u32string_view sentence, std::vector<std::uint8_t>& bucket_of_key,
                     std::vector<std::uint32_t>& caps);

    std::vector<std::uint8_t> byte_buckets_;  // for 8-bit text
    std::vector<std::uint32_t> byte_caps_;
    std::vector<std::uint8_t> wide_buckets_;  // for 16- and 32-bit text
    std::vector<std::uint32_t> wide_caps_;
    std::vector<std::uint32_t> counts_;  // all zero between calls
};

}  // namespace quorvane
