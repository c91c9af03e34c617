// Deleted items: the recovery tree's nodes, the scan of a store, restoring, purging, and the
// sheet that lists them.
#include "DarkPalette.h"
#include "DocumentFixture.h"

#include "base/QVAppNotifications.h"
#include "recovery/DataRecoveryOutlineModel.h"
#include "recovery/DataRecoveryWindowController.h"
#include "base/QVRecoveryNode.h"
#include "docstore/Attachment.h"
#include "foundation/DispatchQueue.h"
#include "foundation/NotificationCenter.h"
#include "foundation/Progress.h"
#include "mainwindow/MainWindowCommands.h"
#include "mainwindow/MainWindowController.h"

#include <QtGui/QTextBlock>
#include <QtGui/QTextDocument>
#include <QtWidgets/QDialog>
#include <QtWidgets/QLabel>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QTextEdit>
#include <QtWidgets/QTreeView>

#include <condition_variable>
#include <mutex>

namespace {

// Covers the way back for deleted items, from a single tree node up to the sheet of the main
// window. fetchDeletedDocs() finds them on the document's docstore queue and returns nodes keyed
// by identifier; DataRecoveryOutlineModel turns these into rows, and DataRecoveryWindowController
// restores the chosen ones. fillStore() builds the store that many of the tests share, so its
// identifiers and counts recur in them. As the scan runs on a queue, the tests either wait for it
// or block the queue to act before the scan begins.
std::shared_ptr<QVRecoveryNode> leafNode(const QString& id, const QVariantMap& data = {})
{
    auto node = std::make_shared<QVRecoveryNode>();
    node->setObjectID(id);
    node->setData(data);
    node->setIsLeafNode(true);
    return node;
}

// A child added with a type is filed under a group node for that type, made on first use. Three
// records, a field and another record therefore give two groups: Records with four children and
// Fields with one, in the order the types first came.
TEST(QVRecoveryNodeTest, ItemsGoIntoGroupsButKeepTheReceiverAsParent)
{
    auto root = std::make_shared<QVRecoveryNode>();
    QList<std::shared_ptr<QVRecoveryNode>> records;
    for (int i = 0; i < 3; ++i) {
        records << leafNode(QStringLiteral("rec-%1").arg(i));
        root->addChildNode(records.last(), QStringLiteral("Records"));
    }
    root->addChildNode(leafNode(QStringLiteral("fld-1")), QStringLiteral("Fields"));
    root->addChildNode(leafNode(QStringLiteral("rec-9")), QStringLiteral("Records"));

    ASSERT_EQ(root->children().size(), 2);
    const auto group = root->children().at(0);
    EXPECT_EQ(group->objectType(), "Records");
    EXPECT_EQ(root->children().at(1)->objectType(), "Fields");
    EXPECT_EQ(group, root->childOfType(QStringLiteral("Records")));
    // Types are compared exactly, so another case finds no group.
    EXPECT_FALSE(root->childOfType(QStringLiteral("records")));
    // A group stands for no stored document, so it has a UUID of its own for an identifier.
    EXPECT_EQ(QUuid::fromString(group->objectID()).isNull(), false);
    EXPECT_FALSE(group->isLeafNode());
    EXPECT_EQ(group->children().size(), 4);
    // parent() leads past the group to the node that addChildNode() was called on. Code that needs
    // the row above a record must not take it from here.
    for (const auto& record : records)
        EXPECT_EQ(record->parent(), root);
}

// Adds a store with deleted documents and a scan that waits for its result. The identifier members
// stay empty until fillStore() or the test itself sets them.
class RecoveryTest : public DocumentFixture
{
protected:
    void SetUp() override
    {
        DocumentFixture::SetUp();
        // GoogleTest skips the test body after a fatal failure in SetUp(), so no test runs on a
        // document without its background database.
        ASSERT_TRUE(document->backgroundDatabase());
    }

    // ASSERT_TRUE returns from this helper only: a failed deletion is reported, but the calling
    // test goes on.
    void del(const QString& id)
    {
        QVError error;
        ASSERT_TRUE(db->document(id)->deleteDocument(&error)) << error.description().toStdString();
    }

    // An empty `formID` leaves the form key out, which makes a stand-alone field. An empty `id` is
    // replaced by a new one.
    QString addField(const QString& name, const QString& formID, const QString& id = {})
    {
        const QString fieldID = id.isEmpty() ? newID(QStringLiteral("fld-")) : id;
        QVariantMap p{{"type", "QVField"}, {"name", name}, {"fieldType", "text"}};
        if (!formID.isEmpty())
            p.insert("form", formID);
        put(fieldID, p);
        return fieldID;
    }

    // A live form "Contacts" with a deleted field, layout and record (which has a photo), a
    // deleted form, category, pick list, stand-alone field and layout object.
    void fillStore()
    {
        category = addCategory(QStringLiteral("Home"));
        contacts = addForm(QStringLiteral("Contacts"), category);
        // The fixed identifiers put Name before Age. Record values sit in a QVariantMap, which is
        // ordered by key, and the row text "Ann Lee 42" depends on that order.
        nameField = addField(QStringLiteral("Name"), contacts, QStringLiteral("fld-a-name"));
        ageField = addField(QStringLiteral("Age"), contacts, QStringLiteral("fld-b-age"));
        deletedField = addField(QStringLiteral("Phone"), contacts);
        del(deletedField);
        layout = newID(QStringLiteral("lay-"));
        put(layout, {{"type", "QVFormLayout"}, {"name", "Badge"}, {"form", contacts}});
        del(layout);
        // The item is deleted like its layout. It gets no top-level entry and no group under the
        // form in the scan, yet a purge counts it.
        const QString item = newID(QStringLiteral("itm-"));
        put(item, {{"type", "QVLayoutItem"}, {"layout", layout}});
        del(item);
        record = newID(QStringLiteral("rec-"));
        // The line break in the name is there on purpose: the row text shows it as a blank, while
        // the preview keeps it. The photo's bytes are given in base64, as inline attachment data
        // in a JSON body has to be.
        put(record,
            {{"type", contacts},
             {"form", contacts},
             {"values", QVariantMap{{nameField, "Ann\nLee"}, {ageField, 42}}},
             {"_attachments",
              QVariantMap{
                  {"face.png",
                   QVariantMap{{"content_type", "image/png"},
                               {"data", QString::fromLatin1(QByteArray("PIXELS").toBase64())}}}}}});
        del(record);
        oldForm = addForm(QStringLiteral("Old Form"), category);
        del(oldForm);
        deletedCategory = addCategory(QStringLiteral("Gone"));
        del(deletedCategory);
        pickList = newID(QStringLiteral("pik-"));
        put(pickList, {{"type", "QVPickList"}, {"name", "Colours"}});
        del(pickList);
        // With no form to be listed under, this field becomes a top-level entry of its own.
        subField = addField(QStringLiteral("Qty"), {});
        del(subField);
    }

    // Runs a scan and waits for it. The empty sync() returns only after the scan queued before it,
    // and by then the completion has filled `result`. The completion writes to locals by
    // reference, so the wait must come before the return.
    QVDatabaseDocument::RecoveryItems scan(const std::shared_ptr<qv::Progress>& progress = nullptr)
    {
        QVDatabaseDocument::RecoveryItems result;
        bool done = false;
        document->fetchDeletedDocs(progress ? progress : std::make_shared<qv::Progress>(0),
                                   [&](const QVDatabaseDocument::RecoveryItems& items) {
                                       result = items;
                                       done = true;
                                   });
        document->docstoreQueue()->sync([] {});
        EXPECT_TRUE(done);
        return result;
    }

    QString category, contacts, nameField, ageField, deletedField, layout, record, oldForm,
        deletedCategory, pickList, subField;
};

TEST_F(RecoveryTest, TheScanPlacesEachKindOfDeletedItem)
{
    fillStore();
    const auto items = scan();
    // Contacts is a key although it is alive, because deleted items belong to it; the live
    // category Home has none and is missing. The deleted field, layout and record are found under
    // Contacts and not at the top.
    EXPECT_EQ(QSet<QString>(items.keyBegin(), items.keyEnd()),
              QSet<QString>({contacts, oldForm, deletedCategory, pickList, subField}));

    const auto form = items.value(contacts);
    EXPECT_FALSE(form->isLeafNode()); // still exists: only the group of its deleted items
    EXPECT_FALSE(form->hasData());
    // Fatal, because at() below must not be given an index past the end.
    ASSERT_EQ(form->children().size(), 3);
    EXPECT_EQ(form->children().at(0)->objectType(), "Fields");
    EXPECT_EQ(form->children().at(1)->objectType(), "Layouts");
    EXPECT_EQ(form->children().at(2)->objectType(), "Records");
    EXPECT_EQ(form->children().at(0)->children().value(0)->objectID(), deletedField);
    EXPECT_EQ(form->children().at(1)->children().value(0)->name(), "Badge");
    const auto deletedRecord = form->childOfType("Records")->children().value(0);
    ASSERT_TRUE(deletedRecord);
    EXPECT_EQ(deletedRecord->objectID(), record);
    EXPECT_EQ(deletedRecord->parent(), form);
    // The node carries the values the record had before it was deleted.
    EXPECT_EQ(deletedRecord->data().value("values").toMap().value(ageField).toInt(), 42);

    const auto old = items.value(oldForm);
    EXPECT_TRUE(old->isLeafNode());
    EXPECT_EQ(old->name(), "Old Form");
    EXPECT_TRUE(items.value(pickList)->isLeafNode());
    EXPECT_EQ(items.value(deletedCategory)->objectType(), "Categories");
    EXPECT_EQ(items.value(subField)->objectType(), "Fields");
}

TEST_F(RecoveryTest, RowTextsAndSelectionRules)
{
    fillStore();
    DataRecoveryOutlineModel model;
    // The node of a live form has no data and so no name, and the model gets one through this
    // lookup. An empty string means that the document does not exist or has no name.
    model.setLiveNameLookup([this](const QString& id) {
        const auto live = db->existingDocument(id);
        return live ? live->userProperties().value("name").toString() : QString();
    });
    model.setItems(scan());

    // Top level by shown name; a stand-alone field shows its identifier.
    QStringList top;
    QHash<QString, QModelIndex> byText;
    for (int row = 0; row < model.rowCount(); ++row) {
        const QModelIndex index = model.index(row, 0);
        top << model.rowText(index);
        byText.insert(model.rowText(index), index);
    }
    // This identifier comes from newID(), so the test does not rely on where it sorts among the
    // names. Taking it out first also proves that it was shown.
    EXPECT_TRUE(top.removeOne(subField));
    EXPECT_EQ(top, QStringList({"Colours", "Contacts", "Gone", "Old Form"}));

    const QModelIndex form = byText.value("Contacts");
    EXPECT_TRUE(model.isExpandable(form));
    EXPECT_FALSE(model.isRecoverable(form)); // the form is alive
    EXPECT_TRUE(model.flags(form) & Qt::ItemIsSelectable);
    // Row 2 is Records, after Fields and Layouts. Group rows only give structure: they can be
    // neither selected nor recovered.
    const QModelIndex records = model.index(2, 0, form);
    EXPECT_EQ(model.rowText(records), "Records");
    EXPECT_FALSE(model.flags(records) & Qt::ItemIsSelectable);
    EXPECT_FALSE(model.isRecoverable(records));
    const QModelIndex deletedRecord = model.index(0, 0, records);
    EXPECT_EQ(model.rowText(deletedRecord), "Ann Lee 42");
    EXPECT_TRUE(model.flags(deletedRecord) & Qt::ItemIsSelectable);
    EXPECT_TRUE(model.isRecoverable(deletedRecord));
    // In the outline a record's parent is its group, unlike QVRecoveryNode::parent(), which gives
    // the form.
    EXPECT_EQ(model.parent(deletedRecord), records);
    EXPECT_EQ(model.parent(records), form);

    const QModelIndex pick = byText.value("Colours");
    EXPECT_FALSE(model.isExpandable(pick));
    EXPECT_EQ(model.rowCount(pick), 0);
    EXPECT_TRUE(model.isRecoverable(pick));
    EXPECT_FALSE(model.isExpandable(byText.value("Gone"))); // the category

    // The second row shows the rules at work. The break in "x\r\ny" becomes one blank, the -attr
    // key and the list are passed over, and 1.5, 5 and 6 follow in key order. The text ends with
    // the fourth value, so 7 is left out. A record without values gives three dots.
    const struct
    {
        QVariantMap values;
        const char* text;
    } rows[] = {
        {{}, "..."},
        {{{"a", "x\r\ny"},
          {"b-attr", "skip"},
          {"c", 1.5},
          {"d", QVariantList{1}},
          {"e", "5"},
          {"f", "6"},
          {"g", "7"}},
         "x y 1.5 5 6"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(DataRecoveryOutlineModel::recordRowText({{"values", row.values}}), row.text);
}

TEST_F(RecoveryTest, TheDescriptionShowsStoredTextVerbatim)
{
    // Name and value both hold markup and a %@ placeholder, so a description put together as HTML
    // or by format substitution would come out changed.
    const QString noteField = addField(QStringLiteral("Note <b>%@</b>"), QStringLiteral("frm-x"));
    auto node = leafNode(QStringLiteral("rec-1"),
                         {{"form", "frm-x"},
                          {"dateCreated", "2026-01-02T03:04:05.000Z"},
                          {"values", QVariantMap{{noteField, "a <b>bold</b> %@ claim"},
                                                 {noteField + "-attr", "styled archive"},
                                                 {"fld-unknown", QVariantList{1, 2}}}}});
    // The node needs the document to turn field identifiers into names. fld-unknown has no stored
    // field and frm-x no stored form, so both are shown by their identifiers.
    node->setDatabaseDocument(document);
    const auto description = node->nodeDescription();
    const QString text = description->toPlainText();
    // The missing modification date keeps its label, with an empty line below it. A list is
    // printed in brackets, one entry to a line.
    EXPECT_EQ(text, "Form:\nfrm-x\nDate Created:\n2026-01-02T03:04:05.000Z\nDate Modified:\n\n"
                    "Note <b>%@</b>:\na <b>bold</b> %@ claim\n"
                    "fld-unknown:\n(\n    1,\n    2\n)\n");
    EXPECT_FALSE(text.contains("styled archive"));
    // Labels are bold 13 point; values are not.
    const QTextBlock first = description->begin();
    // Each label and each value is a text block of its own: the first block is "Form:" and the
    // next one its value.
    const QTextCharFormat label = first.begin().fragment().charFormat();
    EXPECT_TRUE(label.font().bold());
    EXPECT_EQ(label.font().pointSizeF(), 13);
    const QTextCharFormat value = first.next().begin().fragment().charFormat();
    EXPECT_FALSE(value.font().bold());

    // Anything but a record is shown by its properties.
    auto form = leafNode(QStringLiteral("frm-2"), {{"name", "My <i>form</i>"}, {"type", "QVForm"}});
    // This node was given no document, so the property listing has to do without one. The name is
    // quoted, while the plain word QVForm stands bare.
    EXPECT_EQ(form->nodeDescription()->toPlainText(),
              "{\n    name = \"My <i>form</i>\";\n    type = QVForm;\n}");
}

TEST_F(RecoveryTest, RestoringBringsBackPropertiesAndStoredAttachments)
{
    fillStore();
    QVError error;
    ASSERT_TRUE(document->restoreDeletedDocument(record, &error))
        << error.description().toStdString();
    const auto restored = db->existingDocument(record);
    ASSERT_TRUE(restored);
    EXPECT_EQ(restored->userProperties().value("values").toMap().value(ageField).toInt(), 42);
    const auto photo = restored->currentRevision()->attachmentNamed("face.png");
    ASSERT_TRUE(photo.has_value());
    // The content is compared as well as the name, so an attachment that came back without its
    // bytes would fail.
    EXPECT_EQ(photo->content(), "PIXELS");

    ASSERT_TRUE(document->restoreDeletedDocument(oldForm, &error));
    // fillStore() put this form into Home, which is still alive; a restored form goes to the
    // uncategorized ones all the same.
    EXPECT_EQ(stored(oldForm).value("formCategory").toString(), "-uncategorized-");
    EXPECT_EQ(stored(oldForm).value("type").toString(), "QVForm");

    // A live document is not "restored" (a form would be moved to Uncategorized).
    const QVariantMap before = stored(contacts);
    EXPECT_FALSE(document->restoreDeletedDocument(contacts, &error));
    EXPECT_EQ(stored(contacts), before);
    // An identifier the store has never held is refused in the same way as a live document.
    EXPECT_FALSE(document->restoreDeletedDocument(QStringLiteral("rec-never"), &error));
}

TEST_F(RecoveryTest, CancellingStopsTheScanAtTheNextRow)
{
    fillStore();
    // Hold the queue so the cancel lands before the first row is looked at.
    std::mutex mutex;
    std::condition_variable released;
    bool go = false;
    // The job waits on a predicate, so a notification sent before it has begun to wait is not
    // lost: wait() looks at `go` first. It uses locals of the test by reference and must have
    // ended before the test returns, which the sync() below ensures.
    document->docstoreQueue()->async([&] {
        std::unique_lock lock(mutex);
        released.wait(lock, [&] { return go; });
    });
    auto progress = std::make_shared<qv::Progress>(0);
    bool called = false;
    QVDatabaseDocument::RecoveryItems found;
    document->fetchDeletedDocs(progress, [&](const QVDatabaseDocument::RecoveryItems& items) {
        called = true;
        found = items;
    });
    // The scan is queued behind the blocked job, so it cannot have looked at a row yet.
    progress->cancel();
    {
        std::lock_guard lock(mutex);
        go = true;
    }
    released.notify_all();
    document->docstoreQueue()->sync([] {});
    EXPECT_TRUE(called); // the completion runs after a cancellation too
    EXPECT_TRUE(found.isEmpty());
}

TEST_F(RecoveryTest, NothingIsFoundAfterAPurge)
{
    fillStore();
    // Shows that there is something to find, so the empty scan afterwards is the work of the
    // purge.
    ASSERT_FALSE(scan().isEmpty());
    QVError error;
    // The eight are what fillStore() deletes: the field Phone, the layout and its item, the
    // record, Old Form, the category, the pick list and the stand-alone field.
    EXPECT_EQ(QVDatabaseDocument::purgeDeletedDocs(db, &error), 8)
        << error.description().toStdString();
    EXPECT_TRUE(scan().isEmpty());
    EXPECT_TRUE(db->existingDocument(contacts)); // live documents stay
}

// Works on the sheet as a user would, choosing rows by the text they show, and checks its label,
// button and preview as well as the store behind them.
class RecoverySheetTest : public RecoveryTest
{
protected:
    // Each sheet this fixture makes gets this window as its parent. It is a member because it has
    // to outlive the helper that opens the sheet.
    std::unique_ptr<QWidget> parentWindow = std::make_unique<QWidget>();

    // A new controller is already scanning, so this waits for the end of the scan, and the caller
    // gets a sheet with its final rows.
    DataRecoveryWindowController* openSheet()
    {
        auto* controller = new DataRecoveryWindowController(document, parentWindow.get());
        QDialog* sheet = controller->window();
        EXPECT_TRUE(waitFor([&] { return !controller->isScanning(); }));
        sheet->show();
        return controller;
    }

    // Searches depth first and returns the first row with this text, a parent before its children,
    // or an invalid index. An index does not survive changes to the model, so tests look rows up
    // again after a restore.
    QModelIndex find(DataRecoveryWindowController* c, const QString& text,
                     const QModelIndex& parent = {})
    {
        auto* model = c->outlineModel();
        for (int row = 0; row < model->rowCount(parent); ++row) {
            const QModelIndex index = model->index(row, 0, parent);
            if (model->rowText(index) == text)
                return index;
            if (const QModelIndex inner = find(c, text, index); inner.isValid())
                return inner;
        }
        return {};
    }

    // Clears the selection once and then adds row by row, so several rows can end up chosen
    // together. The current row is not moved.
    void select(DataRecoveryWindowController* c, const QList<QModelIndex>& rows)
    {
        c->outlineView()->clearSelection();
        for (const QModelIndex& index : rows)
            c->outlineView()->selectionModel()->select(index, QItemSelectionModel::Select);
    }
};

TEST_F(RecoverySheetTest, AnEmptyStoreSaysSoWithTheSpinnerStopped)
{
    auto* c = openSheet();
    EXPECT_EQ(c->scanningLabel()->text(), "No items to recover");
    EXPECT_TRUE(c->scanningLabel()->isVisible());
    EXPECT_FALSE(c->activityIndicator()->isVisible());
    EXPECT_FALSE(c->recoverButton()->isEnabled());
}

TEST_F(RecoverySheetTest, RecoveringTheLastItemSaysNothingIsLeft)
{
    category = addCategory(QStringLiteral("Home"));
    contacts = addForm(QStringLiteral("Contacts"), category);
    nameField = addField(QStringLiteral("Name"), contacts, QStringLiteral("fld-a-name"));
    // The only deleted document in this store, so restoring it leaves the list empty.
    const QString only = newID(QStringLiteral("rec-"));
    put(only, {{"type", contacts}, {"values", QVariantMap{{nameField, "Bob"}}}});
    del(only);
    auto* c = openSheet();
    ASSERT_FALSE(c->scanningLabel()->isVisible());
    select(c, {find(c, "Bob")});
    c->recoverSelectedDocument();
    EXPECT_TRUE(db->existingDocument(only));
    // The same words as after an empty scan, though the test asks for no second one: the sheet has
    // to notice that its last row has gone.
    EXPECT_EQ(c->scanningLabel()->text(), "No items to recover");
    EXPECT_TRUE(c->scanningLabel()->isVisible());
}

TEST_F(RecoverySheetTest, SelectingPreviewsAndTwoRecordsComeBackInOneGo)
{
    fillStore();
    const QString second = newID(QStringLiteral("rec-"));
    put(second, {{"type", contacts}, {"values", QVariantMap{{nameField, "Bob"}}}});
    del(second);
    auto* c = openSheet();
    ASSERT_FALSE(c->scanningLabel()->isVisible());

    // A group row cannot be chosen; a key of a live form previews its live properties.
    select(c, {find(c, "Records")});
    EXPECT_FALSE(c->recoverButton()->isEnabled());
    // Unlike select(), this moves the current row along with the selection.
    c->outlineView()->selectionModel()->setCurrentIndex(find(c, "Contacts"),
                                                        QItemSelectionModel::ClearAndSelect);
    EXPECT_FALSE(c->recoverButton()->isEnabled());
    EXPECT_TRUE(c->contentTextView()->toPlainText().contains("name = Contacts;"));
    c->outlineView()->selectionModel()->setCurrentIndex(find(c, "Ann Lee 42"),
                                                        QItemSelectionModel::ClearAndSelect);
    EXPECT_TRUE(c->recoverButton()->isEnabled());
    // The preview keeps the line break that the row text shows as a blank.
    EXPECT_TRUE(c->contentTextView()->toPlainText().contains("Ann\nLee"));
    saveLightAndDarkScreenshots(c->window(), QStringLiteral("recovery-sheet"));

    int posted = 0;
    // `observer` serves as the key for removing the observation at the end. The callback counts
    // into a local variable, so it must be removed before the test returns.
    const QObject observer;
    qv::NotificationCenter::defaultCenter().addObserver(
        &observer, QVAppNotifications::customizedForm, document.get(),
        [&](const qv::Notification&) { ++posted; });
    select(c, {find(c, "Ann Lee 42"), find(c, "Bob")});
    c->recoverSelectedDocument();
    // One notification for the whole batch, not one for each of the two records.
    EXPECT_EQ(posted, 1);
    EXPECT_TRUE(db->existingDocument(record));
    EXPECT_TRUE(db->existingDocument(second));
    EXPECT_FALSE(find(c, "Ann Lee 42").isValid());
    EXPECT_FALSE(find(c, "Bob").isValid());
    EXPECT_FALSE(find(c, "Records").isValid()); // the emptied group goes
    // The deleted field Phone was not chosen, so its group and the form's row above it stay.
    EXPECT_TRUE(find(c, "Fields").isValid());
    EXPECT_FALSE(c->recoverButton()->isEnabled());
    EXPECT_TRUE(alerts->requests().isEmpty());
    qv::NotificationCenter::defaultCenter().removeObserver(&observer);
}

TEST_F(RecoverySheetTest, FailedRestoresKeepTheirRowsAndAreNamedInOneAlert)
{
    fillStore();
    auto* c = openSheet();
    // The pick list cannot be written; the category was purged by maintenance since the scan.
    const QByteArray trigger =
        QStringLiteral("CREATE TEMP TRIGGER injected BEFORE INSERT ON main.revs "
                       "WHEN NEW.doc_id = (SELECT doc_id FROM docs WHERE docid = '%1') "
                       "BEGIN SELECT RAISE(ABORT, 'injected fault'); END")
            .arg(pickList)
            .toUtf8();
    // A TEMP trigger belongs to this database connection and is not written into the store's file.
    // It refuses new revisions of the pick list alone, so other documents can still be restored.
    ASSERT_TRUE(db->sql().exec(trigger.constData()));
    ASSERT_TRUE(db->purgeDocument(deletedCategory));
    int posted = 0;
    const QObject observer;
    qv::NotificationCenter::defaultCenter().addObserver(
        &observer, QVAppNotifications::customizedForm, document.get(),
        [&](const qv::Notification&) { ++posted; });
    // A row that fails must not hold up the others: Old Form comes back although Colours and Gone
    // do not.
    select(c, {find(c, "Colours"), find(c, "Gone"), find(c, "Old Form")});
    c->recoverSelectedDocument();
    // Dropped as soon as the restore is over, so it touches nothing that comes later.
    ASSERT_TRUE(db->sql().exec("DROP TRIGGER temp.injected"));

    EXPECT_TRUE(find(c, "Colours").isValid());
    EXPECT_TRUE(find(c, "Gone").isValid());
    EXPECT_FALSE(db->existingDocument(pickList));
    EXPECT_FALSE(find(c, "Old Form").isValid());
    EXPECT_TRUE(db->existingDocument(oldForm));
    // One success among the failures is enough for the notification, and it is still posted only
    // once.
    EXPECT_EQ(posted, 1);
    // Both failures share one alert. The check is fatal because constFirst() needs a list that is
    // not empty.
    ASSERT_EQ(alerts->requests().size(), 1);
    const QString named = alerts->requests().constFirst().informativeText;
    EXPECT_TRUE(named.contains("Colours"));
    EXPECT_TRUE(named.contains("Gone"));
    EXPECT_FALSE(named.contains("Old Form"));
    qv::NotificationCenter::defaultCenter().removeObserver(&observer);
}

TEST_F(RecoverySheetTest, CancelEndsTheSheetAndTheScan)
{
    fillStore();
    std::mutex mutex;
    std::condition_variable released;
    bool go = false;
    // Blocks the queue as in the cancellation test above, so the scan is still waiting when the
    // sheet is cancelled.
    document->docstoreQueue()->async([&] {
        std::unique_lock lock(mutex);
        released.wait(lock, [&] { return go; });
    });
    // openSheet() would not do here: it waits for the end of the scan, which the blocked job holds
    // back.
    auto* c = new DataRecoveryWindowController(document, parentWindow.get());
    QPointer<QDialog> sheet = c->window();
    sheet->show();
    EXPECT_TRUE(c->isScanning());
    c->cancelWindow();
    EXPECT_FALSE(sheet->isVisible());
    // The progress is marked as cancelled at once, while the scan itself ends only after the queue
    // has been released below.
    EXPECT_TRUE(c->progress()->isCancelled());
    {
        std::lock_guard lock(mutex);
        go = true;
    }
    released.notify_all();
    document->docstoreQueue()->sync([] {});
    // An empty queue is not taken as the end: the controller is given time to learn that the scan
    // is over.
    EXPECT_TRUE(waitFor([&] { return !c->isScanning(); }));
    EXPECT_TRUE(c->deletedItems().isEmpty());
}

TEST_F(RecoverySheetTest, TheMainWindowCommandOpensTheSheet)
{
    fillStore();
    // The fixture's document and database are let go first, so the store is opened only by the
    // document that gets a window below.
    document->close();
    document.reset();
    db.reset();
    QVError error;
    auto opened = QVDocumentController::shared().makeDocWithContentsOfURL(
        url, QVDatabaseDocument::documentType, &error);
    ASSERT_TRUE(opened) << error.description().toStdString();
    // Making the document neither lists it with the controller nor gives it a window here, so
    // these steps follow one by one.
    QVDocumentController::shared().addDocument(opened);
    opened->makeWindowControllers();
    opened->showWindows();
    drainEvents();
    auto* window = qobject_cast<MainWindowController*>(opened->mainWindowController());
    ASSERT_TRUE(window);

    // The command needs a factory for the sheet. It is registered on a class and not on this
    // window, so it would last beyond the test if it were not taken back at the end.
    DataRecoveryWindowController::registerSheet();
    CommandState state;
    EXPECT_TRUE(window->validateCommand(MainWindowCommands::recoverDeletedItems, state));
    EXPECT_TRUE(state.enabled);
    EXPECT_TRUE(window->window()->performCommand(MainWindowCommands::recoverDeletedItems));
    QPointer<QDialog> sheet = window->recoveryWindowController();
    ASSERT_TRUE(sheet);
    // The controller is a child object of its dialog and can be reached through it.
    auto* controller = sheet->findChild<DataRecoveryWindowController*>();
    ASSERT_TRUE(controller);
    EXPECT_TRUE(waitFor([&] { return !controller->isScanning(); }));
    // The five top-level entries of fillStore(): Contacts with its deleted items, Old Form, the
    // category, the pick list and the stand-alone field.
    EXPECT_EQ(controller->deletedItems().size(), 5);
    sheet->reject();
    drainEvents();
    // The QPointer has turned null, so rejecting the sheet destroyed it and did not just hide it.
    EXPECT_FALSE(sheet);
    MainWindowController::setSheetFactory(QStringLiteral("DataRecoveryWindow"), nullptr);
}

} // namespace
