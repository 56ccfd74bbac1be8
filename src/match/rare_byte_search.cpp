#include "match/rare_byte_search.h"

#include <array>
#include <cstring>
#include <string_view>
#include <utility>

namespace quorvane {

namespace {

constexpr std::array<std::uint8_t, 256> kCommonness = [] {
    std::array<std::uint8_t, 256> table{};
    // From the commonest down; each byte listed gets one less than the one before.
    constexpr std::string_view kByFrequency =
        " etaoinsrhldcumfpgwybvk\n,.TSAIHWOBMCFPDRLEGNYU'\"-xjqz0123456789KVJQXZ;:!?()";
    std::uint8_t commonness = 255;
    for (const char c : kByFrequency) table[static_cast<unsigned char>(c)] = commonness--;
    return table;
}();

// Whether the sentence starts at `start` of the text.
inline bool startsAt(const unsigned char* text, std::size_t start, ByteText sentence) {
    return std::memcmp(text + start, sentence.data(), sentence.size()) == 0;
}

std::size_t findByMemchr(ByteText text, ByteText sentence, std::size_t rarest) {
    const unsigned char wanted = sentence[rarest];
    // The rarest byte of a hit lies in [rarest, size - m + rarest].
    const unsigned char* from = text.data() + rarest;
    const unsigned char* const limit = text.data() + (text.size() - sentence.size() + rarest + 1);
    while (from < limit) {
        const void* const hit = std::memchr(from, wanted, static_cast<std::size_t>(limit - from));
        if (hit == nullptr) return ByteText::npos;
        const auto* const at = static_cast<const unsigned char*>(hit);
        const auto start = static_cast<std::size_t>(at - text.data()) - rarest;
        if (startsAt(text.data(), start, sentence)) return start;
        from = at + 1;
    }
    return ByteText::npos;
}

#ifdef QUORVANE_X86_VECTORS

QUORVANE_TARGET_AVX2 std::size_t findByTwoBytes(ByteText text, ByteText sentence,
                                                std::size_t first, std::size_t second) {
    const unsigned char* const data = text.data();
    const std::size_t last_start = text.size() - sentence.size();
    const __m256i want_first = _mm256_set1_epi8(static_cast<char>(sentence[first]));
    const __m256i want_second = _mm256_set1_epi8(static_cast<char>(sentence[second]));
    std::size_t start = 0;
    // 32 starts a register; the bytes read lie at start + first and start
    // + second, below last_start + m, so never past the text.
    for (; start + 32 <= last_start + 1; start += 32) {
        const __m256i at_first =
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + start + first));
        const __m256i at_second =
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + start + second));
        auto both = static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_and_si256(
            _mm256_cmpeq_epi8(at_first, want_first), _mm256_cmpeq_epi8(at_second, want_second))));
        while (both != 0) {
            const auto candidate = start + static_cast<std::size_t>(__builtin_ctz(both));
            if (startsAt(data, candidate, sentence)) return candidate;
            both &= both - 1;
        }
    }
    // The last starts, fewer than 32, and the whole of a short text (a
    // segment of the store may be a paragraph or two): by memchr.
    const std::size_t rest = findByMemchr(text.substr(start), sentence, first);
    return rest == ByteText::npos ? rest : start + rest;
}

#endif

}  // namespace

std::uint8_t RareByteSearch::commonness(unsigned char b) { return kCommonness[b]; }

RareByteSearch::RareByteSearch(ByteText sentence, cpu::Level level)
    : sentence_(sentence), level_(cpu::formFor(level, cpu::Level::Avx2)) {
#ifndef QUORVANE_X86_VECTORS
    level_ = cpu::Level::Baseline;
#endif
    for (std::size_t i = 1; i < sentence.size(); ++i) {
        if (commonness(sentence[i]) < commonness(sentence[rarest_])) rarest_ = i;
    }
    second_ = rarest_;
    for (std::size_t i = 0; i < sentence.size(); ++i) {
        if (i == rarest_) continue;
        // Another byte than the rarest tells more where it can.
        const auto rank = [&](std::size_t place) {
            return std::pair(sentence[place] == sentence[rarest_], commonness(sentence[place]));
        };
        if (second_ == rarest_ || rank(i) < rank(second_)) second_ = i;
    }
}

std::size_t RareByteSearch::find(ByteText text) const {
    if (text.size() < sentence_.size()) return ByteText::npos;
#ifdef QUORVANE_X86_VECTORS
    if (level_ == cpu::Level::Avx2) return findByTwoBytes(text, sentence_, rarest_, second_);
#endif
    return findByMemchr(text, sentence_, rarest_);
}

}  // namespace quorvane
