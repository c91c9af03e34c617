/*
 * Runs the record editor's contact row against an in-memory address book of four contacts, from
 * the accessory button to what ends up stored in the record. The set-up swaps that book in as the
 * shared contact store and adds a contact field named Grower, so it must finish before a test
 * builds an editor. A test then makes a record, opens an editor on it, clicks or calls the row's
 * controller, and drains events before looking at the popover, the alerts or the stored values.
 * The tear-down puts the earlier store back, since the shared one outlives a single test.
 */
#include "RecordEditorFixture.h"

#include "contacts/ContactStore.h"
#include "recordeditor/ContactCellController.h"
#include "recordeditor/ContactPresenter.h"
#include "widgets/QVPopover.h"

#include <QtCore/QBuffer>
#include <QtWidgets/QListView>

// Contact rows of the record editor over an address book the test fills.
class ContactRows : public RecordEditorFixture
{
protected:
    void SetUp() override
    {
        RecordEditorFixture::SetUp();
        qv::Contact ann;
        ann.identifier = QStringLiteral("ann-1");
        ann.givenName = QStringLiteral("Ann");
        ann.familyName = QStringLiteral("Lee");
        ann.organizationName = QStringLiteral("Acme Orchards");
        ann.thumbnail = QImage(32, 32, QImage::Format_RGB32);
        ann.thumbnail.fill(Qt::darkGreen);
        // Copied once the name is filled in, so two contacts share "Ann Lee" and differ in
        // identifier, organization and picture. The search and the card lookup both depend on that
        // clash.
        qv::Contact annToo = ann;
        annToo.identifier = QStringLiteral("ann-2");
        annToo.organizationName = QStringLiteral("Globex Cider");
        annToo.thumbnail = {};
        qv::Contact bea;
        bea.identifier = QStringLiteral("bea-1");
        bea.givenName = QStringLiteral("Bea");
        bea.familyName = QStringLiteral("Stone");
        qv::Contact mill;
        mill.identifier = QStringLiteral("mill-1");
        mill.organizationName = QStringLiteral("Cider Mill");
        mill.isCompany = true;
        store = std::make_shared<qv::MemoryContactStore>(QList<qv::Contact>{ann, annToo, bea, mill});
        // The call hands back the store it replaces, which has to be kept for the tear-down.
        previousStore = qv::ContactStore::setShared(store);
        grower = field(QStringLiteral("contact"), QStringLiteral("Grower"));
    }

    void TearDown() override
    {
        // The fixture goes first, so whatever it tears down still finds the test's store as the
        // shared one.
        RecordEditorFixture::TearDown();
        qv::ContactStore::setShared(previousStore);
    }

    // Gives -1 when no row has that name.
    int growerRow(RecordEditViewController& editor) { return int(rowNames(editor).indexOf(QStringLiteral("Grower"))); }

    // The search for labels is recursive, so text nested at any depth of a popover is found.
    static QStringList labelsOf(QWidget* widget)
    {
        QStringList texts;
        for (auto* label : widget->findChildren<QLabel*>())
            texts.append(label->text());
        return texts;
    }

    std::shared_ptr<qv::MemoryContactStore> store;
    std::shared_ptr<qv::ContactStore> previousStore;
    std::shared_ptr<QVField> grower;
};

TEST_F(ContactRows, AnEmptyRowPicksAContactByTypingAndStoresItWithItsPicture)
{
    auto r = record({});
    auto editor = editorFor(r);
    const int row = growerRow(*editor);
    auto contact = rowAt<ContactCellController>(*editor, row);
    ASSERT_TRUE(contact);
    QVTableCellView* cell = valueCell(*editor, row);
    EXPECT_TRUE(cell->detailTextLabel->text().isEmpty());
    EXPECT_FALSE(cell->dropImageLabel->pixmap().isNull()) << "the default contact icon";

    cell->accessoryButton->click();
    drainEvents();
    auto* popover = qobject_cast<QVPopover*>(editor->contactPopover());
    ASSERT_TRUE(popover);
    EXPECT_EQ(popover->objectName(), QStringLiteral("contactPickerPopover"));
    auto* picker = qobject_cast<ContactPickerView*>(popover->contentWidget());
    ASSERT_TRUE(picker);
    EXPECT_EQ(picker->model()->rowCount(), 4);
    // "le" occurs in "Ann Lee" but not in "Bea Stone" or "Cider Mill", so four rows become two.
    picker->searchField()->setText(QStringLiteral("le"));
    ASSERT_EQ(picker->model()->rowCount(), 2) << "both Ann Lees";
    saveLightAndDarkScreenshots(popover, QStringLiteral("contact-picker"));
    // Row 0 is counted in the filtered list. It has to be ann-1, the Ann Lee with a thumbnail, or
    // there would be no picture to look for below.
    picker->pickRow(0);
    drainEvents();
    EXPECT_FALSE(editor->contactPopover()) << "picking closes the picker";

    const QVariantMap stored = storedValues(r).value(grower->documentID()).toMap();
    EXPECT_EQ(stored.value("id").toString(), QStringLiteral("ann-1"));
    EXPECT_EQ(stored.value("name").toString(), QStringLiteral("Ann Lee"));
    EXPECT_FALSE(stored.value("isCompany").toBool());
    // The value holds just the attachment's name; the picture itself is attached to the record.
    const QString icon = stored.value("icon").toString();
    EXPECT_TRUE(r->hasAttachment(icon));
    EXPECT_EQ(valueCell(*editor, row)->detailTextLabel->text(), QStringLiteral("Ann Lee"));
    saveLightAndDarkScreenshots(editor->view(), QStringLiteral("contact-row"));
}

TEST_F(ContactRows, TheCardIsTheFirstSameNamedContactAndOtherValuesOpenNothing)
{
    // No contact has the identifier "gone", so the name has to decide. Both Ann Lees match it, and
    // the one listed first, from Acme Orchards, is expected.
    auto r = record({{grower->documentID(), QVariantMap{{"id", "gone"}, {"name", "Ann Lee"}}}});
    auto editor = editorFor(r);
    const int row = growerRow(*editor);
    valueCell(*editor, row)->accessoryButton->click();
    drainEvents();
    auto* card = qobject_cast<QVPopover*>(editor->contactPopover());
    ASSERT_TRUE(card);
    EXPECT_EQ(card->objectName(), QStringLiteral("contactCardPopover"));
    EXPECT_TRUE(labelsOf(card).contains(QStringLiteral("Acme Orchards"))) << labelsOf(card).join('|').toStdString();
    EXPECT_FALSE(labelsOf(card).contains(QStringLiteral("Globex Cider")));
    saveLightAndDarkScreenshots(card, QStringLiteral("contact-card"));
    card->close();
    drainEvents();

    // A name no card has any more: the picker, as for an empty field.
    r->setValue(QVariantMap{{"name", "Nobody Here"}}, grower);
    // The value was set on the record directly, so the row is reloaded before its button is
    // clicked.
    editor->reloadDataForRow(row);
    valueCell(*editor, row)->accessoryButton->click();
    drainEvents();
    ASSERT_TRUE(editor->contactPopover());
    EXPECT_EQ(editor->contactPopover()->objectName(), QStringLiteral("contactPickerPopover"));
    editor->contactPopover()->close();
    drainEvents();

    // Text from an import: no name shown, the default icon, and the button does nothing.
    auto imported = record({{grower->documentID(), QStringLiteral("Ann Lee")}});
    // The value here is a bare string, not a map with a name, so even text equal to a contact's
    // name counts as no contact.
    editor->recordSelected(selectionOf(imported));
    drainEvents();
    QVTableCellView* cell = valueCell(*editor, row);
    EXPECT_TRUE(cell->detailTextLabel->text().isEmpty());
    cell->accessoryButton->click();
    drainEvents();
    EXPECT_FALSE(editor->contactPopover());
}

TEST_F(ContactRows, RemovingTakesThePictureWithTheValueAndRemembersTheSuppressionBox)
{
    auto r = record({});
    auto editor = editorFor(r);
    const int row = growerRow(*editor);
    auto contact = rowAt<ContactCellController>(*editor, row);
    // Stores the contact without going through the picker. The first contact is the one with a
    // thumbnail, which gives the removal an attachment to delete.
    ASSERT_TRUE(contact->storePickedContact(store->allContacts().first()));
    const QString icon = ContactCellController::iconAttachmentName(grower->documentID());
    ASSERT_TRUE(r->hasAttachment(icon));

    // Cancel with the box ticked stores nothing.
    alerts->enqueue(AlertResponse{kAlertFirstButtonReturn + 1, true, {}});
    // The answer is queued beforehand: first button plus one is Cancel, and the true is the ticked
    // box.
    contact->deleteAction();
    drainEvents();
    EXPECT_EQ(alerts->messages(), QStringList{QStringLiteral("Remove Contact?")});
    EXPECT_FALSE(settings()->boolForKey(QStringLiteral("RemoveContactAlertSuppress")));
    EXPECT_TRUE(storedValues(r).contains(grower->documentID()));

    // The same tick with the confirming button is now remembered.
    alerts->enqueue(AlertResponse{kAlertFirstButtonReturn, true, {}});
    contact->deleteAction();
    drainEvents();
    EXPECT_FALSE(storedValues(r).contains(grower->documentID()));
    EXPECT_FALSE(r->hasAttachment(icon));
    EXPECT_TRUE(settings()->boolForKey(QStringLiteral("RemoveContactAlertSuppress")));
    EXPECT_TRUE(valueCell(*editor, row)->detailTextLabel->text().isEmpty());

    // Suppressed: the next removal asks nothing; a failed save says so.
    alerts->clear();
    // Fetched again in case the removal rebuilt the row's controller.
    contact = rowAt<ContactCellController>(*editor, row);
    ASSERT_TRUE(contact->storePickedContact(store->allContacts().at(2)));
    // Closed only after the pick is stored, so that the removal is the save that fails.
    document->currentDatabase()->close();
    contact->deleteAction();
    drainEvents();
    // The list was cleared earlier, so a single message proves both that the question was skipped
    // and that the failure was reported.
    EXPECT_EQ(alerts->messages(), QStringList{QStringLiteral("The contact could not be removed from the record.")});
}

TEST_F(ContactRows, ARefusingAddressBookExplainsItself)
{
    // Set before the click, because the refusal must replace the picker with an alert.
    store->setFailing(true);
    auto editor = editorFor(record({}));
    valueCell(*editor, growerRow(*editor))->accessoryButton->click();
    drainEvents();
    EXPECT_FALSE(editor->contactPopover());
    EXPECT_EQ(alerts->messages(), QStringList{QStringLiteral("Contact Access Denied")});
}
