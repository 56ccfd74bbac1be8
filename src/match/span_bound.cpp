#include "match/span_bound.h"

#include <algorithm>
#include <cstring>

#include "match/bit_lcs.h"
#include "match/byte_classes.h"

namespace quorvane {

namespace {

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

SpanBound::SpanBound(std::u32string_view sentence, cpu::Level level) : m_(sentence.size()) {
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
