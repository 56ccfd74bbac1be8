// The one window: a sentence, a match level, and every paragraph that matches.
#pragma once

#include <iosfwd>

#include <QString>
#include <QWidget>

#include "text/paragraph_file.h"

class QComboBox;
class QGridLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QTextEdit;

class GUI : public QWidget {
    Q_OBJECT

public:
    // Builds the window and loads data/book.txt from the working directory.
    // Throws quorvane::ParagraphFileError when that file cannot be loaded.
    GUI();

    // The threshold of the match level picked in the combo box.
    [[nodiscard]] int getScoreThresh() const;

    // The paragraphs of the file at `data_path`; ParagraphFileError propagates.
    [[nodiscard]] static quorvane::ParagraphList loadData(const QString& data_path);

public slots:
    // Looks the typed sentence up and shows the result; refuses an empty one.
    void inquiry();

private:
    // Observers only: every control is a child of this window, which owns it.
    QLabel* label1 = nullptr;
    QLineEdit* line_edit = nullptr;
    QLabel* label2 = nullptr;
    QTextEdit* text = nullptr;
    QPushButton* button = nullptr;
    QComboBox* cmb = nullptr;
    QGridLayout* grid = nullptr;

    quorvane::ParagraphList paragraphs;
};

// Makes the window scale with the screen's pixel density (its 200 x 400
// request stays in device-independent pixels) and draws pixmaps such as the
// icon at the screen's own resolution. Qt 5 reads this only before the
// application object exists.
void enableHighDpiScaling();

// True when the running Qt platform puts windows on a screen someone looks
// at; false for the headless ones ("offscreen", "minimal"), where a modal box
// would wait for a click that never comes.
[[nodiscard]] bool platformShowsWindows();

// The start-up error box's message, in the window's language: the file it
// tried, in full, and why that could not be loaded.
[[nodiscard]] QString startupFailureText(const quorvane::ParagraphFileError& error);

// Tells why the window cannot open: `log_line` (the English line that names
// the file as the program was given it) as one line on `log`, and, when
// `show_box`, also a modal error box with `message` and, as its details,
// `log_line`; returns once the box is dismissed. The box's own buttons are
// in Chinese too.
void reportStartupFailure(const QString& message, const char* log_line, std::ostream& log,
                          bool show_box);
