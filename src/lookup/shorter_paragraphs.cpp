#include "lookup/shorter_paragraphs.h"

#include <algorithm>
#include <type_traits>

#include "match/bit_lcs.h"
#include "match/similarity.h"

namespace quorvane {

namespace {

constexpr std::size_t kLowBits = 0x10000;
constexpr std::size_t kWordBits = 64;
constexpr std::size_t kByteValues = 256;

// The bits [from, to) of a word, 0 <= from < to <= 64.
std::uint64_t bitsBetween(std::size_t from, std::size_t to) {
    return lowBitsMask(to) & ~(lowBitsMask(from + 1) >> 1);
}

std::uint32_t lowBits(char32_t c) { return c & (kLowBits - 1); }

}  // namespace

ShorterParagraphScorer::ShorterParagraphScorer(std::u32string_view sentence)
    : sentence_(sentence),
      index_by_low_bits_(kLowBits, 0),
      low_bits_held_(kLowBits / 64, 0),
      char_of_index_(1, 0),
      sentence_counts_(1, 0) {
    for (const char32_t c : sentence_) {
        low_bits_held_[lowBits(c) / 64] |= std::uint64_t{1} << (lowBits(c) % 64);
        std::uint32_t index = indexOf(c);
        if (index == 0) {
            index = static_cast<std::uint32_t>(char_of_index_.size());
            char_of_index_.push_back(c);
            sentence_counts_.push_back(0);
            std::uint32_t& slot = index_by_low_bits_[lowBits(c)];
            if (slot == 0) {
                slot = index;
            } else {
                spill_.insert(std::upper_bound(spill_.begin(), spill_.end(), std::pair(c, index)),
                              std::pair(c, index));
            }
        }
        ++sentence_counts_[index];
    }
    for (std::uint32_t index = 1; index < char_of_index_.size(); ++index) {
        for (std::uint32_t k = 0; k < sentence_counts_[index]; ++k) {
            sentence_sketch_.add(char_of_index_[index], k);
        }
    }
    taken_.assign(sentence_counts_.size(), 0);
    if (sentence_.size() <= kWordBits) {
        position_bits_.assign(sentence_counts_.size(), 0);
        for (std::size_t i = 0; i < sentence_.size(); ++i) {
            position_bits_[indexOf(sentence_[i])] |= std::uint64_t{1} << i;
        }
        position_bits_of_byte_.assign(kByteValues, 0);
        for (std::size_t c = 0; c < kByteValues; ++c) {
            position_bits_of_byte_[c] = position_bits_[indexOf(static_cast<char32_t>(c))];
        }
    }
    taken_indices_.resize(sentence_.size());  // a paragraph takes fewer than the sentence has
}

std::uint32_t ShorterParagraphScorer::spilledIndexOf(char32_t c) const {
    const auto found = std::lower_bound(spill_.begin(), spill_.end(), std::pair(c, std::uint32_t{0}));
    return found != spill_.end() && found->first == c ? found->second : 0;
}

std::size_t ShorterParagraphScorer::sharedNeeded(std::size_t n, int at_least) {
    // c * (200 - t) >= t * n, rounded up; t <= 100 keeps the divisor positive.
    const auto t = static_cast<std::size_t>(std::clamp(at_least, 0, kVerbatimScore));
    return (t * n + (200 - t) - 1) / (200 - t);
}

void ShorterParagraphScorer::tabulateNeeds(int at_least) {
    needed_by_length_.resize(sentence_.size());
    for (std::size_t n = 0; n < needed_by_length_.size(); ++n) {
        needed_by_length_[n] = sharedNeeded(n, at_least);
    }
    misses_by_length_.resize(needed_by_length_.size());
    for (std::size_t n = 0; n < needed_by_length_.size(); ++n) {
        misses_by_length_[n] = n - std::min(needed_by_length_[n], n);
    }
    needed_bar_ = at_least;
}

// Inline in the scan for candidates, where a call for each paragraph
// costs as much as the few characters most of them take.
template <class Text>
[[gnu::always_inline]] inline bool ShorterParagraphScorer::holdsEnough(
    Text paragraph, std::size_t misses_allowed) const {
    const auto notHeld = [this](auto c) -> std::size_t {
        const std::uint32_t low = lowBits(static_cast<char32_t>(c));
        return ((low_bits_held_[low / 64] >> (low % 64)) & 1U) ^ 1U;
    };
    // The first few in one go, whose count of turns does not depend on the
    // answers: where most paragraphs are decided, an exit taken at a
    // different character each time would be mispredicted.
    constexpr std::size_t kHead = 8;
    const std::size_t n = paragraph.size();
    const std::size_t head = std::min(n, kHead);
    std::size_t not_held = 0;
    for (std::size_t i = 0; i < head; ++i) not_held += notHeld(paragraph[i]);
    if (not_held > misses_allowed) return false;
    for (std::size_t i = head; i < n; ++i) {
        not_held += notHeld(paragraph[i]);
        if (not_held > misses_allowed) return false;
    }
    return true;
}

template <class Text>
bool ShorterParagraphScorer::sharesEnough(Text paragraph, std::size_t needed) {
    // Stops once the need is met, or once the characters not shared leave
    // too few to meet it; the characters taken are noted to be put back.
    const std::size_t misses_allowed = paragraph.size() - std::min(needed, paragraph.size());
    std::size_t shared = 0;
    std::size_t misses = 0;
    for (const auto c : paragraph) {
        const std::uint32_t index = indexOf(static_cast<char32_t>(c));
        if (index != 0 && taken_[index] < sentence_counts_[index]) {
            ++taken_[index];
            taken_indices_[shared++] = index;
            if (shared == needed) break;
        } else if (++misses > misses_allowed) {
            break;
        }
    }
    for (std::size_t i = 0; i < shared; ++i) taken_[taken_indices_[i]] = 0;
    return shared >= needed;
}

template <class Text>
bool ShorterParagraphScorer::spansMayReach(Text paragraph, int at_least) {
    const std::size_t n = paragraph.size();
    const std::size_t m = sentence_.size();
    paragraph_bits_.resize(n);
    if constexpr (std::is_same_v<Text, ByteText>) {
        for (std::size_t i = 0; i < n; ++i) paragraph_bits_[i] = position_bits_of_byte_[paragraph[i]];
    } else {
        for (std::size_t i = 0; i < n; ++i) {
            paragraph_bits_[i] = position_bits_[indexOf(static_cast<char32_t>(paragraph[i]))];
        }
    }
    const auto target = static_cast<std::uint64_t>(std::clamp(at_least, 0, kVerbatimScore));
    for (std::size_t from = 0;; from += n) {
        const std::size_t to = std::min(m, from + 2 * n - 1);
        const std::uint64_t span = bitsBetween(from, to);
        // The recurrence on the span's bits alone: those below stay set and
        // carry nothing in, and what carries out above is not counted.
        std::uint64_t v = ~std::uint64_t{0};
        for (const std::uint64_t bits : paragraph_bits_) v = lcsStep(v, bits & span);
        const std::uint64_t lcs = BitLcsRun::popcount(~v & span);
        if (200 * lcs >= target * (n + lcs)) return true;
        if (to == m) return false;  // the later spans lie inside this one
    }
}

template <class Text, class End>
std::size_t ShorterParagraphScorer::nextCandidate(Text text, const End* ends, std::size_t from,
                                                  std::size_t to, std::size_t& start,
                                                  int at_least) {
    if (at_least != needed_bar_) tabulateNeeds(at_least);
    const std::size_t m = sentence_.size();
    std::size_t at_start = start;
    std::size_t at = from;
    for (; at < to; ++at) {
        const std::size_t at_end = static_cast<std::size_t>(ends[at]);
        const std::size_t n = at_end - at_start;
#if defined(__GNUC__)
        // The text a kilobyte ahead, as the scan over the longer ones asks for it.
        constexpr std::size_t kAhead = 1024 / sizeof(typename Text::value_type);
        if (at_start + kAhead < text.size()) __builtin_prefetch(text.data() + at_start + kAhead);
#endif
        // n - 1 wraps for an empty one, which is then as long as none.
        if (n - 1 < m - 1 && holdsEnough(text.substr(at_start, n), misses_by_length_[n])) break;
        at_start = at_end;
    }
    start = at_start;
    return at;
}

#define QUORVANE_NEXT_CANDIDATE(Text, End)                                                  \
    template std::size_t ShorterParagraphScorer::nextCandidate(Text, const End*, std::size_t, \
                                                               std::size_t, std::size_t&, int);
QUORVANE_NEXT_CANDIDATE(ByteText, std::uint32_t)
QUORVANE_NEXT_CANDIDATE(ByteText, std::uint64_t)
QUORVANE_NEXT_CANDIDATE(std::u16string_view, std::uint32_t)
QUORVANE_NEXT_CANDIDATE(std::u16string_view, std::uint64_t)
QUORVANE_NEXT_CANDIDATE(std::u32string_view, std::uint32_t)
QUORVANE_NEXT_CANDIDATE(std::u32string_view, std::uint64_t)
#undef QUORVANE_NEXT_CANDIDATE

template <class CharT>
int ShorterParagraphScorer::score(std::basic_string_view<CharT> paragraph, int at_least) {
    const std::size_t n = paragraph.size();
    const std::size_t m = sentence_.size();
    // Each test is stronger than the one before and costs more: the spans'
    // LCS is at most the count of shared characters, and that at most the
    // characters held. Over 8-bit text the sentence's letters are in most
    // paragraphs and the count seldom rules one out that the spans would
    // not: there the spans take its place where they apply.
    const bool by_spans = !position_bits_.empty();
    const std::size_t needed = sharedNeededShorter(n, at_least);
    if (!holdsEnough(paragraph, n - std::min(needed, n))) return kRuledOut;
    if (!(by_spans && std::is_same_v<CharT, unsigned char>) && !sharesEnough(paragraph, needed)) {
        return kRuledOut;
    }
    if (by_spans && !spansMayReach(paragraph, at_least)) return kRuledOut;

    paragraph_.assign(paragraph.begin(), paragraph.end());
    if (sentence_.find(paragraph_) != std::u32string::npos) return kVerbatimScore;

    // Every stretch of the sentence that can be measured against the
    // paragraph, one run of the recurrence from each start: from start 0
    // the prefixes shorter than n on the way, then the stretch of n (or, near
    // the end, the suffix) that each start begins.
    const BitLcsPattern pattern(paragraph_);
    mask_of_sentence_.resize(m);
    std::transform(sentence_.begin(), sentence_.end(), mask_of_sentence_.begin(),
                   [&](char32_t c) { return pattern.maskIndex(c); });
    Similarity best;
    BitLcsRun run(pattern);
    for (std::size_t start = 0; start < m; ++start) {
        run.reset();
        const std::size_t length = std::min(n, m - start);
        for (std::size_t k = 0; k < length; ++k) {
            run.feed(mask_of_sentence_[start + k]);
            if (start == 0 && k + 1 < length) best.offer(run.lcs(), n, k + 1);
        }
        best.offer(run.lcs(), n, length);
    }
    return best.percent();
}

template int ShorterParagraphScorer::score(ByteText, int);
template int ShorterParagraphScorer::score(std::u16string_view, int);
template int ShorterParagraphScorer::score(std::u32string_view, int);

}  // namespace quorvane
