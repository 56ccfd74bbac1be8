#include "match/span_bound.h"

#include <algorithm>
#include <cstring>

#include "match/bit_lcs.h"
#include "match/byte_classes.h"

namespace quorvane {

namespace {

// The mask of the reversed pattern from that of the pattern (m bits).
std::uint64_t reversedMask(std::uint64_t mask, std::size_t m) {
    std::uint64_t out = 0;
    for (std::size_t i = 0; i < m; ++i) {
        if ((mask >> i & 1) != 0) out |= std::uint64_t{1} << (m - 1 - i);
    }
    return out;
}

// One step of the recurrence for two runs at once, one in each half of the
// word. `keep` holds the m bits of each half: the carry out of the lower run
// lands in the free bit above it and is dropped there, so it never reaches
// the upper run; the subtraction borrows nothing (bit_lcs.h).
inline std::uint64_t packedLcsStep(std::uint64_t v, std::uint64_t mask, std::uint64_t keep) {
    const std::uint64_t u = v & mask;
    return ((v + u) & keep) | (v - u);
}

// The masks of 8-bit text for screening: by code point, for the sentence
// and for it reversed, and the same shifted into the upper half of a word.
struct ByteMasks {
    const std::uint64_t* forward;
    const std::uint64_t* backward;
    const std::uint64_t* forward_upper;
    const std::uint64_t* backward_upper;
};

// lcsOverSpans for two paragraphs longer than the sentence, whose length m
// leaves a free bit in the lower half: the four runs in two words, side by
// side for as long as both pairs of spans last, then the longer pair alone.
std::pair<SpanLcs, SpanLcs> lcsOverSpansOfTwo(ByteText p1, ByteText p2, std::size_t m,
                                              const ByteMasks& masks) {
    const std::size_t length1 = spanLength(p1.size(), m);
    const std::size_t length2 = spanLength(p2.size(), m);
    const std::size_t both = std::min(length1, length2);  // at least m
    const unsigned char* const front1 = p1.data();
    const unsigned char* const front2 = p2.data();
    const unsigned char* const back1 = p1.data() + (p1.size() - 1);
    const unsigned char* const back2 = p2.data() + (p2.size() - 1);
    const std::uint64_t* const forward = masks.forward;
    const std::uint64_t* const backward = masks.backward;
    const std::uint64_t* const forward_upper = masks.forward_upper;
    const std::uint64_t* const backward_upper = masks.backward_upper;
    const std::uint64_t low = lowBitsMask(m);
    const std::uint64_t keep = low | low << 32;
    const auto lcsOf = [m, low](std::uint64_t bits) { return m - BitLcsRun::popcount(bits & low); };

    std::uint64_t v = keep;
    std::uint64_t w = keep;
    std::size_t t = 0;
    for (; t + 1 < m; ++t) {
        v = packedLcsStep(v, forward[front1[t]] | forward_upper[front2[t]], keep);
        w = packedLcsStep(w, backward[*(back1 - t)] | backward_upper[*(back2 - t)], keep);
    }
    const std::size_t ends1 = std::max(lcsOf(v), lcsOf(w));
    const std::size_t ends2 = std::max(lcsOf(v >> 32), lcsOf(w >> 32));
    for (; t < both; ++t) {
        v = packedLcsStep(v, forward[front1[t]] | forward_upper[front2[t]], keep);
        w = packedLcsStep(w, backward[*(back1 - t)] | backward_upper[*(back2 - t)], keep);
    }
    std::uint64_t v1 = v & low;
    std::uint64_t w1 = w & low;
    std::uint64_t v2 = v >> 32;
    std::uint64_t w2 = w >> 32;
    for (std::size_t rest = t; rest < length1; ++rest) {
        v1 = lcsStep(v1, forward[front1[rest]]);
        w1 = lcsStep(w1, backward[*(back1 - rest)]);
    }
    for (std::size_t rest = t; rest < length2; ++rest) {
        v2 = lcsStep(v2, forward[front2[rest]]);
        w2 = lcsStep(w2, backward[*(back2 - rest)]);
    }
    return {{ends1, std::max(lcsOf(v1), lcsOf(w1))}, {ends2, std::max(lcsOf(v2), lcsOf(w2))}};
}


#ifdef QUORVANE_X86_VECTORS

using byte_classes::classify;

// Tables that fill whole registers.
struct WideTables {
    __m512i forward[4];   // masks by class, 8 classes a register
    __m512i backward[4];
    byte_classes::Table class_of;
};

// The mask of the class in the low byte of each lane of `classes`.
template <bool kUpperClasses>
QUORVANE_TARGET_AVX512 inline __m512i maskOf(__m512i classes, const __m512i* masks) {
    // The permutation reads the low four bits of each lane.
    const __m512i lower = _mm512_permutex2var_epi64(masks[0], classes, masks[1]);
    if constexpr (!kUpperClasses) {
        return lower;
    } else {
        const __m512i upper = _mm512_permutex2var_epi64(masks[2], classes, masks[3]);
        const __mmask8 is_upper = _mm512_test_epi64_mask(classes, _mm512_set1_epi64(16));
        return _mm512_mask_blend_epi64(is_upper, lower, upper);
    }
}

// The eight bytes at text + at[k] + direction * min(t, last[k]) in lane k:
// a lane past the last word of its own span reads that word again, never
// beyond. Eight plain loads beat the gather instruction on the processors we
// measured.
QUORVANE_TARGET_AVX512 inline __m512i eightWords(const unsigned char* text, const long long* at,
                                               const long long* last, long long t,
                                               long long direction) {
    long long words[8];
    for (int k = 0; k < 8; ++k) {
        std::memcpy(&words[k], text + at[k] + direction * std::min(t, last[k]), 8);
    }
    return _mm512_loadu_si512(words);
}

// One step of the recurrence (bit_lcs.h) in the lanes of `live`.
QUORVANE_TARGET_AVX512 inline __m512i lcsStepWide(__m512i v, __m512i mask, __mmask8 live) {
    const __m512i u = _mm512_and_si512(v, mask);
    return _mm512_mask_or_epi64(v, live, _mm512_add_epi64(v, u), _mm512_sub_epi64(v, u));
}

// LCS of the sentence with what each lane has seen.
QUORVANE_TARGET_AVX512 inline __m512i lcsOfLanes(__m512i v, std::size_t m) {
    const __m512i low = _mm512_set1_epi64(static_cast<long long>(lowBitsMask(m)));
    return _mm512_sub_epi64(_mm512_set1_epi64(static_cast<long long>(m)),
                            _mm512_popcnt_epi64(_mm512_and_si512(v, low)));
}

// Paragraphs a call of groupBounds takes, one a lane of a register. Two
// registers' runs side by side measured slower than one: with the tables
// they no longer fit in the registers.
constexpr std::size_t kGroupLanes = 8;

// Up to kGroupLanes paragraphs, one a lane. Each lane reads its forward span
// eight bytes at a time from the start, its backward span eight bytes at a
// time from the end, the bytes of each word turned round; a lane past the end
// of its span is left as it is.
template <bool kUpperClasses>
QUORVANE_TARGET_AVX512 void groupBounds(const unsigned char* text, const std::size_t* starts,
                                      const std::size_t* lengths, std::size_t count,
                                      std::size_t m, const WideTables& tables, SpanLcs* out) {
    long long front[kGroupLanes];
    long long back[kGroupLanes];
    alignas(64) long long span[kGroupLanes];
    long long last_word[kGroupLanes];  // where in its span the last word a lane reads starts
    std::size_t longest = 0;
    for (std::size_t k = 0; k < kGroupLanes; ++k) {
        if (k < count) {
            const std::size_t n = lengths[k];
            const std::size_t length = spanLength(n, m);
            front[k] = static_cast<long long>(starts[k]);
            back[k] = static_cast<long long>(starts[k] + n - 8);
            span[k] = static_cast<long long>(length);
            const std::size_t last = (length - 1) / 8 * 8;
            last_word[k] = static_cast<long long>(last);
            longest = std::max(longest, length);
        } else {
            front[k] = front[0];  // reads that are known to fit, and never used
            back[k] = back[0];
            span[k] = 0;
            last_word[k] = 0;
        }
    }
    // Byte j of each word to byte 7 - j.
    const __m512i turn_round = _mm512_set_epi8(
        8, 9, 10, 11, 12, 13, 14, 15, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 0, 1,
        2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12,
        13, 14, 15, 0, 1, 2, 3, 4, 5, 6, 7);

    const __m512i span_lengths = _mm512_load_si512(span);
    __m512i forward_v = _mm512_set1_epi64(-1);
    __m512i backward_v = forward_v;
    __m512i forward_ends = forward_v;  // after m - 1 characters
    __m512i backward_ends = forward_v;
    for (std::size_t t = 0; t < longest; t += 8) {
        const auto read = static_cast<long long>(t);
        __m512i forward_classes =
            classify(eightWords(text, front, last_word, read, 1), tables.class_of);
        __m512i backward_classes =
            classify(_mm512_shuffle_epi8(eightWords(text, back, last_word, read, -1), turn_round),
                     tables.class_of);
        for (std::size_t step = t; step < t + 8; ++step) {
            const __mmask8 live = _mm512_cmpgt_epu64_mask(
                span_lengths, _mm512_set1_epi64(static_cast<long long>(step)));
            forward_v = lcsStepWide(forward_v, maskOf<kUpperClasses>(forward_classes, tables.forward),
                                    live);
            backward_v = lcsStepWide(
                backward_v, maskOf<kUpperClasses>(backward_classes, tables.backward), live);
            forward_classes = _mm512_srli_epi64(forward_classes, 8);
            backward_classes = _mm512_srli_epi64(backward_classes, 8);
            if (step + 2 == m) {
                forward_ends = forward_v;
                backward_ends = backward_v;
            }
        }
    }
    alignas(64) long long ends[kGroupLanes];
    alignas(64) long long windows[kGroupLanes];
    _mm512_store_si512(ends, _mm512_max_epu64(lcsOfLanes(forward_ends, m),
                                              lcsOfLanes(backward_ends, m)));
    _mm512_store_si512(windows,
                       _mm512_max_epu64(lcsOfLanes(forward_v, m), lcsOfLanes(backward_v, m)));
    for (std::size_t k = 0; k < count; ++k) {
        out[k] = {static_cast<std::size_t>(ends[k]), static_cast<std::size_t>(windows[k])};
    }
}

QUORVANE_TARGET_AVX512 void allBounds(const unsigned char* text, const std::size_t* starts,
                                    const std::size_t* lengths, std::size_t count, std::size_t m,
                                    std::size_t classes, const std::uint8_t* class_of,
                                    const std::uint64_t* forward, const std::uint64_t* backward,
                                    SpanLcs* out) {
    WideTables tables;
    for (std::size_t i = 0; i < 4; ++i) {
        tables.forward[i] = _mm512_loadu_si512(forward + 8 * i);
        tables.backward[i] = _mm512_loadu_si512(backward + 8 * i);
    }
    tables.class_of = byte_classes::load(class_of);
    for (std::size_t first = 0; first < count; first += kGroupLanes) {
        const std::size_t group = std::min(kGroupLanes, count - first);
        if (classes < 16) {
            groupBounds<false>(text, starts + first, lengths + first, group, m, tables, out + first);
        } else {
            groupBounds<true>(text, starts + first, lengths + first, group, m, tables, out + first);
        }
    }
}

#endif  // QUORVANE_X86_VECTORS

}  // namespace

SpanBound::SpanBound(const BitLcsPattern& pattern, std::u32string_view sentence,
                     cpu::Level level)
    : m_(sentence.size()) {
    first_words_.resize(pattern.maskCount());
    for (std::uint32_t index = 0; index < first_words_.size(); ++index) {
        first_words_[index] = pattern.mask(index)[0];
    }
    byte_masks_.assign(256, 0);
    for (const char32_t c : sentence) {
        if (c <= 0xFF) byte_masks_[c] = first_words_[pattern.maskIndex(c)];
    }
    if (pattern.words() == 1) {
        reversed_first_words_.resize(first_words_.size());
        for (std::size_t index = 0; index < first_words_.size(); ++index) {
            reversed_first_words_[index] = reversedMask(first_words_[index], m_);
        }
        byte_reversed_masks_.resize(256);
        for (std::size_t c = 0; c < 256; ++c) {
            byte_reversed_masks_[c] = reversedMask(byte_masks_[c], m_);
        }
        if (m_ <= kPackedLength) {
            byte_masks_upper_.resize(256);
            byte_reversed_masks_upper_.resize(256);
            for (std::size_t c = 0; c < 256; ++c) {
                byte_masks_upper_[c] = byte_masks_[c] << 32;
                byte_reversed_masks_upper_[c] = byte_reversed_masks_[c] << 32;
            }
        }
    }
    vectorForm(sentence, level);
}

void SpanBound::vectorForm(std::u32string_view sentence, cpu::Level level) {
    if (level != cpu::Level::Avx512 || m_ == 0 || m_ > 64) return;
    bool bytes_only = true;
    for (std::size_t i = 0; i < m_; ++i) {
        const char32_t c = sentence[i];
        if (c > 0xFF) {
            bytes_only = false;
            continue;
        }
        std::uint8_t& cls = class_of_[c];
        if (cls == 0) {
            if (classes_ == kMaxClasses) {
                bytes_only = false;
                break;
            }
            cls = static_cast<std::uint8_t>(++classes_);
        }
        forward_[cls] |= std::uint64_t{1} << i;
        backward_[cls] |= std::uint64_t{1} << (m_ - 1 - i);
    }
#ifdef QUORVANE_X86_VECTORS
    usable_ = bytes_only;
#else
    (void)bytes_only;
#endif
}

std::pair<SpanLcs, SpanLcs> SpanBound::ofTwo(ByteText p1, ByteText p2) const {
    const ByteMasks masks{byte_masks_.data(), byte_reversed_masks_.data(),
                          byte_masks_upper_.data(), byte_reversed_masks_upper_.data()};
    return lcsOverSpansOfTwo(p1, p2, m_, masks);
}

void SpanBound::bounds(ByteText text, const std::size_t* starts, const std::size_t* lengths,
                         std::size_t count, SpanLcs* out) const {
#ifdef QUORVANE_X86_VECTORS
    allBounds(text.data(), starts, lengths, count, m_, classes_, class_of_.data(),
              forward_.data(), backward_.data(), out);
#else
    (void)text, (void)starts, (void)lengths, (void)count, (void)out;
#endif
}

}  // namespace quorvane
