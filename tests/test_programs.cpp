// Runs the built programs as real processes, each in a temporary working
// directory with its own paragraph file, and checks status and exact bytes.

#include <QByteArray>
#include <QByteArrayList>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTextCodec>
#include <QtTest>

#include <filesystem>
#include <string>

#include "lookup.h"
#include "paragraph_file.h"
#include "utf8.h"

namespace {

const QString kLookupProgram = QStringLiteral(QUORVANE_LOOKUP_BIN);
const QString kWindowProgram = QStringLiteral(QUORVANE_GUI_BIN);
const QString kSourceDir = QStringLiteral(QUORVANE_SOURCE_DIR);
const QString kBookPath = QStringLiteral("data/book.txt");

// Generous: a correctness bound for a slow machine, not a timing check.
constexpr int kProcessTimeoutMs = 20000;

// The whole literal, NUL bytes included (QByteArray(const char*) would stop
// at the first NUL).
template <std::size_t N>
QByteArray bytesOf(const char (&literal)[N]) {
    return QByteArray(literal, static_cast<int>(N - 1));
}

// Every line ends in LF except the CR LF one; one paragraph holds NUL bytes,
// one keeps its leading spaces, and one starts with '-'.
const QByteArray kFixtureBook = bytesOf(
    "晨雾散开，河面像一张刚洗过的纸。\n"
    "\n"
    "  灯塔守夜人数着浪，从不数自己的年纪。\n"
    "晨雾散开以后，河面像一张纸。\r\n"
    "   \t\n"
    "-n 不是选项，是Vexhollow的一句方言。\n"
    "零\0字节也照\0抄。\n"
    "Pellatine 的钟声每晚敲九下。\n");

const QByteArray kUsageHint = QByteArrayLiteral("Usage: quorvane-lookup");
const QByteArray kEmptyQueryWarning = QByteArray::fromStdString(
    quorvane::encodeUtf8(quorvane::kEmptyQueryWarning));

struct Outcome {
    bool finished = false;
    QString failure;  // why it did not finish, when it did not
    QProcess::ExitStatus exitStatus = QProcess::CrashExit;
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// Starts the program directly (no shell) with the arguments as a list.
Outcome runProgram(const QString& program, const QStringList& arguments,
                   const QString& working_dir,
                   const QProcessEnvironment& environment =
                       QProcessEnvironment::systemEnvironment()) {
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    process.setWorkingDirectory(working_dir);
    process.setProcessEnvironment(environment);
    process.start();

    Outcome outcome;
    if (!process.waitForStarted(kProcessTimeoutMs)) {
        outcome.failure = QStringLiteral("did not start: ") + process.errorString();
        return outcome;
    }
    process.closeWriteChannel();
    if (!process.waitForFinished(kProcessTimeoutMs)) {
        outcome.failure = QStringLiteral("did not finish: ") + process.errorString();
        process.kill();
        process.waitForFinished(kProcessTimeoutMs);
        return outcome;
    }
    outcome.finished = true;
    outcome.exitStatus = process.exitStatus();
    outcome.exitCode = process.exitCode();
    outcome.out = process.readAllStandardOutput();
    outcome.err = process.readAllStandardError();
    return outcome;
}

bool isOneLine(const QByteArray& text) {
    return text.endsWith('\n') && text.count('\n') == 1;
}

QString describe(const Outcome& outcome) {
    return QStringLiteral("exit %1, stdout [%2], stderr [%3]")
        .arg(outcome.exitCode)
        .arg(QString::fromUtf8(outcome.out.toHex(' ').left(400)))
        .arg(QString::fromUtf8(outcome.err.left(400)));
}

// A fresh working directory; files are written byte for byte.
class Workspace {
public:
    [[nodiscard]] bool isValid() const { return dir_.isValid(); }
    [[nodiscard]] QString path() const { return dir_.path(); }
    [[nodiscard]] QString filePath(const QString& relative) const { return dir_.filePath(relative); }

    [[nodiscard]] bool writeFile(const QString& relative, const QByteArray& bytes) const {
        const QString full = dir_.filePath(relative);
        if (!QDir().mkpath(QFileInfo(full).path())) return false;
        QFile file(full);
        return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
               file.write(bytes) == bytes.size();
    }

    [[nodiscard]] bool makeDirectory(const QString& relative) const {
        return QDir().mkpath(dir_.filePath(relative));
    }

private:
    QTemporaryDir dir_;
};

// How data/book.txt is set up for a broken-book case.
enum class BookSetup { Missing, Directory, Bytes };

bool prepareBook(const Workspace& workspace, BookSetup setup, const QByteArray& bytes) {
    switch (setup) {
    case BookSetup::Missing:
        return true;
    case BookSetup::Directory:
        return workspace.makeDirectory(kBookPath);
    case BookSetup::Bytes:
        return workspace.writeFile(kBookPath, bytes);
    }
    return false;
}

// Qt 5 on Unix encodes QProcess arguments with the locale codec, and its
// UTF-8 codec turns a stray byte into U+FFFD. Under Latin-1 every byte maps
// to one QChar and back, so QFile::decodeName yields an argument that
// reaches the child as exactly the given bytes. Restored on scope exit.
class RawByteArguments {
public:
    RawByteArguments() : saved_(QTextCodec::codecForLocale()) {
        QTextCodec::setCodecForLocale(QTextCodec::codecForName("ISO-8859-1"));
    }
    ~RawByteArguments() { QTextCodec::setCodecForLocale(saved_); }
    RawByteArguments(const RawByteArguments&) = delete;
    RawByteArguments& operator=(const RawByteArguments&) = delete;

    [[nodiscard]] QString argument(const QByteArray& bytes) const { return QFile::decodeName(bytes); }

private:
    QTextCodec* saved_;
};

// Starts the window in `working_dir` on a Qt platform without a screen, in a
// runtime folder of its own (which keeps Qt from warning about XDG_RUNTIME_DIR).
Outcome runWindowWithoutScreen(const QString& working_dir, const QString& platform) {
    const QTemporaryDir runtime_dir;
    if (!runtime_dir.isValid()) {
        Outcome outcome;
        outcome.failure = QStringLiteral("no runtime folder");
        return outcome;
    }
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), platform);
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime_dir.path());
    return runProgram(kWindowProgram, {}, working_dir, environment);
}

std::filesystem::path toPath(const QString& path) {
    return std::filesystem::u8path(path.toStdString());
}

}  // namespace

Q_DECLARE_METATYPE(BookSetup)

class TestPrograms : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();

    void lookupAgainstFixture_data();
    void lookupAgainstFixture();

    void helpGoesToStdout_data();
    void helpGoesToStdout();

    void bookOptionReadsThatFile_data();
    void bookOptionReadsThatFile();

    void invalidUtf8Sentence_data();
    void invalidUtf8Sentence();

    void lookupRefusesBrokenBook_data();
    void lookupRefusesBrokenBook();

    void windowRefusesBrokenBook_data();
    void windowRefusesBrokenBook();

    void agreesWithCoreOnSampleCollection_data();
    void agreesWithCoreOnSampleCollection();

    void windowWithoutBookOnHeadlessPlatforms_data();
    void windowWithoutBookOnHeadlessPlatforms();
};

void TestPrograms::initTestCase() {
    QVERIFY2(QFileInfo(kLookupProgram).isExecutable(), qPrintable(kLookupProgram));
    QVERIFY2(QFileInfo(kWindowProgram).isExecutable(), qPrintable(kWindowProgram));
}

void TestPrograms::lookupAgainstFixture_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("out");
    // Empty: stderr must be empty too.
    QTest::addColumn<QByteArray>("errFragment");

    const QString near = QStringLiteral("灯塔守夜人数着星");
    const QByteArray nearEntry = QByteArray("[匹配度]: 87\n[内容]:   灯塔守夜人数着浪，从不数自己的年纪。\n");

    QTest::newRow("one match at the default level")
        << QStringList{QStringLiteral("灯塔守夜人")} << 0
        << QByteArray("[匹配度]: 100\n[内容]:   灯塔守夜人数着浪，从不数自己的年纪。\n") << QByteArray();
    QTest::newRow("two matches in file order, CR LF line cut cleanly")
        << QStringList{QStringLiteral("河面像一张")} << 0
        << QByteArray("[匹配度]: 100\n[内容]: 晨雾散开，河面像一张刚洗过的纸。\n\n\n\n"
                "[匹配度]: 100\n[内容]: 晨雾散开以后，河面像一张纸。\n")
        << QByteArray();
    QTest::newRow("no match at 80")
        << QStringList{QStringLiteral("--level"), QStringLiteral("80"), QStringLiteral("zzzzzz")}
        << 1 << QByteArray("未匹配到任何相似度大于80的句子.\n") << QByteArray();
    QTest::newRow("near sentence not listed at the default level")
        << QStringList{near} << 1 << QByteArray("未匹配到任何相似度大于100的句子.\n") << QByteArray();
    QTest::newRow("near sentence listed at 70")
        << QStringList{QStringLiteral("--level"), QStringLiteral("70"), near} << 0 << nearEntry
        << QByteArray();
    QTest::newRow("--level=80 form")
        << QStringList{QStringLiteral("--level=80"), near} << 0 << nearEntry << QByteArray();
    QTest::newRow("level given after the sentence")
        << QStringList{near, QStringLiteral("--level"), QStringLiteral("90")} << 1
        << QByteArray("未匹配到任何相似度大于90的句子.\n") << QByteArray();
    QTest::newRow("last level wins")
        << QStringList{QStringLiteral("--level"), QStringLiteral("100"), QStringLiteral("--level"),
                       QStringLiteral("70"), near}
        << 0 << nearEntry << QByteArray();
    QTest::newRow("NUL characters from the file are written out")
        << QStringList{QStringLiteral("字节也照")} << 0
        << bytesOf("[匹配度]: 100\n[内容]: 零\0字节也照\0抄。\n")
        << QByteArray();
    QTest::newRow("-- lets the sentence start with '-'")
        << QStringList{QStringLiteral("--"), QStringLiteral("-n 不是选项")} << 0
        << QByteArray("[匹配度]: 100\n[内容]: -n 不是选项，是Vexhollow的一句方言。\n") << QByteArray();
    QTest::newRow("after -- an option name is a sentence")
        << QStringList{QStringLiteral("--"), QStringLiteral("--help")} << 1
        << QByteArray("未匹配到任何相似度大于100的句子.\n") << QByteArray();
    QTest::newRow("lone dash is a sentence")
        << QStringList{QStringLiteral("-")} << 0
        << QByteArray("[匹配度]: 100\n[内容]: -n 不是选项，是Vexhollow的一句方言。\n") << QByteArray();

    QTest::newRow("level 85") << QStringList{QStringLiteral("--level"), QStringLiteral("85"),
                                             QStringLiteral("河面")}
                              << 2 << QByteArray() << kUsageHint;
    QTest::newRow("level 090")
        << QStringList{QStringLiteral("--level=090"), QStringLiteral("河面")} << 2 << QByteArray()
        << kUsageHint;
    QTest::newRow("--level without value")
        << QStringList{QStringLiteral("河面"), QStringLiteral("--level")} << 2 << QByteArray()
        << kUsageHint;
    QTest::newRow("--level= with empty value")
        << QStringList{QStringLiteral("--level="), QStringLiteral("河面")} << 2 << QByteArray()
        << kUsageHint;
    QTest::newRow("--book without value")
        << QStringList{QStringLiteral("河面"), QStringLiteral("--book")} << 2 << QByteArray()
        << kUsageHint;
    QTest::newRow("unknown --foo")
        << QStringList{QStringLiteral("--foo"), QStringLiteral("河面")} << 2 << QByteArray()
        << kUsageHint;
    QTest::newRow("dash sentence without --")
        << QStringList{QStringLiteral("-n 不是选项")} << 2 << QByteArray() << kUsageHint;
    QTest::newRow("no sentence") << QStringList{} << 2 << QByteArray() << kUsageHint;
    QTest::newRow("only options")
        << QStringList{QStringLiteral("--level"), QStringLiteral("90"), QStringLiteral("--")} << 2
        << QByteArray() << kUsageHint;
    QTest::newRow("two sentences")
        << QStringList{QStringLiteral("河面"), QStringLiteral("纸")} << 2 << QByteArray()
        << kUsageHint;
    QTest::newRow("empty sentence")
        << QStringList{QString()} << 2 << QByteArray() << kEmptyQueryWarning;
    QTest::newRow("empty sentence is refused before the book is read")
        << QStringList{QStringLiteral("--book"), QStringLiteral("no-such-book.txt"), QString()} << 2
        << QByteArray() << kEmptyQueryWarning;
    QTest::newRow("usage is checked before the empty sentence")
        << QStringList{QStringLiteral("--level"), QStringLiteral("85"), QString()} << 2
        << QByteArray() << kUsageHint;
}

void TestPrograms::lookupAgainstFixture() {
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QByteArray, out);
    QFETCH(QByteArray, errFragment);

    const Workspace workspace;
    QVERIFY(workspace.isValid());
    QVERIFY(workspace.writeFile(kBookPath, kFixtureBook));

    const Outcome outcome = runProgram(kLookupProgram, arguments, workspace.path());
    QVERIFY2(outcome.finished, qPrintable(outcome.failure));
    QCOMPARE(outcome.exitStatus, QProcess::NormalExit);
    QVERIFY2(outcome.exitCode == exitCode, qPrintable(describe(outcome)));

    QCOMPARE(outcome.out, out);

    if (errFragment.isEmpty()) {
        QCOMPARE(outcome.err, QByteArray());
    } else {
        QVERIFY2(outcome.err.contains(errFragment), outcome.err.constData());
    }
    if (errFragment == kEmptyQueryWarning) QCOMPARE(outcome.err, kEmptyQueryWarning + '\n');
}

void TestPrograms::helpGoesToStdout_data() {
    QTest::addColumn<QStringList>("arguments");

    QTest::newRow("--help") << QStringList{QStringLiteral("--help")};
    QTest::newRow("-h") << QStringList{QStringLiteral("-h")};
    QTest::newRow("-h after a sentence") << QStringList{QStringLiteral("河面"), QStringLiteral("-h")};
    QTest::newRow("--help with a level")
        << QStringList{QStringLiteral("--level"), QStringLiteral("90"), QStringLiteral("--help")};
}

void TestPrograms::helpGoesToStdout() {
    QFETCH(QStringList, arguments);

    // No book at all: asking for help must not need one.
    const Workspace workspace;
    QVERIFY(workspace.isValid());

    const Outcome outcome = runProgram(kLookupProgram, arguments, workspace.path());
    QVERIFY2(outcome.finished, qPrintable(outcome.failure));
    QCOMPARE(outcome.exitStatus, QProcess::NormalExit);
    QVERIFY2(outcome.exitCode == 0, qPrintable(describe(outcome)));
    QVERIFY2(outcome.out.startsWith(kUsageHint), outcome.out.constData());
    QVERIFY2(outcome.out.contains("--level") && outcome.out.contains("--book"),
             outcome.out.constData());
    QCOMPARE(outcome.err, QByteArray());
}

void TestPrograms::bookOptionReadsThatFile_data() {
    QTest::addColumn<QStringList>("arguments");

    const QString other = QStringLiteral("其他/收藏 copy.txt");
    QTest::newRow("--book PATH") << QStringList{QStringLiteral("--book"), other,
                                                QStringLiteral("钟声")};
    QTest::newRow("--book=PATH") << QStringList{QStringLiteral("--book=") + other,
                                                QStringLiteral("钟声")};
    QTest::newRow("--book after the sentence")
        << QStringList{QStringLiteral("钟声"), QStringLiteral("--book"), other};
}

void TestPrograms::bookOptionReadsThatFile() {
    QFETCH(QStringList, arguments);

    const Workspace workspace;
    QVERIFY(workspace.isValid());
    // The default file matches too, so reading it instead would show.
    QVERIFY(workspace.writeFile(kBookPath, kFixtureBook));
    QVERIFY(workspace.writeFile(QStringLiteral("其他/收藏 copy.txt"),
                                QByteArray("无关的一行\n钟声从别的书里传来。")));

    const Outcome outcome = runProgram(kLookupProgram, arguments, workspace.path());
    QVERIFY2(outcome.finished, qPrintable(outcome.failure));
    QCOMPARE(outcome.exitStatus, QProcess::NormalExit);
    QVERIFY2(outcome.exitCode == 0, qPrintable(describe(outcome)));
    QCOMPARE(outcome.out, QByteArray("[匹配度]: 100\n[内容]: 钟声从别的书里传来。\n"));
    QCOMPARE(outcome.err, QByteArray());
}

void TestPrograms::invalidUtf8Sentence_data() {
    QTest::addColumn<QByteArray>("sentence");
    QTest::addColumn<QStringList>("bookArguments");
    QTest::addColumn<QByteArray>("offsetText");
    QTest::addColumn<QByteArray>("byteText");

    QTest::newRow("lone 0xFF") << QByteArray("\xff") << QStringList{}
                               << QByteArray("byte offset 0") << QByteArray("0xFF");
    QTest::newRow("sequence cut short at the end")
        << QByteArray("ab\xe4\xb8") << QStringList{} << QByteArray("byte offset 2")
        << QByteArray("0xE4");
    QTest::newRow("encoded surrogate after a Chinese character")
        << QByteArray("河\xed\xa0\x80") << QStringList{} << QByteArray("byte offset 3")
        << QByteArray("0xED");
    QTest::newRow("overlong slash") << QByteArray("x\xc0\xaf") << QStringList{}
                                    << QByteArray("byte offset 1") << QByteArray("0xC0");
    QTest::newRow("refused before the book is read")
        << QByteArray("\xff") << QStringList{QStringLiteral("--book"), QStringLiteral("no-such-book.txt")}
        << QByteArray("byte offset 0") << QByteArray("0xFF");
}

void TestPrograms::invalidUtf8Sentence() {
#ifdef Q_OS_WIN
    QSKIP("Windows passes arguments as UTF-16; raw bytes cannot be handed to the child");
#endif
    QFETCH(QByteArray, sentence);
    QFETCH(QStringList, bookArguments);
    QFETCH(QByteArray, offsetText);
    QFETCH(QByteArray, byteText);

    const Workspace workspace;
    QVERIFY(workspace.isValid());
    QVERIFY(workspace.writeFile(kBookPath, kFixtureBook));

    Outcome outcome;
    {
        const RawByteArguments raw;
        outcome = runProgram(kLookupProgram, bookArguments + QStringList{raw.argument(sentence)},
                             workspace.path());
    }
    QVERIFY2(outcome.finished, qPrintable(outcome.failure));
    QCOMPARE(outcome.exitStatus, QProcess::NormalExit);
    QVERIFY2(outcome.exitCode == 2, qPrintable(describe(outcome)));
    QCOMPARE(outcome.out, QByteArray());
    QVERIFY2(isOneLine(outcome.err), outcome.err.constData());
    QVERIFY2(outcome.err.contains("UTF-8"), outcome.err.constData());
    QVERIFY2(outcome.err.contains(offsetText), outcome.err.constData());
    // The byte the child names proves it received the raw bytes, not U+FFFD.
    QVERIFY2(outcome.err.contains(byteText), outcome.err.constData());
}

void TestPrograms::lookupRefusesBrokenBook_data() {
    QTest::addColumn<BookSetup>("setup");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QByteArrayList>("errFragments");

    QTest::newRow("missing") << BookSetup::Missing << QByteArray()
                             << QByteArrayList{"data/book.txt"};
    QTest::newRow("a directory") << BookSetup::Directory << QByteArray()
                                 << QByteArrayList{"data/book.txt"};
    // "好\n" is 4 bytes and "坏" 3 more, so the bad byte is at offset 7.
    QTest::newRow("invalid byte on line 2")
        << BookSetup::Bytes << QByteArray("好\n坏\xff\n") << QByteArrayList{"data/book.txt", "line 2", "byte offset 7"};
    // A lone CR ends a line too: "a\r" then "b\r\n" then the bad byte.
    QTest::newRow("invalid byte after CR and CR LF")
        << BookSetup::Bytes << QByteArray("a\rb\r\n\xc3(")
        << QByteArrayList{"data/book.txt", "line 3", "byte offset 5"};
}

void TestPrograms::lookupRefusesBrokenBook() {
    QFETCH(BookSetup, setup);
    QFETCH(QByteArray, bytes);
    QFETCH(QByteArrayList, errFragments);

    const Workspace workspace;
    QVERIFY(workspace.isValid());
    QVERIFY(prepareBook(workspace, setup, bytes));

    const Outcome outcome =
        runProgram(kLookupProgram, {QStringLiteral("--level"), QStringLiteral("70"),
                                    QStringLiteral("好")},
                   workspace.path());
    QVERIFY2(outcome.finished, qPrintable(outcome.failure));
    QCOMPARE(outcome.exitStatus, QProcess::NormalExit);
    QVERIFY2(outcome.exitCode == 2, qPrintable(describe(outcome)));
    QCOMPARE(outcome.out, QByteArray());
    QVERIFY2(isOneLine(outcome.err), outcome.err.constData());
    for (const QByteArray& fragment : errFragments) {
        QVERIFY2(outcome.err.contains(fragment), outcome.err.constData());
    }
}

void TestPrograms::windowRefusesBrokenBook_data() { lookupRefusesBrokenBook_data(); }

void TestPrograms::windowRefusesBrokenBook() {
    QFETCH(BookSetup, setup);
    QFETCH(QByteArray, bytes);
    QFETCH(QByteArrayList, errFragments);

    const Workspace workspace;
    QVERIFY(workspace.isValid());
    QVERIFY(prepareBook(workspace, setup, bytes));

    // No display is needed: the window must give up before it shows.
    const Outcome outcome = runWindowWithoutScreen(workspace.path(), QStringLiteral("offscreen"));
    QVERIFY2(outcome.finished, qPrintable(outcome.failure));
    QCOMPARE(outcome.exitStatus, QProcess::NormalExit);
    QVERIFY2(outcome.exitCode == 1, qPrintable(describe(outcome)));
    QVERIFY2(isOneLine(outcome.err), outcome.err.constData());
    for (const QByteArray& fragment : errFragments) {
        QVERIFY2(outcome.err.contains(fragment), outcome.err.constData());
    }
}

void TestPrograms::agreesWithCoreOnSampleCollection_data() {
    QTest::addColumn<QString>("sentence");
    QTest::addColumn<int>("level");

    QTest::newRow("fragment at 100") << QStringLiteral("书读到一半") << 100;
    QTest::newRow("single character at 100") << QStringLiteral("等") << 100;
    QTest::newRow("markup-like text at 100") << QStringLiteral("<b>谢谢</b> & 再见") << 100;
    QTest::newRow("altered sentence at 90, one scoring exactly 90")
        << QStringLiteral("河流从不回头，把每一座桥都记在心里") << 90;
    QTest::newRow("mixed scores at 80") << QStringLiteral("信在路上走得越久，里面的话就越重") << 80;
    QTest::newRow("altered sentence at 80") << QStringLiteral("信在路上走得越久，话就越重") << 80;
    QTest::newRow("long altered sentence at 70")
        << QStringLiteral("钟表停了，人们总以为是大的零件坏了毛病，其实是游丝松了") << 70;
    QTest::newRow("nothing like it at 70") << QStringLiteral("Vexhollow qzx 9137") << 70;
}

void TestPrograms::agreesWithCoreOnSampleCollection() {
    QFETCH(QString, sentence);
    QFETCH(int, level);

    const QString sample = kSourceDir + QStringLiteral("/data/book.txt");
    if (!QFileInfo::exists(sample)) {
        QSKIP(qPrintable(QStringLiteral("the sample collection %1 is not there yet").arg(sample)));
    }
    QFile sampleFile(sample);
    QVERIFY2(sampleFile.open(QIODevice::ReadOnly), qPrintable(sampleFile.errorString()));

    const Workspace workspace;
    QVERIFY(workspace.isValid());
    QVERIFY(workspace.writeFile(kBookPath, sampleFile.readAll()));

    const quorvane::ParagraphList paragraphs =
        quorvane::loadParagraphFile(toPath(workspace.filePath(kBookPath)));
    const QByteArray sentenceBytes = sentence.toUtf8();
    const quorvane::Utf8Decoded decoded =
        quorvane::decodeUtf8({sentenceBytes.constData(), static_cast<std::size_t>(sentenceBytes.size())});
    QVERIFY(decoded.ok());
    const QByteArray expected = QByteArray::fromStdString(
        quorvane::encodeUtf8(quorvane::lookupText(paragraphs, decoded.text, level)));
    const int expectedExit = quorvane::findMatches(paragraphs, decoded.text, level).empty() ? 1 : 0;

    const Outcome outcome = runProgram(
        kLookupProgram, {QStringLiteral("--level"), QString::number(level), sentence},
        workspace.path());
    QVERIFY2(outcome.finished, qPrintable(outcome.failure));
    QCOMPARE(outcome.exitStatus, QProcess::NormalExit);
    QVERIFY2(outcome.exitCode == expectedExit, qPrintable(describe(outcome)));
    QVERIFY2(outcome.out.endsWith('\n'), qPrintable(describe(outcome)));
    QCOMPARE(outcome.out.chopped(1), expected);
    QCOMPARE(outcome.err, QByteArray());
}

void TestPrograms::windowWithoutBookOnHeadlessPlatforms_data() {
    QTest::addColumn<QString>("platform");
    QTest::newRow("offscreen") << QStringLiteral("offscreen");
    QTest::newRow("minimal") << QStringLiteral("minimal");
}

// On a screen the window would also show an error box; headless, no one
// could dismiss it, so the program must end at once with its one line.
void TestPrograms::windowWithoutBookOnHeadlessPlatforms() {
    QFETCH(QString, platform);

    const Workspace empty_folder;
    QVERIFY(empty_folder.isValid());
    const Outcome outcome = runWindowWithoutScreen(empty_folder.path(), platform);
    QVERIFY2(outcome.finished, qPrintable(outcome.failure));
    QVERIFY2(outcome.exitStatus == QProcess::NormalExit && outcome.exitCode == 1,
             qPrintable(describe(outcome)));
    QVERIFY2(isOneLine(outcome.err) && outcome.err.contains("data/book.txt"),
             outcome.err.constData());
    QCOMPARE(outcome.out, QByteArray());
}

QTEST_GUILESS_MAIN(TestPrograms)
#include "test_programs.moc"
