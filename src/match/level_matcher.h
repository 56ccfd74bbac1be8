// The lookup's matcher: decides, for one sentence and one threshold, which
// paragraphs are listed and with what score.
//
// The score. Let s be the shorter string (m code points) and l the longer
// (n code points). The candidate stretches W of l are every substring of
// length m, and every prefix and every suffix of l shorter than m. For each,
//
//     sim(W) = 2 * LCS(s, W) / (m + |W|)
//
// where LCS is the length of the longest common subsequence. The score is
// floor(100 * max over W of sim(W)), computed in integers (similarity.h).
// When m == n both strings are tried as s and the better result is taken. If
// either string is empty the score is 100 when both are, else 0. So the
// score is 100 exactly when s occurs verbatim in l, it is symmetric in its
// two arguments, and "score >= t" holds exactly when the best similarity is
// at least t / 100. Lengths are counted in code points; nothing is folded or
// normalised. reference/partial_ratio.h computes it stretch by stretch.
//
// A paragraph is listed when its score reaches the threshold and it is at
// least as long as the sentence. The matcher gives exactly that result but
// skips the work that provably cannot change it:
//   - a paragraph whose characters shared with the sentence are too few for
//     any stretch to reach the threshold is passed over after a count, and,
//     for a sentence longer than one word, so is one that shares too few
//     bigrams (bigram_bound.h);
//   - for a sentence of several words whose characters are all 8 bits wide,
//     or of any length whose characters fit in 16 bits (for one word, after
//     the plain count of the characters that occur in it, which rejects most
//     paragraphs in their first few characters), those counts are taken by
//     vector code (shared_count.h), and a sentence of one word has its span
//     bound run over the classes the vector code leaves; where no
//     window shares enough, one whose first and last blocks of 64
//     characters share too few for any prefix or suffix is passed over too;
//   - so is one whose LCS with the sentence, taken over two overlapping
//     spans that between them hold every stretch, is too short for a
//     window, and over the first and last m - 1 characters too short for a
//     prefix or suffix (a sentence of one machine word only);
//   - a paragraph that holds the sentence verbatim scores 100 at once;
//   - for a sentence longer than one word, a paragraph in which no
//     substring comes within the largest indel distance a passing stretch
//     may have (below 75, none reaches the least gain one has) is passed
//     over, checked when the counts first leave a stretch to measure; the
//     distance or gain by end then bounds the LCS of each stretch measured
//     after (indel_bound.h, gain_bound.h);
//   - a stretch whose shared-character count bounds its LCS below both the
//     threshold and the best found so far is never measured;
//   - after a window is measured, its run of the recurrence is carried on
//     past the window's end; the LCS with that longer stretch bounds every
//     window inside it, so each window it rules out costs one step.
// The level 100 case, a plain verbatim search, is done by the lookup itself
// over the whole store.
//
// The best stretch of a listed paragraph is the candidate stretch that
// reaches the best similarity; among several, the one that starts first,
// and among those the shortest. When m == n and the other direction is
// strictly better, it is the whole paragraph. The pruning above only skips
// stretches that cannot beat the best so far, and the stretches are visited
// by start (prefixes, windows, then suffixes), so keeping the first that
// beats the best gives that rule; only the suffixes, visited latest start
// first, keep a later one on a tie.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "match/bit_lcs.h"
#include "match/cpu_dispatch.h"
#include "match/gain_bound.h"
#include "match/indel_bound.h"
#include "text/paragraph_list.h"
#include "match/bigram_bound.h"
#include "match/similarity.h"
#include "match/stretch.h"
#include "match/threshold_needs.h"
#include "match/shared_count.h"
#include "match/span_bound.h"
#include "match/word_piece_bound.h"

namespace quorvane {

class LevelMatcher {
public:
    // `sentence` must not be empty; `score_thresh` is 0 to 100; `level`, the
    // instructions every kernel may use, no higher than the processor's
    // (cpu_dispatch.h); tests hold the levels against each other.
    LevelMatcher(std::u32string_view sentence, int score_thresh,
                 cpu::Level level = cpu::activeLevel());
    LevelMatcher(const LevelMatcher&) = delete;  // the runs refer to its patterns
    LevelMatcher& operator=(const LevelMatcher&) = delete;

    // The exact score when `paragraph` is listed, nothing otherwise.
    // Not const: it reuses scratch buffers and adapts its first count, so a
    // matcher belongs to one thread; threads that share a lookup make one each.
    [[nodiscard]] std::optional<int> match(ParagraphView paragraph);
    // The same for text of one width, as the lookup's loop has it: inline, so
    // that the score stays in a register on the way (an optional built in
    // memory and read back whole stalls the load, and most paragraphs are
    // rejected in a few dozen instructions).
    [[nodiscard]] std::optional<int> match(ByteText paragraph) { return fromScore(scoreText(paragraph)); }
    [[nodiscard]] std::optional<int> match(std::u16string_view paragraph) {
        return fromScore(scoreText(paragraph));
    }
    [[nodiscard]] std::optional<int> match(std::u32string_view paragraph) {
        return fromScore(scoreText(paragraph));
    }

    // The best stretch of the paragraph that match() last listed, in code
    // points of that paragraph.
    [[nodiscard]] Stretch lastStretch() const { return stretch_; }

    // Screening of 8-bit text ahead of match(), for a sentence of one machine
    // word (up to 64 code points) below level 100: appends to `kept` those
    // of the paragraphs [first, last) that are long enough and that the
    // span bound does not rule out (what match() would reject anyway is all
    // that is left out). `ends` are the store's paragraph ends. The work is
    // the span bound's alone, two paragraphs at a time in one word for a
    // sentence of up to 31; screensBytes() says whether it still pays.
    [[nodiscard]] bool screensBytes() const;
    // match() for a paragraph that screenBytes() kept: the count and the
    // span bound it took are not taken again.
    [[nodiscard]] std::optional<int> matchKept(ByteText paragraph) {
        return fromScore(scoreText(paragraph, true));
    }
    template <class End>
    void screenBytes(ByteText text, const std::vector<End>& ends, std::size_t first,
                     std::size_t last, std::vector<std::size_t>& kept);

    // The form each kernel takes for this sentence at the level given: a
    // kernel that does not take the sentence, or has no form at that
    // level, runs its Baseline one.
    struct KernelLevels {
        cpu::Level span_bound;
        cpu::Level shared_count;
        cpu::Level indel_pass;
        cpu::Level gain_pass;
        cpu::Level word_pieces;
    };
    [[nodiscard]] KernelLevels kernelLevels() const {
        return {span_bound_.level(), shared_count_.level(), indel_bound_.level(),
                gain_bound_.level(), word_pieces_.level()};
    }

    // Raises the threshold for the paragraphs still to come, as a search for
    // the best few does; cheaper than a new matcher. Never lowers it.
    void raiseThreshold(int score_thresh);

    // How many paragraphs so far have shared enough characters with the
    // sentence for the threshold (the count after the cheaper filters). A
    // search for the best few takes those it did not list as its likeliest
    // next best.
    [[nodiscard]] std::size_t countPasses() const { return count_passes_; }

private:
    // How maskIndexOf finds a character's mask index in pattern_.
    enum class IndexLookup {
        Exact,    // 8- or 16-bit text, 16-bit sentence: the table by low bits is exact
        Checked,  // the table, checked against the character it holds
        Hashed,   // two sentence characters share their low bits: the pattern's hash table
    };

    [[nodiscard]] static std::uint32_t lowBits(char32_t c) { return c & 0xFFFFu; }

    // Mask index of c in pattern_, 0 when c is not in the sentence.
    template <IndexLookup kLookup, class CharT>
    [[nodiscard]] std::uint32_t maskIndexOf(CharT c) const {
        const std::uint32_t low = lowBits(c);
        if constexpr (kLookup == IndexLookup::Exact) {
            return index_by_low_bits_[low];
        } else if constexpr (kLookup == IndexLookup::Checked) {
            const std::uint32_t index = index_by_low_bits_[low];
            return char_of_index_[index] == c ? index : 0;
        } else {
            return occurs_[low] == 0 ? 0 : pattern_.maskIndex(c);
        }
    }

    // A bound on the LCS of a stretch of length k that ends at `end`, from
    // the pass by end when the paragraph had it taken.
    [[nodiscard]] std::size_t lcsBoundByEnd(std::size_t end, std::size_t k) const {
        if (!by_end_known_) return k;
        const std::size_t value = by_end_[end - 1];
        if (by_end_kind_ == ByEnd::Gain) return std::min(k, (value + k) / 3);
        const std::size_t most = m_ + k;
        return (most - std::min(value, most)) / 2;
    }

    // Calls f with the lookup that fits text of CharT, as an
    // std::integral_constant, and gives back what f does.
    template <class CharT, class F>
    decltype(auto) withIndexLookup(F&& f) const {
        if (!std::is_same_v<CharT, char32_t> && sentence_is_narrow_) {
            return f(std::integral_constant<IndexLookup, IndexLookup::Exact>{});
        }
        if (!low_bits_collide_) return f(std::integral_constant<IndexLookup, IndexLookup::Checked>{});
        return f(std::integral_constant<IndexLookup, IndexLookup::Hashed>{});
    }

    // Whether a stretch of length k whose LCS is at most `bound` could reach
    // both the threshold and past `best`.
    [[nodiscard]] bool worthMeasuring(std::size_t bound, std::size_t k,
                                      const Similarity& best) const {
        return bound >= needs_.lcs_needed[k] && Similarity::of(bound, m_, k).beats(best);
    }

    // Where the sentence first occurs verbatim in `paragraph`, npos if nowhere.
    template <class CharT>
    [[nodiscard]] std::size_t findSentence(std::basic_string_view<CharT> paragraph) const;
    // The score of a listed paragraph, kUnlisted for the others.
    static constexpr int kUnlisted = -1;
    [[nodiscard]] static std::optional<int> fromScore(int score) {
        if (score == kUnlisted) return std::nullopt;
        return score;
    }
    // match() for text of CharT; `screened` when screenBytes() kept it.
    template <class CharT>
    [[nodiscard]] int scoreText(std::basic_string_view<CharT> paragraph, bool screened = false);
    // Whether at least needs_.min_lcs of the paragraph's characters occur in the
    // sentence, counted without caps.
    template <class CharT>
    [[nodiscard]] bool occursEnough(std::basic_string_view<CharT> paragraph) const;
    // The same, ahead of the shared count's vector form: by its hash where
    // that is the cheaper.
    template <class CharT>
    [[nodiscard]] bool occurEnoughFirst(std::basic_string_view<CharT> paragraph) const;
    // The shared count (shared_count.h) by its vector form, when it takes
    // the sentence and text of CharT: the classes it leaves in classes_ are
    // the mask indices. Less than needs_.min_lcs (and maybe not the count)
    // when too few characters occur in the sentence at all.
    template <class CharT>
    [[nodiscard]] std::optional<std::size_t> countSharedInVectors(
        std::basic_string_view<CharT> paragraph);
    // For a paragraph of n > m whose classes are in classes_: whether a
    // prefix or a suffix shorter than m may pass, by the shared count of
    // its first or last blocks of classes.
    [[nodiscard]] bool endsMayPassByBlocks(std::size_t n) const;
    template <IndexLookup kLookup, class CharT>
    void fillMaskIndices(std::basic_string_view<CharT> paragraph);
    // For a sentence of one word: whether the LCS of two spans that hold
    // every stretch leaves room for one to pass.
    template <class CharT>
    [[nodiscard]] bool spansMayPass(std::basic_string_view<CharT> paragraph) const;
    // The same for a paragraph of n whose classes are in classes_.
    [[nodiscard]] bool spansOfClassesMayPass(std::size_t n) const;
    // The test spansMayPass makes of the bound, for a paragraph of n.
    [[nodiscard]] bool spanBoundMayPass(const SpanLcs& bound, std::size_t n) const;

    // The pass by end over the paragraph (of n > m characters, its mask
    // indices filled in), if it is still to be run: whether it leaves no
    // stretch that can pass. Otherwise it leaves its values by end.
    [[nodiscard]] bool runPassByEnd(std::size_t n);
    // Whether some value of the gain pass over n characters reaches what a
    // stretch ending there needs to pass.
    [[nodiscard]] bool someEndGainsEnough(std::size_t n) const;
    // Whether the values by end leave no place for the sentence verbatim:
    // a stretch of gain 2m, or of distance 0.
    [[nodiscard]] bool verbatimRuledOutByEnd() const {
        if (!by_end_known_) return false;
        return by_end_kind_ == ByEnd::Gain ? by_end_extreme_ < 2 * m_ : by_end_extreme_ > 0;
    }
    // The first window from `start` on, up to `last_start`, that the values
    // by end leave worth measuring against `best`; past last_start if none.
    [[nodiscard]] std::size_t nextWindowLeftByEnd(std::size_t start, std::size_t last_start,
                                                  const Similarity& best) const;

    // For a paragraph longer than the sentence that shares `shared`
    // characters with it; the stretches in the order they are measured.
    template <class CharT>
    [[nodiscard]] int matchLonger(std::basic_string_view<CharT> paragraph,
                                                 std::size_t shared);
    struct FirstWindow {
        std::size_t shared;                // its capped count of shared characters
        std::optional<std::size_t> lcs;    // nothing when it was not worth measuring
        bool passed_over = false;          // the pass by end left no stretch that can pass
    };
    // The prefixes shorter than m and the first window, in one run from the
    // start; leaves the first window counted in window_counts_. When no
    // window follows, only the prefixes, as far as one of them could pass.
    [[nodiscard]] FirstWindow measurePrefixes(std::size_t n, Similarity& best,
                                              bool windows_follow);
    // The windows of length m after the first; false when the pass by end,
    // run on the way, left no stretch that can pass.
    [[nodiscard]] bool measureWindows(std::size_t n, const FirstWindow& first, Similarity& best);
    // Carries the run of the window at `start`, whose LCS is `lcs`, on past
    // its end; returns the first later window that it does not rule out.
    [[nodiscard]] std::size_t ruleOutAfter(std::size_t start, std::size_t lcs, std::size_t n,
                                           const Similarity& best);
    // The suffixes shorter than m, the reversed sentence against the
    // paragraph read backwards.
    template <class CharT>
    void measureSuffixes(std::basic_string_view<CharT> paragraph, Similarity& best);

    template <class CharT>
    [[nodiscard]] int matchEqualLength(std::basic_string_view<CharT> paragraph);
    [[nodiscard]] int listed(const Similarity& best) const;

    // Keeps the stretch [start, start + k), whose LCS is `lcs`, if it beats `best`.
    void offer(Similarity& best, std::size_t lcs, std::size_t start, std::size_t k) {
        const Similarity candidate = Similarity::of(lcs, m_, k);
        if (candidate.beats(best)) {
            best = candidate;
            stretch_ = {start, start + k};
        }
    }
    // The same for a suffix of a pass over the suffixes, shortest first:
    // it must beat `before` (the best from earlier stretches) but only tie
    // `suffix_best`, the best of the later-starting suffixes seen so far.
    void offerSuffix(const Similarity& before, Similarity& suffix_best, std::size_t lcs,
                     std::size_t start, std::size_t k) {
        const Similarity candidate = Similarity::of(lcs, m_, k);
        if (candidate.beats(before) && !suffix_best.beats(candidate)) {
            suffix_best = candidate;
            stretch_ = {start, start + k};
        }
    }
    void setThreshold(int score_thresh);

    std::u32string sentence_;
    bool sentence_is_narrow_;        // every code point fits in 16 bits
    std::u16string sentence_narrow_;  // the sentence as 16-bit code points, if it fits
    bool sentence_is_bytes_;          // every code point is at most U+00FF
    std::vector<unsigned char> sentence_bytes_;  // the sentence as 8-bit code points, if it fits
    std::size_t m_;
    int score_thresh_ = 0;
    ThresholdNeeds needs_;  // of score_thresh_
    Stretch stretch_;      // the best stretch of the paragraph being matched

    BitLcsPattern pattern_;           // the sentence
    BitLcsPattern reversed_pattern_;  // the sentence backwards, for suffixes

    // Finding a character's mask index without hashing: one byte per low
    // 16 bits of a code point says whether any sentence character has them,
    // and a table by those 16 bits gives the mask index, checked against the
    // character itself. Only when two sentence characters share their low
    // 16 bits does the lookup fall back to the pattern's hash table.
    std::vector<std::uint8_t> occurs_;
    std::vector<std::uint32_t> index_by_low_bits_;
    std::vector<char32_t> char_of_index_;
    bool low_bits_collide_ = false;

    // Whether a filter ahead of the shared-character count still earns its
    // keep: it is kept when it rejected at least one in `kept_at` of the
    // first kTrial paragraphs it saw.
    class FilterTrial {
    public:
        explicit FilterTrial(std::size_t kept_at) : kept_at_(kept_at) {}
        [[nodiscard]] bool pays() const { return pays_; }
        // Starts the trial afresh, as when the threshold has risen.
        void restart() { *this = FilterTrial(kept_at_); }
        // Records one paragraph and passes on whether the filter rejected it.
        bool record(bool rejected) {
            if (tries_ < kTrial) {
                rejections_ += rejected;
                if (++tries_ == kTrial) pays_ = kept_at_ * rejections_ >= kTrial;
            }
            return rejected;
        }

    private:
        static constexpr std::size_t kTrial = 4096;
        std::size_t kept_at_;
        bool pays_ = true;
        std::size_t tries_ = 0;
        std::size_t rejections_ = 0;
    };
    FilterTrial first_count_trial_{2};  // characters in the sentence, uncapped
    FilterTrial bigram_trial_{4};
    FilterTrial span_bound_trial_{4};
    FilterTrial screen_trial_{4};
    // The count by tallies, ahead of filling the mask indices (for a
    // sentence of one word, ahead of the span bound).
    FilterTrial tally_trial_{2};
    FilterTrial by_end_trial_{4};
    FilterTrial word_piece_trial_{4};

    // The span bound of a sentence of one word, with the screening's
    // scratch: the paragraphs gathered for its eight-at-once form.
    SpanBound span_bound_;
    std::vector<std::size_t> screened_indices_;
    std::vector<std::size_t> screened_starts_;
    std::vector<std::size_t> screened_lengths_;
    std::vector<SpanLcs> screened_bounds_;

    // The first counts of a sentence of several words of 8-bit characters,
    // with the classes of the paragraph's characters they are taken from.
    SharedCount shared_count_;
    std::vector<std::uint8_t> classes_;

    BigramCount bigrams_;

    // Scratch reused across paragraphs.
    std::vector<std::uint32_t> mask_indices_;      // of the paragraph's characters
    std::vector<std::uint32_t> window_counts_;
    std::vector<std::uint32_t> end_bounds_;        // bounds of the prefixes, then the suffixes
    BitLcsRun run_;
    BitLcsRun reversed_run_;

    // The pass by end: the indel distance, or below kGainBelow the gain
    // (gain_bound.h), which bounds far closer where a passing stretch may
    // leave a third of the sentence unmatched.
    enum class ByEnd { Indel, Gain };
    static constexpr int kGainBelow = 75;
    ByEnd by_end_kind_ = ByEnd::Indel;
    IndelBound indel_bound_;  // of pattern_
    GainBound gain_bound_;    // of pattern_
    WordPieceBound word_pieces_;  // of pattern_, ahead of the pass of distances
    std::vector<std::uint32_t> by_end_;  // of the paragraph being matched: distances or gains
    std::size_t by_end_extreme_ = 0;     // the least distance, or the largest gain, of them
    bool by_end_known_ = false;
    bool by_end_paid_ = false;        // they ruled out a stretch the counts left in
    bool by_end_pass_open_ = false;   // the pass may still be run on this paragraph
    // Paragraphs that got as far as the search for the sentence with the
    // pass open, and those of them that went on to run it.
    std::size_t by_end_chances_ = 0;
    std::size_t by_end_runs_ = 0;
    std::size_t count_passes_ = 0;
};

}  // namespace quorvane
