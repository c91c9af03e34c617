#include "RecordEditorFixture.h"

#include "base/CommandRegistry.h"
#include "base/QVWindow.h"
#include "model/QVLayoutItem.h"
#include "model/UniformStyledText.h"
#include "recordeditor/KBLinedTextView.h"
#include "recordeditor/LinesView.h"
#include "recordeditor/NoteCellController.h"
#include "recordeditor/NoteFieldEntryWindowController.h"
#include "recordeditor/NoteSoftBreaks.h"
#include "recordeditor/RecordEditorLogic.h"
#include "utilities/Base64Additions.h"

#include "foundation/DispatchQueue.h"
#include "foundation/Progress.h"
#include "foundation/Scheduler.h"

#include <QtCore/QMimeData>
#include <QtGui/QClipboard>
#include <QtGui/QFontDatabase>
#include <QtGui/QAbstractTextDocumentLayout>
#include <QtGui/QTextBlock>
#include <QtGui/QTextCursor>
#include <QtGui/QTextDocument>
#include <QtTest/QTest>
#include <QtWidgets/QFontDialog>
#include <QtWidgets/QMenu>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QTextEdit>

#include <future>

// Note rows in the record editor and the note window they open.
class NoteRows : public RecordEditorFixture
{
protected:
    std::shared_ptr<QVField> noteField(const QString& name, bool plain)
    {
        auto made = field(QStringLiteral("note"), name);
        made->setValueForKey(QStringLiteral("isPlainTextNote"), plain);
        EXPECT_TRUE(made->save());
        return made;
    }

    // Opens the note window of `r`'s `f` from `editor`'s note row.
    NoteFieldEntryWindowController* open(RecordEditViewController& editor,
                                         const std::shared_ptr<QVFormEntry>& r,
                                         const std::shared_ptr<QVField>& f)
    {
        editor.showNoteFieldEditor(r, f);
        drainEvents();
        return editor.noteWindows() ? editor.noteWindows()->value(
                                          NoteFieldEntryWindowController::registryKey(r, f))
                                    : nullptr;
    }

    static void type(NoteFieldEntryWindowController* note, const QString& text)
    {
        QTextCursor cursor = note->textView()->textCursor();
        cursor.movePosition(QTextCursor::End);
        cursor.insertText(text);
        note->textView()->setTextCursor(cursor);
    }
};

TEST_F(NoteRows, TheRowShowsTheNoteGrowsForStyledTextAndOpensOneWindowPerRecordAndField)
{
    auto plain = noteField(QStringLiteral("Tasting notes"), true);
    auto styled = noteField(QStringLiteral("Story"), false);
    auto required = noteField(QStringLiteral("Required note"), true);
    required->setValueForKey(QStringLiteral("isRequired"), true);
    ASSERT_TRUE(required->save());
    QTextDocument story;
    story.setPlainText(QStringLiteral("Crisp and sweet"));
    auto r = record({{plain->documentID(), QStringLiteral("Crisp and sweet")},
                     {styled->documentID(), QStringLiteral("Crisp and sweet")},
                     {QVFormEntry::attributedValueKey(styled->documentID()),
                      Base64Additions::encodeBase64ForData(QVLayoutItem::archivedStyledText(story))},
                     {required->documentID(), QStringLiteral("   ")}});
    auto other = record({});
    auto editor = editorFor(r);
    const QStringList names = rowNames(*editor);
    const int plainRow = int(names.indexOf(plain->name()));
    const int styledRow = int(names.indexOf(styled->name()));
    const int requiredRow = int(names.indexOf(required->name()));
    auto plainNote = rowAt<NoteCellController>(*editor, plainRow);
    auto styledNote = rowAt<NoteCellController>(*editor, styledRow);
    ASSERT_TRUE(plainNote && styledNote);
    EXPECT_EQ(valueCell(*editor, plainRow)->textView->toPlainText(), QStringLiteral("Crisp and sweet"));
    EXPECT_EQ(valueCell(*editor, styledRow)->textView->toPlainText(), QStringLiteral("Crisp and sweet"));
    // The same text measures the same; the styled one gets 15 points more.
    const auto table = editor->tableView();
    EXPECT_EQ(*styledNote->heightOfRow(table, styledRow) - *plainNote->heightOfRow(table, plainRow), 15);
    // A blank required note marks its label.
    editor->cellWidget(requiredRow, 0);
    auto requiredRowController = rowAt<NoteCellController>(*editor, requiredRow);
    auto* label = requiredRowController->labelCell()->findChild<RecordFieldLabel*>();
    ASSERT_TRUE(label);
    EXPECT_TRUE(label->requiredMarker());
    // A value that is no text is not measured: the label height plus 12, or the row height.
    NoteCellController::HeightInput number;
    number.name = QStringLiteral("Note");
    number.value = 42;
    number.tableRowHeight = 28;
    EXPECT_EQ(NoteCellController::rowHeight(number), 28);
    number.tableRowHeight = 1;
    EXPECT_GT(NoteCellController::rowHeight(number), 12);

    // The accessory opens the window on the next turn; asking again brings back the same one.
    valueCell(*editor, plainRow)->accessoryButton->click();
    EXPECT_FALSE(editor->noteWindows() && !editor->noteWindows()->isEmpty()) << "not before the next turn";
    drainEvents();
    NoteFieldEntryWindowController* first = editor->noteWindows()->value(NoteFieldEntryWindowController::registryKey(r, plain));
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->window()->isVisible());
    EXPECT_EQ(first->window()->parentWidget(), editor->view()->window()) << "kept above its opener";
    EXPECT_EQ(first->titleLabel()->text(), QStringLiteral("Tasting notes - Fruit"));
    EXPECT_EQ(open(*editor, r, plain), first);
    auto* second = open(*editor, r, styled);
    auto* third = open(*editor, other, plain);
    EXPECT_NE(second, first);
    EXPECT_NE(third, first);
    EXPECT_EQ(editor->noteWindows()->size(), 3);
    EXPECT_FALSE(first->fontButtonBox()->isVisibleTo(first->window())) << "plain notes have no font box";
    EXPECT_TRUE(second->fontButtonBox()->isVisibleTo(second->window()));
    third->window()->close();
    drainEvents();
    EXPECT_EQ(editor->noteWindows()->size(), 2) << "a closed window leaves the registry";

    // Saving in the window updates the row's text and height without rebuilding the table.
    first->textView()->selectAll();
    first->textView()->textCursor().insertText(QStringLiteral("Crisp\nsweet\nand a little sharp"));
    const double before = *plainNote->heightOfRow(table, plainRow);
    ASSERT_TRUE(first->saveNote());
    drainEvents();
    EXPECT_EQ(rowAt<NoteCellController>(*editor, plainRow), plainNote) << "the same row";
    EXPECT_EQ(valueCell(*editor, plainRow)->textView->toPlainText(),
              QStringLiteral("Crisp\nsweet\nand a little sharp"));
    EXPECT_GT(*plainNote->heightOfRow(table, plainRow), before);
    EXPECT_EQ(storedValues(r).value(plain->documentID()).toString(),
              QStringLiteral("Crisp\nsweet\nand a little sharp"));
    saveLightAndDarkScreenshots(editor->view(), QStringLiteral("note-rows"));
}

TEST_F(NoteRows, CountsFontsAndPlainPaste)
{
    auto plain = noteField(QStringLiteral("Notes"), true);
    auto styled = noteField(QStringLiteral("Story"), false);
    auto r = record({{plain->documentID(), QStringLiteral("Picked in October")}});
    auto editor = editorFor(r);

    auto* note = open(*editor, r, styled);
    ASSERT_TRUE(note);
    struct CountCase
    {
        const char* text;
        const char* label;
    };
    const CountCase counts[] = {
        {"", "0 Words, 0 Characters"},  {"a", "1 Word, 1 Character"},
        {"ab", "1 Word, 2 Characters"}, {"a b", "2 Words, 3 Characters"},
        {"   ", "0 Words, 0 Characters"},
    };
    for (const auto& c : counts) {
        note->textView()->setPlainText(QString::fromUtf8(c.text));
        EXPECT_EQ(note->wordCountLabel()->text(), QString::fromUtf8(c.label)) << c.text;
    }

    // Fonts: a plain note with text opens in the system font; an empty one in the note font.
    auto* withText = open(*editor, r, plain);
    EXPECT_EQ(withText->attributedText()->defaultFont().family(),
              QFontDatabase::systemFont(QFontDatabase::GeneralFont).family());
    const QString family = QFontDatabase::families().value(0);
    ASSERT_FALSE(family.isEmpty());
    settings()->setObject(family, QStringLiteral("font_name_notes"));
    settings()->setFloat(17, QStringLiteral("font_size_notes"));
    EXPECT_EQ(NoteFieldEntryWindowController::noteFont(settings()).family(), family);
    EXPECT_EQ(NoteFieldEntryWindowController::noteFont(settings()).pointSize(), 17);
    settings()->setFloat(0, QStringLiteral("font_size_notes"));
    EXPECT_EQ(NoteFieldEntryWindowController::noteFont(settings()).pointSize(), 14);
    settings()->setObject(QStringLiteral("No Such Font Family"), QStringLiteral("font_name_notes"));
    EXPECT_EQ(NoteFieldEntryWindowController::noteFont(settings()).family(), QStringLiteral("Helvetica Neue"));
    EXPECT_EQ(NoteFieldEntryWindowController::noteFont(nullptr).pointSize(), 14);

    // The font panel stores the note font and leaves the open note as it is.
    const QFont shown = note->attributedText()->defaultFont();
    note->changeFont();
    ASSERT_TRUE(note->fontDialog());
    EXPECT_TRUE(note->fontDialog()->isVisible());
    EXPECT_FALSE(note->fontDialog()->isModal());
    note->fontDialog()->setCurrentFont(QFont(family, 16));
    note->fontDialog()->accept();
    EXPECT_EQ(settings()->objectForKey(QStringLiteral("font_name_notes")).toString(), family);
    EXPECT_EQ(settings()->floatForKey(QStringLiteral("font_size_notes")), 16);
    EXPECT_EQ(note->attributedText()->defaultFont(), shown);

    // Paste as plain text: trimmed, in place of the selection; nothing without text.
    note->textView()->setPlainText(QStringLiteral("one two"));
    QTextCursor cursor = note->textView()->textCursor();
    cursor.setPosition(4);
    cursor.setPosition(7, QTextCursor::KeepAnchor);
    note->textView()->setTextCursor(cursor);
    auto* data = new QMimeData;
    data->setText(QStringLiteral("  x\n"));
    QGuiApplication::clipboard()->setMimeData(data);
    note->pasteAsPlainText();
    EXPECT_EQ(note->textView()->toPlainText(), QStringLiteral("one x"));
    QGuiApplication::clipboard()->setMimeData(new QMimeData);
    note->pasteAsPlainText();
    EXPECT_EQ(note->textView()->toPlainText(), QStringLiteral("one x"));
    note->insertDate();
    EXPECT_GT(note->textView()->toPlainText().size(), 5);
}

// A long note is counted once typing pauses, away from the keys: a typed key leaves the count
// as it was, and the count that follows is of the text as it then is.
TEST_F(NoteRows, ALongNoteIsCountedOnceTypingPauses)
{
    qv::ManualScheduler clock;
    qv::SchedulerOverride useClock(clock);
    auto styled = noteField(QStringLiteral("Story"), false);
    // 6 words and 22 characters a line, 132,000 characters in all.
    const QString text = QStringLiteral("a few words on a line\n").repeated(6000);
    auto r = record({{styled->documentID(), text}});
    auto editor = editorFor(r);
    auto* note = open(*editor, r, styled);
    ASSERT_TRUE(note);
    const auto countShown = [&](const QString& expected) {
        clock.advance(std::chrono::milliseconds(300));
        return QTest::qWaitFor([&] { return note->wordCountLabel()->text() == expected; }, 30000);
    };
    const QString opened = NoteFieldEntryWindowController::wordCountText(36000, 132000);
    EXPECT_TRUE(countShown(opened)) << note->wordCountLabel()->text().toStdString();

    type(note, QStringLiteral("x"));
    clock.advance(std::chrono::milliseconds(200));
    type(note, QStringLiteral(" more"));
    drainEvents();
    EXPECT_EQ(note->wordCountLabel()->text(), opened) << "counted while typing";
    EXPECT_TRUE(countShown(NoteFieldEntryWindowController::wordCountText(36002, 132006)))
        << note->wordCountLabel()->text().toStdString();
}
// A paragraph of many thousands of characters is shown split into paragraphs of its words,
// breaks the note never holds: the count, a copy and every save leave them out, an edit that
// removes one leaves a line break typed in its place alone, and a note whose styles come to
// differ is stored with the paragraph whole.
TEST_F(NoteRows, ALongParagraphIsShownSplitAndStoredWhole)
{
    auto styled = noteField(QStringLiteral("Story"), false);
    const QString paragraph = QStringLiteral("one long paragraph of words ").repeated(700);
    const QString text = paragraph + QStringLiteral("\nand a line of its own");
    auto r = record({{styled->documentID(), text}});
    auto editor = editorFor(r);
    auto* note = open(*editor, r, styled);
    ASSERT_TRUE(note);
    QTextDocument* shown = note->textView()->document();
    const QList<int> breaks = note->softBreaks().positions();
    ASSERT_GE(breaks.size(), 4) << "the paragraph is shown in parts";
    EXPECT_EQ(shown->blockCount(), breaks.size() + 2);
    for (QTextBlock block = shown->begin(); block.isValid(); block = block.next())
        EXPECT_LE(block.length() - 1, NoteSoftBreaks::kLongParagraph);
    EXPECT_TRUE(note->plainText() == text);
    EXPECT_TRUE(shown->findBlock(breaks[0]).text().endsWith(u' ')) << "split after a word";

    // A copy across a break holds the words alone.
    QTextCursor across(shown);
    across.setPosition(breaks[0] - 10);
    across.setPosition(breaks[0] + 11, QTextCursor::KeepAnchor);
    note->textView()->setTextCursor(across);
    note->textView()->copy();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), text.mid(breaks[0] - 10, 20));

    // Backspace at the start of a part takes the break away; a line break typed there is the
    // user's own and stays.
    QTextCursor caret(shown);
    caret.setPosition(breaks[1] + 1);
    caret.deletePreviousChar();
    caret.insertText(QStringLiteral("\n"));
    const qsizetype typedAt = breaks[1] - 1; // one break before it in the text shown
    QString expected = text;
    expected.insert(typedAt, u'\n');
    EXPECT_TRUE(note->plainText() == expected);
    ASSERT_TRUE(note->saveNote());
    EXPECT_TRUE(r->valueForField(styled).toString() == expected) << "stored as typed";
    auto readBack = r->attributedValueForField(styled);
    ASSERT_TRUE(readBack);
    EXPECT_TRUE(readBack->toPlainText() == expected) << "the styled copy holds no break of its own";

    // Bold words make the styles differ: the paragraph is stored whole all the same.
    QTextCursor bold(shown);
    bold.setPosition(0);
    bold.setPosition(3, QTextCursor::KeepAnchor);
    QTextCharFormat heavy;
    heavy.setFontWeight(QFont::Bold);
    bold.mergeCharFormat(heavy);
    ASSERT_TRUE(note->saveNote());
    EXPECT_TRUE(r->valueForField(styled).toString() == expected);
    readBack = r->attributedValueForField(styled);
    ASSERT_TRUE(readBack);
    EXPECT_TRUE(readBack->toPlainText() == expected);
    EXPECT_TRUE(note->softBreaks().isEmpty()) << "joined to be written as styled";
}

// Pasted lines take the note's paragraph style, so the saved note stays in its compact form; a
// long paste, laid out after it is in place, is still one paste to the caret, the layout and
// undo.
TEST_F(NoteRows, PastedLinesTakeTheNoteStyleAndALongPasteStaysOnePaste)
{
    auto styled = noteField(QStringLiteral("Story"), false);
    auto r = record({{styled->documentID(), QStringLiteral("typed")}});
    auto editor = editorFor(r);
    auto* note = open(*editor, r, styled);
    ASSERT_TRUE(note);
    KBLinedTextView* view = note->textView();
    view->moveCursor(QTextCursor::End);
    const QTextBlockFormat ruled = view->textCursor().blockFormat();
    auto* data = new QMimeData;
    data->setText(QStringLiteral("\nsecond\nthird"));
    QGuiApplication::clipboard()->setMimeData(data);
    view->paste();
    EXPECT_EQ(view->toPlainText(), QStringLiteral("typed\nsecond\nthird"));
    for (QTextBlock block = view->document()->begin(); block.isValid(); block = block.next())
        EXPECT_EQ(block.blockFormat(), ruled) << block.text().toStdString();
    ASSERT_TRUE(note->saveNote());
    const QString html = QVLayoutItem::styledHtmlOfArchive(QVLayoutItem::styledTextArchiveFromData(
        Base64Additions::decodeBase64ForString(
            r->values().value(QVFormEntry::attributedValueKey(styled->documentID())).toString())));
    EXPECT_TRUE(UniformStyledText::isUniformHtml(html));

    const QString line = QStringLiteral("a few words on a line\n");
    const QString longText = line.repeated(12000); // 264,000 characters
    data = new QMimeData;
    data->setText(longText);
    QGuiApplication::clipboard()->setMimeData(data);
    view->paste();
    const QString pasted = QStringLiteral("typed\nsecond\nthird") + longText;
    EXPECT_EQ(view->toPlainText(), pasted);
    EXPECT_EQ(view->textCursor().position(), pasted.size());
    EXPECT_TRUE(note->isEdited());
    // The text has a working layout again: the last line has its place below the first.
    const auto* layout = view->document()->documentLayout();
    const QRectF last = layout->blockBoundingRect(view->document()->lastBlock());
    EXPECT_GT(last.top(), layout->blockBoundingRect(view->document()->begin()).bottom());
    EXPECT_GT(layout->documentSize().height(), 12000 * view->fontMetrics().height() * 0.9);
    drainEvents();
    view->document()->undo();
    EXPECT_EQ(view->toPlainText(), QStringLiteral("typed\nsecond\nthird"));
}

// The ruled lines of a long note follow the lines shown wherever it is scrolled: the lines
// are found from the top of the view, not walked to from the first line.
TEST_F(NoteRows, RuledLinesFollowTheLinesShownWhereverALongNoteIsScrolled)
{
    auto styled = noteField(QStringLiteral("Story"), false);
    const QString text = QStringLiteral("a few words on a line that is long enough to wrap once or "
                                        "twice in the note window\n\n")
                             .repeated(3000);
    auto r = record({{styled->documentID(), text}});
    auto editor = editorFor(r);
    auto* note = open(*editor, r, styled);
    ASSERT_TRUE(note);
    KBLinedTextView* view = note->textView();
    const QTextDocument* document = view->document();
    const auto* layout = document->documentLayout();
    QScrollBar* bar = view->verticalScrollBar();
    for (const double at : {0.0, 0.37, 1.0}) {
        view->moveCursor(at < 1 ? QTextCursor::Start : QTextCursor::End);
        bar->setValue(int(bar->maximum() * at));
        drainEvents();
        const QRectF rect = view->ruledRect();
        const QPointF offset(0, -bar->value());
        QList<QRectF> expected;
        for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
            const QRectF blockRect = layout->blockBoundingRect(block).translated(offset);
            for (int i = 0; i < block.layout()->lineCount(); ++i) {
                const QRectF line = block.layout()->lineAt(i).rect().translated(blockRect.topLeft());
                if (line.bottom() >= rect.top() && line.top() <= rect.bottom())
                    expected.append(line);
            }
        }
        ASSERT_FALSE(expected.isEmpty()) << at;
        EXPECT_EQ(view->lineFragmentsInRect(rect), expected) << at;
    }
}

TEST_F(NoteRows, TheClosePromptAndAFailedSaveNeverLoseTheNote)
{
    auto plain = noteField(QStringLiteral("Notes"), true);
    auto r = record({{plain->documentID(), QStringLiteral("Old")}});
    auto editor = editorFor(r);
    const QString key = NoteFieldEntryWindowController::registryKey(r, plain);

    // Unedited: closes without asking.
    auto* note = open(*editor, r, plain);
    ASSERT_TRUE(note);
    EXPECT_FALSE(note->isEdited());
    note->window()->close();
    drainEvents();
    EXPECT_TRUE(alerts->requests().isEmpty());
    EXPECT_FALSE(editor->noteWindows()->contains(key));

    // Cancel keeps it open and edited; Don't Save closes without writing.
    note = open(*editor, r, plain);
    type(note, QStringLiteral(" and new"));
    EXPECT_TRUE(note->isEdited());
    EXPECT_TRUE(note->window()->isWindowModified());
    alerts->enqueue(kAlertFirstButtonReturn + 1);
    note->window()->close();
    drainEvents();
    ASSERT_EQ(alerts->messages(), QStringList{QStringLiteral("Do you want to save the changes to your note?")});
    EXPECT_EQ(alerts->requests().first().buttons,
              (QStringList{QStringLiteral("Save"), QStringLiteral("Cancel"), QStringLiteral("Don't Save")}));
    ASSERT_TRUE(editor->noteWindows()->value(key));
    EXPECT_TRUE(note->isEdited());
    alerts->enqueue(kAlertFirstButtonReturn + 2);
    note->window()->close();
    drainEvents();
    EXPECT_FALSE(editor->noteWindows()->value(key));
    EXPECT_EQ(storedValues(r).value(plain->documentID()).toString(), QStringLiteral("Old"));

    // A save that fails keeps the window open and edited, and says so.
    alerts->clear();
    note = open(*editor, r, plain);
    type(note, QStringLiteral(" but kept"));
    document->currentDatabase()->close();
    alerts->enqueue(kAlertFirstButtonReturn);
    note->window()->close();
    drainEvents();
    EXPECT_EQ(alerts->messages(), (QStringList{QStringLiteral("Do you want to save the changes to your note?"),
                                               QStringLiteral("The note could not be saved.")}));
    ASSERT_TRUE(editor->noteWindows()->value(key)) << "the note is still open";
    EXPECT_TRUE(note->isEdited());
    EXPECT_TRUE(note->window()->isWindowModified());
    EXPECT_EQ(note->textView()->toPlainText(), QStringLiteral("Old but kept"));
}

TEST_F(NoteRows, SaveFromThePromptWritesAndCloses)
{
    auto plain = noteField(QStringLiteral("Notes"), true);
    auto r = record({{plain->documentID(), QStringLiteral("Old")}});
    auto editor = editorFor(r);
    auto* note = open(*editor, r, plain);
    ASSERT_TRUE(note);
    type(note, QStringLiteral(" and new"));
    alerts->enqueue(kAlertFirstButtonReturn);
    note->window()->close();
    drainEvents();
    EXPECT_FALSE(editor->noteWindows()->value(NoteFieldEntryWindowController::registryKey(r, plain)));
    EXPECT_EQ(storedValues(r).value(plain->documentID()).toString(), QStringLiteral("Old and new"));
}

TEST_F(NoteRows, AnOpenNoteWindowIsListedInTheWindowMenuUnderItsFieldAndForm)
{
    CommandRegistry::registerStandardCommands();
    auto plain = noteField(QStringLiteral("Tasting notes"), true);
    auto r = record({});
    auto editor = editorFor(r);
    QVWindow documentWindow;
    documentWindow.setWindowTitle(QStringLiteral("Cellar[*]"));
    documentWindow.show();
    auto* menu = documentWindow.findChild<QMenu*>(QStringLiteral("windowMenu"));
    ASSERT_TRUE(menu);
    const auto listed = [menu] {
        emit menu->aboutToShow();
        QHash<QString, QAction*> items;
        for (QAction* action : menu->actions())
            if (action->objectName() == QStringLiteral("windowsMenuItem"))
                items.insert(action->text(), action);
        return items;
    };
    const QString title = QStringLiteral("Tasting notes - Fruit");
    EXPECT_FALSE(listed().contains(title));

    auto* note = open(*editor, r, plain);
    ASSERT_TRUE(note);
    listed();
    auto items = listed(); // filled twice: each window still once
    ASSERT_TRUE(items.contains(title));
    EXPECT_TRUE(items.contains(QStringLiteral("Cellar")));
    int listedNotes = 0;
    for (QAction* action : menu->actions())
        listedNotes += action->text() == title;
    EXPECT_EQ(listedNotes, 1);
    menu->adjustSize();
    saveLightAndDarkScreenshots(menu, QStringLiteral("window-menu-with-note"));
    // Choosing it brings the minimised window back.
    note->window()->showMinimized();
    items.value(title)->trigger();
    EXPECT_FALSE(note->window()->isMinimized());
    EXPECT_TRUE(note->window()->isVisible());

    note->window()->close();
    drainEvents();
    EXPECT_FALSE(listed().contains(title));
    EXPECT_TRUE(listed().contains(QStringLiteral("Cellar")));
}

TEST_F(NoteRows, ClosingTheWindowStopsTheStyleCopyBeforeTheNextRecord)
{
    auto styled = noteField(QStringLiteral("Story"), false);
    QList<std::shared_ptr<QVFormEntry>> records;
    for (const char* text : {"one", "two", "three"})
        records.append(record({{styled->documentID(), QString::fromUtf8(text)}}));
    auto editor = editorFor(records.first());
    auto* note = open(*editor, records.first(), styled);
    ASSERT_TRUE(note);
    QTextCharFormat bold;
    bold.setFontWeight(QFont::Bold);
    note->textView()->mergeCurrentCharFormat(bold);

    // The first record written closes the window, which cancels the copy.
    const auto background = document->backgroundDatabase();
    ASSERT_TRUE(background);
    std::shared_ptr<qv::Progress> progress = note->progress();
    int writes = 0;
    QObject::connect(background.get(), &docstore::Database::changed, background.get(),
                     [&writes, progress](const QList<docstore::DatabaseChange>&, bool external) {
                         if (!external && ++writes == 1)
                             progress->cancel();
                     }, Qt::DirectConnection);
    alerts->enqueue(kAlertFirstButtonReturn);
    note->copyFontStyleToAllRecords();
    EXPECT_EQ(alerts->messages(),
              QStringList{QStringLiteral("Copy the currently selected font style to all records for this field?")});
    document->docstoreQueue()->sync([] {});
    drainEvents();
    EXPECT_EQ(writes, 1);
    int styledRecords = 0;
    for (const auto& r : records) {
        const QString archive = storedValues(r).value(QVFormEntry::attributedValueKey(styled->documentID())).toString();
        const auto text = QVLayoutItem::styledTextFromArchivedData(Base64Additions::decodeBase64ForString(archive));
        if (text && QTextCursor(text.get()).charFormat().fontWeight() == QFont::Bold)
            ++styledRecords;
    }
    EXPECT_EQ(styledRecords, 1) << "the records done keep the style; the rest are left alone";

    // Closing the window cancels the progress the next copy would use.
    note->window()->close();
    drainEvents();
    EXPECT_TRUE(progress->isCancelled());
}

TEST(LinedNotes, RuledLinesFollowTheTextAndThePaperSpacing)
{
    // Empty: from the top edge every default line height.
    const QRectF area(0, 10, 100, 50);
    EXPECT_EQ(KBLinedTextView::ruledLinePositions(area, {}, 14), (QList<qreal>{24.5, 38.5, 52.5, 66.5}));
    // Under each fragment, then spaced by the last fragment's height.
    const QList<QRectF> fragments{QRectF(0, 10, 100, 12), QRectF(0, 22, 100, 20.4)};
    EXPECT_EQ(KBLinedTextView::ruledLinePositions(area, fragments, 14), (QList<qreal>{22.5, 42.5, 62.5}));
    EXPECT_TRUE(KBLinedTextView::ruledLinePositions(area, {QRectF(0, 10, 100, 0)}, 14).size() == 1)
        << "no spacing, no lines below the text";
    // A picture is fitted by height, or by width when that is too wide.
    EXPECT_EQ(KBLinedTextView::imageRectInRect(QSizeF(50, 100), QRectF(0, 0, 200, 100)), QRectF(75, 0, 50, 100));
    EXPECT_EQ(KBLinedTextView::imageRectInRect(QSizeF(400, 100), QRectF(0, 0, 200, 100)), QRectF(0, 25, 200, 50));
    // Ruled paper without a font: 16 apart from the top, and one a point below the top.
    EXPECT_EQ(LinesView::linePositions(40, 16), (QList<qreal>{0, 16, 32, 1}));
    LinesView paper;
    EXPECT_EQ(paper.lineHeight(), 16);
}

// A note of hundreds of thousands of characters shows by its start: the row is measured and
// filled from what it can show, plain and styled alike (styles kept), so the record shows at
// once, and the rows below it are laid out and drawn where the user scrolls to them.
TEST_F(NoteRows, ALongNoteShowsItsStartAndTheRowsBelowAreDrawn)
{
    auto plain = noteField(QStringLiteral("Plain"), true);
    auto styled = noteField(QStringLiteral("Styled"), false);
    auto email = field(QStringLiteral("email"), QStringLiteral("Mail"));
    const QString start = QStringLiteral("s").repeated(RecordEditorLogic::kMeasuredValueLength);
    const QString note = start + QString(512000, QLatin1Char('x'));
    const QString html = QStringLiteral("<html><body><p><b>") + note + QStringLiteral("</b></p></body></html>");
    auto r = record({{plain->documentID(), note},
                     {styled->documentID(), note},
                     {QVFormEntry::attributedValueKey(styled->documentID()),
                      Base64Additions::encodeBase64ForData(QVLayoutItem::archivedStyledText(html, note))},
                     {email->documentID(), QStringLiteral("someone@example.org")}});
    auto editor = editorFor(r);
    const QStringList names = rowNames(*editor);
    const auto table = editor->tableView();
    for (const auto& noteRow : {plain, styled}) {
        SCOPED_TRACE(noteRow->name().toStdString());
        const int row = int(names.indexOf(noteRow->name()));
        QTextEdit* shown = valueCell(*editor, row)->textView;
        EXPECT_EQ(shown->toPlainText(), start + QChar(0x2026)) << "the start and an ellipsis";
        const int height = table->rowHeight(row);
        EXPECT_GT(height, 100) << "the row grows with the start it shows";
        EXPECT_LT(height, 20000) << "but not with what it cannot show";
        if (noteRow == styled) {
            QTextCursor first(shown->document());
            first.movePosition(QTextCursor::NextCharacter, QTextCursor::KeepAnchor);
            EXPECT_EQ(first.charFormat().fontWeight(), QFont::Bold) << "the start keeps its styles";
        }
    }
    // The e-mail row below is made and shows its value once scrolled to.
    const int mailRow = int(names.indexOf(email->name()));
    table->scrollTo(table->model()->index(mailRow, 1));
    drainEvents();
    QLineEdit* mail = valueField(*editor, mailRow);
    ASSERT_TRUE(mail);
    EXPECT_TRUE(mail->isVisible());
    EXPECT_EQ(mail->text(), QStringLiteral("someone@example.org"));
}
