// The paragraphs of a collection, held compactly.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

namespace quorvane {

// Whether every code point of `text` fits in 16 bits, so that it can be
// held, or searched for, in a 16-bit store.
[[nodiscard]] inline bool fitsInSixteenBits(std::u32string_view text) {
    for (const char32_t c : text) {
        if (c > 0xFFFF) return false;
    }
    return true;
}

// One paragraph: its code points, stored 16 bits wide when the whole
// collection fits in the Basic Multilingual Plane and 32 bits wide when not.
// Either way each element is one code point. A view: it does not own them.
class ParagraphView {
public:
    ParagraphView() = default;
    ParagraphView(std::u16string_view narrow) : narrow_(narrow.data()), size_(narrow.size()) {}
    ParagraphView(std::u32string_view wide) : wide_(wide.data()), size_(wide.size()) {}

    [[nodiscard]] std::size_t size() const { return size_; }
    [[nodiscard]] bool empty() const { return size_ == 0; }
    [[nodiscard]] char32_t operator[](std::size_t index) const {
        return wide_ != nullptr ? wide_[index] : char32_t{narrow_[index]};
    }

    // Calls f with the code points as a std::u16string_view or a
    // std::u32string_view, whichever they are stored as.
    template <class F>
    decltype(auto) visit(F&& f) const {
        if (wide_ != nullptr) return f(std::u32string_view(wide_, size_));
        return f(std::u16string_view(narrow_, size_));
    }

    [[nodiscard]] std::u32string str() const;
    void appendTo(std::u32string& out) const;

    friend bool operator==(ParagraphView a, ParagraphView b);
    friend bool operator!=(ParagraphView a, ParagraphView b) { return !(a == b); }
    friend bool operator==(ParagraphView a, std::u32string_view b) { return a == ParagraphView(b); }
    friend bool operator!=(ParagraphView a, std::u32string_view b) { return !(a == b); }

private:
    const char16_t* narrow_ = nullptr;
    const char32_t* wide_ = nullptr;
    std::size_t size_ = 0;
};

// The paragraphs in file order, equal ones repeated: all code points in one
// buffer and the end of each paragraph in it, because a collection can hold
// millions of short paragraphs.
class ParagraphList {
public:
    class const_iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = ParagraphView;
        using difference_type = std::ptrdiff_t;
        using pointer = void;
        using reference = ParagraphView;

        const_iterator(const ParagraphList& list, std::size_t index) : list_(&list), index_(index) {}
        ParagraphView operator*() const { return (*list_)[index_]; }
        const_iterator& operator++() {
            ++index_;
            return *this;
        }
        bool operator==(const const_iterator& other) const { return index_ == other.index_; }
        bool operator!=(const const_iterator& other) const { return index_ != other.index_; }

    private:
        const ParagraphList* list_;
        std::size_t index_;
    };

    ParagraphList() = default;
    ParagraphList(std::initializer_list<std::u32string_view> paragraphs);

    // Appends a paragraph, widening the store if it needs 32 bits.
    void push_back(std::u32string_view paragraph);

    [[nodiscard]] std::size_t size() const { return ends_.size(); }
    [[nodiscard]] bool empty() const { return ends_.empty(); }
    [[nodiscard]] bool wide() const { return wide_; }
    [[nodiscard]] ParagraphView operator[](std::size_t index) const {
        const std::size_t start = index == 0 ? 0 : ends_[index - 1];
        if (wide_) return std::u32string_view(wide_text_).substr(start, ends_[index] - start);
        return std::u16string_view(narrow_text_).substr(start, ends_[index] - start);
    }
    // Calls f(text, ends): every paragraph's code points one after another,
    // as a std::u16string_view or std::u32string_view, and where each ends.
    template <class F>
    decltype(auto) visitStore(F&& f) const {
        if (wide_) return f(std::u32string_view(wide_text_), ends_);
        return f(std::u16string_view(narrow_text_), ends_);
    }

    [[nodiscard]] const_iterator begin() const { return {*this, 0}; }
    [[nodiscard]] const_iterator end() const { return {*this, size()}; }

    friend bool operator==(const ParagraphList& a, const ParagraphList& b);
    friend bool operator!=(const ParagraphList& a, const ParagraphList& b) { return !(a == b); }

private:
    template <class CharT>
    friend class ParagraphCollector;

    bool wide_ = false;
    std::u16string narrow_text_;     // all paragraphs, one after another, when !wide_
    std::u32string wide_text_;       // the same, when wide_
    std::vector<std::size_t> ends_;  // where each paragraph ends in the text
};

}  // namespace quorvane
