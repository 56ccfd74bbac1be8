#include "qt_test_support.h"

#include <utility>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTextEdit>
#include <QTimer>

namespace test_support {

Workspace::Workspace(Enter enter) {
    ready_ = dir_.isValid();
    if (ready_ && enter == Enter::Yes) {
        previous_cwd_ = QDir::currentPath();
        ready_ = QDir::setCurrent(dir_.path());
        if (!ready_) previous_cwd_.clear();
    }
}

Workspace::~Workspace() {
    if (!previous_cwd_.isEmpty()) QDir::setCurrent(previous_cwd_);
}

bool Workspace::writeFile(const QString& relative, const QByteArray& bytes) const {
    if (!ready_) return false;
    const QString full = dir_.filePath(relative);
    if (!QDir().mkpath(QFileInfo(full).path())) return false;
    QFile file(full);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(bytes) == bytes.size();
}

bool Workspace::makeDirectory(const QString& relative) const {
    return ready_ && QDir().mkpath(dir_.filePath(relative));
}

bool Workspace::writeBook(const QString& book) const {
    return writeFile(QStringLiteral("data/book.txt"), book.toUtf8());
}

ModalWatcher::ModalWatcher(Inspect inspect) : inspect_(std::move(inspect)) { scheduleCheck(); }

void ModalWatcher::scheduleCheck() {
    QTimer::singleShot(10, this, [this] {
        check();
        scheduleCheck();
    });
}

void ModalWatcher::check() {
    QWidget* const modal = QApplication::activeModalWidget();
    if (!modal) return;
    seen_ = true;
    title_ = modal->windowTitle();
    if (auto* const box = qobject_cast<QMessageBox*>(modal)) {
        message_ = box->text();
        icon_ = box->icon();
        standard_buttons_ = box->standardButtons();
        button_count_ = box->buttons().size();
        text_format_ = box->textFormat();
        if (inspect_) inspect_(*box);
        if (QAbstractButton* const ok = box->button(QMessageBox::Ok)) {
            ok->click();
            return;
        }
    }
    if (auto* const dialog = qobject_cast<QDialog*>(modal)) {
        dialog->reject();
    } else {
        modal->close();
    }
}

Controls::Controls(const QWidget& window)
    : label1(findControl<QLabel>(window, "label1")),
      line_edit(findControl<QLineEdit>(window, "line_edit")),
      label2(findControl<QLabel>(window, "label2")),
      text(findControl<QTextEdit>(window, "text")),
      button(findControl<QPushButton>(window, "button")),
      cmb(findControl<QComboBox>(window, "cmb")) {}

bool Controls::allFound() const { return label1 && line_edit && label2 && text && button && cmb; }

std::vector<QWidget*> Controls::all() const { return {label1, line_edit, label2, text, button, cmb}; }

BookWindow::BookWindow(const QString& book) : workspace_(Workspace::Enter::Yes) {
    if (!workspace_.writeBook(book)) return;
    window_.emplace();
    controls_.emplace(*window_);
}

}  // namespace test_support
