// quorvane-lookup: one lookup from the command line, with the same file
// loading and the same result text as the window. Standard C++ plus
// getopt_long; on Windows the arguments are taken in UTF-16 and turned into
// UTF-8, so the rest of the program sees the same bytes as on Linux.

#include <getopt.h>

#include <cstdio>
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
#endif

#include "lookup.h"
#include "paragraph_file.h"
#include "utf8.h"

#ifndef QUORVANE_VERSION
#error "QUORVANE_VERSION must be defined by the build"
#endif

namespace {

constexpr int kExitMatched = 0;
constexpr int kExitNoMatch = 1;
constexpr int kExitFailure = 2;

constexpr std::string_view kProgramName = "quorvane-lookup";
constexpr std::string_view kVersion = QUORVANE_VERSION;
constexpr int kDefaultLevel = 100;
constexpr std::string_view kDefaultBook = "data/book.txt";

constexpr std::string_view kUsageLine =
    "Usage: quorvane-lookup [--level 100|90|80|70] [--book PATH] [--] SENTENCE";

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
    "                 paragraph file to search (default data/book.txt)\n"
    "  -h, --help     show this help and exit\n"
    "      --version  show the version and exit\n"
    "  --             end of options; what follows is SENTENCE even if it\n"
    "                 starts with '-'\n"
    "\n"
    "Options may stand before or after SENTENCE, but not after '--'.\n"
    "\n"
    "Exit status: 0 when at least one paragraph is listed, 1 when none is,\n"
    "2 on a usage error, an empty or ill-formed SENTENCE, or a paragraph\n"
    "file that cannot be loaded.\n";

// What getopt_long returns for each option. Options without a short form
// take values above any character.
enum OptionId : int {
    kOptHelp = 'h',
    kOptLevel = 256,
    kOptBook,
    kOptVersion,
};

// A leading ':' makes a missing value come back as ':' rather than '?'.
constexpr char kShortOptions[] = ":h";

constexpr option kLongOptions[] = {
    {"level", required_argument, nullptr, kOptLevel},
    {"book", required_argument, nullptr, kOptBook},
    {"help", no_argument, nullptr, kOptHelp},
    {"version", no_argument, nullptr, kOptVersion},
    {nullptr, 0, nullptr, 0},
};

struct LookupRequest {
    int level = kDefaultLevel;
    std::string book{kDefaultBook};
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

// "--name" for a long option, "-c" for a short one.
std::string optionName(int id) {
    for (const option& entry : kLongOptions) {
        if (entry.name != nullptr && entry.val == id) return "--" + std::string(entry.name);
    }
    return id > 0 && id < 256 ? std::string{'-', static_cast<char>(id)} : std::string("?");
}

// The option as the user wrote it, without any "=VALUE".
std::string spelledOption(std::string_view arg) {
    return std::string(arg.substr(0, arg.find('=')));
}

bool isKnownOption(int id) {
    for (const option& entry : kLongOptions) {
        if (entry.name != nullptr && entry.val == id) return true;
    }
    return false;
}

// Why getopt_long gave '?': an unknown short option, an unknown or ambiguous
// long one, or a value given to an option that takes none.
std::string refusedOption(int argc, char* argv[]) {
    if (optopt != 0 && isKnownOption(optopt)) {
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

    quorvane::ParagraphList paragraphs;
    try {
        // u8path: on Windows a plain narrow path would be read in the ANSI code page.
        paragraphs = quorvane::loadParagraphFile(std::filesystem::u8path(request.book));
    } catch (const quorvane::ParagraphFileError& error) {
        writeError(error.what());
        return kExitFailure;
    }

    const std::vector<quorvane::Match> matched =
        quorvane::findMatches(paragraphs, sentence.text, request.level);
    const std::string output =
        quorvane::encodeUtf8(quorvane::formatResult(matched, request.level)) + "\n";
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

// Sets the console's output code page to UTF-8 while the program runs and
// gives the old one back after, so the console shows the UTF-8 it is sent.
class Utf8ConsoleOutput {
public:
    Utf8ConsoleOutput() : saved_(GetConsoleOutputCP()) {
        if (saved_ != 0) SetConsoleOutputCP(CP_UTF8);
    }
    ~Utf8ConsoleOutput() {
        if (saved_ != 0) SetConsoleOutputCP(saved_);
    }
    Utf8ConsoleOutput(const Utf8ConsoleOutput&) = delete;
    Utf8ConsoleOutput& operator=(const Utf8ConsoleOutput&) = delete;

private:
    UINT saved_;  // 0 when there is no console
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
    const Utf8ConsoleOutput console;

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
