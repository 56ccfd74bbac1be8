#include <gtest/gtest.h>

#include <random>
#include <string>

#include "text/utf8.h"

using quorvane::decodeUtf8;
using quorvane::encodeUtf8;
using quorvane::validUtf8Prefix;

namespace {

struct Utf8Case {
    const char* name;
    std::string bytes;
    std::size_t valid_prefix;  // == bytes.size() when well-formed
    std::u32string decoded;    // only checked when well-formed
};

std::string bytesOf(std::initializer_list<int> values) {
    std::string out;
    for (const int v : values) out.push_back(static_cast<char>(v));
    return out;
}

class Utf8Table : public testing::TestWithParam<Utf8Case> {};

TEST_P(Utf8Table, DecodesOrReportsFirstBadSequence) {
    const Utf8Case& c = GetParam();
    EXPECT_EQ(validUtf8Prefix(c.bytes), c.valid_prefix);
    const auto result = decodeUtf8(c.bytes);
    if (c.valid_prefix == c.bytes.size()) {
        ASSERT_TRUE(result.ok());
        EXPECT_EQ(result.text, c.decoded);
    } else {
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(*result.error_offset, c.valid_prefix);
        EXPECT_TRUE(result.text.empty());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Sequences, Utf8Table,
    testing::Values(
        Utf8Case{"empty", "", 0, U""},
        Utf8Case{"ascii_and_nul", std::string("a\0b", 3), 3, std::u32string(U"a\0b", 3)},
        Utf8Case{"two_three_four_bytes", "\u00e9\u4e2d\U0001F600", 9, U"\u00e9\u4e2d\U0001F600"},
        Utf8Case{"bom_kept", "\xEF\xBB\xBFx", 4, U"\uFEFFx"},
        Utf8Case{"edges_of_ranges", bytesOf({0xED, 0x9F, 0xBF, 0xEE, 0x80, 0x80, 0xF4, 0x8F, 0xBF, 0xBF}),
                 10, U"\uD7FF\uE000\U0010FFFF"},
        Utf8Case{"stray_continuation", bytesOf({'a', 0x80, 'b'}), 1, U""},
        Utf8Case{"overlong_two_byte", bytesOf({'a', 'b', 0xC0, 0x80}), 2, U""},
        Utf8Case{"overlong_c1_lead", bytesOf({0xC1, 0xBF}), 0, U""},
        Utf8Case{"overlong_three_byte", bytesOf({0xE0, 0x80, 0xAF}), 0, U""},
        Utf8Case{"overlong_four_byte", bytesOf({'x', 0xF0, 0x8F, 0xBF, 0xBF}), 1, U""},
        Utf8Case{"encoded_surrogate", bytesOf({0xE4, 0xB8, 0xAD, 0xED, 0xA0, 0x80}), 3, U""},
        Utf8Case{"above_max_code_point", bytesOf({0xF4, 0x90, 0x80, 0x80}), 0, U""},
        Utf8Case{"lead_f5", bytesOf({0xF5, 0x80, 0x80, 0x80}), 0, U""},
        Utf8Case{"byte_ff", bytesOf({'o', 'k', 0xFF}), 2, U""},
        Utf8Case{"cut_by_end", bytesOf({'a', 0xE4, 0xB8}), 1, U""},
        Utf8Case{"cut_by_next_byte", bytesOf({0xE4, 0xB8, 'a'}), 0, U""},
        Utf8Case{"four_byte_cut_after_three", bytesOf({0xF0, 0x9F, 0x98, 0x20}), 0, U""}),
    [](const testing::TestParamInfo<Utf8Case>& named) { return std::string(named.param.name); });

TEST(Utf8Encode, RoundTripsEveryKindOfScalarValue) {
    std::mt19937 rng(7);
    std::uniform_int_distribution<std::uint32_t> any(0, 0x10FFFF);
    // Eight edge values; the count keeps the leading NUL from ending the literal.
    std::u32string text(U"\0\u007F\u0080\u07FF\u0800\uFFFF\U00010000\U0010FFFF", 8);
    for (int i = 0; i < 5000; ++i) {
        const char32_t c = any(rng);
        if (c < 0xD800 || c > 0xDFFF) text.push_back(c);
    }
    const auto decoded = decodeUtf8(encodeUtf8(text));
    ASSERT_TRUE(decoded.ok());
    EXPECT_EQ(decoded.text, text);
}

TEST(Utf8Encode, WritesNonScalarValuesAsReplacementCharacter) {
    EXPECT_EQ(encodeUtf8(std::u32string{U'a', 0xD800, 0x110000}), "a\xEF\xBF\xBD\xEF\xBF\xBD");
}

}  // namespace
