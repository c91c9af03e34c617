// The token field: tokens as single characters, their pieces read back in any range, the
// clipboard form, and completions that never make a token from typing alone.
#include "widgets/QVTokenField.h"

#include "DarkPalette.h"
#include "TestSupport.h"

#include "model/QVPasteboardTypes.h"

#include <QtCore/QMimeData>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QCompleter>

#include <gtest/gtest.h>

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
