#include "lookup/lookup.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <optional>
#include <type_traits>
#include <vector>

#include "lookup/shorter_paragraphs.h"
#include "match/level_matcher.h"
#include "match/rare_byte_search.h"
#include "match/similarity.h"

namespace quorvane {

namespace {

constexpr std::u32string_view kScorePrefix = U"[匹配度]: ";
constexpr std::u32string_view kContentPrefix = U"\n[内容]: ";
constexpr std::u32string_view kNoMatchPrefix = U"未匹配到任何相似度大于";
constexpr std::u32string_view kNoMatchSuffix = U"的句子.\n";
constexpr std::u32string_view kEntryEnd = U"\n";
constexpr std::u32string_view kEntrySeparator = U"\n\n\n";

std::u32string decimal(int value) {
    const std::string digits = std::to_string(value);
    return {digits.begin(), digits.end()};
}

// How much of a match's entry stands before its paragraph.
std::size_t headLength(int score) {
    return kScorePrefix.size() + decimal(score).size() + kContentPrefix.size();
}

// The first paragraph from `index` on that holds at least m code points, or
// ends.size(); `start`, where paragraph `index` starts, moves along. Kept
// in locals: a tight loop over a million paragraphs for a long sentence.
template <class Ends>
std::size_t nextLongEnough(const Ends& ends, std::size_t index, std::size_t& start, std::size_t m) {
    const std::size_t count = ends.size();
    std::size_t at = start;
    while (index < count && ends[index] - at < m) at = ends[index++];
    start = at;
    return index;
}

// Asks for the start of `text` to be brought into the cache, as far as a
// few lines; a hint only.
template <class Text>
void prefetchText(Text text) {
#if defined(__GNUC__)
    constexpr std::size_t kLine = 64;
    constexpr std::size_t kMostLines = 8;
    const char* const bytes = reinterpret_cast<const char*>(text.data());
    const std::size_t size = text.size() * sizeof(typename Text::value_type);
    for (std::size_t at = 0; at < size && at < kLine * kMostLines; at += kLine) {
        __builtin_prefetch(bytes + at);
    }
#else
    static_cast<void>(text);
#endif
}

// Asks for the text a little way past `at` to be brought into the cache,
// for a loop that goes through the store paragraph by paragraph: one line
// for each paragraph, which is about a line long in prose, keeps the reads
// ahead of the loop where it skips paragraphs that the hardware's own
// prefetch would follow; a hint only.
template <class Text>
void prefetchAhead(Text text, std::size_t at) {
#if defined(__GNUC__)
    constexpr std::size_t kAheadBytes = 1024;
    constexpr std::size_t kAhead = kAheadBytes / sizeof(typename Text::value_type);
    if (at + kAhead < text.size()) __builtin_prefetch(text.data() + at + kAhead);
#else
    static_cast<void>(text);
    static_cast<void>(at);
#endif
}

// Level 100 asks for a verbatim occurrence (similarity.h). The paragraphs
// that are long enough to hold the sentence are searched segment by segment (a
// segment: consecutive such paragraphs, one stretch of the store) with
// Horspool's method, its bad-character table keyed by the low 12 bits, each
// entry the smallest shift of the characters that share it. A hit counts only when it lies
// inside one paragraph.
template <class CharT, class Ends>
std::vector<Match> findVerbatim(const ParagraphList& paragraphs,
                                std::basic_string_view<CharT> text, const Ends& ends,
                                std::basic_string_view<CharT> sentence, cpu::Level cpu) {
    const std::size_t m = sentence.size();
    constexpr std::size_t kBuckets = 1u << 12;
    const auto bucket = [](CharT c) { return static_cast<std::size_t>(c) & (kBuckets - 1); };
    std::vector<std::size_t> shift(kBuckets, m);
    for (std::size_t i = 0; i + 1 < m; ++i) {
        std::size_t& entry = shift[bucket(sentence[i])];
        entry = std::min(entry, m - 1 - i);
    }
    const CharT last = sentence[m - 1];

    // Over bytes a scan for the sentence's rarest byte beats Horspool's,
    // whose shifts stay short in text of few distinct letters.
    std::optional<RareByteSearch> by_rare_byte;
    if constexpr (std::is_same_v<CharT, unsigned char>) {
        by_rare_byte.emplace(sentence, cpu);
    }
    // The first occurrence of the sentence in text[from, segment_end), or segment_end.
    const auto nextHit = [&](std::size_t from, std::size_t segment_end) -> std::size_t {
        if constexpr (std::is_same_v<CharT, unsigned char>) {
            const std::size_t found = by_rare_byte->find(text.substr(from, segment_end - from));
            return found == ByteText::npos ? segment_end : from + found;
        } else {
            while (from + m <= segment_end) {
                const CharT c = text[from + m - 1];
                if (c == last && text.compare(from, m - 1, sentence, 0, m - 1) == 0) return from;
                from += shift[bucket(c)];
            }
            return segment_end;
        }
    };

    std::vector<Match> matched;
    std::size_t index = 0;
    std::size_t start = 0;  // where paragraph `index` starts
    while (index < ends.size()) {
        index = nextLongEnough(ends, index, start, m);
        if (index == ends.size()) break;
        std::size_t holder = index;  // the paragraph that holds `pos`
        std::size_t pos = start;
        while (index < ends.size() && ends[index] - start >= m) start = ends[index++];
        const std::size_t segment_end = start;

        for (pos = nextHit(pos, segment_end); pos + m <= segment_end; pos = nextHit(pos, segment_end)) {
            while (ends[holder] <= pos) ++holder;
            // A hit that straddles two paragraphs does not count, and neither
            // would any later one starting in the same paragraph; after a hit
            // that counts, the paragraph is listed once. Either way the search
            // goes on with the next paragraph.
            if (pos + m <= ends[holder]) {
                // The first hit in a paragraph is its first verbatim occurrence,
                // which is exactly its best stretch.
                const std::size_t offset = pos - paragraphStart(ends, holder);
                matched.push_back({kVerbatimScore, paragraphs[holder], holder,
                                   paragraphs.lineNumber(holder), {offset, offset + m}});
            }
            pos = ends[holder];
        }
    }
    return matched;
}

// Below level 100 every paragraph long enough to be listed is scored: each
// one the matcher lists at `score_thresh` goes to `listed(index, score,
// matcher)`, in list order, and, unless `near_miss` is nullptr, each one it
// does not list though it passed the matcher's count to `near_miss(index)`. For a long sentence few paragraphs are long
// enough, so they are found by a tight scan over the ends of the store
// rather than by taking each paragraph in turn; when none is, the
// sentence's match tables are never built.
//
// Unless `shorter` is nullptr, the paragraphs too short for the matcher go
// to `shorter(from, to)` in the same pass, a run [from, to) at a time while
// their text is still in the cache: in list order, or over 8-bit text after
// those of their batch that the matcher kept. It gives back a threshold for
// the paragraphs still to come (0 for none), which the matcher is raised to.
template <class Text, class Ends, class Listed, class NearMiss = std::nullptr_t,
          class Shorter = std::nullptr_t>
void scoreLongEnough(Text text, const Ends& ends, std::u32string_view sentence, int score_thresh,
                     cpu::Level cpu, Listed listed, NearMiss near_miss = nullptr,
                     Shorter shorter = nullptr) {
    constexpr bool kWithShorter = !std::is_same_v<Shorter, std::nullptr_t>;
    const std::size_t m = sentence.size();
    const std::size_t count = ends.size();
    std::size_t start = 0;
    std::size_t index = nextLongEnough(ends, 0, start, m);
    int first_raise = 0;
    if constexpr (kWithShorter) {
        if (index > 0) first_raise = shorter(std::size_t{0}, index);
    }
    if (index == count) return;
    LevelMatcher matcher(sentence, score_thresh, cpu);
    matcher.raiseThreshold(first_raise);
    const auto offerShorter = [&](std::size_t from, std::size_t to) {
        if constexpr (kWithShorter) {
            if (from < to) matcher.raiseThreshold(shorter(from, to));
        } else {
            static_cast<void>(from);
            static_cast<void>(to);
        }
    };
    // `passes_before`: the matcher's countPasses() before it took paragraph `at`.
    const auto offer = [&](std::size_t at, std::size_t passes_before, std::optional<int> score) {
        if (score) {
            listed(at, *score, matcher);
        } else if constexpr (!std::is_same_v<NearMiss, std::nullptr_t>) {
            if (matcher.countPasses() != passes_before) near_miss(at);
        }
    };
    if constexpr (std::is_same_v<Text, ByteText>) {
        // Over 8-bit text a short sentence's commonest letters are everywhere
        // and the count lets most paragraphs through; the matcher screens a
        // batch at a time with its span bound, and only what is kept is matched.
        constexpr std::size_t kBatch = 4096;
        std::vector<std::size_t> kept;
        while (index < count && matcher.screensBytes()) {
            const std::size_t batch_end = std::min(count, index + kBatch);
            kept.clear();
            matcher.screenBytes(text, ends, index, batch_end, kept);
            for (const std::size_t at : kept) {
                const std::size_t from = paragraphStart(ends, at);
                const std::size_t passes = matcher.countPasses();
                offer(at, passes, matcher.matchKept(text.substr(from, ends[at] - from)));
            }
            offerShorter(index, batch_end);
            index = batch_end;
        }
        if (index == count) return;
        start = paragraphStart(ends, index);
        const std::size_t after_batches = index;
        index = nextLongEnough(ends, index, start, m);
        offerShorter(after_batches, index);
    }
    while (index < count) {
        const std::size_t end = ends[index];
        const auto paragraph = text.substr(start, end - start);
        // The next one is found, and its text asked for, before this one is
        // matched: past paragraphs too short, it would be a wait on memory.
        std::size_t next_start = end;
        const std::size_t next = nextLongEnough(ends, index + 1, next_start, m);
        if (next < count && next > index + 1) {
            prefetchText(text.substr(next_start, ends[next] - next_start));
        }
        prefetchAhead(text, start);
        const std::size_t passes = matcher.countPasses();
        offer(index, passes, matcher.match(paragraph));
        offerShorter(index + 1, next);
        start = next_start;
        index = next;
    }
}

// findMatches below level 100.
template <class Text, class Ends>
std::vector<Match> findScored(const ParagraphList& paragraphs, Text text, const Ends& ends,
                              std::u32string_view sentence, int score_thresh, cpu::Level cpu) {
    std::vector<Match> matched;
    scoreLongEnough(text, ends, sentence, score_thresh, cpu,
                    [&](std::size_t at, int score, const LevelMatcher& matcher) {
                        matched.push_back({score, paragraphs[at], at, paragraphs.lineNumber(at),
                                           matcher.lastStretch()});
                    });
    return matched;
}

}  // namespace

bool isMatchLevel(int score_thresh) {
    return std::find(kMatchLevels.begin(), kMatchLevels.end(), score_thresh) != kMatchLevels.end();
}

std::vector<Match> findMatches(const ParagraphList& paragraphs, std::u32string_view sentence,
                               int score_thresh, cpu::Level cpu) {
    if (score_thresh == kVerbatimScore && !sentence.empty()) {
        return paragraphs.visitStore([&](auto text, const auto& ends) {
            using CharT = typename decltype(text)::value_type;
            if constexpr (std::is_same_v<CharT, char32_t>) {
                return findVerbatim(paragraphs, text, ends, sentence, cpu);
            } else {
                // Code points wider than the store never occur in it.
                const bool fits = std::is_same_v<CharT, char16_t> ? fitsInSixteenBits(sentence)
                                                                   : fitsInEightBits(sentence);
                if (!fits) return std::vector<Match>{};
                std::vector<CharT> narrow(sentence.size());
                std::transform(sentence.begin(), sentence.end(), narrow.begin(),
                               [](char32_t c) { return static_cast<CharT>(c); });
                return findVerbatim(paragraphs, text, ends,
                                    std::basic_string_view<CharT>(narrow.data(), narrow.size()), cpu);
            }
        });
    }
    return paragraphs.visitStore([&](auto text, const auto& ends) {
        return findScored(paragraphs, text, ends, sentence, score_thresh, cpu);
    });
}

namespace {

// Whether `a` comes before `b` in a list of the best: a higher score, or the
// same score earlier in the file.
bool ranksBefore(const Match& a, const Match& b) {
    return a.score != b.score ? a.score > b.score : a.index < b.index;
}

// Adds `match` to `best`, a heap by ranksBefore of at most `top`, dropping
// the one that ranks last when that makes one too many.
void keepAmongBest(std::vector<Match>& best, std::size_t top, const Match& match) {
    best.push_back(match);
    std::push_heap(best.begin(), best.end(), ranksBefore);
    if (best.size() > top) {
        std::pop_heap(best.begin(), best.end(), ranksBefore);
        best.pop_back();
    }
}

// Offers the paragraphs of [from, to) shorter than the sentence (and not
// empty) to `best`, a heap of at most `top` by ranksBefore (the one to drop
// first at its front), at `score_thresh` or above. A tie with the front goes
// to the one earlier in the list: the bar is the front's score up to its
// place, one more past it, and holds for a run of paragraphs until the
// heap changes.
template <class Text, class Ends>
void offerShorterIn(ShorterParagraphScorer& scorer, Text text, const Ends& ends, std::size_t from,
                    std::size_t to, int score_thresh, std::size_t top, std::vector<Match>& best) {
    std::size_t start = paragraphStart(ends, from);  // where paragraph `at` starts
    std::size_t at = from;
    while (at < to) {
        int bar = score_thresh;
        std::size_t bar_end = to;  // where the bar stops holding, the heap as it is
        if (best.size() == top) {
            const Match& last = best.front();
            if (at <= last.index) {
                bar = std::max(bar, last.score);
                bar_end = std::min(to, last.index + 1);
            } else {
                bar = std::max(bar, last.score + 1);
            }
        }
        // Past 100 from the threshold, or past a front of 100, which holds
        // to the end: no paragraph to come can reach it.
        if (bar > kVerbatimScore) break;
        at = scorer.nextCandidate(text, ends.data(), at, bar_end, start, bar);
        if (at == bar_end) continue;
        const std::size_t n = static_cast<std::size_t>(ends[at]) - start;
        const auto paragraph = text.substr(start, n);
        const int score = scorer.score(paragraph, bar);  // kRuledOut is below any bar
        if (score >= bar) {
            keepAmongBest(best, top, {score, ParagraphView(paragraph), at, 0, {0, n}});
        }
        start += n;
        ++at;
    }
}

// offerShorterIn over the whole store, from the list's short paragraphs
// by length where it keeps them (ParagraphList::shortParagraphsOf) and the
// sentence is short enough for them to be all that is shorter: only the
// lengths below the sentence's are read, and most paragraphs there are let
// go by their sketch alone. The order they come in does not change the
// best: a paragraph must rank before the heap's front to get in, and the
// bar for one is the front's score up to the front's place, one more past it.
template <class Text, class Ends>
void offerShorterByLength(ShorterParagraphScorer& scorer, const ParagraphList& paragraphs, Text text,
                          const Ends& ends, std::size_t m, int score_thresh, std::size_t top,
                          std::vector<Match>& best) {
    for (std::size_t n = 1; n < m; ++n) {
        const ParagraphList::ShortParagraphs group = paragraphs.shortParagraphsOf(n);
        // For the heap as it is: the bar before the front's place and past
        // it, each with the characters it lets a paragraph miss (-1 when
        // none can get in), taken again only when the heap changes.
        struct Bar {
            int score;
            long long misses;
        };
        const auto barAt = [&](int score) -> Bar {
            if (score > kVerbatimScore) return {score, -1};
            return {score, static_cast<long long>(
                               n - std::min(n, ShorterParagraphScorer::sharedNeeded(n, score)))};
        };
        std::size_t front_start = 0;  // where the front starts; none is before it while the heap is not full
        Bar before{};
        Bar past{};
        const auto takeBars = [&] {
            const bool full = best.size() == top;
            front_start = full ? paragraphStart(ends, best.front().index) : 0;
            before = barAt(full ? std::max(score_thresh, best.front().score) : score_thresh);
            past = barAt(full ? std::max(score_thresh, best.front().score + 1) : score_thresh);
        };
        takeBars();
        // Before the front's place is before its start, as none is empty.
        const auto barFor = [&](std::size_t start) -> const Bar& {
            return start < front_start ? before : past;
        };
        const auto mayGetIn = [&](std::size_t i) {
            return static_cast<long long>(scorer.notSharedAtLeast(group.sketches[i])) <=
                   barFor(group.starts[i]).misses;
        };
        // The few that pass the sketch lie anywhere in the store, and each
        // read of one would wait on memory alone: a batch of them is found
        // first and its text fetched together. A bar only rises, so one let
        // go by the bar of its batch's start stays out.
        constexpr std::size_t kBatch = 32;
        std::array<std::size_t, kBatch> passed{};
        for (std::size_t from = 0; from < group.size; from += kBatch) {
            const std::size_t to = std::min(group.size, from + kBatch);
            std::size_t count = 0;
            for (std::size_t i = from; i < to; ++i) {
                if (mayGetIn(i)) passed[count++] = i;
            }
            for (std::size_t k = 0; k < count; ++k) __builtin_prefetch(text.data() + group.starts[passed[k]]);
            for (std::size_t k = 0; k < count; ++k) {
                const std::size_t i = passed[k];
                if (!mayGetIn(i)) continue;
                const std::size_t start = group.starts[i];
                const Bar& bar = barFor(start);
                const auto paragraph = text.substr(start, n);
                const int score = scorer.score(paragraph, bar.score);  // kRuledOut is below any bar
                if (score < bar.score) continue;
                keepAmongBest(best, top,
                              {score, ParagraphView(paragraph), paragraphs.indexStartingAt(start), 0, {0, n}});
                takeBars();
            }
        }
    }
}

// offerShorterIn over the whole store.
void offerShorter(const ParagraphList& paragraphs, std::u32string_view sentence, int score_thresh,
                  std::size_t top, std::vector<Match>& best) {
    if (sentence.size() < 2) return;  // shorter would be empty, and an empty paragraph scores 0
    ShorterParagraphScorer scorer(sentence);
    const bool by_length = paragraphs.keepsShortParagraphs() &&
                           sentence.size() <= ParagraphList::kSketchedBelow;
    paragraphs.visitStore([&](auto text, const auto& ends) {
        if constexpr (!std::is_same_v<decltype(text), ByteText>) {
            if (by_length) {
                offerShorterByLength(scorer, paragraphs, text, ends, sentence.size(), score_thresh, top,
                                     best);
                return;
            }
        }
        offerShorterIn(scorer, text, ends, 0, ends.size(), score_thresh, top, best);
    });
}

}  // namespace

std::vector<Match> findTopMatches(const ParagraphList& paragraphs, std::u32string_view sentence,
                                  std::size_t top, int score_thresh, cpu::Level cpu) {
    if (top == 0 || sentence.empty()) return {};
    const int thresh = std::max(score_thresh, 1);  // a score of 0 is never listed
    std::vector<Match> best;
    if (thresh >= kVerbatimScore) {
        // All that reach it score 100, so the first `top` in list order.
        best = findMatches(paragraphs, sentence, kVerbatimScore, cpu);
        if (best.size() > top) best.resize(top);
        std::make_heap(best.begin(), best.end(), ranksBefore);
        offerShorter(paragraphs, sentence, thresh, top, best);
    } else {
        // A heap of the best so far, the one to drop first (lowest score,
        // latest on a tie) at its front.
        const auto keep = [&](const Match& match) { keepAmongBest(best, top, match); };
        // Once it is full a paragraph must beat that one outright to get in,
        // later ones losing ties, so the matcher's bar rises to its score + 1;
        // with `ties`, where paragraphs before that one are still to come, to
        // its score. Paragraphs in `skipped`, sorted, are not offered. With
        // `with_shorter` (never with `ties`) the paragraphs shorter than the
        // sentence are offered in the same pass, while their text is in the
        // cache, and their scores raise the matcher's bar as the others' do.
        std::optional<ShorterParagraphScorer> shorter_scorer;
        const auto scanAt = [&](int scan_thresh, bool ties, const std::vector<std::size_t>& skipped,
                                std::vector<std::size_t>* near_misses, bool with_shorter) {
            auto next_skipped = skipped.begin();
            const auto listed = [&](std::size_t at, int score, LevelMatcher& matcher) {
                while (next_skipped != skipped.end() && *next_skipped < at) ++next_skipped;
                if (next_skipped != skipped.end() && *next_skipped == at) return;
                keep({score, paragraphs[at], at, 0, matcher.lastStretch()});
                if (best.size() == top) matcher.raiseThreshold(best.front().score + (ties ? 0 : 1));
            };
            if (with_shorter && !shorter_scorer) shorter_scorer.emplace(sentence);
            paragraphs.visitStore([&](auto text, const auto& ends) {
                // A few are enough to fill the heap; all of them could be most
                // of the store, for a sentence of the text's commonest letters.
                const std::size_t most = std::max<std::size_t>(4 * top, 64);
                const auto near_miss = [&](std::size_t at) {
                    if (near_misses->size() < most) near_misses->push_back(at);
                };
                // Until the heap is full the bar is the scan's threshold, at
                // which many shorter paragraphs of 8-bit text hold enough of the
                // sentence's letters to be scored. Their runs wait for the
                // heap to fill and raise the bar, as one stretch of the list
                // (the longer ones in it are passed by again), while that
                // spans at most half the store, whose text is then read again.
                // Offered after longer ones that come later, they still rank
                // by their place in the list (offerShorterIn).
                std::size_t waiting_from = 0;
                std::size_t waiting_to = 0;  // none wait when equal to waiting_from
                const std::size_t most_waiting = ends.size() / 2;
                const auto offerWaiting = [&] {
                    if (waiting_from == waiting_to) return;
                    offerShorterIn(*shorter_scorer, text, ends, waiting_from, waiting_to, scan_thresh,
                                   top, best);
                    waiting_from = waiting_to;
                };
                const auto shorter = [&](std::size_t from, std::size_t to) -> int {
                    if (best.size() < top) {
                        if (waiting_from == waiting_to) waiting_from = from;
                        if (to - waiting_from <= most_waiting) {
                            waiting_to = to;
                            return 0;
                        }
                        waiting_to = from;  // what waits so far, then this run
                    }
                    offerWaiting();
                    offerShorterIn(*shorter_scorer, text, ends, from, to, scan_thresh, top, best);
                    return best.size() == top ? best.front().score + 1 : 0;
                };
                if (near_misses == nullptr) {
                    if (with_shorter) {
                        scoreLongEnough(text, ends, sentence, scan_thresh, cpu, listed, nullptr, shorter);
                    } else {
                        scoreLongEnough(text, ends, sentence, scan_thresh, cpu, listed);
                    }
                } else if (with_shorter) {
                    scoreLongEnough(text, ends, sentence, scan_thresh, cpu, listed, near_miss, shorter);
                } else {
                    scoreLongEnough(text, ends, sentence, scan_thresh, cpu, listed, near_miss);
                }
                offerWaiting();
            });
        };
        // A scan whose heap is full at its end is the last one: over 8-bit
        // text it takes the shorter paragraphs along, a batch at a time. There
        // the sentence's letters are in most paragraphs and a pass of its own
        // reads the whole store again; over wider text most shorter ones are
        // let go in a few characters, and the higher bar of a pass after the
        // scans lets go more than the reads cost. A sentence of one code
        // point has none (shorter would be empty).
        const bool fold_shorter = sentence.size() >= 2 && paragraphs.width() == StoreWidth::Eight;
        bool shorter_offered = false;
        // Until the heap is full the bar is the threshold, low enough for
        // most paragraphs to pass the count. A first scan at a match level
        // rejects them there; when it fills the heap, every paragraph it
        // left out scores below the least in it, so the result stands.
        // Otherwise the first few paragraphs it passed by after the count,
        // scored in full, are the likeliest to fill it: if they do, its least is a bar
        // that any paragraph to come must reach, and a scan at that bar
        // offers all but those already offered. When not even they fill it,
        // the scan at the threshold starts afresh. Over wider text the count
        // lets few paragraphs by at any bar, so the first scan starts lower
        // there: a sentence whose ten best score in the sixties (a short
        // one, where one letter is a large step) is then done in one scan.
        const int first_scan = paragraphs.width() == StoreWidth::Eight ? kMatchLevels.back() : 60;
        if (thresh < first_scan) {
            std::vector<std::size_t> near_misses;
            scanAt(first_scan, false, {}, &near_misses, fold_shorter);
            shorter_offered = fold_shorter;
            if (best.size() < top) {
                // Not the last scan: the shorter ones are offered again at the
                // end, at the bar the later scans leave. None was dropped, as
                // the heap never filled.
                best.erase(std::remove_if(best.begin(), best.end(),
                                          [&](const Match& match) {
                                              return match.paragraph.size() < sentence.size();
                                          }),
                           best.end());
                std::make_heap(best.begin(), best.end(), ranksBefore);
                shorter_offered = false;
                std::vector<std::size_t> offered;
                offered.reserve(best.size() + near_misses.size());
                for (const Match& match : best) offered.push_back(match.index);
                LevelMatcher scorer(sentence, thresh, cpu);
                for (const std::size_t at : near_misses) {
                    if (const std::optional<int> score = scorer.match(paragraphs[at])) {
                        keep({*score, paragraphs[at], at, 0, scorer.lastStretch()});
                        // They come in list order and score below the first scan's
                        // bar, so a later one loses a tie, as in a scan.
                        if (best.size() == top) scorer.raiseThreshold(best.front().score + 1);
                    }
                }
                if (best.size() == top) {
                    offered.insert(offered.end(), near_misses.begin(), near_misses.end());
                    std::sort(offered.begin(), offered.end());
                    scanAt(best.front().score, true, offered, nullptr, false);
                } else {
                    best.clear();
                    scanAt(thresh, false, {}, nullptr, fold_shorter);
                    shorter_offered = fold_shorter;
                }
            }
        } else {
            scanAt(thresh, false, {}, nullptr, fold_shorter);
            shorter_offered = fold_shorter;
        }
        if (!shorter_offered) offerShorter(paragraphs, sentence, thresh, top, best);
    }
    std::sort_heap(best.begin(), best.end(), ranksBefore);
    for (Match& match : best) match.line = paragraphs.lineNumber(match.index);
    return best;
}

std::u32string formatResult(const std::vector<Match>& matched, int score_thresh) {
    if (matched.empty()) {
        std::u32string line = std::u32string(kNoMatchPrefix) + decimal(score_thresh);
        line.append(kNoMatchSuffix);
        line.pop_back();  // the text never ends in a line feed
        return line;
    }
    // One two-line entry per match, each ending in a line feed, joined by the
    // separator; built in one buffer because a paragraph can be very long.
    std::size_t size = 0;
    for (const Match& match : matched) {
        size += kEntrySeparator.size() + headLength(match.score) + match.paragraph.size() +
                kEntryEnd.size();
    }
    std::u32string text;
    text.reserve(size);
    for (std::size_t i = 0; i < matched.size(); ++i) {
        if (i > 0) text.append(kEntrySeparator);
        text.append(kScorePrefix).append(decimal(matched[i].score)).append(kContentPrefix);
        matched[i].paragraph.appendTo(text);
        text.append(kEntryEnd);
    }
    text.resize(text.size() - kEntryEnd.size());  // the last entry's line feed
    return text;
}

std::vector<Stretch> stretchesInResult(const std::vector<Match>& matched) {
    // Walks the layout of formatResult without building the text.
    std::vector<Stretch> stretches;
    stretches.reserve(matched.size());
    std::size_t entry_start = 0;
    for (const Match& match : matched) {
        const std::size_t paragraph_start = entry_start + headLength(match.score);
        stretches.push_back(
            {paragraph_start + match.stretch.start, paragraph_start + match.stretch.end});
        entry_start = paragraph_start + match.paragraph.size() + kEntryEnd.size() +
                      kEntrySeparator.size();
    }
    return stretches;
}

std::u32string lookupText(const ParagraphList& paragraphs, std::u32string_view sentence,
                          int score_thresh, cpu::Level cpu) {
    return formatResult(findMatches(paragraphs, sentence, score_thresh, cpu), score_thresh);
}

}  // namespace quorvane
