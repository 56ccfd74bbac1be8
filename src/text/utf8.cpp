#include "text/utf8.h"

#include <cstdint>

namespace quorvane {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

}  // namespace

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
