// The token field: tokens as single characters, their pieces read back in any range, the
// clipboard form, and completions that never make a token from typing alone.
#include "widgets/QVTokenField.h"

#include "DarkPalette.h"
#include "TestSupport.h"

#include "base/CommandRegistry.h"
#include "base/QVWindow.h"
#include "model/QVPasteboardTypes.h"

#include <QtCore/QMimeData>
#include <QtGui/QClipboard>
#include <QtGui/QTextCursor>
#include <QtGui/QTextDocument>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QCompleter>
#include <QtWidgets/QMenu>

#include <gtest/gtest.h>

#include <functional>
#include <string_view>

namespace {

struct NamingDelegate : QVTokenFieldDelegate
{
    QString displayStringForRepresentedObject(QVTokenField*, const QVTokenPiece& piece) override
    {
        if (const auto* proxy = std::get_if<QVFieldProxy>(&piece))
            return QStringLiteral("Field ") + proxy->documentID();
        return std::get<QString>(piece);
    }
    QStringList completionsForSubstring(QVTokenField*, const QString& substring) override
    {
        return QStringLiteral("Price").startsWith(substring, Qt::CaseInsensitive) ? QStringList{"Price"} : QStringList{};
    }
    QVTokenPiece representedObjectForEditingString(QVTokenField*, const QString& text) override
    {
        if (text == u"Price")
            return QVFieldProxy(QStringLiteral("fld-price"));
        return text;
    }
};

} // namespace

TEST(QVTokenFieldTest, TokensAreOneCharacterAndThePiecesRoundTrip)
{
    QVTokenField field;
    NamingDelegate delegate;
    field.setDelegate(&delegate);
    const QVTokenPieces value{QVFieldProxy(QStringLiteral("fld-a")), QStringLiteral(" * 2 + "),
                              QVFieldProxy(QStringLiteral("fld-b"), QStringLiteral("fld-link"), QStringLiteral("total")),
                              QVFieldProxy(QStringLiteral("fld-a"))};
    field.setObjectValue(value);
    EXPECT_EQ(field.objectValue(), value);
    EXPECT_EQ(field.length(), 1 + 7 + 1 + 1);
    EXPECT_EQ(field.tokenCount(), 3);

    const struct
    {
        int from, to;
        QVTokenPieces pieces;
    } ranges[] = {
        {0, 1, {QVFieldProxy(QStringLiteral("fld-a"))}},
        {1, 4, {QStringLiteral(" * ")}},
        {6, 9, {QStringLiteral("+ "), value[2]}},
        {8, 10, {value[2], value[3]}}, // adjacent tokens stay apart
        {3, 3, {}},
    };
    for (const auto& r : ranges)
        EXPECT_EQ(field.piecesInRange(r.from, r.to), r.pieces) << r.from << "-" << r.to;
    EXPECT_TRUE(field.tokenAt(0).has_value());
    EXPECT_FALSE(field.tokenAt(1).has_value());
    EXPECT_FALSE(field.tokenAt(10).has_value());

    // A selection over a token and text goes to the clipboard as text; a lone token as itself.
    QMimeData data;
    EXPECT_TRUE(delegate.writeRepresentedObjects(&field, field.piecesInRange(0, 4), &data));
    EXPECT_EQ(data.text(), QStringLiteral("Field fld-a * "));
    QMimeData single;
    delegate.writeRepresentedObjects(&field, {value[2]}, &single);
    ASSERT_TRUE(single.hasFormat(QVFieldProxyPasteboardType));
    EXPECT_EQ(delegate.readFromPasteboard(&field, &single), (QVTokenPieces{value[2]}));

    // A token inserted at the end stays a token.
    QTextCursor cursor = field.textCursor();
    cursor.movePosition(QTextCursor::End);
    field.setTextCursor(cursor);
    field.insertToken(value[2]);
    EXPECT_EQ(field.objectValue().last(), value[2]);
}

TEST(QVTokenFieldTest, TypingNeverMakesATokenButACompletionMay)
{
    // The completion list is a popup, which the offscreen platform cannot raise.
    qvtest::ExpectWarning offscreen{QStringLiteral("This plugin does not support")};
    QVTokenField field;
    NamingDelegate delegate;
    field.setDelegate(&delegate);
    field.resize(300, 80);
    field.show();
    QApplication::setActiveWindow(&field);
    field.setFocus();
    QTest::keyClicks(&field, QStringLiteral("Price"));
    EXPECT_EQ(field.objectValue(), (QVTokenPieces{QStringLiteral("Price")}));
    EXPECT_EQ(field.tokenCount(), 0);
    // Choosing the offered completion replaces the typed word with its token.
    emit field.completer()->activated(QStringLiteral("Price"));
    EXPECT_EQ(field.objectValue(), (QVTokenPieces{QVFieldProxy(QStringLiteral("fld-price"))}));
    QTest::keyClicks(&field, QStringLiteral(" + 1"));
    EXPECT_EQ(field.objectValue(), (QVTokenPieces{QVFieldProxy(QStringLiteral("fld-price")), QStringLiteral(" + 1")}));
    saveLightAndDarkScreenshots(&field, QStringLiteral("token-field"));
}

TEST(QVTokenFieldTest, UndoStopsAtTheValueSet)
{
    // A value set from the field is where editing starts: undo takes back what was typed
    // since, never the value itself (which would empty a loaded formula).
    QVTokenField field;
    const QVTokenPieces value{QVFieldProxy(QStringLiteral("fld-a")), QStringLiteral(" + 2")};
    field.setObjectValue(value);
    EXPECT_FALSE(field.document()->isUndoAvailable());
    QTextCursor cursor = field.textCursor();
    cursor.movePosition(QTextCursor::End);
    field.setTextCursor(cursor);
    field.insertPlainText(QStringLiteral("0"));
    EXPECT_EQ(field.objectValue(), (QVTokenPieces{value[0], QStringLiteral(" + 20")}));
    field.undo();
    EXPECT_EQ(field.objectValue(), value);
    field.undo();
    EXPECT_EQ(field.objectValue(), value);
}

TEST(QVTokenFieldTest, ALoadedValueReadsLikeThePiecesInsertedOneByOne)
{
    // A value is set in one insertion with the tokens attached afterwards; it must read back,
    // character by character, like the same pieces typed and inserted one at a time.
    const QVFieldProxy a(QStringLiteral("fld-a"));
    const QVFieldProxy b(QStringLiteral("fld-b"), QStringLiteral("fld-link"), QStringLiteral("total"));
    const QString stray = QStringLiteral("x") + QChar(0xFFFC) + QStringLiteral("y");
    const struct
    {
        const char* name;
        QVTokenPieces value;
    } cases[] = {
        {"tokens only, adjacent", {a, b, a}},
        {"text around tokens", {QStringLiteral("SUM( "), a, QStringLiteral(" * 2 + "), b, QStringLiteral(" )")}},
        {"line breaks before tokens", {QStringLiteral("1\r\n+ "), a, QStringLiteral("\n"), b}},
        {"a stray object character in text", {stray, a}},
        {"text only", {QStringLiteral("1 + 2")}},
        {"empty", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        NamingDelegate delegate;
        QVTokenField loaded;
        loaded.setDelegate(&delegate);
        loaded.setObjectValue({QStringLiteral("an old value "), b});
        loaded.setObjectValue(c.value);

        QVTokenField stepwise;
        stepwise.setDelegate(&delegate);
        for (const auto& piece : c.value) {
            if (const auto* text = std::get_if<QString>(&piece)) {
                QString clean = *text;
                stepwise.insertPlainText(clean.remove(QChar(0xFFFC)));
            } else {
                stepwise.insertToken(piece);
            }
        }

        EXPECT_EQ(loaded.objectValue(), stepwise.objectValue());
        EXPECT_EQ(loaded.toPlainText(), stepwise.toPlainText());
        ASSERT_EQ(loaded.length(), stepwise.length());
        for (int i = 0; i < loaded.length(); ++i) {
            EXPECT_EQ(loaded.tokenAt(i), stepwise.tokenAt(i)) << "at " << i;
            EXPECT_EQ(loaded.piecesInRange(i, i + 1), stepwise.piecesInRange(i, i + 1)) << "at " << i;
        }
        // Editing goes on at the end of the value, with nothing selected and nothing to undo.
        EXPECT_EQ(loaded.textCursor().position(), loaded.length());
        EXPECT_FALSE(loaded.textCursor().hasSelection());
        EXPECT_FALSE(loaded.document()->isUndoAvailable());
    }

    // The text of a loaded value keeps its line breaks (one character each) and loses stray
    // object characters, so the tokens after them stay where they are.
    QVTokenField field;
    field.setObjectValue({QStringLiteral("1\r\n+ "), a, QStringLiteral("\n"), b, stray});
    EXPECT_EQ(field.objectValue(), (QVTokenPieces{QStringLiteral("1\n+ "), a, QStringLiteral("\n"), b,
                                                  QStringLiteral("xy")}));
    EXPECT_EQ(field.tokenAt(4), QVTokenPiece(a));
    EXPECT_EQ(field.tokenAt(6), QVTokenPiece(b));
}

TEST(QVTokenFieldTest, LoadedTokensAreDeletedCopiedAndRestoredWhole)
{
    const QVFieldProxy a(QStringLiteral("fld-a"));
    const QVFieldProxy b(QStringLiteral("fld-b"));
    QVTokenField field;
    NamingDelegate delegate;
    field.setDelegate(&delegate);
    field.setObjectValue({a, QStringLiteral(" + "), b});

    // Typing right after a token at the end makes text.
    QTest::keyClicks(&field, QStringLiteral("9"));
    EXPECT_EQ(field.objectValue(), (QVTokenPieces{a, QStringLiteral(" + "), b, QStringLiteral("9")}));

    // One backspace after a token takes the whole token; undo brings the same token back.
    QTextCursor cursor = field.textCursor();
    cursor.setPosition(1);
    field.setTextCursor(cursor);
    QTest::keyClick(&field, Qt::Key_Backspace);
    EXPECT_EQ(field.objectValue(), (QVTokenPieces{QStringLiteral(" + "), b, QStringLiteral("9")}));
    field.undo();
    EXPECT_EQ(field.objectValue(), (QVTokenPieces{a, QStringLiteral(" + "), b, QStringLiteral("9")}));
    field.redo();
    EXPECT_EQ(field.objectValue(), (QVTokenPieces{QStringLiteral(" + "), b, QStringLiteral("9")}));
    field.undo();

    // A selected token is copied as itself and pasted as a token; undo takes the paste back.
    cursor.setPosition(4);
    cursor.setPosition(5, QTextCursor::KeepAnchor);
    field.setTextCursor(cursor);
    field.copy();
    const QMimeData* copied = QApplication::clipboard()->mimeData();
    ASSERT_TRUE(copied && copied->hasFormat(QVFieldProxyPasteboardType));
    EXPECT_EQ(copied->text(), QStringLiteral("Field fld-b"));
    cursor.setPosition(0);
    field.setTextCursor(cursor);
    field.paste();
    EXPECT_EQ(field.objectValue(), (QVTokenPieces{b, a, QStringLiteral(" + "), b, QStringLiteral("9")}));
    EXPECT_EQ(field.textCursor().position(), 1);
    field.undo();
    EXPECT_EQ(field.objectValue(), (QVTokenPieces{a, QStringLiteral(" + "), b, QStringLiteral("9")}));

    // A selection over a token is replaced whole by the inserted one.
    cursor.setPosition(0);
    cursor.setPosition(1, QTextCursor::KeepAnchor);
    field.setTextCursor(cursor);
    field.insertToken(b);
    EXPECT_EQ(field.objectValue(), (QVTokenPieces{b, QStringLiteral(" + "), b, QStringLiteral("9")}));
}

TEST(QVTokenFieldTest, AValueSetOverAnotherDrawsLikeOnAFreshField)
{
    // Loading reuses the field's document: nothing of the old value (its tokens, lines, typed
    // text or undo steps) may show through in the new one, in either palette.
    const QVFieldProxy a(QStringLiteral("fld-a"));
    const QVFieldProxy b(QStringLiteral("fld-b"));
    const QVTokenPieces value{QStringLiteral("SUM( "), a, QStringLiteral(" * 2 + "), b, QStringLiteral(" )")};
    NamingDelegate delegate;

    QVTokenField fresh;
    fresh.setDelegate(&delegate);
    fresh.resize(300, 80);
    fresh.setObjectValue(value);

    QVTokenField reused;
    reused.setDelegate(&delegate);
    reused.resize(300, 80);
    reused.setObjectValue({b, QStringLiteral("\nold line\n"), a, b, QStringLiteral(" - 7 "), a});
    reused.insertPlainText(QStringLiteral("typed"));
    reused.setObjectValue(value);

    EXPECT_EQ(reused.objectValue(), value);
    EXPECT_EQ(reused.document()->blockCount(), 1);
    EXPECT_FALSE(reused.document()->isUndoAvailable());
    EXPECT_EQ(reused.textCursor().position(), fresh.textCursor().position());
    EXPECT_EQ(reused.grab().toImage(), fresh.grab().toImage());
    reused.setPalette(darkPaletteForScreenshots());
    fresh.setPalette(darkPaletteForScreenshots());
    EXPECT_EQ(reused.grab().toImage(), fresh.grab().toImage());

    // Typing goes on the same way in both.
    QTest::keyClicks(&reused, QStringLiteral(" + 1"));
    QTest::keyClicks(&fresh, QStringLiteral(" + 1"));
    EXPECT_EQ(reused.objectValue(), fresh.objectValue());
    EXPECT_EQ(reused.grab().toImage(), fresh.grab().toImage());
}

namespace {

// A field holding the pieces the way typing and inserting one at a time leaves them: every
// token with a format of its own, nothing to undo.
void buildTokenFieldStepwise(QVTokenField& field, const QVTokenPieces& pieces)
{
    for (const auto& piece : pieces) {
        if (const auto* text = std::get_if<QString>(&piece))
            field.insertPlainText(*text);
        else
            field.insertToken(piece);
    }
    field.document()->clearUndoRedoStacks();
}

void selectTokenFieldRange(QVTokenField& field, int from, int to)
{
    QTextCursor cursor = field.textCursor();
    cursor.setPosition(from);
    cursor.setPosition(to, QTextCursor::KeepAnchor);
    field.setTextCursor(cursor);
}

} // namespace

TEST(QVTokenFieldTest, ALoadedValueEditsUndoesAndRedoesLikeOneBuiltPieceByPiece)
{
    // A loaded value's tokens share one format with its text until an edit may take one out:
    // every way of taking tokens out, and undoing and redoing it, must leave the same tokens
    // as in a field whose tokens had their own formats all along.
    const QVFieldProxy a(QStringLiteral("fld-a"));
    const QVFieldProxy b(QStringLiteral("fld-b"), QStringLiteral("fld-link"), QStringLiteral("total"));
    const QVFieldProxy c(QStringLiteral("fld-c"));
    // "SUM( " a " * 2 + " b c "\n- " a: a at 5, b at 13, c at 14, the last a at 18.
    const QVTokenPieces value{QStringLiteral("SUM( "), a, QStringLiteral(" * 2 + "), b, c, QStringLiteral("\n- "), a};
    const struct
    {
        const char* name;
        std::function<void(QVTokenField&)> edit;
    } cases[] = {
        {"text typed, then a token backspaced",
         [](QVTokenField& f) {
             QTest::keyClicks(&f, QStringLiteral("9"));
             selectTokenFieldRange(f, 14, 14);
             QTest::keyClick(&f, Qt::Key_Backspace);
         }},
        {"a token deleted forward",
         [](QVTokenField& f) {
             selectTokenFieldRange(f, 13, 13);
             QTest::keyClick(&f, Qt::Key_Delete);
             QTest::keyClick(&f, Qt::Key_Delete);
         }},
        {"tokens and text typed over",
         [](QVTokenField& f) {
             selectTokenFieldRange(f, 3, 14);
             QTest::keyClicks(&f, QStringLiteral("x"));
         }},
        {"tokens cut and pasted elsewhere",
         [](QVTokenField& f) {
             selectTokenFieldRange(f, 13, 14);
             QTest::keyClick(&f, Qt::Key_X, Qt::ControlModifier);
             selectTokenFieldRange(f, 0, 0);
             QTest::keyClick(&f, Qt::Key_V, Qt::ControlModifier);
         }},
        {"a selection replaced by inserted text and a token",
         [&](QVTokenField& f) {
             selectTokenFieldRange(f, 5, 14);
             f.replaceSelection(QStringLiteral("1"));
             selectTokenFieldRange(f, 0, 2);
             f.insertToken(c);
         }},
    };
    NamingDelegate delegate;
    for (const auto& edit : cases) {
        SCOPED_TRACE(edit.name);
        QVTokenField loaded;
        loaded.setDelegate(&delegate);
        loaded.setObjectValue(value);
        QVTokenField stepwise;
        stepwise.setDelegate(&delegate);
        buildTokenFieldStepwise(stepwise, value);
        ASSERT_EQ(loaded.objectValue(), stepwise.objectValue());

        edit.edit(loaded);
        edit.edit(stepwise);
        const QVTokenPieces edited = stepwise.objectValue();
        EXPECT_EQ(loaded.objectValue(), edited);
        QList<QVTokenPieces> states{edited};
        for (int step = 0; stepwise.document()->isUndoAvailable(); ++step) {
            SCOPED_TRACE(step);
            ASSERT_TRUE(loaded.document()->isUndoAvailable());
            loaded.undo();
            stepwise.undo();
            EXPECT_EQ(loaded.objectValue(), stepwise.objectValue());
            states.prepend(stepwise.objectValue());
        }
        EXPECT_FALSE(loaded.document()->isUndoAvailable());
        EXPECT_EQ(loaded.objectValue(), value);
        for (int step = 1; step < states.size(); ++step) {
            SCOPED_TRACE(step);
            loaded.redo();
            stepwise.redo();
            EXPECT_EQ(loaded.objectValue(), states[step]);
            EXPECT_EQ(stepwise.objectValue(), states[step]);
        }
        // Undone and done again, the tokens are still whole.
        loaded.undo();
        loaded.redo();
        EXPECT_EQ(loaded.objectValue(), edited);
        for (int i = 0; i < loaded.length(); ++i)
            EXPECT_EQ(loaded.tokenAt(i), stepwise.tokenAt(i)) << "at " << i;
    }
}

TEST(QVTokenFieldTest, ALoadedTokenTakenOutByAnyOtherCursorKeepsTheRestKnown)
{
    // An edit through a cursor of the caller's own comes past the field: the tokens around it
    // still read right, and undo no longer reaches back before it, where it could not tell
    // which token it brings back.
    const QVFieldProxy a(QStringLiteral("fld-a"));
    const QVFieldProxy b(QStringLiteral("fld-b"));
    const QVFieldProxy c(QStringLiteral("fld-c"));
    QVTokenField field;
    field.setObjectValue({a, QStringLiteral(" + "), b, QStringLiteral(" + "), c});
    QTest::keyClicks(&field, QStringLiteral("1"));
    QTextCursor own(field.document());
    own.setPosition(3);
    own.setPosition(5, QTextCursor::KeepAnchor);
    own.removeSelectedText();
    const QVTokenPieces expected{a, QStringLiteral(" + + "), c, QStringLiteral("1")};
    EXPECT_EQ(field.objectValue(), expected);
    QCoreApplication::processEvents();
    EXPECT_EQ(field.objectValue(), expected);
    EXPECT_FALSE(field.document()->isUndoAvailable());
    EXPECT_EQ(field.tokenAt(0), QVTokenPiece(a));
    EXPECT_EQ(field.tokenAt(6), QVTokenPiece(c));
    // Editing goes on as usual.
    selectTokenFieldRange(field, 1, 1);
    QTest::keyClick(&field, Qt::Key_Backspace);
    EXPECT_EQ(field.objectValue(), (QVTokenPieces{QStringLiteral(" + + "), c, QStringLiteral("1")}));
    field.undo();
    EXPECT_EQ(field.objectValue(), expected);
}

namespace {

// The value reads back as `pieces`, and every position reads as the token the pieces put there.
void expectTokenFieldReads(const QVTokenField& field, const QVTokenPieces& pieces)
{
    EXPECT_EQ(field.objectValue(), pieces);
    QList<std::optional<QVTokenPiece>> expected;
    for (const auto& piece : pieces) {
        if (const auto* text = std::get_if<QString>(&piece))
            expected.resize(expected.size() + text->size());
        else
            expected.append(piece);
    }
    ASSERT_EQ(field.length(), expected.size());
    for (int i = 0; i < field.length(); ++i)
        EXPECT_EQ(field.tokenAt(i), expected[i]) << "at " << i;
}

} // namespace

TEST(QVTokenFieldTest, TakingASelectionOutOfALoadedValueKeepsItsTokensUndoable)
{
    // A press in the selection may start dragging it out: that edit does not pass through the
    // field, so the tokens get their formats beforehand, joined to the last undo step when there
    // is one. The Edit menu's Cut and Delete reach the
    // field as their shortcuts, which the field takes before the window's actions do.
    CommandRegistry::registerStandardCommands();
    const QKeySequence cutKeys = CommandRegistry::shared().command(QVCommands::cut)->shortcut;
    const QKeySequence deleteKeys = CommandRegistry::shared().command(QVCommands::deleteItem)->shortcut;
    const QVFieldProxy a(QStringLiteral("fld-a"));
    const QVFieldProxy b(QStringLiteral("fld-b"));
    const QVTokenPieces value{a, QStringLiteral(" + "), b, QStringLiteral(" + "), a};
    const auto pressInSelectionThenCut = [](QVTokenField& f) {
        const QPoint inSelection = f.cursorRect(f.textCursor()).center() - QPoint(4, 0);
        QTest::mousePress(f.viewport(), Qt::LeftButton, {}, inSelection);
        QTest::mouseRelease(f.viewport(), Qt::LeftButton, {}, inSelection);
        selectTokenFieldRange(f, 3, 6);
        f.cut();
    };
    const struct
    {
        const char* name;
        QString typedFirst;
        std::function<void(QVTokenField&)> takeOut;
    } cases[] = {
        {"a press in the selection, then cut", {}, pressInSelectionThenCut},
        {"typed into, a press in the selection, then cut", QStringLiteral("1"), pressInSelectionThenCut},
        {"typed into, the Edit menu's Cut", QStringLiteral("1"),
         [&](QVTokenField& f) { QTest::keySequence(&f, cutKeys); }},
        {"typed into, the Edit menu's Delete", QStringLiteral("1"),
         [&](QVTokenField& f) { QTest::keySequence(&f, deleteKeys); }},
    };
    // Showing a window on the offscreen platform warns that it cannot size it.
    qvtest::ExpectWarning offscreen{QStringLiteral("This plugin does not support")};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QVWindow window;
        auto* field = new QVTokenField;
        window.setCentralWidget(field);
        window.resize(400, 200);
        window.show();
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        ASSERT_TRUE(window.actionForCommand(QVCommands::cut));
        field->setFocus();
        field->setObjectValue(value);
        QList<QVTokenPieces> states{value};
        if (!c.typedFirst.isEmpty()) {
            QTest::keyClicks(field, c.typedFirst);
            states.append(value + QVTokenPieces{c.typedFirst});
        }
        selectTokenFieldRange(*field, 3, 6);
        c.takeOut(*field);
        QCoreApplication::processEvents();
        QVTokenPieces taken{a, QStringLiteral(" ++ "), a};
        if (!c.typedFirst.isEmpty())
            taken.append(c.typedFirst);
        states.append(taken);
        expectTokenFieldReads(*field, taken);
        // Giving the tokens their formats may be a step of its own that shows no change: each
        // undo and redo goes to the same state or the next one, every token reading right.
        qsizetype state = states.size() - 1;
        while (field->document()->isUndoAvailable()) {
            field->undo();
            if (state > 0 && field->objectValue() != states[state])
                --state;
            SCOPED_TRACE(state);
            expectTokenFieldReads(*field, states[state]);
        }
        EXPECT_EQ(state, 0);
        while (field->document()->isRedoAvailable()) {
            field->redo();
            if (state + 1 < states.size() && field->objectValue() != states[state])
                ++state;
            SCOPED_TRACE(state);
            expectTokenFieldReads(*field, states[state]);
        }
        EXPECT_EQ(state, states.size() - 1);
    }
}

TEST(QVTokenFieldTest, PressingInASelectionOfALoadedValueKeepsWhatCanBeRedone)
{
    const QVFieldProxy a(QStringLiteral("fld-a"));
    const QVFieldProxy b(QStringLiteral("fld-b"));
    const QVTokenPieces value{a, QStringLiteral(" + "), b};
    QVTokenField field;
    field.resize(300, 80);
    field.setObjectValue(value);
    QTest::keyClicks(&field, QStringLiteral("1"));
    field.undo();
    selectTokenFieldRange(field, 0, 3);
    const QPoint inSelection = field.cursorRect(field.textCursor()).center() - QPoint(4, 0);
    QTest::mousePress(field.viewport(), Qt::LeftButton, {}, inSelection);
    QTest::mouseRelease(field.viewport(), Qt::LeftButton, {}, inSelection);
    ASSERT_TRUE(field.document()->isRedoAvailable());
    field.redo();
    expectTokenFieldReads(field, {a, QStringLiteral(" + "), b, QStringLiteral("1")});
    field.undo();
    expectTokenFieldReads(field, value);
}

// The standard menu's Cut and Delete take tokens out of a loaded value as one undoable step,
// also with something to redo, and leave the earlier steps to undo.
TEST(QVTokenFieldTest, TheStandardMenusCutAndDeleteKeepWhatCanBeUndone)
{
    const QVFieldProxy a(QStringLiteral("fld-a"));
    const QVFieldProxy b(QStringLiteral("fld-b"));
    const QVTokenPieces value{a, QStringLiteral(" + "), b, QStringLiteral(" + "), a};
    // Opening a menu on the offscreen platform warns that it cannot raise it or grab the keys.
    qvtest::ExpectWarning offscreen{QStringLiteral("This plugin does not support")};
    for (const QString& action : {QStringLiteral("edit-cut"), QStringLiteral("edit-delete")}) {
        SCOPED_TRACE(action.toStdString());
        QVTokenField field;
        field.resize(400, 80);
        field.setObjectValue(value);
        // Two steps (typed apart), the second undone: one to undo, one to redo.
        QTest::keyClicks(&field, QStringLiteral("1"));
        QTest::keyClick(&field, Qt::Key_Home);
        QTest::keyClicks(&field, QStringLiteral("2"));
        field.undo();
        ASSERT_TRUE(field.document()->isRedoAvailable());
        ASSERT_TRUE(field.document()->isUndoAvailable());
        selectTokenFieldRange(field, 3, 6);
        QTextCursor at(field.document());
        at.setPosition(3);
        const QPoint inSelection = field.cursorRect(at).center();
        // The menu pops up and the event returns: the action is chosen from the open menu.
        QContextMenuEvent event(QContextMenuEvent::Mouse, inSelection, field.viewport()->mapToGlobal(inSelection));
        QCoreApplication::sendEvent(field.viewport(), &event);
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        ASSERT_TRUE(menu);
        bool chosen = false;
        for (QAction* item : menu->actions())
            if (item->objectName() == action && item->isEnabled()) {
                item->trigger();
                chosen = true;
            }
        menu->close();
        QCoreApplication::processEvents();
        ASSERT_TRUE(chosen);
        expectTokenFieldReads(field, {a, QStringLiteral(" ++ "), a, QStringLiteral("1")});
        ASSERT_TRUE(field.document()->isUndoAvailable());
        while (field.document()->isUndoAvailable() && field.objectValue() != value + QVTokenPieces{QStringLiteral("1")})
            field.undo();
        expectTokenFieldReads(field, value + QVTokenPieces{QStringLiteral("1")});
        ASSERT_TRUE(field.document()->isUndoAvailable()) << "the typing before is still undoable";
        field.undo();
        expectTokenFieldReads(field, value);
    }
}

TEST(QVTokenFieldTest, ALoadedValueDrawsLikeOneBuiltPieceByPiece)
{
    const QVFieldProxy a(QStringLiteral("fld-a"));
    const QVFieldProxy b(QStringLiteral("fld-b"));
    QVTokenPieces wrapped;
    for (int i = 0; i < 12; ++i)
        wrapped << (i % 2 ? QVTokenPiece(b) : QVTokenPiece(a)) << QStringLiteral(" + ");
    const struct
    {
        const char* name;
        QVTokenPieces value;
        int width;
        std::pair<int, int> selection;
    } cases[] = {
        {"tokens only", {a, b, a}, 300, {3, 3}},
        {"text only", {QStringLiteral("1 + 2 * (3 - 4)")}, 300, {15, 15}},
        {"mixed", {QStringLiteral("SUM( "), a, QStringLiteral(" * 2 + "), b, QStringLiteral(" )")}, 300, {16, 16}},
        {"wrapped lines", wrapped, 160, {48, 48}},
        {"a selection over tokens and text", {QStringLiteral("SUM( "), a, QStringLiteral(" * 2 + "), b}, 300, {3, 14}},
    };
    NamingDelegate delegate;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QVTokenField loaded;
        loaded.setDelegate(&delegate);
        loaded.resize(c.width, 90);
        loaded.setObjectValue(c.value);
        selectTokenFieldRange(loaded, c.selection.first, c.selection.second);
        QVTokenField stepwise;
        stepwise.setDelegate(&delegate);
        stepwise.resize(c.width, 90);
        buildTokenFieldStepwise(stepwise, c.value);
        selectTokenFieldRange(stepwise, c.selection.first, c.selection.second);
        EXPECT_EQ(loaded.grab().toImage(), stepwise.grab().toImage());
        if (c.name == std::string_view("wrapped lines"))
            saveLightAndDarkScreenshots(&loaded, QStringLiteral("token-field-loaded-wrapped"));
        loaded.setPalette(darkPaletteForScreenshots());
        stepwise.setPalette(darkPaletteForScreenshots());
        EXPECT_EQ(loaded.grab().toImage(), stepwise.grab().toImage());
    }
}
