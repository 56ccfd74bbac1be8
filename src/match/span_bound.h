// The span bound of the matcher's screening of 8-bit text (level_matcher.cpp)
// for eight paragraphs at a time, with 512-bit vector instructions where the
// processor has them: the eight forward runs in the lanes of one register,
// the eight backward runs in another.
//
// For a paragraph of n >= m code points the two spans are [0, length) read
// forwards against the sentence and [n - length, n) read backwards against
// it reversed, length = (n - m + 2) / 2 + m - 1 (for n = m both are the
// whole paragraph); `ends` is the larger LCS after the first m - 1
// characters of each, `windows` the larger at the end.
// The values are exactly those of the one-word runs: each byte of the text
// is mapped to a class, one per distinct sentence character and 0 for all
// others, and a class's mask is its character's.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "match/cpu_dispatch.h"
#include "text/paragraph_list.h"

namespace quorvane {

struct SpanLcs {
    std::size_t ends;     // bounds the prefixes and suffixes shorter than m
    std::size_t windows;  // bounds every window
};

// The length of each of the two spans of a paragraph of n >= m code points:
// the first holds the windows starting in its first (n - m + 2) / 2
// places, the second all the others.
[[nodiscard]] inline std::size_t spanLength(std::size_t n, std::size_t m) {
    return (n - m + 2) / 2 + m - 1;
}

class SpanBound {
public:
    // At most this many distinct characters: the class tables fill two registers.
    static constexpr std::size_t kMaxClasses = 31;

    // For a sentence of 1 to 64 code points; usable only at Avx512.
    SpanBound(std::u32string_view sentence, cpu::Level level);

    // Whether bounds() may be called: the processor has the instructions,
    // and the sentence has at most kMaxClasses distinct characters, all of
    // them 8 bits wide (a wider one never occurs in 8-bit text anyway).
    [[nodiscard]] bool usable() const { return usable_; }
    // The form the matcher's screening runs: Avx512 when usable(), else
    // the matcher's own one-word runs.
    [[nodiscard]] cpu::Level level() const {
        return usable_ ? cpu::Level::Avx512 : cpu::Level::Baseline;
    }

    // Whether the vector reads for the paragraph [start, start + n) stay
    // inside `text`: they run up to 7 bytes past either end of a span.
    [[nodiscard]] static bool readsFit(std::size_t text_size, std::size_t start, std::size_t n) {
        return start >= 8 && start + n + 8 <= text_size;
    }

    // The bounds of `count` paragraphs of `text`, the i-th starting at
    // starts[i] with lengths[i] >= m code points, each of which readsFit().
    void bounds(ByteText text, const std::size_t* starts, const std::size_t* lengths,
                std::size_t count, SpanLcs* out) const;

private:
    std::size_t m_;
    std::size_t classes_ = 0;  // distinct sentence characters
    bool usable_ = false;
    std::array<std::uint8_t, 256> class_of_{};  // 0 for bytes not in the sentence
    std::array<std::uint64_t, 32> forward_{};   // by class: the sentence's masks
    std::array<std::uint64_t, 32> backward_{};  // the reversed sentence's
};

}  // namespace quorvane
