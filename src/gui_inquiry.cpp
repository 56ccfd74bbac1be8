#include "gui.h"

#include <string>

#include <QLineEdit>
#include <QMessageBox>
#include <QTextEdit>

#include "lookup.h"
#include "qt_text.h"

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
    const std::u32string result =
        quorvane::lookupText(paragraphs, quorvane::toCodePoints(sentence), getScoreThresh());
    // Plain text: paragraphs may contain <, > and &, shown as they are.
    text->setPlainText(quorvane::fromCodePoints(result));
}
