// quorvane-lookup: one lookup from the command line, with the same file
// loading and the same result text as the window. Standard C++ plus
// getopt_long; on Windows the arguments are taken in UTF-16 and turned into
// UTF-8, so the rest of the program sees the same bytes as on Linux.

#include <getopt.h>

#include <charconv>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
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
#include "lookup/unfold.h"
#include "text/fold.h"
#include "match/cpu_dispatch.h"
#include "text/paragraph_file.h"
#include "text/processors.h"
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
    "                 list only the N best-scoring paragraphs, of any length,\n"
    "                 best first, equal scores in file order (one shorter\n"
    "                 than SENTENCE is scored against SENTENCE's stretches\n"
    "                 and marked whole); any score above 0 counts unless\n"
    "                 --level is given too\n"
    "  --fold         score the folded SENTENCE against the folded paragraphs\n"
    "                 (compatibility and full-width forms as plain letters,\n"
    "                 case folded, traditional Chinese characters as\n"
    "                 simplified ones, punctuation left out, white space one\n"
    "                 space between words and none beside Chinese, Japanese or\n"
    "                 Korean script); lengths, scores and levels are of the\n"
    "                 folded text, everything shown is the original\n"
    "  --sentences FILE, --sentences=FILE\n"
    "                 look up each non-blank line of FILE ('-': standard input,\n"
    "                 read as it comes) instead of SENTENCE, loading the\n"
    "                 paragraph file once; each result follows the line\n"
    "                 \"[查询]: SENTENCE  [行]: N\" (N: its line in FILE), and\n"
    "                 with --json each object starts with \"query\":N and\n"
    "                 \"sentence\":\"...\"\n"
    "  -j, --jobs=N, --jobs N, -j N\n"
    "                 with --sentences, look up on N threads (default: the\n"
    "                 processors available); the output is the same for any N\n"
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
    "  or:  quorvane-lookup [OPTION]... --sentences FILE\n"
    "\n"
    "Options may stand before or after SENTENCE, but not after '--'. A long\n"
    "option may be shortened to any prefix that names it alone.\n"
    "\n"
    "Without --top, --json, -n and colour the output is the window's result text\n"
    "and one line feed. With --top and no --level, the no-match line names 0.\n"
    "\n"
    "Exit status: 0 when at least one paragraph is listed (for any of the\n"
    "sentences), 1 when none is, 2 on a usage error, an empty or ill-formed\n"
    "SENTENCE, one that folds to nothing, a paragraph file that cannot be\n"
    "loaded, or a sentences file or line that cannot be read (its results\n"
    "so far are written first when it is standard input).\n"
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
    kOptFold,
    kOptSentences,
    kOptJobs = 'j',
};

// A leading ':' makes a missing value come back as ':' rather than '?'.
constexpr char kShortOptions[] = ":hnj:";

constexpr option kLongOptions[] = {
    {"level", required_argument, nullptr, kOptLevel},
    {"book", required_argument, nullptr, kOptBook},
    {"top", required_argument, nullptr, kOptTop},
    {"line-number", no_argument, nullptr, kOptLineNumber},
    {"json", no_argument, nullptr, kOptJson},
    {"color", optional_argument, nullptr, kOptColor},
    {"fold", no_argument, nullptr, kOptFold},
    {"sentences", required_argument, nullptr, kOptSentences},
    {"jobs", required_argument, nullptr, kOptJobs},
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
    bool fold = false;
    std::optional<std::string> sentences;  // the file of sentences, "-" for standard input
    std::optional<std::size_t> jobs;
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
std::optional<std::size_t> parsePositive(std::string_view text) {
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
            const std::optional<std::size_t> top = parsePositive(value);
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
        case kOptFold:
            request.fold = true;
            break;
        case kOptSentences:
            if (value.empty()) return UsageError{"option '--sentences' needs a non-empty FILE"};
            request.sentences = std::string(value);
            break;
        case kOptJobs: {
            const std::optional<std::size_t> jobs = parsePositive(value);
            if (!jobs) {
                return UsageError{"option '--jobs' needs a whole number of 1 or more, not '" +
                                  std::string(value) + "'"};
            }
            request.jobs = *jobs;
            break;
        }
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
    if (request.sentences) {
        if (positional > 0) {
            return UsageError{"with --sentences the sentences come from FILE, not '" +
                              std::string(argv[optind]) + "'"};
        }
        return request;
    }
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

// Which sentence of a --sentences run a result is for.
struct QueryLine {
    std::size_t line;
    std::string sentence;  // as UTF-8
};

// One JSON object a line per match, keys in a fixed order; `query` first
// when given.
std::string formatJsonLines(const std::vector<quorvane::Match>& matched,
                            const QueryLine* query = nullptr) {
    std::string lines;
    for (const quorvane::Match& match : matched) {
        nlohmann::ordered_json object;
        if (query != nullptr) {
            object["query"] = query->line;
            object["sentence"] = query->sentence;
        }
        object["line"] = match.line;
        object["score"] = match.score;
        object["start"] = match.stretch.start;
        object["end"] = match.stretch.end;
        object["text"] = quorvane::encodeUtf8(match.paragraph.str());
        lines += object.dump() + "\n";
    }
    return lines;
}

// The collection as it is searched: its paragraphs and, for --fold, their
// fold, which the lookups run on and their matches are turned back from.
struct Collection {
    quorvane::ParagraphList paragraphs;
    std::optional<quorvane::ParagraphList> folded;
};

// What every lookup of one run shares.
struct LookupSettings {
    int level;
    bool mark;
};

// The matches for `sentence` (already folded when the collection is) and
// what they print as.
struct LookupResult {
    bool listed;
    std::string output;
};

LookupResult lookUp(const LookupRequest& request, const LookupSettings& settings,
                    const Collection& collection, std::u32string_view sentence,
                    const QueryLine* query = nullptr) {
    const quorvane::ParagraphList& searched =
        collection.folded ? *collection.folded : collection.paragraphs;
    // A folded store may hold a few code points as stand-ins; the sentence's alike.
    const std::u32string held =
        collection.folded ? quorvane::withStandIns(std::u32string(sentence), searched) : std::u32string(sentence);
    std::vector<quorvane::Match> matched =
        request.top ? quorvane::findTopMatches(searched, held, *request.top, settings.level)
                    : quorvane::findMatches(searched, held, settings.level);
    if (collection.folded) matched = quorvane::unfoldMatches(collection.paragraphs, std::move(matched));
    std::string output;
    if (request.json) {
        output = formatJsonLines(matched, query);
    } else {
        if (query != nullptr) {
            output = "[查询]: " + query->sentence + "  [行]: " + std::to_string(query->line) + "\n";
        }
        output += quorvane::encodeUtf8(
                      formatEntries(matched, settings.level, settings.mark, request.line_numbers)) +
                  "\n";
    }
    return {!matched.empty(), std::move(output)};
}

// Loads the paragraph file, and folds it for --fold; nothing, the reason
// written, when it cannot be loaded.
std::optional<Collection> loadCollection(const LookupRequest& request) {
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
            return std::nullopt;
        }
        book = found->path;
    }
    Collection collection;
    try {
        collection.paragraphs = quorvane::loadParagraphFile(book);
    } catch (const quorvane::ParagraphFileError& error) {
        writeError(error.what());
        return std::nullopt;
    }
    if (request.fold) collection.folded = quorvane::foldParagraphs(collection.paragraphs);
    return collection;
}

LookupSettings settingsFor(const LookupRequest& request) {
    // With --top and no level any score above 0 counts, and the no-match
    // line says so: "...大于0...".
    return {request.level.value_or(request.top ? 0 : kDefaultLevel), colorWanted(request.color)};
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
    const std::u32string searched = request.fold ? quorvane::foldText(sentence.text) : sentence.text;
    if (searched.empty()) {
        writeError("SENTENCE folds to nothing: it holds only punctuation and white space");
        return kExitFailure;
    }

    // A diagnostic for whoever checks which instructions run (the CI under
    // processor emulation, a user's bug report): one line on standard error.
    if (const char* report = std::getenv("QUORVANE_CPU_REPORT"); report != nullptr && *report != '\0') {
        writeError("instructions " + std::string(quorvane::cpu::nameOf(quorvane::cpu::activeLevel())) +
                   " (the processor runs " +
                   std::string(quorvane::cpu::nameOf(quorvane::cpu::processorLevel())) + ")");
    }

    const std::optional<Collection> collection = loadCollection(request);
    if (!collection) return kExitFailure;
    const LookupResult result = lookUp(request, settingsFor(request), *collection, searched);
    if (!writeStdout(result.output)) {
        writeError("cannot write the result to standard output");
        return kExitFailure;
    }
    return result.listed ? kExitMatched : kExitNoMatch;
}

// ---------------------------------------------------------------------------
// Many sentences: --sentences

// One line of the sentences, as read.
struct SentenceLine {
    std::size_t line = 0;      // 1-based, every line counted
    std::size_t offset = 0;    // of its first byte, from the start of the input
    std::string bytes;         // without its line end
};

// The lines of standard input as they come, split at LF, CR LF and lone CR,
// one piece at a time: a line is handed on as soon as its end is read.
class InputLines {
public:
    // The next line, blank ones included; nothing at the end of the input.
    std::optional<SentenceLine> next() {
        SentenceLine line{line_, offset_, {}};
        bool any = false;  // bytes or a line end seen
        for (;;) {
            if (pos_ == size_) {
                if (end_ || !fill()) return any ? std::optional(std::move(line)) : std::nullopt;
            }
            if (after_cr_) {
                after_cr_ = false;
                if (buffer_[pos_] == '\n') {  // the LF of a CR LF
                    ++pos_;
                    ++offset_;
                    line.offset = offset_;
                    continue;
                }
            }
            const char* const begin = buffer_.data() + pos_;
            const char* const stop = buffer_.data() + size_;
            const char* at = begin;
            while (at != stop && *at != '\n' && *at != '\r') ++at;
            line.bytes.append(begin, at);
            any = true;
            const auto taken = static_cast<std::size_t>(at - begin);
            pos_ += taken;
            offset_ += taken;
            if (at != stop) {
                after_cr_ = *at == '\r';
                ++pos_;
                ++offset_;
                ++line_;
                return line;
            }
        }
    }

private:
    // Reads what is there, waiting for at least one byte; false at the end.
    bool fill() {
#ifdef _WIN32
        const int got = _read(0, buffer_.data(), static_cast<unsigned>(buffer_.size()));
#else
        const ssize_t got = read(0, buffer_.data(), buffer_.size());
#endif
        if (got <= 0) {
            end_ = true;
            failed_ = got < 0;
            return false;
        }
        pos_ = 0;
        size_ = static_cast<std::size_t>(got);
        return true;
    }

public:
    [[nodiscard]] bool failed() const { return failed_; }

private:
    std::vector<char> buffer_ = std::vector<char>(std::size_t{1} << 16);
    std::size_t pos_ = 0;
    std::size_t size_ = 0;
    bool end_ = false;
    bool failed_ = false;
    bool after_cr_ = false;
    std::size_t line_ = 1;
    std::size_t offset_ = 0;
};

// A sentence ready to be looked up, or the reason its line is refused.
struct Sentence {
    QueryLine query;
    std::u32string searched;  // decoded, and folded for --fold
    std::optional<std::string> refused;
};

// Sentence for a non-blank line; nothing for a blank one.
std::optional<Sentence> sentenceOf(const SentenceLine& line, bool fold, std::string_view source) {
    Sentence sentence{{line.line, line.bytes}, {}, std::nullopt};
    const std::string where = std::string(source) + ": line " + std::to_string(line.line);
    quorvane::Utf8Decoded decoded = quorvane::decodeUtf8(line.bytes);
    if (!decoded.ok()) {
        sentence.refused = std::string(source) + ": invalid UTF-8 at line " +
                           std::to_string(line.line) + ", byte offset " +
                           std::to_string(line.offset + *decoded.error_offset);
        return sentence;
    }
    if (quorvane::isBlankLine(decoded.text)) return std::nullopt;
    sentence.searched = fold ? quorvane::foldText(decoded.text) : std::move(decoded.text);
    if (sentence.searched.empty()) {
        sentence.refused = where + ": the sentence folds to nothing (only punctuation and white space)";
    }
    return sentence;
}

// Looks up sentences on a number of threads and writes their results in the
// order they were given. At most a few per thread are taken ahead of the
// one to be written next, so that memory stays bounded however many come.
class OrderedLookups {
public:
    OrderedLookups(const LookupRequest& request, const Collection& collection, std::size_t jobs)
        : request_(request), settings_(settingsFor(request)), collection_(collection),
          most_ahead_(4 * jobs) {
        for (std::size_t i = 0; i < jobs; ++i) workers_.emplace_back([this] { work(); });
    }
    OrderedLookups(const OrderedLookups&) = delete;
    OrderedLookups& operator=(const OrderedLookups&) = delete;
    ~OrderedLookups() { finish(); }

    // Hands on one sentence; waits while too many are ahead of the output.
    // False once the output has failed: nothing more is worth reading.
    bool add(Sentence sentence) {
        std::unique_lock<std::mutex> lock(mutex_);
        room_.wait(lock, [&] { return added_ - written_ < most_ahead_ || write_failed_; });
        if (write_failed_) return false;
        waiting_.emplace(added_++, std::move(sentence));
        work_.notify_one();
        return true;
    }

    // Waits for every result to be written.
    void finish() {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            closed_ = true;
        }
        work_.notify_all();
        for (std::thread& worker : workers_) worker.join();
        workers_.clear();
    }

    [[nodiscard]] bool anyListed() const { return any_listed_; }
    [[nodiscard]] bool writeFailed() const { return write_failed_; }

private:
    void work() {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            work_.wait(lock, [&] { return !waiting_.empty() || closed_; });
            if (waiting_.empty()) return;
            auto next = waiting_.begin();
            const std::size_t number = next->first;
            const Sentence sentence = std::move(next->second);
            waiting_.erase(next);
            lock.unlock();
            LookupResult result = lookUp(request_, settings_, collection_, sentence.searched, &sentence.query);
            lock.lock();
            done_.emplace(number, std::move(result));
            // Whoever finishes the next one to be written writes it, and any
            // that follow it and are done.
            for (auto ready = done_.find(written_); ready != done_.end(); ready = done_.find(written_)) {
                any_listed_ = any_listed_ || ready->second.listed;
                if (!write_failed_ && !writeStdout(ready->second.output)) write_failed_ = true;
                done_.erase(ready);
                ++written_;
            }
            room_.notify_all();
        }
    }

    const LookupRequest& request_;
    const LookupSettings settings_;
    const Collection& collection_;
    const std::size_t most_ahead_;
    std::mutex mutex_;
    std::condition_variable work_;  // a sentence waits, or no more will come
    std::condition_variable room_;  // results were written
    std::map<std::size_t, Sentence> waiting_;   // by number, in order of adding
    std::map<std::size_t, LookupResult> done_;  // not written yet
    std::size_t added_ = 0;
    std::size_t written_ = 0;
    bool closed_ = false;
    bool any_listed_ = false;
    bool write_failed_ = false;
    std::vector<std::thread> workers_;
};

// Every line of the sentences file, decoded and checked before any lookup.
std::optional<std::vector<Sentence>> readSentencesFile(const std::string& path, bool fold) {
    const std::string source = "sentences file \"" + path + "\"";
    std::string bytes;
    {
        std::error_code status_error;
        const std::filesystem::path file = std::filesystem::u8path(path);
        const std::filesystem::file_status status = std::filesystem::status(file, status_error);
        if (status.type() == std::filesystem::file_type::not_found) {
            writeError(source + ": no such file");
            return std::nullopt;
        }
        if (status.type() != std::filesystem::file_type::regular) {
            writeError(source + ": not a regular file");
            return std::nullopt;
        }
        std::ifstream in(file, std::ios::binary);
        if (!in) {
            writeError(source + ": cannot open for reading");
            return std::nullopt;
        }
        std::vector<char> piece(std::size_t{1} << 16);
        while (in) {
            in.read(piece.data(), static_cast<std::streamsize>(piece.size()));
            bytes.append(piece.data(), static_cast<std::size_t>(in.gcount()));
        }
        if (in.bad()) {
            writeError(source + ": read error");
            return std::nullopt;
        }
    }
    std::vector<Sentence> sentences;
    std::size_t line = 1;
    std::size_t start = 0;
    while (start < bytes.size()) {
        std::size_t end = bytes.find_first_of("\r\n", start);
        if (end == std::string::npos) end = bytes.size();
        std::optional<Sentence> sentence =
            sentenceOf({line, start, bytes.substr(start, end - start)}, fold, source);
        if (sentence && sentence->refused) {
            writeError(*sentence->refused);
            return std::nullopt;
        }
        if (sentence) sentences.push_back(std::move(*sentence));
        start = end + 1;
        if (end + 1 < bytes.size() && bytes[end] == '\r' && bytes[end + 1] == '\n') ++start;
        ++line;
    }
    return sentences;
}

int runSentences(const LookupRequest& request) {
    const bool from_input = *request.sentences == "-";
    std::optional<std::vector<Sentence>> from_file;
    if (!from_input) {
        from_file = readSentencesFile(*request.sentences, request.fold);
        if (!from_file) return kExitFailure;
    }
    const std::optional<Collection> collection = loadCollection(request);
    if (!collection) return kExitFailure;

    const std::size_t jobs = request.jobs.value_or(quorvane::availableProcessors());
    OrderedLookups lookups(request, *collection, jobs);
    std::optional<std::string> refused;
    if (from_file) {
        for (Sentence& sentence : *from_file) {
            if (!lookups.add(std::move(sentence))) break;
        }
    } else {
#ifdef _WIN32
        _setmode(_fileno(stdin), _O_BINARY);
#endif
        InputLines input;
        while (const std::optional<SentenceLine> line = input.next()) {
            std::optional<Sentence> sentence = sentenceOf(*line, request.fold, "standard input");
            if (!sentence) continue;
            if (sentence->refused) {
                refused = sentence->refused;
                break;
            }
            if (!lookups.add(std::move(*sentence))) break;
        }
        if (!refused && input.failed()) refused = "standard input: read error";
    }
    lookups.finish();
    if (lookups.writeFailed()) {
        writeError("cannot write the result to standard output");
        return kExitFailure;
    }
    if (refused) {
        writeError(*refused);
        return kExitFailure;
    }
    return lookups.anyListed() ? kExitMatched : kExitNoMatch;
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
        const LookupRequest& request = std::get<LookupRequest>(parsed);
        return request.sentences ? runSentences(request) : runLookup(request);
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
