#include "paragraph_file.h"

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
        if (bytes[i] == '\n') {
            ++line;
        } else if (bytes[i] == '\r' && (i + 1 >= bytes.size() || bytes[i + 1] != '\n')) {
            ++line;
        }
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

ParagraphList splitParagraphs(std::u32string_view text) {
    ParagraphList paragraphs;
    std::size_t start = 0;
    const auto takeLine = [&](std::size_t end) {
        const std::u32string_view line = text.substr(start, end - start);
        if (!isBlankLine(line)) paragraphs.emplace_back(line);
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char32_t c = text[i];
        if (c != U'\n' && c != U'\r') continue;
        takeLine(i);
        if (c == U'\r' && i + 1 < text.size() && text[i + 1] == U'\n') ++i;
        start = i + 1;
    }
    if (start < text.size()) takeLine(text.size());
    return paragraphs;
}

ParagraphList parseParagraphBytes(std::string_view bytes, const std::filesystem::path& name) {
    const Utf8Decoded decoded = decodeUtf8(bytes);
    if (!decoded.ok()) {
        const std::size_t offset = *decoded.error_offset;
        const std::size_t line = lineOfByte(bytes, offset);
        throw ParagraphFileError(name, ParagraphFileError::Reason::InvalidUtf8,
                                 "invalid UTF-8 at line " + std::to_string(line) +
                                     ", byte offset " + std::to_string(offset),
                                 line, offset);
    }
    return splitParagraphs(decoded.text);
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
