#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "paragraph_file.h"
#include "scratch_dir.h"
#include "utf8.h"

namespace fs = std::filesystem;
using quorvane::ParagraphFileError;
using quorvane::ParagraphList;

namespace {

struct SplitCase {
    const char* name;
    std::string bytes;
    ParagraphList expected;
};

class ParagraphFileTable : public testing::TestWithParam<SplitCase> {};

TEST_P(ParagraphFileTable, KeepsNonBlankLinesWhole) {
    const SplitCase& c = GetParam();
    const ScratchDir dir;
    EXPECT_EQ(quorvane::loadParagraphFile(dir.write("book.txt", c.bytes)), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, ParagraphFileTable,
    testing::Values(
        SplitCase{"empty_file", "", {}},
        SplitCase{"blank_lines_only", "\n \t\r\n\u3000\u3000\r\r\n", {}},
        SplitCase{"crlf_with_kept_spaces", "a\r\n\r\n  b  \r\n\u3000\u3000\r\nc",
                  {U"a", U"  b  ", U"c"}},
        SplitCase{"lone_cr_like_lf", "one\rtwo\r\rthree\r", {U"one", U"two", U"three"}},
        SplitCase{"mixed_line_ends", "a\nb\r\nc\rd", {U"a", U"b", U"c", U"d"}},
        SplitCase{"cr_cr_lf_is_two_ends", "a\r\r\nb", {U"a", U"b"}},
        SplitCase{"bom_stays_in_first_line", "\xEF\xBB\xBF\xE5\x8F\xA5\nx", {U"\uFEFF\u53E5", U"x"}},
        SplitCase{"bom_alone_is_a_paragraph", "\xEF\xBB\xBF\n", {U"\uFEFF"}},
        SplitCase{"one_visible_among_spaces", " \t x \t \n", {U" \t x \t "}},
        SplitCase{"other_separators_stay_inside",
                  "a\xC2\x85" "b\xE2\x80\xA8" "c\xE2\x80\xA9" "d\fe\vf",
                  {U"a\u0085b\u2028c\u2029d\fe\vf"}},
        SplitCase{"every_white_space_is_blank",
                  "\t\v\f\x1C\x1D\x1E\x1F \xC2\x85\xC2\xA0\xE1\x9A\x80\xE2\x80\x80\xE2\x80\x8A"
                  "\xE2\x80\xA8\xE2\x80\xA9\xE2\x80\xAF\xE2\x81\x9F\xE3\x80\x80\n",
                  {}},
        SplitCase{"zero_width_and_nul_are_not_white_space",
                  std::string("\xE2\x80\x8B\n\0\n\xEF\xBB\xBF", 9),
                  {U"\u200B", std::u32string(1, U'\0'), U"\uFEFF"}},
        SplitCase{"equal_lines_repeat", "same\nother\nsame\n", {U"same", U"other", U"same"}}),
    [](const testing::TestParamInfo<SplitCase>& named) { return std::string(named.param.name); });

struct LineNumberCase {
    const char* name;
    std::string bytes;
    std::vector<std::size_t> lines;  // of each paragraph, in order
};

class LineNumberTable : public testing::TestWithParam<LineNumberCase> {};

TEST_P(LineNumberTable, CountsEveryLineTheReaderSplits) {
    const LineNumberCase& c = GetParam();
    // Both store widths, and the decoded-text entry point, number alike.
    for (const std::string& bytes : {c.bytes, c.bytes + "\n\xF0\x9F\x98\x80"}) {
        const ParagraphList from_bytes = quorvane::parseParagraphBytes(bytes, "book.txt");
        const ParagraphList from_text = quorvane::splitParagraphs(quorvane::decodeUtf8(bytes).text);
        const bool wide = bytes.size() != c.bytes.size();
        ASSERT_EQ(from_bytes.size(), c.lines.size() + wide);
        ASSERT_EQ(from_bytes.wide(), wide);
        for (std::size_t i = 0; i < c.lines.size(); ++i) {
            EXPECT_EQ(from_bytes.lineNumber(i), c.lines[i]) << "paragraph " << i;
            EXPECT_EQ(from_text.lineNumber(i), c.lines[i]) << "paragraph " << i << ", decoded text";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Lines, LineNumberTable,
    testing::Values(
        LineNumberCase{"no_blank_lines", "a\nb\nc", {1, 2, 3}},
        LineNumberCase{"blank_lines_counted", "\n\na\n \t\nb\n\n\nc\nd\ne\n", {3, 5, 8, 9, 10}},
        LineNumberCase{"crlf_is_one_end", "a\r\n\r\nb\r\nc\r\n", {1, 3, 4}},
        LineNumberCase{"lone_cr_ends_a_line", "a\r\rb\rc", {1, 3, 4}},
        LineNumberCase{"cr_cr_lf_is_two_ends", "a\r\r\nb", {1, 3}},
        LineNumberCase{"bom_line_is_line_one", "\xEF\xBB\xBF\n\nx", {1, 3}},
        LineNumberCase{"no_final_line_end", "\u3000\na\n\nlast", {2, 4}}),
    [](const testing::TestParamInfo<LineNumberCase>& named) { return std::string(named.param.name); });

TEST(ParagraphList, ListsBuiltInMemoryNumberFromOne) {
    ParagraphList paragraphs{U"a", U"b"};
    paragraphs.push_back(U"\U0001F600");  // widens the store
    paragraphs.push_back(U"c");
    ASSERT_EQ(paragraphs.size(), 4u);
    for (std::size_t i = 0; i < paragraphs.size(); ++i) EXPECT_EQ(paragraphs.lineNumber(i), i + 1);

    // Appended after a file's paragraphs: the line after the last one.
    ParagraphList loaded = quorvane::parseParagraphBytes("\n\nx\n\n", "book.txt");
    loaded.push_back(U"\U0001F600");
    EXPECT_EQ(loaded.lineNumber(0), 3u);
    EXPECT_EQ(loaded.lineNumber(1), 4u);
    EXPECT_EQ(loaded, (ParagraphList{U"x", U"\U0001F600"}));
}

struct BadByteCase {
    const char* name;
    std::string bytes;
    std::size_t line;
    std::size_t offset;
};

class InvalidUtf8Table : public testing::TestWithParam<BadByteCase> {};

TEST_P(InvalidUtf8Table, FailsWholeNamingLineAndByte) {
    const BadByteCase& c = GetParam();
    const ScratchDir dir;
    const fs::path file = dir.write("book.txt", c.bytes);
    try {
        const ParagraphList ignored = quorvane::loadParagraphFile(file);
        FAIL() << "loaded " << ignored.size() << " paragraphs from invalid UTF-8";
    } catch (const ParagraphFileError& error) {
        EXPECT_EQ(error.reason(), ParagraphFileError::Reason::InvalidUtf8);
        EXPECT_EQ(error.line(), c.line);
        EXPECT_EQ(error.byteOffset(), c.offset);
        const std::string message = error.what();
        EXPECT_NE(message.find("book.txt"), std::string::npos) << message;
        EXPECT_NE(message.find("line " + std::to_string(c.line)), std::string::npos) << message;
        EXPECT_NE(message.find("byte offset " + std::to_string(c.offset)), std::string::npos)
            << message;
        EXPECT_EQ(message.find('\n'), std::string::npos) << "one line";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Bytes, InvalidUtf8Table,
    testing::Values(BadByteCase{"first_byte", "\xFFrest\n", 1, 0},
                    BadByteCase{"after_crlf_and_cr", "ab\r\ncd\ref\xC0\xAF", 3, 9},
                    BadByteCase{"cr_before_bad_byte_ends_a_line", "a\r\x80", 2, 2},
                    BadByteCase{"very_last_byte", std::string(1000, 'x') + "\n\xE4\xB8", 2, 1001},
                    BadByteCase{"surrogate_mid_line", "ok\n\xE4\xB8\xAD\xED\xB2\x80", 2, 6}),
    [](const testing::TestParamInfo<BadByteCase>& named) { return std::string(named.param.name); });

TEST(ParagraphFile, InvalidByteAnywhereInLargeFileFailsAsAWhole) {
    std::string bytes;
    for (int i = 0; i < 20000; ++i) bytes += "\xE7\xAC\xAC line " + std::to_string(i) + "\n";
    const std::size_t bad_at = bytes.size() / 2 + 1;  // inside a three-byte character
    bytes[bad_at] = '\x80';
    const ScratchDir dir;
    EXPECT_THROW((void)quorvane::loadParagraphFile(dir.write("book.txt", bytes)), ParagraphFileError);
}

TEST(ParagraphFile, MissingFileIsNamed) {
    const ScratchDir dir;
    try {
        (void)quorvane::loadParagraphFile(dir.path() / "data" / "book.txt");
        FAIL() << "no error for a missing file";
    } catch (const ParagraphFileError& error) {
        EXPECT_EQ(error.reason(), ParagraphFileError::Reason::Missing);
        EXPECT_NE(std::string(error.what()).find("book.txt"), std::string::npos);
    }
}

TEST(ParagraphFile, DirectoryAndDanglingLinkAreRefused) {
    const ScratchDir dir;
    fs::create_directory(dir.path() / "folder");
    std::error_code link_error;
    fs::create_symlink(dir.path() / "nowhere", dir.path() / "dangling", link_error);

    EXPECT_THROW((void)quorvane::loadParagraphFile(dir.path() / "folder"), ParagraphFileError);
    if (!link_error) {
        try {
            (void)quorvane::loadParagraphFile(dir.path() / "dangling");
            FAIL() << "no error for a dangling link";
        } catch (const ParagraphFileError& error) {
            EXPECT_EQ(error.reason(), ParagraphFileError::Reason::Missing);
        }
    }
}

TEST(ParagraphFile, FileWithoutReadPermissionIsRefused) {
    const ScratchDir dir;
    const fs::path file = dir.write("book.txt", "text\n");
    fs::permissions(file, fs::perms::none);
    if (std::ifstream(file).is_open()) GTEST_SKIP() << "this user can read any file (root)";
    try {
        (void)quorvane::loadParagraphFile(file);
        FAIL() << "no error for an unreadable file";
    } catch (const ParagraphFileError& error) {
        EXPECT_EQ(error.reason(), ParagraphFileError::Reason::Unreadable);
    }
}

TEST(ParagraphFile, DecodedTextSplitsLikeTheFile) {
    // The in-memory entry point and the file reader follow the same rules.
    const std::string bytes = "\xEF\xBB\xBF" "first\r\n\r\n  second\rthird";
    const ScratchDir dir;
    EXPECT_EQ(quorvane::loadParagraphFile(dir.write("book.txt", bytes)),
              quorvane::parseParagraphBytes(bytes, "book.txt"));
    EXPECT_EQ(quorvane::splitParagraphs(quorvane::decodeUtf8(bytes).text),
              (ParagraphList{U"\uFEFFfirst", U"  second", U"third"}));
}

}  // namespace
