#include "utf8.h"

#include <cstdint>

namespace quorvane {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

}  // namespace

std::size_t decodeUtf8Sequence(std::string_view bytes, std::size_t pos, char32_t& out) {
    const auto byteAt = [&](std::size_t i) { return static_cast<std::uint8_t>(bytes[i]); };
    const std::uint8_t lead = byteAt(pos);
    if (lead < 0x80) {
        out = lead;
        return 1;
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

std::size_t validUtf8Prefix(std::string_view bytes) {
    std::size_t pos = 0;
    char32_t ignored = 0;
    while (pos < bytes.size()) {
        const std::size_t length = decodeUtf8Sequence(bytes, pos, ignored);
        if (length == 0) break;
        pos += length;
    }
    return pos;
}

Utf8Decoded decodeUtf8(std::string_view bytes) {
    Utf8Decoded result;
    result.text.reserve(bytes.size());
    std::size_t pos = 0;
    while (pos < bytes.size()) {
        char32_t c = 0;
        const std::size_t length = decodeUtf8Sequence(bytes, pos, c);
        if (length == 0) {
            result.text.clear();
            result.text.shrink_to_fit();
            result.error_offset = pos;
            return result;
        }
        result.text.push_back(c);
        pos += length;
    }
    result.text.shrink_to_fit();
    return result;
}

std::string encodeUtf8(std::u32string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char32_t c : text) {
        if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) c = kReplacement;
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (c >> 12)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (c >> 18)));
            out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

}  // namespace quorvane
