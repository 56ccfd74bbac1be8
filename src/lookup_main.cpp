// quorvane-lookup: one lookup from the command line, with the same file
// loading and the same result text as the window. Standard C++ only.

#include <cstdio>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

#include "lookup.h"
#include "paragraph_file.h"
#include "utf8.h"

namespace {

constexpr int kExitMatched = 0;
constexpr int kExitNoMatch = 1;
constexpr int kExitFailure = 2;

constexpr std::string_view kProgramName = "quorvane-lookup";
constexpr int kDefaultLevel = 100;
constexpr std::string_view kDefaultBook = "data/book.txt";

constexpr std::string_view kUsageLine =
    "Usage: quorvane-lookup [--level 100|90|80|70] [--book PATH] [--] SENTENCE\n";

constexpr std::string_view kHelpBody =
    "\n"
    "Lists every paragraph of the paragraph file that matches SENTENCE at the\n"
    "match level, in file order, as the quorvane window does, and prints the\n"
    "result text as UTF-8.\n"
    "\n"
    "Options:\n"
    "  --level LEVEL  match level: 100, 90, 80 or 70 (default 100)\n"
    "  --book PATH    paragraph file to search (default data/book.txt)\n"
    "  -h, --help     show this help and exit\n"
    "  --             end of options; what follows is SENTENCE even if it\n"
    "                 starts with '-'\n"
    "\n"
    "Exit status: 0 when at least one paragraph is listed, 1 when none is,\n"
    "2 on a usage error, an empty or ill-formed SENTENCE, or a paragraph\n"
    "file that cannot be loaded.\n";

struct LookupRequest {
    int level = kDefaultLevel;
    std::string book{kDefaultBook};
    std::string sentence;  // raw bytes, checked as UTF-8 later
};

struct HelpRequest {};

struct UsageError {
    std::string message;
};

using ParsedArguments = std::variant<LookupRequest, HelpRequest, UsageError>;

std::optional<int> parseLevel(std::string_view text) {
    // Only the exact decimal spelling is accepted, so "090" or "+90" is refused.
    for (const int level : quorvane::kMatchLevels) {
        if (text == std::to_string(level)) return level;
    }
    return std::nullopt;
}

// Options may appear anywhere before "--"; after it every argument is
// positional. The first problem found, left to right, is the one reported.
ParsedArguments parseArguments(const std::vector<std::string_view>& args) {
    LookupRequest request;
    std::vector<std::string_view> positional;
    bool options_ended = false;

    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        if (options_ended || arg.size() < 2 || arg[0] != '-') {
            positional.push_back(arg);
            continue;
        }
        if (arg == "--") {
            options_ended = true;
            continue;
        }
        if (arg == "--help" || arg == "-h") return HelpRequest{};

        // "--name VALUE" or "--name=VALUE"
        const std::size_t equals = arg.find('=');
        const std::string_view name = arg.substr(0, equals);
        if (name != "--level" && name != "--book") {
            return UsageError{"unknown option '" + std::string(name) + "'"};
        }
        std::string_view value;
        if (equals != std::string_view::npos) {
            value = arg.substr(equals + 1);
        } else if (i + 1 < args.size()) {
            value = args[++i];
        } else {
            return UsageError{"option '" + std::string(name) + "' needs a value"};
        }

        if (name == "--level") {
            const std::optional<int> level = parseLevel(value);
            if (!level) {
                return UsageError{"match level must be 100, 90, 80 or 70, not '" +
                                  std::string(value) + "'"};
            }
            request.level = *level;
        } else {
            if (value.empty()) return UsageError{"option '--book' needs a non-empty PATH"};
            request.book = std::string(value);
        }
    }

    if (positional.empty()) return UsageError{"missing SENTENCE"};
    if (positional.size() > 1) {
        return UsageError{"expected one SENTENCE, got " + std::to_string(positional.size()) +
                          " (quote a sentence that holds spaces)"};
    }
    request.sentence = std::string(positional.front());
    return request;
}

void writeError(std::string_view line) {
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fputc('\n', stderr);
}

void writeProgramError(const std::string& message) {
    writeError(std::string(kProgramName) + ": " + message);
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
        writeProgramError("SENTENCE is not valid UTF-8 at byte offset " + std::to_string(offset) +
                          " (byte " +
                          hexByte(static_cast<unsigned char>(request.sentence[offset])) + ")");
        return kExitFailure;
    }

    quorvane::ParagraphList paragraphs;
    try {
        paragraphs = quorvane::loadParagraphFile(std::filesystem::path(request.book));
    } catch (const quorvane::ParagraphFileError& error) {
        writeError(error.what());
        return kExitFailure;
    }

    const std::vector<quorvane::Match> matched =
        quorvane::findMatches(paragraphs, sentence.text, request.level);
    const std::string output =
        quorvane::encodeUtf8(quorvane::formatResult(matched, request.level)) + "\n";
    if (!writeStdout(output)) {
        writeProgramError("cannot write the result to standard output");
        return kExitFailure;
    }
    return matched.empty() ? kExitNoMatch : kExitMatched;
}

}  // namespace

int main(int argc, char* argv[]) {
#ifdef _WIN32
    // Text mode would turn every "\n" into "\r\n"; the result is exact bytes.
    _setmode(_fileno(stdout), _O_BINARY);
#endif
    try {
        const std::vector<std::string_view> args(argv + (argc > 0 ? 1 : 0), argv + argc);
        const ParsedArguments parsed = parseArguments(args);

        if (const auto* error = std::get_if<UsageError>(&parsed)) {
            writeProgramError(error->message);
            std::fputs(std::string(kUsageLine).c_str(), stderr);
            writeError("Try 'quorvane-lookup --help' for more information.");
            return kExitFailure;
        }
        if (std::holds_alternative<HelpRequest>(parsed)) {
            const std::string help = std::string(kUsageLine) + std::string(kHelpBody);
            return writeStdout(help) ? kExitMatched : kExitFailure;
        }
        return runLookup(std::get<LookupRequest>(parsed));
    } catch (const std::exception& error) {
        // Out of memory or the like: still one line and a failure status.
        writeProgramError(error.what());
        return kExitFailure;
    }
}
