// The span bound of the matcher (level_matcher.cpp) for a sentence of one
// machine word (m <= 64): for a paragraph of n >= m, the LCS of the
// sentence with two overlapping spans that between them hold every
// stretch. It comes in five forms: one paragraph at a time, its two runs
// side by side; for 8-bit text, two paragraphs at a time in one word when
// m <= kPackedLength, and four at a time in the lanes of SSE2 registers
// (plain words off x86-64) when m is longer; and eight at a time with
// AVX-512, the eight forward runs in the lanes of one register, the eight
// backward runs in another; and so with AVX2 in 32-bit lanes, when
// m <= kAvx2Length.
//
// For a paragraph of n >= m code points the two spans are [0, length) read
// forwards against the sentence and [n - length, n) read backwards against
// it reversed, length = (n - m + 2) / 2 + m - 1 (for n = m both are the
// whole paragraph); `ends` is the larger LCS after the first m - 1
// characters of each, `windows` the larger at the end.
// For n = m, `ends` is 0 and `windows` the LCS with the whole paragraph.
// The vector form's values are exactly those of the one-word runs: each
// byte of the text is mapped to a class, one per distinct sentence
// character and 0 for all others, and a class's mask is its character's.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "match/bit_lcs.h"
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

// Inlined into each caller, as the runs are the whole of the work there and
// a call a paragraph shows in the time.
namespace span_runs {

// For a paragraph longer than the sentence (m <= 64): the LCS of two spans,
// the first [0, length) read forwards and the last [n - length, n) read
// backwards against the sentence reversed (the same LCS), each with half
// of the windows inside it; the runs go side by side, as one alone waits on
// its own previous step. After m - 1 characters each has seen the whole of
// every prefix or suffix shorter than m.

template <class CharT, class KeyOf>
[[gnu::always_inline]] inline SpanLcs lcsOverSpans(std::basic_string_view<CharT> text,
                                                   std::size_t m, KeyOf keyOf,
                                                   const std::uint64_t* forward,
                                                   const std::uint64_t* backward) {
    const std::size_t n = text.size();
    const std::size_t length = spanLength(n, m);  // at least m, at most n
    const CharT* const front = text.data();
    const CharT* const back = text.data() + (n - 1);
    std::uint64_t v = ~std::uint64_t{0};
    std::uint64_t w = ~std::uint64_t{0};
    const std::uint64_t low = lowBitsMask(m);
    const auto lcsOf = [&](std::uint64_t bits) { return m - BitLcsRun::popcount(bits & low); };
    std::size_t t = 0;
    for (; t + 1 < m; ++t) {
        v = lcsStep(v, forward[keyOf(front[t])]);
        w = lcsStep(w, backward[keyOf(*(back - t))]);
    }
    const std::size_t ends = std::max(lcsOf(v), lcsOf(w));
    for (; t < length; ++t) {
        v = lcsStep(v, forward[keyOf(front[t])]);
        w = lcsStep(w, backward[keyOf(*(back - t))]);
    }
    return {ends, std::max(lcsOf(v), lcsOf(w))};
}

// The LCS of a one-word pattern with all of `text`.
template <class CharT, class KeyOf>
[[gnu::always_inline]] inline std::size_t lcsOfWhole(std::basic_string_view<CharT> text,
                                                     std::size_t m, KeyOf keyOf,
                                                     const std::uint64_t* masks) {
    std::uint64_t v = ~std::uint64_t{0};
    for (const CharT c : text) v = lcsStep(v, masks[keyOf(c)]);
    return m - BitLcsRun::popcount(v & lowBitsMask(m));
}


}  // namespace span_runs

class SpanBound {
public:
    // At most this many distinct characters: the class tables fill two registers.
    static constexpr std::size_t kMaxClasses = 31;
    // Two runs share a word when the sentence leaves a bit free above it in
    // the lower half for the carry to stop in.
    static constexpr std::size_t kPackedLength = 31;

    // For `pattern`, that of `sentence`; the bounds may be taken only for
    // a sentence of one word. The vector forms are usable at Avx512 and Avx2.
    SpanBound(const BitLcsPattern& pattern, std::u32string_view sentence, cpu::Level level);

    // The bound of one paragraph of n >= m: of 8-bit text by code point,
    // of any other with its characters given as mask indices of the
    // pattern by maskIndexOf.
    [[nodiscard]] SpanLcs of(ByteText paragraph) const {
        return ofRuns(paragraph, [](unsigned char c) { return c; }, byte_masks_.data(),
                      byte_reversed_masks_.data());
    }
    template <class CharT, class MaskIndexOf>
    [[nodiscard]] SpanLcs of(std::basic_string_view<CharT> paragraph,
                             MaskIndexOf maskIndexOf) const {
        return ofRuns(paragraph, maskIndexOf, first_words_.data(), reversed_first_words_.data());
    }

    // The bounds of two 8-bit paragraphs longer than the sentence, in one
    // word: only for m <= kPackedLength.
    [[nodiscard]] std::pair<SpanLcs, SpanLcs> ofTwo(ByteText p1, ByteText p2) const;

    // Whether bounds() may be called: the processor has the instructions,
    // and the sentence has at most kMaxClasses distinct characters, all of
    // them 8 bits wide (a wider one never occurs in 8-bit text anyway); for
    // the AVX2 form also m <= kAvx2Length and a slot for each character.
    [[nodiscard]] bool usable() const { return form_ != cpu::Level::Baseline; }
    // The form the matcher's screening runs: Avx512 or Avx2 when usable(),
    // else the matcher's own one-word runs.
    [[nodiscard]] cpu::Level level() const { return form_; }
    // The AVX2 form keeps a run in 32 bits.
    static constexpr std::size_t kAvx2Length = 32;

    // Whether bounds() may be called: with a vector form, and with the
    // portable one for a sentence of one word longer than kPackedLength
    // (a shorter one goes two paragraphs to a word in ofTwo()).
    [[nodiscard]] bool batches() const {
        return usable() || (m_ > kPackedLength && !byte_reversed_masks_.empty());
    }

    // Whether bounds() takes the paragraph [start, start + n) of a text of
    // `text_size`: for a vector form, its reads, which run up to 7 bytes
    // past either end of a span, stay inside the text, and the AVX2 form's
    // span lengths fit its 32-bit lanes; the portable form reads nothing
    // outside the paragraph, and leaves one as long as the sentence to of().
    [[nodiscard]] bool takes(std::size_t text_size, std::size_t start, std::size_t n) const {
        if (form_ == cpu::Level::Baseline) return n > m_;
        return start >= 8 && start + n + 8 <= text_size &&
               (form_ != cpu::Level::Avx2 || n < (std::size_t{1} << 30));
    }

    // The bounds of `count` paragraphs of `text`, the i-th starting at
    // starts[i] with lengths[i] >= m code points, each of which takes();
    // only when batches().
    void bounds(ByteText text, const std::size_t* starts, const std::size_t* lengths,
                std::size_t count, SpanLcs* out) const;

private:
    // Sets up the vector form, when it takes the sentence at `level`.
    void vectorForm(std::u32string_view sentence, cpu::Level level);
    // The AVX2 form's slots: false when the sentence's characters find no
    // slot each.
    bool slotForm();
    bool placeInSlots(unsigned slots);
    void fillSlots(unsigned slots, std::uint32_t taken);

    template <class CharT, class KeyOf>
    [[nodiscard]] SpanLcs ofRuns(std::basic_string_view<CharT> paragraph, KeyOf keyOf,
                                 const std::uint64_t* forward, const std::uint64_t* backward) const {
        if (paragraph.size() == m_) return {0, span_runs::lcsOfWhole(paragraph, m_, keyOf, forward)};
        return span_runs::lcsOverSpans(paragraph, m_, keyOf, forward, backward);
    }

    std::size_t m_;
    // The first word of each mask of the pattern, by mask index, and by
    // code point for 8-bit text; the same for the sentence reversed (still
    // by mask index of the pattern), and shifted into the upper half of a
    // word for two paragraphs at once.
    std::vector<std::uint64_t> first_words_;
    std::vector<std::uint64_t> reversed_first_words_;
    std::vector<std::uint64_t> byte_masks_;
    std::vector<std::uint64_t> byte_reversed_masks_;
    std::vector<std::uint64_t> byte_masks_upper_;
    std::vector<std::uint64_t> byte_reversed_masks_upper_;
    // The vector forms.
    std::size_t classes_ = 0;  // distinct sentence characters
    cpu::Level form_ = cpu::Level::Baseline;
    std::array<std::uint8_t, 256> class_of_{};  // 0 for bytes not in the sentence
    std::array<std::uint64_t, 32> forward_{};   // by class: the sentence's masks
    std::array<std::uint64_t, 32> backward_{};  // the reversed sentence's
    // The AVX2 form finds a byte's slot as the sum of two numbers, one
    // chosen by its low four bits and one by its high four, modulo 16 or 32
    // slots, one slot for each sentence character; a byte is that character
    // when it equals the slot's, and goes to an empty slot, whose masks are
    // 0, when it does not.
    unsigned slot_count_ = 32;
    std::array<std::uint8_t, 16> slot_low_add_{};
    std::array<std::uint8_t, 16> slot_high_add_{};
    std::array<std::uint8_t, 32> slot_byte_{};
    std::array<std::uint32_t, 32> slot_forward_{};
    std::array<std::uint32_t, 32> slot_backward_{};
    std::uint8_t empty_slot_ = 0;
};

}  // namespace quorvane
