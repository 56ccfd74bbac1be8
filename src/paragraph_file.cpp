#include "paragraph_file.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <fstream>
#include <system_error>
#include <type_traits>

#include "utf8.h"

namespace quorvane {

namespace {

std::string describe(const std::filesystem::path& path, const std::string& detail) {
    return "cannot load paragraph file \"" + path.u8string() + "\": " + detail;
}

// 1-based number of the line that holds byte `offset`; LF, CR LF and lone
// CR each end one line.
std::size_t lineOfByte(std::string_view bytes, std::size_t offset) {
    std::size_t line = 1;
    for (std::size_t i = 0; i < offset; ++i) {
        const bool lone_cr = bytes[i] == '\r' && (i + 1 >= bytes.size() || bytes[i + 1] != '\n');
        if (bytes[i] == '\n' || lone_cr) ++line;
    }
    return line;
}

}  // namespace

ParagraphFileError::ParagraphFileError(const std::filesystem::path& path, Reason reason,
                                       const std::string& detail, std::size_t line,
                                       std::size_t byte_offset)
    : std::runtime_error(describe(path, detail)),
      reason_(reason),
      line_(line),
      byte_offset_(byte_offset) {}

bool isWhiteSpace(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x20) || c == 0x85 || c == 0xA0 ||
           c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 ||
           c == 0x202F || c == 0x205F || c == 0x3000;
}

bool isBlankLine(std::u32string_view line) {
    for (char32_t c : line) {
        if (!isWhiteSpace(c)) return false;
    }
    return true;
}

// Takes decoded text one code point at a time and keeps its non-blank lines,
// writing straight into the list's buffer of code units CharT, which is
// sized once up front.
template <class CharT>
class ParagraphCollector {
public:
    ParagraphCollector(ParagraphList& list, std::size_t most_code_points)
        : list_(list), text_(textOf(list)) {
        list.wide_ = std::is_same_v<CharT, char32_t>;
        text_.resize(most_code_points);
        out_ = text_.data();
    }

    void put(char32_t c) {
        if (c == U'\n' && after_cr_) {  // the LF of a CR LF
            after_cr_ = false;
            return;
        }
        after_cr_ = c == U'\r';
        if (c == U'\n' || c == U'\r') {
            endLine();
            return;
        }
        out_[written_++] = static_cast<CharT>(c);
        if (blank_ && !isWhiteSpace(c)) blank_ = false;
    }

    void finish() {
        endLine();
        text_.resize(written_);
        // Sized for every code point of the file; give the room back when
        // most of it went to line ends and blank lines.
        if (text_.capacity() > 2 * text_.size()) text_.shrink_to_fit();
    }

private:
    static std::basic_string<CharT>& textOf(ParagraphList& list) {
        if constexpr (std::is_same_v<CharT, char32_t>) {
            return list.wide_text_;
        } else {
            return list.narrow_text_;
        }
    }

    void endLine() {
        if (blank_) {
            written_ = line_start_;
        } else {
            list_.ends_.push_back(written_);
        }
        line_start_ = written_;
        blank_ = true;
    }

    ParagraphList& list_;
    std::basic_string<CharT>& text_;
    CharT* out_ = nullptr;
    std::size_t written_ = 0;
    std::size_t line_start_ = 0;
    bool blank_ = true;
    bool after_cr_ = false;
};

namespace {

template <class CharT>
ParagraphList splitInto(std::u32string_view text) {
    ParagraphList paragraphs;
    ParagraphCollector<CharT> collector(paragraphs, text.size());
    for (const char32_t c : text) collector.put(c);
    collector.finish();
    return paragraphs;
}

template <class CharT>
ParagraphList parseInto(std::string_view bytes, std::size_t most_code_points,
                        const std::filesystem::path& name) {
    ParagraphList paragraphs;
    ParagraphCollector<CharT> collector(paragraphs, most_code_points);
    const auto* const data = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t size = bytes.size();
    std::size_t pos = 0;
    while (pos < size) {
        const unsigned lead = data[pos];
        char32_t c = 0;
        if (lead < 0x80) {
            c = lead;
            ++pos;
        } else if (((lead >= 0xE1 && lead <= 0xEC) || lead == 0xEE || lead == 0xEF) &&
                   pos + 2 < size && (data[pos + 1] & 0xC0u) == 0x80 &&
                   (data[pos + 2] & 0xC0u) == 0x80) {
            // Three bytes whose continuations may take any value: most of CJK.
            c = ((lead & 0x0Fu) << 12) | ((data[pos + 1] & 0x3Fu) << 6) | (data[pos + 2] & 0x3Fu);
            pos += 3;
        } else {
            const std::size_t length = decodeUtf8Sequence(bytes, pos, c);
            if (length == 0) {
                const std::size_t line = lineOfByte(bytes, pos);
                throw ParagraphFileError(name, ParagraphFileError::Reason::InvalidUtf8,
                                         "invalid UTF-8 at line " + std::to_string(line) +
                                             ", byte offset " + std::to_string(pos),
                                         line, pos);
            }
            pos += length;
        }
        collector.put(c);
    }
    collector.finish();
    return paragraphs;
}

}  // namespace

ParagraphList splitParagraphs(std::u32string_view text) {
    return fitsInSixteenBits(text) ? splitInto<char16_t>(text) : splitInto<char32_t>(text);
}

ParagraphList parseParagraphBytes(std::string_view bytes, const std::filesystem::path& name) {
    // Every code point has exactly one byte that is not a continuation byte,
    // and only those above U+FFFF have a lead byte from F0 up.
    std::size_t most_code_points = 0;
    unsigned highest = 0;
    for (const char b : bytes) {
        const auto byte = static_cast<unsigned char>(b);
        most_code_points += (byte & 0xC0u) != 0x80u;
        highest = std::max<unsigned>(highest, byte);
    }
    return highest >= 0xF0u ? parseInto<char32_t>(bytes, most_code_points, name)
                : parseInto<char16_t>(bytes, most_code_points, name);
}

ParagraphList loadParagraphFile(const std::filesystem::path& path) {
    using Reason = ParagraphFileError::Reason;
    std::error_code status_error;
    const std::filesystem::file_status status = std::filesystem::status(path, status_error);
    if (status.type() == std::filesystem::file_type::not_found) {
        throw ParagraphFileError(path, Reason::Missing, "no such file");
    }
    if (status_error) {
        throw ParagraphFileError(path, Reason::Unreadable, status_error.message());
    }
    if (status.type() != std::filesystem::file_type::regular) {
        throw ParagraphFileError(path, Reason::NotRegularFile, "not a regular file");
    }

    std::string bytes;
    {
        std::ifstream in(path, std::ios::binary);
        if (!in) throw ParagraphFileError(path, Reason::Unreadable, "cannot open for reading");
        std::error_code size_error;
        const std::uintmax_t size_hint = std::filesystem::file_size(path, size_error);
        if (!size_error) bytes.reserve(static_cast<std::size_t>(size_hint));
        std::array<char, 1 << 16> chunk{};
        while (in.read(chunk.data(), chunk.size()) || in.gcount() > 0) {
            bytes.append(chunk.data(), static_cast<std::size_t>(in.gcount()));
        }
        if (in.bad()) throw ParagraphFileError(path, Reason::Unreadable, "read error");
    }
    return parseParagraphBytes(bytes, path);
}

}  // namespace quorvane
