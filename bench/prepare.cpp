#include "prepare.h"

#include <algorithm>
#include <array>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string_view>

#include "bench_support.h"
#include "text/paragraph_file.h"
#include "text/utf8.h"

namespace qbench {

namespace {

bool isControl(char32_t c) {
    return c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0) || c == 0x2028 || c == 0x2029;
}

// Fit to stand in a query file line as it is.
bool isClean(std::u32string_view text) {
    return std::none_of(text.begin(), text.end(), isControl);
}

// A code point of the corpus, taken at a random place, that differs from
// `avoid` and is no control character.
char32_t otherCorpusCharacter(const quorvane::ParagraphList& paragraphs, Rng& rng, char32_t avoid) {
    for (;;) {
        const quorvane::ParagraphView p = paragraphs[rng.below(paragraphs.size())];
        if (p.empty()) continue;
        const char32_t c = p[rng.below(p.size())];
        if (c != avoid && !isControl(c)) return c;
    }
}

void shuffle(std::vector<std::size_t>& items, Rng& rng) {
    for (std::size_t i = items.size(); i > 1; --i) std::swap(items[i - 1], items[rng.below(i)]);
}

// round(count * percent / 100), and at least one.
std::size_t editsFor(std::size_t count, std::size_t percent) {
    return std::max<std::size_t>(1, (count * percent + 50) / 100);
}

// `count` distinct positions in [0, n), in increasing order.
std::vector<std::size_t> pickPositions(std::size_t n, std::size_t count, Rng& rng) {
    std::vector<std::size_t> all(n);
    for (std::size_t i = 0; i < n; ++i) all[i] = i;
    shuffle(all, rng);
    all.resize(std::min(count, n));
    std::sort(all.begin(), all.end());
    return all;
}

class TextQueryMaker {
public:
    TextQueryMaker(const quorvane::ParagraphList& paragraphs, std::uint64_t seed)
        : paragraphs_(paragraphs), rng_(seed) {
        if (paragraphs_.empty()) throw std::runtime_error("the corpus has no paragraphs");
        for (std::size_t i = 0; i < paragraphs_.size(); ++i) {
            const std::u32string p = paragraphs_[i].str();
            if (p.size() >= 8 && p.size() <= 40 && isClean(p)) short_lines_.push_back(i);
        }
        if (short_lines_.empty()) {
            throw std::runtime_error("the corpus has no clean line of 8 to 40 code points");
        }
        shuffle(short_lines_, rng_);
    }

    // Whole lines of 8 to 40 code points, each line used once while there are
    // lines left.
    std::u32string nextShortLine() {
        const std::size_t index = short_lines_[next_short_ % short_lines_.size()];
        ++next_short_;
        return paragraphs_[index].str();
    }

    std::u32string replaced(std::u32string text, std::size_t percent) {
        for (const std::size_t at :
             pickPositions(text.size(), editsFor(text.size(), percent), rng_)) {
            text[at] = otherCharacter(text[at]);
        }
        return text;
    }

    // Each chosen position is replaced or deleted, with even odds.
    std::u32string edited(const std::u32string& text, std::size_t percent) {
        const std::vector<std::size_t> at =
            pickPositions(text.size(), editsFor(text.size(), percent), rng_);
        std::u32string out;
        std::size_t next = 0;
        for (std::size_t i = 0; i < text.size(); ++i) {
            if (next < at.size() && at[next] == i) {
                ++next;
                if (rng_.coin()) out.push_back(otherCharacter(text[i]));
                continue;
            }
            out.push_back(text[i]);
        }
        return out;
    }

    // `length` code points: a stretch of one paragraph that long when
    // `from_one` and the corpus has one, else consecutive paragraphs joined
    // by single spaces and cut to length.
    std::u32string longQuery(std::size_t length, bool from_one) {
        if (from_one) {
            std::vector<std::size_t> long_lines;
            for (std::size_t i = 0; i < paragraphs_.size(); ++i) {
                const std::u32string p = paragraphs_[i].str();
                if (p.size() >= length && isClean(p)) long_lines.push_back(i);
            }
            if (!long_lines.empty()) {
                const std::u32string p =
                    paragraphs_[long_lines[rng_.below(long_lines.size())]].str();
                return p.substr(rng_.below(p.size() - length + 1), length);
            }
        }
        for (int attempt = 0; attempt < 10000; ++attempt) {
            std::size_t index = rng_.below(paragraphs_.size());
            std::u32string text;
            bool clean = true;
            while (text.size() < length && clean) {
                const std::u32string p = paragraphs_[index % paragraphs_.size()].str();
                ++index;
                clean = isClean(p);
                if (!text.empty()) text.push_back(U' ');
                text.append(p);
            }
            if (clean) {
                text.resize(length);
                return text;
            }
        }
        throw std::runtime_error("cannot find enough clean consecutive paragraphs");
    }

private:
    char32_t otherCharacter(char32_t avoid) { return otherCorpusCharacter(paragraphs_, rng_, avoid); }

    const quorvane::ParagraphList& paragraphs_;
    Rng rng_;
    std::vector<std::size_t> short_lines_;
    std::size_t next_short_ = 0;
};

constexpr char32_t kFirstIdeograph = 0x4E00;
constexpr char32_t kLastIdeograph = 0x9FFF;

bool isIdeograph(char32_t c) {
    return c >= kFirstIdeograph && c <= kLastIdeograph;
}

// At least 8 different characters other than white space: a sentence, not
// a rule of box-drawing characters or a lone bracket after an indent.
bool isSentenceLike(std::u32string text) {
    text.erase(std::remove_if(text.begin(), text.end(), quorvane::isWhiteSpace), text.end());
    std::sort(text.begin(), text.end());
    return std::unique(text.begin(), text.end()) - text.begin() >= 8;
}

// Picks the stretches and lines of the hostile query kinds. Paragraphs are
// read through ParagraphView, never copied whole: one may be 50 million
// code points long.
class HostileQueryMaker {
public:
    HostileQueryMaker(const quorvane::ParagraphList& paragraphs, std::uint64_t seed)
        : paragraphs_(paragraphs), rng_(seed) {
        if (paragraphs_.empty()) throw std::runtime_error("the corpus has no paragraphs");
    }

    std::u32string fromFile() {
        if (!short_lines_scanned_) {
            for (std::size_t i = 0; i < paragraphs_.size(); ++i) {
                const quorvane::ParagraphView p = paragraphs_[i];
                if (p.size() < 8 || p.size() > 40) continue;
                const std::u32string line = p.str();
                if (isClean(line) && isSentenceLike(line)) short_lines_.push_back(i);
            }
            short_lines_scanned_ = true;
        }
        if (short_lines_.empty()) return stretch(20);
        return paragraphs_[short_lines_[rng_.below(short_lines_.size())]].str();
    }

    std::u32string near(std::size_t length, std::size_t replaced) {
        std::u32string text = stretch(length);
        for (const std::size_t at : pickPositions(text.size(), replaced, rng_)) {
            text[at] = otherCharacter(text[at]);
        }
        return text;
    }

    std::u32string absentIdeographs(std::size_t length) {
        if (absent_.empty()) {
            std::vector<bool> present(kLastIdeograph - kFirstIdeograph + 1, false);
            for (const quorvane::ParagraphView p : paragraphs_) {
                for (std::size_t i = 0; i < p.size(); ++i) {
                    if (isIdeograph(p[i])) present[p[i] - kFirstIdeograph] = true;
                }
            }
            for (char32_t c = kFirstIdeograph; c <= kLastIdeograph; ++c) {
                if (!present[c - kFirstIdeograph]) absent_.push_back(c);
            }
            if (absent_.empty()) throw std::runtime_error("the corpus holds every ideograph");
        }
        std::u32string text(length, U' ');
        for (char32_t& c : text) c = absent_[rng_.below(absent_.size())];
        return text;
    }

private:
    // `length` consecutive code points of a paragraph at least that long,
    // none of them a control character.
    std::u32string stretch(std::size_t length) {
        if (long_enough_.empty()) {
            for (std::size_t i = 0; i < paragraphs_.size(); ++i) {
                if (paragraphs_[i].size() >= length) long_enough_.push_back(i);
            }
            if (long_enough_.empty()) {
                throw std::runtime_error("the corpus has no paragraph of " +
                                         std::to_string(length) + " code points");
            }
        }
        for (int attempt = 0; attempt < 10000; ++attempt) {
            const quorvane::ParagraphView p =
                paragraphs_[long_enough_[rng_.below(long_enough_.size())]];
            const std::size_t start = rng_.below(p.size() - length + 1);
            std::u32string text(length, U' ');
            for (std::size_t i = 0; i < length; ++i) text[i] = p[start + i];
            if (isClean(text)) return text;
        }
        throw std::runtime_error("cannot find a clean stretch of the corpus");
    }

    char32_t otherCharacter(char32_t avoid) { return otherCorpusCharacter(paragraphs_, rng_, avoid); }

    const quorvane::ParagraphList& paragraphs_;
    Rng rng_;
    bool short_lines_scanned_ = false;
    std::vector<std::size_t> short_lines_;
    std::vector<std::size_t> long_enough_;
    std::u32string absent_;
};

}  // namespace

std::vector<Query> readQueryFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot open query file " + path.string());
    std::vector<Query> queries;
    std::string line;
    std::size_t number = 0;
    while (std::getline(in, line)) {
        ++number;
        if (line.empty()) continue;
        const std::size_t tab = line.find('\t');
        const quorvane::Utf8Decoded text = quorvane::decodeUtf8(
            tab == std::string::npos ? std::string_view() : std::string_view(line).substr(tab + 1));
        if (tab == 0 || tab == std::string::npos || !text.ok() || text.text.empty()) {
            throw std::runtime_error(path.string() + ":" + std::to_string(number) +
                                     ": expected KIND<TAB>QUERY in UTF-8");
        }
        queries.push_back({line.substr(0, tab), text.text});
    }
    return queries;
}

void writeQueryFile(const std::filesystem::path& path, const std::vector<Query>& queries) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    for (const Query& query : queries) {
        if (!isClean(query.text) || query.text.empty()) {
            throw std::runtime_error("a query of kind " + query.kind + " cannot be written");
        }
        out << query.kind << '\t' << quorvane::encodeUtf8(query.text) << '\n';
    }
    out.flush();
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

void writeRandomCorpus(const std::filesystem::path& path, std::uint64_t seed,
                       std::size_t paragraphs, std::size_t length, const std::u32string& alphabet) {
    if (alphabet.empty()) throw std::runtime_error("empty alphabet");
    Rng rng(seed);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    std::u32string line(length, U' ');
    for (std::size_t i = 0; i < paragraphs; ++i) {
        for (char32_t& c : line) c = alphabet[rng.below(alphabet.size())];
        out << quorvane::encodeUtf8(line) << '\n';
    }
    out.flush();
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::u32string ideographsOf(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot open " + path.string());
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    quorvane::Utf8Decoded decoded = quorvane::decodeUtf8(bytes);
    if (!decoded.ok()) throw std::runtime_error(path.string() + " is not UTF-8");
    std::u32string& text = decoded.text;
    text.erase(std::remove_if(text.begin(), text.end(), [](char32_t c) { return !isIdeograph(c); }),
               text.end());
    if (text.empty()) throw std::runtime_error(path.string() + " holds no CJK ideograph");
    return text;
}

void writeBlankCorpus(const std::filesystem::path& path, std::uint64_t seed, std::size_t lines) {
    constexpr std::array<std::string_view, 3> kBlanks{" ", "\t", "\xE3\x80\x80"};  // U+3000 in UTF-8
    Rng rng(seed);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    std::string chunk;
    for (std::size_t i = 0; i < lines; ++i) {
        const std::size_t count = rng.below(4);  // a quarter of the lines are empty
        for (std::size_t j = 0; j < count; ++j) chunk += kBlanks[rng.below(kBlanks.size())];
        chunk += '\n';
        if (chunk.size() >= (1U << 20U)) {
            out << chunk;
            chunk.clear();
        }
    }
    out << chunk;
    out.flush();
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::vector<Query> makeHostileQueries(const std::filesystem::path& corpus, std::uint64_t seed,
                                      std::size_t per_kind, const std::vector<std::string>& kinds) {
    const quorvane::ParagraphList paragraphs = quorvane::loadParagraphFile(corpus);
    HostileQueryMaker maker(paragraphs, seed);
    std::vector<Query> queries;
    for (const std::string& kind : kinds) {
        for (std::size_t i = 0; i < per_kind; ++i) {
            if (kind == "fromfile") {
                queries.push_back({kind, maker.fromFile()});
            } else if (kind == "near20") {
                queries.push_back({kind, maker.near(20, 3)});
            } else if (kind == "nomatch") {
                queries.push_back({kind, maker.absentIdeographs(20)});
            } else {
                throw std::invalid_argument("unknown query kind '" + kind + "'");
            }
        }
    }
    return queries;
}

std::vector<Query> makeTextQueries(const std::filesystem::path& corpus, std::uint64_t seed,
                                   std::size_t per_kind, std::size_t long_per_kind) {
    const quorvane::ParagraphList paragraphs = quorvane::loadParagraphFile(corpus);
    TextQueryMaker maker(paragraphs, seed);
    std::vector<Query> queries;
    for (std::size_t i = 0; i < per_kind; ++i) queries.push_back({"exact", maker.nextShortLine()});
    for (std::size_t i = 0; i < per_kind; ++i) {
        queries.push_back({"replace10", maker.replaced(maker.nextShortLine(), 10)});
    }
    for (std::size_t i = 0; i < per_kind; ++i) {
        queries.push_back({"edit25", maker.edited(maker.nextShortLine(), 25)});
    }
    for (const std::size_t length : std::array<std::size_t, 3>{100, 300, 1000}) {
        const std::string kind = "long" + std::to_string(length);
        for (std::size_t i = 0; i < long_per_kind; ++i) {
            queries.push_back({kind, maker.longQuery(length, i % 2 == 0)});
        }
    }
    return queries;
}

std::vector<Query> makeRandomQueries(std::uint64_t seed, const std::vector<std::size_t>& lengths,
                                     std::size_t per_kind, const std::u32string& alphabet) {
    if (alphabet.empty()) throw std::runtime_error("empty alphabet");
    Rng rng(seed);
    std::vector<Query> queries;
    for (const std::size_t length : lengths) {
        for (std::size_t i = 0; i < per_kind; ++i) {
            std::u32string text(length, U' ');
            for (char32_t& c : text) c = alphabet[rng.below(alphabet.size())];
            queries.push_back({"rand" + std::to_string(length), text});
        }
    }
    return queries;
}

}  // namespace qbench
