#include "match/bit_lcs.h"

#include <algorithm>

namespace quorvane {

namespace {

constexpr std::size_t kWordBits = 64;

std::size_t bucketOf(char32_t c, std::size_t bucket_mask) {
    // Fibonacci hashing spreads neighbouring code points (CJK runs) apart.
    return (static_cast<std::size_t>(c) * 0x9E3779B97F4A7C15ull >> 32) & bucket_mask;
}

}  // namespace

BitLcsPattern::BitLcsPattern(std::u32string_view pattern)
    : length_(pattern.size()), words_((pattern.size() + kWordBits - 1) / kWordBits) {
    std::size_t buckets = 8;
    while (buckets < 2 * pattern.size()) buckets *= 2;
    bucket_keys_.assign(buckets, 0);
    bucket_values_.assign(buckets, 0);  // mask index 0 marks an empty bucket
    masks_.assign(words_, 0);       // mask 0: the character is not in the pattern

    for (std::size_t i = 0; i < pattern.size(); ++i) {
        const char32_t c = pattern[i];
        std::size_t bucket = bucketOf(c, buckets - 1);
        while (bucket_values_[bucket] != 0 && bucket_keys_[bucket] != c) {
            bucket = (bucket + 1) & (buckets - 1);
        }
        if (bucket_values_[bucket] == 0) {
            bucket_keys_[bucket] = c;
            bucket_values_[bucket] = static_cast<std::uint32_t>(masks_.size() / words_);
            masks_.resize(masks_.size() + words_, 0);
        }
        std::uint64_t* const bits = masks_.data() + bucket_values_[bucket] * words_;
        bits[i / kWordBits] |= std::uint64_t{1} << (i % kWordBits);
    }
}

std::uint32_t BitLcsPattern::maskIndex(char32_t c) const {
    const std::size_t bucket_mask = bucket_keys_.size() - 1;
    for (std::size_t bucket = bucketOf(c, bucket_mask);; bucket = (bucket + 1) & bucket_mask) {
        if (bucket_values_[bucket] == 0) return 0;
        if (bucket_keys_[bucket] == c) return bucket_values_[bucket];
    }
}

BitLcsRun::BitLcsRun(const BitLcsPattern& pattern)
    : pattern_(pattern),
      v_(std::max<std::size_t>(pattern.words(), 1)),
      low_bits_(pattern.length() % kWordBits == 0
                    ? ~std::uint64_t{0}
                    : (std::uint64_t{1} << (pattern.length() % kWordBits)) - 1) {
    reset();
}

void BitLcsRun::reset() { std::fill(v_.begin(), v_.end(), ~std::uint64_t{0}); }

void BitLcsRun::feedWords(const std::uint64_t* const m) {
    std::uint64_t carry = 0;
    for (std::size_t k = 0; k < v_.size(); ++k) {
        const std::uint64_t v = v_[k];
        const std::uint64_t u = v & m[k];
        v_[k] = addWithCarry(v, u, carry) | (v - u);
    }
}

std::size_t BitLcsRun::lcsWords() const {
    std::size_t ones = 0;
    for (std::size_t k = 0; k + 1 < v_.size(); ++k) ones += popcount(v_[k]);
    ones += popcount(v_.back() & low_bits_);
    return pattern_.length() - ones;
}

}  // namespace quorvane
