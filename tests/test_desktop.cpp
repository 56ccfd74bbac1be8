// The window on a real X display (Xvfb under ctest, QT_QPA_PLATFORM=xcb):
// every text it shows is drawn with a font that has its characters, so no
// box stands in for a Chinese character, and Chinese typed into the sentence
// field, the way a keyboard or an input method delivers it, arrives as typed.
// Linux only: needs Qt and an X display.
#include <algorithm>
#include <exception>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <QApplication>
#include <QComboBox>
#include <QFont>
#include <QFontDatabase>
#include <QFontInfo>
#include <QGlyphRun>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QPushButton>
#include <QRawFont>
#include <QStringList>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextLayout>
#include <QVector>
#include <QWindow>
#include <QtTest>

#include "gui/gui.h"
#include "qt_test_support.h"

namespace {

const QString kBook = QStringLiteral(
    "河流从不回头，却把每一座桥都记在心里。\n"
    "书读到一半合上，剩下的一半会在梦里自己翻页。\n"
    "\U00020000字是扩展区的第一个字。\n"
    "Quorvane的名言 2 则\n");

using test_support::BookWindow;
using test_support::Controls;
using test_support::ModalWatcher;

// A text as the window shows it, with the font it is drawn in.
struct ShownText {
    QString text;
    QFont font;
};

// The characters of `text` that come out as the empty glyph, a box, when
// drawn in `font`: each character is laid out alone, so that the fonts that
// Qt and fontconfig fall back on count too, just as in the window. Control
// characters (the line feeds of the result text) draw nothing and are skipped.
QString charactersWithoutGlyph(const QString& text, const QFont& font) {
    QString missing;
    for (const uint code_point : text.toUcs4()) {
        if (QChar::category(code_point) == QChar::Other_Control) continue;
        const QString character = QString::fromUcs4(&code_point, 1);
        QTextLayout layout(character, font);
        layout.beginLayout();
        layout.createLine();
        layout.endLayout();
        const QList<QGlyphRun> runs = layout.glyphRuns();
        const bool drawn =
            !runs.isEmpty() && std::all_of(runs.begin(), runs.end(), [&](const QGlyphRun& run) {
                const QVector<quint32> glyphs = run.glyphIndexes();
                return !glyphs.isEmpty() && run.rawFont().supportsCharacter(code_point) &&
                       std::find(glyphs.begin(), glyphs.end(), 0U) == glyphs.end();
            });
        if (!drawn) missing += character;
    }
    return missing;
}

// The title, the message and the button texts of a message box, each with
// the font it is drawn in.
std::vector<ShownText> textsOf(const QMessageBox& box) {
    std::vector<ShownText> shown{{box.windowTitle(), QFontDatabase::systemFont(QFontDatabase::TitleFont)}};
    if (const auto* const label = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_label"))) {
        shown.push_back({label->text(), label->font()});
    }
    for (const QAbstractButton* const button : box.buttons()) {
        shown.push_back({button->text(), button->font()});
    }
    return shown;
}

// Waits until the shown window has the keyboard and the sentence field the focus.
bool showAndFocus(GUI& window, QLineEdit* line_edit) {
    window.show();
    window.activateWindow();
    if (!QTest::qWaitForWindowActive(&window)) return false;
    line_edit->setFocus();
    return QTest::qWaitFor([&] { return QApplication::focusWidget() == line_edit; });
}

}  // namespace

class DesktopTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void everyShownTextHasGlyphs_data();
    void everyShownTextHasGlyphs();
    void chineseTypedIntoTheSentenceFieldArrives_data();
    void chineseTypedIntoTheSentenceFieldArrives();
    void startupFailureIsShownOnTheScreen();
};

void DesktopTest::initTestCase() {
    // Under the offscreen platform fonts and keys would not be the real ones.
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
}

void DesktopTest::everyShownTextHasGlyphs_data() {
    QTest::addColumn<QString>("what");
    QTest::newRow("title") << "title";
    QTest::newRow("labels and button") << "controls";
    QTest::newRow("match levels") << "levels";
    QTest::newRow("result of a lookup") << "result";
    QTest::newRow("no-match line") << "no match";
    QTest::newRow("empty-sentence warning") << "warning";
}

void DesktopTest::everyShownTextHasGlyphs() {
    QFETCH(QString, what);

    BookWindow on_book(kBook);
    QVERIFY(on_book.ready());
    GUI& window = on_book.window();
    const Controls& controls = on_book.controls();
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    std::vector<ShownText> shown;
    if (what == QLatin1String("title")) {
        // Drawn by the window manager, with the desktop's title font.
        shown.push_back(
            {window.windowTitle(), QFontDatabase::systemFont(QFontDatabase::TitleFont)});
    } else if (what == QLatin1String("controls")) {
        for (const QLabel* const label : {controls.label1, controls.label2}) {
            shown.push_back({label->text(), label->font()});
        }
        shown.push_back({controls.button->text(), controls.button->font()});
    } else if (what == QLatin1String("levels")) {
        const QComboBox& cmb = *controls.cmb;
        for (int i = 0; i < cmb.count(); ++i) {
            shown.push_back({cmb.itemText(i), cmb.font()});          // the closed box
            shown.push_back({cmb.itemText(i), cmb.view()->font()});  // the open list
        }
    } else if (what == QLatin1String("warning")) {
        ModalWatcher watcher([&](const QMessageBox& box) { shown = textsOf(box); });
        QTest::mouseClick(controls.button, Qt::LeftButton);
        QVERIFY(watcher.seen());
    } else {
        const bool matching = what == QLatin1String("result");
        controls.line_edit->setText(matching ? QStringLiteral("河流从不回头")
                                             : QStringLiteral("毫无关系"));
        QTest::mouseClick(controls.button, Qt::LeftButton);
        QVERIFY(controls.text->toPlainText().startsWith(QStringLiteral("[匹配度]")) == matching);
        shown.push_back({controls.text->toPlainText(), controls.text->document()->defaultFont()});
    }

    QVERIFY(!shown.empty());
    for (const ShownText& item : shown) {
        QVERIFY(!item.text.isEmpty());
        const QString missing = charactersWithoutGlyph(item.text, item.font);
        QVERIFY2(missing.isEmpty(),
                 qPrintable(QStringLiteral("no glyph for \"%1\" in \"%2\" (font %3)")
                                .arg(missing, item.text, QFontInfo(item.font).family())));
    }
}

void DesktopTest::chineseTypedIntoTheSentenceFieldArrives_data() {
    QTest::addColumn<QString>("route");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("paragraph");

    struct Sentence {
        const char* name;
        QString typed;
        QString paragraph;
    };
    const Sentence sentences[] = {
        {"Chinese", QStringLiteral("河流从不回头"),
         QStringLiteral("河流从不回头，却把每一座桥都记在心里。")},
        {"full-width punctuation", QStringLiteral("书读到一半合上，剩下的"),
         QStringLiteral("书读到一半合上，剩下的一半会在梦里自己翻页。")},
        {"outside the BMP", QStringLiteral("\U00020000字是扩展区"),
         QStringLiteral("\U00020000字是扩展区的第一个字。")},
        {"mixed with Latin and a space", QStringLiteral("Quorvane的名言 2"),
         QStringLiteral("Quorvane的名言 2 则")},
    };
    // Keys go through the window system into the focused window, one event
    // per character; an input method shows a pre-edit string first and then
    // commits the characters, as the fcitx5 and IBus modules for Qt do.
    for (const char* const route : {"keys", "input method"}) {
        for (const Sentence& sentence : sentences) {
            QTest::addRow("%s, %s", route, sentence.name)
                << QString::fromLatin1(route) << sentence.typed << sentence.paragraph;
        }
    }
}

void DesktopTest::chineseTypedIntoTheSentenceFieldArrives() {
    QFETCH(QString, route);
    QFETCH(QString, typed);
    QFETCH(QString, paragraph);

    BookWindow on_book(kBook);
    QVERIFY(on_book.ready());
    GUI& window = on_book.window();
    const Controls& controls = on_book.controls();
    QVERIFY(showAndFocus(window, controls.line_edit));

    if (route == QLatin1String("keys")) {
        QWindow* const handle = window.windowHandle();
        QVERIFY(handle);
        test_support::typeCharacters(handle, typed);
    } else {
        // The field must ask for an input method, as the input context asks
        // the focus object, or none would be switched on for it.
        QCOMPARE(QGuiApplication::focusObject(), controls.line_edit);
        QInputMethodQueryEvent query(Qt::ImEnabled);
        QApplication::sendEvent(QGuiApplication::focusObject(), &query);
        QVERIFY(query.value(Qt::ImEnabled).toBool());

        const QString pre_edit = QStringLiteral("he'liu");
        QInputMethodEvent composing(
            pre_edit, {{QInputMethodEvent::Cursor, pre_edit.size(), 1, QVariant()}});
        QApplication::sendEvent(QGuiApplication::focusObject(), &composing);
        // Shown while composing, but not yet part of the sentence.
        QVERIFY(controls.line_edit->text().isEmpty());

        QInputMethodEvent commit;
        commit.setCommitString(typed);
        QApplication::sendEvent(QGuiApplication::focusObject(), &commit);
    }

    QCOMPARE(controls.line_edit->text(), typed);
    QCOMPARE(controls.line_edit->displayText(), typed);
    QCOMPARE(QApplication::focusWidget(), controls.line_edit);

    // The lookup uses the sentence as it arrived.
    QTest::mouseClick(controls.button, Qt::LeftButton);
    QCOMPARE(controls.text->toPlainText(), QStringLiteral("[匹配度]: 100\n[内容]: ") + paragraph);
}

// Started from a menu with no collection, the reader sees why in a box, in
// Chinese, every character of it drawn.
void DesktopTest::startupFailureIsShownOnTheScreen() {
    QVERIFY(platformShowsWindows());
    std::optional<quorvane::ParagraphFileError> failure;
    try {
        (void)GUI::loadData(QStringLiteral("data/没有这个文件.txt"));
        QFAIL("a missing file was loaded");
    } catch (const quorvane::ParagraphFileError& error) {
        failure = error;
    }
    const std::string line = failure->what();
    const QString message = startupFailureText(*failure);

    std::vector<ShownText> shown;
    const ModalWatcher watcher([&](const QMessageBox& box) { shown = textsOf(box); });
    std::ostringstream log;
    reportStartupFailure(message, line.c_str(), log, platformShowsWindows());
    QVERIFY(watcher.seen());
    QCOMPARE(log.str(), line + '\n');
    QVERIFY(shown.size() >= 2);
    QCOMPARE(shown[1].text, message);
    QVERIFY2(message.contains(QStringLiteral("文件不存在")), qPrintable(message));
    for (const ShownText& item : shown) {
        const QString missing = charactersWithoutGlyph(item.text, item.font);
        QVERIFY2(missing.isEmpty(), qPrintable(QStringLiteral("no glyph for \"%1\" in \"%2\"")
                                                   .arg(missing, item.text)));
    }
}

QTEST_MAIN(DesktopTest)
#include "test_desktop.moc"
