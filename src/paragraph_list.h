// The paragraphs of a collection, held compactly.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <iterator>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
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

// The paragraphs in file order, equal ones repeated, with the line each came
// from: all code points in one buffer and the end of each paragraph in it,
// because a collection can hold millions of short paragraphs. Filled through
// ParagraphListBuilder.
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
    // Numbered as lines 1, 2, 3...
    ParagraphList(std::initializer_list<std::u32string_view> paragraphs);

    // Appends a paragraph on the line after the last one, widening the store
    // if it needs 32 bits.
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

    // The 1-based number of the line that paragraph `index` came from,
    // counting every line of the file, blank ones included.
    [[nodiscard]] std::size_t lineNumber(std::size_t index) const;

    [[nodiscard]] const_iterator begin() const { return {*this, 0}; }
    [[nodiscard]] const_iterator end() const { return {*this, size()}; }

    // Equal texts in the same order; line numbers are not compared.
    friend bool operator==(const ParagraphList& a, const ParagraphList& b);
    friend bool operator!=(const ParagraphList& a, const ParagraphList& b) { return !(a == b); }

private:
    template <class CharT>
    friend class ParagraphListBuilder;

    // A paragraph whose line is not the previous paragraph's plus one (for
    // the first: not line 1). Between two jumps the lines count up by one,
    // so a file without blank lines needs none.
    struct LineJump {
        std::size_t index;
        std::size_t line;
    };

    bool wide_ = false;
    std::u16string narrow_text_;     // all paragraphs, one after another, when !wide_
    std::u32string wide_text_;       // the same, when wide_
    std::vector<std::size_t> ends_;  // where each paragraph ends in the text
    std::vector<LineJump> line_jumps_;  // by index, ascending
};

// The one way to fill a ParagraphList: paragraphs in order, code point by
// code point into room sized up front, each closed with the line it came
// from. CharT is the store's width: char16_t when every code point fits in
// 16 bits, char32_t otherwise.
template <class CharT>
class ParagraphListBuilder {
    static_assert(std::is_same_v<CharT, char16_t> || std::is_same_v<CharT, char32_t>);

public:
    // Room for `capacity` code points in all.
    explicit ParagraphListBuilder(std::size_t capacity)
        : ParagraphListBuilder(ParagraphList(), capacity) {}
    // Carries on after the paragraphs of `list`, widening it when CharT is
    // char32_t, with room for `capacity` more code points. A wide list needs
    // a char32_t builder.
    ParagraphListBuilder(ParagraphList list, std::size_t capacity) : list_(std::move(list)) {
        if constexpr (std::is_same_v<CharT, char32_t>) {
            if (!list_.wide_) {
                list_.wide_text_.assign(list_.narrow_text_.begin(), list_.narrow_text_.end());
                list_.narrow_text_ = std::u16string();
                list_.wide_ = true;
            }
        }
        if (!list_.empty()) last_line_ = list_.lineNumber(list_.size() - 1);
        written_ = start_ = text().size();
        text().resize(written_ + capacity);
        out_ = text().data();
    }
    ParagraphListBuilder(const ParagraphListBuilder&) = delete;
    ParagraphListBuilder& operator=(const ParagraphListBuilder&) = delete;

    // Adds c, which must fit in CharT, to the open paragraph.
    void put(char32_t c) { out_[written_++] = static_cast<CharT>(c); }
    // Drops the open paragraph.
    void discard() { written_ = start_; }
    // Ends the open paragraph, which came from line `line_number`.
    void close(std::size_t line_number) {
        if (line_number != last_line_ + 1) list_.line_jumps_.push_back({list_.ends_.size(), line_number});
        last_line_ = line_number;
        list_.ends_.push_back(written_);
        start_ = written_;
    }

    [[nodiscard]] ParagraphList finish() && {
        text().resize(written_);
        // The room was sized for the most there could be; give it back when
        // most of it went unused (line ends, blank lines).
        if (text().capacity() > 2 * text().size()) text().shrink_to_fit();
        return std::move(list_);
    }

private:
    std::basic_string<CharT>& text() {
        if constexpr (std::is_same_v<CharT, char32_t>) {
            return list_.wide_text_;
        } else {
            return list_.narrow_text_;
        }
    }

    ParagraphList list_;
    CharT* out_ = nullptr;
    std::size_t written_ = 0;  // code points in the text so far
    std::size_t start_ = 0;    // where the open paragraph starts
    std::size_t last_line_ = 0;
};

}  // namespace quorvane
