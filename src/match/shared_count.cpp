#include "match/shared_count.h"

#include <algorithm>
#include <type_traits>
#include <vector>

#include "match/byte_classes.h"

namespace quorvane {

namespace {

#ifdef QUORVANE_X86_VECTORS

// The lanes of a register that hold one of the `left` characters still to
// come, all of them when there are 64 or more.
QUORVANE_TARGET_AVX512 inline __mmask64 lanesLeft(std::size_t left) {
    return left >= 64 ? ~__mmask64{0} : (__mmask64{1} << left) - 1;
}

QUORVANE_TARGET_AVX512 std::size_t classifyBytes(const unsigned char* text, std::size_t n,
                                               const std::uint8_t* class_of,
                                               std::uint8_t* classes) {
    const byte_classes::Table table = byte_classes::load(class_of);
    std::size_t occurring = 0;
    for (std::size_t at = 0; at < n; at += SharedCount::kStep) {
        // A masked load reads nothing past the end of the text.
        const __mmask64 live = lanesLeft(n - at);
        const __m512i bytes = _mm512_maskz_loadu_epi8(live, text + at);
        const __m512i cls = _mm512_maskz_mov_epi8(live, byte_classes::classify(bytes, table));
        _mm512_storeu_si512(classes + at, cls);
        occurring += static_cast<std::size_t>(_mm_popcnt_u64(_mm512_test_epi8_mask(cls, cls)));
    }
    return occurring;
}

QUORVANE_TARGET_AVX512 std::size_t classifyNarrow(const char16_t* text, std::size_t n,
                                                const std::uint8_t* class_of,
                                                std::uint8_t* classes) {
    const byte_classes::Table table = byte_classes::load(class_of);
    const __m512i widest = _mm512_set1_epi16(0xFF);
    std::size_t occurring = 0;
    for (std::size_t at = 0; at < n; at += SharedCount::kStep) {
        const __mmask64 live = lanesLeft(n - at);
        const auto low_live = static_cast<__mmask32>(live);
        const auto high_live = static_cast<__mmask32>(live >> 32);
        const __m512i low = _mm512_maskz_loadu_epi16(low_live, text + at);
        const __m512i high = _mm512_maskz_loadu_epi16(high_live, text + at + 32);
        // A character above U+00FF is in no class; its low byte alone might be.
        const __mmask64 narrow =
            _mm512_kunpackd(_mm512_mask_cmple_epu16_mask(high_live, high, widest),
                            _mm512_mask_cmple_epu16_mask(low_live, low, widest));
        const __m512i bytes = _mm512_inserti64x4(_mm512_castsi256_si512(_mm512_cvtepi16_epi8(low)),
                                                 _mm512_cvtepi16_epi8(high), 1);
        const __m512i cls = _mm512_maskz_mov_epi8(narrow, byte_classes::classify(bytes, table));
        _mm512_storeu_si512(classes + at, cls);
        occurring += static_cast<std::size_t>(_mm_popcnt_u64(_mm512_test_epi8_mask(cls, cls)));
    }
    return occurring;
}

// The slots and classes of a sentence of 16-bit characters (the hashed
// classes of shared_count.h), each table in two registers.
struct HashedTable {
    __m512i multiplier;
    __m512i chars_low, chars_high;
    __m512i classes_low, classes_high;
};

QUORVANE_TARGET_AVX512 inline HashedTable loadHashed(std::uint16_t multiplier,
                                                    const std::uint16_t* slot_char,
                                                    const std::uint16_t* slot_class) {
    return {_mm512_set1_epi16(static_cast<short>(multiplier)), _mm512_loadu_si512(slot_char),
            _mm512_loadu_si512(slot_char + 32), _mm512_loadu_si512(slot_class),
            _mm512_loadu_si512(slot_class + 32)};
}

// The classes of the 32 characters of `chars` (class 0 outside `live`),
// 8 bits each, and in `found` those that are in the sentence.
QUORVANE_TARGET_AVX512_INLINE inline __m256i hashedClasses(__m512i chars, __mmask32 live,
                                                          const HashedTable& table,
                                                          __mmask32& found) {
    const __m512i slot = _mm512_srli_epi16(_mm512_mullo_epi16(chars, table.multiplier), 10);
    const __m512i held = _mm512_permutex2var_epi16(table.chars_low, slot, table.chars_high);
    found = _mm512_mask_cmpeq_epi16_mask(live, held, chars);
    const __m512i cls =
        _mm512_maskz_permutex2var_epi16(found, table.classes_low, slot, table.classes_high);
    // An empty slot has class 0, whatever character it is taken to hold.
    found = _mm512_mask_test_epi16_mask(found, cls, cls);
    return _mm512_cvtepi16_epi8(cls);
}

template <class CharT>
QUORVANE_TARGET_AVX512 std::size_t classifyHashed(const CharT* text, std::size_t n,
                                                  const HashedTable& table,
                                                  std::uint8_t* classes) {
    std::size_t occurring = 0;
    for (std::size_t at = 0; at < n; at += SharedCount::kStep) {
        const __mmask64 live = lanesLeft(n - at);
        __m256i halves[2] = {_mm256_setzero_si256(), _mm256_setzero_si256()};
        // Most paragraphs are short: a half with nothing in it is not read.
        const std::size_t halves_live = n - at > 32 ? 2 : 1;
        for (std::size_t half = 0; half < halves_live; ++half) {
            const auto half_live = static_cast<__mmask32>(live >> (32 * half));
            const CharT* const from = text + at + 32 * half;
            __m512i chars;
            if constexpr (sizeof(CharT) == 1) {
                chars = _mm512_cvtepu8_epi16(_mm256_maskz_loadu_epi8(half_live, from));
            } else {
                chars = _mm512_maskz_loadu_epi16(half_live, from);
            }
            __mmask32 found;
            halves[half] = hashedClasses(chars, half_live, table, found);
            occurring += static_cast<std::size_t>(_mm_popcnt_u32(found));
        }
        _mm512_storeu_si512(classes + at,
                            _mm512_inserti64x4(_mm512_castsi256_si512(halves[0]), halves[1], 1));
    }
    return occurring;
}

// How often class `cls` occurs in the kBlocks registers of `blocks`.
template <std::size_t kBlocks>
QUORVANE_TARGET_AVX512 inline std::size_t countIn(const __m512i* blocks, std::size_t cls) {
    const __m512i wanted = _mm512_set1_epi8(static_cast<char>(cls));
    std::size_t count = 0;
    for (std::size_t b = 0; b < kBlocks; ++b) {
        count +=
            static_cast<std::size_t>(_mm_popcnt_u64(_mm512_cmpeq_epi8_mask(blocks[b], wanted)));
    }
    return count;
}

// The shared count of a paragraph of at most kBlocks registers, all of
// them held while the classes are counted in turn (SharedCount::shared).
template <std::size_t kBlocks>
QUORVANE_TARGET_AVX512 std::size_t sharedInRegisters(const std::uint8_t* classes,
                                                   std::size_t occurring, std::size_t least,
                                                   std::size_t class_count,
                                                   const std::uint8_t* order,
                                                   const std::uint32_t* caps) {
    __m512i blocks[kBlocks];
    for (std::size_t b = 0; b < kBlocks; ++b) blocks[b] = _mm512_loadu_si512(classes + 64 * b);
    std::size_t shared = 0;
    std::size_t uncounted = occurring;  // characters of the classes still to come
    for (std::size_t i = 0; i < class_count; ++i) {
        const std::size_t count = countIn<kBlocks>(blocks, order[i]);
        shared += std::min<std::size_t>(count, caps[i]);
        uncounted -= count;
        if (shared + uncounted < least) return shared + uncounted;
    }
    return shared;
}

// held(std::integral_constant<std::size_t, K>{}) for a paragraph of K = 1
// to 4 registers, all of which the count holds at once; otherwise() for
// more, or none.
template <class Held, class Otherwise>
decltype(auto) byRegistersHeld(std::size_t registers, Held held, Otherwise otherwise) {
    switch (registers) {
        case 1:
            return held(std::integral_constant<std::size_t, 1>{});
        case 2:
            return held(std::integral_constant<std::size_t, 2>{});
        case 3:
            return held(std::integral_constant<std::size_t, 3>{});
        case 4:
            return held(std::integral_constant<std::size_t, 4>{});
        default:
            return otherwise();
    }
}

QUORVANE_TARGET_AVX512 std::size_t sharedOfClasses(const std::uint8_t* classes, std::size_t n,
                                                 std::size_t occurring, std::size_t least,
                                                 std::size_t class_count, const std::uint8_t* order,
                                                 const std::uint32_t* caps) {
    const std::size_t room = SharedCount::roomFor(n);
    if (room <= 4 * SharedCount::kStep) {
        return byRegistersHeld(
            room / SharedCount::kStep,
            [&](auto held) {
                return sharedInRegisters<held>(classes, occurring, least, class_count, order, caps);
            },
            [] { return std::size_t{0}; });
    }
    // A longer paragraph four registers at a time, its counts by class kept
    // in memory between them.
    std::uint32_t counts[SharedCount::kMaxClasses] = {};
    constexpr std::size_t kHeld = std::size_t{4} * 64;  // classes in the registers at a time
    std::size_t at = 0;
    for (; at + kHeld <= room; at += kHeld) {
        __m512i blocks[4];
        for (std::size_t b = 0; b < 4; ++b) blocks[b] = _mm512_loadu_si512(classes + at + 64 * b);
        for (std::size_t i = 0; i < class_count; ++i) {
            counts[i] += static_cast<std::uint32_t>(countIn<4>(blocks, order[i]));
        }
    }
    for (; at < room; at += 64) {
        const __m512i block = _mm512_loadu_si512(classes + at);
        for (std::size_t i = 0; i < class_count; ++i) {
            counts[i] += static_cast<std::uint32_t>(countIn<1>(&block, order[i]));
        }
    }
    std::size_t shared = 0;
    for (std::size_t i = 0; i < class_count; ++i) shared += std::min(counts[i], caps[i]);
    return shared;
}

// Block `block` of the `length` classes from `first`, a register's worth
// counted from the front or from the back. Counting takes no notice of
// order, so a block short of a whole register is read from its lowest class up.
template <bool kFromEnd>
QUORVANE_TARGET_AVX512 inline __m512i blockOf(const std::uint8_t* first, std::size_t length,
                                            std::size_t block) {
    const std::size_t done = 64 * block;
    const std::size_t size = std::min<std::size_t>(64, length - done);
    const std::size_t start = kFromEnd ? length - done - size : done;
    return _mm512_maskz_loadu_epi8(lanesLeft(size), first + start);
}

// endsReach for at most kBlocks registers each way, all of them held while
// the classes are counted in turn, the rarest first. A block whose count has
// reached its need answers at once; one whose count, with every character
// of the sentence in it not yet counted, falls short of its need is closed,
// and when all are, so is the answer.
template <std::size_t kBlocks>
QUORVANE_TARGET_AVX512 bool endsReachInRegisters(const std::uint8_t* front, const std::uint8_t* back,
                                               std::size_t length, std::size_t class_count,
                                               const std::uint8_t* order, const std::uint32_t* caps,
                                               const std::uint32_t* needs) {
    __m512i front_blocks[kBlocks];
    __m512i back_blocks[kBlocks];
    std::uint32_t front_left[kBlocks];  // characters of the sentence not yet counted
    std::uint32_t back_left[kBlocks];
    std::uint32_t in_front = 0;
    std::uint32_t in_back = 0;
    for (std::size_t b = 0; b < kBlocks; ++b) {
        front_blocks[b] = blockOf<false>(front, length, b);
        back_blocks[b] = blockOf<true>(back, length, b);
        in_front += static_cast<std::uint32_t>(
            _mm_popcnt_u64(_mm512_test_epi8_mask(front_blocks[b], front_blocks[b])));
        in_back += static_cast<std::uint32_t>(
            _mm_popcnt_u64(_mm512_test_epi8_mask(back_blocks[b], back_blocks[b])));
        front_left[b] = in_front;
        back_left[b] = in_back;
    }
    std::uint32_t front_totals[kBlocks] = {};
    std::uint32_t back_totals[kBlocks] = {};
    for (std::size_t i = 0; i < class_count; ++i) {
        const __m512i wanted = _mm512_set1_epi8(static_cast<char>(order[i]));
        std::uint32_t front_count = 0;
        std::uint32_t back_count = 0;
        bool open = false;
        for (std::size_t b = 0; b < kBlocks; ++b) {
            front_count += static_cast<std::uint32_t>(
                _mm_popcnt_u64(_mm512_cmpeq_epi8_mask(front_blocks[b], wanted)));
            back_count += static_cast<std::uint32_t>(
                _mm_popcnt_u64(_mm512_cmpeq_epi8_mask(back_blocks[b], wanted)));
            front_totals[b] += std::min(front_count, caps[i]);
            back_totals[b] += std::min(back_count, caps[i]);
            front_left[b] -= front_count;
            back_left[b] -= back_count;
            if (front_totals[b] >= needs[b] || back_totals[b] >= needs[b]) return true;
            open = open || front_totals[b] + front_left[b] >= needs[b] ||
                   back_totals[b] + back_left[b] >= needs[b];
        }
        if (!open) return false;
    }
    return false;
}

// The same one way, for any length, the counts by class kept in memory:
// each block's total goes to `reached(block, total)`, which says whether
// that is enough to stop at; whether it stopped.
template <bool kFromEnd, class Reached>
QUORVANE_TARGET_AVX512 bool sharedOfBlocks(const std::uint8_t* first, std::size_t length,
                                         std::size_t class_count, const std::uint32_t* caps,
                                         Reached reached) {
    std::uint32_t counts[SharedCount::kMaxClasses + 1] = {};
    for (std::size_t block = 0; 64 * block < length; ++block) {
        const __m512i classes = blockOf<kFromEnd>(first, length, block);
        std::uint32_t total = 0;
        for (std::size_t cls = 1; cls <= class_count; ++cls) {
            counts[cls] += static_cast<std::uint32_t>(countIn<1>(&classes, cls));
            total += std::min(counts[cls], caps[cls]);
        }
        if (reached(block, total)) return true;
    }
    return false;
}

// The AVX2 form: the same classes and counts, 32 characters a register. A
// block of kStep classes is two registers.

// 0xFF in the first `left` bytes (at most 32) of a load from kLanesFrom[32 - left].
alignas(64) constexpr std::uint8_t kLanesFrom[64] = {
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

// The hashed table (shared_count.h) as three planes of 64 bytes, the low
// and high bytes of each slot's character and its class, each plane in four
// registers of 16 slots repeated in both halves, for byte shuffles: laid
// out so by SharedCount, and read from there by the shuffles themselves.
struct HashedPlanes {
    __m256i multiplier;
    const std::uint8_t* low;
    const std::uint8_t* high;
    const std::uint8_t* cls;
};

QUORVANE_TARGET_AVX2_INLINE inline HashedPlanes planesOf(std::uint16_t multiplier,
                                                         const std::uint8_t* shuffles) {
    constexpr std::size_t kPlane = std::size_t{4} * 32;
    return {_mm256_set1_epi16(static_cast<short>(multiplier)), shuffles, shuffles + kPlane,
            shuffles + 2 * kPlane};
}

QUORVANE_TARGET_AVX2_INLINE inline __m256i quarterOf(const std::uint8_t* plane, std::size_t q) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(plane + 32 * q));
}

// The byte of `plane` at each slot of `slots` (each below 64): a shuffle
// picks by the low four bits, bits 4 and 5, moved up to the top by
// `by_bit4` and `by_bit5`, pick the shuffle.
// A table of 32 slots is two quarters, and bit 4 alone picks.
template <std::size_t kQuarters>
QUORVANE_TARGET_AVX2_INLINE inline __m256i slotBytes(const std::uint8_t* plane, __m256i slots,
                                                     __m256i by_bit4, __m256i by_bit5) {
    const __m256i first =
        _mm256_blendv_epi8(_mm256_shuffle_epi8(quarterOf(plane, 0), slots),
                           _mm256_shuffle_epi8(quarterOf(plane, 1), slots), by_bit4);
    if constexpr (kQuarters == 2) return first;
    const __m256i second =
        _mm256_blendv_epi8(_mm256_shuffle_epi8(quarterOf(plane, 2), slots),
                           _mm256_shuffle_epi8(quarterOf(plane, 3), slots), by_bit4);
    return _mm256_blendv_epi8(first, second, by_bit5);
}

// The slots of 32 characters, their bits 4 and 5 moved up for slotBytes,
// and the lanes whose character is its slot's; packed by the two registers'
// eighths, in the order _mm256_packus_epi16 leaves them.
struct SlotsFound {
    __m256i slots, by_bit4, by_bit5, found;
};

template <std::size_t kQuarters>
QUORVANE_TARGET_AVX2_INLINE inline SlotsFound slotsFound2(__m256i first, __m256i second,
                                                          const HashedPlanes& table) {
    constexpr int kShift = kQuarters == 2 ? 11 : 10;  // to the top 5 or 6 bits
    const __m256i slots =
        _mm256_packus_epi16(_mm256_srli_epi16(_mm256_mullo_epi16(first, table.multiplier), kShift),
                            _mm256_srli_epi16(_mm256_mullo_epi16(second, table.multiplier), kShift));
    const __m256i low_byte = _mm256_set1_epi16(0xFF);
    const __m256i low = _mm256_packus_epi16(_mm256_and_si256(first, low_byte),
                                            _mm256_and_si256(second, low_byte));
    const __m256i high =
        _mm256_packus_epi16(_mm256_srli_epi16(first, 8), _mm256_srli_epi16(second, 8));
    const __m256i by_bit4 = _mm256_slli_epi16(slots, 3);
    const __m256i by_bit5 = _mm256_slli_epi16(slots, 2);
    // An empty slot holds a character that is not its own (hashSentence):
    // found is membership of the sentence.
    const __m256i found =
        _mm256_and_si256(
            _mm256_cmpeq_epi8(slotBytes<kQuarters>(table.low, slots, by_bit4, by_bit5), low),
            _mm256_cmpeq_epi8(slotBytes<kQuarters>(table.high, slots, by_bit4, by_bit5), high));
    return {slots, by_bit4, by_bit5, found};
}

// The classes of the 32 characters of `first` and `second`, in order.
template <std::size_t kQuarters>
QUORVANE_TARGET_AVX2_INLINE inline __m256i hashedClasses2(__m256i first, __m256i second,
                                                          const HashedPlanes& table) {
    const SlotsFound at = slotsFound2<kQuarters>(first, second, table);
    const __m256i cls = _mm256_and_si256(
        at.found, slotBytes<kQuarters>(table.cls, at.slots, at.by_bit4, at.by_bit5));
    // The packs interleave the two registers by eighths: back in order.
    return _mm256_permute4x64_epi64(cls, 0xD8);
}

// The 32 characters from `from` as two registers of 16 bits each.
template <class CharT>
QUORVANE_TARGET_AVX2_INLINE inline void loadWide(const CharT* from, __m256i& first,
                                                 __m256i& second) {
    if constexpr (sizeof(CharT) == 1) {
        first = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(from)));
        second =
            _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(from + 16)));
    } else {
        first = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from));
        second = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + 16));
    }
}

// -1 in the first `d` (at most 16) 32-bit lanes of a load from kDwordsFrom[16 - d].
alignas(64) constexpr std::int32_t kDwordsFrom[32] = {-1, -1, -1, -1, -1, -1, -1, -1,
                                                      -1, -1, -1, -1, -1, -1, -1, -1};
// -1 in 16-bit lane k alone (k below 32) of a load from kWordAt[32 - k].
alignas(64) constexpr std::int16_t kWordAt[64] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                                  0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                                  -1};

// 32 bytes of a table of lanes from `at`.
template <class Lane>
QUORVANE_TARGET_AVX2_INLINE inline __m256i tableAt(const Lane* at) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
}

// The `left` characters (1 to 31) from `from` as loadWide has them, the
// lanes past them 0, in masked loads that read nothing past them: a copy
// to the stack would cost more than the whole of a short paragraph's
// classes, its loads waiting on the stores. The masked loads take pairs of
// characters; the last one, of an odd count, is put in its lane apart.
QUORVANE_TARGET_AVX2_INLINE inline void loadWideRest(const char16_t* from, std::size_t left,
                                                     __m256i& first, __m256i& second) {
    const std::size_t pairs = left / 2;
    const auto* const dwords = reinterpret_cast<const int*>(from);
    first = _mm256_maskload_epi32(dwords, tableAt(kDwordsFrom + 16 - pairs));
    second = _mm256_maskload_epi32(dwords + 8, tableAt(kDwordsFrom + 24 - pairs));
    // Its lane already holds it, or 0, when left is even: OR-ing it in again is harmless.
    const std::size_t last = left - 1;
    const __m256i last_char = _mm256_set1_epi16(static_cast<short>(from[last]));
    first = _mm256_or_si256(first, _mm256_and_si256(last_char, tableAt(kWordAt + 32 - last)));
    second = _mm256_or_si256(second, _mm256_and_si256(last_char, tableAt(kWordAt + 48 - last)));
}

// loadWideRest for text of either width; 8-bit text by way of a copy.
template <class CharT>
QUORVANE_TARGET_AVX2_INLINE inline void loadRest(const CharT* from, std::size_t left,
                                                 __m256i& first, __m256i& second) {
    if constexpr (sizeof(CharT) == 1) {
        CharT rest[32] = {};
        std::copy(from, from + left, rest);
        loadWide(rest, first, second);
    } else {
        loadWideRest(from, left, first, second);
    }
}

QUORVANE_TARGET_AVX2_INLINE inline std::size_t nonZeroIn(__m256i bytes) {
    const auto zero = static_cast<std::uint32_t>(
        _mm256_movemask_epi8(_mm256_cmpeq_epi8(bytes, _mm256_setzero_si256())));
    return static_cast<std::size_t>(_mm_popcnt_u32(~zero));
}

template <std::size_t kQuarters, class CharT>
QUORVANE_TARGET_AVX2 std::size_t classifyHashed2(const CharT* text, std::size_t n,
                                                 std::uint16_t multiplier,
                                                 const std::uint8_t* shuffles,
                                                 std::uint8_t* classes) {
    const HashedPlanes table = planesOf(multiplier, shuffles);
    constexpr std::size_t kWidth = 32;
    std::size_t occurring = 0;
    std::size_t at = 0;
    __m256i first;
    __m256i second;
    for (; at + kWidth <= n; at += kWidth) {
        loadWide(text + at, first, second);
        const __m256i cls = hashedClasses2<kQuarters>(first, second, table);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(classes + at), cls);
        occurring += nonZeroIn(cls);
    }
    if (at < n) {
        // The rest with nothing past the text read; its lanes beyond the
        // text are cleared, as a sentence may have U+0000.
        const std::size_t left = n - at;
        loadRest(text + at, left, first, second);
        const __m256i live =
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(kLanesFrom + kWidth - left));
        const __m256i cls =
            _mm256_and_si256(live, hashedClasses2<kQuarters>(first, second, table));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(classes + at), cls);
        occurring += nonZeroIn(cls);
        at += kWidth;
    }
    for (; at < SharedCount::roomFor(n); at += kWidth) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(classes + at), _mm256_setzero_si256());
    }
    return occurring;
}

// Whether at least `least` of the n characters of `text` occur in the
// sentence, 32 at a time, stopping once the count is enough or the
// characters left cannot make it so: the membership alone, without classes.
template <std::size_t kQuarters, class CharT>
QUORVANE_TARGET_AVX2 bool occurAtLeast2(const CharT* text, std::size_t n, std::size_t least,
                                        std::uint16_t multiplier, const std::uint8_t* shuffles) {
    const HashedPlanes table = planesOf(multiplier, shuffles);
    constexpr std::size_t kWidth = 32;
    std::size_t occurring = 0;
    std::size_t at = 0;
    __m256i first;
    __m256i second;
    for (; at + kWidth <= n; at += kWidth) {
        loadWide(text + at, first, second);
        const auto found = static_cast<std::uint32_t>(
            _mm256_movemask_epi8(slotsFound2<kQuarters>(first, second, table).found));
        occurring += static_cast<std::size_t>(_mm_popcnt_u32(found));
        if (occurring >= least) return true;
        if (occurring + (n - at - kWidth) < least) return false;
    }
    if (at < n) {
        const std::size_t left = n - at;
        loadRest(text + at, left, first, second);
        // The lanes past the text hold U+0000, which the sentence may have:
        // back in order, so that the first `left` bits are the text's.
        const auto found = static_cast<std::uint32_t>(_mm256_movemask_epi8(
            _mm256_permute4x64_epi64(slotsFound2<kQuarters>(first, second, table).found, 0xD8)));
        const auto live = static_cast<std::uint32_t>((std::uint64_t{1} << left) - 1);
        occurring += static_cast<std::size_t>(_mm_popcnt_u32(found & live));
    }
    return occurring >= least;
}

// A block of SharedCount::kStep classes in two registers.
struct Block2 {
    __m256i low, high;
};

QUORVANE_TARGET_AVX2_INLINE inline Block2 loadBlock2(const std::uint8_t* from) {
    return {_mm256_loadu_si256(reinterpret_cast<const __m256i*>(from)),
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + 32))};
}

QUORVANE_TARGET_AVX2_INLINE inline std::size_t countIn2(const Block2& block, __m256i wanted) {
    const auto low =
        static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(block.low, wanted)));
    const auto high =
        static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(block.high, wanted)));
    return static_cast<std::size_t>(_mm_popcnt_u64(std::uint64_t{high} << 32 | low));
}

QUORVANE_TARGET_AVX2_INLINE inline __m256i wantedClass2(std::size_t cls) {
    return _mm256_set1_epi8(static_cast<char>(cls));
}

// sharedInRegisters in AVX2.
template <std::size_t kBlocks>
QUORVANE_TARGET_AVX2 std::size_t sharedInRegisters2(const std::uint8_t* classes,
                                                    std::size_t occurring, std::size_t least,
                                                    std::size_t class_count,
                                                    const std::uint8_t* order,
                                                    const std::uint32_t* caps) {
    Block2 blocks[kBlocks];
    for (std::size_t b = 0; b < kBlocks; ++b) blocks[b] = loadBlock2(classes + 64 * b);
    std::size_t shared = 0;
    std::size_t uncounted = occurring;
    for (std::size_t i = 0; i < class_count; ++i) {
        const __m256i wanted = wantedClass2(order[i]);
        std::size_t count = 0;
        for (std::size_t b = 0; b < kBlocks; ++b) count += countIn2(blocks[b], wanted);
        shared += std::min<std::size_t>(count, caps[i]);
        uncounted -= count;
        if (shared + uncounted < least) return shared + uncounted;
    }
    return shared;
}

// sharedInRegisters2 for a paragraph of at most 32, whose classes fill
// one register: the second of its block is all 0, and not counted.
QUORVANE_TARGET_AVX2 std::size_t sharedInHalf2(const std::uint8_t* classes, std::size_t occurring,
                                               std::size_t least, std::size_t class_count,
                                               const std::uint8_t* order,
                                               const std::uint32_t* caps) {
    const __m256i held = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(classes));
    std::size_t shared = 0;
    std::size_t uncounted = occurring;
    for (std::size_t i = 0; i < class_count; ++i) {
        const auto equal = static_cast<std::uint32_t>(
            _mm256_movemask_epi8(_mm256_cmpeq_epi8(held, wantedClass2(order[i]))));
        const auto count = static_cast<std::size_t>(_mm_popcnt_u32(equal));
        shared += std::min<std::size_t>(count, caps[i]);
        uncounted -= count;
        if (shared + uncounted < least) return shared + uncounted;
    }
    return shared;
}

// sharedOfClasses in AVX2.
QUORVANE_TARGET_AVX2 std::size_t sharedOfClasses2(const std::uint8_t* classes, std::size_t n,
                                                  std::size_t occurring, std::size_t least,
                                                  std::size_t class_count,
                                                  const std::uint8_t* order,
                                                  const std::uint32_t* caps) {
    if (n <= 32) return sharedInHalf2(classes, occurring, least, class_count, order, caps);
    const std::size_t room = SharedCount::roomFor(n);
    if (room <= 4 * SharedCount::kStep) {
        return byRegistersHeld(
            room / SharedCount::kStep,
            [&](auto held) {
                return sharedInRegisters2<held>(classes, occurring, least, class_count, order,
                                                caps);
            },
            [] { return std::size_t{0}; });
    }
    std::uint32_t counts[SharedCount::kMaxClasses] = {};
    constexpr std::size_t kHeld = std::size_t{4} * 64;
    std::size_t at = 0;
    for (; at + kHeld <= room; at += kHeld) {
        Block2 blocks[4];
        for (std::size_t b = 0; b < 4; ++b) blocks[b] = loadBlock2(classes + at + 64 * b);
        for (std::size_t i = 0; i < class_count; ++i) {
            const __m256i wanted = wantedClass2(order[i]);
            std::size_t count = 0;
            for (const Block2& block : blocks) count += countIn2(block, wanted);
            counts[i] += static_cast<std::uint32_t>(count);
        }
    }
    for (; at < room; at += 64) {
        const Block2 block = loadBlock2(classes + at);
        for (std::size_t i = 0; i < class_count; ++i) {
            counts[i] += static_cast<std::uint32_t>(countIn2(block, wantedClass2(order[i])));
        }
    }
    std::size_t shared = 0;
    for (std::size_t i = 0; i < class_count; ++i) shared += std::min(counts[i], caps[i]);
    return shared;
}

// blockOf in AVX2: a block short of a whole register by way of a copy,
// the rest of it zero, so that nothing past its ends is read.
template <bool kFromEnd>
QUORVANE_TARGET_AVX2_INLINE inline Block2 blockOf2(const std::uint8_t* first, std::size_t length,
                                                   std::size_t block) {
    const std::size_t done = 64 * block;
    const std::size_t size = std::min<std::size_t>(64, length - done);
    const std::size_t start = kFromEnd ? length - done - size : done;
    if (size == 64) return loadBlock2(first + start);
    alignas(32) std::uint8_t part[64] = {};
    std::copy(first + start, first + start + size, part);
    return loadBlock2(part);
}

QUORVANE_TARGET_AVX2_INLINE inline std::uint32_t nonZeroIn(const Block2& block) {
    return static_cast<std::uint32_t>(nonZeroIn(block.low) + nonZeroIn(block.high));
}

// endsReachInRegisters in AVX2.
template <std::size_t kBlocks>
QUORVANE_TARGET_AVX2 bool endsReachInRegisters2(const std::uint8_t* front,
                                                const std::uint8_t* back, std::size_t length,
                                                std::size_t class_count,
                                                const std::uint8_t* order,
                                                const std::uint32_t* caps,
                                                const std::uint32_t* needs) {
    Block2 front_blocks[kBlocks];
    Block2 back_blocks[kBlocks];
    std::uint32_t front_left[kBlocks];
    std::uint32_t back_left[kBlocks];
    std::uint32_t in_front = 0;
    std::uint32_t in_back = 0;
    for (std::size_t b = 0; b < kBlocks; ++b) {
        front_blocks[b] = blockOf2<false>(front, length, b);
        back_blocks[b] = blockOf2<true>(back, length, b);
        in_front += nonZeroIn(front_blocks[b]);
        in_back += nonZeroIn(back_blocks[b]);
        front_left[b] = in_front;
        back_left[b] = in_back;
    }
    std::uint32_t front_totals[kBlocks] = {};
    std::uint32_t back_totals[kBlocks] = {};
    for (std::size_t i = 0; i < class_count; ++i) {
        const __m256i wanted = wantedClass2(order[i]);
        std::uint32_t front_count = 0;
        std::uint32_t back_count = 0;
        bool open = false;
        for (std::size_t b = 0; b < kBlocks; ++b) {
            front_count += static_cast<std::uint32_t>(countIn2(front_blocks[b], wanted));
            back_count += static_cast<std::uint32_t>(countIn2(back_blocks[b], wanted));
            front_totals[b] += std::min(front_count, caps[i]);
            back_totals[b] += std::min(back_count, caps[i]);
            front_left[b] -= front_count;
            back_left[b] -= back_count;
            if (front_totals[b] >= needs[b] || back_totals[b] >= needs[b]) return true;
            open = open || front_totals[b] + front_left[b] >= needs[b] ||
                   back_totals[b] + back_left[b] >= needs[b];
        }
        if (!open) return false;
    }
    return false;
}

// sharedOfBlocks in AVX2.
template <bool kFromEnd, class Reached>
QUORVANE_TARGET_AVX2 bool sharedOfBlocks2(const std::uint8_t* first, std::size_t length,
                                          std::size_t class_count, const std::uint32_t* caps,
                                          Reached reached) {
    std::uint32_t counts[SharedCount::kMaxClasses + 1] = {};
    for (std::size_t block = 0; 64 * block < length; ++block) {
        const Block2 classes = blockOf2<kFromEnd>(first, length, block);
        std::uint32_t total = 0;
        for (std::size_t cls = 1; cls <= class_count; ++cls) {
            counts[cls] += static_cast<std::uint32_t>(countIn2(classes, wantedClass2(cls)));
            total += std::min(counts[cls], caps[cls]);
        }
        if (reached(block, total)) return true;
    }
    return false;
}

#endif  // QUORVANE_X86_VECTORS

}  // namespace

namespace {

// The slot of `c` under `multiplier` (shared_count.h).
constexpr std::size_t slotOf(char32_t c, std::uint16_t multiplier, unsigned shift = 10) {
    // In 32 bits: two 16-bit values would be multiplied as int, which overflows.
    const std::uint32_t product = std::uint32_t{static_cast<std::uint16_t>(c)} * multiplier;
    return static_cast<std::uint16_t>(product) >> shift;
}

}  // namespace

bool SharedCount::hashSentence(const BitLcsPattern& pattern, std::u32string_view sentence,
                               unsigned shift) {
    std::vector<char32_t> distinct;
    for (const char32_t c : sentence) {
        if (c > 0xFFFF) return false;
        if (std::find(distinct.begin(), distinct.end(), c) == distinct.end()) distinct.push_back(c);
    }
    const std::size_t slots = std::size_t{1} << (16 - shift);
    if (distinct.size() > slots) return false;
    // Odd multipliers from a fixed sequence, so that a sentence always gets
    // the same hash; a few thousand tries find one for about 35 distinct
    // characters nearly always, and cost far less than one lookup.
    constexpr std::uint32_t kTries = 4096;
    std::uint32_t state = 0x2545F491u;
    for (std::uint32_t attempt = 0; attempt < kTries; ++attempt) {
        state = state * 1664525u + 1013904223u;
        const auto multiplier = static_cast<std::uint16_t>((state >> 16) | 1u);
        std::uint64_t taken = 0;
        bool perfect = true;
        for (const char32_t c : distinct) {
            const std::uint64_t bit = std::uint64_t{1} << slotOf(c, multiplier, shift);
            perfect = (taken & bit) == 0;
            if (!perfect) break;
            taken |= bit;
        }
        if (!perfect) continue;
        multiplier_ = multiplier;
        slot_shift_ = shift;
        // An empty slot of the AVX2 form's planes holds a character that
        // hashes elsewhere, so that no character is taken for its own there:
        // U+0000, or for slot 0 the first that is not in it.
        char16_t elsewhere = 1;
        while (slotOf(elsewhere, multiplier, shift) == 0) ++elsewhere;
        for (std::size_t slot = 0; slot < kSlots; ++slot) {
            const char16_t held = slot == 0 ? elsewhere : 0;
            for (std::size_t plane = 0; plane < 2; ++plane) {
                const std::size_t at = 32 * (4 * plane + slot / 16) + slot % 16;
                const auto byte = static_cast<std::uint8_t>(plane == 0 ? held & 0xFF : held >> 8);
                slot_shuffles_[at] = byte;
                slot_shuffles_[at + 16] = byte;
            }
        }
        for (const char32_t c : distinct) {
            const std::size_t slot = slotOf(c, multiplier, shift);
            slot_char_[slot] = static_cast<std::uint16_t>(c);
            slot_class_[slot] = static_cast<std::uint16_t>(pattern.maskIndex(c));
            const std::uint8_t planes[3] = {static_cast<std::uint8_t>(c & 0xFF),
                                            static_cast<std::uint8_t>(c >> 8),
                                            static_cast<std::uint8_t>(slot_class_[slot])};
            // Quarter slot / 16 of each plane, at slot % 16 in both halves.
            for (std::size_t plane = 0; plane < 3; ++plane) {
                const std::size_t at = 32 * (4 * plane + slot / 16) + slot % 16;
                slot_shuffles_[at] = planes[plane];
                slot_shuffles_[at + 16] = planes[plane];
            }
        }
        return true;
    }
    return false;
}

SharedCount::SharedCount(const BitLcsPattern& pattern, std::u32string_view sentence,
                         cpu::Level level)
    : sentence_counts_(pattern.maskCount(), 0) {
    for (const char32_t c : sentence) ++sentence_counts_[pattern.maskIndex(c)];
    paragraph_caps_ = sentence_counts_;
    paragraph_caps_.resize(sentence_counts_.size() + kSpareCounts, 0);
    paragraph_counts_.assign(paragraph_caps_.size(), 0);
    tallies_.assign(kTallies * sentence_counts_.size(), 0);
    vectorForm(pattern, sentence, level);
}

void SharedCount::vectorForm(const BitLcsPattern& pattern, std::u32string_view sentence,
                             cpu::Level level) {
    const cpu::Level form = cpu::formFor(level, cpu::Level::Avx512);
    if (form == cpu::Level::Baseline || pattern.maskCount() - 1 > kMaxClasses) return;
    bytes_ = std::all_of(sentence.begin(), sentence.end(), [](char32_t c) { return c <= 0xFF; });
    // The AVX2 form has the hashed classes alone.
    if (bytes_ && form == cpu::Level::Avx2) return;
    // The AVX2 form's shuffles take half the work for a table of 32 slots,
    // found for a sentence of a few distinct characters; the AVX-512 form
    // has 64 slots at the same cost.
    if (!bytes_ && !(form == cpu::Level::Avx2 && hashSentence(pattern, sentence, 11)) &&
        !hashSentence(pattern, sentence, 10)) {
        return;
    }
    for (const char32_t c : sentence) {
        const std::uint32_t cls = pattern.maskIndex(c);
        if (bytes_) class_of_[c] = static_cast<std::uint8_t>(cls);
        ++caps_[cls];
    }
    classes_ = pattern.maskCount() - 1;
    for (std::size_t i = 0; i < classes_; ++i) rarest_first_[i] = static_cast<std::uint8_t>(i + 1);
    std::stable_sort(rarest_first_.begin(),
                     rarest_first_.begin() + static_cast<std::ptrdiff_t>(classes_),
                     [this](std::uint8_t a, std::uint8_t b) { return caps_[a] < caps_[b]; });
    for (std::size_t i = 0; i < classes_; ++i) rarest_first_caps_[i] = caps_[rarest_first_[i]];
#ifdef QUORVANE_X86_VECTORS
    form_ = form;
#endif
}

std::size_t SharedCount::classify(ByteText text, std::uint8_t* classes) const {
#ifdef QUORVANE_X86_VECTORS
    if (form_ == cpu::Level::Avx2) {
        return slot_shift_ == 11 ? classifyHashed2<2>(text.data(), text.size(), multiplier_,
                                                      slot_shuffles_.data(), classes)
                                 : classifyHashed2<4>(text.data(), text.size(), multiplier_,
                                                      slot_shuffles_.data(), classes);
    }
    if (!bytes_) {
        return classifyHashed(text.data(), text.size(),
                              loadHashed(multiplier_, slot_char_.data(), slot_class_.data()),
                              classes);
    }
    return classifyBytes(text.data(), text.size(), class_of_.data(), classes);
#else
    (void)text, (void)classes;
    return 0;
#endif
}

std::size_t SharedCount::classify(std::u16string_view text, std::uint8_t* classes) const {
#ifdef QUORVANE_X86_VECTORS
    if (form_ == cpu::Level::Avx2) {
        return slot_shift_ == 11 ? classifyHashed2<2>(text.data(), text.size(), multiplier_,
                                                      slot_shuffles_.data(), classes)
                                 : classifyHashed2<4>(text.data(), text.size(), multiplier_,
                                                      slot_shuffles_.data(), classes);
    }
    if (!bytes_) {
        return classifyHashed(text.data(), text.size(),
                              loadHashed(multiplier_, slot_char_.data(), slot_class_.data()),
                              classes);
    }
    return classifyNarrow(text.data(), text.size(), class_of_.data(), classes);
#else
    (void)text, (void)classes;
    return 0;
#endif
}

bool SharedCount::occurAtLeast(ByteText text, std::size_t least) const {
    return occurAtLeastIn(text.data(), text.size(), least);
}

bool SharedCount::occurAtLeast(std::u16string_view text, std::size_t least) const {
    return occurAtLeastIn(text.data(), text.size(), least);
}

template <class CharT>
bool SharedCount::occurAtLeastIn(const CharT* text, std::size_t n, std::size_t least) const {
#ifdef QUORVANE_X86_VECTORS
    return slot_shift_ == 11
               ? occurAtLeast2<2>(text, n, least, multiplier_, slot_shuffles_.data())
               : occurAtLeast2<4>(text, n, least, multiplier_, slot_shuffles_.data());
#else
    (void)text, (void)n, (void)least;
    return false;
#endif
}

std::size_t SharedCount::shared(const std::uint8_t* classes, std::size_t n,
                                    std::size_t occurring, std::size_t least) const {
#ifdef QUORVANE_X86_VECTORS
    if (form_ == cpu::Level::Avx2) {
        return sharedOfClasses2(classes, n, occurring, least, classes_, rarest_first_.data(),
                                rarest_first_caps_.data());
    }
    return sharedOfClasses(classes, n, occurring, least, classes_, rarest_first_.data(),
                           rarest_first_caps_.data());
#else
    (void)classes, (void)n, (void)occurring, (void)least;
    return 0;
#endif
}

void SharedCount::blockTotalsForTests(const std::uint8_t* classes, std::size_t n,
                                      std::size_t length, std::uint32_t* from_front,
                                      std::uint32_t* from_end) const {
#ifdef QUORVANE_X86_VECTORS
    const std::uint8_t* const back = classes + (n - length);
    const std::uint32_t* const caps = caps_.data();
    const auto into = [](std::uint32_t* totals) {
        return [totals](std::size_t block, std::uint32_t total) {
            totals[block] = total;
            return false;
        };
    };
    if (form_ == cpu::Level::Avx2) {
        sharedOfBlocks2<false>(classes, length, classes_, caps, into(from_front));
        sharedOfBlocks2<true>(back, length, classes_, caps, into(from_end));
        return;
    }
    sharedOfBlocks<false>(classes, length, classes_, caps, into(from_front));
    sharedOfBlocks<true>(back, length, classes_, caps, into(from_end));
#else
    (void)classes, (void)n, (void)length, (void)from_front, (void)from_end;
#endif
}

bool SharedCount::endsReach(const std::uint8_t* classes, std::size_t n, std::size_t length,
                                const std::uint32_t* needs) const {
#ifdef QUORVANE_X86_VECTORS
    const std::uint8_t* const back = classes + (n - length);
    const std::uint8_t* const order = rarest_first_.data();
    const std::uint32_t* const caps = rarest_first_caps_.data();
    const std::size_t blocks = roomFor(length) / kStep;
    const auto reaches = [needs](std::size_t block, std::uint32_t total) {
        return total >= needs[block];
    };
    if (form_ == cpu::Level::Avx2) {
        const auto held = [&](auto registers) {
            return endsReachInRegisters2<registers>(classes, back, length, classes_, order, caps,
                                                    needs);
        };
        const auto otherwise = [&] {
            return sharedOfBlocks2<false>(classes, length, classes_, caps_.data(), reaches) ||
                   sharedOfBlocks2<true>(back, length, classes_, caps_.data(), reaches);
        };
        return byRegistersHeld(blocks, held, otherwise);
    }
    const auto held = [&](auto registers) {
        return endsReachInRegisters<registers>(classes, back, length, classes_, order, caps, needs);
    };
    const auto otherwise = [&] {
        return sharedOfBlocks<false>(classes, length, classes_, caps_.data(), reaches) ||
               sharedOfBlocks<true>(back, length, classes_, caps_.data(), reaches);
    };
    return byRegistersHeld(blocks, held, otherwise);
#else
    (void)classes, (void)n, (void)length, (void)needs;
    return false;
#endif
}

}  // namespace quorvane
