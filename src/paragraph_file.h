// The paragraph file: UTF-8 text, one paragraph per non-blank line.
#pragma once

#include <cstddef>
#include <filesystem>
#include <initializer_list>
#include <iterator>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace quorvane {

// The paragraphs of one file, in file order, equal ones repeated. Each is a
// non-blank line without its line end, white space at either end kept. They
// are held compactly, all code points in one buffer, because a collection
// can hold millions of short paragraphs.
class ParagraphList {
public:
    class const_iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = std::u32string_view;
        using difference_type = std::ptrdiff_t;
        using pointer = void;
        using reference = std::u32string_view;

        const_iterator(const ParagraphList& list, std::size_t index) : list_(&list), index_(index) {}
        std::u32string_view operator*() const { return (*list_)[index_]; }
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

    void push_back(std::u32string_view paragraph);

    [[nodiscard]] std::size_t size() const { return ends_.size(); }
    [[nodiscard]] bool empty() const { return ends_.empty(); }
    [[nodiscard]] std::u32string_view operator[](std::size_t index) const {
        const std::size_t start = index == 0 ? 0 : ends_[index - 1];
        return std::u32string_view(text_).substr(start, ends_[index] - start);
    }
    [[nodiscard]] const_iterator begin() const { return {*this, 0}; }
    [[nodiscard]] const_iterator end() const { return {*this, size()}; }

    friend bool operator==(const ParagraphList& a, const ParagraphList& b) {
        return a.ends_ == b.ends_ && a.text_ == b.text_;
    }
    friend bool operator!=(const ParagraphList& a, const ParagraphList& b) { return !(a == b); }

private:
    friend class ParagraphCollector;

    std::u32string text_;           // every paragraph, one after another
    std::vector<std::size_t> ends_;  // where each paragraph ends in text_
};

// Why a paragraph file could not be loaded. what() is one line that names
// the file and the reason, fit to print as it stands.
class ParagraphFileError : public std::runtime_error {
public:
    enum class Reason { Missing, NotRegularFile, Unreadable, InvalidUtf8 };

    ParagraphFileError(const std::filesystem::path& path, Reason reason,
                       const std::string& detail, std::size_t line = 0,
                       std::size_t byte_offset = 0);

    [[nodiscard]] Reason reason() const { return reason_; }
    // For InvalidUtf8: 1-based line and 0-based byte offset (from the start
    // of the file) of the first ill-formed byte sequence.
    [[nodiscard]] std::size_t line() const { return line_; }
    [[nodiscard]] std::size_t byteOffset() const { return byte_offset_; }

private:
    Reason reason_;
    std::size_t line_;
    std::size_t byte_offset_;
};

// The white-space set of the blank-line test. U+FEFF is not in it.
[[nodiscard]] bool isWhiteSpace(char32_t c);

// True for an empty line or one of white space only.
[[nodiscard]] bool isBlankLine(std::u32string_view line);

// Splits decoded text at LF, CR LF and lone CR (nothing else ends a line)
// and keeps every line that is not blank, in order.
[[nodiscard]] ParagraphList splitParagraphs(std::u32string_view text);

// Reads the whole file, strictly as UTF-8, and returns its paragraphs.
// Throws ParagraphFileError, and returns nothing partial, when the file is
// missing, is not a regular readable file, or is not valid UTF-8. An empty
// file, or one of blank lines only, gives an empty list.
[[nodiscard]] ParagraphList loadParagraphFile(const std::filesystem::path& path);

// Same rules on bytes already in memory; `name` is used in the error text.
[[nodiscard]] ParagraphList parseParagraphBytes(std::string_view bytes,
                                                const std::filesystem::path& name);

}  // namespace quorvane
