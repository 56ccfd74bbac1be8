// Strict UTF-8 decoding and encoding over exact code points.
#pragma once

#include <cstddef>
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
[[nodiscard]] std::size_t decodeUtf8Sequence(std::string_view bytes, std::size_t pos,
                                             char32_t& code_point);

// Decodes `bytes` strictly; nothing is dropped, replaced or normalised
// (a byte-order mark stays U+FEFF, NUL stays NUL).
[[nodiscard]] Utf8Decoded decodeUtf8(std::string_view bytes);

// Encodes code points as UTF-8. Values that are not Unicode scalar values
// (surrogates, above U+10FFFF) are written as U+FFFD.
[[nodiscard]] std::string encodeUtf8(std::u32string_view text);

}  // namespace quorvane
