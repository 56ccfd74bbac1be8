#include "text/paragraph_file.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <fstream>
#include <system_error>

#include "text/utf8.h"

namespace quorvane {

namespace {

std::string describe(const std::filesystem::path& path, const std::string& detail) {
    return "cannot load paragraph file \"" + path.u8string() + "\": " + detail;
}

}  // namespace

ParagraphFileError::ParagraphFileError(const std::filesystem::path& path, Reason reason,
                                       const std::string& detail, std::size_t line,
                                       std::size_t byte_offset)
    : std::runtime_error(describe(path, detail)),
      path_(path),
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
    ParagraphCollector(std::size_t most_code_points, std::size_t most_paragraphs)
        : builder_(most_code_points, most_paragraphs) {}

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

    // The line that the next character is on.
    [[nodiscard]] std::size_t line() const { return line_; }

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
    ParagraphCollector<CharT> collector(text.size(), 0);
    for (const char32_t c : text) collector.put(c);
    return std::move(collector).finish();
}

// What the store needs for some bytes of UTF-8, found without decoding:
// every code point has exactly one byte that is not a continuation byte;
// only code points above U+00FF have a lead byte from C4 up, and only those
// above U+FFFF one from F0 up.
struct BytesShape {
    std::size_t most_code_points = 0;
    std::size_t line_end_bytes = 0;  // LF and CR: one more line at most, each
    unsigned highest = 0;            // the highest byte

    void add(std::string_view bytes) {
        std::size_t code_points = 0;
        std::size_t line_ends = 0;
        unsigned high = highest;
        for (const char b : bytes) {
            const auto byte = static_cast<unsigned char>(b);
            code_points += (byte & 0xC0u) != 0x80u;
            line_ends += byte == '\n' || byte == '\r';
            high = std::max<unsigned>(high, byte);
        }
        most_code_points += code_points;
        line_end_bytes += line_ends;
        highest = high;
    }
    [[nodiscard]] StoreWidth width() const {
        if (highest >= 0xF0u) return StoreWidth::ThirtyTwo;
        return highest >= 0xC4u ? StoreWidth::Sixteen : StoreWidth::Eight;
    }
};

// Strict UTF-8 decoding of bytes that come in pieces, into a collector sized
// by the BytesShape of all of them. A sequence cut by the end of a piece is
// finished with the next one.
template <class CharT>
class PieceDecoder {
public:
    PieceDecoder(const BytesShape& shape, const std::filesystem::path& name)
        : collector_(shape.most_code_points, shape.line_end_bytes + 1), expected_(shape), name_(name) {}

    // Decodes `piece`; with `last`, the end of the input follows it.
    void add(std::string_view piece, bool last) {
        // The pieces must add up to no more than the store was sized for:
        // a file that grows or changes while it is read is refused, not
        // written past the room.
        seen_.add(piece);
        if (seen_.most_code_points > expected_.most_code_points ||
            seen_.width() > expected_.width()) {
            throw ParagraphFileError(name_, ParagraphFileError::Reason::Unreadable,
                                     "changed while being read");
        }
        if (!carry_.empty()) {
            // Finish the cut sequence with the first bytes of this piece.
            const std::size_t taken = std::min<std::size_t>(4 - carry_.size(), piece.size());
            const std::size_t carried = carry_.size();
            carry_.append(piece.substr(0, taken));
            char32_t c = 0;
            const std::size_t length = decodeUtf8Sequence(carry_, 0, c);
            if (length == 0) {
                if (!last && piece.size() == taken) return;  // still cut (a tiny piece)
                fail();
            }
            collector_.put(c);
            offset_ += length;
            piece.remove_prefix(length - carried);
            carry_.clear();
        }
        std::size_t pos = 0;
        while (pos < piece.size()) {
            char32_t c = 0;
            const std::size_t length = decodeUtf8Sequence(piece, pos, c);
            if (length == 0) {
                if (!last && piece.size() - pos < 4) {
                    carry_.assign(piece.substr(pos));
                    offset_ += pos;
                    return;
                }
                offset_ += pos;
                fail();
            }
            pos += length;
            collector_.put(c);
        }
        offset_ += pos;
    }

    [[nodiscard]] ParagraphList finish() && {
        if (!carry_.empty()) fail();
        return std::move(collector_).finish();
    }

private:
    [[noreturn]] void fail() const {
        const std::size_t line = collector_.line();
        throw ParagraphFileError(name_, ParagraphFileError::Reason::InvalidUtf8,
                                 "invalid UTF-8 at line " + std::to_string(line) +
                                     ", byte offset " + std::to_string(offset_),
                                 line, offset_);
    }

    ParagraphCollector<CharT> collector_;
    BytesShape expected_;
    BytesShape seen_;
    const std::filesystem::path& name_;
    std::string carry_;        // the start of a sequence cut by the end of a piece
    std::size_t offset_ = 0;  // of the next byte to decode, from the start of the input
};


}  // namespace

ParagraphList splitParagraphs(std::u32string_view text) {
    if (fitsInEightBits(text)) return splitInto<unsigned char>(text);
    return fitsInSixteenBits(text) ? splitInto<char16_t>(text) : splitInto<char32_t>(text);
}

ParagraphList parseParagraphBytes(std::string_view bytes, const std::filesystem::path& name) {
    BytesShape shape;
    shape.add(bytes);
    return withUnitOf(shape.width(), [&](auto unit) {
        PieceDecoder<decltype(unit)> decoder(shape, name);
        decoder.add(bytes, true);
        return std::move(decoder).finish();
    });
}

namespace {

// Reads the file in pieces of kPieceBytes, calling f(piece, last) for each.
// Holding one piece at a time, not the whole file, keeps the memory of a
// load close to that of the store it fills.
constexpr std::size_t kPieceBytes = std::size_t{1} << 20;

template <class F>
void readPieces(const std::filesystem::path& path, std::vector<char>& buffer, F&& f) {
    using Reason = ParagraphFileError::Reason;
    std::ifstream in(path, std::ios::binary);
    if (!in) throw ParagraphFileError(path, Reason::Unreadable, "cannot open for reading");
    buffer.resize(kPieceBytes);
    for (;;) {
        in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        const auto got = static_cast<std::size_t>(in.gcount());
        if (in.bad()) throw ParagraphFileError(path, Reason::Unreadable, "read error");
        const bool last = !in;  // fewer bytes than asked for: the end of the file
        f(std::string_view(buffer.data(), got), last);
        if (last) return;
    }
}

}  // namespace

ParagraphList loadParagraphFile(const std::filesystem::path& path) {
    return loadParagraphFileForTest(path, {});
}

ParagraphList loadParagraphFileForTest(const std::filesystem::path& path,
                                       const std::function<void()>& between_readings) {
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

    // Two passes: one to size the store, one to fill it.
    std::vector<char> buffer;
    BytesShape shape;
    readPieces(path, buffer, [&](std::string_view piece, bool) { shape.add(piece); });
    if (between_readings) between_readings();
    return withUnitOf(shape.width(), [&](auto unit) {
        PieceDecoder<decltype(unit)> decoder(shape, path);
        readPieces(path, buffer, [&](std::string_view piece, bool last) { decoder.add(piece, last); });
        return std::move(decoder).finish();
    });
}

}  // namespace quorvane
