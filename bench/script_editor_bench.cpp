// The script editor's code view against a plain QPlainTextEdit of the same size, font and text:
// a keystroke (a letter and its deletion) in the middle of a generated 10,000-line script with
// the events it causes processed, and opening that script (setting the text, coloured, with
// its events processed). Both are measured interleaved in one run; the ratios close the report.
//
// Run offscreen: ./build/bench/script_editor_bench

#include "BenchSupport.h"

#include "formdesigner/scripts/SourceTextView.h"
#include "formdesigner/scripts/SourceTokenizer.h"

#include "foundation/Bundle.h"

#include <QtCore/QElapsedTimer>
#include <QtGui/QFontDatabase>
#include <QtGui/QTextBlock>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QPlainTextEdit>

namespace {

// Keep this a multiple of ten: script() emits kLines / 10 blocks of ten lines, so 10,000 gives
// 1,000 blocks, and placeCaretInTheMiddle() derives its target line from the same number.
constexpr int kLines = 10000;
const QSize kSize(900, 600);

const QString& script()
{
    // Built on the first call and returned by reference afterwards, so both views are given the
    // same text.
    static const QString text = [] {
        QString s;
        for (int i = 0; i < kLines / 10; ++i) {
            s += QStringLiteral("// Block %1: totals of the order lines\n").arg(i);
            s += QStringLiteral("function total_%1(record) {\n").arg(i);
            s += QStringLiteral("\tvar lines = record.getFieldValue('fld-lines-%1');\n").arg(i);
            s += QStringLiteral("\tvar sum = 0; /* running */\n");
            s += QStringLiteral("\tfor (var i = 0; i < lines.length; i++) {\n");
            s += QStringLiteral("\t\tsum += lines[i].getFieldValue(\"fld-price\") * 1.2;\n");
            s += QStringLiteral("\t}\n");
            // The four backslashes reach the script as two, an escaped backslash, so the quote
            // after them closes the string instead of being escaped itself.
            s += QStringLiteral("\tconsole.log(`total ${sum}`, 'done \\\\');\n");
            s += QStringLiteral("\treturn sum;\n");
            s += QStringLiteral("}\n");
        }
        return s;
    }();
    return text;
}

QFont codeFont()
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSize(12);
    return font;
}

SourceTextView* makeSourceView()
{
    auto* view = new SourceTextView;
    view->setFont(codeFont());
    view->setLanguage(SourceTokenizer::JavaScript);
    view->setKeywordColors(SourceTokenizer::keywordColorsFromKeywordsPropertyList(
        qv::Bundle::pathForResource(QStringLiteral("JavaScript"), QStringLiteral("plist"))));
    view->resize(kSize);
    view->show();
    return view;
}

QPlainTextEdit* makePlainView()
{
    auto* view = new QPlainTextEdit;
    view->setFont(codeFont());
    // QPlainTextEdit wraps at the widget's width by default; turning that off keeps each script
    // line one visual line.
    view->setLineWrapMode(QPlainTextEdit::NoWrap);
    view->resize(kSize);
    view->show();
    return view;
}

// Needs the text to be set already, since the target block is looked up in the view's current
// document.
void placeCaretInTheMiddle(QPlainTextEdit* view)
{
    // Block numbers start at zero: 10000 / 2 + 2 is 5002, the third line of generated block 500,
    // its "var lines" statement.
    QTextCursor cursor(view->document()->findBlockByNumber(kLines / 2 + 2));
    cursor.movePosition(QTextCursor::EndOfBlock);
    view->setTextCursor(cursor);
    view->setFocus();
    view->ensureCursorVisible();
    // Pending focus, scroll and paint events are handled here so that they don't fall into the
    // first timed keystroke.
    QApplication::processEvents();
}

// The backspace removes the letter again, so every stroke starts from the same text and caret
// position.
void keystroke(QPlainTextEdit* view)
{
    // "z" offers no completion, so both views do the same typing work.
    QTest::keyClick(view, Qt::Key_Z);
    // Processing events after each key makes the view finish that key's work separately; otherwise
    // updates from both keys could merge into one repaint.
    QApplication::processEvents();
    QTest::keyClick(view, Qt::Key_Backspace);
    QApplication::processEvents();
}

double elapsedMs(const QElapsedTimer& timer)
{
    // Dividing nanoseconds keeps fractions of a millisecond, which a single keystroke's share
    // needs.
    return double(timer.nsecsElapsed()) / 1e6;
}

void keystrokeRatio(benchmark::State& state)
{
    std::unique_ptr<QPlainTextEdit> plain(makePlainView());
    std::unique_ptr<SourceTextView> source(makeSourceView());
    plain->setPlainText(script());
    source->setSource(script());
    placeCaretInTheMiddle(plain.get());
    placeCaretInTheMiddle(source.get());
    double plainMs = 0, sourceMs = 0;
    constexpr int kStrokes = 20;
    for (auto _ : state) {
        QElapsedTimer timer;
        plain->activateWindow();
        timer.start();
        for (int i = 0; i < kStrokes; ++i)
            keystroke(plain.get());
        plainMs += elapsedMs(timer);
        // Window activation sits between reading the timer and restarting it, so it counts towards
        // neither side.
        source->activateWindow();
        timer.restart();
        for (int i = 0; i < kStrokes; ++i)
            keystroke(source.get());
        sourceMs += elapsedMs(timer);
    }
    // With 5 iterations of 20 strokes, n is 100, so the counters give milliseconds per
    // letter-and-deletion pair.
    const double n = double(state.iterations()) * kStrokes;
    state.counters["plain_ms"] = plainMs / n;
    state.counters["source_ms"] = sourceMs / n;
    state.counters["ratio"] = sourceMs / plainMs;
}

void openingRatio(benchmark::State& state)
{
    double plainMs = 0, sourceMs = 0;
    for (auto _ : state) {
        // New views in each iteration make every measurement start from an empty document rather
        // than replace an earlier script.
        std::unique_ptr<QPlainTextEdit> plain(makePlainView());
        std::unique_ptr<SourceTextView> source(makeSourceView());
        // Flushes the events caused by showing both windows before the timer starts.
        QApplication::processEvents();
        QElapsedTimer timer;
        timer.start();
        plain->setPlainText(script());
        QApplication::processEvents();
        plainMs += elapsedMs(timer);
        timer.restart();
        source->setSource(script());
        QApplication::processEvents();
        sourceMs += elapsedMs(timer);
    }
    const double n = double(state.iterations());
    state.counters["plain_ms"] = plainMs / n;
    state.counters["source_ms"] = sourceMs / n;
    // Both totals cover the same number of openings, so the ratio needs no division by n.
    state.counters["ratio"] = sourceMs / plainMs;
}

} // namespace

BENCHMARK(keystrokeRatio)->Name("ratio/KeystrokeOverPlainTextEdit")->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(openingRatio)->Name("ratio/OpeningOverPlainSetText")->Unit(benchmark::kMillisecond)->Iterations(5);

int main(int argc, char** argv)
{
    // Runs before QApplication is constructed because Qt selects its platform plugin at that
    // point.
    bench::useOffscreenDefaults();
    QApplication app(argc, argv);
    bench::runBenchmarks(argc, argv);
    return 0;
}
