// The document's search across forms through its full-text view.
#include "DocumentFixture.h"

#include "model/QVFormEntry.h"

#include "docstore/Revision.h"
#include "docstore/UnsavedRevision.h"
#include "docstore/model/ModelFactory.h"

namespace {

// Checks the document's full-text search: how hits are grouped by form, how table rows count as
// their parent record, and that the models handed out are the stored records and can be saved. The
// tests write record bodies with the helpers, run recordsForSearchTerm() and compare either its
// sectioned result or the flat list and titles it leaves in the document. Those two lists speak of
// the latest search, so they have to be read before the next one.
class DocumentSearchTest : public DocumentFixture
{
protected:
    void SetUp() override
    {
        DocumentFixture::SetUp();
        books = addForm(QStringLiteral("Books"), QString(), QStringLiteral("frm-1"));
        unnamed = addForm(QString(), QString(), QStringLiteral("frm-2"));
        // Only an identifier: no field is stored under it, and the rows refer to it by `type` and
        // `tableField`.
        table = QStringLiteral("fld-table");
        reload();
    }

    // `extra` goes in last, and QVariantMap::insert() replaces an existing key, so it can override
    // the defaults. A table row uses this: `type` stays fld-table while `form` changes from that
    // to the Books form.
    QString addRecord(const QString& id, const QString& formID, const QVariantMap& values,
                      const QVariantMap& extra = {})
    {
        QVariantMap p{{"type", formID}, {"form", formID}, {"values", values}};
        for (auto it = extra.begin(); it != extra.end(); ++it)
            p.insert(it.key(), it.value());
        put(id, p);
        return id;
    }
    // A row of a table field of `parent`.
    QString addTableRow(const QString& id, const QString& parent, const QString& text)
    {
        return addRecord(id, table, {{"fld-cell", text}},
                         {{"form", books}, {"tableField", table}, {"parentRecord", parent}});
    }

    // Flattens a result for comparison. Section titles are strings and get a § in front, so a
    // title cannot pass for an identifier; an entry that is neither a string nor a non-null model
    // is dropped and shows as a shorter list.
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

    QString books, unnamed, table;
};

TEST_F(DocumentSearchTest, HitsComeByFormEachRecordOnceTableRowsAsTheirParent)
{
    addRecord("rec-1", books, {{"fld-a", "alpha beta"}, {"fld-b", "alphabet"}}); // two values
    addRecord("rec-2", books, {{"fld-a", "gamma"}});
    // The value of rec-2 itself, gamma, does not match, but two of its rows do, and it must still
    // be listed once.
    addTableRow("rec-3", "rec-2", "alpine");
    addTableRow("rec-4", "rec-2", "alps");
    addTableRow("rec-5", "rec-gone", "alpha"); // its record is gone: nothing
    // The words of rec-1 in the other order: a hit for alp, but not for the quoted phrase.
    addRecord("rec-6", books, {{"fld-a", "beta alpha"}});
    addRecord("rec-7", unnamed, {{"fld-a", "Alpha"}, {"fld-b", 12}});
    addRecord("rec-8", books, {{"fld-a", "delta"}});

    // The term matches the beginning of a word in either case: alpha, alphabet, alpine, alps and
    // Alpha are found, gamma and delta are not. A form without a name gets the title #.
    const QVariantList result = document->recordsForSearchTerm(QStringLiteral("alp"));
    EXPECT_EQ(texts(result), (QStringList{"§Books", "rec-1", "rec-2", "rec-6", "§#", "rec-7"}));
    EXPECT_EQ(texts(document->recordsWithoutSections()),
              (QStringList{"rec-1", "rec-2", "rec-6", "rec-7"}));
    EXPECT_EQ(document->recordSectionTitles(), (QStringList{"Books", "#"}));

    // A quoted phrase is matched as a phrase; a number by its text.
    EXPECT_EQ(texts(document->recordsForSearchTerm(QStringLiteral("\"alpha beta\""))),
              (QStringList{"§Books", "rec-1"}));
    EXPECT_EQ(texts(document->recordsForSearchTerm(QStringLiteral("12"))),
              (QStringList{"§#", "rec-7"}));

    // A blank term finds nothing and empties the lists.
    for (const QString& blank : {QString(), QStringLiteral("  ")}) {
        // Each round starts with a search that has hits, since lists that were empty already would
        // prove nothing.
        document->recordsForSearchTerm(QStringLiteral("alp"));
        EXPECT_TRUE(document->recordsForSearchTerm(blank).isEmpty());
        EXPECT_TRUE(document->recordsWithoutSections().isEmpty());
        EXPECT_TRUE(document->recordSectionTitles().isEmpty());
    }
}

// The hits' models are made from the bodies the query read: they must be the stored record,
// and an edit of one saves on top of the stored revision, keeping its attachments.
TEST_F(DocumentSearchTest, HitModelsAreTheStoredRecordsAndSaveOverThem)
{
    addRecord("rec-1", books, {{"fld-a", "alpha"}});
    auto doc = db->document(QStringLiteral("rec-1"));
    auto revision = doc->currentRevision()->createRevision();
    revision->setAttachment(QStringLiteral("photo.jpg"), QStringLiteral("image/jpeg"),
                            QByteArray("jpeg bytes"));
    ASSERT_TRUE(revision->save());
    // Read after the save, because adding the attachment gave the record a new current revision,
    // and that is the one the hit must carry.
    const QString storedRevision = doc->currentRevisionID();

    document->recordsForSearchTerm(QStringLiteral("alpha"));
    const QVariantList hits = document->recordsWithoutSections();
    ASSERT_EQ(hits.size(), 1);
    auto record = std::dynamic_pointer_cast<QVFormEntry>(hits[0].value<docstore::ModelPtr>());
    ASSERT_TRUE(record);
    // This has to stand before values(), which makes the model read its record.
    EXPECT_TRUE(record->isFault()) << "a hit is read when first asked";
    EXPECT_EQ(record->revisionID(), storedRevision);
    EXPECT_EQ(record->values(), (QVariantMap{{"fld-a", "alpha"}}));

    // A hit not read yet when its record changes reads the change.
    addRecord("rec-2", books, {{"fld-a", "alpha two"}});
    document->recordsForSearchTerm(QStringLiteral("two"));
    ASSERT_EQ(document->recordsWithoutSections().size(), 1);
    const auto second = document->recordsWithoutSections()[0].value<docstore::ModelPtr>();
    ASSERT_TRUE(second->isFault());
    // `second` is still unread at this point, so the body its query saw, with alpha two, is out of
    // date when values() is called.
    addRecord("rec-2", books, {{"fld-a", "changed"}});
    EXPECT_EQ(std::dynamic_pointer_cast<QVFormEntry>(second)->values(),
              (QVariantMap{{"fld-a", "changed"}}));
    EXPECT_EQ(second->revisionID(), db->document("rec-2")->currentRevisionID());

    // Only the values change here. The photo checked below must be carried over from the stored
    // revision to the new one.
    record->setValues({{"fld-a", "alpha omega"}});
    QVError error;
    ASSERT_TRUE(record->save(&error)) << error.description().toStdString();
    EXPECT_EQ(stored("rec-1").value("values").toMap().value("fld-a"), QVariant("alpha omega"));
    EXPECT_EQ(db->document(QStringLiteral("rec-1"))->currentRevision()->attachmentNames(),
              QStringList{"photo.jpg"});
}

} // namespace
