#include "gui/result_display.h"

#include <algorithm>
#include <cstddef>
#include <string>

#include <QBrush>
#include <QPalette>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>

#include "gui/qt_text.h"

namespace quorvane {

namespace {

// UTF-16 units of one code point as fromCodePoints writes it: a pair above
// the Basic Multilingual Plane, one unit otherwise (a lone surrogate, and the
// U+FFFD that stands in for a value beyond U+10FFFF, included).
int unitsOf(char32_t code_point) {
    return code_point >= 0x10000 && code_point <= 0x10FFFF ? 2 : 1;
}

}  // namespace

std::vector<UnitRange> toUtf16Ranges(std::u32string_view text, const std::vector<Stretch>& ranges) {
    std::vector<UnitRange> converted;
    converted.reserve(ranges.size());
    std::size_t point = 0;
    int unit = 0;
    const auto unitAt = [&](std::size_t target) {
        target = std::min(target, text.size());
        if (target < point) {  // out of order: walk again from the start
            point = 0;
            unit = 0;
        }
        for (; point < target; ++point) unit += unitsOf(text[point]);
        return unit;
    };
    for (const Stretch& range : ranges) {
        const int start = unitAt(range.start);
        const int end = unitAt(range.end);
        converted.push_back({start, end});
    }
    return converted;
}

QTextCharFormat stretchFormat(const QPalette& palette) {
    QTextCharFormat format;
    format.setBackground(palette.brush(QPalette::Active, QPalette::Highlight));
    format.setForeground(palette.brush(QPalette::Active, QPalette::HighlightedText));
    format.setProperty(kStretchFormatProperty, true);
    return format;
}

void showResult(QTextEdit& box, const QString& text, const std::vector<UnitRange>& highlights) {
    // setPlainText gives all of the new text the cursor's format, which is a
    // highlight when the reader last clicked inside one.
    box.setCurrentCharFormat(QTextCharFormat());
    box.setPlainText(text);
    if (highlights.empty()) return;

    QTextDocument* const document = box.document();
    // Off while formatting, so that undo cannot strip the highlight; turning
    // it back on starts with an empty history, as setPlainText leaves it.
    document->setUndoRedoEnabled(false);
    const QTextCharFormat format = stretchFormat(box.palette());
    QTextCursor cursor(document);
    // One edit block: the layout hears of one change, not one per range.
    cursor.beginEditBlock();
    for (const UnitRange& range : highlights) {
        cursor.setPosition(range.start);
        cursor.setPosition(range.end, QTextCursor::KeepAnchor);
        cursor.mergeCharFormat(format);
    }
    cursor.endEditBlock();
    document->setUndoRedoEnabled(true);
}

void showMatches(QTextEdit& box, const std::vector<Match>& matched, int score_thresh) {
    const std::u32string result = formatResult(matched, score_thresh);
    showResult(box, fromCodePoints(result), toUtf16Ranges(result, stretchesInResult(matched)));
}

}  // namespace quorvane
