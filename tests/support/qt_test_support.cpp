#include "qt_test_support.h"

#include <utility>

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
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

}  // namespace test_support
