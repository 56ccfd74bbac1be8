#include "paragraph_file.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <fstream>
#include <system_error>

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

namespace {

// Takes decoded text one code point at a time, splits it into lines and
// keeps the non-blank ones, numbered as they stand in the file.
template <class CharT>
class ParagraphCollector {
public:
    explicit ParagraphCollector(std::size_t most_code_points) : builder_(most_code_points) {}

    void put(char32_t c) {
        if (c == U'\n' && after_cr_) {  // the LF of a CR LF
            after_cr_ = false;
            return;
        }
        after_cr_ = c == U'\r';
        if (c == U'\n' || c == U'\r') {
            endLine();
            ++line_;
            return;
        }
        builder_.put(c);
        if (blank_ && !isWhiteSpace(c)) blank_ = false;
    }

    [[nodiscard]] ParagraphList finish() && {
        endLine();
        return std::move(builder_).finish();
    }

private:
    void endLine() {
        if (blank_) {
            builder_.discard();
        } else {
            builder_.close(line_);
        }
        blank_ = true;
    }

    ParagraphListBuilder<CharT> builder_;
    std::size_t line_ = 1;
    bool blank_ = true;
    bool after_cr_ = false;
};

template <class CharT>
ParagraphList splitInto(std::u32string_view text) {
    ParagraphCollector<CharT> collector(text.size());
    for (const char32_t c : text) collector.put(c);
    return std::move(collector).finish();
}

template <class CharT>
ParagraphList parseInto(std::string_view bytes, std::size_t most_code_points,
                        const std::filesystem::path& name) {
    ParagraphCollector<CharT> collector(most_code_points);
    std::size_t pos = 0;
    while (pos < bytes.size()) {
        char32_t c = 0;
        const std::size_t length = decodeUtf8Sequence(bytes, pos, c);
        if (length == 0) {
            const std::size_t line = lineOfByte(bytes, pos);
            throw ParagraphFileError(name, ParagraphFileError::Reason::InvalidUtf8,
                                     "invalid UTF-8 at line " + std::to_string(line) +
                                         ", byte offset " + std::to_string(pos),
                                     line, pos);
        }
        pos += length;
        collector.put(c);
    }
    return std::move(collector).finish();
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
