#include "level_matcher.h"

#include <algorithm>
#include <type_traits>

namespace quorvane {

namespace {

std::u32string reversed(std::u32string_view text) { return {text.rbegin(), text.rend()}; }

}  // namespace

LevelMatcher::LevelMatcher(std::u32string_view sentence, int score_thresh)
    : sentence_(sentence),
      sentence_is_narrow_(fitsInSixteenBits(sentence)),
      m_(sentence.size()),
      score_thresh_(std::clamp(score_thresh, 0, 101)),
      lcs_needed_(sentence.size() + 1),
      min_lcs_(sentence.size() + 1),
      pattern_(sentence),
      reversed_pattern_(reversed(sentence)),
      run_(pattern_),
      reversed_run_(reversed_pattern_) {
    if (sentence_is_narrow_) sentence_narrow_.assign(sentence.begin(), sentence.end());
    const auto thresh = static_cast<std::size_t>(score_thresh_);
    for (std::size_t k = 0; k <= m_; ++k) lcs_needed_[k] = (thresh * (m_ + k) + 199) / 200;
    // The shortest stretch that can pass needs the fewest shared characters.
    for (std::size_t k = 1; k <= m_; ++k) {
        if (lcs_needed_[k] <= k) {
            min_lcs_ = lcs_needed_[k];
            break;
        }
    }

    slot_of_low_.assign(std::size_t{1} << 16, 0);
    occurs_.assign(std::size_t{1} << 16, 0);
    slot_char_.assign(1, 0);
    for (const char32_t c : sentence_) {
        const std::uint32_t index = pattern_.maskIndex(c);
        if (sentence_counts_.size() <= index) {
            sentence_counts_.resize(index + 1, 0);
            slot_char_.resize(index + 1, 0);
            slot_char_[index] = c;
            const std::uint32_t low = c & 0xFFFFu;
            if (slot_of_low_[low] != 0) low_bits_collide_ = true;
            slot_of_low_[low] = index;
            occurs_[low] = 1;
        }
        ++sentence_counts_[index];
    }
    window_counts_.assign(sentence_counts_.size(), 0);
    paragraph_counts_.assign(sentence_counts_.size(), 0);
}

bool LevelMatcher::beats(std::size_t lcs, std::size_t k, const Similarity& best) const {
    return 2 * static_cast<std::uint64_t>(lcs) * best.denominator >
           best.numerator * static_cast<std::uint64_t>(m_ + k);
}

void LevelMatcher::offer(std::size_t lcs, std::size_t k, Similarity& best) const {
    if (beats(lcs, k, best)) best = {2 * static_cast<std::uint64_t>(lcs), m_ + k};
}

std::optional<int> LevelMatcher::listed(const Similarity& best) const {
    const auto score = static_cast<int>(100 * best.numerator / best.denominator);
    if (score >= score_thresh_) return score;
    return std::nullopt;
}

std::optional<int> LevelMatcher::match(ParagraphView paragraph) const {
    return paragraph.visit([this](auto text) { return matchText(text); });
}

std::optional<int> LevelMatcher::match(std::u32string_view paragraph) const {
    return matchText(paragraph);
}

template <class CharT>
bool LevelMatcher::containsSentence(std::basic_string_view<CharT> paragraph) const {
    if constexpr (std::is_same_v<CharT, char32_t>) {
        return paragraph.find(sentence_) != std::u32string_view::npos;
    } else {
        // A sentence beyond 16 bits cannot occur in 16-bit text.
        return sentence_is_narrow_ && paragraph.find(sentence_narrow_) != std::u16string_view::npos;
    }
}

template <class CharT>
std::optional<int> LevelMatcher::matchText(std::basic_string_view<CharT> paragraph) const {
    const std::size_t n = paragraph.size();
    if (n < m_ || score_thresh_ > 100) return std::nullopt;
    if (score_thresh_ == 100) {
        // Only a verbatim occurrence scores 100.
        return containsSentence(paragraph) ? std::optional<int>(100) : std::nullopt;
    }

    // Every LCS is at most the number of paragraph characters that occur in
    // the sentence, and most paragraphs fail this already. When the sentence
    // is made of the text's commonest characters (a short English sentence,
    // say) the count rejects little; after a trial it is left out for the
    // rest of the lookup, which changes the work, not the result.
    if (first_count_pays_) {
        std::size_t occurring = 0;
        const std::uint8_t* const occurs = occurs_.data();
        for (const CharT c : paragraph) occurring += occurs[static_cast<std::uint32_t>(c) & 0xFFFFu];
        const bool rejected = occurring < min_lcs_;
        if (++first_count_tries_ == kFirstCountTrial) {
            first_count_pays_ = 2 * (first_count_rejections_ + rejected) >= kFirstCountTrial;
        }
        if (rejected) {
            ++first_count_rejections_;
            return std::nullopt;
        }
    }

    // Tighter: each character counted no more often than the sentence has
    // it. Written without branches, as in text made of the sentence's own
    // letters they would be taken either way at random.
    slots_.resize(n);  // kept for the stretches, should the paragraph get that far
    std::uint32_t* const counts = paragraph_counts_.data();
    const std::uint32_t* const caps = sentence_counts_.data();  // caps[0] == 0
    std::size_t shared = 0;
    const auto countAll = [&](auto slotOfCharacter) {
        for (std::size_t i = 0; i < n; ++i) {
            const std::uint32_t slot = slotOfCharacter(paragraph[i]);
            slots_[i] = slot;
            const std::uint32_t seen = counts[slot];
            shared += seen < caps[slot];
            counts[slot] = seen + 1;
        }
    };
    if (std::is_same_v<CharT, char16_t> && sentence_is_narrow_) {
        // 16-bit text against a 16-bit sentence: the table is exact.
        countAll([&](CharT c) { return slot_of_low_[c & 0xFFFFu]; });
    } else if (!low_bits_collide_) {
        countAll([&](CharT c) {
            const std::uint32_t slot = slot_of_low_[c & 0xFFFFu];
            return slot_char_[slot] == c ? slot : 0;
        });
    } else {
        countAll([&](CharT c) { return slotOf(c); });
    }
    // Back to all zero: through the slots seen, or the whole table if smaller.
    if (paragraph_counts_.size() <= n) {
        std::fill(paragraph_counts_.begin(), paragraph_counts_.end(), 0);
    } else {
        for (std::size_t i = 0; i < n; ++i) counts[slots_[i]] = 0;
    }
    if (shared < min_lcs_) return std::nullopt;

    if (n == m_) return matchEqualLength(paragraph);
    // A verbatim occurrence is the best there is; finding it first spares
    // measuring the windows before it.
    if (containsSentence(paragraph)) return 100;
    return matchLonger(paragraph, shared);
}

template <class CharT>
std::optional<int> LevelMatcher::matchLonger(std::basic_string_view<CharT> paragraph,
                                             std::size_t shared) const {
    const std::size_t n = paragraph.size();
    const std::size_t m = m_;
    // Shared characters of a stretch, counted with multiplicity and capped
    // by the sentence's own counts: an upper bound on the stretch's LCS.
    std::fill(window_counts_.begin(), window_counts_.end(), 0);
    std::size_t in_window = 0;
    // Without branches: slot 0 (not in the sentence) has a cap of 0, so it
    // is counted in window_counts_ but never in in_window.
    std::uint32_t* const in_counts = window_counts_.data();
    const std::uint32_t* const caps = sentence_counts_.data();
    const auto add = [&](std::uint32_t slot) { in_window += in_counts[slot]++ < caps[slot]; };
    const auto remove = [&](std::uint32_t slot) { in_window -= --in_counts[slot] < caps[slot]; };

    Similarity best;

    // The prefixes shorter than m and the first window: one run from the start.
    std::vector<std::uint32_t>& end_bounds = window_bounds_;  // for prefixes, then suffixes
    end_bounds.resize(m);
    bool any_at_start = false;
    for (std::size_t k = 0; k < m; ++k) {
        add(slots_[k]);
        if (k + 1 < m) end_bounds[k + 1] = static_cast<std::uint32_t>(in_window);
        any_at_start = any_at_start || worthMeasuring(in_window, k + 1, best);
    }
    std::size_t measured_lcs = 0;
    if (any_at_start) {
        run_.reset();
        for (std::size_t k = 0; k + 1 < m; ++k) {
            run_.feed(slots_[k]);
            if (worthMeasuring(end_bounds[k + 1], k + 1, best)) offer(run_.lcs(), k + 1, best);
        }
        run_.feed(slots_[m - 1]);
        measured_lcs = run_.lcs();
        offer(measured_lcs, m, best);
    }

    // After a window is measured, its run is carried on past the window's
    // end: LCS(s, l[start, start + m + k)) bounds every window that starts
    // in [start, start + k], so the windows it rules out cost one step of
    // the recurrence each instead of a run of their own. Returns the first
    // window after `start` that is not ruled out.
    const auto ruleOutAfter = [&](std::size_t start, std::size_t lcs) {
        std::size_t end = start + m;
        while (end < n) {
            // Smallest LCS with which a window could still matter.
            const std::size_t wanted = std::max<std::size_t>(
                lcs_needed_[m], static_cast<std::size_t>(best.numerator * m / best.denominator) + 1);
            // The LCS grows by at most one a character, so nothing can
            // change before `wanted - lcs` more of them are in.
            const std::size_t steps = std::min(wanted - std::min(wanted, lcs), n - end);
            for (std::size_t i = 0; i < std::max<std::size_t>(steps, 1); ++i) run_.feed(slots_[end++]);
            lcs = run_.lcs();
            if (lcs >= wanted) return end - m;
        }
        return n - m + 1;
    };

    // The other windows of length m, unless the whole paragraph shares too
    // few characters for any of them.
    if (n > m && shared >= lcs_needed_[m]) {
        std::size_t next_open = any_at_start ? ruleOutAfter(0, measured_lcs) : 1;
        for (std::size_t start = 1; start + m <= n && !perfect(best); ++start) {
            remove(slots_[start - 1]);
            add(slots_[start + m - 1]);
            if (start < next_open || !worthMeasuring(in_window, m, best)) continue;
            run_.reset();
            for (std::size_t k = start; k < start + m; ++k) run_.feed(slots_[k]);
            measured_lcs = run_.lcs();
            offer(measured_lcs, m, best);
            next_open = ruleOutAfter(start, measured_lcs);
        }
    }

    // Suffixes shorter than m: the reversed sentence against the paragraph
    // read backwards.
    if (!perfect(best)) {
        std::fill(window_counts_.begin(), window_counts_.end(), 0);
        in_window = 0;
        bool any_suffix = false;
        for (std::size_t k = 1; k < m; ++k) {
            add(slots_[n - k]);
            end_bounds[k] = static_cast<std::uint32_t>(in_window);
            any_suffix = any_suffix || worthMeasuring(in_window, k, best);
        }
        if (any_suffix) {
            reversed_run_.reset();
            for (std::size_t k = 1; k < m; ++k) {
                reversed_run_.feed(reversed_pattern_.maskIndex(paragraph[n - k]));
                if (worthMeasuring(end_bounds[k], k, best)) offer(reversed_run_.lcs(), k, best);
            }
        }
    }
    return listed(best);
}

template <class CharT>
std::optional<int> LevelMatcher::matchEqualLength(std::basic_string_view<CharT> paragraph) const {
    // Rare enough to measure every stretch of both directions.
    Similarity best;
    const auto measureEnds = [&](const BitLcsPattern& forward, const BitLcsPattern& backward,
                                 auto text) {
        BitLcsRun from_start(forward);
        for (std::size_t k = 0; k < text.size(); ++k) {
            from_start.feed(forward.maskIndex(text[k]));
            offer(from_start.lcs(), k + 1, best);  // prefixes, and the whole at the end
        }
        BitLcsRun from_end(backward);
        for (std::size_t k = 1; k < text.size(); ++k) {
            from_end.feed(backward.maskIndex(text[text.size() - k]));
            offer(from_end.lcs(), k, best);
        }
    };
    measureEnds(pattern_, reversed_pattern_, paragraph);
    if (!perfect(best)) {
        const std::u32string wide(paragraph.begin(), paragraph.end());
        measureEnds(BitLcsPattern(wide), BitLcsPattern(reversed(wide)), std::u32string_view(sentence_));
    }
    return listed(best);
}

}  // namespace quorvane
