#include "text/paragraph_list.h"

#include <algorithm>
#include <type_traits>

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

void ParagraphList::sketchNewParagraphs() {
    if (width_ == StoreWidth::Eight) return;
    if (!letter_sketches_.empty()) letter_sketches_.pop_back();  // the empty one past the last
    const std::size_t first_start = sketched_up_to_ == 0 ? 0 : endOf(sketched_up_to_ - 1);
    // Room counted first: a collection's table is sized once, exactly, and
    // a list grown one paragraph at a time still grows it by doubling.
    std::size_t count = 1;
    for (std::size_t index = sketched_up_to_, start = first_start; index < size(); ++index) {
        if (sketched(endOf(index) - start)) ++count;
        start = endOf(index);
    }
    const std::size_t needed = letter_sketches_.size() + count;
    if (needed > letter_sketches_.capacity()) {
        letter_sketches_.reserve(std::max(needed, 2 * letter_sketches_.capacity()));
    }
    visitText([&](auto text) {
        using CharT = typename decltype(text)::value_type;
        // How often each code point has occurred so far in the paragraph:
        // by value for 16 bits, set back after each one; wider ones sorted.
        std::vector<std::uint8_t> seen(std::is_same_v<CharT, char16_t> ? 0x10000 : 0, 0);
        std::vector<char32_t> sorted;
        std::size_t start = first_start;
        for (std::size_t index = sketched_up_to_; index < size(); ++index) {
            const std::size_t end = endOf(index);
            if (sketched(end - start)) {
                LetterSketch sketch;
                if constexpr (std::is_same_v<CharT, char16_t>) {
                    // The two words in registers: this runs over most of a collection.
                    std::uint64_t low = 0;
                    std::uint64_t high = 0;
                    for (std::size_t at = start; at < end; ++at) {
                        const std::uint32_t bit = LetterSketch::bitOf(text[at], seen[text[at]]++);
                        const std::uint64_t one = std::uint64_t{1} << (bit % 64);
                        low |= bit < 64 ? one : 0;
                        high |= bit < 64 ? 0 : one;
                    }
                    for (std::size_t at = start; at < end; ++at) seen[text[at]] = 0;
                    sketch.words[0] = low;
                    sketch.words[1] = high;
                } else {
                    sorted.assign(text.begin() + static_cast<std::ptrdiff_t>(start),
                                  text.begin() + static_cast<std::ptrdiff_t>(end));
                    std::sort(sorted.begin(), sorted.end());
                    std::size_t run_start = 0;  // where the run of equal ones at `at` starts
                    for (std::size_t at = 0; at < sorted.size(); ++at) {
                        if (sorted[at] != sorted[run_start]) run_start = at;
                        sketch.add(sorted[at], at - run_start);
                    }
                }
                letter_sketches_.push_back(sketch);
            }
            start = end;
        }
    });
    letter_sketches_.push_back({});
    sketched_up_to_ = size();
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
