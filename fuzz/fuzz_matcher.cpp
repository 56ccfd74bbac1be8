// The score and the listing decision against the brute-force reference.
//
// Input layout: byte 0 picks a threshold, byte 1 an alphabet and a second
// threshold, and the rest, cut at each line feed, is the sentence followed
// by the paragraphs. With a small alphabet every other byte names one of its
// characters, so that near matches are common; with the last choice the
// rest is read as UTF-8 (carriage returns cut it too) and any code point
// can occur. Several paragraphs go through one matcher, which reuses its
// scratch space between them, once as plain strings and once out of a
// paragraph list.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "match/level_matcher.h"
#include "lookup/lookup.h"
#include "text/paragraph_file.h"
#include "reference/partial_ratio.h"
#include "reference_score.h"
#include "text/utf8.h"

namespace {

using fuzzcheck::fail;
using fuzzcheck::show;

// U+4E2D and U+14E2D share their low 16 bits, as do U+0061 and U+10061.
constexpr std::u32string_view kAlphabets[] = {
    U"ab",
    U"abcd",
    U"a\u4e2d\U00014E2D\U00010061\U0001F600 \u3000\uFEFF",
};

constexpr std::size_t kMaxSentence = 100;   // past the 64 bits of one word
constexpr std::size_t kMaxParagraph = 200;
constexpr std::size_t kMaxParagraphs = 8;
// Work allowed for the reference per input, in LCS cells (about m*m*n).
constexpr std::uint64_t kReferenceBudget = 1'500'000;

std::optional<std::vector<std::u32string>> splitInput(std::string_view rest, std::uint8_t mode) {
    std::vector<std::u32string> pieces(1);
    if (mode < std::size(kAlphabets)) {
        const std::u32string_view alphabet = kAlphabets[mode];
        for (const char byte : rest) {
            if (byte == '\n') {
                pieces.emplace_back();
            } else {
                pieces.back().push_back(alphabet[static_cast<std::uint8_t>(byte) % alphabet.size()]);
            }
        }
        return pieces;
    }
    const quorvane::Utf8Decoded decoded = quorvane::decodeUtf8(rest);
    if (!decoded.ok()) return std::nullopt;
    for (const char32_t c : decoded.text) {
        if (c == U'\n' || c == U'\r') {
            pieces.emplace_back();
        } else {
            pieces.back().push_back(c);
        }
    }
    return pieces;
}

std::string describe(std::u32string_view sentence, std::u32string_view paragraph, int thresh) {
    return "sentence " + show(sentence) + ", paragraph " + show(paragraph) + ", threshold " +
           std::to_string(thresh);
}

std::string showListing(std::optional<int> listing) {
    return listing ? "listed at " + std::to_string(*listing) : std::string("not listed");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const int chosen = data[0] <= 100 ? data[0] : quorvane::kMatchLevels[data[0] % 4];
    const auto mode = static_cast<std::uint8_t>(data[1] % (std::size(kAlphabets) + 1));
    const std::optional<std::vector<std::u32string>> pieces =
        splitInput(std::string_view(reinterpret_cast<const char*>(data) + 2, size - 2), mode);
    if (!pieces) return 0;

    const std::u32string sentence = pieces->front().substr(0, kMaxSentence);
    std::vector<std::u32string> paragraphs;
    std::uint64_t work = 0;
    for (std::size_t i = 1; i < pieces->size() && paragraphs.size() < kMaxParagraphs; ++i) {
        const std::u32string paragraph = (*pieces)[i].substr(0, kMaxParagraph);
        const std::uint64_t shorter = std::min(paragraph.size(), sentence.size());
        const std::uint64_t longer = std::max(paragraph.size(), sentence.size());
        work += 2 * shorter * shorter * (longer + 1);
        if (work > kReferenceBudget) break;
        paragraphs.push_back(paragraph);
    }

    std::vector<int> reference_scores;
    for (const std::u32string& paragraph : paragraphs) {
        const int expected = fuzzref::partialRatio(paragraph, sentence);
        reference_scores.push_back(expected);
        const quorvane::ScoredStretch scored =
            quorvane::PartialRatioScorer(sentence).scoreWithStretch(paragraph);
        const int plain = scored.score;
        if (!sentence.empty() && paragraph.size() >= sentence.size() &&
            fuzzref::bestStretch(paragraph, sentence) !=
                std::pair(scored.stretch.start, scored.stretch.end)) {
            fail("the scorer's best stretch is not the brute-force one; " +
                 describe(sentence, paragraph, chosen));
        }
        const int one_off = quorvane::partialRatio(paragraph, sentence);
        const int swapped = quorvane::partialRatio(sentence, paragraph);
        if (plain != expected || one_off != expected || swapped != expected) {
            fail("scores " + std::to_string(plain) + " / " + std::to_string(one_off) + " / " +
                 std::to_string(swapped) + " (scorer, partialRatio, arguments swapped), reference " +
                 std::to_string(expected) + "; " + describe(sentence, paragraph, chosen));
        }
    }
    if (sentence.empty()) return 0;  // never looked up: refused before any matching

    // The same paragraphs as a lookup sees them: read into a paragraph list
    // (stored 8 or 16 bits wide when they allow it), the blank ones left out.
    std::u32string file;
    std::vector<std::size_t> kept;
    for (std::size_t i = 0; i < paragraphs.size(); ++i) {
        file.append(paragraphs[i]).push_back(U'\n');
        if (!quorvane::isBlankLine(paragraphs[i])) kept.push_back(i);
    }
    const quorvane::ParagraphList list = quorvane::splitParagraphs(file);
    fuzzcheck::require(list.size() == kept.size(), "splitParagraphs keeps other lines");

    // A second threshold, one of the four levels, from the bits of byte 1 the
    // alphabet does not use.
    const int level = quorvane::kMatchLevels[(data[1] >> 2) % 4];
    // At every instruction level this processor has, each held against the
    // reference and so against the others.
    for (const quorvane::cpu::Level cpu : quorvane::cpu::levelsUpTo(quorvane::cpu::activeLevel())) {
        const std::string at = ", instructions " + std::string(quorvane::cpu::nameOf(cpu));
        for (const int thresh : {chosen, level}) {
            quorvane::LevelMatcher matcher(sentence, thresh, cpu);
            std::size_t next_kept = 0;
            for (std::size_t i = 0; i < paragraphs.size(); ++i) {
                const std::u32string& paragraph = paragraphs[i];
                std::optional<int> expected;
                if (paragraph.size() >= sentence.size() && reference_scores[i] >= thresh) {
                    expected = reference_scores[i];
                }
                const std::optional<int> got = matcher.match(paragraph);
                std::optional<int> got_from_list = got;
                if (next_kept < kept.size() && kept[next_kept] == i) {
                    got_from_list = matcher.match(list[next_kept]);
                    ++next_kept;
                }
                bool same_stretch = true;
                if (expected && got == expected && got_from_list == expected) {
                    // The last call was on the paragraph list's copy, if kept.
                    const quorvane::Stretch want =
                        quorvane::PartialRatioScorer(sentence).scoreWithStretch(paragraph).stretch;
                    const quorvane::Stretch from_list = matcher.lastStretch();
                    (void)matcher.match(paragraph);
                    const quorvane::Stretch direct = matcher.lastStretch();
                    same_stretch = want.start == direct.start && want.end == direct.end &&
                                   want.start == from_list.start && want.end == from_list.end;
                }
                if (!same_stretch) {
                    fail("matcher's best stretch is not the reference's; paragraph " +
                         std::to_string(i) + ", " + describe(sentence, paragraph, thresh) + at);
                }
                if (got != expected || got_from_list != expected) {
                    fail("matcher: " + showListing(got) + ", from the paragraph list: " +
                         showListing(got_from_list) + ", reference: " + showListing(expected) +
                         "; paragraph " + std::to_string(i) + " of " + std::to_string(paragraphs.size()) +
                         ", " + describe(sentence, paragraph, thresh) + at);
                }
            }
        }
    }
    return 0;
}
