// The window at twice the scale keeps the layout it has at 1x: the same grid,
// the controls in the same places relative to each other, none overlapping,
// and every size, the text's included, about doubled in device pixels.
//
// A scale factor is fixed for the whole life of a Qt process, so this program
// starts itself twice per case, once at each scale, as a measuring child
// (`--measure`) that builds the real window, shows it and prints what it
// sees; the test compares the two reports.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <utility>
#include <vector>

#include <QApplication>
#include <QColor>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFontInfo>
#include <QGridLayout>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRect>
#include <QStringList>
#include <QTemporaryDir>
#include <QTextStream>
#include <QtTest>

#include "gui/gui.h"

namespace {

constexpr int kProcessTimeoutMs = 60000;  // a correctness bound, not a timing check
const char* const kControls[] = {"label1", "line_edit", "button", "cmb", "label2", "text"};

// What the child reports of one control; lengths in device pixels.
struct Measured {
    int row = -1, column = -1, row_span = -1, column_span = -1;
    QRect box;          // geometry in the window
    QSize least;        // the smallest size its content asks for
    int font_px = 0;    // the font's pixel size
    QSize ink;          // the drawn text's extent (labels only)
};

struct Report {
    double ratio = 0;   // device pixels per device-independent pixel
    QSize window;
    std::map<QString, Measured> controls;
};

QRect toDevice(const QRect& r, double ratio) {
    return {static_cast<int>(std::lround(r.x() * ratio)), static_cast<int>(std::lround(r.y() * ratio)),
            static_cast<int>(std::lround(r.width() * ratio)),
            static_cast<int>(std::lround(r.height() * ratio))};
}

// The bounding box of what differs from the background in a rendering of
// `widget`, in device pixels.
QSize inkExtent(QWidget* widget) {
    const QImage image = widget->grab().toImage();
    const QRgb background = image.pixel(0, 0);
    int left = image.width(), top = image.height(), right = -1, bottom = -1;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (image.pixel(x, y) == background) continue;
            left = std::min(left, x);
            right = std::max(right, x);
            top = std::min(top, y);
            bottom = std::max(bottom, y);
        }
    }
    return right < 0 ? QSize() : QSize(right - left + 1, bottom - top + 1);
}

// The measuring child: one line per fact, "key values...".
int measure(int argc, char* argv[]) {
    enableHighDpiScaling();  // as the program's own main does
    QApplication app(argc, argv);
    QTemporaryDir folder;
    QFile book(folder.filePath(QStringLiteral("data/book.txt")));
    if (!folder.isValid() || !QDir(folder.path()).mkdir(QStringLiteral("data")) ||
        !book.open(QIODevice::WriteOnly) || book.write("河流从不回头。\n") < 0) {
        return 2;
    }
    book.close();
    QDir::setCurrent(folder.path());

    GUI window;
    window.show();
    if (!QTest::qWaitForWindowExposed(&window)) return 3;
    QApplication::processEvents();

    const double ratio = window.devicePixelRatioF();
    QTextStream out(stdout);
    out << "ratio " << ratio << '\n';
    const QSize window_px = toDevice(window.rect(), ratio).size();
    out << "window " << window_px.width() << ' ' << window_px.height() << '\n';
    auto* const grid = qobject_cast<QGridLayout*>(window.layout());
    if (!grid) return 4;
    for (const char* const name : kControls) {
        auto* const control = window.findChild<QWidget*>(QString::fromLatin1(name));
        if (!control) return 5;
        int row = -1, column = -1, row_span = -1, column_span = -1;
        grid->getItemPosition(grid->indexOf(control), &row, &column, &row_span, &column_span);
        const QRect box = toDevice(control->geometry(), ratio);
        const QSize least =
            toDevice(QRect(QPoint(), control->minimumSizeHint().expandedTo(control->minimumSize())),
                     ratio)
                .size();
        const int font_px =
            static_cast<int>(std::lround(QFontInfo(control->font()).pixelSize() * ratio));
        const QSize ink = qobject_cast<QLabel*>(control) ? inkExtent(control) : QSize();
        out << "control " << name << ' ' << row << ' ' << column << ' ' << row_span << ' '
            << column_span << ' ' << box.x() << ' ' << box.y() << ' ' << box.width() << ' '
            << box.height() << ' ' << least.width() << ' ' << least.height() << ' ' << font_px
            << ' ' << ink.width() << ' ' << ink.height() << '\n';
    }
    return 0;
}

bool parseReport(const QByteArray& text, Report& report) {
    QTextStream in(text);
    QString key;
    while (!(in >> key, key.isEmpty())) {
        if (key == QLatin1String("ratio")) {
            in >> report.ratio;
        } else if (key == QLatin1String("window")) {
            int w = 0, h = 0;
            in >> w >> h;
            report.window = {w, h};
        } else if (key == QLatin1String("control")) {
            QString name;
            Measured m;
            int x = 0, y = 0, w = 0, h = 0, lw = 0, lh = 0, iw = 0, ih = 0;
            in >> name >> m.row >> m.column >> m.row_span >> m.column_span >> x >> y >> w >> h >>
                lw >> lh >> m.font_px >> iw >> ih;
            m.box = {x, y, w, h};
            m.least = {lw, lh};
            m.ink = {iw, ih};
            report.controls[name] = m;
        } else {
            return false;
        }
        key.clear();
    }
    return in.status() == QTextStream::Ok || in.atEnd();
}

// Roughly twice: a few device pixels of rounding either way, or 8 %.
bool aboutTwice(int doubled, int single) {
    const double expected = 2.0 * single;
    return std::abs(doubled - expected) <= std::max(4.0, 0.08 * expected);
}

// Which way round two positions stand: -1, 1, or 0 when within `slack` of
// each other (controls in one row are centred to the pixel, which rounds).
int order(int a, int b, int slack) {
    const int d = a - b;
    return d > slack ? 1 : d < -slack ? -1 : 0;
}

}  // namespace

class HighDpiTest : public QObject {
    Q_OBJECT

private slots:
    void twiceTheScaleKeepsTheLayout_data();
    void twiceTheScaleKeepsTheLayout();

private:
    static bool runChild(const QStringList& wrapper, const QProcessEnvironment& environment,
                         Report& report, QString& failure);
};

bool HighDpiTest::runChild(const QStringList& wrapper, const QProcessEnvironment& environment,
                           Report& report, QString& failure) {
    QStringList command = wrapper;
    command << QCoreApplication::applicationFilePath() << QStringLiteral("--measure");
    QProcess child;
    child.setProcessEnvironment(environment);
    child.start(command.takeFirst(), command);
    if (!child.waitForFinished(kProcessTimeoutMs)) {
        failure = QStringLiteral("the measuring child did not finish: ") + child.errorString();
        child.kill();
        child.waitForFinished();
        return false;
    }
    const QByteArray out = child.readAllStandardOutput();
    if (child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0 ||
        !parseReport(out, report)) {
        failure = QStringLiteral("the measuring child failed (status %1): %2 %3")
                      .arg(child.exitCode())
                      .arg(QString::fromLocal8Bit(out), QString::fromLocal8Bit(child.readAllStandardError()));
        return false;
    }
    return true;
}

void HighDpiTest::twiceTheScaleKeepsTheLayout_data() {
    QTest::addColumn<QString>("how");
    // Forced by hand, as a user may, on the headless platform.
    QTest::newRow("QT_SCALE_FACTOR=2") << "factor";
    // Worked out by Qt from the pixel density of an X screen.
    QTest::newRow("192-dpi X screen") << "dpi";
}

void HighDpiTest::twiceTheScaleKeepsTheLayout() {
    QFETCH(QString, how);

    QProcessEnvironment base = QProcessEnvironment::systemEnvironment();
    for (const char* const name : {"QT_SCALE_FACTOR", "QT_SCREEN_SCALE_FACTORS",
                                   "QT_AUTO_SCREEN_SCALE_FACTOR", "QT_ENABLE_HIGHDPI_SCALING"}) {
        base.remove(QString::fromLatin1(name));
    }
    std::vector<std::pair<QStringList, QProcessEnvironment>> runs;  // 1x, then 2x
    if (how == QLatin1String("factor")) {
        base.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        for (const char* const factor : {"1", "2"}) {
            QProcessEnvironment environment = base;
            environment.insert(QStringLiteral("QT_SCALE_FACTOR"), QString::fromLatin1(factor));
            runs.emplace_back(QStringList(), environment);
        }
    } else {
#ifdef QUORVANE_XVFB_RUN
        base.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        for (const char* const dpi : {"96", "192"}) {
            runs.emplace_back(
                QStringList{QStringLiteral(QUORVANE_XVFB_RUN), QStringLiteral("-a"),
                            QStringLiteral("-s"),
                            QStringLiteral("-screen 0 2560x1600x24 -dpi %1").arg(QLatin1String(dpi))},
                base);
        }
#else
        QSKIP("xvfb-run is not installed");
#endif
    }

    Report single;
    Report doubled;
    QString failure;
    QVERIFY2(runChild(runs[0].first, runs[0].second, single, failure), qPrintable(failure));
    QVERIFY2(runChild(runs[1].first, runs[1].second, doubled, failure), qPrintable(failure));

    QCOMPARE(single.ratio, 1.0);
    QCOMPARE(doubled.ratio, 2.0);
    QCOMPARE(doubled.controls.size(), std::size(kControls));
    QCOMPARE(single.controls.size(), std::size(kControls));
    QVERIFY2(aboutTwice(doubled.window.width(), single.window.width()) &&
                 aboutTwice(doubled.window.height(), single.window.height()),
             qPrintable(QStringLiteral("window %1x%2 at 2x, %3x%4 at 1x")
                            .arg(doubled.window.width())
                            .arg(doubled.window.height())
                            .arg(single.window.width())
                            .arg(single.window.height())));

    for (const char* const name_chars : kControls) {
        const QString name = QString::fromLatin1(name_chars);
        const Measured& one = single.controls.at(name);
        const Measured& two = doubled.controls.at(name);
        const QString what = QStringLiteral("%1: (%2,%3 %4x%5) at 2x, (%6,%7 %8x%9) at 1x")
                                 .arg(name)
                                 .arg(two.box.x())
                                 .arg(two.box.y())
                                 .arg(two.box.width())
                                 .arg(two.box.height())
                                 .arg(one.box.x())
                                 .arg(one.box.y())
                                 .arg(one.box.width())
                                 .arg(one.box.height());
        // The same grid cell.
        QCOMPARE(two.row, one.row);
        QCOMPARE(two.column, one.column);
        QCOMPARE(two.row_span, one.row_span);
        QCOMPARE(two.column_span, one.column_span);
        // Place and size doubled.
        QVERIFY2(aboutTwice(two.box.x(), one.box.x()) && aboutTwice(two.box.y(), one.box.y()) &&
                     aboutTwice(two.box.width(), one.box.width()) &&
                     aboutTwice(two.box.height(), one.box.height()),
                 qPrintable(what));
        // Not squeezed below what its content needs.
        QVERIFY2(two.box.width() >= two.least.width() && two.box.height() >= two.least.height(),
                 qPrintable(what));
        // The font, and the text drawn with it, doubled too.
        QVERIFY2(aboutTwice(two.font_px, one.font_px),
                 qPrintable(QStringLiteral("%1: font %2 px at 2x, %3 px at 1x")
                                .arg(name)
                                .arg(two.font_px)
                                .arg(one.font_px)));
        if (one.ink.isValid() || two.ink.isValid()) {
            QVERIFY2(one.ink.isValid() && aboutTwice(two.ink.width(), one.ink.width()) &&
                         aboutTwice(two.ink.height(), one.ink.height()),
                     qPrintable(QStringLiteral("%1: text %2x%3 at 2x, %4x%5 at 1x")
                                    .arg(name)
                                    .arg(two.ink.width())
                                    .arg(two.ink.height())
                                    .arg(one.ink.width())
                                    .arg(one.ink.height())));
        }
        // Inside the window.
        QVERIFY2(QRect(QPoint(), doubled.window).contains(two.box), qPrintable(what));
    }

    // No two controls overlap, and each pair stands the same way round as at
    // 1x: left of, right of, above, below or level with each other.
    for (const auto& [name_a, one_a] : single.controls) {
        for (const auto& [name_b, one_b] : single.controls) {
            if (!(name_a < name_b)) continue;
            const QRect a = doubled.controls.at(name_a).box;
            const QRect b = doubled.controls.at(name_b).box;
            const QString pair = name_a + QStringLiteral(" and ") + name_b;
            QVERIFY2(!a.intersects(b), qPrintable(pair + QStringLiteral(" overlap at 2x")));
            QVERIFY2(!one_a.box.intersects(one_b.box),
                     qPrintable(pair + QStringLiteral(" overlap at 1x")));
            QVERIFY2(order(a.center().x(), b.center().x(), 4) ==
                             order(one_a.box.center().x(), one_b.box.center().x(), 2),
                     qPrintable(pair + QStringLiteral(": left and right changed")));
            QVERIFY2(order(a.center().y(), b.center().y(), 4) ==
                             order(one_a.box.center().y(), one_b.box.center().y(), 2),
                     qPrintable(pair + QStringLiteral(": above and below changed")));
        }
    }
    // The result box still runs from the sentence field's left edge to the
    // match-level box's right edge.
    const auto& c = doubled.controls;
    QVERIFY(std::abs(c.at(QStringLiteral("text")).box.left() -
                     c.at(QStringLiteral("line_edit")).box.left()) <= 2);
    QVERIFY(std::abs(c.at(QStringLiteral("text")).box.right() -
                     c.at(QStringLiteral("cmb")).box.right()) <= 2);
}

int main(int argc, char* argv[]) {
    if (argc > 1 && std::strcmp(argv[1], "--measure") == 0) return measure(argc, argv);
    QCoreApplication app(argc, argv);
    HighDpiTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_high_dpi.moc"
