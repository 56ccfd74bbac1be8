#include "match/level_matcher.h"

#include <algorithm>
#include <array>
#include <limits>
#include <type_traits>
#include <utility>

namespace quorvane {

namespace {

std::u32string reversed(std::u32string_view text) { return {text.rbegin(), text.rend()}; }

}  // namespace

LevelMatcher::LevelMatcher(std::u32string_view sentence, int score_thresh,
                           cpu::Level level)
    : sentence_(sentence),
      sentence_is_narrow_(fitsInSixteenBits(sentence)),
      sentence_is_bytes_(fitsInEightBits(sentence)),
      m_(sentence.size()),
      pattern_(sentence),
      reversed_pattern_(reversed(sentence)),
      span_bound_(pattern_, sentence, level),
      // A sentence of one word of 8-bit characters has its own screening.
      shared_count_(pattern_, sentence,
                    pattern_.words() > 1 || !sentence_is_bytes_ ? level : cpu::Level::Baseline),
      bigrams_(sentence),
      run_(pattern_),
      reversed_run_(reversed_pattern_),
      indel_bound_(pattern_, level),
      gain_bound_(pattern_, level),
      word_pieces_(pattern_, level) {
    if (sentence_is_narrow_) sentence_narrow_.assign(sentence.begin(), sentence.end());
    if (sentence_is_bytes_) sentence_bytes_.assign(sentence.begin(), sentence.end());
    setThreshold(score_thresh);

    index_by_low_bits_.assign(std::size_t{1} << 16, 0);
    occurs_.assign(std::size_t{1} << 16, 0);
    char_of_index_.assign(1, 0);
    for (const char32_t c : sentence_) {
        const std::uint32_t index = pattern_.maskIndex(c);
        if (char_of_index_.size() <= index) {
            char_of_index_.resize(index + 1, 0);
            char_of_index_[index] = c;
            const std::uint32_t low = lowBits(c);
            if (index_by_low_bits_[low] != 0) low_bits_collide_ = true;
            index_by_low_bits_[low] = index;
            occurs_[low] = 1;
        }
    }
    window_counts_.assign(shared_count_.sentenceCounts().size(), 0);
}

void LevelMatcher::setThreshold(int score_thresh) {
    score_thresh_ = std::clamp(score_thresh, 0, 101);
    needs_ = thresholdNeeds(m_, score_thresh_, SharedCount::kStep);
    by_end_kind_ = score_thresh_ < kGainBelow ? ByEnd::Gain : ByEnd::Indel;
}

void LevelMatcher::raiseThreshold(int score_thresh) {
    if (score_thresh <= score_thresh_) return;
    setThreshold(score_thresh);
    // A filter that let too much through at the old threshold may pay at the new one.
    for (FilterTrial* trial : {&first_count_trial_, &bigram_trial_, &span_bound_trial_, &screen_trial_,
                               &tally_trial_, &by_end_trial_, &word_piece_trial_}) {
        trial->restart();
    }
}

int LevelMatcher::listed(const Similarity& best) const {
    const int score = best.percent();
    return score >= score_thresh_ ? score : kUnlisted;
}

std::optional<int> LevelMatcher::match(ParagraphView paragraph) {
    return paragraph.visit([this](auto text) { return match(text); });
}

template <class CharT>
std::size_t LevelMatcher::findSentence(std::basic_string_view<CharT> paragraph) const {
    if constexpr (std::is_same_v<CharT, char32_t>) {
        return paragraph.find(std::u32string_view(sentence_));
    } else if constexpr (std::is_same_v<CharT, char16_t>) {
        // A sentence beyond 16 bits cannot occur in 16-bit text.
        if (!sentence_is_narrow_) return std::u16string_view::npos;
        return paragraph.find(std::u16string_view(sentence_narrow_));
    } else {
        // Nor one beyond 8 bits in 8-bit text.
        if (!sentence_is_bytes_) return ByteText::npos;
        return findVerbatimIn(paragraph, ByteText(sentence_bytes_.data(), sentence_bytes_.size()));
    }
}

template <class CharT>
int LevelMatcher::scoreText(std::basic_string_view<CharT> paragraph,
                                           bool screened) {
    const std::size_t n = paragraph.size();
    if (n < m_ || score_thresh_ > 100) return kUnlisted;
    if (score_thresh_ == kVerbatimScore) {
        const std::size_t pos = findSentence(paragraph);
        if (pos == paragraph.npos) return kUnlisted;
        stretch_ = {pos, pos + m_};
        return kVerbatimScore;
    }

    // For a sentence of one word the plain count of the characters that
    // occur in it comes first: it rejects most long paragraphs in their
    // first few characters, ahead of classifying them all. At AVX-512 a
    // paragraph of one register is classified, and so counted, in a few
    // instructions; at AVX2 the count is the shared count's hash without
    // the classes.
    if (pattern_.words() == 1 && shared_count_.usable() && !screened &&
        (n > SharedCount::kStep || shared_count_.level() != cpu::Level::Avx512) &&
        first_count_trial_.pays()) {
        if (first_count_trial_.record(!occurEnoughFirst(paragraph))) return kUnlisted;
    }
    const std::optional<std::size_t> counted_in_vectors = countSharedInVectors(paragraph);
    std::size_t shared = 0;
    bool by_tally = false;  // counted by tallies, the mask indices still to be filled
    if (counted_in_vectors) {
        shared = *counted_in_vectors;
        // A sentence of one word has its span bound taken from the classes,
        // which are its mask indices.
        if (pattern_.words() == 1 && shared >= needs_.min_lcs && !screened &&
            span_bound_trial_.pays()) {
            if (span_bound_trial_.record(!spansOfClassesMayPass(n))) return kUnlisted;
        }
    } else {
        // Every LCS is at most the number of paragraph characters that occur in
        // the sentence, and most paragraphs fail this already. When the sentence
        // is made of the text's commonest characters (a short English sentence,
        // say) the count rejects little; after a trial it is left out for the
        // rest of the lookup, which changes the work, not the result.
        if (!screened && first_count_trial_.pays()) {
            if (first_count_trial_.record(!occursEnough(paragraph))) return kUnlisted;
        }
        // Over wider text the shared count by tallies, a third of the span
        // bound's work, rejects most of what the first count lets through
        // (as the vector form's does, ahead of the same bound); the mask
        // indices are filled for those that pass, after the bound.
        if constexpr (!std::is_same_v<CharT, unsigned char>) {
            if (pattern_.words() == 1 && !screened && tally_trial_.pays()) {
                const std::size_t tallied = withIndexLookup<CharT>([&](auto lookup) {
                    constexpr IndexLookup kLookup = decltype(lookup)::value;
                    return shared_count_.countByTally(
                        paragraph, [this](CharT c) { return maskIndexOf<kLookup>(c); });
                });
                if (tally_trial_.record(tallied < needs_.min_lcs)) return kUnlisted;
            }
        }
        // Text of the sentence's own letters in another order shares many
        // characters but few of them in order.
        if (pattern_.words() == 1 && !screened && span_bound_trial_.pays()) {
            if (span_bound_trial_.record(!spansMayPass(paragraph))) return kUnlisted;
        }

        // A sentence of several words is rejected by the count far more often
        // than it goes on to the stretches, so the mask indices are left for
        // those that pass.
        // When the count passes most paragraphs (text of the sentence's own few
        // letters), filling them while counting is cheaper; a trial decides.
        by_tally = pattern_.words() > 1 && tally_trial_.pays();
        shared = withIndexLookup<CharT>([&](auto lookup) {
            constexpr IndexLookup kLookup = decltype(lookup)::value;
            const auto maskIndex = [this](CharT c) { return maskIndexOf<kLookup>(c); };
            return by_tally ? shared_count_.countByTally(paragraph, maskIndex)
                            : shared_count_.countIndexing(paragraph, maskIndex, mask_indices_);
        });
        if (by_tally) tally_trial_.record(shared < needs_.min_lcs);
    }
    if (shared < needs_.min_lcs) return kUnlisted;
    ++count_passes_;
    // With no window left, only a stretch at an end can pass; a first look
    // at those, a block of classes at a time, rejects most paragraphs that
    // reach this far.
    if (counted_in_vectors && n > m_ && shared < needs_.lcs_needed[m_] && !endsMayPassByBlocks(n)) {
        return kUnlisted;
    }
    // For a longer sentence, whose stretches cost several words a step, the
    // shared bigrams; after the count, as text of few distinct characters
    // (ASCII amid ideographs) shares many bigrams but fewer characters.
    if (pattern_.words() > 1 && needs_.bigrams_needed > 0 && bigram_trial_.pays()) {
        const std::size_t q = bigrams_.shared(paragraph, needs_.bigrams_needed);
        if (bigram_trial_.record(q < needs_.bigrams_needed)) return kUnlisted;
    }

    if (n == m_) return matchEqualLength(paragraph);
    if (counted_in_vectors) {
        mask_indices_.assign(classes_.begin(), classes_.begin() + static_cast<std::ptrdiff_t>(n));
    } else if (by_tally) {
        withIndexLookup<CharT>(
            [&](auto lookup) { fillMaskIndices<decltype(lookup)::value>(paragraph); });
    }
    // Text of the sentence's own few letters shares nearly every character
    // and bigram with it, yet no stretch comes near it in order: the pass
    // by end, run when the counts first leave a stretch to measure. Its
    // buffers, two words a character, are not worth holding for a
    // paragraph of millions (a whole book on one line).
    constexpr std::size_t kLongestForPassByEnd = std::size_t{1} << 22;
    by_end_known_ = false;
    by_end_pass_open_ = pattern_.words() > 1 && by_end_trial_.pays() && n <= kLongestForPassByEnd;
    // Where the pass would give distances, the sentence's words on their
    // own first: a third of its work or less, and in text of the sentence's
    // own letters they already come too far off. Its vector form only; a
    // word at a time it costs as much as the pass.
    if (by_end_pass_open_ && by_end_kind_ == ByEnd::Indel &&
        word_pieces_.level() != cpu::Level::Baseline && word_piece_trial_.pays()) {
        const std::size_t allowed = needs_.indel_allowed;
        if (word_piece_trial_.record(word_pieces_.leastSum(mask_indices_.data(), n, allowed) >
                                     allowed)) {
            return kUnlisted;
        }
    }
    // Where most paragraphs have gone on to the pass, it runs ahead of the
    // search for the sentence, which it spares in the paragraphs it passes
    // over; it never passes over one that holds the sentence.
    if (by_end_pass_open_) {
        const bool pass_first = 2 * by_end_runs_ > by_end_chances_;
        ++by_end_chances_;
        if (pass_first && runPassByEnd(n)) return kUnlisted;
    }
    // A verbatim occurrence is the best there is, and the first one is the
    // best stretch; finding it first spares measuring the windows before it.
    if (!verbatimRuledOutByEnd()) {
        if (const std::size_t pos = findSentence(paragraph); pos != paragraph.npos) {
            stretch_ = {pos, pos + m_};
            return kVerbatimScore;
        }
    }
    return matchLonger(paragraph, shared);
}

template int LevelMatcher::scoreText(ByteText, bool);
template int LevelMatcher::scoreText(std::u16string_view, bool);
template int LevelMatcher::scoreText(std::u32string_view, bool);

template <class CharT>
bool LevelMatcher::occursEnough(std::basic_string_view<CharT> paragraph) const {
    // Looked at every block only, to keep the loop free of branches; it
    // stops once the count has enough, or once the characters left could
    // not bring it there.
    constexpr std::size_t kBlock = 16;
    const std::size_t n = paragraph.size();
    const std::uint8_t* const occurs = occurs_.data();
    std::size_t occurring = 0;
    std::size_t i = 0;
    for (; i + kBlock <= n; i += kBlock) {
        for (std::size_t k = 0; k < kBlock; ++k) occurring += occurs[lowBits(paragraph[i + k])];
        if (occurring >= needs_.min_lcs) return true;
        if (occurring + (n - i - kBlock) < needs_.min_lcs) return false;
    }
    for (; i < n; ++i) occurring += occurs[lowBits(paragraph[i])];
    return occurring >= needs_.min_lcs;
}

template <class CharT>
bool LevelMatcher::occurEnoughFirst(std::basic_string_view<CharT> paragraph) const {
    if constexpr (!std::is_same_v<CharT, char32_t>) {
        if (shared_count_.level() == cpu::Level::Avx2) {
            return shared_count_.occurAtLeast(paragraph, needs_.min_lcs);
        }
    }
    return occursEnough(paragraph);
}

template <class CharT>
std::optional<std::size_t> LevelMatcher::countSharedInVectors(
    std::basic_string_view<CharT> paragraph) {
    if constexpr (std::is_same_v<CharT, char32_t>) {
        return std::nullopt;  // a collection beyond 16 bits, rare enough for the tallies
    } else {
        if (!shared_count_.usable()) return std::nullopt;
        // Grown only: shrinking and growing it again, paragraph by
        // paragraph, would write the growth each time.
        const std::size_t room = SharedCount::roomFor(paragraph.size());
        if (classes_.size() < room) classes_.resize(room);
        const std::size_t occurring = shared_count_.classify(paragraph, classes_.data());
        if (occurring < needs_.min_lcs) return occurring;
        return shared_count_.shared(classes_.data(), paragraph.size(), occurring, needs_.min_lcs);
    }
}

bool LevelMatcher::endsMayPassByBlocks(std::size_t n) const {
    // A stretch in block b shares no more than the first (or last) 64 (b + 1)
    // characters, or all m - 1; the needs by block come from setThreshold.
    return shared_count_.endsReach(classes_.data(), n, m_ - 1, needs_.block_needs.data());
}

template <LevelMatcher::IndexLookup kLookup, class CharT>
void LevelMatcher::fillMaskIndices(std::basic_string_view<CharT> paragraph) {
    const std::size_t n = paragraph.size();
    mask_indices_.resize(n);
    for (std::size_t i = 0; i < n; ++i) mask_indices_[i] = maskIndexOf<kLookup>(paragraph[i]);
}

namespace {

// Shared characters of a stretch, counted with multiplicity and capped by
// the sentence's own counts: an upper bound on the stretch's LCS. Without
// branches: mask index 0 (not in the sentence) has a cap of 0, so it is
// counted in `counts` but never in the total.
class CappedCount {
public:
    // Counts from an empty stretch.
    CappedCount(std::vector<std::uint32_t>& counts, const std::vector<std::uint32_t>& caps)
        : counts_(counts.data()), caps_(caps.data()) {
        std::fill(counts.begin(), counts.end(), 0);
    }
    // Carries on from a stretch already counted into `counts`, whose total was `total`.
    CappedCount(std::vector<std::uint32_t>& counts, const std::vector<std::uint32_t>& caps,
                std::size_t total)
        : counts_(counts.data()), caps_(caps.data()), total_(total) {}
    void add(std::uint32_t index) { total_ += counts_[index]++ < caps_[index]; }
    void remove(std::uint32_t index) { total_ -= --counts_[index] < caps_[index]; }
    [[nodiscard]] std::size_t total() const { return total_; }

private:
    std::uint32_t* counts_;
    const std::uint32_t* caps_;
    std::size_t total_ = 0;
};

}  // namespace

template <class CharT>
bool LevelMatcher::spansMayPass(std::basic_string_view<CharT> paragraph) const {
    if constexpr (std::is_same_v<CharT, unsigned char>) {
        return spanBoundMayPass(span_bound_.of(paragraph), paragraph.size());
    } else {
        return withIndexLookup<CharT>([&](auto lookup) {
            const auto maskIndex = [this](CharT c) {
                return maskIndexOf<decltype(lookup)::value>(c);
            };
            return spanBoundMayPass(span_bound_.of(paragraph, maskIndex), paragraph.size());
        });
    }
}

bool LevelMatcher::spansOfClassesMayPass(std::size_t n) const {
    const ByteText classes(classes_.data(), n);
    return spanBoundMayPass(span_bound_.of(classes, [](unsigned char cls) { return cls; }), n);
}

bool LevelMatcher::spanBoundMayPass(const SpanLcs& bound, std::size_t n) const {
    // A paragraph as long as the sentence is one stretch, whose LCS is in
    // `windows`; otherwise a prefix or suffix needs needs_.min_lcs at least, a
    // window needs_.lcs_needed[m].
    if (n == m_) return bound.windows >= needs_.min_lcs;
    return bound.ends >= needs_.min_lcs || bound.windows >= needs_.lcs_needed[m_];
}

bool LevelMatcher::screensBytes() const {
    return pattern_.words() == 1 && score_thresh_ < kVerbatimScore && screen_trial_.pays();
}

template <class End>
void LevelMatcher::screenBytes(ByteText text, const std::vector<End>& ends, std::size_t first,
                               std::size_t last, std::vector<std::size_t>& kept) {
    const std::size_t m = m_;
    const auto screenOne = [&](std::size_t index, ByteText paragraph) {
        if (!screen_trial_.record(!spansMayPass(paragraph))) kept.push_back(index);
    };
    const auto screenTwo = [&](std::size_t index1, ByteText p1, std::size_t index2, ByteText p2) {
        const auto [bound1, bound2] = span_bound_.ofTwo(p1, p2);
        if (!screen_trial_.record(!spanBoundMayPass(bound1, p1.size()))) kept.push_back(index1);
        if (!screen_trial_.record(!spanBoundMayPass(bound2, p2.size()))) kept.push_back(index2);
    };

    // With the vector code eight paragraphs at a time, and four with the
    // portable code for a sentence too long to pair: those bounds() takes are
    // gathered first and measured together at the end.
    const bool batched = span_bound_.batches();
    screened_indices_.clear();
    screened_starts_.clear();
    screened_lengths_.clear();
    const std::size_t kept_before = kept.size();

    // Only paragraphs longer than the sentence are paired; the kept list stays in order.
    const bool packed = !batched && m <= SpanBound::kPackedLength;
    std::size_t start = paragraphStart(ends, first);
    std::optional<std::pair<std::size_t, ByteText>> waiting;
    for (std::size_t index = first; index < last; ++index) {
        const std::size_t end = ends[index];
        const ByteText paragraph = text.substr(start, end - start);
        start = end;
        if (paragraph.size() < m) continue;
        // The count of characters that occur in the sentence first, as in
        // match(): for a longer sentence it rejects many a short paragraph.
        if (first_count_trial_.pays() && first_count_trial_.record(!occursEnough(paragraph))) continue;
        if (batched &&
            span_bound_.takes(text.size(), end - paragraph.size(), paragraph.size())) {
            screened_indices_.push_back(index);
            screened_starts_.push_back(end - paragraph.size());
            screened_lengths_.push_back(paragraph.size());
        } else if (!packed || paragraph.size() == m) {
            if (waiting) {
                screenOne(waiting->first, waiting->second);
                waiting.reset();
            }
            screenOne(index, paragraph);
        } else if (waiting) {
            screenTwo(waiting->first, waiting->second, index, paragraph);
            waiting.reset();
        } else {
            waiting.emplace(index, paragraph);
        }
    }
    if (waiting) screenOne(waiting->first, waiting->second);
    if (screened_starts_.empty()) return;

    screened_bounds_.resize(screened_starts_.size());
    span_bound_.bounds(text, screened_starts_.data(), screened_lengths_.data(),
                       screened_starts_.size(), screened_bounds_.data());
    for (std::size_t i = 0; i < screened_indices_.size(); ++i) {
        if (!screen_trial_.record(!spanBoundMayPass(screened_bounds_[i], screened_lengths_[i]))) {
            kept.push_back(screened_indices_[i]);
        }
    }
    // Those screened one or two at a time came first.
    std::sort(kept.begin() + static_cast<std::ptrdiff_t>(kept_before), kept.end());
}

template void LevelMatcher::screenBytes(ByteText, const std::vector<std::uint32_t>&, std::size_t,
                                        std::size_t, std::vector<std::size_t>&);
template void LevelMatcher::screenBytes(ByteText, const std::vector<std::uint64_t>&, std::size_t,
                                        std::size_t, std::vector<std::size_t>&);

bool LevelMatcher::runPassByEnd(std::size_t n) {
    if (!by_end_pass_open_) return false;
    by_end_pass_open_ = false;
    ++by_end_runs_;
    by_end_.resize(n);
    by_end_extreme_ =
        by_end_kind_ == ByEnd::Gain
            ? gain_bound_.gainsByEnd(mask_indices_.data(), n, by_end_.data())
            : indel_bound_.distancesByEnd(mask_indices_.data(), n, needs_.indel_allowed, by_end_.data());
    const bool none_pass = by_end_kind_ == ByEnd::Gain ? !someEndGainsEnough(n)
                                                       : by_end_extreme_ > needs_.indel_allowed;
    if (none_pass) {
        by_end_trial_.record(true);
        return true;
    }
    // Not passed over, it still pays when its values rule out stretches
    // that the counts would have had measured.
    by_end_known_ = true;
    by_end_paid_ = false;
    return false;
}

bool LevelMatcher::someEndGainsEnough(std::size_t n) const {
    if (by_end_extreme_ < needs_.gain_needed) return false;
    const std::uint32_t* const ends = by_end_.data();
    const std::size_t m = m_;
    if (n <= m) return true;
    // ends[j] is of the stretches that end at j + 1. Only a prefix ends
    // before m and only a suffix at n, and those may be shorter than m;
    // every other stretch scored is a whole window, which needs more gain
    // (over random text of the sentence's letters the windows' values come
    // closer to that than the ends' few do).
    for (std::size_t j = 0; j + 1 < m; ++j) {
        if (ends[j] >= needs_.gain_needed) return true;
    }
    if (ends[n - 1] >= needs_.gain_needed) return true;
    for (std::size_t j = m - 1; j + 1 < n; ++j) {
        if (ends[j] >= needs_.window_gain_needed) return true;
    }
    return false;
}

template <class CharT>
int LevelMatcher::matchLonger(std::basic_string_view<CharT> paragraph,
                                             std::size_t shared) {
    Similarity best;
    stretch_ = {0, 1};  // of stretches that all score 0, the first and shortest
    const std::size_t n = paragraph.size();
    // The windows, unless the whole paragraph shares too few characters
    // for any of them.
    const bool windows = shared >= needs_.lcs_needed[m_];
    const FirstWindow first = measurePrefixes(n, best, windows);
    if (first.passed_over) return kUnlisted;
    if (windows && !measureWindows(n, first, best)) return kUnlisted;
    if (!best.perfect()) measureSuffixes(paragraph, best);
    if (by_end_known_) by_end_trial_.record(by_end_paid_);
    return listed(best);
}

LevelMatcher::FirstWindow LevelMatcher::measurePrefixes(std::size_t n, Similarity& best,
                                                        bool windows_follow) {
    const std::size_t m = m_;
    CappedCount in_stretch(window_counts_, shared_count_.sentenceCounts());
    end_bounds_.resize(m);
    bool any = false;
    std::size_t counted = 0;  // prefixes with a bound in end_bounds_
    for (std::size_t k = 0; k < m; ++k) {
        in_stretch.add(mask_indices_[k]);
        if (k + 1 < m) end_bounds_[k + 1] = static_cast<std::uint32_t>(in_stretch.total());
        any = any || worthMeasuring(in_stretch.total(), k + 1, best);
        counted = k + 1;
        if (!windows_follow && k + 1 - in_stretch.total() > needs_.ends_slack) break;
    }
    if (!any) return {in_stretch.total(), std::nullopt};
    if (runPassByEnd(n)) return {in_stretch.total(), std::nullopt, true};
    if (by_end_known_) {
        // The same with the bounds by end, for the prefixes counted.
        any = false;
        for (std::size_t k = 1; k < m && k <= counted; ++k) {
            end_bounds_[k] = static_cast<std::uint32_t>(
                std::min<std::size_t>(end_bounds_[k], lcsBoundByEnd(k, k)));
            any = any || worthMeasuring(end_bounds_[k], k, best);
        }
        const bool window =
            windows_follow &&
            worthMeasuring(std::min(in_stretch.total(), lcsBoundByEnd(m, m)), m, best);
        if (!any && !window) {
            by_end_paid_ = true;
            return {in_stretch.total(), std::nullopt};
        }
    }
    run_.reset();
    for (std::size_t k = 0; k + 1 < m && k < counted; ++k) {
        run_.feed(mask_indices_[k]);
        if (worthMeasuring(end_bounds_[k + 1], k + 1, best)) offer(best, run_.lcs(), 0, k + 1);
    }
    // The first window, below the threshold when no window can pass, may
    // as well be left out then.
    if (!windows_follow) return {in_stretch.total(), std::nullopt};
    run_.feed(mask_indices_[m - 1]);
    const std::size_t lcs = run_.lcs();
    offer(best, lcs, 0, m);
    return {in_stretch.total(), lcs};
}

bool LevelMatcher::measureWindows(std::size_t n, const FirstWindow& first, Similarity& best) {
    const std::size_t m = m_;
    // window_counts_ still holds the first window's counts. They are
    // brought up to a window only when it needs them: once the bounds by
    // end have paid, a window they rule out is passed by uncounted, and in
    // text of the sentence's own letters that is nearly every window.
    CappedCount in_window(window_counts_, shared_count_.sentenceCounts(), first.shared);
    std::size_t counted = 0;  // the window in_window holds
    const auto countUpTo = [&](std::size_t start) {
        if (start - counted > m) {
            in_window = CappedCount(window_counts_, shared_count_.sentenceCounts());
            for (std::size_t k = start; k < start + m; ++k) in_window.add(mask_indices_[k]);
        } else {
            for (std::size_t s = counted + 1; s <= start; ++s) {
                in_window.remove(mask_indices_[s - 1]);
                in_window.add(mask_indices_[s + m - 1]);
            }
        }
        counted = start;
    };
    std::size_t next_open = first.lcs ? ruleOutAfter(0, *first.lcs, n, best) : 1;
    for (std::size_t start = 1; start + m <= n && !best.perfect(); ++start) {
        start = std::max(start, next_open);
        if (by_end_known_ && by_end_paid_) start = nextWindowLeftByEnd(start, n - m, best);
        if (start + m > n) break;
        // Both bounds must leave the window in; an LCS bound is worth
        // measuring exactly when every larger one is.
        const auto leftInByEnd = [&] {
            return !by_end_known_ || worthMeasuring(lcsBoundByEnd(start + m, m), m, best);
        };
        if (by_end_paid_ && !leftInByEnd()) continue;
        countUpTo(start);
        if (!worthMeasuring(in_window.total(), m, best)) continue;
        if (runPassByEnd(n)) return false;  // which may leave the values by end known
        if (!leftInByEnd()) {
            by_end_paid_ = true;
            continue;
        }
        run_.reset();
        for (std::size_t k = start; k < start + m; ++k) run_.feed(mask_indices_[k]);
        const std::size_t lcs = run_.lcs();
        offer(best, lcs, start, m);
        next_open = ruleOutAfter(start, lcs, n, best);
    }
    return true;
}

std::size_t LevelMatcher::nextWindowLeftByEnd(std::size_t start, std::size_t last_start,
                                              const Similarity& best) const {
    const std::size_t m = m_;
    // The least LCS worth measuring; the bound from a value by end grows
    // with the gain and falls with the distance, so one value divides them.
    const std::size_t lcs = std::max(needs_.lcs_needed[m], best.lcsToBeatWindow(m));
    if (lcs > m) return last_start + 1;
    if (lcs == 0) return start;
    const std::uint32_t* const at_end = by_end_.data() + (m - 1);  // of the window at start
    if (by_end_kind_ == ByEnd::Gain) {
        // min(m, (gain + m) / 3) >= lcs
        const std::size_t least = 3 * lcs > m ? 3 * lcs - m : 0;
        while (start <= last_start && at_end[start] < least) ++start;
    } else {
        // (2m - min(distance, 2m)) / 2 >= lcs
        const std::size_t most = 2 * (m - lcs);
        while (start <= last_start && at_end[start] > most) ++start;
    }
    return start;
}

// LCS(s, l[start, start + m + k)) bounds every window that starts in
// [start, start + k], so the windows it rules out cost one step of the
// recurrence each instead of a run of their own.
std::size_t LevelMatcher::ruleOutAfter(std::size_t start, std::size_t lcs, std::size_t n,
                                       const Similarity& best) {
    const std::size_t m = m_;
    std::size_t end = start + m;
    while (end < n) {
        // Smallest LCS with which a window could still matter.
        const std::size_t wanted = std::max(needs_.lcs_needed[m], best.lcsToBeatWindow(m));
        // The LCS grows by at most one a character, so nothing can change
        // before `wanted - lcs` more of them are in.
        const std::size_t steps = std::min(wanted - std::min(wanted, lcs), n - end);
        for (std::size_t i = 0; i < std::max<std::size_t>(steps, 1); ++i) run_.feed(mask_indices_[end++]);
        lcs = run_.lcs();
        if (lcs >= wanted) return end - m;
    }
    return n - m + 1;
}

template <class CharT>
void LevelMatcher::measureSuffixes(std::basic_string_view<CharT> paragraph, Similarity& best) {
    const std::size_t n = paragraph.size();
    const std::size_t m = m_;
    CappedCount in_stretch(window_counts_, shared_count_.sentenceCounts());
    end_bounds_.resize(m);
    bool any = false;
    std::size_t counted = 0;  // suffixes with a bound in end_bounds_
    for (std::size_t k = 1; k < m; ++k) {
        in_stretch.add(mask_indices_[n - k]);
        const std::size_t bound = std::min(in_stretch.total(), lcsBoundByEnd(n, k));
        end_bounds_[k] = static_cast<std::uint32_t>(bound);
        any = any || worthMeasuring(bound, k, best);
        counted = k;
        // The count, not the bound: past this no longer suffix can pass.
        if (k - in_stretch.total() > needs_.ends_slack) break;
    }
    if (!any) return;
    // A suffix must beat the earlier stretches, but may tie a shorter suffix,
    // which starts later; so the bound is checked against both.
    const Similarity before = best;
    Similarity suffix_best;
    reversed_run_.reset();
    for (std::size_t k = 1; k <= counted; ++k) {
        reversed_run_.feed(reversed_pattern_.maskIndex(paragraph[n - k]));
        if (worthMeasuring(end_bounds_[k], k, before) &&
            !suffix_best.beats(Similarity::of(end_bounds_[k], m, k))) {
            offerSuffix(before, suffix_best, reversed_run_.lcs(), n - k, k);
        }
    }
    if (suffix_best.beats(best)) best = suffix_best;
}

template <class CharT>
int LevelMatcher::matchEqualLength(std::basic_string_view<CharT> paragraph) {
    // Rare enough to measure every stretch of both directions.
    const std::size_t n = paragraph.size();
    Similarity best;
    stretch_ = {0, 1};  // of stretches that all score 0, the first and shortest
    BitLcsRun from_start(pattern_);
    for (std::size_t k = 0; k < n; ++k) {
        from_start.feed(pattern_.maskIndex(paragraph[k]));
        offer(best, from_start.lcs(), 0, k + 1);  // prefixes, and the whole at the end
    }
    const Similarity before = best;
    Similarity suffix_best;
    BitLcsRun from_end(reversed_pattern_);
    for (std::size_t k = 1; k < n; ++k) {
        from_end.feed(reversed_pattern_.maskIndex(paragraph[n - k]));
        offerSuffix(before, suffix_best, from_end.lcs(), n - k, k);
    }
    if (suffix_best.beats(best)) best = suffix_best;
    if (best.perfect()) return listed(best);

    // The sentence's stretches against the whole paragraph: only a strictly
    // better result there makes the whole paragraph the best stretch.
    Similarity other;
    const std::u32string code_points(paragraph.begin(), paragraph.end());
    const BitLcsPattern forward(code_points);
    const BitLcsPattern backward(reversed(code_points));
    BitLcsRun sentence_start(forward);
    for (std::size_t k = 0; k < m_; ++k) {
        sentence_start.feed(forward.maskIndex(sentence_[k]));
        other.offer(sentence_start.lcs(), m_, k + 1);
    }
    BitLcsRun sentence_end(backward);
    for (std::size_t k = 1; k < m_; ++k) {
        sentence_end.feed(backward.maskIndex(sentence_[m_ - k]));
        other.offer(sentence_end.lcs(), m_, k);
    }
    if (other.beats(best)) {
        best = other;
        stretch_ = {0, n};
    }
    return listed(best);
}

}  // namespace quorvane
