// quorvane-bench: measures the lookup against the straightforward exact
// method and against a plain substring scan, over prepared corpora and
// query sets, and makes those inputs (see bench/run).

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

#include <fcntl.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include "bench_support.h"
#include "match/level_matcher.h"
#include "lookup/lookup.h"
#include "lookup/unfold.h"
#include "text/fold.h"
#include "reference/full_scoring.h"
#include "text/paragraph_file.h"
#include "prepare.h"
#include "text/utf8.h"

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;
using qbench::Clock;
using qbench::msSince;

namespace {

// The corpora are described in bench/run, the query kinds in prepare.h.
constexpr std::string_view kUsage =
    "Usage:\n"
    "  quorvane-bench run [--budget-ms MS] [--json FILE]\n"
    "                     [--chart-data FILE --chart-corpus NAME] [--thread-cpus LIST]\n"
    "                     [--levels-table FILE] --corpus ENTRY...\n"
    "  quorvane-bench random-corpus --seed N --paragraphs N --length N\n"
    "                     [--alphabet LETTERS | --alphabet-from FILE] --out FILE\n"
    "  quorvane-bench blank-corpus --seed N --lines N --out FILE\n"
    "  quorvane-bench instructions\n"
    "  quorvane-bench text-queries --corpus FILE --seed N --per-kind N\n"
    "                     --long-per-kind N --out FILE\n"
    "  quorvane-bench random-queries --seed N --lengths N,N,... --per-kind N\n"
    "                     [--alphabet LETTERS] --out FILE\n"
    "  quorvane-bench hostile-queries --corpus FILE --seed N --per-kind N\n"
    "                     --kinds fromfile,near20,nomatch --out FILE\n"
    "\n"
    "run: for every corpus, match level and query kind, times one whole lookup\n"
    "three ways: the project's lookup, the straightforward exact method (the\n"
    "reference) and a plain substring scan, and checks that the lookup's result\n"
    "text equals the reference's. Each lookup is timed in turn with the scan of\n"
    "the same query, and the table's look/sub is the one over the other.\n"
    "Prints a table, whose header names the\n"
    "processors the run could use; --json FILE also writes the figures.\n"
    "For the short query kinds drawn from the text it also times the ten best of\n"
    "any score and any length (top10) against the reference's, with its ratio to\n"
    "the 70 % lookup.\n"
    "A corpus ENTRY is name=NAME,file=PARAGRAPH_FILE,queries=QUERY_FILE and any of\n"
    "  max=N    the first N queries of each kind only (default: all)\n"
    "  ref=N    the reference on the first N queries of each kind (default 3)\n"
    "  pairs=1  also the slowest single (query, paragraph) pair of the matcher\n"
    "  fold=1   also the load with the fold (time, resident memory) and folded\n"
    "           lookups of every level and kind, each timed in turn with the\n"
    "           plain lookup of the same query\n"
    "  threads=1  also 200 sentences at 80 % through quorvane-lookup --sentences\n"
    "           on 1, 2, 4 and 8 threads\n"
    "  levels=1 the lookups (not the folded ones) at every instruction level up\n"
    "           to the active one, each round of them beside one of the scan, and\n"
    "           a table of each level's time over the scan's\n"
    "--thread-cpus LIST: the thread rows run on these processors (taskset's form,\n"
    "4-11 say) instead of the benchmark's own.\n"
    "--budget-ms MS (default 10000): slower lookups are over the budget, and\n"
    "stopped a second later. --chart-data FILE: the medians of corpus NAME.\n"
    "--levels-table FILE: the rows of the levels=1 corpora, every level side\n"
    "by side, in one table.\n"
    "\n"
    "A query file holds one query a line, as KIND<TAB>QUERY, in UTF-8.\n";

// A few repeats for lookups this fast, so that a median means something and
// the first run in a fresh child (cold caches, first touches of memory) is
// not the whole figure; for one under a millisecond enough repeats that a
// hiccup of the machine lasting a few milliseconds cannot cover most of them.
constexpr double kRepeatBelowMs = 100;
constexpr double kRepeatForMs = 150;
constexpr std::size_t kMaxRepeats = 31;
// A folded lookup is timed in turn with the plain one of the same sentence,
// in the same child: lookups a few seconds apart on this machine can differ
// by half, as other work comes and goes, and a ratio of the two is only
// steady when both meet the same. Enough turns that the medians of lookups
// under a millisecond, which mostly wait on memory, stay put.
constexpr double kAlternateForMs = 2 * kRepeatForMs;
constexpr std::size_t kMaxAlternations = 201;
// Wall time a child may take beyond the budget before it is stopped: the
// fork, the repeats above, handing back the result text.
constexpr double kDeadlineSlackMs = 1000;

constexpr double kInfinity = std::numeric_limits<double>::infinity();

// ---------------------------------------------------------------------------
// Options

class Options {
public:
    Options(int argc, char** argv, int first) {
        for (int i = first; i < argc; ++i) {
            const std::string name = argv[i];
            if (name.rfind("--", 0) != 0 || i + 1 >= argc) {
                throw std::invalid_argument("expected --OPTION VALUE, got '" + name + "'");
            }
            values_.emplace(name.substr(2), argv[++i]);
        }
    }

    [[nodiscard]] std::optional<std::string> get(const std::string& name) const {
        const auto found = values_.find(name);
        if (found == values_.end()) return std::nullopt;
        return found->second;
    }
    [[nodiscard]] std::string need(const std::string& name) const {
        const std::optional<std::string> value = get(name);
        if (!value) throw std::invalid_argument("missing --" + name);
        return *value;
    }
    [[nodiscard]] std::vector<std::string> all(const std::string& name) const {
        std::vector<std::string> found;
        const auto range = values_.equal_range(name);
        for (auto it = range.first; it != range.second; ++it) found.push_back(it->second);
        return found;
    }
    void allow(std::initializer_list<std::string_view> names) const {
        for (const auto& entry : values_) {
            if (std::find(names.begin(), names.end(), entry.first) == names.end()) {
                throw std::invalid_argument("unknown option --" + entry.first);
            }
        }
    }

private:
    std::multimap<std::string, std::string> values_;
};

std::size_t toCount(const std::string& text) {
    std::size_t used = 0;
    const unsigned long long value = std::stoull(text, &used);
    if (used != text.size()) throw std::invalid_argument("not a number: '" + text + "'");
    return static_cast<std::size_t>(value);
}

std::vector<std::string> splitList(const std::string& text, char separator = ',') {
    std::vector<std::string> items;
    std::stringstream list(text);
    std::string item;
    while (std::getline(list, item, separator)) items.push_back(item);
    return items;
}

std::u32string alphabetOption(const Options& options) {
    const quorvane::Utf8Decoded letters =
        quorvane::decodeUtf8(options.get("alphabet").value_or("ACGT"));
    if (!letters.ok() || letters.text.empty()) throw std::invalid_argument("bad --alphabet");
    return letters.text;
}

// ---------------------------------------------------------------------------
// Formatting

template <typename... Args>
std::string format(const char* pattern, Args... args) {
    char text[512];
    std::snprintf(text, sizeof text, pattern, args...);
    return text;
}

std::string formatMs(double ms) {
    if (std::isnan(ms)) return "-";
    const char* pattern = ms < 1 ? "%.3f" : ms < 10 ? "%.2f" : ms < 100 ? "%.1f" : "%.0f";
    return format(pattern, ms);
}

std::string formatMb(std::uint64_t bytes) {
    return format("%.1f MB", static_cast<double>(bytes) / 1e6);
}

std::string formatRatio(double numerator, double denominator) {
    if (!std::isfinite(numerator) || !std::isfinite(denominator) || denominator <= 0) return "-";
    const double ratio = numerator / denominator;
    return format(ratio < 10 ? "%.2fx" : "%.0fx", ratio);
}

std::string withThousands(std::uint64_t value) {
    std::string digits = std::to_string(value);
    for (std::size_t at = digits.size(); at > 3; at -= 3) digits.insert(at - 3, ",");
    return digits;
}

// Six significant digits are all a timing holds; infinite ones (over the
// budget, not run) become null.
Json jsonFigure(double value) {
    if (!std::isfinite(value)) return nullptr;
    return std::strtod(format("%.6g", value).c_str(), nullptr);
}

// ---------------------------------------------------------------------------
// The three methods

enum class Method { Lookup, Reference };

// How many the "top" measure asks for: the best of any score.
constexpr std::size_t kTopCount = 10;

// What a lookup runs on: the paragraphs, or their fold, the matches then
// shown from `original`.
struct Searched {
    const quorvane::ParagraphList& paragraphs;
    const quorvane::ParagraphList* original = nullptr;
};

// With `top` > 0, the `top` best of any score instead of a level's matches.
// `cpu`: the instructions the lookup's kernels may use (the reference has one form).
std::u32string runMethod(Method method, const quorvane::ParagraphList& paragraphs,
                         std::u32string_view sentence, int level, std::size_t top,
                         quorvane::cpu::Level cpu = quorvane::cpu::activeLevel());

// runMethod over a folded collection: the sentence already folded, the
// matches turned back into the original paragraphs before they are laid out.
std::u32string runFolded(Method method, const Searched& searched, std::u32string_view sentence,
                         int level, std::size_t top) {
    const quorvane::ParagraphList& folded = searched.paragraphs;
    std::vector<quorvane::Match> matched;
    if (top > 0) {
        matched = method == Method::Lookup
                      ? quorvane::findTopMatches(folded, sentence, top)
                      : quorvane::findTopMatchesByFullScoring(folded, sentence, top);
    } else {
        matched = method == Method::Lookup
                      ? quorvane::findMatches(folded, sentence, level)
                      : quorvane::findMatchesByFullScoring(folded, sentence, level);
    }
    return quorvane::formatResult(quorvane::unfoldMatches(*searched.original, std::move(matched)), level);
}

std::u32string runMethod(Method method, const quorvane::ParagraphList& paragraphs,
                         std::u32string_view sentence, int level, std::size_t top,
                         quorvane::cpu::Level cpu) {
    if (top > 0) {
        return quorvane::formatResult(
            method == Method::Lookup
                ? quorvane::findTopMatches(paragraphs, sentence, top, 1, cpu)
                : quorvane::findTopMatchesByFullScoring(paragraphs, sentence, top),
            level);
    }
    if (method == Method::Lookup) return quorvane::lookupText(paragraphs, sentence, level, cpu);
    return quorvane::formatResult(quorvane::findMatchesByFullScoring(paragraphs, sentence, level),
                                  level);
}

// The floor: every paragraph that holds the sentence verbatim (at level 100
// exactly the selection), found with basic_string_view::find on the
// paragraphs as the list stores them, 8, 16 or 32 bits a code point; 8-bit
// text is searched as char, which the library does with memchr and memcmp.
std::size_t substringScan(const quorvane::ParagraphList& paragraphs, std::u32string_view sentence,
                          std::vector<quorvane::ParagraphView>& found) {
    found.clear();
    paragraphs.visitStore([&](auto stored, const auto& ends) {
        using Char = typename decltype(stored)::value_type;
        using Unit = std::conditional_t<std::is_same_v<Char, unsigned char>, char, Char>;
        using View = std::basic_string_view<Unit>;
        std::basic_string<Unit> needle;
        for (const char32_t c : sentence) {
            if (c > static_cast<char32_t>(std::numeric_limits<Char>::max()))
                return;  // held by none
            needle.push_back(static_cast<Unit>(c));
        }
        const View text(reinterpret_cast<const Unit*>(stored.data()), stored.size());
        const View wanted(needle);
        std::size_t start = 0;
        for (const std::size_t end : ends) {
            const View paragraph = text.substr(start, end - start);
            if (paragraph.size() >= wanted.size() && paragraph.find(wanted) != View::npos) {
                found.push_back(stored.substr(start, end - start));
            }
            start = end;
        }
    });
    return found.size();
}

// Reads one value from every memory page of the paragraph store. A forked
// child shares the store with its parent, but here the kernel maps those
// pages into the child only as they are first read, and a lookup that met
// them so would be measured some times slower than it is (4x on zh-x50).
volatile std::size_t touched_sum = 0;  // keeps the reads from being left out

void touchStore(const quorvane::ParagraphList& paragraphs) {
    constexpr std::size_t kPage = 4096;
    const std::size_t sum = paragraphs.visitStore([](auto text, const auto& ends) {
        std::size_t total = 0;
        for (std::size_t i = 0; i < text.size(); i += kPage / sizeof text[0]) total += text[i];
        for (std::size_t i = 0; i < ends.size(); i += kPage / sizeof ends[0]) total += ends[i];
        return total;
    });
    touched_sum = sum;
}

struct RepeatedTiming {
    double median_ms = 0;
    double first_ms = 0;
    double beside_median_ms = kInfinity;  // of the plain lookup timed in turn, if any
};

// Times `work`, repeating it while it is cheap.
RepeatedTiming timeRepeated(const std::function<void()>& work) {
    std::vector<double> runs;
    double total = 0;
    do {
        const Clock::time_point start = Clock::now();
        work();
        runs.push_back(msSince(start));
        total += runs.back();
    } while (runs.front() < kRepeatBelowMs && runs.size() < kMaxRepeats && total < kRepeatForMs);
    return {qbench::median(runs), runs.front()};
}

// Number of entries in a result text: each starts a line with the score
// prefix, and paragraphs never hold a line end.
std::size_t entriesIn(std::u32string_view text) {
    constexpr std::u32string_view kEntryStart = U"[匹配度]: ";
    if (text.substr(0, kEntryStart.size()) != kEntryStart) return 0;
    std::size_t count = 1;
    const std::u32string marker = U"\n" + std::u32string(kEntryStart);
    for (std::size_t at = text.find(marker); at != std::u32string_view::npos;
         at = text.find(marker, at + 1)) {
        ++count;
    }
    return count;
}

// Times `work` and `beside` in turn, repeating both while `work` is cheap:
// the medians of each.
RepeatedTiming timeAlternately(const std::function<void()>& work, const std::function<void()>& beside) {
    std::vector<double> runs;
    std::vector<double> beside_runs;
    double total = 0;
    do {
        Clock::time_point start = Clock::now();
        beside();
        beside_runs.push_back(msSince(start));
        start = Clock::now();
        work();
        runs.push_back(msSince(start));
        total += runs.back() + beside_runs.back();
    } while (runs.front() < kRepeatBelowMs && runs.size() < kMaxAlternations && total < kAlternateForMs);
    return {qbench::median(runs), runs.front(), qbench::median(beside_runs)};
}

struct LookupOutcome {
    bool finished = false;     // the result text is here
    bool over_budget = false;  // slower than the budget, or stopped
    double ms = kInfinity;     // median of the repeats; infinite when over budget
    double beside_ms = kInfinity;  // the plain lookup's, when timed beside a folded one
    std::u32string text;
};

// The plain lookup that a folded one is timed beside: the original
// paragraphs and the sentence before it was folded.
struct Beside {
    const quorvane::ParagraphList& paragraphs;
    std::u32string_view sentence;
};

// What a lookup's child sent when it finished: its Timings, then the
// result text (into `text`); throws when it did not finish or sent less.
template <class Timings>
Timings timingsAndText(const qbench::ChildRun& run, std::u32string& text) {
    const std::optional<Timings> timings = qbench::readValue<Timings>(run.data, 0);
    const std::size_t text_bytes = run.data.size() - std::min(run.data.size(), sizeof(Timings));
    if (!run.finished || !timings || text_bytes % sizeof(char32_t) != 0) {
        throw std::runtime_error("a lookup failed in its child process");
    }
    text.resize(text_bytes / sizeof(char32_t));
    std::memcpy(text.data(), run.data.data() + sizeof(Timings), text_bytes);
    return *timings;
}

// One lookup in a child process, so that one too slow to wait for can be
// stopped. The child sends its timing, then the result text. With `beside`,
// that plain lookup is timed in turn with this one (whose text is sent).
LookupOutcome timedLookup(Method method, const Searched& searched, std::u32string_view sentence,
                          int level, std::size_t top, double budget_ms,
                          const Beside* beside = nullptr) {
    const quorvane::ParagraphList& paragraphs = searched.paragraphs;
    const double deadline_ms = (beside != nullptr ? 2 * budget_ms : budget_ms) + kDeadlineSlackMs;
    const qbench::ChildRun run = qbench::runInChild(deadline_ms, [&](int fd) {
        touchStore(paragraphs);
        if (searched.original != nullptr) touchStore(*searched.original);
        std::optional<std::u32string> text;
        const auto work = [&] {
            std::u32string result = searched.original != nullptr
                                        ? runFolded(method, searched, sentence, level, top)
                                        : runMethod(method, paragraphs, sentence, level, top);
            if (!text) text = std::move(result);
        };
        const RepeatedTiming timing =
            beside == nullptr ? timeRepeated(work) : timeAlternately(work, [&] {
                // Its text is not needed, but must be made.
                touched_sum = runMethod(method, beside->paragraphs, beside->sentence, level, top).size();
            });
        qbench::writeValue(fd, timing);
        qbench::writeAll(fd, text->data(), text->size() * sizeof(char32_t));
    });
    LookupOutcome outcome;
    if (run.killed) {
        outcome.over_budget = true;
        return outcome;
    }
    const auto timing = timingsAndText<RepeatedTiming>(run, outcome.text);
    outcome.finished = true;
    outcome.over_budget = timing.first_ms > budget_ms;
    if (!outcome.over_budget) {  // else they stay infinite
        outcome.ms = timing.median_ms;
        outcome.beside_ms = timing.beside_median_ms;
    }
    return outcome;
}

// The instruction levels a lookup is timed at, the first the one the
// table's lookup column shows (the processor's own, or QUORVANE_CPU's).
using Levels = std::vector<quorvane::cpu::Level>;
constexpr std::size_t kMostLevels = 3;

// What the child of timedAtLevels sends ahead of the first level's text.
struct LevelTimings {
    std::array<double, kMostLevels> median_ms{};
    std::array<double, kMostLevels> first_ms{};
    double scan_median_ms = kInfinity;
    bool same_text = true;  // every level's text was the first level's
};

struct LevelOutcome {
    bool finished = false;           // the first level's text is here
    std::vector<double> ms;          // per level: median; infinite when over budget
    std::vector<bool> over_budget;   // per level; all when the child was stopped
    double scan_ms = kInfinity;      // the substring scan's median, timed in turn
    bool same_text = true;
    std::u32string text;
};

// The lookup at every level of `levels` and the substring scan of the same
// sentence, timed in turn in one child: each round runs the scan, then the
// lookup at each level. Ratios of lookups a few seconds apart on this
// machine can be off by half, as other work comes and goes; within a round
// all of them meet the same machine.
LevelOutcome timedAtLevels(const quorvane::ParagraphList& paragraphs, std::u32string_view sentence,
                           int level, std::size_t top, double budget_ms, const Levels& levels) {
    if (levels.empty() || levels.size() > kMostLevels) throw std::logic_error("bad list of levels");
    const double deadline_ms = static_cast<double>(levels.size()) * budget_ms + kDeadlineSlackMs;
    const qbench::ChildRun run = qbench::runInChild(deadline_ms, [&](int fd) {
        touchStore(paragraphs);
        std::vector<std::vector<double>> runs(levels.size());
        std::vector<std::u32string> texts(levels.size());
        std::vector<double> scans;
        std::vector<quorvane::ParagraphView> found;
        double total = 0;
        do {
            Clock::time_point start = Clock::now();
            substringScan(paragraphs, sentence, found);
            scans.push_back(msSince(start));
            total += scans.back();
            for (std::size_t i = 0; i < levels.size(); ++i) {
                start = Clock::now();
                std::u32string text = runMethod(Method::Lookup, paragraphs, sentence, level, top, levels[i]);
                runs[i].push_back(msSince(start));
                total += runs[i].back();
                if (runs[i].size() == 1) texts[i] = std::move(text);
            }
        } while (runs.front().front() < kRepeatBelowMs && scans.size() < kMaxAlternations &&
                 total < kRepeatForMs * static_cast<double>(levels.size() + 1));
        LevelTimings timings;
        for (std::size_t i = 0; i < levels.size(); ++i) {
            timings.median_ms[i] = qbench::median(runs[i]);
            timings.first_ms[i] = runs[i].front();
            if (texts[i] != texts.front()) timings.same_text = false;
        }
        timings.scan_median_ms = qbench::median(scans);
        qbench::writeValue(fd, timings);
        qbench::writeAll(fd, texts.front().data(), texts.front().size() * sizeof(char32_t));
    });
    LevelOutcome outcome;
    outcome.ms.assign(levels.size(), kInfinity);
    outcome.over_budget.assign(levels.size(), true);
    if (run.killed) return outcome;
    const auto timings = timingsAndText<LevelTimings>(run, outcome.text);
    outcome.finished = true;
    outcome.same_text = timings.same_text;
    outcome.scan_ms = timings.scan_median_ms;
    for (std::size_t i = 0; i < levels.size(); ++i) {
        outcome.over_budget[i] = timings.first_ms[i] > budget_ms;
        if (!outcome.over_budget[i]) outcome.ms[i] = timings.median_ms[i];
    }
    return outcome;
}

struct PairFigures {
    bool ran = false;
    double ms = -1;  // slowest pair; a lower bound when cut_off
    bool cut_off = false;
    std::size_t paragraph = 0;
};

// LevelMatcher(sentence, level).match(paragraph) timed for every paragraph,
// streamed back one pair at a time so that a stopped run still tells which
// pair it was stuck in, and for how long at least.
PairFigures timePairs(const quorvane::ParagraphList& paragraphs, std::u32string_view sentence,
                      int level, double budget_ms) {
    const qbench::ChildRun run = qbench::runInChild(budget_ms + kDeadlineSlackMs, [&](int fd) {
        touchStore(paragraphs);
        std::size_t listed = 0;
        // One time a paragraph, in order: the parent counts them.
        for (const quorvane::ParagraphView paragraph : paragraphs) {
            const Clock::time_point start = Clock::now();
            quorvane::LevelMatcher matcher(sentence, level);
            if (matcher.match(paragraph)) ++listed;
            qbench::writeValue(fd, msSince(start));
        }
        touched_sum = listed;  // the matches must count, or the matching could be left out
    });
    if (!run.killed && !run.finished) throw std::runtime_error("a pair timing failed in its child process");
    PairFigures figures;
    figures.ran = true;
    const std::size_t seen = run.data.size() / sizeof(double);
    for (std::size_t i = 0; i < seen; ++i) {
        const double ms = *qbench::readValue<double>(run.data, i * sizeof(double));
        if (ms > figures.ms) {
            figures.ms = ms;
            figures.paragraph = i;
        }
    }
    if (run.killed && seen < paragraphs.size() && run.ms_since_last_data > figures.ms) {
        figures.ms = run.ms_since_last_data;
        figures.paragraph = seen;
        figures.cut_off = true;
    }
    return figures;
}

// ---------------------------------------------------------------------------
// One corpus

// One --corpus of the command line: which files, and how much of them to run.
struct CorpusEntry {
    std::string name;
    fs::path file;
    fs::path queries;
    std::size_t max_per_kind = std::numeric_limits<std::size_t>::max();
    std::size_t reference_queries = 3;
    bool pairs = false;
    bool fold = false;
    bool threads = false;
    bool levels = false;  // the lookups at every instruction level the processor has
};

CorpusEntry parseCorpusEntry(const std::string& text) {
    CorpusEntry entry;
    for (const std::string& field : splitList(text)) {
        const std::size_t equals = field.find('=');
        if (equals == std::string::npos)
            throw std::invalid_argument("bad corpus field '" + field + "'");
        const std::string key = field.substr(0, equals);
        const std::string value = field.substr(equals + 1);
        if (key == "name") {
            entry.name = value;
        } else if (key == "file") {
            entry.file = value;
        } else if (key == "queries") {
            entry.queries = value;
        } else if (key == "max") {
            entry.max_per_kind = toCount(value);
        } else if (key == "ref") {
            entry.reference_queries = toCount(value);
        } else if (key == "pairs") {
            entry.pairs = value == "1";
        } else if (key == "fold") {
            entry.fold = value == "1";
        } else if (key == "threads") {
            entry.threads = value == "1";
        } else if (key == "levels") {
            entry.levels = value == "1";
        } else {
            throw std::invalid_argument("unknown corpus field '" + key + "'");
        }
    }
    if (entry.name.empty() || entry.file.empty() || entry.queries.empty()) {
        throw std::invalid_argument("a corpus needs name=, file= and queries=");
    }
    return entry;
}

struct Settings {
    double budget_ms = 10000;
    // The processors the thread rows' runs of quorvane-lookup may use (none
    // given: those of the benchmark itself).
    std::vector<std::size_t> thread_cpus;
    std::optional<fs::path> chart_data;
    std::string chart_corpus;
};

struct LoadFigures {
    std::uint64_t bytes = 0;
    std::size_t paragraphs = 0;
    double ms_read = 0;
    double ms_load = 0;
    std::uint64_t rss_before = 0;
    std::uint64_t rss_after = 0;
    std::uint64_t rss_peak = 0;

    [[nodiscard]] std::uint64_t peakGrowth() const {
        return rss_peak > rss_before ? rss_peak - rss_before : 0;
    }
    // Peak resident memory while loading, less that before, per MB (10^6
    // bytes) of the file, in bytes; NaN for an empty file.
    [[nodiscard]] double peakBytesPerInputMb() const {
        if (bytes == 0) return std::numeric_limits<double>::quiet_NaN();
        return static_cast<double>(peakGrowth()) / (static_cast<double>(bytes) / 1e6);
    }
};

std::string readWholeFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot open " + path.string());
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    in.seekg(0, std::ios::beg);
    std::string bytes(static_cast<std::size_t>(size), '\0');
    in.read(bytes.data(), size);
    if (!in) throw std::runtime_error("cannot read " + path.string());
    return bytes;
}

// Loads the corpus into `paragraphs` and measures reading and loading.
LoadFigures loadCorpus(const fs::path& file, quorvane::ParagraphList& paragraphs) {
    LoadFigures figures;
    qbench::resetPeakRss();  // if refused, the peak is the one since the corpus's process began
    figures.rss_before = qbench::procStatusBytes("VmRSS").value_or(0);
    std::vector<double> loads;
    Clock::time_point start = Clock::now();
    paragraphs = quorvane::loadParagraphFile(file);
    loads.push_back(msSince(start));
    figures.rss_after = qbench::procStatusBytes("VmRSS").value_or(0);
    figures.rss_peak = qbench::procStatusBytes("VmHWM").value_or(0);
    figures.paragraphs = paragraphs.size();

    for (int again = 0; again < 2; ++again) {
        start = Clock::now();
        const quorvane::ParagraphList copy = quorvane::loadParagraphFile(file);
        loads.push_back(msSince(start));
    }
    std::vector<double> reads;
    for (int again = 0; again < 5; ++again) {
        start = Clock::now();
        figures.bytes = readWholeFile(file).size();
        reads.push_back(msSince(start));
    }
    figures.ms_load = qbench::median(loads);
    figures.ms_read = qbench::median(reads);
    return figures;
}

struct Cell {
    int level = 0;  // 0 for the top measure
    std::size_t top = 0;
    bool folded = false;
    std::string kind;
    std::size_t queries = 0;
    double ms_lookup = kInfinity;
    double ms_plain_beside = kInfinity;  // folded: the plain lookups timed in turn with these
    double ms_reference = kInfinity;
    double ms_substring = kInfinity;  // timed in turn with the lookups (folded: alone)
    std::vector<double> ms_by_level;  // the lookup at each level of the corpus's, in its order
    bool levels_same_text = true;     // each query's text was the same at every level
    std::size_t matches = 0;
    std::size_t compared = 0;
    bool agree = true;
    std::size_t reference_queries = 0;
    std::size_t lookup_over = 0;
    std::size_t reference_over = 0;
    bool lookup_skipped = false;
    bool reference_skipped = false;
};

// The length of a kind of random queries ("rand64"), or 0 for other kinds.
std::size_t randomKindLength(const std::string& kind) {
    if (kind.rfind("rand", 0) != 0 || kind.size() == 4) return 0;
    return toCount(kind.substr(4));
}

// The sections of the results JSON that each corpus adds records to.
constexpr std::array<const char*, 7> kJsonSections{"runs",      "loads",      "worst_pairs", "top_runs",
                                                   "fold_runs", "fold_loads", "thread_runs"};

// The load with the fold, in this process and through quorvane-lookup.
struct FoldLoadFigures {
    double ms_fold = 0;                   // folding the loaded collection here, median of three
    double ms_load_beside = 0;            // a load timed before each of those folds, median
    std::uint64_t folded_paragraphs = 0;  // those that fold to something
    // quorvane-lookup --sentences of no sentence, without and with --fold:
    // wall time (median of seven, the two in turn); and its resident memory once loaded.
    double ms_program_plain = kInfinity;
    double ms_program_fold = kInfinity;
    std::uint64_t rss_program_plain = 0;
    std::uint64_t rss_program_fold = 0;
};

// One run of quorvane-lookup --sentences.
struct ThreadRow {
    std::size_t threads = 0;
    double ms_total = kInfinity;    // wall time of the whole run
    double ms_lookups = kInfinity;  // less that of a run with no sentence (loading)
    bool same_output = true;        // as the run on one thread
};

// How many sentences the thread rows look up, and at which level.
constexpr std::size_t kThreadSentences = 200;
constexpr int kThreadLevel = 80;
constexpr std::array<std::size_t, 4> kThreadCounts{1, 2, 4, 8};

// In a forked child: runs arguments[0] with `arguments`, or ends the child
// with status 127.
[[noreturn]] void execArguments(const std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    argv.reserve(arguments.size() + 1);
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
}

// The resident memory of quorvane-lookup once it has loaded: `arguments`
// (the program first, reading sentences from standard input) is sent one
// sentence, and when its answer comes the collection is loaded (and
// folded); its VmRSS then, in bytes, or 0 when that failed. (The peak a
// parent sees through wait4 is no good here: a forked child starts with
// the high-water mark of the benchmark itself.)
std::uint64_t residentAfterLoad(const std::vector<std::string>& arguments) {
    int to_child[2];
    int from_child[2];
    if (pipe(to_child) != 0) return 0;
    if (pipe(from_child) != 0) {
        close(to_child[0]);
        close(to_child[1]);
        return 0;
    }
    const pid_t child = fork();
    if (child == 0) {
        if (dup2(to_child[0], 0) < 0 || dup2(from_child[1], 1) < 0) _exit(127);
        close(to_child[1]);
        close(from_child[0]);
        execArguments(arguments);
    }
    close(to_child[0]);
    close(from_child[1]);
    std::uint64_t rss = 0;
    if (child > 0) {
        // Found nowhere at level 100, so that no result text adds to the memory.
        constexpr std::string_view kSentence = "qzqzqzqzqzqzqzqzqzqzqzqzqzqzqz\n";
        char first = 0;
        if (write(to_child[1], kSentence.data(), kSentence.size()) == static_cast<ssize_t>(kSentence.size()) &&
            read(from_child[0], &first, 1) == 1) {
            std::ifstream status("/proc/" + std::to_string(child) + "/status");
            std::string line;
            while (std::getline(status, line)) {
                if (line.rfind("VmRSS:", 0) == 0) rss = std::stoull(line.substr(6)) * 1024;  // in kB
            }
        }
    }
    close(to_child[1]);
    char drain[4096];
    while (read(from_child[0], drain, sizeof drain) > 0) {
    }
    close(from_child[0]);
    if (child > 0) waitpid(child, nullptr, 0);
    return rss;
}

// Runs `arguments` (the program first) with standard output to `out`, on
// the processors `cpus` (none: this process's); its wall time in ms,
// infinite when it failed.
double timeProgram(const std::vector<std::string>& arguments, const fs::path& out,
                   const std::vector<std::size_t>& cpus = {}) {
    cpu_set_t set;
    CPU_ZERO(&set);
    for (const std::size_t cpu : cpus) CPU_SET(cpu, &set);
    const Clock::time_point start = Clock::now();
    const pid_t child = fork();
    if (child < 0) return kInfinity;
    if (child == 0) {
        if (!cpus.empty() && sched_setaffinity(0, sizeof set, &set) != 0) _exit(127);
        const int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0 || dup2(fd, 1) < 0) _exit(127);
        execArguments(arguments);
    }
    int status = 0;
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) > 1) {
        return kInfinity;
    }
    return msSince(start);
}

// The short query kinds, drawn from the text: those the top measure runs.
bool isShortTextKind(const std::string& kind) {
    return randomKindLength(kind) == 0 && kind.rfind("long", 0) != 0;
}

// Measures one corpus and prints its table. Runs in a process of its own;
// its JSON records go to `out_fd`, one [section, record] array a line.
class CorpusBench {
public:
    CorpusBench(const CorpusEntry& entry, const Settings& settings, int out_fd)
        : entry_(entry), settings_(settings), out_fd_(out_fd) {}

    void run() {
        for (const qbench::Query& query : qbench::readQueryFile(entry_.queries)) {
            auto found = std::find(kinds_.begin(), kinds_.end(), query.kind);
            if (found == kinds_.end()) {
                kinds_.push_back(query.kind);
                by_kind_.emplace_back();
                found = kinds_.end() - 1;
            }
            auto& list = by_kind_[static_cast<std::size_t>(found - kinds_.begin())];
            if (list.size() < entry_.max_per_kind) list.push_back(query.text);
        }

        progress("loading " + entry_.file.string());
        load_ = loadCorpus(entry_.file, paragraphs_);
        sendRecord("loads", loadJson());

        levels_ = {quorvane::cpu::activeLevel()};
        if (entry_.levels) {
            for (const quorvane::cpu::Level lower : quorvane::cpu::levelsUpTo(levels_.front())) {
                if (lower != levels_.front()) levels_.insert(levels_.begin() + 1, lower);
            }
        }

        for (const int level : quorvane::kMatchLevels) {
            for (std::size_t k = 0; k < kinds_.size(); ++k) {
                cells_.push_back(measureCell(level, k));
                sendRecord("runs", cellJson(cells_.back()));
            }
        }
        for (std::size_t k = 0; k < kinds_.size(); ++k) {
            if (!isShortTextKind(kinds_[k])) continue;
            top_cells_.push_back(measureCell(0, k, kTopCount));
            sendRecord("top_runs", cellJson(top_cells_.back()));
        }
        if (entry_.fold) {
            progress("folding");
            measureFoldLoad();
            sendRecord("fold_loads", foldLoadJson());
            for (const int level : quorvane::kMatchLevels) {
                for (std::size_t k = 0; k < kinds_.size(); ++k) {
                    fold_cells_.push_back(measureCell(level, k, 0, true));
                    sendRecord("fold_runs", cellJson(fold_cells_.back()));
                }
            }
        }
        if (entry_.threads) {
            measureThreads();
            for (const ThreadRow& row : thread_rows_) sendRecord("thread_runs", threadJson(row));
        }
        for (const auto& [key, worst] : worst_) sendRecord("worst_pairs", pairJson(key, worst));
        if (settings_.chart_data && settings_.chart_corpus == entry_.name) writeChartData();
        printTable();
    }

private:
    struct Worst {
        PairFigures pair;
        std::size_t query = 0;
        std::size_t query_length = 0;
        std::size_t paragraph_length = 0;
    };

    void progress(const std::string& what) const {
        std::fprintf(stderr, "[%s] %s\n", entry_.name.c_str(), what.c_str());
    }

    void sendRecord(const char* section, const Json& record) const {
        const std::string line = Json::array({section, record}).dump() + "\n";
        qbench::writeAll(out_fd_, line.data(), line.size());
    }

    // Whether a method is left out of a cell because a cell that cannot be
    // slower went over the budget: random queries of a kind are longer than
    // those of the kinds before it, and the reference does the same work at
    // every level.
    [[nodiscard]] bool skip(Method method, int level, const std::string& kind) const {
        return std::any_of(over_.begin(), over_.end(), [&](const auto& over) {
            const auto& [m, l, k] = over;
            if (m != method || (l != level && method != Method::Reference)) return false;
            const std::size_t shorter = randomKindLength(k);
            return k == kind || (shorter > 0 && randomKindLength(kind) > shorter);
        });
    }

    // The fold's load: the time to fold the loaded collection and the
    // resident memory with both stores held.
    void measureFoldLoad() {
        // Each fold beside a load of its own: the load's figure, taken
        // earlier, may have met a busier or a quieter machine.
        std::vector<double> folds;
        std::vector<double> loads;
        for (int again = 0; again < 3; ++again) {
            Clock::time_point start = Clock::now();
            const quorvane::ParagraphList loaded = quorvane::loadParagraphFile(entry_.file);
            loads.push_back(msSince(start));
            start = Clock::now();
            quorvane::ParagraphList folded = quorvane::foldParagraphs(paragraphs_);
            folds.push_back(msSince(start));
            if (again == 0) folded_ = std::move(folded);
        }
        fold_load_.ms_fold = qbench::median(folds);
        fold_load_.ms_load_beside = qbench::median(loads);
        for (const quorvane::ParagraphView paragraph : folded_) fold_load_.folded_paragraphs += !paragraph.empty();

        // The program itself, in a fresh process: its memory is its own.
        const fs::path folder = fs::temp_directory_path() / ("quorvane-bench-load-" + std::to_string(getpid()));
        fs::create_directories(folder);
        const fs::path none = folder / "none.txt";
        { std::ofstream empty(none, std::ios::trunc); }
        const auto arguments = [&](bool fold) {
            std::vector<std::string> listed{QUORVANE_LOOKUP_BIN, "--book", entry_.file.string(),
                                            "--sentences", none.string()};
            if (fold) listed.emplace_back("--fold");
            return listed;
        };
        // The two in turn, as the machine's other work shifts either's time
        // by a third from one second to the next.
        constexpr int kRuns = 7;
        std::vector<double> plain_runs;
        std::vector<double> fold_runs;
        for (int again = 0; again < kRuns; ++again) {
            plain_runs.push_back(timeProgram(arguments(false), folder / "out"));
            fold_runs.push_back(timeProgram(arguments(true), folder / "out"));
        }
        fold_load_.ms_program_plain = qbench::median(plain_runs);
        fold_load_.ms_program_fold = qbench::median(fold_runs);
        for (const bool fold : {false, true}) {
            std::vector<std::string> listed = arguments(fold);
            listed[4] = "-";  // the sentences from standard input, one sent
            (fold ? fold_load_.rss_program_fold : fold_load_.rss_program_plain) = residentAfterLoad(listed);
        }
        fs::remove_all(folder);
    }

    // 200 sentences of the short kinds through the real program on
    // 1, 2, 4 and 8 threads, and once with none to time the load alone.
    void measureThreads() {
        // The short queries, the kinds in turn, over again until there are 200.
        std::vector<std::u32string> pool;
        for (std::size_t round = 0;; ++round) {
            bool any = false;
            for (std::size_t k = 0; k < kinds_.size(); ++k) {
                if (!isShortTextKind(kinds_[k]) || round >= by_kind_[k].size()) continue;
                pool.push_back(by_kind_[k][round]);
                any = true;
            }
            if (!any) break;
        }
        if (pool.empty()) return;
        std::vector<std::u32string> sentences;
        sentences.reserve(kThreadSentences);
        while (sentences.size() < kThreadSentences) sentences.push_back(pool[sentences.size() % pool.size()]);
        const fs::path folder = fs::temp_directory_path() / ("quorvane-bench-" + std::to_string(getpid()));
        fs::create_directories(folder);
        const fs::path file = folder / "sentences.txt";
        const fs::path none = folder / "none.txt";
        {
            std::ofstream out(file, std::ios::trunc);
            for (const std::u32string& sentence : sentences) out << quorvane::encodeUtf8(sentence) << '\n';
            std::ofstream empty(none, std::ios::trunc);
        }
        const auto arguments = [&](const fs::path& from, std::size_t threads) {
            return std::vector<std::string>{QUORVANE_LOOKUP_BIN, "--book", entry_.file.string(), "--level",
                                            std::to_string(kThreadLevel), "--sentences", from.string(),
                                            "-j", std::to_string(threads)};
        };
        progress("sentences: the load alone");
        const std::vector<std::size_t>& cpus = settings_.thread_cpus;
        const double load_ms = timeProgram(arguments(none, 1), folder / "none.out", cpus);
        std::string first_output;
        for (const std::size_t threads : kThreadCounts) {
            progress("sentences on " + std::to_string(threads) + " threads");
            ThreadRow row;
            row.threads = threads;
            const fs::path out = folder / ("out-" + std::to_string(threads));
            row.ms_total = timeProgram(arguments(file, threads), out, cpus);
            row.ms_lookups = row.ms_total - load_ms;
            const std::string output = readWholeFile(out);
            if (threads == kThreadCounts.front()) first_output = output;
            row.same_output = output == first_output && std::isfinite(row.ms_total);
            thread_rows_.push_back(row);
        }
        thread_sentences_ = sentences.size();
        fs::remove_all(folder);
    }

    Cell measureCell(int level, std::size_t k, std::size_t top = 0, bool folded = false) {
        const std::string& kind = kinds_[k];
        std::vector<std::u32string> queries = by_kind_[k];
        std::vector<std::u32string> originals;  // folded: each query before it was folded
        if (folded) {
            // Folded as quorvane-lookup folds them; one that folds to nothing is refused there.
            std::vector<std::u32string> kept;
            for (std::u32string& query : queries) {
                std::u32string folded_query = quorvane::withStandIns(quorvane::foldText(query), folded_);
                if (folded_query.empty()) continue;
                kept.push_back(std::move(folded_query));
                originals.push_back(std::move(query));
            }
            queries = std::move(kept);
        }
        const Searched searched = folded ? Searched{folded_, &paragraphs_} : Searched{paragraphs_};
        Cell cell;
        cell.level = level;
        cell.top = top;
        cell.folded = folded;
        cell.kind = kind;
        cell.queries = queries.size();
        cell.lookup_skipped = !folded && skip(Method::Lookup, level, kind);
        cell.reference_skipped =
            entry_.reference_queries == 0 || skip(Method::Reference, level, kind);
        const double budget = settings_.budget_ms;

        std::vector<double> lookup_ms;
        std::vector<std::vector<double>> level_ms(levels_.size());
        std::vector<double> substring_ms;
        std::vector<double> plain_beside_ms;
        std::vector<double> reference_ms;
        bool pairs_over_budget_done = false;
        for (std::size_t q = 0; q < queries.size(); ++q) {
            const std::u32string& sentence = queries[q];
            LookupOutcome mine;
            if (!cell.lookup_skipped && folded) {
                const Beside plain{paragraphs_, originals[q]};
                mine = timedLookup(Method::Lookup, searched, sentence, level, top, budget, &plain);
                plain_beside_ms.push_back(mine.beside_ms);
            } else if (!cell.lookup_skipped) {
                const LevelOutcome outcome = timedAtLevels(paragraphs_, sentence, level, top, budget, levels_);
                for (std::size_t i = 0; i < levels_.size(); ++i) level_ms[i].push_back(outcome.ms[i]);
                if (!outcome.same_text) cell.levels_same_text = false;
                mine.finished = outcome.finished;
                mine.over_budget = outcome.over_budget.front();
                mine.ms = outcome.ms.front();
                mine.text = outcome.text;
                if (outcome.finished) substring_ms.push_back(outcome.scan_ms);
            }
            if (!folded && substring_ms.size() <= q) {  // no lookup beside it: the scan alone
                std::vector<quorvane::ParagraphView> found;
                substring_ms.push_back(
                    timeRepeated([&] { substringScan(paragraphs_, sentence, found); }).median_ms);
            }
            if (!cell.lookup_skipped) {
                lookup_ms.push_back(mine.ms);
                if (mine.over_budget) ++cell.lookup_over;
                if (mine.finished) cell.matches += entriesIn(mine.text);
            }
            if (!cell.reference_skipped && q < entry_.reference_queries) {
                const LookupOutcome reference =
                    timedLookup(Method::Reference, searched, sentence, level, top, budget);
                reference_ms.push_back(reference.ms);
                ++cell.reference_queries;
                if (reference.over_budget) ++cell.reference_over;
                if (reference.finished && mine.finished) {
                    ++cell.compared;
                    if (reference.text != mine.text) cell.agree = false;
                }
            }
            // Once a lookup went over the budget, one more over it tells nothing new.
            if (entry_.pairs && top == 0 && !folded && !cell.lookup_skipped &&
                (!mine.over_budget || !pairs_over_budget_done)) {
                if (mine.over_budget) pairs_over_budget_done = true;
                notePairs(level, k, q, timePairs(paragraphs_, sentence, level, budget));
            }
        }
        if (!folded && cell.lookup_over > 0) over_.insert({Method::Lookup, level, kind});
        if (cell.reference_over > 0) over_.insert({Method::Reference, level, kind});
        cell.ms_lookup = cell.lookup_skipped ? kInfinity : qbench::median(lookup_ms);
        if (folded && !cell.lookup_skipped) cell.ms_plain_beside = qbench::median(plain_beside_ms);
        cell.ms_reference = cell.reference_skipped ? kInfinity : qbench::median(reference_ms);
        if (!folded) {
            cell.ms_substring = qbench::median(substring_ms);
            for (const std::vector<double>& at_level : level_ms) {
                cell.ms_by_level.push_back(cell.lookup_skipped ? kInfinity : qbench::median(at_level));
            }
        }

        const auto shown = [this](double ms, bool skipped) {
            const std::string text = describeMs(ms, skipped);
            return skipped ? text : text + " ms";
        };
        progress(std::string(folded ? "folded " : "") +
                 (top > 0 ? "top" + std::to_string(top) : std::to_string(level)) + " " + kind +
                 ": lookup " +
                 shown(cell.ms_lookup, cell.lookup_skipped) + ", reference " +
                 shown(cell.ms_reference, cell.reference_skipped) +
                 (folded ? std::string(", plain ") + shown(cell.ms_plain_beside, cell.lookup_skipped)
                         : ", substring " + shown(cell.ms_substring, false)));
        return cell;
    }

    void notePairs(int level, std::size_t k, std::size_t query, const PairFigures& pair) {
        Worst& worst = worst_[{kinds_[k], level}];
        if (!pair.ran || pair.ms <= worst.pair.ms) return;
        worst.pair = pair;
        worst.query = query;
        worst.query_length = by_kind_[k][query].size();
        worst.paragraph_length =
            pair.paragraph < paragraphs_.size() ? paragraphs_[pair.paragraph].size() : 0;
    }

    // The reference's time and how many queries it ran, as a table shows it.
    [[nodiscard]] std::string referenceColumn(const Cell& cell) const {
        std::string reference = describeMs(cell.ms_reference, cell.reference_skipped);
        if (!cell.reference_skipped) reference += " (" + std::to_string(cell.reference_queries) + ")";
        return reference;
    }
    // Whether the lookup's text was the reference's for all it compared.
    [[nodiscard]] static std::string agreeColumn(const Cell& cell) {
        if (cell.compared == 0) return "-";
        return std::string(cell.agree ? "yes " : "NO ") + std::to_string(cell.compared) + "/" +
               std::to_string(cell.reference_queries);
    }

    [[nodiscard]] std::string describeMs(double ms, bool skipped) const {
        if (skipped) return "skipped";
        if (std::isinf(ms)) return "> " + formatMs(settings_.budget_ms);
        return formatMs(ms);
    }

    [[nodiscard]] Json loadJson() const {
        return {{"corpus", entry_.name},
                {"bytes", load_.bytes},
                {"paragraphs", load_.paragraphs},
                {"ms_read", jsonFigure(load_.ms_read)},
                {"ms_load", jsonFigure(load_.ms_load)},
                {"rss_bytes", load_.rss_after},
                {"rss_before_bytes", load_.rss_before},
                {"peak_rss_bytes", load_.rss_peak},
                {"peak_bytes_per_input_mb", jsonFigure(load_.peakBytesPerInputMb())}};
    }

    [[nodiscard]] Json cellJson(const Cell& cell) const {
        return {{"corpus", entry_.name},
                {"folded", cell.folded},
                {"level", cell.top > 0 ? Json(nullptr) : Json(cell.level)},
                {"top", cell.top > 0 ? Json(cell.top) : Json(nullptr)},
                {"kind", cell.kind},
                {"queries", cell.queries},
                {"ms_lookup", jsonFigure(cell.ms_lookup)},
                {"ms_plain_beside", cell.folded ? jsonFigure(cell.ms_plain_beside) : Json(nullptr)},
                {"ms_reference", jsonFigure(cell.ms_reference)},
                {"ms_substring", jsonFigure(cell.ms_substring)},
                {"ms_by_level", levelsJson(cell)},
                {"levels_same_text", cell.folded ? Json(nullptr) : Json(cell.levels_same_text)},
                {"matches", cell.matches},
                {"agree", cell.compared == 0 ? Json(nullptr) : Json(cell.agree)},
                {"compared", cell.compared},
                {"reference_queries", cell.reference_queries},
                {"lookup_over_budget", cell.lookup_over},
                {"reference_over_budget", cell.reference_over},
                {"lookup_skipped", cell.lookup_skipped},
                {"reference_skipped", cell.reference_skipped}};
    }

    // {"avx512": ms, "avx2": ms, ...}: the lookup at each level the corpus
    // timed; null for a folded cell, which runs at the active level only.
    [[nodiscard]] Json levelsJson(const Cell& cell) const {
        if (cell.folded) return nullptr;
        Json by_level = Json::object();
        for (std::size_t i = 0; i < levels_.size() && i < cell.ms_by_level.size(); ++i) {
            by_level[std::string(quorvane::cpu::nameOf(levels_[i]))] = jsonFigure(cell.ms_by_level[i]);
        }
        return by_level;
    }

    [[nodiscard]] Json foldLoadJson() const {
        return {{"corpus", entry_.name},
                {"bytes", load_.bytes},
                {"ms_load", jsonFigure(load_.ms_load)},
                {"ms_fold", jsonFigure(fold_load_.ms_fold)},
                {"ms_load_beside_fold", jsonFigure(fold_load_.ms_load_beside)},
                {"load_and_fold_over_load",
                 jsonFigure((fold_load_.ms_load_beside + fold_load_.ms_fold) / fold_load_.ms_load_beside)},
                {"ms_program_plain", jsonFigure(fold_load_.ms_program_plain)},
                {"ms_program_fold", jsonFigure(fold_load_.ms_program_fold)},
                {"program_fold_over_plain",
                 jsonFigure(fold_load_.ms_program_fold / fold_load_.ms_program_plain)},
                {"rss_program_plain", fold_load_.rss_program_plain},
                {"rss_program_fold", fold_load_.rss_program_fold},
                {"rss_fold_over_file", jsonFigure(static_cast<double>(fold_load_.rss_program_fold) /
                                                       static_cast<double>(load_.bytes))},
                {"folded_paragraphs", fold_load_.folded_paragraphs}};
    }

    // The processors the thread rows ran on, as a list.
    [[nodiscard]] std::string threadCpus() const {
        if (settings_.thread_cpus.empty()) return qbench::currentPinning().allowed;
        return qbench::describeCpuList(settings_.thread_cpus);
    }

    [[nodiscard]] Json threadJson(const ThreadRow& row) const {
        double one = kInfinity;
        if (!thread_rows_.empty()) one = thread_rows_.front().ms_lookups;
        return {{"corpus", entry_.name},
                {"sentences", thread_sentences_},
                {"level", kThreadLevel},
                {"threads", row.threads},
                {"cpus", threadCpus()},
                {"ms_total", jsonFigure(row.ms_total)},
                {"ms_lookups", jsonFigure(row.ms_lookups)},
                {"speedup", jsonFigure(one / row.ms_lookups)},
                {"same_output", row.same_output}};
    }

    [[nodiscard]] Json pairJson(const std::pair<std::string, int>& key, const Worst& worst) const {
        return {{"corpus", entry_.name},
                {"kind", key.first},
                {"level", key.second},
                {"ms", jsonFigure(worst.pair.ms)},
                {"cut_off", worst.pair.cut_off},
                {"query", worst.query},
                {"query_length", worst.query_length},
                {"paragraph", worst.pair.paragraph},
                {"paragraph_length", worst.paragraph_length}};
    }

    void writeChartData() const {
        std::ofstream out(*settings_.chart_data, std::ios::trunc);
        out << "# " << entry_.name << ": median ms per lookup; ? = over the budget or not run\n";
        out << "# kind level lookup reference substring\n";
        const auto value = [](double ms) {
            return std::isfinite(ms) ? formatMs(ms) : std::string("?");
        };
        for (const Cell& cell : cells_) {
            out << cell.kind << ' ' << cell.level << ' ' << value(cell.ms_lookup) << ' '
                << value(cell.ms_reference) << ' ' << value(cell.ms_substring) << '\n';
        }
        if (!out) throw std::runtime_error("cannot write the chart data");
    }

    // The 70 % lookup's cell of the same kind, for a top cell's ratio.
    [[nodiscard]] const Cell* at70(const Cell& top_cell) const {
        const auto found = std::find_if(cells_.begin(), cells_.end(), [&](const Cell& c) {
            return c.level == 70 && c.kind == top_cell.kind;
        });
        return found == cells_.end() ? nullptr : &*found;
    }

    // Each row's lookup at every level over the substring scan timed with it
    // (top rows: over the 70 % lookup at the same level).
    [[nodiscard]] std::string levelTable() const {
        std::string text =
            "  by instruction level: each lookup's time over the substring scan timed in turn with it\n"
            "  (top10: over the 70 % lookup at the same level, in brackets); same text: at every level\n";
        text += format("  %5s  %-9s %3s  %12s", "level", "kind", "n", "substring ms");
        for (const quorvane::cpu::Level cpu : levels_) {
            text += format("  %9s", std::string(quorvane::cpu::nameOf(cpu)).c_str());
        }
        text += "  same text\n";
        const auto row = [&](const Cell& cell, const std::string& name, const Cell* over) {
            std::string line = format("  %5s  %-9s %3zu  %12s", name.c_str(), cell.kind.c_str(), cell.queries,
                                      over == nullptr ? formatMs(cell.ms_substring).c_str() : "");
            for (std::size_t i = 0; i < levels_.size(); ++i) {
                double ms = kInfinity;
                if (i < cell.ms_by_level.size()) ms = cell.ms_by_level[i];
                std::string ratio;
                if (over == nullptr) {
                    ratio = formatRatio(ms, cell.ms_substring);
                } else if (i < over->ms_by_level.size()) {
                    ratio = "(" + formatRatio(ms, over->ms_by_level[i]) + ")";
                }
                line += format("  %9s", ratio.c_str());
            }
            return line + (cell.levels_same_text ? "  yes\n" : "  NO\n");
        };
        for (const Cell& cell : cells_) text += row(cell, std::to_string(cell.level), nullptr);
        for (const Cell& cell : top_cells_) {
            if (const Cell* seventy = at70(cell)) text += row(cell, "top" + std::to_string(cell.top), seventy);
        }
        return text;
    }

    void printTable() const {
        std::string text = entry_.name + "  (" + entry_.file.filename().string() + ")\n";
        text += format(
            "  %s, %s paragraphs; read %s ms, load %s ms (%s the read); RSS %s after load "
            "(%s before, peak %s; %s the file)\n",
            formatMb(load_.bytes).c_str(), withThousands(load_.paragraphs).c_str(),
            formatMs(load_.ms_read).c_str(), formatMs(load_.ms_load).c_str(),
            formatRatio(load_.ms_load, load_.ms_read).c_str(), formatMb(load_.rss_after).c_str(),
            formatMb(load_.rss_before).c_str(), formatMb(load_.rss_peak).c_str(),
            formatRatio(static_cast<double>(load_.rss_after), static_cast<double>(load_.bytes))
                .c_str());
        const double per_mb = load_.peakBytesPerInputMb();
        text += format("  peak during load less RSS before: %s, %s MB per MB of the file\n",
                       formatMb(load_.peakGrowth()).c_str(),
                       std::isfinite(per_mb) ? format("%.2f", per_mb / 1e6).c_str() : "-");
        text += format("  %5s  %-9s %3s  %10s  %16s  %12s  %9s  %9s  %8s  %s\n", "level", "kind",
                       "n", "lookup ms", "reference ms (n)", "substring ms", "look/sub",
                       "ref/look", "matches", "agree");
        for (const Cell& cell : cells_) {
            const std::string reference = referenceColumn(cell);
            const std::string agree = agreeColumn(cell);
            text += format("  %5d  %-9s %3zu  %10s  %16s  %12s  %9s  %9s  %8zu  %s\n", cell.level,
                           cell.kind.c_str(), cell.queries,
                           describeMs(cell.ms_lookup, cell.lookup_skipped).c_str(),
                           reference.c_str(), formatMs(cell.ms_substring).c_str(),
                           formatRatio(cell.ms_lookup, cell.ms_substring).c_str(),
                           formatRatio(cell.ms_reference, cell.ms_lookup).c_str(), cell.matches,
                           agree.c_str());
        }
        if (!top_cells_.empty()) {
            text += format("  the %zu best of any score (top%zu), and its time over the 70 %% "
                           "lookup of the same queries:\n",
                           kTopCount, kTopCount);
            text += format("  %-6s  %-9s %3s  %10s  %16s  %9s  %9s  %8s  %s\n", "", "kind", "n",
                           "lookup ms", "reference ms (n)", "top/70", "ref/look", "matches",
                           "agree");
            for (const Cell& cell : top_cells_) {
                double ms70 = kInfinity;
                if (const Cell* seventy = at70(cell)) ms70 = seventy->ms_lookup;
                const std::string reference = referenceColumn(cell);
                const std::string agree = agreeColumn(cell);
                text += format("  %-6s  %-9s %3zu  %10s  %16s  %9s  %9s  %8zu  %s\n",
                               ("top" + std::to_string(cell.top)).c_str(), cell.kind.c_str(),
                               cell.queries,
                               describeMs(cell.ms_lookup, cell.lookup_skipped).c_str(),
                               reference.c_str(), formatRatio(cell.ms_lookup, ms70).c_str(),
                               formatRatio(cell.ms_reference, cell.ms_lookup).c_str(),
                               cell.matches, agree.c_str());
            }
        }
        if (entry_.levels) text += levelTable();
        if (entry_.fold) {
            const double load_and_fold = fold_load_.ms_load_beside + fold_load_.ms_fold;
            text += format("  with --fold: fold %s ms, load (beside it) and fold %s ms (%s the load); "
                           "%s paragraphs fold to something\n",
                           formatMs(fold_load_.ms_fold).c_str(), formatMs(load_and_fold).c_str(),
                           formatRatio(load_and_fold, fold_load_.ms_load_beside).c_str(),
                           withThousands(fold_load_.folded_paragraphs).c_str());
            const auto over_file = [&](std::uint64_t rss) {
                return formatRatio(static_cast<double>(rss), static_cast<double>(load_.bytes));
            };
            text += format("  quorvane-lookup loading only: %s ms, RSS %s once loaded (%s the file); "
                           "with --fold %s ms (%s), RSS %s (%s the file)\n",
                           formatMs(fold_load_.ms_program_plain).c_str(),
                           formatMb(fold_load_.rss_program_plain).c_str(),
                           over_file(fold_load_.rss_program_plain).c_str(),
                           formatMs(fold_load_.ms_program_fold).c_str(),
                           formatRatio(fold_load_.ms_program_fold, fold_load_.ms_program_plain).c_str(),
                           formatMb(fold_load_.rss_program_fold).c_str(),
                           over_file(fold_load_.rss_program_fold).c_str());
            text += "  folded lookups (queries and paragraphs folded, matches mapped back), each timed\n"
                    "  in turn with the plain lookup of the same query, and their time over that one's:\n";
            text += format("  %5s  %-9s %3s  %10s  %9s  %16s  %11s  %8s  %s\n", "level", "kind", "n",
                           "lookup ms", "plain ms", "reference ms (n)", "fold/plain", "matches", "agree");
            for (const Cell& cell : fold_cells_) {
                const std::string reference = referenceColumn(cell);
                const std::string agree = agreeColumn(cell);
                text += format("  %5d  %-9s %3zu  %10s  %9s  %16s  %11s  %8zu  %s\n", cell.level,
                               cell.kind.c_str(), cell.queries,
                               describeMs(cell.ms_lookup, cell.lookup_skipped).c_str(),
                               describeMs(cell.ms_plain_beside, cell.lookup_skipped).c_str(),
                               reference.c_str(), formatRatio(cell.ms_lookup, cell.ms_plain_beside).c_str(),
                               cell.matches, agree.c_str());
            }
        }
        if (!thread_rows_.empty()) {
            text += format("  %zu sentences at %d %% through quorvane-lookup --sentences on processors %s\n"
                           "  (wall ms; lookups: less a run of no sentence):\n",
                           thread_sentences_, kThreadLevel, threadCpus().c_str());
            text += format("  %7s  %10s  %10s  %8s  %s\n", "threads", "total ms", "lookups ms",
                           "speedup", "same output");
            for (const ThreadRow& row : thread_rows_) {
                text += format("  %7zu  %10s  %10s  %8s  %s\n", row.threads, formatMs(row.ms_total).c_str(),
                               formatMs(row.ms_lookups).c_str(),
                               formatRatio(thread_rows_.front().ms_lookups, row.ms_lookups).c_str(),
                               row.same_output ? "yes" : "NO");
            }
        }
        if (!worst_.empty()) {
            text +=
                "  slowest single (query, paragraph) pair of the lookup's matcher, ms "
                "(\">=\": stopped at the budget while on that pair):\n";
            text += format("  %-9s", "kind");
            for (const int level : quorvane::kMatchLevels) text += format(" %10d", level);
            text += "\n";
            for (const std::string& kind : kinds_) {
                text += format("  %-9s", kind.c_str());
                for (const int level : quorvane::kMatchLevels) {
                    const auto found = worst_.find({kind, level});
                    std::string shown = "-";
                    if (found != worst_.end() && found->second.pair.ran) {
                        shown = (found->second.pair.cut_off ? ">=" : "") +
                                formatMs(found->second.pair.ms);
                    }
                    text += format(" %10s", shown.c_str());
                }
                text += "\n";
            }
        }
        text += "\n";
        std::fputs(text.c_str(), stdout);
        std::fflush(stdout);
    }

    const CorpusEntry& entry_;
    const Settings& settings_;
    int out_fd_;

    std::vector<std::string> kinds_;  // in query file order
    std::vector<std::vector<std::u32string>> by_kind_;
    quorvane::ParagraphList paragraphs_;
    LoadFigures load_;
    Levels levels_;  // the active level first, then (levels=1) each lower one, highest first
    std::vector<Cell> cells_;
    std::vector<Cell> top_cells_;
    quorvane::ParagraphList folded_;  // with fold=1
    FoldLoadFigures fold_load_;
    std::vector<Cell> fold_cells_;
    std::vector<ThreadRow> thread_rows_;
    std::size_t thread_sentences_ = 0;
    std::set<std::tuple<Method, int, std::string>> over_;
    std::map<std::pair<std::string, int>, Worst> worst_;
};

// ---------------------------------------------------------------------------
// Commands

// One line per lookup row of the corpora `names`, each level's time over
// the substring scan timed in turn with it side by side (top rows: over the
// 70 % lookup of the same level and kind), from the records of a run.
std::string levelsTable(const Json& results, const std::vector<std::string>& names) {
    std::vector<std::string> columns;  // the levels, as the first row names them
    for (const Json& record : results.at("runs")) {
        const Json& by_level = record.at("ms_by_level");
        if (std::find(names.begin(), names.end(), record.at("corpus").get<std::string>()) == names.end() ||
            !by_level.is_object()) {
            continue;
        }
        for (const auto& item : by_level.items()) columns.push_back(item.key());
        break;
    }
    // nameOf's order, highest first: the JSON object keeps its keys sorted.
    std::vector<std::string> ordered;
    for (const quorvane::cpu::Level cpu : {quorvane::cpu::Level::Avx512, quorvane::cpu::Level::Avx2,
                                           quorvane::cpu::Level::Baseline}) {
        const std::string name(quorvane::cpu::nameOf(cpu));
        if (std::find(columns.begin(), columns.end(), name) != columns.end()) ordered.push_back(name);
    }
    const auto figure = [](const Json& by_level, const std::string& name) {
        const Json& value = by_level.contains(name) ? by_level.at(name) : Json(nullptr);
        return value.is_number() ? value.get<double>() : kInfinity;
    };
    std::string text =
        "lookup time over the substring scan timed in turn with it, by instruction level\n"
        "(top10 rows: over the 70 % lookup at the same level, in brackets)\n";
    text += format("%-10s %5s %-10s", "corpus", "level", "kind");
    for (const std::string& name : ordered) text += format(" %10s", name.c_str());
    text += "  same text\n";
    // A row's ratios: over the record's own scan, or (top rows) over the
    // lookup of record `over` at the same level.
    const auto addRow = [&](const Json& record, const std::string& row, const Json* over) {
        text += format("%-10s %5s %-10s", record.at("corpus").get<std::string>().c_str(), row.c_str(),
                       record.at("kind").get<std::string>().c_str());
        const Json& substring = record.at("ms_substring");
        for (const std::string& name : ordered) {
            const double ms = figure(record.at("ms_by_level"), name);
            std::string ratio;
            if (over != nullptr) {
                ratio = "(" + formatRatio(ms, figure(over->at("ms_by_level"), name)) + ")";
            } else if (substring.is_number()) {
                ratio = formatRatio(ms, substring.get<double>());
            } else {
                ratio = "-";
            }
            text += format(" %10s", ratio.c_str());
        }
        const Json& same = record.at("levels_same_text");
        text += same.is_boolean() && !same.get<bool>() ? "  NO\n" : "  yes\n";
    };
    const auto plain = [](const Json& record, const std::string& corpus) {
        return record.at("corpus") == corpus && !record.at("folded").get<bool>();
    };
    for (const std::string& corpus : names) {
        for (const Json& record : results.at("runs")) {
            if (plain(record, corpus)) addRow(record, std::to_string(record.at("level").get<int>()), nullptr);
        }
        for (const Json& record : results.at("top_runs")) {
            if (!plain(record, corpus)) continue;
            const auto& runs = results.at("runs");
            const auto seventy = std::find_if(runs.begin(), runs.end(), [&](const Json& other) {
                return plain(other, corpus) && other.at("level") == 70 && other.at("kind") == record.at("kind");
            });
            if (seventy == runs.end()) continue;
            addRow(record, "top" + std::to_string(record.at("top").get<std::size_t>()), &*seventy);
        }
    }
    return text;
}

int commandRun(const Options& options) {
    options.allow({"budget-ms", "json", "chart-data", "chart-corpus", "thread-cpus", "corpus", "levels-table"});
    Settings settings;
    if (const auto budget = options.get("budget-ms"))
        settings.budget_ms = static_cast<double>(toCount(*budget));
    if (const auto cpus = options.get("thread-cpus")) settings.thread_cpus = qbench::parseCpuList(*cpus);
    if (const auto chart = options.get("chart-data")) {
        settings.chart_data = fs::path(*chart);
        settings.chart_corpus = options.need("chart-corpus");
    }
    std::vector<CorpusEntry> entries;
    for (const std::string& text : options.all("corpus")) entries.push_back(parseCorpusEntry(text));
    if (entries.empty()) throw std::invalid_argument("no --corpus given");

    const std::string machine = qbench::machineDescription();
    const qbench::Pinning pinning = qbench::currentPinning();
    std::printf("quorvane-bench: median ms per whole lookup over all paragraphs, one thread\n");
    std::printf("machine: %s\n", machine.c_str());
    std::printf("cpus: %s\n", pinning.description().c_str());
    const std::string instructions(quorvane::cpu::nameOf(quorvane::cpu::activeLevel()));
    std::printf("instructions: %s (QUORVANE_CPU can lower them)\n", instructions.c_str());
    std::printf(
        "budget: %s ms per lookup (\"> budget\": slower, or stopped); \"skipped\": not run\n",
        formatMs(settings.budget_ms).c_str());
    std::printf(
        "matches: paragraphs listed by the lookup, summed over the queries of the kind;\n"
        "agree: the lookup's result text equals the reference's for every query compared\n\n");

    Json results = {{"machine", machine},
                    {"cpus", pinning.allowed},
                    {"pinned", pinning.pinned()},
                    {"instructions", instructions},
                    {"budget_ms", jsonFigure(settings.budget_ms)}};
    for (const char* section : kJsonSections) results[section] = Json::array();
    bool failed = false;
    for (const CorpusEntry& entry : entries) {
        // Each corpus in a fresh process, so that its resident memory is its own.
        const qbench::ChildRun run =
            qbench::runInChild(kInfinity, [&](int fd) { CorpusBench(entry, settings, fd).run(); });
        if (!run.finished) {
            std::fprintf(stderr, "quorvane-bench: corpus %s failed\n", entry.name.c_str());
            failed = true;
        }
        for (const std::string& line : splitList(run.data, '\n')) {
            if (line.empty()) continue;
            const Json record = Json::parse(line);
            results[record.at(0).get<std::string>()].push_back(record.at(1));
        }
    }

    if (const auto json_path = options.get("json")) {
        std::ofstream out(*json_path, std::ios::trunc);
        out << results.dump(2) << '\n';
        if (!out) throw std::runtime_error("cannot write " + *json_path);
    }
    if (const auto table_path = options.get("levels-table")) {
        std::vector<std::string> names;
        for (const CorpusEntry& entry : entries) {
            if (entry.levels) names.push_back(entry.name);
        }
        std::ofstream out(*table_path, std::ios::trunc);
        out << levelsTable(results, names);
        if (!out) throw std::runtime_error("cannot write " + *table_path);
    }
    return failed ? 1 : 0;
}

int commandRandomCorpus(const Options& options) {
    options.allow({"seed", "paragraphs", "length", "alphabet", "alphabet-from", "out"});
    const std::optional<std::string> from = options.get("alphabet-from");
    if (from && options.get("alphabet")) {
        throw std::invalid_argument("give --alphabet or --alphabet-from, not both");
    }
    qbench::writeRandomCorpus(options.need("out"), toCount(options.need("seed")),
                              toCount(options.need("paragraphs")), toCount(options.need("length")),
                              from ? qbench::ideographsOf(*from) : alphabetOption(options));
    return 0;
}

int commandBlankCorpus(const Options& options) {
    options.allow({"seed", "lines", "out"});
    qbench::writeBlankCorpus(options.need("out"), toCount(options.need("seed")),
                             toCount(options.need("lines")));
    return 0;
}

int commandHostileQueries(const Options& options) {
    options.allow({"corpus", "seed", "per-kind", "kinds", "out"});
    qbench::writeQueryFile(
        options.need("out"),
        qbench::makeHostileQueries(options.need("corpus"), toCount(options.need("seed")),
                                   toCount(options.need("per-kind")),
                                   splitList(options.need("kinds"))));
    return 0;
}

int commandTextQueries(const Options& options) {
    options.allow({"corpus", "seed", "per-kind", "long-per-kind", "out"});
    qbench::writeQueryFile(
        options.need("out"),
        qbench::makeTextQueries(options.need("corpus"), toCount(options.need("seed")),
                                toCount(options.need("per-kind")),
                                toCount(options.need("long-per-kind"))));
    return 0;
}

int commandRandomQueries(const Options& options) {
    options.allow({"seed", "lengths", "per-kind", "alphabet", "out"});
    std::vector<std::size_t> lengths;
    for (const std::string& item : splitList(options.need("lengths"))) {
        lengths.push_back(toCount(item));
    }
    qbench::writeQueryFile(
        options.need("out"),
        qbench::makeRandomQueries(toCount(options.need("seed")), lengths,
                                  toCount(options.need("per-kind")), alphabetOption(options)));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string command = argc > 1 ? argv[1] : "";
    if (command.empty() || command == "--help" || command == "-h") {
        std::fputs(std::string(kUsage).c_str(), command.empty() ? stderr : stdout);
        return command.empty() ? 2 : 0;
    }
    try {
        const Options options(argc, argv, 2);
        if (command == "run") return commandRun(options);
        if (command == "instructions") {
            // The level the matcher runs at here, as QUORVANE_CPU leaves it.
            std::printf("%s\n", std::string(quorvane::cpu::nameOf(quorvane::cpu::activeLevel())).c_str());
            return 0;
        }
        if (command == "random-corpus") return commandRandomCorpus(options);
        if (command == "text-queries") return commandTextQueries(options);
        if (command == "random-queries") return commandRandomQueries(options);
        if (command == "blank-corpus") return commandBlankCorpus(options);
        if (command == "hostile-queries") return commandHostileQueries(options);
        std::fprintf(stderr, "quorvane-bench: unknown command '%s'\n", command.c_str());
        std::fputs(std::string(kUsage).c_str(), stderr);
        return 2;
    } catch (const std::invalid_argument& error) {
        std::fprintf(stderr, "quorvane-bench: %s\n", error.what());
        return 2;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "quorvane-bench: %s\n", error.what());
        return 1;
    }
}
