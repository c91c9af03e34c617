// The document's caches: categories, pick lists, favourites and alerts, clearing alerts, the
// clean-up of values of deleted fields and the keychain items.
#include "DocumentFixture.h"

#include "model/QVCategory.h"
#include "model/QVField.h"
#include "model/QVForm.h"
#include "model/QVFormEntry.h"
#include "model/QVLinkRecord.h"
#include "model/QVPickList.h"
#include "utilities/QVKeychainUtils.h"

#include "docstore/UnsavedRevision.h"
#include "docstore/View.h"
#include "docstore/model/ModelFactory.h"

namespace {

// The helpers write plain documents into the store with put instead of going through the
// document's models, so the tests call reload() before they read caches that depend on them.
class DocumentCachesTest : public DocumentFixture
{
protected:
    QString addField(const QString& formID, const QString& name, const QString& type)
    {
        // The returned id is also the key under which a record keeps its value for this field.
        // Each field gets the same sort order, as the tests here do not depend on it.
        const QString id = newID(QStringLiteral("fld-"));
        put(id, {{"type", "QVField"}, {"form", formID}, {"name", name}, {"fieldType", type},
                 {"sortOrder", 1}});
        return id;
    }
    QString addRecord(const QString& formID, const QVariantMap& values, const QVariantMap& extra = {},
                      const QString& created = QStringLiteral("2026-01-01T00:00:00.000Z"))
    {
        const QString id = newID(QStringLiteral("rec-"));
        // A record's type is the id of its form and not a fixed name. The creation date is the
        // same unless a test passes its own.
        QVariantMap p{{"type", formID}, {"form", formID}, {"values", values}, {"dateCreated", created}};
        // Inserted last, so an extra property replaces a default of the same name.
        for (auto it = extra.begin(); it != extra.end(); ++it)
            p.insert(it.key(), it.value());
        put(id, p);
        return id;
    }
    std::shared_ptr<QVForm> formModel(const QString& id)
    {
        return document->modelFactory()->modelForDocumentID<QVForm>(id);
    }
    // Flattens a list that mixes section titles and models. Titles get a leading "§", so a title
    // can't be mistaken for a document id, and an entry that is neither is left out.
    static QStringList texts(const QVariantList& list)
    {
        QStringList out;
        for (const QVariant& entry : list) {
            if (entry.typeId() == QMetaType::QString)
                out.append(QStringLiteral("§") + entry.toString());
            else if (auto model = entry.value<docstore::ModelPtr>())
                out.append(model->documentID());
        }
        return out;
    }
    template <class List>
    static QStringList ids(const List& models)
    {
        QStringList out;
        for (const auto& model : models)
            out.append(model->documentID());
        return out;
    }
};

TEST_F(DocumentCachesTest, CategoriesComeBySortOrderWithUncategorizedLast)
{
    // Even an empty store has the built-in category, but it does not count as one with entries.
    reload();
    EXPECT_EQ(ids(document->categories()), QStringList{"-uncategorized-"});
    EXPECT_TRUE(document->categoriesWithEntries().isEmpty());

    // Added before the one that sorts ahead of it, so the expected order can come only from
    // sortOrder and not from the order of insertion.
    const QString second = addCategory(QStringLiteral("Second"), 2);
    const QString first = addCategory(QStringLiteral("First"), 1);
    addCategory(QStringLiteral("No order"), QVariant());
    // Its sort order of 0 would put it first if it were listed. Neither this one nor the category
    // without a sort order appears in the result.
    put(QStringLiteral("-fakecategory-"), {{"type", "QVCategory"}, {"sortOrder", 0}});
    const QString form = addForm(QStringLiteral("Books"), second);
    addForm(QStringLiteral("Empty"), first);
    addRecord(form, {});
    ASSERT_TRUE(formModel(form)->recordsQuery()->run());
    reload();
    EXPECT_EQ(ids(document->categories()), (QStringList{first, second, "-uncategorized-"}));
    // "First" has a form but no record, so it is listed among the categories and is missing here.
    EXPECT_EQ(ids(document->categoriesWithEntries()), QStringList{second});
}

TEST_F(DocumentCachesTest, PickListsComeByNameAndIndexedChangesTellObservers)
{
    // Stored in reverse order of name, so that the sorting is visible.
    for (const char* name : {"Colours", "Animals"})
        put(newID(QStringLiteral("pik-")), {{"type", "QVPickList"}, {"name", name}});
    reload();
    ASSERT_EQ(document->pickLists().size(), 2);
    EXPECT_EQ(document->pickLists().first()->name(), QStringLiteral("Animals"));

    // Each change is noted as key, sign and index: "pickLists+2" is an insertion at 2,
    // "pickLists-0" a removal at 0.
    QStringList events;
    QObject::connect(document.get(), &QVDatabaseDocument::objectInserted,
                     [&](const QString& key, qsizetype i) { events.append(key + u'+' + QString::number(i)); });
    QObject::connect(document.get(), &QVDatabaseDocument::objectRemoved,
                     [&](const QString& key, qsizetype i) { events.append(key + u'-' + QString::number(i)); });
    auto added = document->modelFactory()->newModel<QVPickList>();
    // The list holds two entries, so an insertion at 3 would leave a gap. It is ignored and sends
    // no signal.
    document->insertObjectInPickListsAtIndex(added, 3);
    // For a removal, an index equal to the size is already out of range, and so is the negative
    // one after it.
    document->removeObjectFromPickListsAtIndex(2);
    document->removeObjectFromPickListsAtIndex(-1);
    // For an insertion, an index equal to the size is valid and appends. The size goes to 3 here
    // and back to 2 with the removal of the first entry.
    document->insertObjectInPickListsAtIndex(added, 2);
    document->removeObjectFromPickListsAtIndex(0);
    EXPECT_EQ(events, (QStringList{"pickLists+2", "pickLists-0"}));
    EXPECT_EQ(document->pickLists().size(), 2);
}

TEST_F(DocumentCachesTest, FavouritesAreSectionedByFormAndSortedByTheFormsOrder)
{
    const QString books = addForm(QStringLiteral("Books"), QString(), QStringLiteral("frm-1"));
    const QString films = addForm(QStringLiteral("Films"), QString(), QStringLiteral("frm-2"));
    const QString title = addField(books, QStringLiteral("Title"), QStringLiteral("text"));
    // The form is written a second time because its sort field could only be created once the
    // form's id was known. Replacing an existing document needs its current revision id in _rev.
    put(books, {{"type", "QVForm"}, {"name", "Books"}, {"sortField1", title},
                {"sortField1Direction", "desc"}, {"_rev", db->document(books)->currentRevisionID()}});
    const QVariantMap favourite{{"isFavourite", true}};
    // Under the descending title order "b" comes before "a", so the record named newer is expected
    // ahead of older.
    const QString older = addRecord(books, {{title, "a"}}, favourite, "2026-01-01T00:00:00.000Z");
    const QString newer = addRecord(books, {{title, "b"}}, favourite, "2026-02-01T00:00:00.000Z");
    const QString film = addRecord(films, {}, favourite);
    addRecord(films, {}, {{"isFavourite", false}});
    const QString alerted = addRecord(films, {}, {{"alertCount", 2}});
    reload();

    EXPECT_EQ(texts(document->favouriteRecords()), (QStringList{"§Books", newer, older, "§Films", film}));
    EXPECT_EQ(document->recordSectionTitles(), (QStringList{"Books", "Films"}));
    EXPECT_EQ(texts(document->recordsWithoutSections()), (QStringList{newer, older, film}));

    // Counting leaves the list on screen alone.
    EXPECT_EQ(texts(document->alertsRecords()), (QStringList{"§Films", alerted}));
    EXPECT_EQ(document->favouritesCount(), 3);
    // The record has an alertCount of 2 but counts once: this is the number of records with
    // alerts, not of alerts.
    EXPECT_EQ(document->alertsCount(), 1);
    // alertsRecords() was the last list asked for, and the sections and the flat list describe
    // that one, even though favouritesCount() was called in between.
    EXPECT_EQ(texts(document->recordsWithoutSections()), QStringList{alerted});
    EXPECT_EQ(document->recordSectionTitles(), QStringList{"Films"});
}

TEST_F(DocumentCachesTest, AlertsOfAnUnnamedFormGetAnEmptySectionTitledHash)
{
    const QString form = addForm(QString(), QString());
    const QString record = addRecord(form, {}, {{"alertCount", 1}});
    reload();
    // The list itself carries the form's empty name, seen here as a bare "§", while the section
    // titles replace it with "#".
    EXPECT_EQ(texts(document->alertsRecords()), (QStringList{"§", record}));
    EXPECT_EQ(document->recordSectionTitles(), QStringList{"#"});
}

TEST_F(DocumentCachesTest, ClearingAlertsTurnsEveryAlertOffOrNoneWhenTheSaveFails)
{
    const QString form = addForm(QStringLiteral("Tasks"), QString());
    const QString due = addField(form, QStringLiteral("Due"), QStringLiteral("date_time"));
    const QString day = addField(form, QStringLiteral("Day"), QStringLiteral("date"));
    // The note and the repeat rule are there to prove that clearing changes the alert flag and
    // keeps the rest of the value.
    const QVariantMap dueValue{{"date", "2026-03-01T09:00:00.000Z"}, {"alert", true},
                               {"note", "call"}, {"repeat", "weekly"}};
    const QVariantMap dayValue{{"date", "2026-03-02T00:00:00.000Z"}, {"alert", true}};
    const QString record = addRecord(form, {{due, dueValue}, {day, dayValue}}, {{"alertCount", 1}});
    reload();
    ASSERT_EQ(document->alertsCount(), 1);

    // Makes each insert into revs fail, and with it the saving of a new revision. As a temporary
    // trigger it belongs to this connection and is later dropped by its temp name.
    ASSERT_TRUE(db->sql().exec("CREATE TEMP TRIGGER injected BEFORE INSERT ON main.revs "
                               "BEGIN SELECT RAISE(ABORT, 'injected fault'); END"));
    QVError error;
    EXPECT_FALSE(document->clearAlertRecords(&error));
    EXPECT_TRUE(error.isSet());
    // A failed save must not leave the model half changed: the count, the flag within the value
    // and the unsaved state all have to read as they did before the call.
    auto model = document->modelFactory()->modelForDocumentID<QVFormEntry>(record);
    EXPECT_EQ(model->alertCount(), 1);
    EXPECT_FALSE(model->needsSave());
    EXPECT_EQ(model->values().value(due).toMap().value("alert"), true);
    ASSERT_TRUE(db->sql().exec("DROP TRIGGER temp.injected"));
    // The alert is still counted after the failure, so the same call can be repeated now that
    // saving works again.
    EXPECT_EQ(document->alertsCount(), 1);

    EXPECT_TRUE(document->clearAlertRecords());
    EXPECT_EQ(document->alertsCount(), 0);
    const QVariantMap values = stored(record).value("values").toMap();
    QVariantMap expected = dueValue;
    expected.insert("alert", false);
    EXPECT_EQ(values.value(due).toMap(), expected);
    // The value of the plain date field keeps its alert flag. Only the date_time value is switched
    // off, and yet the record no longer counts as having alerts.
    EXPECT_EQ(values.value(day).toMap(), dayValue);
}

TEST_F(DocumentCachesTest, UnknownFieldValuesGoWithTheAttachmentsOnlyTheyName)
{
    const QString form = addForm(QStringLiteral("Docs"), QString());
    const QString photos = addField(form, QStringLiteral("Photos"), QStringLiteral("photo"));
    // No field is ever stored under this id, which makes the record's values for it unknown.
    const QString gone = newID(QStringLiteral("fld-"));
    auto file = [](const char* name) { return QVariantMap{{"filename", name}}; };
    // shared.png is named by a known and by an unknown field, old.pdf by the unknown one alone.
    // The key with "-attr" is the unknown id with a suffix.
    const QString dirty = addRecord(form, {{photos, QVariantList{file("shared.png")}},
                                           {gone, QVariantList{file("old.pdf"), file("shared.png")}},
                                           {gone + "-attr", "styled"}});
    {
        // addRecord stores only properties, so the attachments are added in a further revision of
        // the same record.
        auto revision = db->document(dirty)->currentRevision()->createRevision();
        for (const char* name : {"shared.png", "old.pdf"})
            revision->setAttachment(name, "application/octet-stream", name);
        ASSERT_TRUE(revision->save());
    }
    const QString clean = addRecord(form, {{photos, QVariantList{}}});
    ASSERT_TRUE(formModel(form)->recordsQuery()->run());
    // The revision ids serve as proof of writing: an unchanged id means that the record was not
    // saved again.
    const QString cleanRevision = db->document(clean)->currentRevisionID();
    const QString dirtyRevision = db->document(dirty)->currentRevisionID();

    // Without the fields every value would look unknown: nothing may change.
    addField(addForm(QStringLiteral("Other"), QString()), QStringLiteral("New"), QStringLiteral("text"));
    // The field just added gives the fields view something new to index. The trigger fails only
    // inserts for that view, so reading the fields breaks while other views can still be updated.
    ASSERT_TRUE(db->sql().exec(
        "CREATE TEMP TRIGGER injected BEFORE INSERT ON main.maps WHEN NEW.view_id = "
        "(SELECT view_id FROM views WHERE name = 'fields') "
        "BEGIN SELECT RAISE(ABORT, 'injected fault'); END"));
    {
        qvtest::ExpectWarning logged(QStringLiteral("no values were removed"));
        EXPECT_FALSE(QVDatabaseDocument::deleteValuesForUnknownFieldsInDatabase(db, {form}));
    }
    // The unknown value could have been removed here, but a failed look-up of the fields has to
    // leave the record at its old revision.
    EXPECT_EQ(db->document(dirty)->currentRevisionID(), dirtyRevision);
    ASSERT_TRUE(db->sql().exec("DROP TRIGGER temp.injected"));

    // The second id belongs to no form and must not make the whole clean-up fail.
    EXPECT_TRUE(QVDatabaseDocument::deleteValuesForUnknownFieldsInDatabase(db, {form, "frm-none"}));
    const QVariantMap values = stored(dirty).value("values").toMap();
    QStringList kept = values.keys();
    // The key with the suffix stays although the value it accompanies is removed.
    QStringList expectedKeys{photos, gone + "-attr"};
    // The order of the ids is not fixed in advance, so both lists are sorted before they are
    // compared.
    kept.sort();
    expectedKeys.sort();
    EXPECT_EQ(kept, expectedKeys);
    // shared.png stays because the known photo field still names it; old.pdf lost its last mention
    // together with the unknown value.
    EXPECT_EQ(db->document(dirty)->currentRevision()->attachmentNames(), QStringList{"shared.png"});
    // A record without unknown values gets no new revision.
    EXPECT_EQ(db->document(clean)->currentRevisionID(), cleanRevision);
}

TEST_F(DocumentCachesTest, KeychainItemsAndSettings)
{
    // A missing item is told apart by a null string, not merely an empty one.
    EXPECT_TRUE(document->syncPasswordFromKeychain().isNull());
    EXPECT_TRUE(document->passwordForUser(QStringLiteral("anyone")).isNull());
    ASSERT_TRUE(document->setSyncPassword(QStringLiteral("s3cret")));
    // There is one sync password for the document: any user name, even a null one, gets the same
    // answer.
    EXPECT_EQ(document->passwordForUser(QStringLiteral("anyone")), QStringLiteral("s3cret"));
    EXPECT_EQ(document->passwordForUser(QString()), QStringLiteral("s3cret"));
    ASSERT_TRUE(document->setMasterKey(QStringLiteral("key")));
    // Read back through the keychain helper to pin down where the key is kept: the document's id
    // is the service and "masterKey" the name under it.
    EXPECT_EQ(QVKeychainUtils::passwordForService(document->documentID(), "masterKey"), "key");
    EXPECT_TRUE(document->deleteMasterKey());
    EXPECT_TRUE(document->deleteSyncPassword());
    EXPECT_TRUE(document->masterKeyFromKeychain().isNull());
    EXPECT_FALSE(document->layoutInspectorVisible());

    // A record that was never saved has no links.
    const QString form = addForm(QStringLiteral("F"), QString());
    const QString field = addField(form, QStringLiteral("Link"), QStringLiteral("form"));
    auto record = document->modelFactory()->newModel<QVFormEntry>();
    // The record exists only in memory here. The call has to cope with that and return an empty
    // list.
    EXPECT_TRUE(document->linksForForm(formModel(form), record,
                                       document->modelFactory()->modelForDocumentID<QVField>(field))
                    .isEmpty());
}

// A link is found from either of its records, only under its own form, record and field.
TEST_F(DocumentCachesTest, LinksForFormFindTheLinksOfARecord)
{
    const QString formID = addForm(QStringLiteral("F"), QString());
    const QString fieldID = addField(formID, QStringLiteral("Link"), QStringLiteral("form"));
    // A second field of the same type on the same form shows that the form and the record alone
    // are not enough to match a link.
    const QString otherFieldID = addField(formID, QStringLiteral("Other"), QStringLiteral("form"));
    const auto factory = document->modelFactory();
    const auto form = formModel(formID);
    const auto field = factory->modelForDocumentID<QVField>(fieldID);
    const auto otherField = factory->modelForDocumentID<QVField>(otherFieldID);
    const auto from = factory->modelForDocumentID<QVFormEntry>(addRecord(formID, {}));
    const auto to = factory->modelForDocumentID<QVFormEntry>(addRecord(formID, {}));
    const auto unlinked = factory->modelForDocumentID<QVFormEntry>(addRecord(formID, {}));
    ASSERT_TRUE(form && field && otherField && from && to && unlinked);
    QVError error;
    // Creating the link does not store it; that takes the save below. Both steps report their
    // failure through error.
    const auto link = QVLinkRecord::create(*factory, form, field, from, to, &error);
    ASSERT_TRUE(link) << error.description().toStdString();
    ASSERT_TRUE(link->save(&error)) << error.description().toStdString();

    EXPECT_EQ(ids(document->linksForForm(form, from, field)), QStringList{link->documentID()});
    EXPECT_EQ(ids(document->linksForForm(form, to, field)), QStringList{link->documentID()});
    // This record is of the same form as the other two, so only the record itself can rule the
    // link out.
    EXPECT_TRUE(document->linksForForm(form, unlinked, field).isEmpty());
    EXPECT_TRUE(document->linksForForm(form, from, otherField).isEmpty());

    // A record linked to itself is one link, though it is found from both of its ends.
    const auto self = QVLinkRecord::create(*factory, form, field, unlinked, unlinked, &error);
    ASSERT_TRUE(self && self->save(&error)) << error.description().toStdString();
    // The record had no link before, so the list holds exactly the new one. If each end
    // contributed its own hit, the id would appear twice.
    EXPECT_EQ(ids(document->linksForForm(form, unlinked, field)), QStringList{self->documentID()});
}

// An open document defines the full-text view of its records when it preloads its store.
TEST_F(DocumentCachesTest, OpenDocumentDefinesTheFullTextView)
{
    reload();
    // The view is looked up and not defined by the test, so it can be there only if opening the
    // document defined it.
    const auto view = document->currentDatabase()->existingView(QStringLiteral("fullTextView"));
    ASSERT_TRUE(view);
    // Existing is not enough: without a map function the view could not index any record.
    EXPECT_TRUE(view->hasMapFunction());
}

} // namespace
