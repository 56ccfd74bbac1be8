// The data of the fold, generated from Debian's libraries by
// scripts/gen-fold-table into fold_table.cpp; text/fold.h reads it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quorvane::fold_table {

// What a run of code points folds to: `count` code points from `first`, at
// a step of `step` (1 or 2).
struct Run {
    enum Kind : std::uint8_t {
        Moved = 0,     // to the code point `value` away
        Removed = 1,   // to nothing
        Sequence = 2,  // (count 1) to kSequences[value + 1 ...], kSequences[value] of them
    };
    std::uint32_t first;
    std::uint32_t count;
    std::uint8_t step;
    std::uint8_t kind;
    std::int32_t value;
};

// Code points first to last, both included.
struct ScriptRange {
    std::uint32_t first;
    std::uint32_t last;
};

extern const char kUnicodeVersion[];
extern const char kOpenCcVersion[];
// By first code point, not overlapping; a code point in none stays as it is.
extern const Run kRuns[];
extern const std::size_t kRunCount;
extern const char32_t kSequences[];
// The Han, Hiragana, Katakana and Hangul code points, ascending.
extern const ScriptRange kSpaceFreeRanges[];
extern const std::size_t kSpaceFreeRangeCount;

}  // namespace quorvane::fold_table
