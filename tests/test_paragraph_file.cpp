#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#if defined(__unix__) || defined(__APPLE__)
#include <sys/stat.h>
#define QUORVANE_POSIX 1
#endif

#include "text/paragraph_file.h"
#include "test_support.h"
#include "text/utf8.h"

namespace fs = std::filesystem;
using quorvane::ParagraphFileError;
using quorvane::ParagraphList;
using test_support::ScratchDir;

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
    bool after_large_part;  // written after about 4 MB of valid lines
    std::string bytes;
    std::size_t line;    // where the bad sequence is, counted within `bytes`
    std::size_t offset;
};

// About 4 MB: Chinese lines, ending in LF and CR LF by turns.
const std::string& largeValidPart() {
    static const std::string bytes = [] {
        std::string text;
        for (int i = 0; text.size() < (4U << 20); ++i) {
            text += "第" + std::to_string(i) + "行，书读到一半合上。" + (i % 2 == 0 ? "\n" : "\r\n");
        }
        return text;
    }();
    return bytes;
}

class InvalidUtf8Table : public testing::TestWithParam<BadByteCase> {};

TEST_P(InvalidUtf8Table, FailsWholeNamingLineAndByte) {
    const BadByteCase& c = GetParam();
    const std::string prefix = c.after_large_part ? largeValidPart() : std::string();
    const auto prefix_lines = static_cast<std::size_t>(std::count(prefix.begin(), prefix.end(), '\n'));
    const std::size_t line = prefix_lines + c.line;
    const std::size_t offset = prefix.size() + c.offset;
    const ScratchDir dir;
    const fs::path file = dir.write("book.txt", prefix + c.bytes);
    try {
        const ParagraphList ignored = quorvane::loadParagraphFile(file);
        FAIL() << "loaded " << ignored.size() << " paragraphs from invalid UTF-8";
    } catch (const ParagraphFileError& error) {
        EXPECT_EQ(error.reason(), ParagraphFileError::Reason::InvalidUtf8);
        EXPECT_EQ(error.line(), line);
        EXPECT_EQ(error.byteOffset(), offset);
        const std::string message = error.what();
        EXPECT_NE(message.find("book.txt"), std::string::npos) << message;
        EXPECT_NE(message.find("line " + std::to_string(line)), std::string::npos) << message;
        EXPECT_NE(message.find("byte offset " + std::to_string(offset)), std::string::npos)
            << message;
        EXPECT_EQ(message.find('\n'), std::string::npos) << "one line";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Bytes, InvalidUtf8Table,
    testing::Values(BadByteCase{"first_byte", false, "\xFFrest\n", 1, 0},
                    BadByteCase{"after_crlf_and_cr", false, "ab\r\ncd\ref\xC0\xAF", 3, 9},
                    BadByteCase{"cr_before_bad_byte_ends_a_line", false, "a\r\x80", 2, 2},
                    BadByteCase{"very_last_byte", false, std::string(1000, 'x') + "\n\xE4\xB8", 2, 1001},
                    BadByteCase{"surrogate_mid_line", false, "ok\n\xE4\xB8\xAD\xED\xB2\x80", 2, 6},
                    // Bad only at the very end of a large file.
                    BadByteCase{"large_then_stray_continuation_byte", true, "尾\x80", 1, 3},
                    BadByteCase{"large_then_byte_ff", true, "\xFF", 1, 0},
                    BadByteCase{"large_then_lone_lead_byte", true, "ab\xC3", 1, 2},
                    BadByteCase{"large_then_three_byte_sequence_cut_short", true, "\xE4\xB8", 1, 0},
                    BadByteCase{"large_then_four_byte_sequence_cut_short", true, "x\xF0\x9F\x98", 1, 1},
                    BadByteCase{"large_then_lone_carriage_return", true, "末\r\xFF", 2, 4}),
    [](const testing::TestParamInfo<BadByteCase>& named) { return std::string(named.param.name); });

TEST(ParagraphFile, InvalidByteAnywhereInLargeFileFailsAsAWhole) {
    std::string bytes;
    for (int i = 0; i < 20000; ++i) bytes += "\xE7\xAC\xAC line " + std::to_string(i) + "\n";
    const std::size_t bad_at = bytes.size() / 2 + 1;  // inside a three-byte character
    bytes[bad_at] = '\x80';
    const ScratchDir dir;
    EXPECT_THROW((void)quorvane::loadParagraphFile(dir.write("book.txt", bytes)), ParagraphFileError);
}

// What stands where the paragraph file should be.
enum class Stand {
    Nothing,
    Directory,
    DanglingLink,
    LinkLoop,
    LinkToDirectory,
    TrailingSlash,
    Fifo,
    Device,
    NoReadPermission
};

struct RefusedCase {
    const char* name;
    Stand stand;
    ParagraphFileError::Reason reason;
};

class RefusedPath : public testing::TestWithParam<RefusedCase> {};

TEST_P(RefusedPath, IsNamedInTheError) {
    const RefusedCase& c = GetParam();
    const ScratchDir scratch;
    fs::path book = scratch.path() / "book.txt";
    std::error_code made;
    switch (c.stand) {
        case Stand::Nothing:
            book = scratch.path() / "data" / "book.txt";
            break;
        case Stand::Directory:
            fs::create_directory(book, made);
            break;
        case Stand::DanglingLink:
            fs::create_symlink(scratch.path() / "nowhere.txt", book, made);
            break;
        case Stand::LinkLoop:
            fs::create_symlink(scratch.path() / "other.txt", book, made);
            if (!made) fs::create_symlink(book, scratch.path() / "other.txt", made);
            break;
        case Stand::LinkToDirectory:
            fs::create_directory(scratch.path() / "folder", made);
            if (!made) fs::create_directory_symlink(scratch.path() / "folder", book, made);
            break;
        case Stand::TrailingSlash:
            (void)scratch.write("book.txt", "text\n");
            book = scratch.path() / "book.txt" / "";
            break;
        case Stand::Fifo:
#ifdef QUORVANE_POSIX
            // Opening a pipe with no writer would wait for ever.
            if (mkfifo(book.c_str(), 0600) != 0) made = std::error_code(errno, std::generic_category());
#else
            GTEST_SKIP() << "no named pipes here";
#endif
            break;
        case Stand::Device:
            if (!fs::exists("/dev/null")) GTEST_SKIP() << "no /dev/null here";
            book = "/dev/null";
            break;
        case Stand::NoReadPermission:
            (void)scratch.write("book.txt", "text\n");
            fs::permissions(book, fs::perms::none);
            if (std::ifstream(book).is_open()) GTEST_SKIP() << "this user can read any file (root)";
            break;
    }
    if (made) GTEST_SKIP() << "cannot set up " << c.name << " here: " << made.message();

    try {
        const ParagraphList read = quorvane::loadParagraphFile(book);
        FAIL() << "read " << read.size() << " paragraphs from " << book;
    } catch (const ParagraphFileError& error) {
        EXPECT_EQ(error.reason(), c.reason) << error.what();
        EXPECT_NE(std::string(error.what()).find(book.u8string()), std::string::npos) << error.what();
    }
}

#ifdef _WIN32
// Windows finds the file behind the trailing separator, then cannot open it.
constexpr ParagraphFileError::Reason kTrailingSlashReason = ParagraphFileError::Reason::Unreadable;
#else
constexpr ParagraphFileError::Reason kTrailingSlashReason = ParagraphFileError::Reason::Missing;
#endif

INSTANTIATE_TEST_SUITE_P(
    StandIns, RefusedPath,
    testing::Values(
        RefusedCase{"missing_file_and_folder", Stand::Nothing, ParagraphFileError::Reason::Missing},
        RefusedCase{"directory", Stand::Directory, ParagraphFileError::Reason::NotRegularFile},
        RefusedCase{"dangling_link", Stand::DanglingLink, ParagraphFileError::Reason::Missing},
        RefusedCase{"link_loop", Stand::LinkLoop, ParagraphFileError::Reason::Unreadable},
        RefusedCase{"link_to_directory", Stand::LinkToDirectory,
                    ParagraphFileError::Reason::NotRegularFile},
        RefusedCase{"file_named_as_a_folder", Stand::TrailingSlash, kTrailingSlashReason},
        RefusedCase{"named_pipe", Stand::Fifo, ParagraphFileError::Reason::NotRegularFile},
        RefusedCase{"character_device", Stand::Device, ParagraphFileError::Reason::NotRegularFile},
        RefusedCase{"no_read_permission", Stand::NoReadPermission,
                    ParagraphFileError::Reason::Unreadable}),
    [](const testing::TestParamInfo<RefusedCase>& named) { return std::string(named.param.name); });

// The store is as narrow as the widest character allows: 8 bits while every
// one is at most U+00FF, 16 up to U+FFFF, 32 beyond. Held too narrow, a
// character would lose its high bits (U+0161 would read as "a").
struct WidthCase {
    const char* name;
    std::u32string text;  // written to the file as UTF-8
    quorvane::StoreWidth width;
    ParagraphList expected;
};

class StoreWidth : public testing::TestWithParam<WidthCase> {};

TEST_P(StoreWidth, FollowsTheWidestCharacterAndKeepsEveryOne) {
    const WidthCase& c = GetParam();
    const ScratchDir dir;
    const ParagraphList loaded =
        quorvane::loadParagraphFile(dir.write("book.txt", quorvane::encodeUtf8(c.text)));
    EXPECT_EQ(loaded.width(), c.width);
    // The decoded-text entry point picks the same width.
    EXPECT_EQ(quorvane::splitParagraphs(c.text).width(), c.width);
    ASSERT_EQ(loaded.size(), c.expected.size());
    for (std::size_t i = 0; i < loaded.size(); ++i) {
        ASSERT_EQ(loaded[i].size(), c.expected[i].size()) << "paragraph " << i;
        for (std::size_t k = 0; k < loaded[i].size(); ++k) {
            EXPECT_EQ(static_cast<std::uint32_t>(loaded[i][k]),
                      static_cast<std::uint32_t>(c.expected[i][k]))
                << "paragraph " << i << ", character " << k;
        }
    }
}

using Width = quorvane::StoreWidth;

INSTANTIATE_TEST_SUITE_P(
    Files, StoreWidth,
    testing::Values(
        WidthCase{"ascii_is_eight_bits", U"plain\ttext\n~\x7f", Width::Eight, {U"plain\ttext", U"~\x7f"}},
        // Lead bytes C2 and C3 only: U+0080 to U+00FF.
        WidthCase{"latin1_is_eight_bits", U"caf\u00e9\n\u0080\u00a0x\u00ff", Width::Eight,
                  {U"caf\u00e9", U"\u0080\u00a0x\u00ff"}},
        // Lead byte C4: the first code point past eight bits, at the very end.
        WidthCase{"one_past_u00ff_widens_all", U"caf\u00e9\n\u00ff\u0100", Width::Sixteen,
                  {U"caf\u00e9", U"\u00ff\u0100"}},
        WidthCase{"low_byte_of_a_letter", U"a\u0161\na", Width::Sixteen, {U"a\u0161", U"a"}},
        WidthCase{"up_to_uffff_is_sixteen_bits", U"\uD7FF\uE000\n\uFFFF\uFEFF", Width::Sixteen,
                  {U"\uD7FF\uE000", U"\uFFFF\uFEFF"}},
        // Lead byte F0 only: U+10000, U+1F600, U+20000, after BMP lines.
        WidthCase{"lead_f0_after_narrow_lines", U"中文\n\u3000句\n\U00010000\U0001F600x\n\U00020000",
                  Width::ThirtyTwo, {U"中文", U"\u3000句", U"\U00010000\U0001F600x", U"\U00020000"}},
        WidthCase{"beyond_uffff_after_ascii", U"abc\n\U0001F600", Width::ThirtyTwo,
                  {U"abc", U"\U0001F600"}},
        WidthCase{"last_code_point_at_the_very_end", U"a\r\n\u4e2d\U0010FFFF", Width::ThirtyTwo,
                  {U"a", U"\u4e2d\U0010FFFF"}},
        // U+14E2D and U+4E2D share their low 16 bits.
        WidthCase{"sharing_low_bits_with_bmp", U"\U00014E2D\u4e2d\n\u4e2d", Width::ThirtyTwo,
                  {U"\U00014E2D\u4e2d", U"\u4e2d"}}),
    [](const testing::TestParamInfo<WidthCase>& named) { return std::string(named.param.name); });

// The reader takes the file a piece (1 MiB) at a time; a character or a
// CR LF cut by the end of a piece must come out whole, and a bad byte in a
// later piece must be reported where it stands in the file.
constexpr std::size_t kPiece = std::size_t{1} << 20;

struct PieceEdgeCase {
    const char* name;
    std::string sequence;  // placed so that a piece ends inside it
};

class PieceEdge : public testing::TestWithParam<PieceEdgeCase> {};

TEST_P(PieceEdge, SequenceCutByThePieceEndComesOutWhole) {
    const std::string& sequence = GetParam().sequence;
    const ScratchDir dir;
    for (std::size_t before = 1; before <= sequence.size(); ++before) {
        // `before` bytes of the sequence in the first piece, the rest in the second.
        std::string bytes(kPiece - before, 'x');
        bytes[10] = '\n';
        bytes += sequence;
        bytes += "\nend";
        const ParagraphList loaded = quorvane::loadParagraphFile(dir.write("book.txt", bytes));
        const ParagraphList expected = quorvane::splitParagraphs(quorvane::decodeUtf8(bytes).text);
        ASSERT_EQ(loaded.size(), expected.size()) << before << " bytes before the edge";
        EXPECT_EQ(loaded, expected) << before << " bytes before the edge";
        EXPECT_EQ(loaded.width(), expected.width()) << before << " bytes before the edge";
        EXPECT_EQ(loaded.lineNumber(loaded.size() - 1), expected.lineNumber(expected.size() - 1))
            << before << " bytes before the edge";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Sequences, PieceEdge,
    testing::Values(PieceEdgeCase{"two_bytes", "\xC3\xA9"}, PieceEdgeCase{"three_bytes", "\xE4\xB8\xAD"},
                    PieceEdgeCase{"four_bytes", "\xF0\x9F\x98\x80"}, PieceEdgeCase{"cr_lf", "\r\nmid"},
                    PieceEdgeCase{"cr_then_blank_line", "\r\r\n"}),
    [](const testing::TestParamInfo<PieceEdgeCase>& named) { return std::string(named.param.name); });

struct PieceErrorCase {
    const char* name;
    std::string bytes;
    std::size_t line;
    std::size_t offset;
};

class PieceError : public testing::TestWithParam<PieceErrorCase> {};

TEST_P(PieceError, BadByteIsReportedWhereItStandsInTheFile) {
    const PieceErrorCase& c = GetParam();
    const ScratchDir dir;
    try {
        (void)quorvane::loadParagraphFile(dir.write("book.txt", c.bytes));
        FAIL() << "loaded";
    } catch (const ParagraphFileError& error) {
        EXPECT_EQ(error.reason(), ParagraphFileError::Reason::InvalidUtf8);
        EXPECT_EQ(error.line(), c.line);
        EXPECT_EQ(error.byteOffset(), c.offset);
    }
}

std::string lines(std::size_t count, std::size_t length) {
    std::string text;
    for (std::size_t i = 0; i < count; ++i) text += std::string(length - 1, 'y') + "\n";
    return text;
}

INSTANTIATE_TEST_SUITE_P(
    Pieces, PieceError,
    testing::Values(
        // 1024 lines of 1024 bytes fill the first piece exactly.
        PieceErrorCase{"in_the_second_piece", lines(1024, 1024) + "ab\xFF", 1025, kPiece + 2},
        PieceErrorCase{"cut_and_broken_at_the_edge",
                       lines(1023, 1024) + std::string(1022, 'z') + "\xE4\xB8" "x", 1024,
                       kPiece - 2},
        PieceErrorCase{"cut_by_the_end_of_the_file", lines(1024, 1024) + "\xF0\x9F\x98", 1025,
                       kPiece},
        PieceErrorCase{"after_a_cr_at_the_edge", lines(1023, 1024) + std::string(1023, 'z') + "\r\x80",
                       1025, kPiece}),
    [](const testing::TestParamInfo<PieceErrorCase>& named) { return std::string(named.param.name); });

TEST(ParagraphFile, DecodedTextSplitsLikeTheFile) {
    // The in-memory entry point and the file reader follow the same rules.
    const std::string bytes = "\xEF\xBB\xBF" "first\r\n\r\n  second\rthird";
    const ScratchDir dir;
    EXPECT_EQ(quorvane::loadParagraphFile(dir.write("book.txt", bytes)),
              quorvane::parseParagraphBytes(bytes, "book.txt"));
    EXPECT_EQ(quorvane::splitParagraphs(quorvane::decodeUtf8(bytes).text),
              (ParagraphList{U"\uFEFFfirst", U"  second", U"third"}));
}

// The reader sizes the store by a first reading and decodes into it at a
// second; the file may be changed by another program in between. What no
// longer fits the store is refused (more code points would be written past
// its end, a wider one cut to the store's width: U+1F600 as U+F600); what
// still fits is read as it stands at the second reading.
struct ChangeCase {
    const char* name;
    std::string sized;    // the file at the first reading
    std::string decoded;  // the file at the second
    std::optional<ParagraphList> expected;  // none: refused
};

void PrintTo(const ChangeCase& c, std::ostream* os) { *os << c.name; }

class ChangedBetweenReadings : public testing::TestWithParam<ChangeCase> {};

TEST_P(ChangedBetweenReadings, IsRefusedUnlessItStillFitsTheStore) {
    const ChangeCase& c = GetParam();
    const ScratchDir dir;
    const fs::path file = dir.write("book.txt", c.sized);
    bool changed = false;
    const auto change = [&] {
        (void)dir.write("book.txt", c.decoded);
        changed = true;
    };
    if (c.expected) {
        EXPECT_EQ(quorvane::loadParagraphFileForTest(file, change), *c.expected);
    } else {
        try {
            const ParagraphList ignored = quorvane::loadParagraphFileForTest(file, change);
            ADD_FAILURE() << "loaded " << ignored.size() << " paragraphs from a changed file";
        } catch (const ParagraphFileError& error) {
            EXPECT_EQ(error.reason(), ParagraphFileError::Reason::Unreadable);
            const std::string message = error.what();
            EXPECT_NE(message.find("book.txt"), std::string::npos) << message;
            EXPECT_NE(message.find("changed while being read"), std::string::npos) << message;
        }
    }
    EXPECT_TRUE(changed);
}

INSTANTIATE_TEST_SUITE_P(
    Files, ChangedBetweenReadings,
    testing::Values(
        ChangeCase{"grew_by_one_character", "ab\n", "ab\nc", std::nullopt},
        // The first piece as it was, the growth in the second.
        ChangeCase{"grew_past_the_first_piece", lines(1024, 1024), lines(1024, 1024) + "more\n",
                   std::nullopt},
        ChangeCase{"u1f600_for_a_16_bit_character", "\u4e2d\n", "\U0001F600\n", std::nullopt},
        ChangeCase{"16_bit_character_for_an_8_bit_one", "\u00e9\n", "\u0115\n", std::nullopt},
        ChangeCase{"u1f600_in_the_second_piece", lines(1024, 1024) + "\u4e2d\n",
                   lines(1024, 1024) + "\U0001F600\n", std::nullopt},
        ChangeCase{"other_text_of_the_same_shape", "abc\n\u4e2d\n", "xyz\n\u6587\n",
                   ParagraphList{U"xyz", U"\u6587"}},
        ChangeCase{"shrank", "abc\ndef\n", "de\n", ParagraphList{U"de"}},
        ChangeCase{"narrower_characters", "\U0001F600\u4e2d\n", "ab\n", ParagraphList{U"ab"}}),
    [](const testing::TestParamInfo<ChangeCase>& named) { return std::string(named.param.name); });

}  // namespace
