// What the fuzz targets share: stopping on a broken property with a readable
// account of it, so that libFuzzer keeps the input that did it.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace fuzzcheck {

// Code points as text fit for a terminal: printable ASCII as it is, every
// other one as U+XXXX, cut after `limit` code points.
inline std::string show(std::u32string_view text, std::size_t limit = 160) {
    std::string out = "\"";
    for (std::size_t i = 0; i < text.size() && i < limit; ++i) {
        const char32_t c = text[i];
        if (c >= 0x20 && c < 0x7F && c != U'"' && c != U'\\') {
            out.push_back(static_cast<char>(c));
        } else {
            char buffer[16];
            std::snprintf(buffer, sizeof buffer, "\\u{%X}", static_cast<unsigned>(c));
            out += buffer;
        }
    }
    if (text.size() > limit) out += "...";
    out += "\" (" + std::to_string(text.size()) + " code points)";
    return out;
}

// The code points of one paragraph of a ParagraphList, whatever view type
// the list hands out: anything with size() and operator[] giving code points.
template <class Paragraph>
std::u32string codePoints(const Paragraph& paragraph) {
    std::u32string out;
    out.reserve(paragraph.size());
    for (std::size_t i = 0; i < paragraph.size(); ++i) out.push_back(paragraph[i]);
    return out;
}

[[noreturn]] inline void fail(const std::string& what) {
    std::fprintf(stderr, "\nproperty broken: %s\n", what.c_str());
    std::fflush(stderr);
    std::abort();
}

inline void require(bool holds, const char* what) {
    if (!holds) fail(what);
}

}  // namespace fuzzcheck
