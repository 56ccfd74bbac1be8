// The result box's content: the result text as plain text, with the stretch
// where the sentence matched best highlighted in each listed paragraph.
#pragma once

#include <string_view>
#include <vector>

#include <QString>
#include <QTextFormat>

#include "lookup/lookup.h"

class QPalette;
class QTextEdit;

namespace quorvane {

// Set on the character format of every highlighted run, so that the
// highlight can be told from any other formatting the document holds.
inline constexpr int kStretchFormatProperty = QTextFormat::UserProperty + 1;

// A range of UTF-16 positions in a QString: start inclusive, end exclusive.
struct UnitRange {
    int start = 0;
    int end = 0;
};

// The UTF-16 positions, in fromCodePoints(text), of code-point ranges of
// `text`. A character outside the Basic Multilingual Plane is two units, a
// lone surrogate one. Ranges given in ascending order are converted in one
// walk along the text.
[[nodiscard]] std::vector<UnitRange> toUtf16Ranges(std::u32string_view text,
                                                   const std::vector<Stretch>& ranges);

// The highlight: the palette's selection colours, legible in light and dark
// palettes alike, and the marker property.
[[nodiscard]] QTextCharFormat stretchFormat(const QPalette& palette);

// Replaces the content of `box` with `text`, as plain text (never markup),
// and gives the runs in `highlights` (ascending, not overlapping) the
// stretch format. Nothing of an earlier content's formatting survives, and
// the undo history starts afresh.
void showResult(QTextEdit& box, const QString& text, const std::vector<UnitRange>& highlights);

// A finished lookup shown in `box`: formatResult's text with every match's
// best stretch highlighted.
void showMatches(QTextEdit& box, const std::vector<Match>& matched, int score_thresh);

}  // namespace quorvane
