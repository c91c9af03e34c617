#include "RecordEditorFixture.h"

#include "model/QVLayoutItem.h"
#include "model/UniformStyledText.h"
#include "recordeditor/KBLinedTextView.h"
#include "recordeditor/NoteFieldEntryWindowController.h"
#include "recordeditor/NoteLineGroups.h"
#include "utilities/Base64Additions.h"

#include <QtGui/QTextBlock>
#include <QtGui/QTextCursor>
#include <QtGui/QTextDocument>
#include <QtGui/QTextFrame>

// A note of very many short lines, shown a few lines to a paragraph in the note window: what
// Save stores of it is what it stored when each line was a paragraph of its own.
class NoteLineGroupsTest : public RecordEditorFixture
{
protected:
    std::shared_ptr<QVField> noteField(bool plain)
    {
        auto made = field(QStringLiteral("note"), QStringLiteral("Story"));
        made->setValueForKey(QStringLiteral("isPlainTextNote"), plain);
        EXPECT_TRUE(made->save());
        return made;
    }

    NoteFieldEntryWindowController* open(RecordEditViewController& editor, const std::shared_ptr<QVFormEntry>& r,
                                         const std::shared_ptr<QVField>& f)
    {
        editor.showNoteFieldEditor(r, f);
        drainEvents();
        return editor.noteWindows() ? editor.noteWindows()->value(NoteFieldEntryWindowController::registryKey(r, f))
                                    : nullptr;
    }

    static void close(NoteFieldEntryWindowController* note)
    {
        note->window()->close();
        drainEvents();
    }

    // The html of the styled copy stored for `f`.
    static QString storedHtml(const std::shared_ptr<QVFormEntry>& r, const std::shared_ptr<QVField>& f)
    {
        const QString stored = r->values().value(QVFormEntry::attributedValueKey(f->documentID())).toString();
        return QVLayoutItem::styledHtmlOfArchive(
            QVLayoutItem::styledTextArchiveFromData(Base64Additions::decodeBase64ForString(stored)));
    }

    // The html written of `plain` set paragraph for paragraph in the formats `shown` holds:
    // what the window stored before it grouped lines.
    static QString paragraphHtml(const QTextDocument& shown, const QString& plain)
    {
        QTextDocument text;
        text.setDefaultFont(shown.defaultFont());
        text.setDocumentMargin(shown.documentMargin());
        text.rootFrame()->setFrameFormat(shown.rootFrame()->frameFormat());
        QTextCursor cursor(&text);
        cursor.setBlockFormat(shown.begin().blockFormat());
        cursor.setBlockCharFormat(shown.begin().charFormat());
        cursor.insertText(plain, shown.begin().begin().fragment().charFormat());
        return UniformStyledText::html(text).value_or(QString());
    }
};

// Plain and styled notes of many lines, opened as an import leaves them and again after Save:
// shown grouped, stored exactly, and the styled copy the same html as when each line was its
// own paragraph; a word typed, and a line break typed, are kept; nothing of the loading undoes.
TEST_F(NoteLineGroupsTest, ANoteOfManyLinesIsShownGroupedAndStoredAsItsParagraphs)
{
    const QString lines = QStringLiteral("Day\tplace <&> \"weather\"\n\n");
    const QString many = lines.repeated(NoteLineGroups::kManyLines / 2 + 10);
    const QString longLine = QStringLiteral("word ").repeated(NoteLineGroups::kGroupLength / 4);
    struct Case
    {
        const char* name;
        bool plainNote;
        QString note;
        bool grouped;
    };
    const Case cases[] = {
        {"a plain-text note", true, many, true},
        {"a styled note", false, many, true},
        {"lines with a long line among them", false, many + longLine + u'\n' + many, true},
        {"lines ended by carriage returns too", false, many + QStringLiteral("x\r\ny\r\n") + many, true},
        {"a note of few lines", false, lines.repeated(20), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto story = noteField(c.plainNote);
        auto r = record({{story->documentID(), c.note}});
        auto editor = editorFor(r);
        auto* note = open(*editor, r, story);
        ASSERT_TRUE(note);
        QTextDocument* shown = note->textView()->document();
        EXPECT_EQ(note->lineGroups().isGrouped(), c.grouped);
        if (c.grouped) {
            EXPECT_LT(shown->blockCount(), int(c.note.count(u'\n')) / 4) << "a few lines to a paragraph";
        }
        EXPECT_TRUE(note->plainText() == QString(c.note).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
        EXPECT_FALSE(shown->isUndoAvailable()) << "the loading is not undone";

        // A word typed at the start, then Save: the note exactly, and its lines as paragraphs.
        QTextCursor caret(shown);
        caret.insertText(QStringLiteral("Rain "));
        note->textView()->setTextCursor(caret);
        ASSERT_TRUE(note->saveNote());
        const QString typed = QStringLiteral("Rain ") + QString(c.note).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        EXPECT_TRUE(r->valueForField(story).toString() == typed);
        const QString html = storedHtml(r, story);
        EXPECT_TRUE(html == paragraphHtml(*shown, typed)) << "the styled copy as each line its own paragraph";
        shown->undo();
        EXPECT_TRUE(note->plainText() == QString(c.note).replace(QStringLiteral("\r\n"), QStringLiteral("\n")))
            << "the typed word undoes";
        shown->redo();
        close(note);

        // Opened again from what Save stored: grouped as before, the note as saved.
        note = open(*editor, r, story);
        ASSERT_TRUE(note);
        EXPECT_EQ(note->lineGroups().isGrouped(), c.grouped);
        EXPECT_TRUE(note->plainText() == typed);
        close(note);
    }
}

// A styled note of many lines with a bold word: the word keeps its weight and every line is
// stored as a paragraph of its own, as Qt's html of the text; a line break typed with
// Shift+Return into it is stored as a line break of the note.
TEST_F(NoteLineGroupsTest, AStyledWordInAGroupedNoteIsStoredWithItsLinesAsParagraphs)
{
    auto story = noteField(false);
    const QString note = QStringLiteral("a line\n").repeated(NoteLineGroups::kManyLines + 5);
    auto r = record({{story->documentID(), note}});
    auto editor = editorFor(r);
    auto* window = open(*editor, r, story);
    ASSERT_TRUE(window);
    ASSERT_TRUE(window->lineGroups().isGrouped());
    QTextDocument* shown = window->textView()->document();
    QTextCursor cursor(shown);
    cursor.setPosition(9);
    cursor.insertText(QString(QChar::LineSeparator)); // Shift+Return inside the second line
    cursor.setPosition(0);
    cursor.setPosition(1, QTextCursor::KeepAnchor);
    QTextCharFormat heavy;
    heavy.setFontWeight(QFont::Bold);
    cursor.mergeCharFormat(heavy);
    ASSERT_TRUE(window->saveNote());
    QString expected = note;
    expected.insert(9, u'\n');
    EXPECT_TRUE(r->valueForField(story).toString() == expected);
    QTextDocument read;
    read.setHtml(storedHtml(r, story));
    EXPECT_TRUE(read.toPlainText() == expected) << "every line stored";
    EXPECT_EQ(read.blockCount(), int(expected.count(u'\n')) + 1) << "each line a paragraph";
    EXPECT_EQ(read.begin().begin().fragment().charFormat().fontWeight(), QFont::Bold);
    EXPECT_NE(read.begin().next().begin().fragment().charFormat().fontWeight(), QFont::Bold);
    EXPECT_FALSE(window->lineGroups().isGrouped()) << "its lines are paragraphs again";
    close(window);
    window = open(*editor, r, story);
    ASSERT_TRUE(window);
    EXPECT_TRUE(window->plainText() == expected);
    EXPECT_EQ(window->textView()->document()->begin().begin().fragment().charFormat().fontWeight(), QFont::Bold);
    close(window);
}
