// Inputs nobody means to give: control characters, separators that are not
// line ends, a bad byte at the very end of a large file, things in place of
// the paragraph file that are not files, a file the user may not read,
// enormous or odd sentences, and millions of blank lines. Each must give the
// right answer or a clear refusal.

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#if defined(__unix__) || defined(__APPLE__)
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#define QUORVANE_POSIX 1
#ifndef __GLIBC__
extern char** environ;  // glibc declares it in unistd.h
#endif
#endif

#include "lookup.h"
#include "paragraph_file.h"
#include "scratch_dir.h"
#include "utf8.h"

namespace fs = std::filesystem;
using quorvane::ParagraphFileError;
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
                                   int level) {
    std::vector<std::u32string> out;
    for (const quorvane::Match& match : quorvane::findMatches(paragraphs, sentence, level)) {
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

class OddSentences : public testing::TestWithParam<OddSentenceCase> {};

TEST_P(OddSentences, AreTakenAsTyped) {
    const OddSentenceCase& c = GetParam();
    for (const int level : quorvane::kMatchLevels) {
        EXPECT_EQ(listed(smallBook(), c.sentence, level), c.listed) << "level " << level;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Sentences, OddSentences,
    testing::Values(
        OddSentenceCase{"one_space", U" ", {U"Pellatine 的钟声每晚敲九下。"}},
        OddSentenceCase{"ideographic_spaces", U"\u3000\u3000", {U"\u3000\u3000缩进的一行。"}},
        OddSentenceCase{"tab", U"\t", {U"制表\t之后。"}},
        // Half of it is in the paragraph with one space: 50, below every level.
        OddSentenceCase{"two_spaces", U"  ", {}},
        OddSentenceCase{"white_space_of_every_kind", U" \t\u3000\u00A0\u2003", {}},
        // The mark is kept as part of the first line, so it is found there.
        OddSentenceCase{"byte_order_mark", U"\uFEFF", {U"\uFEFF书读到一半合上，剩下的一半会在梦里自己翻页。"}},
        OddSentenceCase{"byte_order_marks", U"\uFEFF\uFEFF", {}}),
    [](const testing::TestParamInfo<OddSentenceCase>& named) { return std::string(named.param.name); });

TEST(HostileSentence, HundredThousandCharactersMatchNothingShorter) {
    // Every paragraph lies verbatim inside the sentence, but each is shorter
    // than it, so none is listed at any level.
    std::u32string sentence;
    while (sentence.size() < 100000) {
        for (const auto& paragraph : smallBook()) sentence += codePoints(paragraph);
    }
    sentence.resize(100000);
    for (const int level : quorvane::kMatchLevels) {
        EXPECT_EQ(quorvane::lookupText(smallBook(), sentence, level), noMatchLine(level));
    }
    EXPECT_EQ(quorvane::lookupText(smallBook(), std::u32string(100000, U'书'), 70), noMatchLine(70));
}

// ---------------------------------------------------------------------------
// Files that are huge in number of lines or bad only at the very end.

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

struct LastByteCase {
    const char* name;
    std::string ending;  // written after the large, valid part
    std::size_t bad_from_end;  // where the bad sequence starts, counted back from the end
    std::size_t extra_lines;   // line ends inside `ending` before the bad sequence
};

class InvalidAtTheVeryEnd : public testing::TestWithParam<LastByteCase> {};

TEST_P(InvalidAtTheVeryEnd, RefusesTheWholeLargeFile) {
    const LastByteCase& c = GetParam();
    // About 4 MB: Chinese lines, ending in LF and CR LF by turns.
    static const std::string valid_part = [] {
        std::string bytes;
        for (int i = 0; bytes.size() < (4U << 20); ++i) {
            bytes += "第" + std::to_string(i) + "行，书读到一半合上。" + (i % 2 == 0 ? "\n" : "\r\n");
        }
        return bytes;
    }();
    static const std::size_t valid_lines = 1 + static_cast<std::size_t>(
        std::count(valid_part.begin(), valid_part.end(), '\n'));
    const ScratchDir scratch;
    const fs::path file = scratch.write("book.txt", valid_part + c.ending);
    const std::size_t size = valid_part.size() + c.ending.size();
    try {
        const ParagraphList partial = quorvane::loadParagraphFile(file);
        FAIL() << "loaded " << partial.size() << " paragraphs of a file that ends badly";
    } catch (const ParagraphFileError& error) {
        EXPECT_EQ(error.reason(), ParagraphFileError::Reason::InvalidUtf8);
        EXPECT_EQ(error.byteOffset(), size - c.bad_from_end);
        EXPECT_EQ(error.line(), valid_lines + c.extra_lines);
        EXPECT_NE(std::string(error.what()).find("byte offset " + std::to_string(size - c.bad_from_end)),
                  std::string::npos)
            << error.what();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Endings, InvalidAtTheVeryEnd,
    testing::Values(LastByteCase{"stray_continuation_byte", "尾\x80", 1, 0},
                    LastByteCase{"byte_ff", "\xFF", 1, 0},
                    LastByteCase{"lone_lead_byte", "ab\xC3", 1, 0},
                    LastByteCase{"three_byte_sequence_cut_short", "\xE4\xB8", 2, 0},
                    LastByteCase{"four_byte_sequence_cut_short", "x\xF0\x9F\x98", 3, 0},
                    LastByteCase{"after_a_lone_carriage_return", "末\r\xFF", 1, 1}),
    [](const testing::TestParamInfo<LastByteCase>& named) { return std::string(named.param.name); });

// ---------------------------------------------------------------------------
// Things in place of the paragraph file.

enum class Stand { Directory, DanglingLink, LinkLoop, LinkToDirectory, TrailingSlash, Fifo, Device };

struct StandInCase {
    const char* name;
    Stand stand;
    ParagraphFileError::Reason reason;
};

#ifdef _WIN32
// Windows finds the file behind the trailing separator, then cannot open it.
constexpr ParagraphFileError::Reason kTrailingSlashReason = ParagraphFileError::Reason::Unreadable;
#else
constexpr ParagraphFileError::Reason kTrailingSlashReason = ParagraphFileError::Reason::Missing;
#endif

class NotAFile : public testing::TestWithParam<StandInCase> {};

TEST_P(NotAFile, IsRefusedWithoutReading) {
    const StandInCase& c = GetParam();
    const ScratchDir scratch;
    fs::path book = scratch.path() / "book.txt";
    std::error_code made;
    switch (c.stand) {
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

INSTANTIATE_TEST_SUITE_P(
    StandIns, NotAFile,
    testing::Values(
        StandInCase{"directory", Stand::Directory, ParagraphFileError::Reason::NotRegularFile},
        StandInCase{"dangling_link", Stand::DanglingLink, ParagraphFileError::Reason::Missing},
        StandInCase{"link_loop", Stand::LinkLoop, ParagraphFileError::Reason::Unreadable},
        StandInCase{"link_to_directory", Stand::LinkToDirectory,
                    ParagraphFileError::Reason::NotRegularFile},
        StandInCase{"file_named_as_a_folder", Stand::TrailingSlash, kTrailingSlashReason},
        StandInCase{"named_pipe", Stand::Fifo, ParagraphFileError::Reason::NotRegularFile},
        StandInCase{"character_device", Stand::Device, ParagraphFileError::Reason::NotRegularFile}),
    [](const testing::TestParamInfo<StandInCase>& named) { return std::string(named.param.name); });

// ---------------------------------------------------------------------------
// The lookup command on files it may not read, and on a huge sentence.

// Linux only: spawns processes and changes users through POSIX calls.
#ifdef QUORVANE_POSIX

struct Outcome {
    int status = -1;  // exit status, -1 when it did not exit normally
    std::string out;
    std::string err;
};

std::string readAll(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Runs argv[0] (looked up in PATH) with its output in files of `scratch`.
Outcome runCommand(const std::vector<std::string>& argv, const ScratchDir& scratch) {
    const std::string out_file = (scratch.path() / "stdout").string();
    const std::string err_file = (scratch.path() / "stderr").string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<char*> args;
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    Outcome run;
    if (spawned != 0) return run;
    int wait_status = 0;
    if (waitpid(pid, &wait_status, 0) == pid && WIFEXITED(wait_status)) {
        run.status = WEXITSTATUS(wait_status);
    }
    run.out = readAll(out_file);
    run.err = readAll(err_file);
    return run;
}

// The command prefix that runs a program as a user without privileges:
// nothing when this process has none, setpriv to "nobody" when it is root.
// Empty optional when neither works here.
std::optional<std::vector<std::string>> unprivileged(const ScratchDir& scratch) {
    if (geteuid() != 0) return std::vector<std::string>{};
    const std::vector<std::string> prefix = {"setpriv", "--reuid=65534", "--regid=65534",
                                             "--clear-groups", "--"};
    std::vector<std::string> probe = prefix;
    probe.insert(probe.end(), {QUORVANE_LOOKUP_BIN, "--help"});
    if (runCommand(probe, scratch).status != 0) return std::nullopt;
    return prefix;
}

enum class Denial { FileMode, FolderMode };

struct DeniedCase {
    const char* name;
    Denial denial;
};

class UnreadableBook : public testing::TestWithParam<DeniedCase> {};

TEST_P(UnreadableBook, LookupRefusesItOnOneLine) {
    const ScratchDir scratch;
    // Others may pass through the folders on the way, and no more.
    const fs::perms passable = fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec;
    fs::permissions(scratch.path(), passable);
    const auto prefix = unprivileged(scratch);
    if (!prefix) {
        GTEST_SKIP() << "running as root and cannot run " << QUORVANE_LOOKUP_BIN
                     << " as an unprivileged user (setpriv missing or refused, or the program"
                        " out of that user's reach)";
    }
    const fs::path book = scratch.write(fs::path("shelf") / "book.txt", "书读到一半合上\n");
    if (GetParam().denial == Denial::FileMode) {
        fs::permissions(scratch.path() / "shelf", passable);
        fs::permissions(book, fs::perms::none);
    } else {
        fs::permissions(scratch.path() / "shelf", fs::perms::none);
    }

    std::vector<std::string> command = *prefix;
    command.insert(command.end(), {QUORVANE_LOOKUP_BIN, "--book", book.string(), "书读到"});
    const Outcome run = runCommand(command, scratch);
    if (GetParam().denial == Denial::FolderMode) {
        fs::permissions(scratch.path() / "shelf", fs::perms::owner_all);
    }
    EXPECT_EQ(run.status, 2) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_EQ(run.err.rfind("quorvane-lookup: ", 0), 0U) << run.err;
    EXPECT_NE(run.err.find(book.string()), std::string::npos) << run.err;
}

INSTANTIATE_TEST_SUITE_P(Denials, UnreadableBook,
                         testing::Values(DeniedCase{"file_without_read_permission", Denial::FileMode},
                                         DeniedCase{"folder_without_search_permission",
                                                    Denial::FolderMode}),
                         [](const testing::TestParamInfo<DeniedCase>& named) {
                             return std::string(named.param.name);
                         });

TEST(HostileSentence, LookupCommandTakesAHundredThousandCharacterArgument) {
    // 100,000 ASCII characters fit in one argument (Linux allows 128 KiB).
    const ScratchDir scratch;
    const fs::path book = scratch.write("book.txt", "Pellatine rings nine bells.\n");
    const Outcome run = runCommand(
        {QUORVANE_LOOKUP_BIN, "--level", "70", "--book", book.string(), std::string(100000, 'P')},
        scratch);
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_EQ(run.out, quorvane::encodeUtf8(noMatchLine(70)) + "\n");
    EXPECT_EQ(run.err, "");
}

#endif  // QUORVANE_POSIX

}  // namespace
