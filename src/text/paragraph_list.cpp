#include "text/paragraph_list.h"

#include <algorithm>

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
