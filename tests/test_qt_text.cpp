// The conversions between Qt's UTF-16 strings and the core's code points,
// both ways, on both sides of every bound of UTF-16's two forms.
#include <initializer_list>
#include <string>

#include <QString>
#include <QtTest>

#include "gui/qt_text.h"

Q_DECLARE_METATYPE(std::u32string)

namespace {

QString fromUnits(std::initializer_list<char16_t> units) {
    QString text;
    for (const char16_t unit : units) text.append(QChar(unit));
    return text;
}

}  // namespace

class QtTextTest : public QObject {
    Q_OBJECT

private slots:
    void toCodePoints_data();
    void toCodePoints();
    void fromCodePoints_data();
    void fromCodePoints();
    void valuesBeyondUnicodeBecomeReplacementCharacters();

private:
    static void codePointTable();
};

void QtTextTest::codePointTable() {
    QTest::addColumn<QString>("utf16");
    QTest::addColumn<std::u32string>("code_points");
    const auto code_points = [](std::initializer_list<char32_t> values) {
        return std::u32string(values);
    };
    QTest::newRow("empty") << QString() << std::u32string();
    QTest::newRow("Chinese") << fromUnits({0x4E2D, 0x6587}) << code_points({U'中', U'文'});
    QTest::newRow("NUL inside and at the end")
        << fromUnits({u'a', 0x0000, u'b', 0x0000}) << code_points({U'a', 0, U'b', 0});
    QTest::newRow("U+FEFF at the start") << fromUnits({0xFEFF, u'x'}) << code_points({0xFEFF, U'x'});
    // Both sides of each bound of UTF-16's two forms.
    QTest::newRow("U+D7FF, U+E000 and U+FFFF are one unit each")
        << fromUnits({0xD7FF, 0xE000, 0xFFFF}) << code_points({0xD7FF, 0xE000, 0xFFFF});
    QTest::newRow("U+10000, the first pair") << fromUnits({0xD800, 0xDC00}) << code_points({0x10000});
    QTest::newRow("U+10001") << fromUnits({0xD800, 0xDC01}) << code_points({0x10001});
    QTest::newRow("U+10FFFE") << fromUnits({0xDBFF, 0xDFFE}) << code_points({0x10FFFE});
    QTest::newRow("U+10FFFF, the last pair") << fromUnits({0xDBFF, 0xDFFF}) << code_points({0x10FFFF});
    QTest::newRow("U+1F600") << fromUnits({0xD83D, 0xDE00}) << code_points({0x1F600});
    QTest::newRow("U+20000 then a BMP character")
        << fromUnits({0xD840, 0xDC00, 0x5B57}) << code_points({0x20000, 0x5B57});
    QTest::newRow("lone high surrogate at the end")
        << fromUnits({u'a', 0xD83D}) << code_points({U'a', 0xD83D});
    QTest::newRow("lone low surrogate at the start")
        << fromUnits({0xDE00, u'a'}) << code_points({0xDE00, U'a'});
    QTest::newRow("high surrogate before a pair")
        << fromUnits({0xD83D, 0xD83D, 0xDE00}) << code_points({0xD83D, 0x1F600});
    QTest::newRow("low before high stays two")
        << fromUnits({0xDE00, 0xD83D}) << code_points({0xDE00, 0xD83D});
    // Only a high surrogate opens a pair.
    QTest::newRow("two lone low surrogates stay two")
        << fromUnits({0xDC00, 0xDFFF}) << code_points({0xDC00, 0xDFFF});
}

void QtTextTest::toCodePoints_data() { codePointTable(); }

void QtTextTest::toCodePoints() {
    QFETCH(QString, utf16);
    QFETCH(std::u32string, code_points);
    const std::u32string converted = quorvane::toCodePoints(utf16);
    QCOMPARE(converted.size(), code_points.size());
    QVERIFY(converted == code_points);
}

void QtTextTest::fromCodePoints_data() { codePointTable(); }

void QtTextTest::fromCodePoints() {
    QFETCH(QString, utf16);
    QFETCH(std::u32string, code_points);
    const QString converted = quorvane::fromCodePoints(code_points);
    QCOMPARE(converted.size(), utf16.size());
    QCOMPARE(converted, utf16);
}

void QtTextTest::valuesBeyondUnicodeBecomeReplacementCharacters() {
    // UTF-16 cannot hold them; one U+FFFD each, the neighbours untouched.
    const std::u32string beyond{0x10FFFF, 0x110000, U'a', 0xFFFFFFFF};
    QCOMPARE(quorvane::fromCodePoints(beyond), fromUnits({0xDBFF, 0xDFFF, 0xFFFD, u'a', 0xFFFD}));
}

QTEST_APPLESS_MAIN(QtTextTest)
#include "test_qt_text.moc"
