// quorvane-lookup's folded lookups and its runs of many sentences, as real
// processes: what a sentence of --sentences prints must be what a run for
// that sentence alone prints, whatever the number of threads; a bad line is
// refused where the rules say; standard input is answered as it comes.

#include <QByteArray>
#include <QByteArrayList>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QtTest>

#include <random>

#include "qt_test_support.h"

namespace {

using test_support::Workspace;

const QString kLookupProgram = QStringLiteral(QUORVANE_LOOKUP_BIN);
constexpr int kProcessTimeoutMs = 60000;  // a correctness bound for a slow machine

struct Run {
    bool finished = false;
    int exit_code = -1;
    QByteArray out;
    QByteArray err;
};

// Runs quorvane-lookup in `folder` with `input` on its standard input.
Run lookup(const Workspace& folder, const QStringList& arguments, const QByteArray& input = {}) {
    QProcess process;
    process.setWorkingDirectory(folder.path());
    process.start(kLookupProgram, arguments);
    Run run;
    if (!process.waitForStarted(kProcessTimeoutMs)) return run;
    process.write(input);
    process.closeWriteChannel();
    run.finished = process.waitForFinished(kProcessTimeoutMs) && process.exitStatus() == QProcess::NormalExit;
    run.exit_code = process.exitCode();
    run.out = process.readAllStandardOutput();
    run.err = process.readAllStandardError();
    return run;
}

QByteArray utf8(const char* text) { return QByteArray(text); }

// A collection in simplified characters and in English of two cases, lines
// shorter and longer than the sentences, a line of punctuation only and a
// blank line.
const QByteArray kBook = utf8(
    "清明时节雨纷纷，路上行人欲断魂。\n"
    "借问酒家何处有？牧童遥指杏花村。\n"
    "\n"
    "床前明月光，疑是地上霜。举头望明月，低头思故乡。\n"
    "，。！\n"
    "The quick brown fox jumps over the lazy dog.\n"
    "THE QUICK BROWN FOX\n"
    "白日依山尽，黄河入海流。欲穷千里目，更上一层楼。\n"
    "春眠不觉晓，处处闻啼鸟。\n"
    "A fox, a dog; and a cat!\n");

const QString kBookPath = QStringLiteral("data/book.txt");

class TestSentences : public QObject {
    Q_OBJECT

private slots:
    void foldFindsTheTraditionalFormOfALine();
    void foldRefusesASentenceOfPunctuationOnly();
    void eachSentenceAsItsOwnRun_data();
    void eachSentenceAsItsOwnRun();
    void badLines_data();
    void badLines();
    void exitStatusSaysWhetherAnySentenceListed();
    void standardInputIsAnsweredAsItComes();
    void usageErrors_data();
    void usageErrors();
};

void TestSentences::foldFindsTheTraditionalFormOfALine() {
    const Workspace folder;
    QVERIFY(folder.writeFile(kBookPath, kBook));
    const QString sentence = QStringLiteral("清明時節雨紛紛,路上的行人欲斷魂");
    const Run folded = lookup(folder, {QStringLiteral("--fold"), QStringLiteral("--top"),
                                       QStringLiteral("3"), QStringLiteral("--color=always"), sentence});
    QVERIFY(folded.finished);
    QCOMPARE(folded.exit_code, 0);
    // First, the stretch marked in the original text, its full stop left out.
    QVERIFY2(folded.out.startsWith(
                 utf8("[匹配度]: 92\n[内容]: \x1b[1;31m清明时节雨纷纷，路上行人欲断魂\x1b[m。\n")),
             folded.out.constData());

    const Run json = lookup(folder, {QStringLiteral("--fold"), QStringLiteral("--json"),
                                     QStringLiteral("--level"), QStringLiteral("90"),
                                     QStringLiteral("THE quick, BROWN fox")});
    QCOMPARE(json.exit_code, 0);
    QCOMPARE(json.out,
             utf8("{\"line\":6,\"score\":100,\"start\":0,\"end\":19,"
                  "\"text\":\"The quick brown fox jumps over the lazy dog.\"}\n"
                  "{\"line\":7,\"score\":100,\"start\":0,\"end\":19,\"text\":\"THE QUICK BROWN FOX\"}\n"));

    // Without --fold the same sentence does not reach the level at all.
    const Run plain = lookup(folder, {QStringLiteral("--level"), QStringLiteral("90"), sentence});
    QCOMPARE(plain.exit_code, 1);
}

void TestSentences::foldRefusesASentenceOfPunctuationOnly() {
    const Workspace folder;
    QVERIFY(folder.writeFile(kBookPath, kBook));
    const Run run = lookup(folder, {QStringLiteral("--fold"), QStringLiteral("，。 !")});
    QCOMPARE(run.exit_code, 2);
    QVERIFY(run.out.isEmpty());
    QCOMPARE(run.err.count('\n'), 1);
    QVERIFY2(run.err.contains("folds to nothing"), run.err.constData());
}

void TestSentences::eachSentenceAsItsOwnRun_data() {
    QTest::addColumn<QStringList>("options");
    QTest::newRow("level 70") << QStringList{QStringLiteral("--level"), QStringLiteral("70")};
    QTest::newRow("folded, -n") << QStringList{QStringLiteral("--fold"), QStringLiteral("-n"),
                                               QStringLiteral("--level"), QStringLiteral("80")};
    QTest::newRow("folded top 3, json") << QStringList{QStringLiteral("--fold"), QStringLiteral("--top"),
                                                        QStringLiteral("3"), QStringLiteral("--json")};
    QTest::newRow("top 2, colour") << QStringList{QStringLiteral("--top"), QStringLiteral("2"),
                                                   QStringLiteral("--color=always")};
}

void TestSentences::eachSentenceAsItsOwnRun() {
    QFETCH(QStringList, options);
    const Workspace folder;
    // The collection: the book's lines and pieces of them, many times over
    // in random order, so that the threads have work to share.
    const QByteArrayList lines = kBook.split('\n');
    std::mt19937 rng(21);
    QByteArray book;
    for (int i = 0; i < 400; ++i) {
        const QString line = QString::fromUtf8(lines[static_cast<int>(rng() % static_cast<unsigned>(lines.size()))]);
        book += line.left(static_cast<int>(rng() % static_cast<unsigned>(line.size() + 1))).toUtf8();
        book += i % 3 == 0 ? "\r\n" : "\n";
    }
    QVERIFY(folder.writeFile(kBookPath, book));

    // Sentences: traditional, shouted, spaced and cut forms of the lines,
    // with blank lines between and the three kinds of line end.
    const QByteArrayList sentences = {
        utf8("清明時節雨紛紛"), utf8("路上 行人 欲斷魂"), utf8("the LAZY dog"),
        utf8("舉頭望明月，低頭思故鄉"), utf8("fox"), utf8("zzzz qqqq"), utf8("牧童遙指杏花村。"),
        utf8("白日依山盡"), utf8("A cat!"), utf8("春眠不覺曉，處處聞啼鳥，夜來風雨聲"),
    };
    const char* const ends[] = {"\n", "\r\n", "\r"};
    QByteArray file;
    QByteArray expected;
    int line = 1;
    for (int i = 0; i < 30; ++i) {
        const QByteArray& sentence = sentences[static_cast<int>(rng() % static_cast<unsigned>(sentences.size()))];
        if (i % 7 == 3) {  // a blank line: skipped, but counted
            file += "  \t";
            file += ends[i % 3];
            ++line;
        }
        file += sentence;
        file += ends[i % 3];
        const Run alone = lookup(folder, options + QStringList{QString::fromUtf8(sentence)});
        QVERIFY(alone.finished);
        QVERIFY2(alone.exit_code == 0 || alone.exit_code == 1, alone.err.constData());
        if (options.contains(QStringLiteral("--json"))) {
            // Each object starts with the sentence's line and the sentence.
            const QByteArray head =
                R"({"query":)" + QByteArray::number(line) + R"(,"sentence":")" + sentence + R"(",)";
            for (const QByteArray& object : alone.out.split('\n')) {
                if (!object.isEmpty()) expected += head + object.mid(1) + "\n";
            }
        } else {
            expected += "[查询]: " + sentence + "  [行]: " + QByteArray::number(line) + "\n" + alone.out;
        }
        ++line;
    }
    QVERIFY(folder.writeFile(QStringLiteral("sentences.txt"), file));

    for (const char* const jobs : {"1", "8"}) {
        const Run from_file =
            lookup(folder, options + QStringList{QStringLiteral("--sentences"), QStringLiteral("sentences.txt"),
                                                 QStringLiteral("-j"), QString::fromLatin1(jobs)});
        QVERIFY(from_file.finished);
        QCOMPARE(from_file.exit_code, 0);
        QCOMPARE(from_file.out, expected);
        const Run from_input = lookup(
            folder, options + QStringList{QStringLiteral("--sentences=-"), QStringLiteral("--jobs"),
                                          QString::fromLatin1(jobs)},
            file);
        QCOMPARE(from_input.exit_code, 0);
        QCOMPARE(from_input.out, expected);
    }
}

void TestSentences::badLines_data() {
    QTest::addColumn<QByteArray>("sentences");
    QTest::addColumn<QByteArray>("message");
    QTest::addColumn<int>("results_before");  // what standard input answers before refusing
    QTest::newRow("stray byte on line 3")
        << QByteArray("fox\n\nThe \xff dog\nfox\n") << QByteArray("invalid UTF-8 at line 3, byte offset 9") << 1;
    QTest::newRow("cut sequence after CR LF")
        << QByteArray("fox\r\ndog\r\n\xe6\xb8\r\n") << QByteArray("invalid UTF-8 at line 3, byte offset 10") << 2;
    QTest::newRow("surrogate after lone CR")
        << QByteArray("fox\rdog \xed\xa0\x80\r") << QByteArray("invalid UTF-8 at line 2, byte offset 8") << 1;
    QTest::newRow("overlong, no line end")
        << QByteArray("\xc0\xaf") << QByteArray("invalid UTF-8 at line 1, byte offset 0") << 0;
    QTest::newRow("punctuation only, with --fold")
        << QByteArray("fox\n，。\ndog\n") << QByteArray("line 2: the sentence folds to nothing") << 1;
}

void TestSentences::badLines() {
    QFETCH(QByteArray, sentences);
    QFETCH(QByteArray, message);
    QFETCH(int, results_before);
    const Workspace folder;
    QVERIFY(folder.writeFile(kBookPath, kBook));
    QVERIFY(folder.writeFile(QStringLiteral("sentences.txt"), sentences));
    const QStringList options{QStringLiteral("--fold"), QStringLiteral("--level"), QStringLiteral("70"),
                              QStringLiteral("-j"), QStringLiteral("4")};

    // From a file: refused before any lookup.
    const Run from_file =
        lookup(folder, options + QStringList{QStringLiteral("--sentences"), QStringLiteral("sentences.txt")});
    QCOMPARE(from_file.exit_code, 2);
    QVERIFY2(from_file.out.isEmpty(), from_file.out.constData());
    QCOMPARE(from_file.err.count('\n'), 1);
    QVERIFY2(from_file.err.contains("sentences file \"sentences.txt\": "), from_file.err.constData());
    QVERIFY2(from_file.err.contains(message), from_file.err.constData());

    // From standard input: the lines before it are answered first.
    const Run from_input =
        lookup(folder, options + QStringList{QStringLiteral("--sentences"), QStringLiteral("-")}, sentences);
    QCOMPARE(from_input.exit_code, 2);
    QCOMPARE(from_input.out.count("[查询]: "), results_before);
    QCOMPARE(from_input.err.count('\n'), 1);
    QVERIFY2(from_input.err.contains("standard input: "), from_input.err.constData());
    QVERIFY2(from_input.err.contains(message), from_input.err.constData());
}

void TestSentences::exitStatusSaysWhetherAnySentenceListed() {
    const Workspace folder;
    QVERIFY(folder.writeFile(kBookPath, kBook));
    struct Case {
        QByteArray sentences;
        int exit_code;
    };
    const Case cases[] = {
        {"zzzz\nqqqq\n", 1},
        {"zzzz\nfox\n", 0},
        {"\n \n\t\n", 1},  // no sentence at all: none listed
    };
    for (const Case& c : cases) {
        const Run run = lookup(folder, {QStringLiteral("--level=90"), QStringLiteral("--sentences=-")}, c.sentences);
        QCOMPARE(run.exit_code, c.exit_code);
    }
}

void TestSentences::standardInputIsAnsweredAsItComes() {
    // A producer writes one sentence and waits for its answer before the
    // next, the second ended by a lone CR that nothing follows yet.
    const Workspace folder;
    QVERIFY(folder.writeFile(kBookPath, kBook));
    QProcess process;
    process.setWorkingDirectory(folder.path());
    process.start(kLookupProgram, {QStringLiteral("--fold"), QStringLiteral("--level"), QStringLiteral("90"),
                                   QStringLiteral("--sentences"), QStringLiteral("-")});
    QVERIFY(process.waitForStarted(kProcessTimeoutMs));
    QByteArray seen;
    int asked = 0;
    for (const QByteArray& sentence : {utf8("清明時節\n"), utf8("QUICK BROWN\r"), utf8("zzzz\n")}) {
        process.write(sentence);
        ++asked;
        // Each answer, header and result, comes in one short write.
        while (seen.count("[查询]: ") < asked) {
            QVERIFY2(process.waitForReadyRead(kProcessTimeoutMs), seen.constData());
            seen += process.readAllStandardOutput();
        }
        QVERIFY2(seen.mid(seen.lastIndexOf("[查询]: ")).startsWith("[查询]: " + sentence.trimmed()),
                 seen.constData());
    }
    process.closeWriteChannel();
    QVERIFY(process.waitForFinished(kProcessTimeoutMs));
    QCOMPARE(process.exitCode(), 0);
}

void TestSentences::usageErrors_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("message");
    QTest::newRow("a sentence as well")
        << QStringList{QStringLiteral("--sentences=-"), QStringLiteral("fox")}
        << QByteArray("with --sentences the sentences come from FILE");
    QTest::newRow("no threads")
        << QStringList{QStringLiteral("--sentences=-"), QStringLiteral("-j"), QStringLiteral("0")}
        << QByteArray("option '--jobs' needs a whole number of 1 or more, not '0'");
    QTest::newRow("empty file name") << QStringList{QStringLiteral("--sentences=")}
                                     << QByteArray("option '--sentences' needs a non-empty FILE");
    QTest::newRow("missing file") << QStringList{QStringLiteral("--sentences"), QStringLiteral("none.txt")}
                                  << QByteArray("sentences file \"none.txt\": no such file");
}

void TestSentences::usageErrors() {
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, message);
    const Workspace folder;
    QVERIFY(folder.writeFile(kBookPath, kBook));
    const Run run = lookup(folder, arguments);
    QCOMPARE(run.exit_code, 2);
    QVERIFY(run.out.isEmpty());
    QVERIFY2(run.err.contains(message), run.err.constData());
}

}  // namespace

QTEST_GUILESS_MAIN(TestSentences)
#include "test_sentences.moc"
