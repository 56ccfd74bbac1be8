// quorvane-lookup: one lookup from the command line, with the same file
// loading and the same result text as the window. Standard C++ plus
// getopt_long; on Windows the arguments are taken in UTF-16 and turned into
// UTF-8, so the rest of the program sees the same bytes as on Linux.

#include <getopt.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

#include <nlohmann/json.hpp>

#include "book_places.h"
#include "lookup/lookup.h"
#include "match/cpu_dispatch.h"
#include "text/paragraph_file.h"
#include "text/utf8.h"

#ifndef QUORVANE_VERSION
#error "QUORVANE_VERSION must be defined by the build"
#endif
#ifndef QUORVANE_SAMPLE_FROM_PROGRAM
#error "QUORVANE_SAMPLE_FROM_PROGRAM (the installed sample, from the program's folder) must be defined by the build"
#endif

namespace {

constexpr int kExitMatched = 0;
constexpr int kExitNoMatch = 1;
constexpr int kExitFailure = 2;

constexpr std::string_view kProgramName = "quorvane-lookup";
constexpr std::string_view kVersion = QUORVANE_VERSION;
constexpr int kDefaultLevel = 100;

// One line: every line on standard error carries the program's name.
constexpr std::string_view kUsageLine = "Usage: quorvane-lookup [OPTION]... [--] SENTENCE";

constexpr std::string_view kHelpBody =
    "\n"
    "Lists every paragraph of the paragraph file that matches SENTENCE at the\n"
    "match level, in file order, as the quorvane window does, and prints the\n"
    "result text as UTF-8.\n"
    "\n"
    "Options:\n"
    "  --level LEVEL, --level=LEVEL\n"
    "                 match level: 100, 90, 80 or 70 (default 100)\n"
    "  --book PATH, --book=PATH\n"
    "                 paragraph file to search; without it the first that\n"
    "                 exists of data/book.txt in the working folder, your own\n"
    "                 collection ($XDG_DATA_HOME/quorvane/data/book.txt, by\n"
    "                 default ~/.local/share/quorvane/data/book.txt) and the\n"
    "                 installed sample\n"
    "  --top N, --top=N\n"
    "                 list only the N best-scoring paragraphs, best first,\n"
    "                 equal scores in file order; any score above 0 counts\n"
    "                 unless --level is given too\n"
    "  -n, --line-number\n"
    "                 add each paragraph's line in the file, blank lines\n"
    "                 counted, to its score line: \"[匹配度]: 88  [行]: 12\"\n"
    "  --json         print one JSON object per listed paragraph, a line each:\n"
    "                 {\"line\":12,\"score\":88,\"start\":3,\"end\":15,\"text\":\"...\"}\n"
    "                 (start and end: the best stretch, in code points, end\n"
    "                 exclusive); nothing when none is listed\n"
    "  --color[=WHEN]\n"
    "                 mark the best stretch of each paragraph in bold red:\n"
    "                 never, always or auto; --color alone is always\n"
    "                 (default auto: only when standard output is a\n"
    "                 terminal and NO_COLOR is unset or empty)\n"
    "  -h, --help     show this help and exit\n"
    "      --version  show the version and exit\n"
    "  --             end of options; what follows is SENTENCE even if it\n"
    "                 starts with '-'\n"
    "\n"
    "Options may stand before or after SENTENCE, but not after '--'. A long\n"
    "option may be shortened to any prefix that names it alone.\n"
    "\n"
    "Without --top, --json, -n and colour the output is the window's result text\n"
    "and one line feed. With --top and no --level, the no-match line names 0.\n"
    "\n"
    "Exit status: 0 when at least one paragraph is listed, 1 when none is,\n"
    "2 on a usage error, an empty or ill-formed SENTENCE, or a paragraph\n"
    "file that cannot be loaded.\n"
    "\n"
    "Environment: QUORVANE_CPU=baseline, avx2 or avx512 runs the matcher on no\n"
    "more than those instructions (never more than the processor has); the\n"
    "result is the same. QUORVANE_CPU_REPORT set and not empty prints the\n"
    "instructions used on standard error.\n";

// What getopt_long returns for each option. Options without a short form
// take values above any character.
enum OptionId : int {
    kOptHelp = 'h',
    kOptLineNumber = 'n',
    kOptLevel = 256,
    kOptBook,
    kOptVersion,
    kOptTop,
    kOptJson,
    kOptColor,
};

// A leading ':' makes a missing value come back as ':' rather than '?'.
constexpr char kShortOptions[] = ":hn";

constexpr option kLongOptions[] = {
    {"level", required_argument, nullptr, kOptLevel},
    {"book", required_argument, nullptr, kOptBook},
    {"top", required_argument, nullptr, kOptTop},
    {"line-number", no_argument, nullptr, kOptLineNumber},
    {"json", no_argument, nullptr, kOptJson},
    {"color", optional_argument, nullptr, kOptColor},
    {"help", no_argument, nullptr, kOptHelp},
    {"version", no_argument, nullptr, kOptVersion},
    {nullptr, 0, nullptr, 0},
};

enum class ColorWhen { Never, Always, Auto };

struct LookupRequest {
    std::optional<int> level;  // kDefaultLevel, or any score with --top, when not given
    std::optional<std::size_t> top;
    bool line_numbers = false;
    bool json = false;
    ColorWhen color = ColorWhen::Auto;
    std::optional<std::string> book;  // as given; nullopt: the default places
    std::string sentence;  // raw bytes, checked as UTF-8 later
};

struct HelpRequest {};
struct VersionRequest {};

struct UsageError {
    std::string message;
};

using ParsedArguments = std::variant<LookupRequest, HelpRequest, VersionRequest, UsageError>;

std::optional<int> parseLevel(std::string_view text) {
    // Only the exact decimal spelling is accepted, so "090" or "+90" is refused.
    for (const int level : quorvane::kMatchLevels) {
        if (text == std::to_string(level)) return level;
    }
    return std::nullopt;
}

// A whole number of 1 or more, in plain decimal digits.
std::optional<std::size_t> parseTop(std::string_view text) {
    std::size_t top = 0;
    const char* const end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, top);
    if (text.empty() || text.front() == '-' || error != std::errc() || stop != end || top == 0) {
        return std::nullopt;
    }
    return top;
}

std::optional<ColorWhen> parseColorWhen(std::string_view text) {
    if (text == "never") return ColorWhen::Never;
    if (text == "always") return ColorWhen::Always;
    if (text == "auto") return ColorWhen::Auto;
    return std::nullopt;
}

// The row of kLongOptions for `id`, nullptr when it has none.
const option* longOptionOf(int id) {
    for (const option& entry : kLongOptions) {
        if (entry.name != nullptr && entry.val == id) return &entry;
    }
    return nullptr;
}

// "--name" for a long option, "-c" for a short one.
std::string optionName(int id) {
    if (const option* const entry = longOptionOf(id)) return "--" + std::string(entry->name);
    return id > 0 && id < 256 ? std::string{'-', static_cast<char>(id)} : std::string("?");
}

// The option as the user wrote it, without any "=VALUE".
std::string spelledOption(std::string_view arg) {
    return std::string(arg.substr(0, arg.find('=')));
}

// Why getopt_long gave '?': an unknown short option, an unknown or ambiguous
// long one, or a value given to an option that takes none.
std::string refusedOption(int argc, char* argv[]) {
    if (optopt != 0 && longOptionOf(optopt) != nullptr) {
        return "option '" + optionName(optopt) + "' takes no value";
    }
    if (optopt != 0) return "unknown option '" + optionName(optopt) + "'";
    const int at = optind - 1;
    if (at > 0 && at < argc) return "unknown option '" + spelledOption(argv[at]) + "'";
    return "unknown option";
}

// GNU style: options may stand anywhere before "--"; getopt_long moves the
// other arguments behind them. The first problem found, left to right, is
// the one reported. Reorders argv.
ParsedArguments parseArguments(int argc, char* argv[]) {
    LookupRequest request;
    opterr = 0;  // its messages lack our prefix; ours are printed instead
    optind = 1;

    int id = 0;
    while ((id = getopt_long(argc, argv, kShortOptions, kLongOptions, nullptr)) != -1) {
        const std::string_view value = optarg != nullptr ? std::string_view(optarg) : "";
        switch (id) {
        case kOptLevel: {
            const std::optional<int> level = parseLevel(value);
            if (!level) {
                return UsageError{"match level must be 100, 90, 80 or 70, not '" +
                                  std::string(value) + "'"};
            }
            request.level = *level;
            break;
        }
        case kOptBook:
            if (value.empty()) return UsageError{"option '--book' needs a non-empty PATH"};
            request.book = std::string(value);
            break;
        case kOptTop: {
            const std::optional<std::size_t> top = parseTop(value);
            if (!top) {
                return UsageError{"option '--top' needs a whole number of 1 or more, not '" +
                                  std::string(value) + "'"};
            }
            request.top = *top;
            break;
        }
        case kOptLineNumber:
            request.line_numbers = true;
            break;
        case kOptJson:
            request.json = true;
            break;
        case kOptColor: {
            // Without "=WHEN" it means always, as in grep.
            const std::optional<ColorWhen> when =
                optarg == nullptr ? std::optional(ColorWhen::Always) : parseColorWhen(value);
            if (!when) {
                return UsageError{"option '--color' takes never, always or auto, not '" +
                                  std::string(value) + "'"};
            }
            request.color = *when;
            break;
        }
        case kOptHelp:
            return HelpRequest{};
        case kOptVersion:
            return VersionRequest{};
        case ':':
            return UsageError{"option '" + optionName(optopt) + "' needs a value"};
        default:
            return UsageError{refusedOption(argc, argv)};
        }
    }

    const int positional = argc - optind;
    if (positional <= 0) return UsageError{"missing SENTENCE"};
    if (positional > 1) {
        return UsageError{"expected one SENTENCE, got " + std::to_string(positional) +
                          " (quote a sentence that holds spaces)"};
    }
    request.sentence = argv[optind];
    return request;
}

// Every line on standard error names the program first.
void writeError(std::string_view message) {
    const std::string line = std::string(kProgramName) + ": " + std::string(message) + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

std::string hexByte(unsigned char byte) {
    constexpr std::string_view digits = "0123456789ABCDEF";
    return {'0', 'x', digits[byte >> 4U], digits[byte & 0x0FU]};
}

// Writes the whole buffer; false when stdout refused some of it.
bool writeStdout(std::string_view bytes) {
    return std::fwrite(bytes.data(), 1, bytes.size(), stdout) == bytes.size() &&
           std::fflush(stdout) == 0;
}

// SGR bold red around the best stretch, and back to normal, as grep marks a match.
constexpr std::u32string_view kMarkStart = U"\x1b[1;31m";
constexpr std::u32string_view kMarkEnd = U"\x1b[m";

bool colorWanted(ColorWhen when) {
    if (when != ColorWhen::Auto) return when == ColorWhen::Always;
#ifdef _WIN32
    const bool terminal = _isatty(_fileno(stdout)) != 0;
#else
    const bool terminal = isatty(fileno(stdout)) != 0;
#endif
    const char* const no_color = std::getenv("NO_COLOR");
    return terminal && (no_color == nullptr || *no_color == '\0');
}

// The window's result text with, as asked, each best stretch marked and
// each paragraph's line number added to its score line; built in one pass
// along the text, as a result can hold many thousands of entries.
std::u32string formatEntries(const std::vector<quorvane::Match>& matched, int level, bool mark,
                             bool line_numbers) {
    std::u32string plain = quorvane::formatResult(matched, level);  // not const: returned as it is when nothing is added
    if (matched.empty() || (!mark && !line_numbers)) return plain;
    const std::vector<quorvane::Stretch> stretches = quorvane::stretchesInResult(matched);
    std::u32string text;
    std::size_t copied = 0;  // plain[0, copied) is in text
    const auto copyUpTo = [&](std::size_t pos) {
        text.append(plain, copied, pos - copied);
        copied = pos;
    };
    for (std::size_t i = 0; i < matched.size(); ++i) {
        const quorvane::Stretch at = stretches[i];
        if (line_numbers) {
            // A paragraph holds no line feed, so the last one before its
            // stretch ends the score line.
            copyUpTo(plain.rfind(U'\n', at.start));
            text.append(quorvane::decodeUtf8("  [行]: " + std::to_string(matched[i].line)).text);
        }
        if (mark && at.start < at.end) {
            copyUpTo(at.start);
            text.append(kMarkStart);
            copyUpTo(at.end);
            text.append(kMarkEnd);
        }
    }
    copyUpTo(plain.size());
    return text;
}

// One JSON object a line per match, keys in a fixed order.
std::string formatJsonLines(const std::vector<quorvane::Match>& matched) {
    std::string lines;
    for (const quorvane::Match& match : matched) {
        nlohmann::ordered_json object;
        object["line"] = match.line;
        object["score"] = match.score;
        object["start"] = match.stretch.start;
        object["end"] = match.stretch.end;
        object["text"] = quorvane::encodeUtf8(match.paragraph.str());
        lines += object.dump() + "\n";
    }
    return lines;
}

int runLookup(const LookupRequest& request) {
    if (request.sentence.empty()) {
        writeError(quorvane::encodeUtf8(quorvane::kEmptyQueryWarning));
        return kExitFailure;
    }

    const quorvane::Utf8Decoded sentence = quorvane::decodeUtf8(request.sentence);
    if (!sentence.ok()) {
        const std::size_t offset = *sentence.error_offset;
        writeError("SENTENCE is not valid UTF-8 at byte offset " + std::to_string(offset) +
                   " (byte " + hexByte(static_cast<unsigned char>(request.sentence[offset])) +
                   ")");
        return kExitFailure;
    }

    // A path given is used, and named, as it was given; a default one in full.
    std::filesystem::path book;
    if (request.book) {
        // u8path: on Windows a plain narrow path would be read in the ANSI code page.
        book = std::filesystem::u8path(*request.book);
    } else {
        const std::vector<quorvane::cli::BookPlace> places =
            quorvane::cli::defaultBookPlaces(std::filesystem::u8path(QUORVANE_SAMPLE_FROM_PROGRAM));
        const quorvane::cli::BookPlace* const found = quorvane::cli::firstPresent(places);
        if (found == nullptr) {
            writeError(quorvane::cli::noBookMessage(places));
            return kExitFailure;
        }
        book = found->path;
    }
    quorvane::ParagraphList paragraphs;
    try {
        paragraphs = quorvane::loadParagraphFile(book);
    } catch (const quorvane::ParagraphFileError& error) {
        writeError(error.what());
        return kExitFailure;
    }

    // A diagnostic for whoever checks which instructions run (the CI under
    // processor emulation, a user's bug report): one line on standard error.
    if (const char* report = std::getenv("QUORVANE_CPU_REPORT"); report != nullptr && *report != '\0') {
        writeError("instructions " + std::string(quorvane::cpu::nameOf(quorvane::cpu::activeLevel())) +
                   " (the processor runs " +
                   std::string(quorvane::cpu::nameOf(quorvane::cpu::processorLevel())) + ")");
    }

    // With --top and no level any score above 0 counts, and the no-match
    // line says so: "...大于0...".
    const int level = request.level.value_or(request.top ? 0 : kDefaultLevel);
    const std::vector<quorvane::Match> matched =
        request.top ? quorvane::findTopMatches(paragraphs, sentence.text, *request.top, level)
                    : quorvane::findMatches(paragraphs, sentence.text, level);
    const std::string output =
        request.json ? formatJsonLines(matched)
                     : quorvane::encodeUtf8(formatEntries(matched, level,
                                                          colorWanted(request.color),
                                                          request.line_numbers)) +
                           "\n";
    if (!writeStdout(output)) {
        writeError("cannot write the result to standard output");
        return kExitFailure;
    }
    return matched.empty() ? kExitNoMatch : kExitMatched;
}

int run(int argc, char* argv[]) {
    try {
        const ParsedArguments parsed = parseArguments(argc, argv);

        if (const auto* error = std::get_if<UsageError>(&parsed)) {
            writeError(error->message);
            writeError(kUsageLine);
            writeError("Try 'quorvane-lookup --help' for more information.");
            return kExitFailure;
        }
        if (std::holds_alternative<HelpRequest>(parsed)) {
            const std::string help = std::string(kUsageLine) + "\n" + std::string(kHelpBody);
            return writeStdout(help) ? kExitMatched : kExitFailure;
        }
        if (std::holds_alternative<VersionRequest>(parsed)) {
            const std::string version =
                std::string(kProgramName) + " " + std::string(kVersion) + "\n";
            return writeStdout(version) ? kExitMatched : kExitFailure;
        }
        return runLookup(std::get<LookupRequest>(parsed));
    } catch (const std::exception& error) {
        // Out of memory or the like: still one line and a failure status.
        writeError(error.what());
        return kExitFailure;
    }
}

#ifdef _WIN32

// While the program runs, the console (when stdout is one) takes UTF-8 and
// reads ANSI colour sequences as colours, as terminals elsewhere do; both
// settings are given back after.
class ConsoleForOutput {
public:
    ConsoleForOutput() : saved_code_page_(GetConsoleOutputCP()) {
        if (saved_code_page_ != 0) SetConsoleOutputCP(CP_UTF8);
        if (out_ != INVALID_HANDLE_VALUE && GetConsoleMode(out_, &saved_mode_) != 0) {
            mode_saved_ = SetConsoleMode(out_, saved_mode_ | kVirtualTerminal) != 0;
        }
    }
    ~ConsoleForOutput() {
        if (mode_saved_) SetConsoleMode(out_, saved_mode_);
        if (saved_code_page_ != 0) SetConsoleOutputCP(saved_code_page_);
    }
    ConsoleForOutput(const ConsoleForOutput&) = delete;
    ConsoleForOutput& operator=(const ConsoleForOutput&) = delete;

private:
    static constexpr DWORD kVirtualTerminal = 0x0004;  // ENABLE_VIRTUAL_TERMINAL_PROCESSING
    UINT saved_code_page_;                              // 0 when there is no console
    HANDLE out_ = GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD saved_mode_ = 0;
    bool mode_saved_ = false;  // older consoles refuse the mode; then nothing changes
};

// UTF-16 to UTF-8; nullopt for text that is not valid UTF-16 (a lone surrogate).
std::optional<std::string> toUtf8(const wchar_t* wide) {
    const int size = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide, -1, nullptr, 0,
                                         nullptr, nullptr);
    if (size <= 0) return std::nullopt;
    std::string bytes(static_cast<std::size_t>(size), '\0');
    if (WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide, -1, bytes.data(), size, nullptr,
                            nullptr) != size) {
        return std::nullopt;
    }
    bytes.pop_back();  // the converted terminator
    return bytes;
}

#endif

}  // namespace

#ifdef _WIN32

// The narrow argv of Windows is in the ANSI code page, which cannot hold
// most Chinese text; the wide one holds every argument as typed.
int wmain(int argc, wchar_t* wargv[]) {
    // Text mode would turn every "\n" into "\r\n"; the output is exact bytes.
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    const ConsoleForOutput console;

    std::vector<std::string> args;
    for (int i = 0; i < argc; ++i) {
        std::optional<std::string> arg = toUtf8(wargv[i]);
        if (!arg) {
            writeError("argument " + std::to_string(i) + " is not valid UTF-16");
            return kExitFailure;
        }
        args.push_back(std::move(*arg));
    }
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    return run(argc, argv.data());
}

#else

int main(int argc, char* argv[]) { return run(argc, argv); }

#endif
