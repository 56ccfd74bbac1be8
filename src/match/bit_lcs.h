// Bit-parallel longest common subsequence (the Allison-Dix / Hyyro
// recurrence) of a fixed pattern against text fed one code point at a time.
//
// For a pattern of m code points the state is an m-bit vector V, all ones at
// the start. Feeding a text character c with match mask M[c] does
//     U = V & M[c];   V = (V + U) | (V - U)
// and LCS(pattern, text so far) is the number of zero bits among the low m.
// (V - U is V & ~M[c]: U holds only bits of V, so nothing is borrowed.)
// Patterns longer than 64 use several words with the carry of the addition
// passed upwards; the subtraction, borrowing nothing, stays within each word.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace quorvane {

// One step of the recurrence on a pattern of one word: V after feeding a
// character whose match mask is `mask`.
[[nodiscard]] inline std::uint64_t lcsStep(std::uint64_t v, std::uint64_t mask) {
    const std::uint64_t u = v & mask;
    return (v + u) | (v - u);
}

// a + b + carry (0 or 1), the carry out left in `carry`: the step from word
// to word of the additions in the multi-word recurrences.
[[nodiscard]] inline std::uint64_t addWithCarry(std::uint64_t a, std::uint64_t b,
                                                std::uint64_t& carry) {
#if defined(__GNUC__) && defined(__x86_64__)
    unsigned long long out = 0;
    carry = __builtin_ia32_addcarryx_u64(static_cast<unsigned char>(carry), a, b, &out);
    return out;
#else
    const std::uint64_t sum = a + b;
    const std::uint64_t with_carry = sum + carry;
    carry = static_cast<std::uint64_t>(sum < a) | static_cast<std::uint64_t>(with_carry < sum);
    return with_carry;
#endif
}

// The low `bits` bits (1 to 64) set: where a pattern of that many code points
// keeps its state in a word.
[[nodiscard]] inline std::uint64_t lowBitsMask(std::size_t bits) {
    return bits == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << bits) - 1;
}

class BitLcsPattern {
public:
    explicit BitLcsPattern(std::u32string_view pattern);

    [[nodiscard]] std::size_t length() const { return length_; }
    [[nodiscard]] std::size_t words() const { return words_; }

    // Index of c's mask; 0 (the all-zero mask) when c is not in the pattern.
    [[nodiscard]] std::uint32_t maskIndex(char32_t c) const;

    // How many masks there are: one per distinct character, and mask 0.
    [[nodiscard]] std::size_t maskCount() const { return masks_.size() / words_; }

    // The words() words of mask number `index`.
    [[nodiscard]] const std::uint64_t* mask(std::uint32_t index) const {
        return masks_.data() + static_cast<std::size_t>(index) * words_;
    }

private:
    std::size_t length_;
    std::size_t words_;
    // Open-addressing hash table, bucket by bucket, from code point to mask index.
    std::vector<char32_t> bucket_keys_;
    std::vector<std::uint32_t> bucket_values_;
    std::vector<std::uint64_t> masks_;
};

// The running LCS state of one pattern against one stretch of text.
class BitLcsRun {
public:
    explicit BitLcsRun(const BitLcsPattern& pattern);

    void reset();

    void feed(std::uint32_t mask_index) {
        if (mask_index == 0) return;  // no match: V + 0 | V - 0 leaves V as it is
        const std::uint64_t* const m = pattern_.mask(mask_index);
        if (v_.size() == 1) {
            v_[0] = lcsStep(v_[0], m[0]);
            return;
        }
        feedWords(m);
    }

    // LCS of the pattern with everything fed since the last reset.
    [[nodiscard]] std::size_t lcs() const {
        if (v_.size() == 1) return pattern_.length() - popcount(v_[0] & low_bits_);
        return lcsWords();
    }

    // Bits set in x; written out because the baseline x86-64 target has no
    // popcount instruction and the library call costs more than this.
    [[nodiscard]] static std::size_t popcount(std::uint64_t x) {
        x = x - ((x >> 1) & 0x5555555555555555ull);
        x = (x & 0x3333333333333333ull) + ((x >> 2) & 0x3333333333333333ull);
        x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0Full;
        return static_cast<std::size_t>((x * 0x0101010101010101ull) >> 56);
    }

private:
    void feedWords(const std::uint64_t* m);
    [[nodiscard]] std::size_t lcsWords() const;

    const BitLcsPattern& pattern_;
    std::vector<std::uint64_t> v_;
    std::uint64_t low_bits_;  // the pattern's bits in the last word
};

}  // namespace quorvane
