#include "gui/gui.h"

#include <vector>

#include <QLineEdit>
#include <QMessageBox>
#include <QTextEdit>

#include "lookup/lookup.h"
#include "gui/qt_text.h"
#include "gui/result_display.h"

namespace {

// The warning box's title; its text comes from the core, which
// quorvane-lookup prints too.
const char* const kEmptyQueryWarningTitle = "Warning";

}  // namespace

void GUI::inquiry() {
    // Taken exactly as typed: white space is part of the sentence.
    const QString sentence = line_edit->text();
    if (sentence.isEmpty()) {
        QMessageBox::warning(this, QString::fromLatin1(kEmptyQueryWarningTitle),
                             quorvane::fromCodePoints(quorvane::kEmptyQueryWarning));
        return;
    }
    const int score_thresh = getScoreThresh();
    const std::vector<quorvane::Match> matched =
        quorvane::findMatches(paragraphs, quorvane::toCodePoints(sentence), score_thresh);
    // Plain text, so <, > and & in a paragraph show as they are, with each
    // paragraph's best stretch highlighted.
    quorvane::showMatches(*text, matched, score_thresh);
}
