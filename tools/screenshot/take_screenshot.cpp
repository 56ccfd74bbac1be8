// Opens the real window, runs one lookup through its controls and saves what
// the window shows as a PNG. Run from the repository root under a display
// server (Xvfb in scripts/screenshot).
// Linux only: needs Qt and an X display.
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <cstdio>

#include "gui/gui.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const QStringList args = QApplication::arguments();
    if (args.size() != 4) {
        std::fprintf(stderr, "usage: quorvane-screenshot OUTPUT.png SENTENCE LEVEL-INDEX\n");
        return 2;
    }
    GUI window;
    window.show();
    if (!QTest::qWaitForWindowExposed(&window)) return 1;

    window.findChild<QLineEdit*>(QStringLiteral("line_edit"))->setText(args.at(2));
    window.findChild<QComboBox*>(QStringLiteral("cmb"))->setCurrentIndex(args.at(3).toInt());
    QTest::mouseClick(window.findChild<QPushButton*>(QStringLiteral("button")), Qt::LeftButton);
    QTest::qWait(200);
    return window.grab().save(args.at(1), "PNG") ? 0 : 1;
}
