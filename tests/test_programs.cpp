// Runs the built programs as real processes, each in a temporary working
// directory with its own paragraph file, and checks status and exact bytes.
// Linux only: needs Qt; scripts/ci-windows runs quorvane-lookup.exe under Wine instead.

#include <QByteArray>
#include <QByteArrayList>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTextCodec>
#include <QtTest>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>

#include "lookup/lookup.h"
#include "match/cpu_dispatch.h"
#include "text/paragraph_file.h"
#include "qt_test_support.h"
#include "text/utf8.h"

#ifdef Q_OS_UNIX
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <vector>
#endif

namespace {

using test_support::Workspace;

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

// The usage line as --help prints it, and as it stands on stderr after a
// usage error, where every line names the program.
const QByteArray kUsageHint = QByteArrayLiteral("Usage: quorvane-lookup");
const QByteArray kErrorPrefix = QByteArrayLiteral("quorvane-lookup: ");
const QByteArray kUsageError = kErrorPrefix + kUsageHint;
const QByteArray kTryHelpLine =
    kErrorPrefix + QByteArrayLiteral("Try 'quorvane-lookup --help' for more information.\n");
const QByteArray kVersionLine = QByteArrayLiteral("quorvane-lookup " QUORVANE_VERSION "\n");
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

// This process's environment with a home folder that holds nothing and no
// XDG_DATA_HOME: without --book quorvane-lookup also looks for the reader's
// own collection, and the tester's own must not be found.
QProcessEnvironment environmentWithEmptyHome() {
    static const QTemporaryDir empty_home;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), empty_home.path());
    environment.remove(QStringLiteral("XDG_DATA_HOME"));
    return environment;
}

// Starts the program directly (no shell) with the arguments as a list.
Outcome runProgram(const QString& program, const QStringList& arguments,
                   const QString& working_dir,
                   const QProcessEnvironment& environment = environmentWithEmptyHome()) {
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

// True when each line of `err` starts with the program's name.
bool everyLineNamesTheProgram(const QByteArray& err) {
    if (!err.endsWith('\n')) return false;
    const QByteArrayList lines = err.chopped(1).split('\n');
    return std::all_of(lines.begin(), lines.end(),
                       [](const QByteArray& line) { return line.startsWith(kErrorPrefix); });
}

QString describe(const Outcome& outcome) {
    return QStringLiteral("exit %1, stdout [%2], stderr [%3]")
        .arg(outcome.exitCode)
        .arg(QString::fromUtf8(outcome.out.toHex(' ').left(400)))
        .arg(QString::fromUtf8(outcome.err.left(400)));
}

// How data/book.txt is set up for a broken-book case. The last two take
// the reader's permission away from the file or from its folder.
enum class BookSetup { Missing, Directory, Bytes, UnreadableFile, UnsearchableFolder };

constexpr QFileDevice::Permissions kPassableFolder =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
    QFileDevice::ExeGroup | QFileDevice::ExeOther;

bool prepareBook(const Workspace& workspace, BookSetup setup, const QByteArray& bytes) {
    const QString folder = workspace.filePath(QStringLiteral("data"));
    // Others may pass through the folders on the way to the book, and no more.
    const auto passable = [&] {
        return QFile::setPermissions(workspace.path(), kPassableFolder) &&
               QFile::setPermissions(folder, kPassableFolder);
    };
    switch (setup) {
    case BookSetup::Missing:
        return true;
    case BookSetup::Directory:
        return workspace.makeDirectory(kBookPath);
    case BookSetup::Bytes:
        return workspace.writeFile(kBookPath, bytes);
    case BookSetup::UnreadableFile:
        return workspace.writeFile(kBookPath, bytes) && passable() &&
               QFile::setPermissions(workspace.filePath(kBookPath), {});
    case BookSetup::UnsearchableFolder:
        return workspace.writeFile(kBookPath, bytes) && passable() &&
               QFile::setPermissions(folder, {});
    }
    return false;
}

// What runs a program as a user without privileges: nothing when this
// process has none, setpriv to "nobody" when it is root. Empty optional when
// neither works here.
std::optional<QStringList> unprivilegedPrefix() {
#ifdef Q_OS_UNIX
    if (geteuid() != 0) return QStringList{};
    const QStringList prefix{QStringLiteral("setpriv"), QStringLiteral("--reuid=65534"),
                             QStringLiteral("--regid=65534"), QStringLiteral("--clear-groups"),
                             QStringLiteral("--")};
    const Workspace probe_dir;
    const Outcome probe = runProgram(prefix.front(),
                                     prefix.mid(1) + QStringList{kLookupProgram, QStringLiteral("--help")},
                                     probe_dir.path());
    if (!probe.finished || probe.exitCode != 0) return std::nullopt;
    return prefix;
#else
    return std::nullopt;
#endif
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
    QProcessEnvironment environment = environmentWithEmptyHome();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), platform);
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime_dir.path());
    return runProgram(kWindowProgram, {}, working_dir, environment);
}

std::filesystem::path toPath(const QString& path) {
    return std::filesystem::u8path(path.toStdString());
}

}  // namespace

Q_DECLARE_METATYPE(BookSetup)

// One JSON line of --json read back: line, score, start, end, text.
struct JsonMatch {
    int line = 0;
    int score = 0;
    int start = 0;
    int end = 0;
    QString text;
};
Q_DECLARE_METATYPE(JsonMatch)

class TestPrograms : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();

    void lookupAgainstFixture_data();
    void lookupAgainstFixture();
    void jsonLinesReadBack_data();
    void jsonLinesReadBack();

    void helpGoesToStdout_data();
    void helpGoesToStdout();

    void bookOptionReadsThatFile_data();
    void bookOptionReadsThatFile();

    void withoutBookLookupTriesThreePlaces_data();
    void withoutBookLookupTriesThreePlaces();
    void lookupNamesTheFileItTried_data();
    void lookupNamesTheFileItTried();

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

    void colourAtATerminal_data();
    void colourAtATerminal();

private:
    static void brokenBookRows();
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
    QTest::addColumn<QByteArrayList>("errFragments");

    const QString near = QStringLiteral("灯塔守夜人数着星");
    const QByteArray nearEntry = QByteArray("[匹配度]: 87\n[内容]:   灯塔守夜人数着浪，从不数自己的年纪。\n");

    QTest::newRow("one match at the default level")
        << QStringList{QStringLiteral("灯塔守夜人")} << 0
        << QByteArray("[匹配度]: 100\n[内容]:   灯塔守夜人数着浪，从不数自己的年纪。\n") << QByteArrayList{};
    QTest::newRow("two matches in file order, CR LF line cut cleanly")
        << QStringList{QStringLiteral("河面像一张")} << 0
        << QByteArray("[匹配度]: 100\n[内容]: 晨雾散开，河面像一张刚洗过的纸。\n\n\n\n"
                "[匹配度]: 100\n[内容]: 晨雾散开以后，河面像一张纸。\n")
        << QByteArrayList{};
    QTest::newRow("no match at 80")
        << QStringList{QStringLiteral("--level"), QStringLiteral("80"), QStringLiteral("zzzzzz")}
        << 1 << QByteArray("未匹配到任何相似度大于80的句子.\n") << QByteArrayList{};
    QTest::newRow("near sentence not listed at the default level")
        << QStringList{near} << 1 << QByteArray("未匹配到任何相似度大于100的句子.\n") << QByteArrayList{};
    QTest::newRow("near sentence listed at 70")
        << QStringList{QStringLiteral("--level"), QStringLiteral("70"), near} << 0 << nearEntry
        << QByteArrayList{};
    QTest::newRow("--level=80 form")
        << QStringList{QStringLiteral("--level=80"), near} << 0 << nearEntry << QByteArrayList{};
    QTest::newRow("level given after the sentence")
        << QStringList{near, QStringLiteral("--level"), QStringLiteral("90")} << 1
        << QByteArray("未匹配到任何相似度大于90的句子.\n") << QByteArrayList{};
    QTest::newRow("last level wins")
        << QStringList{QStringLiteral("--level"), QStringLiteral("100"), QStringLiteral("--level"),
                       QStringLiteral("70"), near}
        << 0 << nearEntry << QByteArrayList{};
    QTest::newRow("NUL characters from the file are written out")
        << QStringList{QStringLiteral("字节也照")} << 0
        << bytesOf("[匹配度]: 100\n[内容]: 零\0字节也照\0抄。\n")
        << QByteArrayList{};
    QTest::newRow("-- lets the sentence start with '-'")
        << QStringList{QStringLiteral("--"), QStringLiteral("-n 不是选项")} << 0
        << QByteArray("[匹配度]: 100\n[内容]: -n 不是选项，是Vexhollow的一句方言。\n") << QByteArrayList{};
    QTest::newRow("after -- an option name is a sentence")
        << QStringList{QStringLiteral("--"), QStringLiteral("--help")} << 1
        << QByteArray("未匹配到任何相似度大于100的句子.\n") << QByteArrayList{};
    QTest::newRow("lone dash is a sentence")
        << QStringList{QStringLiteral("-")} << 0
        << QByteArray("[匹配度]: 100\n[内容]: -n 不是选项，是Vexhollow的一句方言。\n") << QByteArrayList{};

    // One argument of 100,000 ASCII characters (Linux allows 128 KiB); every
    // paragraph is shorter than it, so none is listed.
    QTest::newRow("a hundred thousand characters")
        << QStringList{QStringLiteral("--level"), QStringLiteral("70"), QString(100000, QLatin1Char('P'))}
        << 1 << QByteArray("未匹配到任何相似度大于70的句子.\n") << QByteArrayList{};

    QTest::newRow("level 85") << QStringList{QStringLiteral("--level"), QStringLiteral("85"),
                                             QStringLiteral("河面")}
                              << 2 << QByteArray() << QByteArrayList{kUsageError};
    QTest::newRow("level 090")
        << QStringList{QStringLiteral("--level=090"), QStringLiteral("河面")} << 2 << QByteArray()
        << QByteArrayList{kUsageError};
    QTest::newRow("--level without value")
        << QStringList{QStringLiteral("河面"), QStringLiteral("--level")} << 2 << QByteArray()
        << QByteArrayList{kUsageError};
    QTest::newRow("--level= with empty value")
        << QStringList{QStringLiteral("--level="), QStringLiteral("河面")} << 2 << QByteArray()
        << QByteArrayList{kUsageError};
    QTest::newRow("--book without value")
        << QStringList{QStringLiteral("河面"), QStringLiteral("--book")} << 2 << QByteArray()
        << QByteArrayList{kUsageError};
    QTest::newRow("unknown --foo")
        << QStringList{QStringLiteral("--foo"), QStringLiteral("河面")} << 2 << QByteArray()
        << QByteArrayList{kUsageError};
    QTest::newRow("dash sentence without --")
        << QStringList{QStringLiteral("-n 不是选项")} << 2 << QByteArray() << QByteArrayList{kUsageError};
    QTest::newRow("no sentence") << QStringList{} << 2 << QByteArray() << QByteArrayList{kUsageError};
    QTest::newRow("only options")
        << QStringList{QStringLiteral("--level"), QStringLiteral("90"), QStringLiteral("--")} << 2
        << QByteArray() << QByteArrayList{kUsageError};
    QTest::newRow("two sentences")
        << QStringList{QStringLiteral("河面"), QStringLiteral("纸")} << 2 << QByteArray()
        << QByteArrayList{kUsageError};
    QTest::newRow("empty sentence")
        << QStringList{QString()} << 2 << QByteArray() << QByteArrayList{kEmptyQueryWarning};
    QTest::newRow("empty sentence is refused before the book is read")
        << QStringList{QStringLiteral("--book"), QStringLiteral("no-such-book.txt"), QString()} << 2
        << QByteArray() << QByteArrayList{kEmptyQueryWarning};
    QTest::newRow("usage is checked before the empty sentence")
        << QStringList{QStringLiteral("--level"), QStringLiteral("85"), QString()} << 2
        << QByteArray() << QByteArrayList{kUsageError};
    QTest::newRow("--book= with empty value")
        << QStringList{QStringLiteral("--book="), QStringLiteral("河面")} << 2 << QByteArray()
        << QByteArrayList{"quorvane-lookup: option '--book' needs a non-empty PATH\n"};
    QTest::newRow("unknown short option named")
        << QStringList{QStringLiteral("-x"), QStringLiteral("河面")} << 2 << QByteArray()
        << QByteArrayList{"quorvane-lookup: unknown option '-x'\n"};
    QTest::newRow("unknown long option named without its value")
        << QStringList{QStringLiteral("--colour=never"), QStringLiteral("河面")} << 2 << QByteArray()
        << QByteArrayList{"quorvane-lookup: unknown option '--colour'\n"};
    QTest::newRow("value given to an option that takes none")
        << QStringList{QStringLiteral("--version=2"), QStringLiteral("河面")} << 2 << QByteArray()
        << QByteArrayList{"quorvane-lookup: option '--version' takes no value\n"};
    QTest::newRow("missing value named")
        << QStringList{QStringLiteral("河面"), QStringLiteral("--level")} << 2 << QByteArray()
        << QByteArrayList{"quorvane-lookup: option '--level' needs a value\n"};
    QTest::newRow("bad level named")
        << QStringList{QStringLiteral("--level=85"), QStringLiteral("河面")} << 2 << QByteArray()
        << QByteArrayList{"quorvane-lookup: match level must be 100, 90, 80 or 70, not '85'\n"};

    // The best stretch, marked; -n; --top. Under QProcess standard output is
    // a pipe, so "auto" gives no colour.
    const QByteArray plainLighthouse =
        QByteArray("[匹配度]: 100\n[内容]:   灯塔守夜人数着浪，从不数自己的年纪。\n");
    const QByteArray markedLighthouse =
        QByteArray("[匹配度]: 100\n[内容]:   \x1b[1;31m灯塔守夜人\x1b[m数着浪，从不数自己的年纪。\n");
    const QString lighthouse = QStringLiteral("灯塔守夜人");
    QTest::newRow("--color=always marks the first occurrence")
        << QStringList{QStringLiteral("--color=always"), lighthouse} << 0 << markedLighthouse
        << QByteArrayList{};
    QTest::newRow("--color alone means always")
        << QStringList{lighthouse, QStringLiteral("--color")} << 0 << markedLighthouse
        << QByteArrayList{};
    QTest::newRow("--color=never")
        << QStringList{QStringLiteral("--color=never"), lighthouse} << 0 << plainLighthouse
        << QByteArrayList{};
    QTest::newRow("--color=auto into a pipe")
        << QStringList{QStringLiteral("--color=auto"), lighthouse} << 0 << plainLighthouse
        << QByteArrayList{};
    QTest::newRow("--color=always below level 100, nothing marked in the no-match line")
        << QStringList{QStringLiteral("--color=always"), QStringLiteral("--level=70"), near} << 0
        << QByteArray("[匹配度]: 87\n[内容]:  \x1b[1;31m 灯塔守夜人数着\x1b[m浪，从不数自己的年纪。\n")
        << QByteArrayList{};
    QTest::newRow("--color=always, nothing listed")
        << QStringList{QStringLiteral("--color=always"), QStringLiteral("zzzz")} << 1
        << QByteArray("未匹配到任何相似度大于100的句子.\n") << QByteArrayList{};
    const QByteArray numberedRiver = QByteArray(
        "[匹配度]: 100  [行]: 1\n[内容]: 晨雾散开，河面像一张刚洗过的纸。\n\n\n\n"
        "[匹配度]: 100  [行]: 4\n[内容]: 晨雾散开以后，河面像一张纸。\n");
    QTest::newRow("-n counts blank lines too")
        << QStringList{QStringLiteral("-n"), QStringLiteral("河面像一张")} << 0 << numberedRiver
        << QByteArrayList{};
    QTest::newRow("--line-number")
        << QStringList{QStringLiteral("河面像一张"), QStringLiteral("--line-number")} << 0
        << numberedRiver << QByteArrayList{};
    QTest::newRow("-n with colour")
        << QStringList{QStringLiteral("-n"), QStringLiteral("--color=always"), QStringLiteral("钟声")}
        << 0 << QByteArray("[匹配度]: 100  [行]: 8\n[内容]: Pellatine 的\x1b[1;31m钟声\x1b[m每晚敲九下。\n")
        << QByteArrayList{};
    QTest::newRow("--top best first")
        << QStringList{QStringLiteral("--top"), QStringLiteral("2"), QStringLiteral("河面像一张刚洗过的纸")}
        << 0
        << QByteArray("[匹配度]: 100\n[内容]: 晨雾散开，河面像一张刚洗过的纸。\n\n\n\n"
                      "[匹配度]: 70\n[内容]: 晨雾散开以后，河面像一张纸。\n")
        << QByteArrayList{};
    QTest::newRow("--top=1 cuts")
        << QStringList{QStringLiteral("--top=1"), QStringLiteral("河面像一张刚洗过的纸")} << 0
        << QByteArray("[匹配度]: 100\n[内容]: 晨雾散开，河面像一张刚洗过的纸。\n") << QByteArrayList{};
    QTest::newRow("--top with a level keeps only what reaches it")
        << QStringList{QStringLiteral("--top=5"), QStringLiteral("--level=80"),
                       QStringLiteral("河面像一张刚洗过的纸")}
        << 0 << QByteArray("[匹配度]: 100\n[内容]: 晨雾散开，河面像一张刚洗过的纸。\n")
        << QByteArrayList{};
    QTest::newRow("--top, nothing above 0")
        << QStringList{QStringLiteral("--top=3"), QStringLiteral("zzzz")} << 1
        << QByteArray("未匹配到任何相似度大于0的句子.\n") << QByteArrayList{};
    QTest::newRow("--top with a level, nothing listed")
        << QStringList{QStringLiteral("--top=3"), QStringLiteral("--level=90"), QStringLiteral("zzzz")}
        << 1 << QByteArray("未匹配到任何相似度大于90的句子.\n") << QByteArrayList{};
    const QByteArray badTop = "quorvane-lookup: option '--top' needs a whole number of 1 or more, not '";
    QTest::newRow("--top 0") << QStringList{QStringLiteral("--top"), QStringLiteral("0"), lighthouse}
                             << 2 << QByteArray() << QByteArrayList{badTop + "0'\n", kUsageError};
    QTest::newRow("--top x") << QStringList{QStringLiteral("--top=x"), lighthouse} << 2 << QByteArray()
                             << QByteArrayList{badTop + "x'\n", kUsageError};
    QTest::newRow("--top -1") << QStringList{QStringLiteral("--top=-1"), lighthouse} << 2
                              << QByteArray() << QByteArrayList{badTop + "-1'\n", kUsageError};
    QTest::newRow("--top beyond any count")
        << QStringList{QStringLiteral("--top=99999999999999999999999"), lighthouse} << 2
        << QByteArray() << QByteArrayList{badTop, kUsageError};
    QTest::newRow("--top without value")
        << QStringList{lighthouse, QStringLiteral("--top")} << 2 << QByteArray()
        << QByteArrayList{"quorvane-lookup: option '--top' needs a value\n", kUsageError};
    QTest::newRow("unknown --color value")
        << QStringList{QStringLiteral("--color=sometimes"), lighthouse} << 2 << QByteArray()
        << QByteArrayList{"quorvane-lookup: option '--color' takes never, always or auto, not 'sometimes'\n",
                          kUsageError};
    QTest::newRow("-n takes no value")
        << QStringList{QStringLiteral("--line-number=3"), lighthouse} << 2 << QByteArray()
        << QByteArrayList{"quorvane-lookup: option '--line-number' takes no value\n"};

    QTest::newRow("--version") << QStringList{QStringLiteral("--version")} << 0 << kVersionLine
                               << QByteArrayList{};
    QTest::newRow("--version with a sentence and a level")
        << QStringList{QStringLiteral("河面"), QStringLiteral("--level=80"), QStringLiteral("--version")}
        << 0 << kVersionLine << QByteArrayList{};
    QTest::newRow("usage error before --version wins")
        << QStringList{QStringLiteral("--level=85"), QStringLiteral("--version")} << 2 << QByteArray()
        << QByteArrayList{kUsageError};
    QTest::newRow("after -- --version is a sentence")
        << QStringList{QStringLiteral("--"), QStringLiteral("--version")} << 1
        << QByteArray("未匹配到任何相似度大于100的句子.\n") << QByteArrayList{};
}

void TestPrograms::lookupAgainstFixture() {
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QByteArray, out);
    QFETCH(QByteArrayList, errFragments);

    const Workspace workspace;
    QVERIFY(workspace.isValid());
    QVERIFY(workspace.writeFile(kBookPath, kFixtureBook));

    const Outcome outcome = runProgram(kLookupProgram, arguments, workspace.path());
    QVERIFY2(outcome.finished, qPrintable(outcome.failure));
    QCOMPARE(outcome.exitStatus, QProcess::NormalExit);
    QVERIFY2(outcome.exitCode == exitCode, qPrintable(describe(outcome)));

    QCOMPARE(outcome.out, out);

    if (errFragments.isEmpty()) QCOMPARE(outcome.err, QByteArray());
    for (const QByteArray& fragment : errFragments) {
        QVERIFY2(outcome.err.contains(fragment), outcome.err.constData());
    }
    if (!outcome.err.isEmpty()) {
        QVERIFY2(everyLineNamesTheProgram(outcome.err), outcome.err.constData());
    }
    if (errFragments == QByteArrayList{kEmptyQueryWarning}) {
        QCOMPARE(outcome.err, kErrorPrefix + kEmptyQueryWarning + '\n');
    }
    // A usage error is three lines: the problem, the usage, where help is.
    if (outcome.exitCode == 2 && outcome.err.contains(kUsageError)) {
        QCOMPARE(outcome.err.count('\n'), 3);
        QVERIFY2(outcome.err.endsWith(kTryHelpLine), outcome.err.constData());
    }
}

void TestPrograms::jsonLinesReadBack_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QVector<JsonMatch>>("expected");

    const QString first = QStringLiteral("晨雾散开，河面像一张刚洗过的纸。");
    const QString fourth = QStringLiteral("晨雾散开以后，河面像一张纸。");
    QTest::newRow("level 100, file order")
        << QStringList{QStringLiteral("--json"), QStringLiteral("河面像一张")} << 0
        << QVector<JsonMatch>{{1, 100, 5, 10, first}, {4, 100, 7, 12, fourth}};
    QTest::newRow("--top, best first, colour never in JSON")
        << QStringList{QStringLiteral("--json"), QStringLiteral("--color=always"),
                       QStringLiteral("--top=2"), QStringLiteral("河面像一张刚洗过的纸")}
        << 0 << QVector<JsonMatch>{{1, 100, 5, 15, first}, {4, 70, 7, 14, fourth}};
    const QByteArray nul = bytesOf("零\0字节也照\0抄。");
    QTest::newRow("NUL characters escaped, -n changes nothing")
        << QStringList{QStringLiteral("--json"), QStringLiteral("-n"), QStringLiteral("字节也照")} << 0
        << QVector<JsonMatch>{{7, 100, 2, 6, QString::fromUtf8(nul.constData(), nul.size())}};
    QTest::newRow("nothing listed prints nothing")
        << QStringList{QStringLiteral("--json"), QStringLiteral("zzzz")} << 1 << QVector<JsonMatch>{};
}

void TestPrograms::jsonLinesReadBack() {
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QVector<JsonMatch>, expected);

    const Workspace workspace;
    QVERIFY(workspace.isValid());
    QVERIFY(workspace.writeFile(kBookPath, kFixtureBook));
    const Outcome outcome = runProgram(kLookupProgram, arguments, workspace.path());
    QVERIFY2(outcome.finished, qPrintable(outcome.failure));
    QVERIFY2(outcome.exitCode == exitCode, qPrintable(describe(outcome)));
    QCOMPARE(outcome.err, QByteArray());
    if (expected.isEmpty()) {
        QCOMPARE(outcome.out, QByteArray());
        return;
    }
    QVERIFY(outcome.out.endsWith('\n'));
    const QByteArrayList lines = outcome.out.chopped(1).split('\n');
    QCOMPARE(lines.size(), expected.size());
    for (int i = 0; i < lines.size(); ++i) {
        QJsonParseError error{};
        const QJsonDocument document = QJsonDocument::fromJson(lines[i], &error);
        QVERIFY2(error.error == QJsonParseError::NoError, lines[i].constData());
        const QJsonObject object = document.object();
        QCOMPARE(object.keys().size(), 5);
        // The keys stand in this order.
        const int at_line = lines[i].indexOf("\"line\"");
        QVERIFY(at_line == 1 && at_line < lines[i].indexOf("\"score\"") &&
                lines[i].indexOf("\"score\"") < lines[i].indexOf("\"start\"") &&
                lines[i].indexOf("\"start\"") < lines[i].indexOf("\"end\"") &&
                lines[i].indexOf("\"end\"") < lines[i].indexOf("\"text\""));
        const JsonMatch& want = expected[i];
        QCOMPARE(object.value(QStringLiteral("line")).toInt(), want.line);
        QCOMPARE(object.value(QStringLiteral("score")).toInt(), want.score);
        QCOMPARE(object.value(QStringLiteral("start")).toInt(), want.start);
        QCOMPARE(object.value(QStringLiteral("end")).toInt(), want.end);
        QCOMPARE(object.value(QStringLiteral("text")).toString(), want.text);
    }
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

// Where a case puts a collection, each holding one paragraph that says where
// it lies, and how it sets XDG_DATA_HOME.
enum class Place { WorkingFolder, Home, XdgDataHome, Sample };
enum class XdgSetting { Unset, Empty, Relative, Absolute };
using Places = QList<Place>;
Q_DECLARE_METATYPE(Place)
Q_DECLARE_METATYPE(XdgSetting)

namespace {

QString paragraphOf(Place place) {
    switch (place) {
    case Place::WorkingFolder: return QStringLiteral("这一句来自工作文件夹。");
    case Place::Home: return QStringLiteral("这一句来自家目录下的文集。");
    case Place::XdgDataHome: return QStringLiteral("这一句来自XDG_DATA_HOME下的文集。");
    case Place::Sample: return QStringLiteral("这一句来自安装的样本。");
    }
    return {};
}

}  // namespace

void TestPrograms::withoutBookLookupTriesThreePlaces_data() {
    QTest::addColumn<Places>("present");
    QTest::addColumn<XdgSetting>("xdg");
    QTest::addColumn<bool>("with_home");
    QTest::addColumn<Place>("found");       // when any is
    QTest::addColumn<QStringList>("named");  // when none is: the places named, by what they are

    const Places all{Place::WorkingFolder, Place::Home, Place::XdgDataHome, Place::Sample};
    const auto none = QStringList();  // no place named: one was found
    QTest::newRow("the working folder's first")
        << all << XdgSetting::Absolute << true << Place::WorkingFolder << none;
    QTest::newRow("then $XDG_DATA_HOME/quorvane")
        << Places{Place::Home, Place::XdgDataHome, Place::Sample} << XdgSetting::Absolute << true
        << Place::XdgDataHome << none;
    QTest::newRow("XDG_DATA_HOME set: ~/.local/share is not looked in")
        << Places{Place::Home, Place::Sample} << XdgSetting::Absolute << true << Place::Sample << none;
    QTest::newRow("XDG_DATA_HOME unset: ~/.local/share/quorvane")
        << Places{Place::Home, Place::XdgDataHome, Place::Sample} << XdgSetting::Unset << true
        << Place::Home << none;
    QTest::newRow("an empty XDG_DATA_HOME is ignored")
        << Places{Place::Home, Place::XdgDataHome, Place::Sample} << XdgSetting::Empty << true
        << Place::Home << none;
    QTest::newRow("a relative XDG_DATA_HOME is ignored")
        << Places{Place::Home, Place::XdgDataHome, Place::Sample} << XdgSetting::Relative << true
        << Place::Home << none;
    QTest::newRow("then the installed sample")
        << Places{Place::Sample} << XdgSetting::Unset << true << Place::Sample << none;
    QTest::newRow("no home folder: the sample")
        << Places{Place::Sample} << XdgSetting::Unset << false << Place::Sample << none;
    QTest::newRow("none: all three named")
        << Places{} << XdgSetting::Unset << true << Place::Sample
        << QStringList{QStringLiteral("work"), QStringLiteral("home"), QStringLiteral("sample")};
    QTest::newRow("none, XDG_DATA_HOME set: that one named")
        << Places{} << XdgSetting::Absolute << true << Place::Sample
        << QStringList{QStringLiteral("work"), QStringLiteral("xdg"), QStringLiteral("sample")};
    QTest::newRow("none and no home folder: two named")
        << Places{} << XdgSetting::Unset << false << Place::Sample
        << QStringList{QStringLiteral("work"), QStringLiteral("sample")};
}

// A copy of the program in a tree of its own, prefix/bin, with its sample
// (or none) in prefix/share, as installed; a working folder, a home and an
// XDG_DATA_HOME beside it.
void TestPrograms::withoutBookLookupTriesThreePlaces() {
    QFETCH(Places, present);
    QFETCH(XdgSetting, xdg);
    QFETCH(bool, with_home);
    QFETCH(Place, found);
    QFETCH(QStringList, named);

    const Workspace scratch;
    QVERIFY(scratch.isValid());
    const QString root = QFileInfo(scratch.path()).canonicalFilePath();
    const QString program = root + QStringLiteral("/prefix/bin/quorvane-lookup");
    QVERIFY(scratch.makeDirectory(QStringLiteral("prefix/bin")));
    QVERIFY(QFile::copy(kLookupProgram, program));
    QVERIFY(scratch.makeDirectory(QStringLiteral("work")));
    QVERIFY(scratch.makeDirectory(QStringLiteral("home")));
    const QMap<QString, QString> book_of{
        {QStringLiteral("work"), QStringLiteral("work/data/book.txt")},
        {QStringLiteral("home"), QStringLiteral("home/.local/share/quorvane/data/book.txt")},
        {QStringLiteral("xdg"), QStringLiteral("xdg/quorvane/data/book.txt")},
        {QStringLiteral("sample"), QStringLiteral("prefix/share/quorvane/data/book.txt")}};
    const QMap<Place, QString> key_of{{Place::WorkingFolder, QStringLiteral("work")},
                                      {Place::Home, QStringLiteral("home")},
                                      {Place::XdgDataHome, QStringLiteral("xdg")},
                                      {Place::Sample, QStringLiteral("sample")}};
    for (const Place place : present) {
        QVERIFY(scratch.writeFile(book_of[key_of[place]], paragraphOf(place).toUtf8() + '\n'));
    }
    // What a relative XDG_DATA_HOME would name, from the working folder.
    QVERIFY(scratch.writeFile(QStringLiteral("work/xdg/quorvane/data/book.txt"),
                              paragraphOf(Place::XdgDataHome).toUtf8() + '\n'));

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("HOME"));
    environment.remove(QStringLiteral("XDG_DATA_HOME"));
    if (with_home) environment.insert(QStringLiteral("HOME"), root + QStringLiteral("/home"));
    switch (xdg) {
    case XdgSetting::Unset: break;
    case XdgSetting::Empty: environment.insert(QStringLiteral("XDG_DATA_HOME"), QString()); break;
    case XdgSetting::Relative: environment.insert(QStringLiteral("XDG_DATA_HOME"), QStringLiteral("xdg")); break;
    case XdgSetting::Absolute:
        environment.insert(QStringLiteral("XDG_DATA_HOME"), root + QStringLiteral("/xdg"));
        break;
    }

    const Outcome outcome = runProgram(program, {QStringLiteral("这一句来自")},
                                       root + QStringLiteral("/work"), environment);
    QVERIFY2(outcome.finished, qPrintable(outcome.failure));
    if (named.isEmpty()) {
        QVERIFY2(outcome.exitCode == 0, qPrintable(describe(outcome)));
        QCOMPARE(QString::fromUtf8(outcome.out),
                 QStringLiteral("[匹配度]: 100\n[内容]: ") + paragraphOf(found) + QLatin1Char('\n'));
        QCOMPARE(outcome.err, QByteArray());
        return;
    }
    // Each place in full, with what it is, in the order they were tried.
    const QMap<QString, QString> role_of{{QStringLiteral("work"), QStringLiteral("in the working folder")},
                                         {QStringLiteral("home"), QStringLiteral("your own collection")},
                                         {QStringLiteral("xdg"), QStringLiteral("your own collection")},
                                         {QStringLiteral("sample"), QStringLiteral("the installed sample")}};
    QStringList listed;
    for (const QString& key : named) {
        listed << QStringLiteral("\"%1/%2\" (%3)").arg(root, book_of[key], role_of[key]);
    }
    const QString last = listed.takeLast();
    const QString expected = QStringLiteral("quorvane-lookup: no paragraph file: none of ") +
                             listed.join(QStringLiteral(", ")) + QStringLiteral(" and ") + last +
                             QStringLiteral(" exists; name one with --book PATH\n");
    QVERIFY2(outcome.exitCode == 2, qPrintable(describe(outcome)));
    QCOMPARE(outcome.out, QByteArray());
    QCOMPARE(QString::fromUtf8(outcome.err), expected);
}

void TestPrograms::lookupNamesTheFileItTried_data() {
    QTest::addColumn<QStringList>("book_option");
    QTest::addColumn<QString>("named");  // "%1" for the working folder, in full

    QTest::newRow("a path given, missing: as given")
        << QStringList{QStringLiteral("--book"), QStringLiteral("sub/../没有.txt")}
        << QStringLiteral("sub/../没有.txt\": no such file");
    QTest::newRow("a path given, broken: as given")
        << QStringList{QStringLiteral("--book=data/book.txt")}
        << QStringLiteral("data/book.txt\": invalid UTF-8 at line 2, byte offset 4");
    QTest::newRow("the default path, broken: in full")
        << QStringList{} << QStringLiteral("%1/data/book.txt\": invalid UTF-8 at line 2, byte offset 4");
}

void TestPrograms::lookupNamesTheFileItTried() {
    QFETCH(QStringList, book_option);
    QFETCH(QString, named);

    const Workspace workspace;
    QVERIFY(workspace.isValid());
    QVERIFY(workspace.writeFile(kBookPath, QByteArray("好\n\xff\n")));
    const Outcome outcome =
        runProgram(kLookupProgram, book_option + QStringList{QStringLiteral("好")}, workspace.path());
    QVERIFY2(outcome.finished, qPrintable(outcome.failure));
    QVERIFY2(outcome.exitCode == 2, qPrintable(describe(outcome)));
    const QString full = QFileInfo(workspace.path()).canonicalFilePath();
    QCOMPARE(QString::fromUtf8(outcome.err),
             QStringLiteral("quorvane-lookup: cannot load paragraph file \"") +
                 (named.contains(QStringLiteral("%1")) ? named.arg(full) : named) + QLatin1Char('\n'));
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
    QVERIFY2(outcome.err.startsWith(kErrorPrefix), outcome.err.constData());
    QVERIFY2(outcome.err.contains("UTF-8"), outcome.err.constData());
    QVERIFY2(outcome.err.contains(offsetText), outcome.err.constData());
    // The byte the child names proves it received the raw bytes, not U+FFFD.
    QVERIFY2(outcome.err.contains(byteText), outcome.err.constData());
}

void TestPrograms::brokenBookRows() {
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

void TestPrograms::lookupRefusesBrokenBook_data() {
    brokenBookRows();
    // Read as a user without privileges, as root reads any file.
    QTest::newRow("file without read permission")
        << BookSetup::UnreadableFile << QByteArray("好\n") << QByteArrayList{"data/book.txt"};
    QTest::newRow("folder without search permission")
        << BookSetup::UnsearchableFolder << QByteArray("好\n") << QByteArrayList{"data/book.txt"};
}

void TestPrograms::lookupRefusesBrokenBook() {
    QFETCH(BookSetup, setup);
    QFETCH(QByteArray, bytes);
    QFETCH(QByteArrayList, errFragments);

    const bool denied = setup == BookSetup::UnreadableFile || setup == BookSetup::UnsearchableFolder;
    const std::optional<QStringList> prefix = denied ? unprivilegedPrefix() : QStringList{};
    if (!prefix) {
        QSKIP("running as root and cannot run the command as an unprivileged user (setpriv"
              " missing or refused, or the program out of that user's reach)");
    }

    const Workspace workspace;
    QVERIFY(workspace.isValid());
    QVERIFY(prepareBook(workspace, setup, bytes));

    QStringList command = *prefix + QStringList{kLookupProgram, QStringLiteral("--level"),
                                                QStringLiteral("70"), QStringLiteral("好")};
    const QString program = command.takeFirst();
    const Outcome outcome = runProgram(program, command, workspace.path());
    // Given back, so that the folder can be removed.
    QFile::setPermissions(workspace.filePath(QStringLiteral("data")), kPassableFolder);
    QVERIFY2(outcome.finished, qPrintable(outcome.failure));
    QCOMPARE(outcome.exitStatus, QProcess::NormalExit);
    QVERIFY2(outcome.exitCode == 2, qPrintable(describe(outcome)));
    QCOMPARE(outcome.out, QByteArray());
    QVERIFY2(isOneLine(outcome.err), outcome.err.constData());
    QVERIFY2(outcome.err.startsWith(kErrorPrefix), outcome.err.constData());
    for (const QByteArray& fragment : errFragments) {
        QVERIFY2(outcome.err.contains(fragment), outcome.err.constData());
    }
}

void TestPrograms::windowRefusesBrokenBook_data() { brokenBookRows(); }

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

    // The same held to the portable forms, saying so on standard error when
    // asked, and only then.
    for (const bool report : {false, true}) {
        QProcessEnvironment environment = environmentWithEmptyHome();
        environment.insert(QStringLiteral("QUORVANE_CPU"), QStringLiteral("baseline"));
        if (report) environment.insert(QStringLiteral("QUORVANE_CPU_REPORT"), QStringLiteral("1"));
        const Outcome portable = runProgram(
            kLookupProgram, {QStringLiteral("--level"), QString::number(level), sentence},
            workspace.path(), environment);
        QVERIFY2(portable.finished, qPrintable(portable.failure));
        QCOMPARE(portable.exitCode, outcome.exitCode);
        QCOMPARE(portable.out, outcome.out);
        const std::string_view processor = quorvane::cpu::nameOf(quorvane::cpu::processorLevel());
        const QByteArray said =
            QByteArray("quorvane-lookup: instructions baseline (the processor runs ") +
            QByteArray(processor.data(), static_cast<int>(processor.size())) + ")\n";
        QCOMPARE(portable.err, report ? said : QByteArray());
    }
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

namespace {

#ifdef Q_OS_UNIX
// Runs the lookup with its standard output on a terminal, the other side of
// a new pseudo-terminal set raw, so that the bytes arrive as written (no CR
// before each LF); standard error stays a pipe to this process. The child
// gets `environment` and nothing else.
Outcome runLookupAtTerminal(const QStringList& arguments, const QString& working_dir,
                            const QProcessEnvironment& environment) {
    Outcome outcome;
    termios raw{};
    cfmakeraw(&raw);
    int terminal = -1;
    int child_side = -1;
    if (openpty(&terminal, &child_side, nullptr, &raw, nullptr) != 0) {
        outcome.failure = QStringLiteral("no pseudo-terminal: ") + QString::fromLocal8Bit(strerror(errno));
        return outcome;
    }
    int err_pipe[2];
    if (pipe(err_pipe) != 0) {
        close(terminal);
        close(child_side);
        outcome.failure = QStringLiteral("no pipe");
        return outcome;
    }

    // Everything the child needs is made before the fork: after it, in a
    // process of several threads, only async-signal-safe calls are allowed.
    std::vector<std::string> strings{QFile::encodeName(kLookupProgram).toStdString()};
    for (const QString& argument : arguments) strings.push_back(argument.toStdString());
    const std::size_t argument_count = strings.size();
    for (const QString& entry : environment.toStringList()) strings.push_back(entry.toStdString());
    std::vector<char*> argv;
    std::vector<char*> envp;
    for (std::size_t i = 0; i < strings.size(); ++i) {
        (i < argument_count ? argv : envp).push_back(strings[i].data());
    }
    argv.push_back(nullptr);
    envp.push_back(nullptr);
    const std::string folder = QFile::encodeName(working_dir).toStdString();

    const pid_t child = fork();
    if (child == 0) {
        if (dup2(child_side, STDOUT_FILENO) < 0 || dup2(err_pipe[1], STDERR_FILENO) < 0 ||
            chdir(folder.c_str()) != 0) {
            _exit(126);
        }
        close(child_side);
        close(terminal);
        close(err_pipe[0]);
        close(err_pipe[1]);
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    close(child_side);
    close(err_pipe[1]);
    if (child < 0) {
        close(terminal);
        close(err_pipe[0]);
        outcome.failure = QStringLiteral("could not fork");
        return outcome;
    }

    // Both until their ends: the terminal's reads fail with EIO once the
    // child has closed its side.
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(kProcessTimeoutMs);
    pollfd sources[2] = {{terminal, POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
    QByteArray* const sinks[2] = {&outcome.out, &outcome.err};
    int open_sources = 2;
    while (open_sources > 0 && std::chrono::steady_clock::now() < deadline) {
        if (poll(sources, 2, 100) < 0 && errno != EINTR) break;
        for (int i = 0; i < 2; ++i) {
            if (sources[i].fd < 0 || sources[i].revents == 0) continue;
            char buffer[4096];
            const ssize_t got = read(sources[i].fd, buffer, sizeof buffer);
            if (got > 0) {
                sinks[i]->append(buffer, static_cast<int>(got));
            } else if (got == 0 || errno != EINTR) {
                close(sources[i].fd);
                sources[i].fd = -1;
                --open_sources;
            }
        }
    }
    for (const pollfd& source : sources) {
        if (source.fd >= 0) close(source.fd);
    }
    if (open_sources > 0) {
        kill(child, SIGKILL);
        outcome.failure = QStringLiteral("did not finish");
    }
    int status = 0;
    if (waitpid(child, &status, 0) != child) {
        outcome.failure = QStringLiteral("lost the child");
        return outcome;
    }
    outcome.finished = open_sources == 0;
    outcome.exitStatus = WIFEXITED(status) ? QProcess::NormalExit : QProcess::CrashExit;
    outcome.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return outcome;
}
#endif

}  // namespace

void TestPrograms::colourAtATerminal_data() {
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<bool>("no_color_set");
    QTest::addColumn<QString>("no_color");
    QTest::addColumn<bool>("coloured");

    const QStringList automatic{QStringLiteral("--color=auto")};
    QTest::newRow("auto, NO_COLOR unset") << automatic << false << QString() << true;
    // An empty NO_COLOR counts as unset.
    QTest::newRow("auto, NO_COLOR empty") << automatic << true << QString() << true;
    QTest::newRow("auto, NO_COLOR=1") << automatic << true << QStringLiteral("1") << false;
    QTest::newRow("auto, NO_COLOR=0") << automatic << true << QStringLiteral("0") << false;
    QTest::newRow("no option is auto, NO_COLOR empty") << QStringList{} << true << QString() << true;
    QTest::newRow("no option is auto, NO_COLOR=1")
        << QStringList{} << true << QStringLiteral("1") << false;
    QTest::newRow("always, NO_COLOR=1")
        << QStringList{QStringLiteral("--color=always")} << true << QStringLiteral("1") << true;
    QTest::newRow("never, NO_COLOR unset")
        << QStringList{QStringLiteral("--color=never")} << false << QString() << false;
}

// At a terminal "auto" gives what "always" gives unless NO_COLOR is set to
// something; under QProcess, a pipe, each of them is what the fixture pins.
void TestPrograms::colourAtATerminal() {
#ifdef Q_OS_UNIX
    QFETCH(QStringList, options);
    QFETCH(bool, no_color_set);
    QFETCH(QString, no_color);
    QFETCH(bool, coloured);

    const Workspace workspace;
    QVERIFY(workspace.writeFile(kBookPath, kFixtureBook));
    const QStringList lookup{QStringLiteral("--book=") + workspace.filePath(kBookPath),
                             QStringLiteral("灯塔守夜人")};
    const auto piped = [&](const char* when) {
        return runProgram(kLookupProgram, QStringList{QString::fromLatin1(when)} + lookup,
                          workspace.path());
    };
    const Outcome marked = piped("--color=always");
    const Outcome plain = piped("--color=never");
    QVERIFY2(marked.finished && plain.finished, qPrintable(marked.failure + plain.failure));
    QVERIFY2(marked.out != plain.out, marked.out.constData());

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("NO_COLOR"));
    if (no_color_set) environment.insert(QStringLiteral("NO_COLOR"), no_color);
    const Outcome outcome = runLookupAtTerminal(options + lookup, workspace.path(), environment);
    QVERIFY2(outcome.finished, qPrintable(outcome.failure));
    QVERIFY2(outcome.exitStatus == QProcess::NormalExit && outcome.exitCode == 0,
             qPrintable(describe(outcome)));
    QCOMPARE(outcome.err, QByteArray());
    QCOMPARE(outcome.out, coloured ? marked.out : plain.out);
#else
    QSKIP("needs a pseudo-terminal");
#endif
}

QTEST_GUILESS_MAIN(TestPrograms)
#include "test_programs.moc"
