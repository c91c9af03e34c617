/*
 * Checks the code editor widget: its colours, indentation, undo, pasting, error mark, line numbers
 * and completion. The main test compares the colours that the view keeps per line with one pass
 * over the whole text, through hundreds of random edits. The others act through keys, the
 * clipboard or direct calls and read the text, the selection or the drawn formats. The fixture
 * gives each kind of token its own colour, which is what lets a test tell the kinds apart on
 * screen.
 */
#include "DarkPalette.h"
#include "TestSupport.h"
#include "formdesigner/scripts/SourceTextView.h"

#include "foundation/Bundle.h"

#include <QtCore/QMimeData>
#include <QtCore/QRandomGenerator>
#include <QtGui/QClipboard>
#include <QtGui/QTextBlock>
#include <QtTest/QTest>
#include <QtWidgets/QAbstractItemView>
#include <QtWidgets/QApplication>
#include <QtWidgets/QCompleter>

#include <gtest/gtest.h>

namespace {

class SourceTextViewTest : public testing::Test
{
protected:
    // The six colours must all differ, because shownColours finds the kind of a token by its
    // colour alone.
    void SetUp() override
    {
        view.resize(480, 300);
        view.setLanguage(SourceTokenizer::JavaScript);
        view.setKeywordColors(QHash<QString, QColor>{{QStringLiteral("var"), QColor(200, 0, 0)},
                                                     {QStringLiteral("function"), QColor(0, 0, 200)},
                                                     {QStringLiteral("return"), QColor(0, 120, 120)}});
        view.setStringColor(QColor(10, 150, 10));
        view.setCommentColor(QColor(120, 120, 10));
        view.setPreprocessorColor(QColor(150, 0, 150));
    }

    // The colour index of every character as the view shows it, by the same numbering as
    // SourceTokenizer::colourIndexes.
    QList<int> shownColours()
    {
        // Strings, comments and preprocessor text take 0 to 2, and the keywords follow from 3 on.
        // The looked-up colours are the ones set above, so this works only while the view shows
        // them unchanged, as on a light background.
        QHash<QRgb, int> indexes{{view.stringColor().rgb(), 0},
                                 {view.commentColor().rgb(), 1},
                                 {view.preprocessorColor().rgb(), 2},
                                 {QColor(200, 0, 0).rgb(), 3},
                                 {QColor(0, 0, 200).rgb(), 4},
                                 {QColor(0, 120, 120).rgb(), 5}};
        QList<int> colours;
        for (QTextBlock block = view.document()->begin(); block.isValid(); block = block.next()) {
            // A block's length counts its separator, which for the last block is no character of
            // the plain text. For "ab\nc" that makes 3 + 1 = 4 entries, the size of the text.
            // Entries start at -1, meaning no colour.
            QList<int> line(block.length() - (block.next().isValid() ? 0 : 1), -1);
            for (const auto& range : block.layout()->formats()) {
                if (!range.format.hasProperty(QTextFormat::ForegroundBrush))
                    continue;
                // A colour outside the table becomes -2, which matches nothing on the other side
                // and so makes the comparison fail.
                const int index = indexes.value(range.format.foreground().color().rgb(), -2);
                for (int i = range.start; i < range.start + range.length && i < line.size(); ++i)
                    line[i] = index;
            }
            colours += line;
        }
        return colours;
    }

    // Line feeds are not drawn, so their colour is left out on both sides.
    QList<int> wholeTextColours()
    {
        const QString text = view.toPlainText();
        // Keywords are numbered from 0 here but from 3 in shownColours, so the lists agree only if
        // colourIndexes places them after its three fixed kinds.
        QList<int> colours = SourceTokenizer::colourIndexes(text, SourceTokenizer::JavaScript,
                                                            {{QStringLiteral("var"), 0},
                                                             {QStringLiteral("function"), 1},
                                                             {QStringLiteral("return"), 2}});
        for (int i = 0; i < text.size(); ++i)
            if (text.at(i) == u'\n')
                colours[i] = -1;
        return colours;
    }

    void type(const QString& text) { QTest::keyClicks(&view, text); }

    // Declared before the view, so it is already there when the view is built and stays until the
    // view is gone.
    qvtest::ExpectWarning offscreen{QStringLiteral("This plugin does not support")};
    SourceTextView view;
};

} // namespace

TEST_F(SourceTextViewTest, LineByLineColoursEqualTheWholeTextPass)
{
    // Has the cases that are hard to colour line by line: an escaped backslash right before a
    // closing quote, and a comment and a template text that run over a line end. For these the
    // state has to pass from one line to the next.
    view.setSource(QStringLiteral("var a = 'x\\\\'; // c\n/* b\nc */ function f() {\n return `t\nu`; }\n"));
    EXPECT_EQ(shownColours(), wholeTextColours());

    // Random edits made of the characters that change states.
    static const QStringList pieces{QStringLiteral("'"), QStringLiteral("\""), QStringLiteral("`"),
                                    QStringLiteral("//"), QStringLiteral("/*"), QStringLiteral("*/"),
                                    QStringLiteral("\n"), QStringLiteral("\\"), QStringLiteral("var "),
                                    QStringLiteral("return"), QStringLiteral("x"), QStringLiteral(" ")};
    // The fixed seed gives the same edits in each run, so a failing step can be repeated.
    QRandomGenerator random(20261213);
    for (int step = 0; step < 400; ++step) {
        QTextCursor cursor(view.document());
        // The document counts one more character than its text has, for the final separator.
        // Without the subtraction the cursor could be sent past the end.
        const int size = view.document()->characterCount() - 1;
        cursor.setPosition(int(random.bounded(size + 1)));
        // About one step in three removes up to four characters, cut off at the end of the text.
        // An empty document gets an insertion instead.
        if (random.bounded(3) == 0 && size > 0) {
            cursor.setPosition(std::min(size, cursor.position() + int(random.bounded(4)) + 1),
                               QTextCursor::KeepAnchor);
            cursor.removeSelectedText();
        } else {
            cursor.insertText(pieces.at(int(random.bounded(int(pieces.size())))));
        }
        ASSERT_EQ(shownColours(), wholeTextColours()) << "step " << step << ": "
                                                      << view.toPlainText().toStdString();
    }
}

TEST_F(SourceTextViewTest, ColoursFollowThePalette)
{
    view.setSource(QStringLiteral("var s = 'text';"));
    const QColor light = view.effectiveColour(view.stringColor());
    // On a light background the chosen colour is used as it is.
    EXPECT_EQ(light, view.stringColor());
    view.setPalette(darkPaletteForScreenshots());
    ASSERT_TRUE(view.isDarkBackground());
    const QColor dark = view.effectiveColour(view.stringColor());
    EXPECT_GT(dark.lightnessF(), 0.65);
    // The shown string takes the lightened colour at once.
    const auto formats = view.document()->begin().layout()->formats();
    bool found = false;
    for (const auto& range : formats)
        found = found || range.format.foreground().color() == dark;
    EXPECT_TRUE(found);
}

TEST_F(SourceTextViewTest, ReturnKeepsTheIndentation)
{
    view.setSource(QStringLiteral("\t  a"));
    view.moveCursor(QTextCursor::End);
    QTest::keyClick(&view, Qt::Key_Return);
    // The new line repeats the tab and the two spaces of the line it came from.
    EXPECT_EQ(view.toPlainText(), QStringLiteral("\t  a\n\t  "));
    view.moveCursor(QTextCursor::Start);
    QTest::keyClick(&view, Qt::Key_Return);
    // With the caret before the indentation there is nothing to its left to repeat, so the new
    // line adds only a line feed.
    EXPECT_EQ(view.toPlainText(), QStringLiteral("\n\t  a\n\t  "));
}

TEST_F(SourceTextViewTest, ShiftsAreSingleUndoableEdits)
{
    const QString text = QStringLiteral("\ta\nb\n\tc");
    view.setSource(text);
    view.selectAll();
    // Removes two tabs on two lines, yet the single undo below has to bring both back.
    view.shiftLeft();
    EXPECT_EQ(view.toPlainText(), QStringLiteral("a\nb\nc"));
    view.undo();
    // Only the removed tabs come back: "b" had none.
    EXPECT_EQ(view.toPlainText(), text);
    view.redo();
    // Selects again, since undo and redo may have moved the cursor.
    view.selectAll();
    view.shiftRight();
    EXPECT_EQ(view.toPlainText(), QStringLiteral("\ta\n\tb\n\tc"));
    // The text has 8 characters now. The selection of 5 began at 0, moved to 1 with the first tab
    // and grew by the two tabs inside it, which makes 7.
    EXPECT_EQ(view.textCursor().selectedText().size(), 7); // from after the first tab
    view.undo();
    EXPECT_EQ(view.toPlainText(), QStringLiteral("a\nb\nc"));

    // Nothing to remove: no edit, so nothing to undo.
    view.setSource(QStringLiteral("x"));
    view.shiftLeft();
    EXPECT_FALSE(view.document()->isUndoAvailable());
}

TEST_F(SourceTextViewTest, PastesPlainTextOnly)
{
    auto* copied = new QMimeData;
    copied->setHtml(QStringLiteral("<b style=\"color:red\">bold</b>"));
    copied->setText(QStringLiteral("bold"));
    // The clipboard takes ownership of the data, so it is not deleted here.
    QApplication::clipboard()->setMimeData(copied);
    view.paste();
    EXPECT_EQ(view.toPlainText(), QStringLiteral("bold"));
    QTextCursor cursor(view.document());
    // Looks at the "o", the character before the cursor. Neither the bold weight nor the red of
    // the HTML may have come along.
    cursor.setPosition(2);
    EXPECT_NE(cursor.charFormat().fontWeight(), QFont::Bold);
    EXPECT_FALSE(cursor.charFormat().hasProperty(QTextFormat::ForegroundBrush));
}

TEST_F(SourceTextViewTest, ErrorLineMarkGoesWithTheNextEdit)
{
    view.setSource(QStringLiteral("a\nb\nc"));
    // Lines count from 1, so 2 marks "b".
    view.setErrorLine(2);
    ASSERT_EQ(view.extraSelections().size(), 1);
    EXPECT_EQ(view.extraSelections().first().cursor.selectedText(), QStringLiteral("b"));
    // A line past the end marks nothing and also takes away the mark that was there.
    view.setErrorLine(9);
    EXPECT_TRUE(view.extraSelections().isEmpty());
    view.setErrorLine(3);
    // Any typed character drops the mark, since the reported line may no longer be the right one.
    type(QStringLiteral("x"));
    EXPECT_TRUE(view.extraSelections().isEmpty());
    view.setErrorLine(1);
    // Zero removes the mark without an edit.
    view.setErrorLine(0);
    EXPECT_TRUE(view.extraSelections().isEmpty());
}

TEST_F(SourceTextViewTest, LineNumbersOrWrapping)
{
    view.show();
    EXPECT_TRUE(view.showLineNumbers());
    ASSERT_TRUE(view.lineNumberView());
    EXPECT_GT(view.lineNumberAreaWidth(), 0);
    EXPECT_EQ(view.lineWrapMode(), QPlainTextEdit::NoWrap);
    // Line numbers and wrapping exclude each other. Without numbers the lines wrap at the width of
    // the view, which leaves nothing to scroll sideways.
    view.setShowLineNumbers(false);
    EXPECT_FALSE(view.lineNumberView());
    EXPECT_EQ(view.lineWrapMode(), QPlainTextEdit::WidgetWidth);
    EXPECT_EQ(view.horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
}

TEST_F(SourceTextViewTest, CompletionAfterTypedTextOnly)
{
    view.show();
    view.setCompletions({QStringLiteral("price"), QStringLiteral("paid")});
    view.setFocus();
    type(QStringLiteral("pr"));
    EXPECT_EQ(view.currentCandidates(), QStringList({QStringLiteral("price")}));
    // A command (deleting) offers nothing new.
    QTest::keyClick(&view, Qt::Key_Backspace);
    // The text is now "p", which would fit "paid" as well. The list still holds only "price", so
    // it was not worked out again.
    EXPECT_EQ(view.currentCandidates(), QStringList({QStringLiteral("price")}));
    EXPECT_FALSE(view.completer()->popup()->isVisible());

    // Inside an open string nothing is offered.
    view.setSource(QString());
    type(QStringLiteral("x = 're"));
    EXPECT_TRUE(view.currentCandidates().isEmpty());

    // "name.pa" completes on "pa" and keeps "name.".
    view.setSource(QString());
    type(QStringLiteral("item.pa"));
    EXPECT_EQ(view.currentCandidates(), QStringList({QStringLiteral("paid")}));
    // Moving through the proposals must not change the text. Only an accepting movement such as
    // Tab writes the completion, and then just the part after the dot is replaced.
    EXPECT_FALSE(view.insertCompletion(QStringLiteral("paid"), SourceTextView::CompletionMovement::Other));
    EXPECT_EQ(view.toPlainText(), QStringLiteral("item.pa"));
    EXPECT_TRUE(view.insertCompletion(QStringLiteral("paid"), SourceTextView::CompletionMovement::Tab));
    EXPECT_EQ(view.toPlainText(), QStringLiteral("item.paid"));
}

TEST_F(SourceTextViewTest, CodeViewScreens)
{
    // The colours come from the bundled keyword list here, in place of the three set by the
    // fixture.
    const QString path = qv::Bundle::pathForResource(QStringLiteral("JavaScript"), QStringLiteral("plist"));
    view.setKeywordColors(SourceTokenizer::keywordColorsFromKeywordsPropertyList(path));
    view.setStringColor(QColor::fromRgbF(0.761f, 0.243f, 0.165f));
    view.setCommentColor(QColor::fromRgbF(0.2f, 0.506f, 0.133f));
    // Shown before the text comes, so the margin must follow the lines as they are added.
    view.resize(560, 300);
    view.show();
    // Lets the view appear while it is still empty, with a margin sized for a single line.
    QApplication::processEvents();
    view.setSource(QStringLiteral(
        "// Total of the order lines\nfunction Order_Total() {\n\tvar lines = record.getFieldValue('fld-lines');\n"
        "\tvar total = 0;\n\tfor (var i = 0; i < lines.length; i++) {\n\t\ttotal += lines[i].getFieldValue('fld-price');\n"
        "\t}\n\t/* shown in the console */\n\tconsole.log(`total: ${total}`);\n\treturn total;\n}\n\nOrder_Total();\n"));
    view.resize(560, 300);
    view.show();
    view.setErrorLine(10);
    saveLightAndDarkScreenshots(&view, QStringLiteral("source-text-view"));
    // Nothing is compared here: the test is there for the pictures.
    SUCCEED();
}
