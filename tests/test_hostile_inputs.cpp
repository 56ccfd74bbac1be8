// Inputs nobody means to give: control characters, separators that are not
// line ends, enormous or odd sentences, and millions of blank lines. Each
// must give the right answer. (Files that are refused are tested with the
// paragraph file; the command's refusals with the programs.)

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "lookup/lookup.h"
#include "text/paragraph_file.h"
#include "text/utf8.h"
#include "level_params.h"

using quorvane::ParagraphList;

namespace {

// The code points of a listed or stored paragraph, whatever view holds them.
template <class Paragraph>
std::u32string codePoints(const Paragraph& paragraph) {
    std::u32string out;
    for (std::size_t i = 0; i < paragraph.size(); ++i) out.push_back(paragraph[i]);
    return out;
}

std::vector<std::u32string> listed(const ParagraphList& paragraphs, std::u32string_view sentence,
                                   int level, quorvane::cpu::Level cpu = quorvane::cpu::activeLevel()) {
    std::vector<std::u32string> out;
    for (const quorvane::Match& match : quorvane::findMatches(paragraphs, sentence, level, cpu)) {
        out.push_back(codePoints(match.paragraph));
    }
    return out;
}

std::u32string decoded(std::string_view bytes) {
    const quorvane::Utf8Decoded text = quorvane::decodeUtf8(bytes);
    EXPECT_TRUE(text.ok());
    return text.text;
}

std::u32string noMatchLine(int level) {
    return U"未匹配到任何相似度大于" + decoded(std::to_string(level)) + U"的句子.";
}


// ---------------------------------------------------------------------------
// Characters that are text, however odd.

TEST(HostileText, ControlCharactersStayInsideParagraphsAsTheyStand) {
    // Every C0 control but the two line ends, DEL, every C1 control, and NUL
    // runs and an escape sequence, each inside an otherwise plain line.
    std::vector<std::string> lines;
    for (int c = 0; c < 0x20; ++c) {
        if (c != '\n' && c != '\r') lines.push_back("x" + std::string(1, static_cast<char>(c)) + "y");
    }
    lines.emplace_back("x\x7Fy");
    for (char32_t c = 0x80; c <= 0x9F; ++c) lines.push_back("x" + quorvane::encodeUtf8({&c, 1}) + "y");
    lines.emplace_back("x\0\0\0y", 5);
    lines.emplace_back("x\x1B[31mred\x1B[0my");
    std::string file;
    for (const std::string& line : lines) file += line + "\n";

    const ParagraphList paragraphs = quorvane::parseParagraphBytes(file, "book.txt");
    ASSERT_EQ(paragraphs.size(), lines.size());
    const std::vector<std::u32string> shown = listed(paragraphs, U"x", 100);
    ASSERT_EQ(shown.size(), lines.size());
    // The result text holds each line whole, as one entry's second line.
    const std::string text = quorvane::encodeUtf8(quorvane::lookupText(paragraphs, U"x", 100)) + "\n";
    for (std::size_t i = 0; i < lines.size(); ++i) {
        EXPECT_EQ(quorvane::encodeUtf8(shown[i]), lines[i]) << "line " << i;
        EXPECT_NE(text.find("\n[内容]: " + lines[i] + "\n"), std::string::npos) << "line " << i;
    }
}

TEST(HostileText, SeparatorsAndDirectionMarksAreNotLineEnds) {
    // U+2028, U+2029 and U+0085 end lines elsewhere, not here; direction
    // marks and isolates are ordinary characters, even alone on a line.
    const std::u32string with_separators = U"前\u2028后\u2029末\u0085尾";
    const std::u32string right_to_left = U"\u200F\u202Eevil\u202C \u061C\u2066iso\u2069\u200E";
    const std::string file = quorvane::encodeUtf8(with_separators + U"\n" + right_to_left +
                                                  U"\n\u2028\u0085\u2029\n\u200F\n");
    const ParagraphList paragraphs = quorvane::parseParagraphBytes(file, "book.txt");
    EXPECT_EQ(paragraphs, (ParagraphList{with_separators, right_to_left, U"\u200F"}));

    EXPECT_EQ(quorvane::lookupText(paragraphs, U"后\u2029末", 100),
              U"[匹配度]: 100\n[内容]: " + with_separators);
    EXPECT_EQ(listed(paragraphs, U"\u200F", 100),
              (std::vector<std::u32string>{right_to_left, U"\u200F"}));
}

// ---------------------------------------------------------------------------
// Sentences nobody types.

// The sample's shape: Chinese lines, one starting with a byte-order mark,
// some holding spaces of different kinds.
const ParagraphList& smallBook() {
    static const ParagraphList book = quorvane::parseParagraphBytes(
        quorvane::encodeUtf8(U"\uFEFF书读到一半合上，剩下的一半会在梦里自己翻页。\n"
                             U"借来的书读得最快，因为它总有归还的日子。\n"
                             U"Pellatine 的钟声每晚敲九下。\n"
                             U"\u3000\u3000缩进的一行。\n"
                             U"制表\t之后。\n"),
        "book.txt");
    return book;
}

struct OddSentenceCase {
    const char* name;
    std::u32string sentence;
    std::vector<std::u32string> listed;  // the same at every level
};

class OddSentences : public test_support::CaseAtLevel<OddSentenceCase> {};

TEST_P(OddSentences, AreTakenAsTyped) {
    const OddSentenceCase& c = testCase();
    for (const int level : quorvane::kMatchLevels) {
        EXPECT_EQ(listed(smallBook(), c.sentence, level, cpu()), c.listed) << "level " << level;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Sentences, OddSentences,
    test_support::atEveryLevelHere(testing::Values(
        OddSentenceCase{"one_space", U" ", {U"Pellatine 的钟声每晚敲九下。"}},
        OddSentenceCase{"ideographic_spaces", U"\u3000\u3000", {U"\u3000\u3000缩进的一行。"}},
        OddSentenceCase{"tab", U"\t", {U"制表\t之后。"}},
        // Half of it is in the paragraph with one space: 50, below every level.
        OddSentenceCase{"two_spaces", U"  ", {}},
        OddSentenceCase{"white_space_of_every_kind", U" \t\u3000\u00A0\u2003", {}},
        // The mark is kept as part of the first line, so it is found there.
        OddSentenceCase{"byte_order_mark", U"\uFEFF", {U"\uFEFF书读到一半合上，剩下的一半会在梦里自己翻页。"}},
        OddSentenceCase{"byte_order_marks", U"\uFEFF\uFEFF", {}})),
    test_support::namedWithLevel<OddSentenceCase>());

class HostileSentence : public test_support::AtLevel {};

TEST_P(HostileSentence, HundredThousandCharactersMatchNothingShorter) {
    // Every paragraph lies verbatim inside the sentence, but each is shorter
    // than it, so none is listed at any level.
    std::u32string sentence;
    while (sentence.size() < 100000) {
        for (const auto& paragraph : smallBook()) sentence += codePoints(paragraph);
    }
    sentence.resize(100000);
    for (const int level : quorvane::kMatchLevels) {
        EXPECT_EQ(quorvane::lookupText(smallBook(), sentence, level, cpu()), noMatchLine(level));
    }
    EXPECT_EQ(quorvane::lookupText(smallBook(), std::u32string(100000, U'书'), 70, cpu()),
              noMatchLine(70));
}

INSTANTIATE_TEST_SUITE_P(Levels, HostileSentence, test_support::everyLevelHere(),
                         test_support::levelParamName);

// ---------------------------------------------------------------------------
// Files that are huge in number of lines.

struct BlankCase {
    const char* name;
    std::string line;   // repeated ten million times, then `tail`
    std::string tail;
    std::vector<std::u32string> expected;
};

class TenMillionBlankLines : public testing::TestWithParam<BlankCase> {};

TEST_P(TenMillionBlankLines, LeaveOnlyTheTextAfterThem) {
    const BlankCase& c = GetParam();
    std::string bytes;
    bytes.reserve(c.line.size() * 10'000'000 + c.tail.size());
    for (int i = 0; i < 10'000'000; ++i) bytes += c.line;
    bytes += c.tail;
    const ParagraphList paragraphs = quorvane::parseParagraphBytes(bytes, "book.txt");
    std::vector<std::u32string> got;
    for (const auto& paragraph : paragraphs) got.push_back(codePoints(paragraph));
    EXPECT_EQ(got, c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, TenMillionBlankLines,
    testing::Values(BlankCase{"line_feeds", "\n", "", {}},
                    BlankCase{"lone_carriage_returns", "\r", "", {}},
                    BlankCase{"spaces_and_crlf", " \t\r\n", "尾", {U"尾"}},
                    BlankCase{"ideographic_spaces", "\xE3\x80\x80\n", "\n尾\n", {U"尾"}}),
    [](const testing::TestParamInfo<BlankCase>& named) { return std::string(named.param.name); });

}  // namespace
