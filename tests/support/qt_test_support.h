// Helpers shared by the tests that use Qt: a scratch working folder, typing
// into a control, watching for the modal box a click opens, and the window
// built on a paragraph file of the test's own with its controls.
#pragma once

#include <functional>
#include <optional>
#include <vector>

#include <QByteArray>
#include <QMessageBox>
#include <QObject>
#include <QString>
#include <QTemporaryDir>
#include <QtTest>

#include "gui/gui.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTextEdit;
class QWidget;

namespace test_support {

// A fresh folder; files are written byte for byte. With Enter::Yes the
// process works in it while it lives and goes back to the previous working
// folder afterwards, so that relative paths such as data/book.txt land in it.
class Workspace {
public:
    enum class Enter { No, Yes };

    explicit Workspace(Enter enter = Enter::No);
    ~Workspace();
    Workspace(const Workspace&) = delete;
    Workspace& operator=(const Workspace&) = delete;

    // False when the folder could not be made or entered.
    [[nodiscard]] bool isValid() const { return ready_; }
    [[nodiscard]] QString path() const { return dir_.path(); }
    [[nodiscard]] QString filePath(const QString& relative) const { return dir_.filePath(relative); }

    // Makes the folders on the way; false when anything failed.
    [[nodiscard]] bool writeFile(const QString& relative, const QByteArray& bytes) const;
    [[nodiscard]] bool makeDirectory(const QString& relative) const;
    // data/book.txt holding `book` in UTF-8.
    [[nodiscard]] bool writeBook(const QString& book) const;

private:
    QString previous_cwd_;  // empty unless the folder was entered
    QTemporaryDir dir_;
    bool ready_ = false;
};

// One key click per character, carrying the whole character as its text, to
// a widget or a window. QTest::keyClicks cannot be used: in Qt 5 it passes
// every UTF-16 unit through toLatin1(), so Chinese arrives as nothing, and a
// line edit refuses the halves of a surrogate pair sent one by one.
template <typename Target>
void typeCharacters(Target* target, const QString& characters) {
    for (int i = 0; i < characters.size(); ++i) {
        const bool is_pair = characters.at(i).isHighSurrogate() && i + 1 < characters.size() &&
                             characters.at(i + 1).isLowSurrogate();
        const int units = is_pair ? 2 : 1;
        QTest::sendKeyEvent(QTest::Click, target, Qt::Key_unknown, characters.mid(i, units),
                            Qt::NoModifier);
        i += units - 1;
    }
}

// Watches for a modal dialog while it exists. A modal dialog runs its own
// event loop inside the click that opened it, so the watcher notes what the
// dialog shows, hands a message box to `inspect` for anything more, and
// then closes it, letting the click return.
class ModalWatcher : public QObject {
public:
    using Inspect = std::function<void(const QMessageBox&)>;

    explicit ModalWatcher(Inspect inspect = {});

    [[nodiscard]] bool seen() const { return seen_; }
    [[nodiscard]] QString title() const { return title_; }
    [[nodiscard]] QString message() const { return message_; }
    [[nodiscard]] QMessageBox::Icon icon() const { return icon_; }
    [[nodiscard]] QMessageBox::StandardButtons standardButtons() const { return standard_buttons_; }
    [[nodiscard]] int buttonCount() const { return button_count_; }
    [[nodiscard]] Qt::TextFormat textFormat() const { return text_format_; }

    // Also catches a dialog that was opened without blocking.
    void checkNow() { check(); }

private:
    void scheduleCheck();
    void check();

    Inspect inspect_;
    bool seen_ = false;
    QString title_;
    QString message_;
    QMessageBox::Icon icon_ = QMessageBox::NoIcon;
    QMessageBox::StandardButtons standard_buttons_;
    int button_count_ = 0;
    Qt::TextFormat text_format_ = Qt::AutoText;
};

// The control of `window` named `name`, or null. Direct children only: the
// window itself must own every control.
template <typename Control>
Control* findControl(const QWidget& window, const char* name) {
    return window.findChild<Control*>(QString::fromLatin1(name), Qt::FindDirectChildrenOnly);
}

// The window's six controls, each null when the window does not own it.
struct Controls {
    explicit Controls(const QWidget& window);

    [[nodiscard]] bool allFound() const;
    [[nodiscard]] std::vector<QWidget*> all() const;

    QLabel* const label1;
    QLineEdit* const line_edit;
    QLabel* const label2;
    QTextEdit* const text;
    QPushButton* const button;
    QComboBox* const cmb;
};

// The window built on `book`, written as data/book.txt into a workspace that
// the process works in while it lives, with its controls.
class BookWindow {
public:
    explicit BookWindow(const QString& book);

    // False unless the book was written, the window built and every control found.
    [[nodiscard]] bool ready() const { return controls_ && controls_->allFound(); }
    [[nodiscard]] GUI& window() { return *window_; }
    [[nodiscard]] const Controls& controls() const { return *controls_; }

private:
    Workspace workspace_;  // first in, last out: the window reads from it
    std::optional<GUI> window_;
    std::optional<Controls> controls_;
};

}  // namespace test_support
