// The result text of a lookup, read back: it must name exactly the
// paragraphs the plain rule selects (score at least the threshold, paragraph
// at least as long as the sentence), with their scores, in file order, or be
// the single no-match line when there are none. The best few of any length
// must be the reference's, and so must a folded lookup's matches, mapped
// back to the original paragraphs.
//
// Input layout: byte 0 picks a threshold, byte 1 is the length in bytes of
// the sentence that follows it (UTF-8), and the rest is a paragraph file. In
// the file, byte 0xFF stands for the whole sentence and 0xFE for the
// sentence without its last character (neither byte can occur in UTF-8), so
// that matches are common.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fuzz_check.h"
#include "lookup/lookup.h"
#include "lookup/unfold.h"
#include "text/fold.h"
#include "text/paragraph_file.h"
#include "reference/full_scoring.h"
#include "reference/partial_ratio.h"
#include "reference_score.h"
#include "text/utf8.h"

namespace {

using fuzzcheck::fail;
using fuzzcheck::show;

using Entry = std::pair<int, std::u32string>;

constexpr std::u32string_view kScoreLabel = U"[匹配度]: ";
constexpr std::u32string_view kContentLabel = U"[内容]: ";
// Longest paragraph file, in bytes, once the sentence is put in.
constexpr std::size_t kMaxFile = 65536;
// Work allowed for the reference per input, in LCS cells.
constexpr std::uint64_t kReferenceBudget = 1'000'000;

std::u32string decimal(int value) {
    const std::string digits = std::to_string(value);
    return {digits.begin(), digits.end()};
}

// Reads "[匹配度]: N\n[内容]: TEXT" entries separated by three empty lines.
// Nothing is returned when the text is not laid out that way.
std::optional<std::vector<Entry>> readEntries(std::u32string_view text) {
    std::vector<Entry> entries;
    std::size_t pos = 0;
    const auto take = [&](std::u32string_view expected) {
        if (text.substr(pos, expected.size()) != expected) return false;
        pos += expected.size();
        return true;
    };
    while (true) {
        if (!take(kScoreLabel)) return std::nullopt;
        const std::size_t digits_start = pos;
        int score = 0;
        while (pos < text.size() && text[pos] >= U'0' && text[pos] <= U'9' && pos - digits_start < 3) {
            score = score * 10 + static_cast<int>(text[pos] - U'0');
            ++pos;
        }
        if (pos == digits_start || text.substr(digits_start, pos - digits_start) != decimal(score)) {
            return std::nullopt;  // no digits, or leading zeros
        }
        if (!take(U"\n") || !take(kContentLabel)) return std::nullopt;
        const std::size_t line_end = std::min(text.find(U'\n', pos), text.size());
        entries.emplace_back(score, std::u32string(text.substr(pos, line_end - pos)));
        pos = line_end;
        if (pos == text.size()) return entries;
        if (!take(U"\n\n\n\n")) return std::nullopt;
    }
}

std::string showEntries(const std::vector<Entry>& entries) {
    std::string out = std::to_string(entries.size()) + " entries";
    for (const Entry& entry : entries) out += "\n  " + std::to_string(entry.first) + " " + show(entry.second);
    return out;
}

// The file with 0xFF and 0xFE replaced by the sentence and its shortening.
std::string expandFile(std::string_view file, std::string_view sentence,
                       std::u32string_view sentence_text) {
    const std::string shortened =
        quorvane::encodeUtf8(sentence_text.substr(0, sentence_text.size() - 1));
    std::string out;
    for (const char byte : file) {
        if (static_cast<std::uint8_t>(byte) == 0xFF) {
            out.append(sentence);
        } else if (static_cast<std::uint8_t>(byte) == 0xFE) {
            out.append(shortened);
        } else {
            out.push_back(byte);
        }
    }
    return out;
}

// Score, index and stretch of each match, for comparing two lists.
std::vector<std::array<std::size_t, 4>> keysOf(const std::vector<quorvane::Match>& matched) {
    std::vector<std::array<std::size_t, 4>> keys;
    keys.reserve(matched.size());
    for (const quorvane::Match& m : matched) {
        keys.push_back({static_cast<std::size_t>(m.score), m.index, m.stretch.start, m.stretch.end});
    }
    return keys;
}

// The folded lookup against the definition: every paragraph folded alone
// (the folded store must hold exactly that), scored by the reference on the
// folded texts, its stretch mapped back by the origins of its folded code
// points.
void checkFolded(const quorvane::ParagraphList& paragraphs, std::u32string_view query, int thresh) {
    const std::u32string folded_query = quorvane::foldText(query);
    const quorvane::ParagraphList folded = quorvane::foldParagraphs(paragraphs);
    if (folded.size() != paragraphs.size()) fail("the folded store has another number of paragraphs");
    std::vector<quorvane::FoldedText> alone;
    for (std::size_t i = 0; i < paragraphs.size(); ++i) {
        alone.push_back(quorvane::foldWithOrigins(paragraphs[i]));
        if (folded[i] != quorvane::withStandIns(alone.back().text, folded)) {
            fail("paragraph " + std::to_string(i) + " is stored folded as " + show(folded[i].str()) +
                 ", folded alone it is " + show(alone.back().text));
        }
    }
    if (folded_query.empty()) return;  // refused before any lookup

    const quorvane::PartialRatioScorer scorer(folded_query);
    std::vector<std::array<std::size_t, 4>> expected;
    std::vector<std::array<std::size_t, 4>> any_length;
    std::uint64_t work = 0;
    for (std::size_t i = 0; i < alone.size(); ++i) {
        const quorvane::FoldedText& text = alone[i];
        if (text.text.empty()) continue;  // never listed
        work += static_cast<std::uint64_t>(folded_query.size() + 1) * (text.text.size() + 1) *
                std::min(folded_query.size(), text.text.size());
        if (work > kReferenceBudget) return;
        const quorvane::ScoredStretch scored = scorer.scoreWithStretch(text.text);
        const std::array<std::size_t, 4> key{static_cast<std::size_t>(scored.score), i,
                                             text.origins[scored.stretch.start],
                                             text.origins[scored.stretch.end - 1] + 1};
        if (scored.score >= std::max(thresh, 1)) any_length.push_back(key);
        if (text.text.size() >= folded_query.size() && scored.score >= thresh) expected.push_back(key);
    }
    const std::u32string held = quorvane::withStandIns(folded_query, folded);
    const auto listed = keysOf(
        quorvane::unfoldMatches(paragraphs, quorvane::findMatches(folded, held, thresh)));
    if (listed != expected) {
        fail("the folded lookup lists other matches than the reference on the folded texts; sentence " +
             show(query) + ", threshold " + std::to_string(thresh));
    }
    std::stable_sort(any_length.begin(), any_length.end(),
                     [](const auto& a, const auto& b) { return a[0] > b[0]; });
    constexpr std::size_t kTop = 3;
    if (any_length.size() > kTop) any_length.resize(kTop);
    const auto top = keysOf(quorvane::unfoldMatches(
        paragraphs, quorvane::findTopMatches(folded, held, kTop, thresh)));
    if (top != any_length) {
        fail("the folded best " + std::to_string(kTop) + " of any length are not the reference's; sentence " +
             show(query) + ", threshold " + std::to_string(thresh));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const int thresh = data[0] < 200 ? quorvane::kMatchLevels[data[0] % 4] : data[0] - 200;
    const std::string_view rest(reinterpret_cast<const char*>(data) + 2, size - 2);
    const std::string_view sentence_bytes = rest.substr(0, data[1]);
    const quorvane::Utf8Decoded sentence = quorvane::decodeUtf8(sentence_bytes);
    // An empty or ill-formed sentence is refused before any lookup.
    if (!sentence.ok() || sentence.text.empty()) return 0;

    const std::string file = expandFile(rest.substr(sentence_bytes.size()), sentence_bytes, sentence.text);
    if (file.size() > kMaxFile) return 0;
    quorvane::ParagraphList paragraphs;
    try {
        paragraphs = quorvane::parseParagraphBytes(file, "fuzz.txt");
    } catch (const quorvane::ParagraphFileError&) {
        return 0;  // the paragraph-file target looks after refusals
    }

    // The selection made the plain way, and by the reference while it is cheap.
    const std::u32string_view query = sentence.text;
    const quorvane::PartialRatioScorer scorer(query);
    std::vector<Entry> expected;
    std::uint64_t work = 0;
    for (const auto& view : paragraphs) {
        const std::u32string paragraph = fuzzcheck::codePoints(view);
        if (paragraph.size() < query.size()) continue;
        const int score = scorer.score(paragraph);
        work += 2 * static_cast<std::uint64_t>(query.size()) * query.size() * (paragraph.size() + 1);
        if (work <= kReferenceBudget && fuzzref::partialRatio(paragraph, query) != score) {
            fail("scorer gives " + std::to_string(score) + ", reference " +
                 std::to_string(fuzzref::partialRatio(paragraph, query)) + " for " + show(query) +
                 " in " + show(paragraph));
        }
        if (score >= thresh) expected.emplace_back(score, paragraph);
    }

    const std::u32string text = quorvane::lookupText(paragraphs, query, thresh);
    if (expected.empty()) {
        const std::u32string no_match = U"未匹配到任何相似度大于" + decimal(thresh) + U"的句子.";
        if (text != no_match) {
            fail("nothing is selected, yet the text is " + show(text) + "; sentence " + show(query));
        }
    } else {
        const std::optional<std::vector<Entry>> entries = readEntries(text);
        if (!entries) fail("the text does not read back as entries: " + show(text, 400));
        if (*entries != expected) {
            fail("the text lists " + showEntries(*entries) + "\nthe rule selects " +
                 showEntries(expected) + "\nsentence " + show(query) + ", threshold " +
                 std::to_string(thresh));
        }
    }

    // The plain selection laid out gives the very same text, and the same
    // stretches and lines.
    const std::vector<quorvane::Match> full =
        quorvane::findMatchesByFullScoring(paragraphs, query, thresh);
    if (quorvane::formatResult(full, thresh) != text) {
        fail("full scoring lays out another text than the lookup; sentence " + show(query));
    }
    const std::vector<quorvane::Match> fast = quorvane::findMatches(paragraphs, query, thresh);
    for (std::size_t i = 0; i < fast.size() && i < full.size(); ++i) {
        if (fast[i].index != full[i].index || fast[i].line != full[i].line ||
            fast[i].stretch.start != full[i].stretch.start ||
            fast[i].stretch.end != full[i].stretch.end) {
            fail("match " + std::to_string(i) + " has another stretch or line than full scoring's; sentence " +
                 show(query));
        }
    }

    // The best few of any length, while the reference is cheap.
    if (work <= kReferenceBudget) {
        const auto top = keysOf(quorvane::findTopMatches(paragraphs, query, 3, thresh));
        const auto full_top = keysOf(quorvane::findTopMatchesByFullScoring(paragraphs, query, 3, thresh));
        if (top != full_top) {
            fail("the best 3 of any length are not the reference's; sentence " + show(query) +
                 ", threshold " + std::to_string(thresh));
        }
    }
    checkFolded(paragraphs, query, thresh);
    return 0;
}
