// The matcher's first counts (level_matcher.cpp): how many of a paragraph's
// characters the sentence has, each counted at most as often as there. The
// portable forms take any sentence and text: one that counts each
// character into a table by mask index (filling in the paragraph's mask
// indices on the way, for the stretches after), and one by tallies, for a
// sentence of several words, that leaves them for the few paragraphs that
// pass. The vector form takes a sentence of several words whose characters
// are all 8 bits wide, or one of any length whose characters all fit in 16
// bits (Chinese, say), 64 characters of a paragraph at a time with 512-bit
// vector instructions where the processor has them; with AVX2 it takes the
// second kind alone, in two registers of 32.
//
// Each character of the paragraph is given its class: its mask index in the
// sentence's pattern (bit_lcs.h), or 0 when the sentence does not have it.
// For a sentence of 8-bit characters a table by byte gives it (a character
// above U+00FF has none). For a wider one a perfect hash of the sentence's
// distinct characters, a multiply and a shift, picks the one slot of a table
// of 64 (for the AVX2 form, of 32 where a hash is found for that many, which
// halves its shuffles) that a character can be in, and the class is the slot's when the
// character is the slot's: exact membership in two table look-ups and a
// compare a register, however many distinct characters the sentence has.
// From the classes come the number of
// characters that occur in the sentence and the number shared with it, each
// class counted at most as often as the sentence has it; both bound every
// LCS with the sentence. They are exactly the counts the matcher's tallies
// give, at a fraction of the cost: a tally is a load and a store a
// character, a class here a compare a register.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "match/bit_lcs.h"
#include "match/cpu_dispatch.h"
#include "text/paragraph_list.h"

namespace quorvane {

class SharedCount {
public:
    // Each class is counted over the whole paragraph in turn; beyond this
    // many the tallies cost less.
    static constexpr std::size_t kMaxClasses = 64;
    static constexpr std::size_t kStep = 64;  // characters a register

    // Slots of the hash table for a sentence of 16-bit characters.
    static constexpr std::size_t kSlots = 64;

    // For `pattern`, the pattern of `sentence`; the vector form is usable
    // at Avx2 (16-bit sentences beyond 8 bits) and at Avx512.
    SharedCount(const BitLcsPattern& pattern, std::u32string_view sentence, cpu::Level level);

    // How often the sentence has each mask index of its pattern (0 for index 0).
    [[nodiscard]] const std::vector<std::uint32_t>& sentenceCounts() const {
        return sentence_counts_;
    }

    // The portable count of `paragraph`, whose characters maskIndexOf maps
    // to mask indices, which it writes to `mask_indices` on the way.
    // Written without branches, as in text made of the sentence's own
    // letters they would be taken either way at random.
    template <class CharT, class MaskIndexOf>
    [[nodiscard]] std::size_t countIndexing(std::basic_string_view<CharT> paragraph,
                                            MaskIndexOf maskIndexOf,
                                            std::vector<std::uint32_t>& mask_indices) {
        const std::size_t n = paragraph.size();
        mask_indices.resize(n);
        std::uint32_t* const indices = mask_indices.data();
        std::uint32_t* const counts = paragraph_counts_.data();
        const std::uint32_t* const caps = paragraph_caps_.data();  // 0 for index 0 and the spares
        // Characters not in the sentence are counted in the spare slots in
        // turn: all in slot 0, each count would wait for the one before.
        const auto spare = static_cast<std::uint32_t>(sentence_counts_.size());
        std::size_t total = 0;
        for (std::size_t i = 0; i < n; ++i) {
            const std::uint32_t index = maskIndexOf(paragraph[i]);
            indices[i] = index;
            const std::uint32_t slot =
                index != 0 ? index : spare + static_cast<std::uint32_t>(i % kSpareCounts);
            const std::uint32_t seen = counts[slot];
            total += seen < caps[slot];
            counts[slot] = seen + 1;
        }
        // Back to all zero: through the indices seen, or the whole table if smaller.
        if (paragraph_counts_.size() <= n) {
            std::fill(paragraph_counts_.begin(), paragraph_counts_.end(), 0);
        } else {
            for (std::size_t i = 0; i < n; ++i) counts[indices[i]] = 0;
            std::fill(counts + spare, counts + spare + kSpareCounts, 0);
        }
        return total;
    }

    // The same count by tallies, where the mask indices may not be wanted; no mask
    // indices are written. Each character is tallied in one of kTallies
    // tables, by its position, so that a run of one character (spaces, rules
    // drawn with box characters) is not one chain of stores and loads; the
    // caps are applied once, over the sentence's distinct characters, at
    // the end.
    template <class CharT, class MaskIndexOf>
    [[nodiscard]] std::size_t countByTally(std::basic_string_view<CharT> paragraph,
                                           MaskIndexOf maskIndexOf) {
        const std::size_t n = paragraph.size();
        const std::size_t stride = sentence_counts_.size();  // index 0 tallies the others
        std::uint32_t* const tally = tallies_.data();
        std::size_t i = 0;
        for (; i + kTallies <= n; i += kTallies) {
            for (std::size_t k = 0; k < kTallies; ++k) {
                ++tally[k * stride + maskIndexOf(paragraph[i + k])];
            }
        }
        for (; i < n; ++i) ++tally[maskIndexOf(paragraph[i])];
        std::size_t total = 0;
        const std::uint32_t* const caps = sentence_counts_.data();
        for (std::size_t index = 1; index < stride; ++index) {
            std::uint32_t count = 0;
            for (std::size_t k = 0; k < kTallies; ++k) count += tally[k * stride + index];
            total += std::min(count, caps[index]);
        }
        std::fill(tallies_.begin(), tallies_.end(), 0);
        return total;
    }

    // Whether classify() and shared() may be called: the processor has the
    // instructions, and the sentence at most kMaxClasses distinct
    // characters, all of them 8 bits wide, or at most kSlots, all of them
    // 16 bits wide, that a perfect hash was found for.
    [[nodiscard]] bool usable() const { return form_ != cpu::Level::Baseline; }
    // The form the matcher's first counts take: Avx512 or Avx2 when
    // usable(), else (Baseline) the matcher's own tallies.
    [[nodiscard]] cpu::Level level() const { return form_; }

    // How many classes classify() writes for a paragraph of n: n rounded up
    // to whole registers.
    [[nodiscard]] static std::size_t roomFor(std::size_t n) {
        return (n + kStep - 1) / kStep * kStep;
    }

    // Writes the class of each character of `text` to `classes`, and 0 from
    // there up to roomFor(text.size()); returns how many are not 0.
    std::size_t classify(ByteText text, std::uint8_t* classes) const;
    std::size_t classify(std::u16string_view text, std::uint8_t* classes) const;

    // The AVX2 form alone (level() == Avx2): whether at least `least`
    // characters of `text` occur in the sentence, by the hash without the
    // classes, stopping as soon as it can tell. Cheaper than the portable
    // count by table, which it stands in for ahead of classify().
    [[nodiscard]] bool occurAtLeast(ByteText text, std::size_t least) const;
    [[nodiscard]] bool occurAtLeast(std::u16string_view text, std::size_t least) const;

    // The shared characters of a paragraph of n whose classes classify()
    // wrote, `occurring` of them not 0, when they are at least `least`;
    // otherwise something below `least`. The classes of the sentence's
    // rarest characters are counted first: a paragraph has those to excess
    // most often, and once the excess leaves too few, the count stops.
    [[nodiscard]] std::size_t shared(const std::uint8_t* classes, std::size_t n,
                                     std::size_t occurring, std::size_t least) const;

    // Whether for some block b the shared count of the first or of the last
    // k of those classes reaches needs[b], for k = 64, 128, ... below
    // `length` and for `length` (at most n) itself, block b being the b-th
    // of those k; found with no more of the counts than it takes to tell.
    [[nodiscard]] bool endsReach(const std::uint8_t* classes, std::size_t n, std::size_t length,
                                 const std::uint32_t* needs) const;

    // For the tests only: every count endsReach() may compare, of the first
    // k classes into `from_front` and of the last k into `from_end`, in that
    // order of k: roomFor(length) / kStep totals each.
    void blockTotalsForTests(const std::uint8_t* classes, std::size_t n, std::size_t length,
                             std::uint32_t* from_front, std::uint32_t* from_end) const;

private:
    // occurAtLeast() of either width.
    template <class CharT>
    [[nodiscard]] bool occurAtLeastIn(const CharT* text, std::size_t n, std::size_t least) const;

    // Sets up the vector form, when it takes the sentence at `level`.
    void vectorForm(const BitLcsPattern& pattern, std::u32string_view sentence, cpu::Level level);

    // The portable forms' tables. paragraph_counts_ has kSpareCounts slots
    // past the mask indices, with caps of 0 in paragraph_caps_, for the
    // characters not in the sentence; it and the kTallies tables of
    // tallies_, one after the other, are all zero between paragraphs.
    static constexpr std::size_t kSpareCounts = 16;
    static constexpr std::size_t kTallies = 4;
    std::vector<std::uint32_t> sentence_counts_;
    std::vector<std::uint32_t> paragraph_caps_;
    std::vector<std::uint32_t> paragraph_counts_;
    std::vector<std::uint32_t> tallies_;

    // Looks for a multiplier whose hash sends each distinct character of
    // `sentence` to a slot of its own, and fills the slots; false if none.
    // `shift` is 10 for 64 slots, 11 for 32.
    bool hashSentence(const BitLcsPattern& pattern, std::u32string_view sentence,
                      unsigned shift);

    std::size_t classes_ = 0;  // distinct sentence characters
    cpu::Level form_ = cpu::Level::Baseline;
    bool bytes_ = false;  // every sentence character is at most U+00FF: class_of_ holds them
    std::array<std::uint8_t, 256> class_of_{};           // 0 for bytes not in the sentence
    // Otherwise the slot of c is (c * multiplier_ mod 2^16) >> slot_shift_,
    // 10 (64 slots) or, for the AVX2 form alone, 11 (32); each slot holds a
    // sentence character and its class, or class 0 when empty.
    std::uint16_t multiplier_ = 0;
    unsigned slot_shift_ = 10;
    std::array<std::uint16_t, kSlots> slot_char_{};
    std::array<std::uint16_t, kSlots> slot_class_{};
    // The same as bytes for the AVX2 form's shuffles: the slots' low bytes,
    // then their high bytes, then their classes, each in four registers of
    // 16 slots with the 16 in both halves.
    alignas(32) std::array<std::uint8_t, 3 * 4 * 32> slot_shuffles_{};
    std::array<std::uint32_t, kMaxClasses + 1> caps_{};  // by class: how often the sentence has it
    // The classes from the rarest in the sentence to the commonest, and their caps.
    std::array<std::uint8_t, kMaxClasses> rarest_first_{};
    std::array<std::uint32_t, kMaxClasses> rarest_first_caps_{};
};

}  // namespace quorvane
