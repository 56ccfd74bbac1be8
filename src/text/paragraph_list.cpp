#include "text/paragraph_list.h"

#include <algorithm>
#include <type_traits>
#include <utility>

#include "text/processors.h"

namespace quorvane {

std::u32string ParagraphView::str() const {
    std::u32string out;
    appendTo(out);
    return out;
}

void ParagraphView::appendTo(std::u32string& out) const {
    const std::size_t old_size = out.size();
    out.resize(old_size + size_);
    visit([&](auto text) { std::copy(text.begin(), text.end(), out.begin() + static_cast<std::ptrdiff_t>(old_size)); });
}

bool operator==(ParagraphView a, ParagraphView b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i] != b[i]) return false;
    }
    return true;
}

namespace {

StoreWidth widthFor(std::u32string_view text) {
    if (fitsInEightBits(text)) return StoreWidth::Eight;
    return fitsInSixteenBits(text) ? StoreWidth::Sixteen : StoreWidth::ThirtyTwo;
}

}  // namespace

ParagraphList::ParagraphList(std::initializer_list<std::u32string_view> paragraphs) {
    std::size_t code_points = 0;
    StoreWidth widest = StoreWidth::Eight;
    for (const std::u32string_view paragraph : paragraphs) {
        code_points += paragraph.size();
        widest = std::max(widest, widthFor(paragraph));
    }
    *this = withUnitOf(widest, [&](auto unit) {
        ParagraphListBuilder<decltype(unit)> builder(code_points, paragraphs.size());
        std::size_t line = 0;
        for (const std::u32string_view paragraph : paragraphs) {
            for (const char32_t c : paragraph) builder.put(c);
            builder.close(++line);
        }
        return std::move(builder).finish();
    });
}

void ParagraphList::push_back(std::u32string_view paragraph) {
    const std::size_t line = empty() ? 1 : lineNumber(size() - 1) + 1;
    *this = withUnitOf(std::max(width_, widthFor(paragraph)), [&](auto unit) {
        ParagraphListBuilder<decltype(unit)> builder(std::move(*this), paragraph.size());
        for (const char32_t c : paragraph) builder.put(c);
        builder.close(line);
        return std::move(builder).finish();
    });
}

void ParagraphList::useLongEnds() {
    if (long_ends_) return;
    ends64_.assign(ends32_.begin(), ends32_.end());
    ends32_ = std::vector<std::uint32_t>();
    long_ends_ = true;
}

namespace {

// The sketch of one paragraph's code points [from, to) of `text`. `seen`
// (for 16-bit text: one count by code point, all 0) and `sorted` are scratch.
template <class Text>
ParagraphList::LetterSketch sketchOf(Text text, std::size_t from, std::size_t to,
                                     std::vector<std::uint8_t>& seen, std::vector<char32_t>& sorted) {
    using CharT = typename Text::value_type;
    ParagraphList::LetterSketch sketch;
    if constexpr (std::is_same_v<CharT, char16_t>) {
        // The two words in registers, and the word a bit goes to chosen by
        // a mask: this runs over most of a collection, and a branch on a
        // hash would be mispredicted half the time.
        std::uint64_t low = 0;
        std::uint64_t high = 0;
        for (std::size_t at = from; at < to; ++at) {
            const std::uint32_t bit = ParagraphList::LetterSketch::bitOf(text[at], seen[text[at]]++);
            const std::uint64_t one = std::uint64_t{1} << (bit % 64);
            const std::uint64_t to_high = std::uint64_t{0} - (bit / 64);  // all ones or none
            low |= one & ~to_high;
            high |= one & to_high;
        }
        for (std::size_t at = from; at < to; ++at) seen[text[at]] = 0;
        sketch.words[0] = low;
        sketch.words[1] = high;
    } else {
        static_cast<void>(seen);
        sorted.assign(text.begin() + static_cast<std::ptrdiff_t>(from),
                      text.begin() + static_cast<std::ptrdiff_t>(to));
        std::sort(sorted.begin(), sorted.end());
        std::size_t run_start = 0;  // where the run of equal ones at `at` starts
        for (std::size_t at = 0; at < sorted.size(); ++at) {
            if (sorted[at] != sorted[run_start]) run_start = at;
            sketch.add(sorted[at], at - run_start);
        }
    }
    return sketch;
}

}  // namespace

void ParagraphList::keepShortParagraphs() {
    short_by_length_.clear();
    if (width_ == StoreWidth::Eight || (size() > 0 && endOf(size() - 1) > 0xFFFFFFFFu)) {
        short_starts_ = {};
        short_sketches_ = {};
        return;
    }
    // A counting sort by length, a run of paragraphs on each thread: how
    // many of each length each run holds, then each run's paragraphs into
    // the next places of its own share of each length's run.
    constexpr std::size_t kLeastPerThread = std::size_t{1} << 18;  // paragraphs
    constexpr std::size_t kMostThreads = 8;
    const std::size_t threads =
        std::clamp<std::size_t>(size() / kLeastPerThread, 1, std::min(availableProcessors(), kMostThreads));
    const auto runStart = [&](std::size_t run) { return size() * run / threads; };
    const auto lengthOf = [&](std::size_t index) {
        return endOf(index) - (index == 0 ? 0 : endOf(index - 1));
    };
    std::vector<std::vector<std::size_t>> next(threads, std::vector<std::size_t>(kSketchedBelow, 0));
    onThreads(threads, [&](std::size_t run) {
        for (std::size_t index = runStart(run); index < runStart(run + 1); ++index) {
            const std::size_t length = lengthOf(index);
            if (length - 1 < kSketchedBelow - 1) ++next[run][length];
        }
    });
    std::size_t place = 0;
    short_by_length_.assign(kSketchedBelow, 0);
    for (std::size_t length = 1; length < kSketchedBelow; ++length) {
        short_by_length_[length - 1] = place;
        for (std::vector<std::size_t>& counts : next) place += std::exchange(counts[length], place);
    }
    short_by_length_.back() = place;
    short_starts_.resize(place);
    short_sketches_.resize(place);
    visitText([&](auto text) {
        onThreads(threads, [&](std::size_t run) {
            constexpr bool kSixteenBits = std::is_same_v<typename decltype(text)::value_type, char16_t>;
            std::vector<std::uint8_t> seen(kSixteenBits ? 0x10000 : 0, 0);
            std::vector<char32_t> sorted;
            std::vector<std::size_t>& places = next[run];
            for (std::size_t index = runStart(run); index < runStart(run + 1); ++index) {
                const std::size_t length = lengthOf(index);
                if (length - 1 >= kSketchedBelow - 1) continue;
                const std::size_t end = endOf(index);
                const std::size_t at = places[length]++;
                short_starts_[at] = static_cast<std::uint32_t>(end - length);
                short_sketches_[at] = sketchOf(text, end - length, end, seen, sorted);
            }
        });
    });
}

std::size_t ParagraphList::indexStartingAt(std::size_t start) const {
    // The first that ends past it: the empty ones there end where it starts.
    const auto first = [&](const auto& ends) {
        return static_cast<std::size_t>(std::upper_bound(ends.begin(), ends.end(), start) - ends.begin());
    };
    return long_ends_ ? first(ends64_) : first(ends32_);
}

std::size_t ParagraphList::lineNumber(std::size_t index) const {
    // The last jump at or before `index`; the lines count up by one from it.
    const auto after = std::upper_bound(
        line_jumps_.begin(), line_jumps_.end(), index,
        [](std::size_t wanted, const LineJump& jump) { return wanted < jump.index; });
    if (after == line_jumps_.begin()) return index + 1;
    const LineJump& jump = *std::prev(after);
    return jump.line + (index - jump.index);
}

bool operator==(const ParagraphList& a, const ParagraphList& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i] != b[i]) return false;
    }
    return true;
}

}  // namespace quorvane
