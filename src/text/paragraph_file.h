// The paragraph file: UTF-8 text, one paragraph per non-blank line.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "text/paragraph_list.h"

namespace quorvane {

// Why a paragraph file could not be loaded. what() is one line that names
// the file and the reason, fit to print as it stands.
class ParagraphFileError : public std::runtime_error {
public:
    enum class Reason { Missing, NotRegularFile, Unreadable, InvalidUtf8 };

    ParagraphFileError(const std::filesystem::path& path, Reason reason,
                       const std::string& detail, std::size_t line = 0,
                       std::size_t byte_offset = 0);

    [[nodiscard]] Reason reason() const { return reason_; }
    // The file as it was named to the loader (relative when it was given so).
    [[nodiscard]] const std::filesystem::path& path() const { return path_; }
    // For InvalidUtf8: 1-based line and 0-based byte offset (from the start
    // of the file) of the first ill-formed byte sequence.
    [[nodiscard]] std::size_t line() const { return line_; }
    [[nodiscard]] std::size_t byteOffset() const { return byte_offset_; }

private:
    std::filesystem::path path_;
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

// Reads the whole file, strictly as UTF-8, and returns its paragraphs. The
// file is read twice, a piece at a time: once to size the store (how many
// code points at most, how wide), once to decode into it; a file that
// grows, or gains a wider code point, in between is refused as Unreadable.
// Throws ParagraphFileError, and returns nothing partial, when the file is
// missing, is not a regular readable file, or is not valid UTF-8. An empty
// file, or one of blank lines only, gives an empty list.
[[nodiscard]] ParagraphList loadParagraphFile(const std::filesystem::path& path);

// Same rules on bytes already in memory; `name` is used in the error text.
[[nodiscard]] ParagraphList parseParagraphBytes(std::string_view bytes,
                                                const std::filesystem::path& name);

// For tests only: loadParagraphFile with `between_readings` called after the
// file has been sized and before it is read again to be decoded, so that a
// test can change the file there, as another program could at any time.
[[nodiscard]] ParagraphList loadParagraphFileForTest(const std::filesystem::path& path,
                                                     const std::function<void()>& between_readings);

}  // namespace quorvane
