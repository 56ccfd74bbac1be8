// Drives the real window: finds its controls by name, types, clicks and
// reads what the reader would see. Run with QT_QPA_PLATFORM=offscreen.
// Linux only: needs Qt, which the Windows cross build does not have.
#include <algorithm>
#include <exception>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <QApplication>
#include <QByteArray>
#include <QClipboard>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QGridLayout>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QStyle>
#include <QPalette>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextFragment>
#include <QTimer>
#include <QtTest>

#include "gui/gui.h"
#include "lookup/lookup.h"
#include "text/paragraph_file.h"
#include "qt_test_support.h"
#include "gui/qt_text.h"
#include "gui/result_display.h"

Q_DECLARE_METATYPE(std::u32string)
Q_DECLARE_METATYPE(std::vector<quorvane::Stretch>)
// UTF-16 ranges of the result box, start inclusive, end exclusive.
using UnitRanges = std::vector<std::pair<int, int>>;
Q_DECLARE_METATYPE(UnitRanges)

namespace {

// Each test works in a fresh folder of its own, where data/book.txt goes.
using test_support::BookWindow;
using test_support::Controls;
using test_support::ModalWatcher;
using test_support::typeCharacters;
using test_support::Workspace;
constexpr Workspace::Enter kWorkIn = Workspace::Enter::Yes;

// Picks a match level the way a reader can, with the keyboard.
void chooseLevel(QComboBox* cmb, int index) {
    QTest::keyClick(cmb, Qt::Key_Home);
    for (int step = 0; step < index; ++step) QTest::keyClick(cmb, Qt::Key_Down);
}

const QString kTwoMatchBook = QStringLiteral("今天天气很好\n我们去公园散步\n今天天气不好\n");

}  // namespace

class GuiTest : public QObject {
    Q_OBJECT

private slots:
    void controlsShowTheirTexts();
    void controlsSitInTheGrid_data();
    void controlsSitInTheGrid();
    void levelStartsAtHundred();
    void pickingALevelSetsTheThreshold_data();
    void pickingALevelSetsTheThreshold();
    void clickShowsLookupResult_data();
    void clickShowsLookupResult();
    void emptyQueryIsRefusedWithAWarning();
    void returnKeyStartsNoLookup_data();
    void returnKeyStartsNoLookup();
    void focusStartsInLineEditAndFollowsTabOrder();
    void onlyTheComboBoxHasFusionStyle();
    void comboBoxStyleOutlivesComboBox();
    void windowIcon_data();
    void windowIcon();
    void shownSizeRespectsLayout();
    void constructionFailsWithoutParagraphs_data();
    void constructionFailsWithoutParagraphs();
    void loadDataOpensNonAsciiPath();
    void longSentenceIsLookedUpWhole_data();
    void longSentenceIsLookedUpWhole();
    void startupFailureIsReported_data();
    void startupFailureIsReported();
    void headlessPlatformShowsNoWindows();
    void toUtf16Ranges_data();
    void toUtf16Ranges();
    void highlightIsTheCoreStretch_data();
    void highlightIsTheCoreStretch();
    void nextLookupReplacesTheHighlight();
    void refusedQueryKeepsTheHighlight();
};

void GuiTest::controlsShowTheirTexts() {
    BookWindow on_book(kTwoMatchBook);
    QVERIFY(on_book.ready());
    const GUI& window = on_book.window();
    const Controls& controls = on_book.controls();

    QVERIFY(window.isWindow());
    QCOMPARE(window.parentWidget(), nullptr);
    QCOMPARE(window.windowTitle(), QStringLiteral("Pellatine-微信公众号:Vexhollow"));
    QCOMPARE(controls.label1->text(), QStringLiteral("句子:"));
    QCOMPARE(controls.label2->text(), QStringLiteral("查询结果:"));
    QCOMPARE(controls.button->text(), QStringLiteral("查询"));
    QCOMPARE(controls.label1->buddy(), controls.line_edit);
    QCOMPARE(controls.label2->buddy(), controls.text);
    QVERIFY(controls.line_edit->text().isEmpty());
    QVERIFY(controls.text->toPlainText().isEmpty());
    QVERIFY(!controls.text->isReadOnly());

    const QStringList expected_items{QStringLiteral("匹配度: 100%"), QStringLiteral("匹配度: 90%"),
                                     QStringLiteral("匹配度: 80%"), QStringLiteral("匹配度: 70%")};
    QStringList items;
    for (int i = 0; i < controls.cmb->count(); ++i) items << controls.cmb->itemText(i);
    QCOMPARE(items, expected_items);
}

void GuiTest::controlsSitInTheGrid_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("column");
    QTest::addColumn<int>("row_span");
    QTest::addColumn<int>("column_span");
    QTest::newRow("label1") << "label1" << 1 << 0 << 1 << 1;
    QTest::newRow("line_edit") << "line_edit" << 1 << 1 << 1 << 38;
    QTest::newRow("button") << "button" << 1 << 39 << 1 << 1;
    QTest::newRow("cmb") << "cmb" << 1 << 40 << 1 << 1;
    QTest::newRow("label2") << "label2" << 2 << 0 << 1 << 1;
    QTest::newRow("text") << "text" << 2 << 1 << 1 << 40;
}

void GuiTest::controlsSitInTheGrid() {
    QFETCH(QString, name);
    QFETCH(int, row);
    QFETCH(int, column);
    QFETCH(int, row_span);
    QFETCH(int, column_span);

    BookWindow on_book(kTwoMatchBook);
    QVERIFY(on_book.ready());
    const GUI& window = on_book.window();
    auto* const grid = qobject_cast<QGridLayout*>(window.layout());
    QVERIFY(grid);
    QCOMPARE(grid->horizontalSpacing(), 12);
    QCOMPARE(grid->verticalSpacing(), 12);

    QWidget* const control = window.findChild<QWidget*>(name, Qt::FindDirectChildrenOnly);
    QVERIFY(control);
    const int index = grid->indexOf(control);
    QVERIFY(index >= 0);
    int actual_row = -1;
    int actual_column = -1;
    int actual_row_span = -1;
    int actual_column_span = -1;
    grid->getItemPosition(index, &actual_row, &actual_column, &actual_row_span, &actual_column_span);
    QCOMPARE(actual_row, row);
    QCOMPARE(actual_column, column);
    QCOMPARE(actual_row_span, row_span);
    QCOMPARE(actual_column_span, column_span);
}

void GuiTest::levelStartsAtHundred() {
    BookWindow on_book(kTwoMatchBook);
    QVERIFY(on_book.ready());
    const GUI& window = on_book.window();
    const Controls& controls = on_book.controls();
    QCOMPARE(controls.cmb->currentIndex(), 0);
    QCOMPARE(window.getScoreThresh(), 100);
}

void GuiTest::pickingALevelSetsTheThreshold_data() {
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("threshold");
    QTest::newRow("100%") << 0 << 100;
    QTest::newRow("90%") << 1 << 90;
    QTest::newRow("80%") << 2 << 80;
    QTest::newRow("70%") << 3 << 70;
}

void GuiTest::pickingALevelSetsTheThreshold() {
    QFETCH(int, index);
    QFETCH(int, threshold);

    BookWindow on_book(kTwoMatchBook);
    QVERIFY(on_book.ready());
    GUI& window = on_book.window();
    const Controls& controls = on_book.controls();
    // Away from the start first, so that each row really changes the pick.
    chooseLevel(controls.cmb, 3 - index);
    chooseLevel(controls.cmb, index);
    QCOMPARE(controls.cmb->currentIndex(), index);
    QCOMPARE(window.getScoreThresh(), threshold);
}

void GuiTest::clickShowsLookupResult_data() {
    QTest::addColumn<QString>("book");
    QTest::addColumn<QString>("query");
    QTest::addColumn<int>("level_index");
    QTest::addColumn<QString>("expected");

    // "今天天气不好" against "今天天气很好": 5 of 6 in common, 2*5/12 -> 83.
    QTest::newRow("two matches, separated by three empty lines")
        << kTwoMatchBook << QStringLiteral("今天天气很好") << 2
        << QStringLiteral("[匹配度]: 100\n[内容]: 今天天气很好\n\n\n\n"
                          "[匹配度]: 83\n[内容]: 今天天气不好");
    QTest::newRow("matches in file order, not by score")
        << QStringLiteral("今天天气不好\n我们去公园散步\n今天天气很好\n") << QStringLiteral("今天天气很好")
        << 2
        << QStringLiteral("[匹配度]: 83\n[内容]: 今天天气不好\n\n\n\n"
                          "[匹配度]: 100\n[内容]: 今天天气很好");
    QTest::newRow("no match at 80") << kTwoMatchBook << QStringLiteral("完全不相干的话") << 2
                                    << QStringLiteral("未匹配到任何相似度大于80的句子.");
    QTest::newRow("markup shown literally")
        << QStringLiteral("<b>粗体</b> & <i>斜体</i> &amp; &lt;完&gt;\n别的句子\n")
        << QStringLiteral("<b>粗体</b>") << 0
        << QStringLiteral("[匹配度]: 100\n[内容]: <b>粗体</b> & <i>斜体</i> &amp; &lt;完&gt;");
    // Untrimmed: the single space itself occurs in one paragraph only.
    QTest::newRow("spaces are a query") << QStringLiteral("早上 好\n晚安\n") << QStringLiteral(" ") << 0
                                        << QStringLiteral("[匹配度]: 100\n[内容]: 早上 好");
    // The core never lists a paragraph shorter than the query, so a query
    // counted in UTF-16 units (3 here) would miss this 2-code-point paragraph.
    QTest::newRow("U+1F600 counts as one code point")
        << QStringLiteral("a\U0001F600\n") << QStringLiteral("a\U0001F600") << 0
        << QStringLiteral("[匹配度]: 100\n[内容]: a\U0001F600");
    QTest::newRow("one code point longer than the paragraph")
        << QStringLiteral("a\U0001F600\n") << QStringLiteral("a\U0001F600b") << 0
        << QStringLiteral("未匹配到任何相似度大于100的句子.");
}

void GuiTest::clickShowsLookupResult() {
    QFETCH(QString, book);
    QFETCH(QString, query);
    QFETCH(int, level_index);
    QFETCH(QString, expected);

    BookWindow on_book(book);
    QVERIFY(on_book.ready());
    const Controls& controls = on_book.controls();

    chooseLevel(controls.cmb, level_index);
    QCOMPARE(controls.cmb->currentIndex(), level_index);
    typeCharacters(controls.line_edit, query);
    QCOMPARE(controls.line_edit->text(), query);

    ModalWatcher watcher;
    QTest::mouseClick(controls.button, Qt::LeftButton);
    watcher.checkNow();
    QVERIFY2(!watcher.seen(), "a non-empty query was refused");
    QCOMPARE(controls.text->toPlainText(), expected);
}

void GuiTest::emptyQueryIsRefusedWithAWarning() {
    BookWindow on_book(kTwoMatchBook);
    QVERIFY(on_book.ready());
    const Controls& controls = on_book.controls();

    // A first lookup leaves a result that the refused one must not touch.
    typeCharacters(controls.line_edit, QStringLiteral("今天天气很好"));
    QTest::mouseClick(controls.button, Qt::LeftButton);
    const QString previous_result = controls.text->toPlainText();
    QVERIFY(!previous_result.isEmpty());

    QTest::keyClick(controls.line_edit, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(controls.line_edit, Qt::Key_Backspace);
    QVERIFY(controls.line_edit->text().isEmpty());

    ModalWatcher watcher;
    QTest::mouseClick(controls.button, Qt::LeftButton);
    watcher.checkNow();
    QVERIFY(watcher.seen());
    QCOMPARE(watcher.title(), QStringLiteral("Warning"));
    QCOMPARE(watcher.message(), QStringLiteral("请先输入需要查询的Quorvane名言"));
    QCOMPARE(watcher.icon(), QMessageBox::Warning);
    QCOMPARE(watcher.standardButtons(), QMessageBox::StandardButtons(QMessageBox::Ok));
    QCOMPARE(watcher.buttonCount(), 1);
    QCOMPARE(QApplication::activeModalWidget(), nullptr);
    QCOMPARE(controls.text->toPlainText(), previous_result);
}

void GuiTest::returnKeyStartsNoLookup_data() {
    QTest::addColumn<int>("key");
    QTest::newRow("Return") << static_cast<int>(Qt::Key_Return);
    QTest::newRow("Enter") << static_cast<int>(Qt::Key_Enter);
}

void GuiTest::returnKeyStartsNoLookup() {
    QFETCH(int, key);

    BookWindow on_book(kTwoMatchBook);
    QVERIFY(on_book.ready());
    GUI& window = on_book.window();
    const Controls& controls = on_book.controls();
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    // A query that would match, so a lookup could not go unnoticed.
    typeCharacters(controls.line_edit, QStringLiteral("今天天气很好"));
    ModalWatcher watcher;
    QTest::keyClick(controls.line_edit, static_cast<Qt::Key>(key));
    watcher.checkNow();
    QVERIFY(!watcher.seen());
    QVERIFY(controls.text->toPlainText().isEmpty());
}

void GuiTest::focusStartsInLineEditAndFollowsTabOrder() {
    BookWindow on_book(kTwoMatchBook);
    QVERIFY(on_book.ready());
    GUI& window = on_book.window();
    const Controls& controls = on_book.controls();
    window.show();
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    QCOMPARE(QApplication::focusWidget(), controls.line_edit);

    // The chain also holds labels and inner widgets; only the four controls
    // a reader tabs between are compared.
    const std::vector<QWidget*> tab_stops{controls.line_edit, controls.button, controls.text,
                                          controls.cmb};
    std::vector<QWidget*> visited;
    QWidget* widget = controls.line_edit;
    const int chain_limit = window.findChildren<QWidget*>().size() + 1;
    for (int step = 0; step < chain_limit; ++step) {
        if (std::find(tab_stops.begin(), tab_stops.end(), widget) != tab_stops.end()) {
            visited.push_back(widget);
        }
        widget = widget->nextInFocusChain();
        if (widget == controls.line_edit) break;
    }
    QVERIFY(visited == tab_stops);
}

void GuiTest::onlyTheComboBoxHasFusionStyle() {
    BookWindow on_book(kTwoMatchBook);
    QVERIFY(on_book.ready());
    const GUI& window = on_book.window();
    const Controls& controls = on_book.controls();

    QStyle* const app_style = QApplication::style();
    QVERIFY(controls.cmb->style() != app_style);
    QCOMPARE(controls.cmb->style()->objectName().toLower(), QStringLiteral("fusion"));
    for (QWidget* const control : controls.all()) {
        if (control == controls.cmb) continue;
        QVERIFY2(control->style() == app_style, qPrintable(control->objectName()));
    }
    QVERIFY(window.style() == app_style);
}

void GuiTest::comboBoxStyleOutlivesComboBox() {
    QPointer<QStyle> combo_style;
    bool style_alive_when_combo_died = false;
    {
        const BookWindow on_book(kTwoMatchBook);
        QVERIFY(on_book.ready());
        const Controls& controls = on_book.controls();
        combo_style = controls.cmb->style();
        QObject::connect(controls.cmb, &QObject::destroyed,
                         [&] { style_alive_when_combo_died = !combo_style.isNull(); });
    }
    QVERIFY(style_alive_when_combo_died);
    // Gone with the window, not leaked.
    QVERIFY(combo_style.isNull());
}

void GuiTest::windowIcon_data() {
    QTest::addColumn<QString>("icon_kind");
    QTest::addColumn<bool>("has_icon");
    QTest::newRow("missing") << "missing" << false;
    QTest::newRow("not an image") << "garbage" << false;
    QTest::newRow("a JPEG") << "jpeg" << true;
}

void GuiTest::windowIcon() {
    QFETCH(QString, icon_kind);
    QFETCH(bool, has_icon);

    const Workspace workspace(kWorkIn);
    QVERIFY(workspace.writeBook(kTwoMatchBook));
    const QString icon_path = QStringLiteral("data/icon.jpg");
    if (icon_kind == QLatin1String("garbage")) {
        QVERIFY(workspace.writeFile(icon_path, QByteArrayLiteral("no picture here")));
    } else if (icon_kind == QLatin1String("jpeg")) {
        QImage image(16, 16, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        QVERIFY(image.save(icon_path, "JPG"));
    }
    const GUI window;
    QCOMPARE(!window.windowIcon().isNull(), has_icon);
}

void GuiTest::shownSizeRespectsLayout() {
    BookWindow on_book(kTwoMatchBook);
    QVERIFY(on_book.ready());
    GUI& window = on_book.window();
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const QLayout* const grid = window.layout();
    QVERIFY(grid);
    QVERIFY(window.width() >= 200);
    QVERIFY(window.width() >= grid->minimumSize().width());
    QVERIFY(window.height() >= 400);
}

void GuiTest::constructionFailsWithoutParagraphs_data() {
    QTest::addColumn<bool>("write_book");
    QTest::addColumn<QByteArray>("book_bytes");
    QTest::addColumn<int>("reason");
    QTest::newRow("missing") << false << QByteArray()
                             << static_cast<int>(quorvane::ParagraphFileError::Reason::Missing);
    QTest::newRow("invalid UTF-8")
        << true << QByteArrayLiteral("fine\n\xff\xfe broken\n")
        << static_cast<int>(quorvane::ParagraphFileError::Reason::InvalidUtf8);
}

void GuiTest::constructionFailsWithoutParagraphs() {
    QFETCH(bool, write_book);
    QFETCH(QByteArray, book_bytes);
    QFETCH(int, reason);

    const Workspace workspace(kWorkIn);
    if (write_book) QVERIFY(workspace.writeFile(QStringLiteral("data/book.txt"), book_bytes));
    try {
        const GUI window;
        QFAIL("the window was built without its paragraphs");
    } catch (const quorvane::ParagraphFileError& error) {
        QCOMPARE(static_cast<int>(error.reason()), reason);
        QVERIFY(QString::fromUtf8(error.what()).contains(QStringLiteral("book.txt")));
    }
}

void GuiTest::loadDataOpensNonAsciiPath() {
    const Workspace workspace(kWorkIn);
    QVERIFY(QDir(workspace.path()).mkdir(QStringLiteral("书架")));
    QVERIFY(workspace.writeBook(kTwoMatchBook));
    QVERIFY(workspace.writeFile(QStringLiteral("书架/书 一.txt"),
                                QStringLiteral("第一段\n\n第二段\n").toUtf8()));
    const quorvane::ParagraphList expected{U"第一段", U"第二段"};
    QVERIFY(GUI::loadData(QDir(workspace.path()).filePath(QStringLiteral("书架/书 一.txt"))) ==
            expected);
}

void GuiTest::longSentenceIsLookedUpWhole_data() {
    QTest::addColumn<bool>("pasted");
    QTest::newRow("set as the field's text") << false;
    QTest::newRow("pasted with Ctrl+V") << true;
}

void GuiTest::longSentenceIsLookedUpWhole() {
    QFETCH(bool, pasted);

    // 100,000 characters, varied, with one outside the BMP every 1,000.
    QString sentence;
    for (uint i = 0; i < 100000; ++i) {
        const uint code_point = i % 1000 == 999 ? 0x20000 + i / 1000 : 0x4E00 + (i * 7919) % 20000;
        sentence += QString::fromUcs4(&code_point, 1);
    }
    // A field cut at 32,767 units would also find the second paragraph,
    // which holds only that much of the sentence; the whole sentence is
    // longer than it and finds the first alone.
    const QString whole = sentence + QStringLiteral("。");
    const QString cut = sentence.left(32767);
    BookWindow on_book(whole + QLatin1Char('\n') + cut + QLatin1Char('\n'));
    QVERIFY(on_book.ready());
    const Controls& controls = on_book.controls();

    if (pasted) {
        QApplication::clipboard()->setText(sentence);
        QCOMPARE(QApplication::clipboard()->text(), sentence);
        controls.line_edit->setFocus();
        QTest::keyClick(controls.line_edit, Qt::Key_V, Qt::ControlModifier);
    } else {
        controls.line_edit->setText(sentence);
    }
    QCOMPARE(controls.line_edit->text().size(), sentence.size());
    QCOMPARE(controls.line_edit->text(), sentence);

    QTest::mouseClick(controls.button, Qt::LeftButton);
    QCOMPARE(controls.text->toPlainText(), QStringLiteral("[匹配度]: 100\n[内容]: ") + whole);
}

void GuiTest::startupFailureIsReported_data() {
    QTest::addColumn<QString>("data_path");    // as the program is given it
    QTest::addColumn<QString>("written_as");   // what is made there, if anything
    QTest::addColumn<QByteArray>("book_bytes");
    QTest::addColumn<bool>("show_box");
    QTest::addColumn<QString>("shown_path");   // from the working folder, as the box names it
    QTest::addColumn<QString>("reason");       // in Chinese, as the box gives it

    const QByteArray bad = QByteArrayLiteral("fine\nstill fine\nbro\xffken\n");
    const QString bad_reason =
        QStringLiteral("第 3 行不是有效的 UTF-8 文本（出错的字节在文件的第 19 字节，从 0 数起）");
    const QString book = QStringLiteral("data/book.txt");
    QTest::newRow("missing, on a screen")
        << book << QString() << QByteArray() << true << book << QStringLiteral("文件不存在");
    QTest::newRow("bad UTF-8, on a screen")
        << book << book << bad << true << book << bad_reason;
    QTest::newRow("a folder in its place")
        << book << QStringLiteral("data/book.txt/") << QByteArray() << true << book
        << QStringLiteral("这不是普通文件（也许是文件夹）");
    // The full path is a clean one: no "." or ".." left in it.
    QTest::newRow("a roundabout path, named plainly")
        << QStringLiteral("./data/../data/book.txt") << book << bad << true << book << bad_reason;
#ifndef Q_OS_WIN
    // Shown as it is: the '<b>' of the name is no markup.
    QTest::newRow("markup in the file name")
        << QStringLiteral("data/<b>书&amp;.txt") << QStringLiteral("data/<b>书&amp;.txt") << bad << true
        << QStringLiteral("data/<b>书&amp;.txt") << bad_reason;
#else
    // Windows allows no '<' or '>' in a file name; an entity stays text too.
    QTest::newRow("entity in the file name")
        << QStringLiteral("data/书&amp;.txt") << QStringLiteral("data/书&amp;.txt") << bad << true
        << QStringLiteral("data/书&amp;.txt") << bad_reason;
#endif
    QTest::newRow("headless: the line only")
        << book << QString() << QByteArray() << false << book << QStringLiteral("文件不存在");
}

void GuiTest::startupFailureIsReported() {
    QFETCH(QString, data_path);
    QFETCH(QString, written_as);
    QFETCH(QByteArray, book_bytes);
    QFETCH(bool, show_box);
    QFETCH(QString, shown_path);
    QFETCH(QString, reason);

    const Workspace workspace(kWorkIn);
    if (written_as.endsWith(QLatin1Char('/'))) {
        QVERIFY(workspace.makeDirectory(written_as));
    } else if (!written_as.isEmpty()) {
        QVERIFY(workspace.writeFile(written_as, book_bytes));
    }
    std::optional<quorvane::ParagraphFileError> failure;
    try {
        (void)GUI::loadData(data_path);
        QFAIL("the broken paragraph file was loaded");
    } catch (const quorvane::ParagraphFileError& error) {
        failure = error;
    }
    const std::string line = failure->what();
    // Standard error keeps the English line, naming the file as it was given.
    QVERIFY2(QString::fromStdString(line).contains(QLatin1Char('"') + data_path + QLatin1Char('"')),
             line.c_str());

    // The watcher dismisses a box that appears; had one appeared headless,
    // it would have hung a run with no one to click.
    QString detail;
    QStringList button_texts;
    ModalWatcher watcher([&](const QMessageBox& box) {
        detail = box.detailedText();
        for (const QAbstractButton* const button : box.buttons()) button_texts << button->text();
    });
    std::ostringstream log;
    reportStartupFailure(startupFailureText(*failure), line.c_str(), log, show_box);
    watcher.checkNow();

    QCOMPARE(log.str(), line + '\n');
    QCOMPARE(watcher.seen(), show_box);
    QCOMPARE(QApplication::activeModalWidget(), nullptr);
    if (!show_box) return;
    // getcwd's own spelling of the working folder, as the program sees it,
    // in the platform's separators, as the box shows it.
    const QString full_path =
        QDir::toNativeSeparators(QDir::currentPath() + QLatin1Char('/') + shown_path);
    QCOMPARE(watcher.message(),
             QStringLiteral("无法载入段落文件：\n") + full_path + QStringLiteral("\n\n原因：") + reason +
                 QStringLiteral("。"));
    QCOMPARE(detail, QString::fromStdString(line));
    QCOMPARE(watcher.textFormat(), Qt::PlainText);
    QCOMPARE(watcher.icon(), QMessageBox::Critical);
    QCOMPARE(watcher.title(), QStringLiteral("Pellatine-微信公众号:Vexhollow"));
    QCOMPARE(watcher.standardButtons(), QMessageBox::StandardButtons(QMessageBox::Ok));
    // The box's own buttons speak the window's language too.
    button_texts.sort();
    QCOMPARE(button_texts, (QStringList{QStringLiteral("显示详细信息…"), QStringLiteral("确定")}));
}

void GuiTest::headlessPlatformShowsNoWindows() {
    // ctest runs this under QT_QPA_PLATFORM=offscreen.
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("offscreen"));
    QVERIFY(!platformShowsWindows());
}

namespace {

QByteArray describe(const UnitRanges& ranges) {
    QByteArray text;
    for (const auto& [start, end] : ranges) {
        text += "[" + QByteArray::number(start) + "," + QByteArray::number(end) + ") ";
    }
    return text.isEmpty() ? QByteArrayLiteral("none") : text;
}

// Reads the result box's document back fragment by fragment: the runs that
// carry the stretch marker, adjacent ones joined, in UTF-16 positions.
UnitRanges highlightedRuns(const QTextEdit& box) {
    UnitRanges runs;
    const QTextDocument* const document = box.document();
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        for (QTextBlock::iterator it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (!fragment.charFormat().boolProperty(quorvane::kStretchFormatProperty)) continue;
            const int start = fragment.position();
            const int end = start + fragment.length();
            if (!runs.empty() && runs.back().second == start) {
                runs.back().second = end;
            } else {
                runs.emplace_back(start, end);
            }
        }
    }
    return runs;
}

// Every fragment: marked ones in the palette's selection colours, the rest
// with no colours of their own. Empty when so, else what is wrong.
QByteArray colourProblems(const QTextEdit& box, const QPalette& palette) {
    const QColor& background = palette.color(QPalette::Active, QPalette::Highlight);
    const QColor& foreground = palette.color(QPalette::Active, QPalette::HighlightedText);
    const QTextDocument* const document = box.document();
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        for (QTextBlock::iterator it = block.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat format = it.fragment().charFormat();
            const QByteArray where = " at " + QByteArray::number(it.fragment().position());
            if (format.boolProperty(quorvane::kStretchFormatProperty)) {
                if (format.background().color() != background) return "background" + where;
                if (format.foreground().color() != foreground) return "foreground" + where;
            } else if (format.hasProperty(QTextFormat::BackgroundBrush) ||
                       format.hasProperty(QTextFormat::ForegroundBrush)) {
                return "coloured outside a stretch" + where;
            }
        }
    }
    return {};
}

// Where the core places each listed stretch in the result text, converted
// to UTF-16 the plain way: by measuring the text before each end.
UnitRanges coreRanges(const QString& book, const QString& query, int level) {
    const quorvane::ParagraphList paragraphs =
        quorvane::splitParagraphs(quorvane::toCodePoints(book));
    const std::vector<quorvane::Match> matched =
        quorvane::findMatches(paragraphs, quorvane::toCodePoints(query), level);
    const std::u32string result = quorvane::formatResult(matched, level);
    UnitRanges ranges;
    for (const quorvane::Stretch& stretch : quorvane::stretchesInResult(matched)) {
        ranges.emplace_back(quorvane::fromCodePoints(result.substr(0, stretch.start)).size(),
                            quorvane::fromCodePoints(result.substr(0, stretch.end)).size());
    }
    return ranges;
}

QString coreText(const QString& book, const QString& query, int level) {
    return quorvane::fromCodePoints(
        quorvane::lookupText(quorvane::splitParagraphs(quorvane::toCodePoints(book)),
                             quorvane::toCodePoints(query), level));
}

// Replaces the query, picks the level when given, then clicks the button
// as a reader would.
void lookUp(const Controls& controls, const QString& query, int level_index = -1) {
    if (level_index >= 0) chooseLevel(controls.cmb, level_index);
    controls.line_edit->selectAll();
    QTest::keyClick(controls.line_edit, Qt::Key_Backspace);
    typeCharacters(controls.line_edit, query);
    QTest::mouseClick(controls.button, Qt::LeftButton);
}

}  // namespace

void GuiTest::toUtf16Ranges_data() {
    QTest::addColumn<std::u32string>("text");
    QTest::addColumn<std::vector<quorvane::Stretch>>("ranges");
    QTest::addColumn<UnitRanges>("expected");
    const std::u32string mixed = U"a\U0001F600b\U00020000\u4E2Dc";  // units: 1 2 1 2 1 1
    QTest::newRow("no ranges") << mixed << std::vector<quorvane::Stretch>{} << UnitRanges{};
    QTest::newRow("BMP only") << std::u32string(U"\u4E2D\u6587abc")
                              << std::vector<quorvane::Stretch>{{1, 3}, {4, 5}}
                              << UnitRanges{{1, 3}, {4, 5}};
    QTest::newRow("pairs before and inside the ranges")
        << mixed << std::vector<quorvane::Stretch>{{1, 2}, {2, 4}, {5, 6}}
        << UnitRanges{{1, 3}, {3, 6}, {7, 8}};
    QTest::newRow("empty range after a pair") << mixed << std::vector<quorvane::Stretch>{{2, 2}}
                                              << UnitRanges{{3, 3}};
    QTest::newRow("lone surrogates are one unit each")
        << std::u32string{0xD83D, U'x', 0xDE00, 0x1F600, U'y'}
        << std::vector<quorvane::Stretch>{{0, 1}, {2, 5}} << UnitRanges{{0, 1}, {2, 6}};
    // fromCodePoints writes U+FFFD, one unit, for a value UTF-16 cannot hold.
    QTest::newRow("beyond U+10FFFF is one unit")
        << std::u32string{0x110000, U'a', 0x10FFFF, U'b'}
        << std::vector<quorvane::Stretch>{{1, 2}, {3, 4}}
        << UnitRanges{{1, 2}, {4, 5}};
    QTest::newRow("out of order still right")
        << mixed << std::vector<quorvane::Stretch>{{5, 6}, {1, 2}} << UnitRanges{{7, 8}, {1, 3}};
    QTest::newRow("end past the text stops at its end")
        << mixed << std::vector<quorvane::Stretch>{{4, 99}} << UnitRanges{{6, 8}};
    // The last code point of one unit and the first and last of two, each
    // a range of its own ahead of another: a unit too few for it would move
    // every later highlight back by one.
    struct Bound {
        const char* name;
        char32_t code_point;
        int units;
    };
    for (const Bound& bound : {Bound{"U+FFFF", 0xFFFF, 1}, Bound{"U+10000", 0x10000, 2},
                               Bound{"U+10FFFF", 0x10FFFF, 2}}) {
        QTest::addRow("%s, then a character", bound.name)
            << std::u32string{bound.code_point, U'a'}
            << std::vector<quorvane::Stretch>{{0, 1}, {1, 2}}
            << UnitRanges{{0, bound.units}, {bound.units, bound.units + 1}};
    }
}

void GuiTest::toUtf16Ranges() {
    QFETCH(std::u32string, text);
    QFETCH(std::vector<quorvane::Stretch>, ranges);
    QFETCH(UnitRanges, expected);
    UnitRanges converted;
    for (const quorvane::UnitRange& range : quorvane::toUtf16Ranges(text, ranges)) {
        converted.emplace_back(range.start, range.end);
    }
    QVERIFY2(converted == expected, describe(converted) + "instead of " + describe(expected));
}

void GuiTest::highlightIsTheCoreStretch_data() {
    QTest::addColumn<QString>("book");
    QTest::addColumn<QString>("query");
    QTest::addColumn<int>("level_index");
    QTest::newRow("100, several matches, not at the start")
        << QStringLiteral("今天天气很好\n我们去公园散步\n好天气，今天天气不好\n天气\n")
        << QStringLiteral("天气") << 0;
    QTest::newRow("100, characters outside the BMP before the stretch")
        << QStringLiteral("\U0001F600\U00020000今天天气很好\n\U0001F601无关\n\U0001F602今天天气很好\U0001F603\n")
        << QStringLiteral("天气很好") << 0;
    QTest::newRow("100, the stretch holds a pair")
        << QStringLiteral("ab\U0001F600cd\nx\U0001F600c\n") << QStringLiteral("\U0001F600c") << 0;
    QTest::newRow("100, markup characters stay text")
        << QStringLiteral("<b>粗体</b> & <i>斜体</i> &amp; &lt;完&gt;\n别的 &amp; 句子\n")
        << QStringLiteral("&amp;") << 0;
    QTest::newRow("80, two matches") << kTwoMatchBook << QStringLiteral("今天天气很好") << 2;
    QTest::newRow("70, pairs in an earlier paragraph")
        << QStringLiteral("\U0001F600\U0001F600今天天气很好呀\U0001F601\n我们去公园散步\n<今天>天气不好\n")
        << QStringLiteral("今天天气很好") << 3;
    QTest::newRow("100, U+FFFF, U+10000 and U+10FFFF before the stretch")
        << QStringLiteral("\uFFFF天气好\n\U00010000天气好\n\U0010FFFF天气\U00010000\n")
        << QStringLiteral("天气") << 0;
    QTest::newRow("90, one character into a long paragraph")
        << QStringLiteral("一二三四五六七八九十\n\U0001F600十\n") << QStringLiteral("十") << 1;
}

void GuiTest::highlightIsTheCoreStretch() {
    QFETCH(QString, book);
    QFETCH(QString, query);
    QFETCH(int, level_index);
    BookWindow on_book(book);
    QVERIFY(on_book.ready());
    const Controls& controls = on_book.controls();
    lookUp(controls, query, level_index);

    const int level = on_book.window().getScoreThresh();
    QCOMPARE(controls.text->toPlainText(), coreText(book, query, level));
    const UnitRanges expected = coreRanges(book, query, level);
    QVERIFY2(!expected.empty(), "every row lists something");
    const UnitRanges shown = highlightedRuns(*controls.text);
    QVERIFY2(shown == expected, describe(shown) + "instead of " + describe(expected));
    const QByteArray problem = colourProblems(*controls.text, controls.text->palette());
    QVERIFY2(problem.isEmpty(), problem.constData());
    // Nothing was read as markup: the document holds the text alone.
    QCOMPARE(controls.text->document()->toRawText().size(), controls.text->toPlainText().size());
}

void GuiTest::nextLookupReplacesTheHighlight() {
    const QString book = QStringLiteral("今天天气很好\n我们去公园散步\n今天天气不好\n公园里散步\n");
    BookWindow on_book(book);
    QVERIFY(on_book.ready());
    const Controls& controls = on_book.controls();
    GUI& window = on_book.window();
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    lookUp(controls, QStringLiteral("天气"));
    const UnitRanges first = highlightedRuns(*controls.text);
    QVERIFY2(first == coreRanges(book, QStringLiteral("天气"), 100), describe(first).constData());
    QVERIFY2(!controls.text->document()->isUndoAvailable(), "undo would strip the highlight");

    // The reader clicks inside a highlight, so the box's cursor takes on its format.
    QTextCursor inside(controls.text->document());
    inside.setPosition(first.front().first + 1);
    QTest::mouseClick(controls.text->viewport(), Qt::LeftButton, Qt::NoModifier,
                      controls.text->cursorRect(inside).center());
    QVERIFY(controls.text->textCursor().charFormat().boolProperty(quorvane::kStretchFormatProperty));

    // A dark palette in between: the next highlight takes its colours.
    QPalette dark;
    dark.setColor(QPalette::Base, QColor(0x20, 0x20, 0x20));
    dark.setColor(QPalette::Text, QColor(0xE0, 0xE0, 0xE0));
    dark.setColor(QPalette::Highlight, QColor(0x3D, 0x7E, 0xC6));
    dark.setColor(QPalette::HighlightedText, QColor(0xFF, 0xFF, 0xFF));
    window.setPalette(dark);

    lookUp(controls, QStringLiteral("散步"));
    QCOMPARE(controls.text->toPlainText(), coreText(book, QStringLiteral("散步"), 100));
    const UnitRanges second = highlightedRuns(*controls.text);
    QVERIFY2(second == coreRanges(book, QStringLiteral("散步"), 100), describe(second).constData());
    const QByteArray problem = colourProblems(*controls.text, dark);
    QVERIFY2(problem.isEmpty(), problem.constData());

    lookUp(controls, QStringLiteral("完全不相干"));
    QCOMPARE(controls.text->toPlainText(), QStringLiteral("未匹配到任何相似度大于100的句子."));
    QVERIFY2(highlightedRuns(*controls.text).empty(), "the no-match line is highlighted");
    const QByteArray no_match_problem = colourProblems(*controls.text, dark);
    QVERIFY2(no_match_problem.isEmpty(), no_match_problem.constData());
}

void GuiTest::refusedQueryKeepsTheHighlight() {
    BookWindow on_book(kTwoMatchBook);
    QVERIFY(on_book.ready());
    const Controls& controls = on_book.controls();
    lookUp(controls, QStringLiteral("今天天气很好"), 2);
    const QString previous_text = controls.text->toPlainText();
    const UnitRanges previous_runs = highlightedRuns(*controls.text);
    QVERIFY(!previous_runs.empty());
    const QString previous_html = controls.text->toHtml();

    // The warning box comes and goes inside the click.
    ModalWatcher watcher;
    lookUp(controls, QString());
    watcher.checkNow();
    QVERIFY(controls.line_edit->text().isEmpty());
    QVERIFY(watcher.seen());

    QCOMPARE(controls.text->toPlainText(), previous_text);
    QVERIFY2(highlightedRuns(*controls.text) == previous_runs,
             describe(highlightedRuns(*controls.text)).constData());
    // Every format and block as it was, not only the marked runs.
    QCOMPARE(controls.text->toHtml(), previous_html);
}

QTEST_MAIN(GuiTest)
#include "test_gui.moc"
