// The paragraph-file reader on arbitrary bytes, checked against a reading of
// the same bytes done here from first principles:
//   - when the bytes are not well-formed UTF-8, the reader refuses them as a
//     whole, naming the byte offset where the first ill-formed sequence
//     starts and the line it is on;
//   - otherwise its paragraphs are exactly the non-blank lines of the decoded
//     text, LF, CR LF and lone CR each ending a line, and writing them back
//     out one per line and reading that again gives the same list.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "text/paragraph_file.h"
#include "text/utf8.h"

namespace {

using fuzzcheck::fail;
using fuzzcheck::require;
using fuzzcheck::show;

// The well-formed byte sequences of UTF-8 as the Unicode standard tabulates
// them: a range of lead bytes and the allowed range of each byte after it.
struct SequenceForm {
    std::uint8_t lead_low;
    std::uint8_t lead_high;
    std::size_t length;
    std::uint8_t low[3];
    std::uint8_t high[3];
};

constexpr SequenceForm kForms[] = {
    {0x00, 0x7F, 1, {0, 0, 0}, {0, 0, 0}},
    {0xC2, 0xDF, 2, {0x80, 0, 0}, {0xBF, 0, 0}},
    {0xE0, 0xE0, 3, {0xA0, 0x80, 0}, {0xBF, 0xBF, 0}},
    {0xE1, 0xEC, 3, {0x80, 0x80, 0}, {0xBF, 0xBF, 0}},
    {0xED, 0xED, 3, {0x80, 0x80, 0}, {0x9F, 0xBF, 0}},
    {0xEE, 0xEF, 3, {0x80, 0x80, 0}, {0xBF, 0xBF, 0}},
    {0xF0, 0xF0, 4, {0x90, 0x80, 0x80}, {0xBF, 0xBF, 0xBF}},
    {0xF1, 0xF3, 4, {0x80, 0x80, 0x80}, {0xBF, 0xBF, 0xBF}},
    {0xF4, 0xF4, 4, {0x80, 0x80, 0x80}, {0x8F, 0xBF, 0xBF}},
};

struct Reading {
    bool well_formed = true;
    std::size_t bad_offset = 0;
    std::u32string text;
};

Reading readStrictly(const std::uint8_t* data, std::size_t size) {
    Reading reading;
    std::size_t pos = 0;
    while (pos < size) {
        const SequenceForm* form = nullptr;
        for (const SequenceForm& candidate : kForms) {
            if (data[pos] >= candidate.lead_low && data[pos] <= candidate.lead_high) form = &candidate;
        }
        bool fits = form != nullptr && size - pos >= form->length;
        for (std::size_t i = 1; fits && i < form->length; ++i) {
            fits = data[pos + i] >= form->low[i - 1] && data[pos + i] <= form->high[i - 1];
        }
        if (!fits) {
            reading.well_formed = false;
            reading.bad_offset = pos;
            reading.text.clear();
            return reading;
        }
        // The lead byte keeps 7, 5, 4 or 3 value bits; the others 6 each.
        constexpr std::uint8_t kLeadBits[] = {0x7F, 0x1F, 0x0F, 0x07};
        char32_t value = data[pos] & kLeadBits[form->length - 1];
        for (std::size_t i = 1; i < form->length; ++i) value = (value << 6) | (data[pos + i] & 0x3Fu);
        reading.text.push_back(value);
        pos += form->length;
    }
    return reading;
}

// 1-based line holding byte `offset`: one more than the line ends before it.
std::size_t lineAt(const std::uint8_t* data, std::size_t size, std::size_t offset) {
    std::size_t line = 1;
    for (std::size_t i = 0; i < offset; ++i) {
        const bool crlf_half = data[i] == '\r' && i + 1 < size && data[i + 1] == '\n';
        if (data[i] == '\n' || (data[i] == '\r' && !crlf_half)) ++line;
    }
    return line;
}

// The characters a blank line may hold: the ASCII and Unicode spaces and
// separators, the ideographic space among them, and the four ASCII
// information separators. Not the byte-order mark, not zero-width space.
bool blankCharacter(char32_t c) {
    constexpr char32_t kBlank[] = {0x09,   0x0A,   0x0B,   0x0C,   0x0D,   0x1C,   0x1D,   0x1E,
                                   0x1F,   0x20,   0x85,   0xA0,   0x1680, 0x2000, 0x2001, 0x2002,
                                   0x2003, 0x2004, 0x2005, 0x2006, 0x2007, 0x2008, 0x2009, 0x200A,
                                   0x2028, 0x2029, 0x202F, 0x205F, 0x3000};
    for (const char32_t blank : kBlank) {
        if (c == blank) return true;
    }
    return false;
}

std::vector<std::u32string> nonBlankLines(std::u32string_view text) {
    std::vector<std::u32string> lines;
    std::u32string line;
    bool blank = true;
    const auto endLine = [&] {
        if (!blank) lines.push_back(line);
        line.clear();
        blank = true;
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char32_t c = text[i];
        if (c == U'\n' || c == U'\r') {
            if (c == U'\r' && i + 1 < text.size() && text[i + 1] == U'\n') ++i;
            endLine();
            continue;
        }
        line.push_back(c);
        blank = blank && blankCharacter(c);
    }
    endLine();
    return lines;
}

void checkRefusal(std::string_view bytes, const Reading& reading, std::size_t line) {
    require(!quorvane::decodeUtf8(bytes).ok(), "decodeUtf8 accepts ill-formed bytes");
    if (quorvane::validUtf8Prefix(bytes) != reading.bad_offset) {
        fail("validUtf8Prefix is " + std::to_string(quorvane::validUtf8Prefix(bytes)) +
             ", the first ill-formed sequence starts at " + std::to_string(reading.bad_offset));
    }
    try {
        const quorvane::ParagraphList accepted = quorvane::parseParagraphBytes(bytes, "fuzz.txt");
        fail("ill-formed at byte " + std::to_string(reading.bad_offset) + ", yet " +
             std::to_string(accepted.size()) + " paragraphs were read");
    } catch (const quorvane::ParagraphFileError& error) {
        require(error.reason() == quorvane::ParagraphFileError::Reason::InvalidUtf8,
                "refused for another reason than invalid UTF-8");
        if (error.byteOffset() != reading.bad_offset || error.line() != line) {
            fail("refused at line " + std::to_string(error.line()) + ", byte " +
                 std::to_string(error.byteOffset()) + "; the first ill-formed sequence is at line " +
                 std::to_string(line) + ", byte " + std::to_string(reading.bad_offset));
        }
        require(std::string_view(error.what()).find('\n') == std::string_view::npos,
                "the error text is more than one line");
    }
}

void checkParagraphs(std::string_view bytes, const Reading& reading) {
    const quorvane::Utf8Decoded decoded = quorvane::decodeUtf8(bytes);
    require(decoded.ok() && decoded.text == reading.text, "decodeUtf8 reads other code points");
    require(quorvane::validUtf8Prefix(bytes) == bytes.size(), "validUtf8Prefix stops early");
    require(quorvane::encodeUtf8(reading.text) == bytes, "encodeUtf8 does not give the bytes back");

    quorvane::ParagraphList paragraphs;
    try {
        paragraphs = quorvane::parseParagraphBytes(bytes, "fuzz.txt");
    } catch (const quorvane::ParagraphFileError& error) {
        fail(std::string("well-formed input refused: ") + error.what());
    }

    const std::vector<std::u32string> expected = nonBlankLines(reading.text);
    if (paragraphs.size() != expected.size()) {
        fail(std::to_string(paragraphs.size()) + " paragraphs read, " +
             std::to_string(expected.size()) + " non-blank lines in " + show(reading.text));
    }
    std::u32string joined;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const std::u32string paragraph = fuzzcheck::codePoints(paragraphs[i]);
        if (paragraph != expected[i]) {
            fail("paragraph " + std::to_string(i) + " is " + show(paragraph) + ", the line is " +
                 show(expected[i]));
        }
        if (i > 0) joined.push_back(U'\n');
        joined.append(paragraph);
    }
    require(quorvane::splitParagraphs(reading.text) == paragraphs,
            "splitParagraphs and parseParagraphBytes disagree");

    // One paragraph per line, written out and read again, is the same list.
    const std::string rewritten = quorvane::encodeUtf8(joined);
    require(quorvane::parseParagraphBytes(rewritten, "rewritten.txt") == paragraphs,
            "paragraphs written one per line do not read back as themselves");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const Reading reading = readStrictly(data, size);
    if (reading.well_formed) {
        checkParagraphs(bytes, reading);
    } else {
        checkRefusal(bytes, reading, lineAt(data, size, reading.bad_offset));
    }
    return 0;
}
