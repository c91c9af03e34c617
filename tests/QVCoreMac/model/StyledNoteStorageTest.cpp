// A styled note as the record stores it: a note without styling, however many lines it has,
// takes little more room than its plain text, and reads back as Qt's own html would give it,
// through the record and through any reader of the stored html.
#include "ModelFixture.h"

#include "model/QVField.h"
#include "model/QVForm.h"
#include "model/QVFormEntry.h"
#include "model/QVLayoutItem.h"
#include "model/UniformStyledText.h"
#include "utilities/Base64Additions.h"
#include "utilities/IcuSupport.h"

#include <QtGui/QTextCursor>
#include <QtGui/QTextDocument>
#include <QtGui/QTextFrame>

#include <functional>

namespace {

class StyledNoteStorage : public ModelFixture
{
protected:
    void SetUp() override
    {
        ModelFixture::SetUp();
        form = newModel<QVForm>();
        note = addField(form, QStringLiteral("note"));
        record = newRecord(form);
    }

    QString storedArchive() const
    {
        return record->values()
            .value(QVFormEntry::attributedValueKey(note->documentID()))
            .toString();
    }

    // What Qt's own writer and reader make of `text`: what every reader met before.
    static QString qtRoundTrip(const QTextDocument& text)
    {
        QTextDocument back;
        back.setHtml(text.toHtml());
        return back.toHtml();
    }

    std::shared_ptr<QVForm> form;
    std::shared_ptr<QVField> note;
    std::shared_ptr<QVFormEntry> record;
};

// As the note window shows a note: the text in the note font, then typed into.
void fill(QTextDocument& text, const QString& plain,
          const std::function<void(QTextCursor&)>& typing)
{
    text.setDefaultFont(QFont(QStringLiteral("Helvetica Neue"), 14));
    text.setPlainText(plain);
    QTextCursor cursor(&text);
    cursor.movePosition(QTextCursor::End);
    if (typing)
        typing(cursor);
}

// The inset the note window gives its text.
void withWindowMargins(QTextCursor& cursor)
{
    QTextDocument& text = *cursor.document();
    text.setDocumentMargin(0);
    QTextFrameFormat frame = text.rootFrame()->frameFormat();
    frame.setLeftMargin(20);
    frame.setRightMargin(20);
    frame.setTopMargin(17);
    frame.setBottomMargin(17);
    text.rootFrame()->setFrameFormat(frame);
}

} // namespace

// The note window sets its text inside margins of its own; they go along with the note, and
// the note still reads back without parsing every line.
TEST_F(StyledNoteStorage, ANoteOfManyLinesIsStoredNearItsPlainSize)
{
    // Each empty line is a paragraph of its own: its style stands once in the style sheet, as
    // the other paragraphs' does, not written out again on each.
    struct Shape
    {
        const char* name;
        QString line;
        int tenthsOfPlain; // the styled copy's most size, in tenths of the plain text's
    };
    const Shape shapes[] = {
        {"lines of words", QStringLiteral("a few words on a line of a long note\n"), 17},
        {"short lines, an empty line after each", QStringLiteral("Line 12345\n\n"), 60},
    };
    for (const Shape& shape : shapes) {
        SCOPED_TRACE(shape.name);
        record = newRecord(form);
        QTextDocument text;
        fill(text, shape.line.repeated(20000), [](QTextCursor& cursor) {
            withWindowMargins(cursor);
            cursor.insertText(QStringLiteral("x"));
        });
        record->setValue(text.toPlainText(), note);
        record->setAttributedText(&text, note);
        const qsizetype plain = record->values().value(note->documentID()).toString().size();
        // Base64 alone makes four characters of three bytes.
        EXPECT_LT(storedArchive().size(), plain * shape.tenthsOfPlain / 10)
            << "the styled copy (" << storedArchive().size() << ") beside the plain text (" << plain
            << ")";
        const QString html =
            QVLayoutItem::styledHtmlOfArchive(QVLayoutItem::styledTextArchiveFromData(
                Base64Additions::decodeBase64ForString(storedArchive())));
        EXPECT_TRUE(UniformStyledText::read(html, text.toPlainText()))
            << "read without parsing every line";
        const auto back = record->attributedValueForField(note);
        ASSERT_TRUE(back);
        EXPECT_EQ(back->toPlainText(), text.toPlainText());
        EXPECT_EQ(qtRoundTrip(*back), qtRoundTrip(text));

        // Stored again unchanged, it writes nothing; one more character, and it is written.
        IcuSupport::ManualClock clock(
            QDateTime::fromString(QStringLiteral("2026-03-04T05:06:07.000Z"), Qt::ISODateWithMs));
        const QDateTime stamped = record->dateModified();
        clock.advance(1000);
        record->setAttributedText(back.get(), note);
        EXPECT_EQ(record->dateModified(), stamped) << "the same text again";
        QTextCursor(back.get()).insertText(QStringLiteral("y"));
        record->setAttributedText(back.get(), note);
        EXPECT_NE(record->dateModified(), stamped) << "an edited text";
        EXPECT_EQ(record->values().value(note->documentID()).toString(), back->toPlainText());
        EXPECT_EQ(record->attributedValueForField(note)->toPlainText(), back->toPlainText());

        // As the window's notes were once stored: the margins' table left out of the head, its
        // closing tags still in the tail. Read as fast, as the html reader reads it.
        const qsizetype table = html.indexOf(QStringLiteral("<table"));
        ASSERT_GT(table, 0);
        QString earlier = html;
        earlier.remove(table, html.indexOf(QStringLiteral("<p"), table) - table);
        QTextDocument withoutMargins;
        withoutMargins.setHtml(earlier);
        const auto earlierBack = UniformStyledText::read(earlier, text.toPlainText());
        ASSERT_TRUE(earlierBack) << "read without parsing every line";
        EXPECT_EQ(earlierBack->toPlainText(), text.toPlainText());
        EXPECT_EQ(qtRoundTrip(*earlierBack), qtRoundTrip(withoutMargins));

        // As notes were once stored: every empty paragraph with its style written out, which Qt
        // writes. Read as fast, as the html reader reads it.
        const qsizetype rule = html.indexOf(QStringLiteral("p.e {"));
        if (rule < 0)
            continue;
        const qsizetype ruleEnd = html.indexOf(QStringLiteral("}\n"), rule);
        ASSERT_GT(ruleEnd, rule);
        const QString style = html.mid(rule + 5, ruleEnd - rule - 5);
        EXPECT_TRUE(style.contains(QStringLiteral("-qt-paragraph-type:empty")));
        QString spelledOut = html;
        spelledOut.remove(rule, ruleEnd + 2 - rule);
        spelledOut.replace(QStringLiteral("<p class=\"e\">"),
                           QStringLiteral("<p style=\"%1\">").arg(style));
        QTextDocument byQt;
        byQt.setHtml(spelledOut);
        const auto spelledOutBack = UniformStyledText::read(spelledOut, text.toPlainText());
        ASSERT_TRUE(spelledOutBack) << "read without parsing every line";
        EXPECT_EQ(spelledOutBack->toPlainText(), text.toPlainText());
        EXPECT_EQ(byQt.toPlainText(), text.toPlainText());
    }
}

// Texts with the characters html treats apart, empty lines at either end, a line break inside
// a paragraph, and the styles a whole note may carry: the record reads each back as Qt's html
// would, and so does a reader of the stored html alone. Saving it again unchanged writes
// nothing.
TEST_F(StyledNoteStorage, UnstyledNotesReadBackAsQtsHtmlWouldGiveThem)
{
    IcuSupport::ManualClock clock(
        QDateTime::fromString(QStringLiteral("2026-03-04T05:06:07.000Z"), Qt::ISODateWithMs));
    const auto bold = [](QTextCursor& cursor) {
        cursor.select(QTextCursor::Document);
        QTextCharFormat format;
        format.setFontWeight(QFont::Bold);
        format.setForeground(Qt::darkRed);
        cursor.mergeCharFormat(format);
    };
    const auto typedInNoteFont = [](QTextCursor& cursor) {
        QTextCharFormat format;
        format.setFont(QFont(QStringLiteral("Helvetica Neue"), 14));
        cursor.mergeCharFormat(format);
        cursor.insertText(QStringLiteral("typed"));
    };
    const auto centred = [](QTextCursor& cursor) {
        cursor.select(QTextCursor::Document);
        QTextBlockFormat format;
        format.setAlignment(Qt::AlignHCenter);
        cursor.mergeBlockFormat(format);
    };
    const auto lineBreak = [](QTextCursor& cursor) {
        cursor.insertText(QString(QChar::LineSeparator) + QStringLiteral("after a break"));
    };
    struct Case
    {
        const char* name;
        QString plain;
        std::function<void(QTextCursor&)> typing;
    };
    const Case cases[] = {
        {"markup characters", QStringLiteral("<b>not bold</b> & \"quoted\" 'single'\n\ta tab"), {}},
        {"spaces", QStringLiteral("  two leading,  two inside, two trailing  "), {}},
        {"empty lines", QStringLiteral("\n\nmiddle\n\n\nend\n\n"), {}},
        {"not ASCII", QStringLiteral("Émile ça 東京 \U0001F600\u00A0non-breaking"), {}},
        {"one character", QStringLiteral("x"), {}},
        {"empty", QString(), {}},
        {"bold red", QStringLiteral("first\nsecond"), bold},
        {"typed in the note font", QStringLiteral("start\n"), typedInNoteFont},
        {"centred", QStringLiteral("one\ntwo"), centred},
        {"line break", QStringLiteral("one"), lineBreak},
        {"in the window's margins", QStringLiteral("one\n\nthree"), withWindowMargins},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        record = newRecord(form);
        QTextDocument text;
        fill(text, c.plain, c.typing);
        record->setValue(text.toPlainText(), note);
        record->setAttributedText(&text, note);
        const auto back = record->attributedValueForField(note);
        ASSERT_TRUE(back);
        const QString expected = qtRoundTrip(text);
        EXPECT_EQ(back->toPlainText(), text.toPlainText());
        EXPECT_EQ(qtRoundTrip(*back), expected);
        const auto byHtml = QVLayoutItem::styledTextFromArchivedData(
            Base64Additions::decodeBase64ForString(storedArchive()));
        ASSERT_TRUE(byHtml);
        EXPECT_EQ(byHtml->toHtml(), expected);

        const QDateTime stamped = record->dateModified();
        clock.advance(1000);
        record->setAttributedText(back.get(), note);
        EXPECT_EQ(record->dateModified(), stamped) << "the same text again";
    }
}

// The plain text stored beside a styled text is made of the text's raw characters: it must be
// what toPlainText gives, less the places of images, whatever the text holds.
TEST_F(StyledNoteStorage, StoredPlainTextIsThePlainTextWithoutObjects)
{
    QTextDocument text;
    QTextCursor cursor(&text);
    cursor.insertText(QStringLiteral("a\u00A0b") + QChar(QChar::LineSeparator) + QStringLiteral("c"));
    cursor.insertBlock();
    cursor.insertImage(QStringLiteral("picture.png"));
    cursor.insertText(QStringLiteral("after the image"));
    cursor.insertTable(2, 2);
    cursor.insertText(QStringLiteral("in a cell"));
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(QStringLiteral("\nlast line"));
    QString expected = text.toPlainText();
    expected.remove(QChar(QChar::ObjectReplacementCharacter));
    EXPECT_EQ(QVFormEntry::storedPlainText(text.toRawText()), expected);
    EXPECT_EQ(QVFormEntry::storedPlainText(QString()), QString());
    record->setAttributedText(&text, note);
    EXPECT_EQ(record->values().value(note->documentID()).toString(), expected);
}
