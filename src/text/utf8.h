// Strict UTF-8 decoding and encoding over exact code points.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quorvane {

// Outcome of a strict decode. On failure `text` is empty and `error_offset`
// is the 0-based byte offset at which the first ill-formed sequence starts,
// which is also the length of the longest well-formed prefix of the input.
struct Utf8Decoded {
    std::u32string text;
    std::optional<std::size_t> error_offset;

    [[nodiscard]] bool ok() const { return !error_offset.has_value(); }
};

// Length of the longest prefix of `bytes` that is well-formed UTF-8
// (equal to bytes.size() when all of it is). Rejects stray continuation
// bytes, overlong forms, encoded surrogates, values above U+10FFFF and a
// sequence cut short, whether by another byte or by the end of the input.
[[nodiscard]] std::size_t validUtf8Prefix(std::string_view bytes);

// Decodes the sequence that starts at bytes[pos] (pos < bytes.size()):
// stores its code point and returns its length, 1 to 4, or returns 0 when
// the sequence there is ill-formed or cut short.
// Inline, with fast paths for ASCII and most three-byte sequences: the
// paragraph file reader calls it once per character.
[[nodiscard]] inline std::size_t decodeUtf8Sequence(std::string_view bytes, std::size_t pos,
                                                    char32_t& out) {
    const auto byteAt = [&](std::size_t i) { return static_cast<std::uint8_t>(bytes[i]); };
    const std::uint8_t lead = byteAt(pos);
    if (lead < 0x80) {
        out = lead;
        return 1;
    }
    // Three bytes whose continuations may take any value (most of CJK):
    // decoded without the range checks below.
    if (((lead >= 0xE1 && lead <= 0xEC) || lead == 0xEE || lead == 0xEF) &&
        bytes.size() - pos > 2 && (byteAt(pos + 1) & 0xC0u) == 0x80 &&
        (byteAt(pos + 2) & 0xC0u) == 0x80) {
        out = ((lead & 0x0Fu) << 12) | ((byteAt(pos + 1) & 0x3Fu) << 6) | (byteAt(pos + 2) & 0x3Fu);
        return 3;
    }
    std::size_t length = 0;
    std::uint8_t second_low = 0x80;  // allowed range of the second byte
    std::uint8_t second_high = 0xBF;
    char32_t value = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        value = lead & 0x1Fu;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        value = lead & 0x0Fu;
        if (lead == 0xE0) second_low = 0xA0;   // overlong
        if (lead == 0xED) second_high = 0x9F;  // surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        value = lead & 0x07u;
        if (lead == 0xF0) second_low = 0x90;   // overlong
        if (lead == 0xF4) second_high = 0x8F;  // above U+10FFFF
    } else {
        return 0;  // continuation byte, C0, C1 or F5..FF as a lead
    }
    if (bytes.size() - pos < length) return 0;
    for (std::size_t i = 1; i < length; ++i) {
        const std::uint8_t b = byteAt(pos + i);
        const std::uint8_t low = i == 1 ? second_low : 0x80;
        const std::uint8_t high = i == 1 ? second_high : 0xBF;
        if (b < low || b > high) return 0;
        value = (value << 6) | (b & 0x3Fu);
    }
    out = value;
    return length;
}


// Decodes `bytes` strictly; nothing is dropped, replaced or normalised
// (a byte-order mark stays U+FEFF, NUL stays NUL).
[[nodiscard]] Utf8Decoded decodeUtf8(std::string_view bytes);

// Encodes code points as UTF-8. Values that are not Unicode scalar values
// (surrogates, above U+10FFFF) are written as U+FFFD.
[[nodiscard]] std::string encodeUtf8(std::u32string_view text);

}  // namespace quorvane
