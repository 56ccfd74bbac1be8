#include "gain_bound.h"

#include <algorithm>

#if defined(__GNUC__) && defined(__x86_64__)
#define QUORVANE_GAIN_X86 1
#include <immintrin.h>
#else
#define QUORVANE_GAIN_X86 0
#endif

namespace quorvane {

namespace {

// a + b + carry, the carry out left in `carry`.
inline std::uint64_t addWithCarry(std::uint64_t a, std::uint64_t b, std::uint64_t& carry) {
#if QUORVANE_GAIN_X86
    unsigned long long out = 0;
    carry = _addcarry_u64(static_cast<unsigned char>(carry), a, b, &out);
    return out;
#else
    const std::uint64_t sum = a + b;
    const std::uint64_t with_carry = sum + carry;
    carry = static_cast<std::uint64_t>(sum < a) | static_cast<std::uint64_t>(with_carry < sum);
    return with_carry;
#endif
}

// One word of a column moved on by a text character whose mask word is
// `match`. The carries are the levels L3, L2, L1 of the row below the
// word's first, and come out as those of its last row.
struct WordSteps {
    std::uint64_t t1;
    std::uint64_t t2;
    std::uint64_t t3;
};

inline void stepWord(WordSteps& word, std::uint64_t match, std::uint64_t& carry3,
                     std::uint64_t& carry2, std::uint64_t& carry1) {
    const std::uint64_t t1 = word.t1;
    const std::uint64_t t2 = word.t2;
    const std::uint64_t t3 = word.t3;
    // Every level is carried through the non-matching rows that step by 0.
    const std::uint64_t pass = ~(match | t1);
    // Each level a row up, the carry of an addition whose generated bits
    // are where the level is born.
    const std::uint64_t born3 = match & ~t1;
    const std::uint64_t above3 = addWithCarry(born3 | pass, born3, carry3) ^ pass;
    const std::uint64_t born2 = ~t2 & (match | (t1 & above3));
    const std::uint64_t above2 = addWithCarry(born2 | pass, born2, carry2) ^ pass;
    const std::uint64_t born1 = ~t3 & (match | (t1 & ~t2 & above2) | (t2 & above3));
    const std::uint64_t above1 = addWithCarry(born1 | pass, born1, carry1) ^ pass;
    // The new steps: 3 - g a row up on a match, step' - g a row up (at
    // least 0) elsewhere.
    word.t3 = ~above1 & (match | t3);
    word.t2 = (match & ~above2) | (~match & ((t2 & ~above1) | (t3 & ~above2)));
    word.t1 = (match & ~above3) | (~match & ((t1 & ~above1) | (t2 & ~above2) | (t3 & ~above3)));
}

}  // namespace

GainBound::GainBound(const BitLcsPattern& pattern)
    : pattern_(pattern), m_(pattern.length()), words_(pattern.words()) {}

std::size_t GainBound::gainsByEnd(const std::uint32_t* mask_indices, std::size_t n,
                                  std::size_t floor, std::uint32_t* ends) {
    static_cast<void>(floor);
    return gainsByEndPortable(mask_indices, n, ends);
}

std::size_t GainBound::gainsByEndPortable(const std::uint32_t* mask_indices, std::size_t n,
                                          std::uint32_t* ends) {
    const std::size_t words = words_;
    // Column 0: the empty stretch, h = 0 all the way down. The rows above
    // the sentence match nothing and step by 0, so they carry the last
    // row's levels out of the top.
    std::vector<WordSteps> column(words, WordSteps{0, 0, 0});
    std::size_t gain = 0;
    std::size_t most = 0;
    for (std::size_t j = 0; j < n; ++j) {
        const std::uint64_t* const eq = pattern_.mask(mask_indices[j]);
        // Row 0 has g = 1: levels L1 only.
        std::uint64_t carry3 = 0;
        std::uint64_t carry2 = 0;
        std::uint64_t carry1 = 1;
        for (std::size_t w = 0; w < words; ++w) stepWord(column[w], eq[w], carry3, carry2, carry1);
        gain = gain + carry1 + carry2 + carry3 - 1;
        most = std::max(most, gain);
        ends[j] = static_cast<std::uint32_t>(gain);
    }
    return most;
}

}  // namespace quorvane
