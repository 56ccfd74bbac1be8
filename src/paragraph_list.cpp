#include "paragraph_list.h"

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

ParagraphList::ParagraphList(std::initializer_list<std::u32string_view> paragraphs) {
    for (const std::u32string_view paragraph : paragraphs) push_back(paragraph);
}

void ParagraphList::push_back(std::u32string_view paragraph) {
    if (!wide_ && !fitsInSixteenBits(paragraph)) {
        wide_text_.assign(narrow_text_.begin(), narrow_text_.end());
        narrow_text_ = std::u16string();
        wide_ = true;
    }
    if (wide_) {
        wide_text_.append(paragraph);
        ends_.push_back(wide_text_.size());
    } else {
        for (const char32_t c : paragraph) narrow_text_.push_back(static_cast<char16_t>(c));
        ends_.push_back(narrow_text_.size());
    }
}

bool operator==(const ParagraphList& a, const ParagraphList& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i] != b[i]) return false;
    }
    return true;
}

}  // namespace quorvane
