#include "indel_bound.h"

#include <algorithm>

namespace quorvane {

namespace {

// a + b + carry, the carry out left in `carry`.
inline std::uint64_t addWithCarry(std::uint64_t a, std::uint64_t b, std::uint64_t& carry) {
    const std::uint64_t sum = a + b;
    const std::uint64_t with_carry = sum + carry;
    carry = static_cast<std::uint64_t>(sum < a) | static_cast<std::uint64_t>(with_carry < sum);
    return with_carry;
}

}  // namespace

IndelBound::IndelBound(const BitLcsPattern& pattern)
    : pattern_(pattern),
      m_(pattern.length()),
      words_(pattern.words()),
      pv_(pattern.words()),
      mv_(pattern.words()) {}

std::size_t IndelBound::distancesByEnd(const std::uint32_t* mask_indices, std::size_t n,
                                       std::size_t cap, std::uint32_t* ends) {
    return distancesByEndPortable(mask_indices, n, cap, ends);
}

std::size_t IndelBound::distancesByEndPortable(const std::uint32_t* mask_indices, std::size_t n,
                                               std::size_t cap, std::uint32_t* ends) {
    // Column 0: d[i][0] = i, every vertical step +1; the bits above the
    // sentence stay so, which carries the last row's steps out of the top.
    std::fill(pv_.begin(), pv_.end(), ~std::uint64_t{0});
    std::fill(mv_.begin(), mv_.end(), 0);
    std::uint64_t* const pv = pv_.data();
    std::uint64_t* const mv = mv_.data();
    const std::size_t words = words_;
    const auto capped = static_cast<std::uint32_t>(std::min(cap, m_) + 1);
    std::size_t score = m_;
    std::size_t least = m_;
    for (std::size_t j = 0; j < n; ++j) {
        const std::uint64_t* const eq = pattern_.mask(mask_indices[j]);
        std::uint64_t minus_carry = 0;  // row 0 steps by 0 along the text
        std::uint64_t plus_carry = 0;
        for (std::size_t w = 0; w < words; ++w) {
            const std::uint64_t e = eq[w];
            const std::uint64_t up = pv[w];
            const std::uint64_t down = mv[w];
            const std::uint64_t pass = up & ~e;  // rows that carry a horizontal step on
            const std::uint64_t minus_in = addWithCarry(up, up & e, minus_carry) ^ pass;
            const std::uint64_t plus_born = down | ~(e | up | minus_in);
            const std::uint64_t plus_in = addWithCarry(plus_born | pass, plus_born, plus_carry) ^ pass;
            mv[w] = plus_in & (e | down);
            pv[w] = (e & minus_in) | ~(e | (plus_in & ~up) | (down & ~minus_in));
        }
        score = score + plus_carry - minus_carry;
        least = std::min(least, score);
        ends[j] = std::min(static_cast<std::uint32_t>(score), capped);
    }
    return least;
}

}  // namespace quorvane
