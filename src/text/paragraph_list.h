// The paragraphs of a collection, held compactly.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace quorvane {

// Code points of an 8-bit store, U+0000 to U+00FF one byte each.
using ByteText = std::basic_string_view<unsigned char>;

// Whether every code point of `text` fits in 16 bits, so that it can be
// held, or searched for, in a 16-bit store.
[[nodiscard]] inline bool fitsInSixteenBits(std::u32string_view text) {
    for (const char32_t c : text) {
        if (c > 0xFFFF) return false;
    }
    return true;
}

// Whether every code point of `text` is at most U+00FF, so that it can be
// held, or searched for, in an 8-bit store.
[[nodiscard]] inline bool fitsInEightBits(std::u32string_view text) {
    for (const char32_t c : text) {
        if (c > 0xFF) return false;
    }
    return true;
}

// How wide a store holds each code point: as narrow as the widest one of
// the whole collection allows.
enum class StoreWidth : unsigned char { Eight, Sixteen, ThirtyTwo };

// Calls f with a value of the code unit type of a store of `width`:
// unsigned char, char16_t or char32_t.
template <class F>
decltype(auto) withUnitOf(StoreWidth width, F&& f) {
    switch (width) {
        case StoreWidth::Eight: return f(static_cast<unsigned char>(0));
        case StoreWidth::Sixteen: return f(char16_t{});
        case StoreWidth::ThirtyTwo: break;
    }
    return f(char32_t{});
}

// One paragraph: its code points, stored 8, 16 or 32 bits wide (see
// StoreWidth), each element one code point. A view: it does not own them.
class ParagraphView {
public:
    ParagraphView() = default;
    ParagraphView(ByteText bytes) : data_(bytes.data()), size_(bytes.size()), width_(StoreWidth::Eight) {}
    ParagraphView(std::u16string_view narrow)
        : data_(narrow.data()), size_(narrow.size()), width_(StoreWidth::Sixteen) {}
    ParagraphView(std::u32string_view wide)
        : data_(wide.data()), size_(wide.size()) {}  // width_ says 32 bits by default

    [[nodiscard]] std::size_t size() const { return size_; }
    [[nodiscard]] bool empty() const { return size_ == 0; }
    [[nodiscard]] char32_t operator[](std::size_t index) const {
        switch (width_) {
            case StoreWidth::Eight: return static_cast<const unsigned char*>(data_)[index];
            case StoreWidth::Sixteen: return static_cast<const char16_t*>(data_)[index];
            case StoreWidth::ThirtyTwo: break;
        }
        return static_cast<const char32_t*>(data_)[index];
    }

    // Calls f with the code points as a ByteText, std::u16string_view or
    // std::u32string_view, whichever they are stored as.
    template <class F>
    decltype(auto) visit(F&& f) const {
        switch (width_) {
            case StoreWidth::Eight: return f(ByteText(static_cast<const unsigned char*>(data_), size_));
            case StoreWidth::Sixteen: return f(std::u16string_view(static_cast<const char16_t*>(data_), size_));
            case StoreWidth::ThirtyTwo: break;
        }
        return f(std::u32string_view(static_cast<const char32_t*>(data_), size_));
    }

    [[nodiscard]] std::u32string str() const;
    void appendTo(std::u32string& out) const;

    friend bool operator==(ParagraphView a, ParagraphView b);
    friend bool operator!=(ParagraphView a, ParagraphView b) { return !(a == b); }
    friend bool operator==(ParagraphView a, std::u32string_view b) { return a == ParagraphView(b); }
    friend bool operator!=(ParagraphView a, std::u32string_view b) { return !(a == b); }

private:
    const void* data_ = nullptr;
    std::size_t size_ = 0;
    StoreWidth width_ = StoreWidth::ThirtyTwo;
};

// Room for code points, allocated without being written: a large one is
// taken from the system in pages that cost memory only once filled, so a
// store sized for the most a file could hold costs what it does hold.
template <class CharT>
class TextBuffer {
public:
    TextBuffer() = default;
    explicit TextBuffer(std::size_t capacity)
        : data_(capacity == 0 ? nullptr : new CharT[capacity]), capacity_(capacity) {}
    TextBuffer(const TextBuffer& other) : TextBuffer(other.size_) {
        std::copy(other.data(), other.data() + other.size_, data());
        size_ = other.size_;
    }
    TextBuffer(TextBuffer&& other) noexcept
        : data_(std::move(other.data_)),
          size_(std::exchange(other.size_, 0)),
          capacity_(std::exchange(other.capacity_, 0)) {}
    TextBuffer& operator=(TextBuffer other) noexcept {
        std::swap(data_, other.data_);
        std::swap(size_, other.size_);
        std::swap(capacity_, other.capacity_);
        return *this;
    }
    ~TextBuffer() = default;

    [[nodiscard]] CharT* data() { return data_.get(); }
    [[nodiscard]] const CharT* data() const { return data_.get(); }
    [[nodiscard]] std::size_t size() const { return size_; }
    [[nodiscard]] std::size_t capacity() const { return capacity_; }
    [[nodiscard]] std::basic_string_view<CharT> view() const { return {data(), size_}; }
    // Room for at least `capacity` in all, keeping what is held.
    // Grows by half at least, so that appending one by one stays linear.
    void reserve(std::size_t capacity) {
        if (capacity <= capacity_) return;
        TextBuffer grown(std::max(capacity, capacity_ + capacity_ / 2));
        std::copy(data(), data() + size_, grown.data());
        grown.size_ = size_;
        *this = std::move(grown);
    }
    // `size` (at most the capacity) of them written.
    void setSize(std::size_t size) { size_ = size; }
    void shrinkToFit() {
        if (capacity_ != size_) *this = TextBuffer(*this);
    }

private:
    std::unique_ptr<CharT[]> data_;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

// Where paragraph `index` starts in the text that ParagraphList::visitStore
// hands over, from the `ends` it hands over with it.
template <class Ends>
[[nodiscard]] std::size_t paragraphStart(const Ends& ends, std::size_t index) {
    return index == 0 ? 0 : static_cast<std::size_t>(ends[index - 1]);
}

// The paragraphs in file order, equal ones repeated, with the line each came
// from: all code points in one buffer and the end of each paragraph in it,
// because a collection can hold millions of short paragraphs. The ends are
// 32 bits each while the buffer is shorter than 2^32 code points, and 64
// bits past that. Filled through ParagraphListBuilder.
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
    // if it needs more bits.
    void push_back(std::u32string_view paragraph);

    [[nodiscard]] std::size_t size() const { return long_ends_ ? ends64_.size() : ends32_.size(); }
    [[nodiscard]] bool empty() const { return size() == 0; }
    [[nodiscard]] StoreWidth width() const { return width_; }
    [[nodiscard]] bool wide() const { return width_ == StoreWidth::ThirtyTwo; }
    [[nodiscard]] bool longEnds() const { return long_ends_; }
    [[nodiscard]] ParagraphView operator[](std::size_t index) const {
        const std::size_t start = index == 0 ? 0 : endOf(index - 1);
        const std::size_t length = endOf(index) - start;
        switch (width_) {
            case StoreWidth::Eight: return byte_text_.view().substr(start, length);
            case StoreWidth::Sixteen: return narrow_text_.view().substr(start, length);
            case StoreWidth::ThirtyTwo: break;
        }
        return wide_text_.view().substr(start, length);
    }
    // Calls f(text, ends): every paragraph's code points one after another,
    // as a ByteText, std::u16string_view or std::u32string_view, and where
    // each ends, as a std::vector of std::uint32_t or std::uint64_t.
    template <class F>
    decltype(auto) visitStore(F&& f) const {
        if (long_ends_) return visitText([&](auto text) { return f(text, ends64_); });
        return visitText([&](auto text) { return f(text, ends32_); });
    }

    // The 1-based number of the line that paragraph `index` came from,
    // counting every line of the file, blank ones included.
    [[nodiscard]] std::size_t lineNumber(std::size_t index) const;

    // The short paragraphs by length, each with a sketch of its letters,
    // kept beside a 16- or 32-bit store for a search that meets most short
    // paragraphs only to let them go: it reads the lengths it wants and
    // nothing else. A sketch holds the bit bitOf(c, k) for every code point
    // c of the paragraph and each k below the times c occurs there. A
    // paragraph's bits that a sentence's sketch lacks are each an
    // occurrence of a letter beyond the times the sentence holds it, so
    // they bound from below what the paragraph cannot share, without a
    // read of its text. None for an 8-bit store, where a few letters make
    // most of the text, nor past 2^32 code points.
    struct LetterSketch {
        std::uint64_t words[2] = {0, 0};
        void add(char32_t c, std::size_t occurrence) {
            const std::uint32_t bit = bitOf(c, occurrence);
            words[bit / 64] |= std::uint64_t{1} << (bit % 64);
        }
        // Which of the 128 bits stands for the occurrence-th (from 0) of c.
        [[nodiscard]] static std::uint32_t bitOf(char32_t c, std::size_t occurrence) {
            // The occurrences past the last counted share its bit.
            constexpr std::size_t kCounted = 8;
            constexpr std::uint32_t kSpread = 0x9E3779B1u;  // odd, its bits spread well
            const auto key = static_cast<std::uint32_t>(
                static_cast<std::uint32_t>(c) * kCounted + std::min(occurrence, kCounted - 1));
            return (key * kSpread) >> 25;
        }
    };
    // The paragraphs of one length, in list order: where each starts in the
    // text (visitStore) and its sketch. The start, not the index: the few
    // that pass the sketch are read at once, without a wait on their ends
    // first, and the index of the fewer still that are listed is found by
    // indexStartingAt. Starts are in the order of the indices.
    struct ShortParagraphs {
        const std::uint32_t* starts = nullptr;
        const LetterSketch* sketches = nullptr;
        std::size_t size = 0;
    };
    static constexpr std::size_t kSketchedBelow = 64;
    // Whether the paragraphs of 1 to kSketchedBelow - 1 code points are kept so.
    [[nodiscard]] bool keepsShortParagraphs() const { return !short_by_length_.empty(); }
    // For `length` in [1, kSketchedBelow), when keepsShortParagraphs().
    [[nodiscard]] ShortParagraphs shortParagraphsOf(std::size_t length) const {
        const std::size_t from = short_by_length_[length - 1];
        return {short_starts_.data() + from, short_sketches_.data() + from,
                short_by_length_[length] - from};
    }
    // The index of the paragraph, not empty, that starts at `start`.
    [[nodiscard]] std::size_t indexStartingAt(std::size_t start) const;

    // Takes the ends 64 bits wide, as a store past 2^32 code points does;
    // lets that form be tried on small lists.
    void useLongEnds();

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

    // Sorts the short paragraphs by length anew and sketches them.
    void keepShortParagraphs();

    [[nodiscard]] std::size_t endOf(std::size_t index) const {
        return long_ends_ ? static_cast<std::size_t>(ends64_[index]) : ends32_[index];
    }
    template <class F>
    decltype(auto) visitText(F&& f) const {
        switch (width_) {
            case StoreWidth::Eight: return f(byte_text_.view());
            case StoreWidth::Sixteen: return f(narrow_text_.view());
            case StoreWidth::ThirtyTwo: break;
        }
        return f(wide_text_.view());
    }

    StoreWidth width_ = StoreWidth::Eight;
    TextBuffer<unsigned char> byte_text_;  // all paragraphs, one after another, when 8 bits wide
    TextBuffer<char16_t> narrow_text_;     // the same, when 16 bits wide
    TextBuffer<char32_t> wide_text_;       // the same, when 32 bits wide
    bool long_ends_ = false;
    std::vector<std::uint32_t> ends32_;  // where each paragraph ends in the text, unless long_ends_
    std::vector<std::uint64_t> ends64_;  // the same, when long_ends_
    std::vector<LineJump> line_jumps_;   // by index, ascending
    // See shortParagraphsOf: where each length's run starts in the two
    // arrays (kSketchedBelow of them, the last where all end), or empty.
    std::vector<std::size_t> short_by_length_;
    std::vector<std::uint32_t> short_starts_;
    std::vector<LetterSketch> short_sketches_;
};

// The one way to fill a ParagraphList: paragraphs in order, code point by
// code point into room sized up front, each closed with the line it came
// from. CharT is the store's width: unsigned char when every code point is
// at most U+00FF, char16_t when every one fits in 16 bits, char32_t otherwise.
template <class CharT>
class ParagraphListBuilder {
    static_assert(std::is_same_v<CharT, unsigned char> || std::is_same_v<CharT, char16_t> ||
                  std::is_same_v<CharT, char32_t>);

public:
    // Room for `capacity` code points in all; `paragraphs`: about how many
    // paragraphs there will be, at most.
    explicit ParagraphListBuilder(std::size_t capacity, std::size_t paragraphs = 0)
        : ParagraphListBuilder(ParagraphList(), capacity, paragraphs) {}
    // Carries on after the paragraphs of `list`, widening it to CharT, with
    // room for `capacity` more code points. CharT must be at least as wide
    // as the list.
    ParagraphListBuilder(ParagraphList list, std::size_t capacity, std::size_t paragraphs = 0)
        : list_(std::move(list)) {
        widenTo<CharT>();
        if (!list_.empty()) last_line_ = list_.lineNumber(list_.size() - 1);
        written_ = start_ = text().size();
        text().reserve(written_ + capacity);
        if (written_ + capacity > kShortEndsLimit) list_.useLongEnds();
        if (list_.long_ends_) {
            list_.ends64_.reserve(list_.ends64_.size() + paragraphs);
        } else {
            list_.ends32_.reserve(list_.ends32_.size() + paragraphs);
        }
        out_ = text().data();
    }
    ParagraphListBuilder(const ParagraphListBuilder&) = delete;
    ParagraphListBuilder& operator=(const ParagraphListBuilder&) = delete;
    ~ParagraphListBuilder() = default;

    // Adds c, which must fit in CharT, to the open paragraph.
    void put(char32_t c) { out_[written_++] = static_cast<CharT>(c); }
    // Drops the open paragraph.
    void discard() { written_ = start_; }
    // Ends the open paragraph, which came from line `line_number`.
    void close(std::size_t line_number) {
        if (line_number != last_line_ + 1) list_.line_jumps_.push_back({list_.size(), line_number});
        last_line_ = line_number;
        if (list_.long_ends_) {
            list_.ends64_.push_back(written_);
        } else {
            list_.ends32_.push_back(static_cast<std::uint32_t>(written_));
        }
        start_ = written_;
    }
    // Code points written so far.
    [[nodiscard]] std::size_t written() const { return written_; }
    // For writing many code points at once: where the next one goes (there
    // is room for as many as the builder was sized for), then how many were
    // written there. Spares a loop over a whole collection a call per code point.
    [[nodiscard]] CharT* next() { return out_ + written_; }
    void advance(std::size_t count) { written_ += count; }

    [[nodiscard]] ParagraphList finish() && {
        text().setSize(written_);
        // The room was sized for the most there could be; give it back when
        // most of it went unused (line ends, blank lines).
        if (text().capacity() > 2 * text().size()) text().shrinkToFit();
        const auto trim = [](auto& ends) {
            if (ends.capacity() > 2 * ends.size()) ends.shrink_to_fit();
        };
        trim(list_.ends32_);
        trim(list_.ends64_);
        list_.keepShortParagraphs();
        return std::move(list_);
    }

private:
    static constexpr std::size_t kShortEndsLimit = 0xFFFFFFFFu;

    template <class Wider>
    void widenTo() {
        if constexpr (!std::is_same_v<Wider, unsigned char>) {
            if (list_.width_ == StoreWidth::Eight) {
                moveText(list_.byte_text_, textOf<Wider>());
                list_.width_ = widthOf<Wider>();
            }
        }
        if constexpr (std::is_same_v<Wider, char32_t>) {
            if (list_.width_ == StoreWidth::Sixteen) {
                moveText(list_.narrow_text_, list_.wide_text_);
                list_.width_ = StoreWidth::ThirtyTwo;
            }
        }
    }
    template <class From, class To>
    static void moveText(TextBuffer<From>& from, TextBuffer<To>& to) {
        TextBuffer<To> widened(from.size());
        std::copy(from.data(), from.data() + from.size(), widened.data());
        widened.setSize(from.size());
        to = std::move(widened);
        from = TextBuffer<From>();
    }
    template <class C>
    static constexpr StoreWidth widthOf() {
        if constexpr (std::is_same_v<C, unsigned char>) {
            return StoreWidth::Eight;
        } else if constexpr (std::is_same_v<C, char16_t>) {
            return StoreWidth::Sixteen;
        } else {
            return StoreWidth::ThirtyTwo;
        }
    }
    template <class C>
    TextBuffer<C>& textOf() {
        if constexpr (std::is_same_v<C, unsigned char>) {
            return list_.byte_text_;
        } else if constexpr (std::is_same_v<C, char16_t>) {
            return list_.narrow_text_;
        } else {
            return list_.wide_text_;
        }
    }
    TextBuffer<CharT>& text() { return textOf<CharT>(); }

    ParagraphList list_;
    CharT* out_ = nullptr;
    std::size_t written_ = 0;  // code points in the text so far
    std::size_t start_ = 0;    // where the open paragraph starts
    std::size_t last_line_ = 0;
};

}  // namespace quorvane
