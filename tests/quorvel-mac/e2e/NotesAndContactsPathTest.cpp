// A person writes a note on ruled lines in its own window and links a contact from their vCard
// folder, in the shipped program's record editor.
#include "ShippedAppFixture.h"

#include "DarkPalette.h"

#include "contacts/VCardFolderContactStore.h"
#include "recordeditor/ContactCellController.h"
#include "recordeditor/ContactPresenter.h"
#include "recordeditor/NoteCellController.h"
#include "recordeditor/NoteFieldEntryWindowController.h"
#include "recordeditor/RecordEditViewController.h"
#include "widgets/QVButton.h"
#include "widgets/QVPopover.h"
#include "widgets/QVTableCellView.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtGui/QTextCursor>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>

// Drives one record of the contacts form through two kinds of linked value, a note and a contact,
// by pressing the buttons in the editor's rows. A card file goes to disk first and the store is
// reloaded, then the two fields are added and the form is chosen again so that the editor can show
// them. Each half then runs from the row's button to a separate window or popover, on to the
// stored record body, and back to the text in the cell. The contact half ends by pressing the same
// button again, which has a different result once a contact is linked.
TEST_F(ShippedAppFixture, APersonWritesANoteAndLinksAContactFromTheirCards)
{
    ASSERT_TRUE(openSample());
    // The address book: one card in the user's vCard folder.
    auto store = std::dynamic_pointer_cast<qv::VCardFolderContactStore>(qv::ContactStore::shared());
    // The cast gives null when the shared store is of another kind, and the steps below need this
    // one's folder.
    ASSERT_TRUE(store) << "the program reads the vCard folder";
    QDir().mkpath(store->folder());
    QFile card(QDir(store->folder()).filePath(QStringLiteral("orchard.vcf")));
    ASSERT_TRUE(card.open(QIODevice::WriteOnly));
    // UID and FN are the parts checked later: they come back as the linked value's id and name.
    card.write("BEGIN:VCARD\r\nVERSION:3.0\r\nUID:grace-1\r\nFN:Grace Hopper\r\nN:Hopper;Grace;;;\r\n"
               "ORG:Cider Press\r\nTEL;TYPE=work:+44 20 7946 0000\r\nEND:VCARD\r\n");
    // Closing flushes the buffered bytes, so the reload reads a complete card.
    card.close();
    store->reload();

    auto contacts = fromStore<QVForm>(sample.contactsID);
    ASSERT_TRUE(contacts);
    const auto addField = [&](const QString& type, const QString& name) {
        return addSavedField(contacts, type, name);
    };
    auto notes = addField(QStringLiteral("note"), QStringLiteral("Notes"));
    auto friendField = addField(QStringLiteral("contact"), QStringLiteral("Friend"));
    choose(sample.projectsID);
    choose(sample.contactsID);
    auto* editor = RecordEditViewController::editorForWindow(window());
    ASSERT_TRUE(editor);
    auto record = editor->selectedRecord();
    ASSERT_TRUE(record);
    // Finds a row by its field's name, skipping rows without a field; -1 means no match, so
    // callers check for it before indexing.
    const auto rowOf = [&](const QString& name) {
        const auto rows = editor->rowControllers();
        for (int i = 0; i < rows.size(); ++i)
            if (rows[i]->field() && rows[i]->field()->name() == name)
                return i;
        return -1;
    };

    // The note row's button opens the note window; typing counts, Save writes and closes it.
    const int noteRow = rowOf(QStringLiteral("Notes"));
    ASSERT_GE(noteRow, 0);
    ASSERT_TRUE(std::dynamic_pointer_cast<NoteCellController>(editor->rowControllers().at(noteRow)));
    auto* noteCell = qobject_cast<QVTableCellView*>(editor->cellWidget(noteRow, 1));
    ASSERT_TRUE(noteCell && noteCell->accessoryButton);
    noteCell->accessoryButton->click();
    drain();
    ASSERT_TRUE(editor->noteWindows());
    // The registry is keyed by record and field together, so this finds the window for Notes on
    // this very record.
    NoteFieldEntryWindowController* note =
        editor->noteWindows()->value(NoteFieldEntryWindowController::registryKey(record, notes));
    ASSERT_TRUE(note);
    EXPECT_TRUE(note->window()->isVisible());
    note->textView()->setFocus();
    note->textView()->textCursor().insertText(QStringLiteral("Pressed the Bramleys on Saturday."));
    // The letters and full stop make 29 characters and the four spaces bring it to 33, so spaces
    // count.
    EXPECT_EQ(note->wordCountLabel()->text(), QStringLiteral("5 Words, 33 Characters"));
    EXPECT_TRUE(note->window()->isWindowModified());
    saveLightAndDarkScreenshots(note->window(), QStringLiteral("e2e-note-window"));
    note->saveButton()->click();
    drain();
    EXPECT_TRUE(editor->noteWindows()->isEmpty()) << "saved and closed";
    // Stored values are keyed by the field's document ID, not its name.
    EXPECT_EQ(storedBody(record->documentID()).value("values").toMap().value(notes->documentID()).toString(),
              QStringLiteral("Pressed the Bramleys on Saturday."));
    // Fetched again because a save may have replaced the row's widget.
    noteCell = qobject_cast<QVTableCellView*>(editor->cellWidget(noteRow, 1));
    EXPECT_EQ(noteCell->textView->toPlainText(), QStringLiteral("Pressed the Bramleys on Saturday."));

    // The contact row's button opens the picker over the vCard folder; typing finds Grace.
    const int friendRow = rowOf(QStringLiteral("Friend"));
    ASSERT_GE(friendRow, 0);
    auto* contactCell = qobject_cast<QVTableCellView*>(editor->cellWidget(friendRow, 1));
    ASSERT_TRUE(contactCell && contactCell->accessoryButton);
    contactCell->accessoryButton->click();
    drain();
    auto* popover = qobject_cast<QVPopover*>(editor->contactPopover());
    ASSERT_TRUE(popover);
    auto* picker = qobject_cast<ContactPickerView*>(popover->contentWidget());
    ASSERT_TRUE(picker);
    picker->searchField()->setText(QStringLiteral("gra"));
    // Exactly one match guarantees that row 0 below is Grace.
    ASSERT_EQ(picker->model()->rowCount(), 1);
    picker->pickRow(0);
    drain();
    // A linked contact is stored as a map, where the note was a plain string.
    const QVariantMap linked =
        storedBody(record->documentID()).value("values").toMap().value(friendField->documentID()).toMap();
    EXPECT_EQ(linked.value("id").toString(), QStringLiteral("grace-1"));
    EXPECT_EQ(linked.value("name").toString(), QStringLiteral("Grace Hopper"));
    contactCell = qobject_cast<QVTableCellView*>(editor->cellWidget(friendRow, 1));
    EXPECT_EQ(contactCell->detailTextLabel->text(), QStringLiteral("Grace Hopper"));

    // Now linked, the same button shows Grace's card.
    contactCell->accessoryButton->click();
    drain();
    ASSERT_TRUE(editor->contactPopover());
    // The object name tells the card apart from the picker, since both come from contactPopover().
    EXPECT_EQ(editor->contactPopover()->objectName(), QStringLiteral("contactCardPopover"));
    editor->contactPopover()->close();
    drain();
    QFile::remove(card.fileName());
    store->reload();
}
