// The fold: text brought to one form, so that a quotation copied with other
// characters for the same words still matches. Code point by code point:
//   - its NFKC form taken alone (full-width letters, digits and punctuation
//     become ASCII, compatibility forms their plain letters);
//   - full Unicode case folding;
//   - traditional Chinese to simplified, by character (OpenCC's character
//     table, its first candidate);
//   - punctuation (general category P) removed;
// then every run of white space (the paragraph file's set, isWhiteSpace)
// becomes one space, and a space at either end of the text or next to a
// Han, Hiragana, Katakana or Hangul character is dropped.
// The data comes from fold_table.cpp, generated from ICU and OpenCC by
// scripts/gen-fold-table, so every build folds alike.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "text/paragraph_list.h"

namespace quorvane {

// What the code point c becomes before white space is seen to: appended to
// `out` (nothing when it is removed).
void foldAlone(char32_t c, std::u32string& out);

// Whether c is of the Han, Hiragana, Katakana or Hangul script: text in
// which words are not parted by spaces.
[[nodiscard]] bool isSpaceFree(char32_t c);

// The fold of `text`.
[[nodiscard]] std::u32string foldText(std::u32string_view text);

// The fold of `text` with, for each folded code point, the index in `text`
// of the code point it came from (of a run of white space: its first).
struct FoldedText {
    std::u32string text;
    std::vector<std::size_t> origins;
};
[[nodiscard]] FoldedText foldWithOrigins(ParagraphView text);

// The code points of `original` behind the folded ones [first, last]
// (last included, both less than the fold's length): from the one behind
// `first` up to and including the one behind `last`, as [start, end).
// Folds `original` again up to `last` rather than keeping a map of every
// folded store, which would cost memory for every paragraph that is never listed.
[[nodiscard]] std::pair<std::size_t, std::size_t> originalSpan(ParagraphView original,
                                                               std::size_t first,
                                                               std::size_t last);

// Every paragraph folded, in the same order: paragraph i of the result is
// the fold of paragraph i of `paragraphs` (empty when it folds to nothing).
// Line numbers are not carried over: take them from `paragraphs`. A store of
// 8 or 16 bits folds to one of 8 or 16 (of 16 only when a code point folds
// above U+00FF): the few code points above U+FFFF that code points below it
// fold to (rare traditional characters whose simplified forms lie beyond)
// are held there as stand-ins from the surrogate range, which no decoded
// text holds. A sentence to be looked up in it goes through withStandIns.
// A large store of 8 or 16 bits is folded on several threads, a run of
// paragraphs each: `threads` of them, or with 0 as many as pay (a few
// million code points each, at most the processors).
[[nodiscard]] ParagraphList foldParagraphs(const ParagraphList& paragraphs, std::size_t threads = 0);

// A folded sentence (foldText) as `folded_store` (from foldParagraphs)
// holds its code points: with the stand-ins of a store of 8 or 16 bits.
// Scores and stretches against the store are then those of the fold.
[[nodiscard]] std::u32string withStandIns(std::u32string folded, const ParagraphList& folded_store);

// The Unicode and OpenCC versions the fold's data was made from.
[[nodiscard]] std::string_view foldUnicodeVersion();
[[nodiscard]] std::string_view foldOpenCcVersion();

}  // namespace quorvane
