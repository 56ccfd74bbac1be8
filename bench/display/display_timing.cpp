// quorvane-bench-display: how long the window takes to show a big result
// with its highlighting, against setPlainText of the same text alone.
//
// Makes a synthetic Chinese collection (or loads one), runs one lookup,
// then times on the offscreen platform, median of several runs, each from an
// empty box and up to the first paint of the box:
//   plain        setPlainText of the result text;
//   highlighted  what the window does: the stretches placed and converted to
//                UTF-16, then showResult;
// and with --compare two other ways of building the highlighted document.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <QApplication>
#include <QCommandLineParser>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>

#include "lookup/lookup.h"
#include "text/paragraph_file.h"
#include "gui/qt_text.h"
#include "gui/result_display.h"

namespace {

using Clock = std::chrono::steady_clock;

// About 20 MB of UTF-8: 51,000 lines that hold `marker` and 100,000 that do
// not, 10 to 80 characters each, drawn from the common CJK ideographs.
quorvane::ParagraphList syntheticCollection(char32_t marker) {
    std::mt19937_64 rng(20240611);
    const auto below = [&](std::uint64_t n) { return static_cast<std::size_t>(rng() % n); };
    const auto ideograph = [&] {
        char32_t c = marker;
        while (c == marker) c = static_cast<char32_t>(0x4E00 + below(0x9FA5 - 0x4E00 + 1));
        return c;
    };
    quorvane::ParagraphList paragraphs;
    std::u32string line;
    for (std::size_t i = 0; i < 151'000; ++i) {
        line.assign(10 + below(71), U' ');
        for (char32_t& c : line) c = ideograph();
        if (i % 3 == 0 && i / 3 < 51'000) line[below(line.size())] = marker;
        paragraphs.push_back(line);
    }
    return paragraphs;
}

// Repaints now, so that a timing includes the layout the first screen needs.
void paint(QTextEdit& box) {
    box.viewport()->repaint();
}

double medianMs(int runs, const std::function<void()>& reset, const std::function<void()>& work) {
    std::vector<double> times;
    for (int run = 0; run < runs; ++run) {
        reset();
        const Clock::time_point start = Clock::now();
        work();
        times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// The text inserted run by run through one cursor, plain and highlighted in turn.
void showByInsertion(QTextEdit& box, const QString& text,
                     const std::vector<quorvane::UnitRange>& highlights) {
    box.setCurrentCharFormat(QTextCharFormat());
    box.clear();
    QTextDocument* const document = box.document();
    document->setUndoRedoEnabled(false);
    const QTextCharFormat plain;
    const QTextCharFormat marked = quorvane::stretchFormat(box.palette());
    QTextCursor cursor(document);
    cursor.beginEditBlock();
    int at = 0;
    for (const quorvane::UnitRange& range : highlights) {
        cursor.insertText(text.mid(at, range.start - at), plain);
        cursor.insertText(text.mid(range.start, range.end - range.start), marked);
        at = range.end;
    }
    cursor.insertText(text.mid(at), plain);
    cursor.endEditBlock();
    document->setUndoRedoEnabled(true);
}

// A document built away from the box, formatted, then handed to it.
void showBySwappingDocument(QTextEdit& box, const QString& text,
                            const std::vector<quorvane::UnitRange>& highlights) {
    auto* const document = new QTextDocument(&box);  // owned by the box
    document->setDefaultFont(box.font());
    document->setUndoRedoEnabled(false);
    document->setPlainText(text);
    const QTextCharFormat marked = quorvane::stretchFormat(box.palette());
    QTextCursor cursor(document);
    cursor.beginEditBlock();
    for (const quorvane::UnitRange& range : highlights) {
        cursor.setPosition(range.start);
        cursor.setPosition(range.end, QTextCursor::KeepAnchor);
        cursor.mergeCharFormat(marked);
    }
    cursor.endEditBlock();
    document->setUndoRedoEnabled(true);
    // The box deletes the document it had, when the box or its text control owns it.
    box.setDocument(document);
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);  // each row as soon as it is timed

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Times the result box: setPlainText alone against the highlighted display."));
    parser.addHelpOption();
    const QCommandLineOption book_option(QStringLiteral("book"),
                                         QStringLiteral("Collection to look in (default: synthetic)."),
                                         QStringLiteral("PATH"));
    const QCommandLineOption sentence_option(QStringLiteral("sentence"),
                                             QStringLiteral("Sentence (default: 的)."),
                                             QStringLiteral("TEXT"), QStringLiteral("的"));
    const QCommandLineOption level_option(QStringLiteral("level"),
                                          QStringLiteral("Match level (default: 70)."),
                                          QStringLiteral("LEVEL"), QStringLiteral("70"));
    const QCommandLineOption runs_option(QStringLiteral("runs"),
                                         QStringLiteral("Runs per timing (default: 5)."),
                                         QStringLiteral("N"), QStringLiteral("5"));
    const QCommandLineOption compare_option(QStringLiteral("compare"),
                                            QStringLiteral("Also time two other ways to build it."));
    parser.addOptions({book_option, sentence_option, level_option, runs_option, compare_option});
    parser.process(app);

    const std::u32string sentence = quorvane::toCodePoints(parser.value(sentence_option));
    const int level = parser.value(level_option).toInt();
    const int runs = std::max(1, parser.value(runs_option).toInt());
    if (sentence.empty() || !quorvane::isMatchLevel(level)) {
        std::fprintf(stderr, "quorvane-bench-display: need a sentence and a level of 100, 90, 80 or 70\n");
        return 2;
    }

    quorvane::ParagraphList paragraphs;
    try {
        paragraphs = parser.isSet(book_option)
                         ? quorvane::loadParagraphFile(
                               quorvane::toFilesystemPath(parser.value(book_option)))
                         : syntheticCollection(sentence.front());
    } catch (const quorvane::ParagraphFileError& error) {
        std::fprintf(stderr, "quorvane-bench-display: %s\n", error.what());
        return 1;
    }
    const std::vector<quorvane::Match> matched = quorvane::findMatches(paragraphs, sentence, level);
    const std::u32string result = quorvane::formatResult(matched, level);
    const QString text = quorvane::fromCodePoints(result);

    QTextEdit box;
    box.resize(800, 600);
    box.show();
    QApplication::processEvents();
    const auto reset = [&] {
        box.setCurrentCharFormat(QTextCharFormat());
        box.clear();
        QApplication::processEvents();
    };

    const double plain_ms = medianMs(runs, reset, [&] {
        box.setPlainText(text);
        paint(box);
    });
    // What setPlainText shows, which is not always the text itself: Qt's
    // toPlainText gives U+00A0 as a space.
    const QString shown_plain = box.toPlainText();
    const double highlighted_ms = medianMs(runs, reset, [&] {
        const std::vector<quorvane::UnitRange> ranges =
            quorvane::toUtf16Ranges(result, quorvane::stretchesInResult(matched));
        quorvane::showResult(box, text, ranges);
        paint(box);
    });
    if (box.toPlainText() != shown_plain) {
        std::fprintf(stderr, "quorvane-bench-display: the box does not show the result text\n");
        return 1;
    }

    std::printf("%10s %12s %10s %10s %14s %7s\n", "listed", "utf16 units", "runs", "plain ms",
                "highlighted ms", "ratio");
    std::printf("%10zu %12d %10d %10.1f %14.1f %6.2fx\n", matched.size(), text.size(), runs,
                plain_ms, highlighted_ms, highlighted_ms / plain_ms);

    if (parser.isSet(compare_option)) {
        const std::vector<quorvane::UnitRange> ranges =
            quorvane::toUtf16Ranges(result, quorvane::stretchesInResult(matched));
        const double inserted_ms = medianMs(runs, reset, [&] {
            showByInsertion(box, text, ranges);
            paint(box);
        });
        const bool inserted_same = box.toPlainText() == shown_plain;
        const double swapped_ms = medianMs(runs, reset, [&] {
            showBySwappingDocument(box, text, ranges);
            paint(box);
        });
        const bool swapped_same = box.toPlainText() == shown_plain;
        std::printf("%-40s %10.1f ms %6.2fx%s\n", "  insert plain and highlighted runs", inserted_ms,
                    inserted_ms / plain_ms, inserted_same ? "" : "  (text differs!)");
        std::printf("%-40s %10.1f ms %6.2fx%s\n", "  build a document aside, setDocument",
                    swapped_ms, swapped_ms / plain_ms, swapped_same ? "" : "  (text differs!)");
    }
    return 0;
}
