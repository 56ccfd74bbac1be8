#include "level_matcher.h"

#include <algorithm>

namespace quorvane {

namespace {

std::u32string reversed(std::u32string_view text) { return {text.rbegin(), text.rend()}; }

}  // namespace

LevelMatcher::LevelMatcher(std::u32string_view sentence, int score_thresh)
    : sentence_(sentence),
      m_(sentence.size()),
      score_thresh_(std::clamp(score_thresh, 0, 101)),
      min_lcs_(0),
      pattern_(sentence),
      reversed_pattern_(reversed(sentence)),
      run_(pattern_),
      reversed_run_(reversed_pattern_) {
    // The shortest stretch that can pass needs the fewest shared characters.
    min_lcs_ = m_ + 1;
    for (std::size_t k = 1; k <= m_; ++k) {
        if (lcsNeeded(k) <= k) {
            min_lcs_ = lcsNeeded(k);
            break;
        }
    }
    for (const char32_t c : sentence_) {
        const std::uint32_t low = c & 0xFFFFu;
        present_[low / 64] |= std::uint64_t{1} << (low % 64);
        const std::uint32_t index = pattern_.maskIndex(c);
        if (sentence_counts_.size() <= index) sentence_counts_.resize(index + 1, 0);
        ++sentence_counts_[index];
    }
    window_counts_.assign(sentence_counts_.size(), 0);
}

std::size_t LevelMatcher::lcsNeeded(std::size_t k) const {
    const auto thresh = static_cast<std::size_t>(score_thresh_);
    return (thresh * (m_ + k) + 199) / 200;
}

bool LevelMatcher::beats(std::size_t lcs, std::size_t k, const Similarity& best) const {
    return 2 * static_cast<std::uint64_t>(lcs) * best.denominator >
           best.numerator * static_cast<std::uint64_t>(m_ + k);
}

bool LevelMatcher::worthMeasuring(std::size_t bound, std::size_t k, const Similarity& best) const {
    return bound >= lcsNeeded(k) && beats(bound, k, best);
}

void LevelMatcher::offer(std::size_t lcs, std::size_t k, Similarity& best) const {
    if (beats(lcs, k, best)) best = {2 * static_cast<std::uint64_t>(lcs), m_ + k};
}

std::optional<int> LevelMatcher::listed(const Similarity& best) const {
    const auto score = static_cast<int>(100 * best.numerator / best.denominator);
    if (score >= score_thresh_) return score;
    return std::nullopt;
}

std::optional<int> LevelMatcher::match(std::u32string_view paragraph) const {
    const std::size_t n = paragraph.size();
    if (n < m_ || score_thresh_ > 100) return std::nullopt;
    if (score_thresh_ == 100) {
        // Only a verbatim occurrence scores 100.
        const bool found = n == m_ ? paragraph == sentence_
                                   : paragraph.find(sentence_) != std::u32string_view::npos;
        return found ? std::optional<int>(100) : std::nullopt;
    }

    // Every LCS is at most the number of paragraph characters that occur in
    // the sentence at all.
    std::size_t shared = 0;
    for (const char32_t c : paragraph) {
        const std::uint32_t low = c & 0xFFFFu;
        shared += (present_[low / 64] >> (low % 64)) & 1u;
    }
    if (shared < min_lcs_) return std::nullopt;

    return n == m_ ? matchEqualLength(paragraph) : matchLonger(paragraph);
}

std::optional<int> LevelMatcher::matchLonger(std::u32string_view paragraph) const {
    const std::size_t n = paragraph.size();
    const std::size_t m = m_;
    slots_.resize(n);
    std::transform(paragraph.begin(), paragraph.end(), slots_.begin(),
                   [&](char32_t c) { return pattern_.maskIndex(c); });

    // Shared characters counted with multiplicity, capped by the sentence's
    // own counts: an upper bound on the LCS of a stretch.
    std::fill(window_counts_.begin(), window_counts_.end(), 0);
    std::size_t in_window = 0;
    const auto add = [&](std::uint32_t slot) {
        if (slot != 0 && window_counts_[slot]++ < sentence_counts_[slot]) ++in_window;
    };
    const auto remove = [&](std::uint32_t slot) {
        if (slot != 0 && --window_counts_[slot] < sentence_counts_[slot]) --in_window;
    };

    // prefix_bounds[k] for k < m; the window of length m at each start.
    std::vector<std::uint32_t>& bounds = window_bounds_;
    bounds.resize(m + (n - m + 1));
    std::uint32_t* const prefix_bounds = bounds.data();
    std::uint32_t* const window_at = bounds.data() + m;
    prefix_bounds[0] = 0;
    for (std::size_t k = 0; k < m; ++k) {
        add(slots_[k]);
        if (k + 1 < m) prefix_bounds[k + 1] = static_cast<std::uint32_t>(in_window);
    }
    window_at[0] = static_cast<std::uint32_t>(in_window);
    for (std::size_t start = 1; start + m <= n; ++start) {
        remove(slots_[start - 1]);
        add(slots_[start + m - 1]);
        window_at[start] = static_cast<std::uint32_t>(in_window);
    }

    Similarity best;
    const auto windowRun = [&](std::size_t start) {
        run_.reset();
        for (std::size_t k = start; k < start + m; ++k) run_.feed(slots_[k]);
        return run_.lcs();
    };

    // Prefixes, then the first window: one run of the recurrence from the start.
    bool any_prefix = worthMeasuring(window_at[0], m, best);
    for (std::size_t k = 1; k < m && !any_prefix; ++k) {
        any_prefix = worthMeasuring(prefix_bounds[k], k, best);
    }
    std::size_t measured_at = 0;
    std::size_t measured_lcs = m;  // no window measured yet: no bound from it
    bool have_measured = false;
    if (any_prefix) {
        run_.reset();
        for (std::size_t k = 0; k < m; ++k) {
            run_.feed(slots_[k]);
            if (k + 1 < m && worthMeasuring(prefix_bounds[k + 1], k + 1, best)) {
                offer(run_.lcs(), k + 1, best);
            }
        }
        measured_lcs = run_.lcs();
        have_measured = true;
        offer(measured_lcs, m, best);
    }

    // The remaining windows, left to right.
    for (std::size_t start = 1; start + m <= n && best.numerator != best.denominator; ++start) {
        std::size_t bound = window_at[start];
        if (have_measured) bound = std::min(bound, measured_lcs + (start - measured_at));
        if (!worthMeasuring(bound, m, best)) continue;
        measured_lcs = windowRun(start);
        measured_at = start;
        have_measured = true;
        offer(measured_lcs, m, best);
    }

    // Suffixes shorter than m: the reversed sentence against the paragraph
    // read backwards.
    if (best.numerator != best.denominator) {
        std::fill(window_counts_.begin(), window_counts_.end(), 0);
        in_window = 0;
        bool any_suffix = false;
        for (std::size_t k = 1; k < m; ++k) {
            add(slots_[n - k]);
            prefix_bounds[k] = static_cast<std::uint32_t>(in_window);  // now suffix bounds
            any_suffix = any_suffix || worthMeasuring(in_window, k, best);
        }
        if (any_suffix) {
            reversed_run_.reset();
            for (std::size_t k = 1; k < m; ++k) {
                reversed_run_.feed(reversed_pattern_.maskIndex(paragraph[n - k]));
                if (worthMeasuring(prefix_bounds[k], k, best)) offer(reversed_run_.lcs(), k, best);
            }
        }
    }
    return listed(best);
}

std::optional<int> LevelMatcher::matchEqualLength(std::u32string_view paragraph) const {
    // Rare enough to measure every stretch of both directions.
    Similarity best;
    const auto measureEnds = [&](const BitLcsPattern& forward, const BitLcsPattern& backward,
                                 std::u32string_view text) {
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
    if (best.numerator != best.denominator) {
        measureEnds(BitLcsPattern(paragraph), BitLcsPattern(reversed(paragraph)), sentence_);
    }
    return listed(best);
}

}  // namespace quorvane
