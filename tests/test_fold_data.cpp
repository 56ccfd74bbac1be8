// The fold's generated table against the libraries themselves, code point by
// code point over all of Unicode: utf8proc for NFKC, case folding and the
// punctuation categories (the table was made with ICU, so this is a second
// reading of the same Unicode version), OpenCC's own conversion for
// traditional to simplified, ICU for the scripts beside which no space is
// kept. Linux only: the Windows build has none of these libraries.

#include <gtest/gtest.h>
#include <opencc.h>
#include <unicode/uchar.h>
#include <unicode/uscript.h>
#include <utf8proc.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "text/fold.h"
#include "text/utf8.h"

namespace {

constexpr char32_t kLastCodePoint = 0x10FFFF;

bool isSurrogate(char32_t c) { return c >= 0xD800 && c <= 0xDFFF; }

// utf8proc_map with `options` on UTF-8 text.
std::u32string mapped(const std::u32string& text, int options) {
    const std::string bytes = quorvane::encodeUtf8(text);
    utf8proc_uint8_t* out = nullptr;
    const utf8proc_ssize_t length =
        utf8proc_map(reinterpret_cast<const utf8proc_uint8_t*>(bytes.data()),
                     static_cast<utf8proc_ssize_t>(bytes.size()), &out,
                     static_cast<utf8proc_option_t>(options));
    const std::unique_ptr<utf8proc_uint8_t, decltype(&std::free)> owned(out, &std::free);
    if (length < 0) return text;
    return quorvane::decodeUtf8(std::string_view(reinterpret_cast<const char*>(out),
                                                 static_cast<std::size_t>(length)))
        .text;
}

bool isPunctuation(char32_t c) {
    switch (utf8proc_category(static_cast<utf8proc_int32_t>(c))) {
    case UTF8PROC_CATEGORY_PC:
    case UTF8PROC_CATEGORY_PD:
    case UTF8PROC_CATEGORY_PS:
    case UTF8PROC_CATEGORY_PE:
    case UTF8PROC_CATEGORY_PI:
    case UTF8PROC_CATEGORY_PF:
    case UTF8PROC_CATEGORY_PO:
        return true;
    default:
        return false;
    }
}

// What OpenCC's traditional-to-simplified conversion makes of each code
// point on its own (each on a line of its own, so that no two form a
// phrase), where that differs from the code point.
std::unordered_map<char32_t, char32_t> simplifiedByOpenCc() {
    std::u32string lines;
    std::vector<char32_t> asked;
    for (char32_t c = 1; c <= kLastCodePoint; ++c) {
        if (isSurrogate(c) || c == U'\n' || c == U'\r') continue;
        asked.push_back(c);
        lines.push_back(c);
        lines.push_back(U'\n');
    }
    const opencc_t converter = opencc_open("t2s.json");
    // opencc_open gives (opencc_t)-1 when it cannot open the conversion.
    if (reinterpret_cast<std::intptr_t>(converter) == -1) return {};
    const std::string bytes = quorvane::encodeUtf8(lines);
    char* const converted = opencc_convert_utf8(converter, bytes.data(), bytes.size());
    const std::u32string out = quorvane::decodeUtf8(converted).text;
    opencc_convert_utf8_free(converted);
    opencc_close(converter);

    std::unordered_map<char32_t, char32_t> changed;
    std::size_t at = 0;
    for (const char32_t c : asked) {
        const std::size_t end = out.find(U'\n', at);
        if (end == std::u32string::npos) break;
        if (end - at == 1 && out[at] != c) changed.emplace(c, out[at]);
        at = end + 1;
    }
    EXPECT_EQ(at, out.size()) << "OpenCC gave back other lines than it was given";
    return changed;
}

std::string hex(char32_t c) {
    char text[16];
    std::snprintf(text, sizeof text, "U+%04X", static_cast<unsigned>(c));
    return text;
}

TEST(FoldData, EveryCodePointFoldsAsTheLibrariesSay) {
    const std::unordered_map<char32_t, char32_t> simplified = simplifiedByOpenCc();
    ASSERT_GT(simplified.size(), 2000U) << "OpenCC's t2s conversion is missing or empty";
    std::size_t changed = 0;
    std::size_t wrong = 0;
    for (char32_t c = 0; c <= kLastCodePoint; ++c) {
        if (isSurrogate(c)) continue;
        std::u32string expected = mapped(std::u32string(1, c), UTF8PROC_STABLE | UTF8PROC_COMPOSE | UTF8PROC_COMPAT);
        expected = mapped(expected, UTF8PROC_CASEFOLD);
        std::u32string kept;
        for (char32_t e : expected) {
            const auto found = simplified.find(e);
            if (found != simplified.end()) e = found->second;
            if (!isPunctuation(e)) kept.push_back(e);
        }
        std::u32string got;
        quorvane::foldAlone(c, got);
        changed += kept != std::u32string(1, c);
        if (got != kept && ++wrong <= 20) {
            ADD_FAILURE() << hex(c) << " folds to \"" << quorvane::encodeUtf8(got)
                          << "\", the libraries give \"" << quorvane::encodeUtf8(kept) << "\"";
        }
    }
    EXPECT_EQ(wrong, 0U);
    EXPECT_GT(changed, 10000U);  // the comparison saw the table's changes, not only what stays
}

TEST(FoldData, SpacesGoBesideTheScriptsThatICUNames) {
    std::size_t wrong = 0;
    for (char32_t c = 0; c <= kLastCodePoint; ++c) {
        UErrorCode status = U_ZERO_ERROR;
        const UScriptCode script = uscript_getScript(static_cast<UChar32>(c), &status);
        ASSERT_TRUE(U_SUCCESS(status));
        const bool space_free = script == USCRIPT_HAN || script == USCRIPT_HIRAGANA ||
                                script == USCRIPT_KATAKANA || script == USCRIPT_HANGUL;
        if (quorvane::isSpaceFree(c) != space_free && ++wrong <= 20) {
            ADD_FAILURE() << hex(c) << ": ICU says " << (space_free ? "" : "not ")
                          << "Han, Hiragana, Katakana or Hangul";
        }
    }
    EXPECT_EQ(wrong, 0U);
}

TEST(FoldData, TheTableNamesTheVersionsOfTheLibrariesHere) {
    EXPECT_EQ(std::string(quorvane::foldUnicodeVersion()).substr(0, 4),
              std::string(utf8proc_unicode_version()).substr(0, 4));
    char icu_unicode[U_MAX_VERSION_STRING_LENGTH];
    UVersionInfo version;
    u_getUnicodeVersion(version);
    u_versionToString(version, icu_unicode);
    EXPECT_EQ(std::string(quorvane::foldUnicodeVersion()).substr(0, 4), std::string(icu_unicode).substr(0, 4));
}

}  // namespace
