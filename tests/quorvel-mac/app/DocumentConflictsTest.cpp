// Conflicting revisions from replication: which side wins, what list values and attachments
// keep, and what a failed merge leaves.
#include "DocumentFixture.h"

#include "docstore/Attachment.h"
#include "docstore/RevisionStore.h"

namespace {

// Builds conflicting revision trees by hand and checks how the document reduces each to a single
// leaf. A test writes its branches with leaf(), which inserts a revision under the ancestors that
// chain() lists, so two digests at one generation become siblings that conflict. It then runs
// processConflictingDocuments() and reads the outcome back through valuesOf(), attachmentsOf() and
// leaves(). The branches must all be in the store before the merge runs, since the merge takes
// whatever leaves it finds.
class DocumentConflictsTest : public DocumentFixture
{
protected:
    // A photo entry of a record's value and the attachment it names.
    static QVariantMap photo(const QString& name) { return {{QStringLiteral("filename"), name}}; }
    // The bytes travel inline as base64, so the store receives the content together with the
    // revision.
    static QVariantMap withData(const QByteArray& data)
    {
        return {{QStringLiteral("content_type"), QStringLiteral("image/png")},
                {QStringLiteral("data"), QString::fromLatin1(data.toBase64())}};
    }
    // Only the description of an attachment: a stub with a digest and a length but no data, for
    // content the store does not hold.
    static QVariantMap missingContent()
    {
        return {{QStringLiteral("content_type"), QStringLiteral("image/png")},
                {QStringLiteral("digest"), QStringLiteral("sha1-bm90IGFycml2ZWQgeWV0AAAAAAA=")},
                {QStringLiteral("length"), 10},
                {QStringLiteral("stub"), true}};
    }

    // A revision `history.first()` of `id` with its ancestors, as a replicator inserts it.
    void leaf(const QString& id, const QStringList& history, const QVariantMap& values,
              const QVariantMap& attachments = {}, const QString& text = {})
    {
        QVariantMap p{{QStringLiteral("_id"), id},
                      {QStringLiteral("_rev"), history.first()},
                      {QStringLiteral("type"), QStringLiteral("frm-x")},
                      {QStringLiteral("values"), values}};
        if (!text.isEmpty())
            p.insert(QStringLiteral("note"), text);
        // The key is left out when there are no attachments, so such a revision has no attachment
        // entry at all rather than an empty one.
        if (!attachments.isEmpty())
            p.insert(QStringLiteral("_attachments"), attachments);
        // The history places the revision under the given ancestors instead of the current one,
        // which is what lets two branches exist. A failed assertion here returns from this helper
        // only; the calling test goes on.
        QVError error;
        ASSERT_TRUE(db->forceInsert(p, history, &error)) << error.description().toStdString();
    }

    // "n-<digest>" down to "1-root".
    static QStringList chain(int generation, const QString& digest)
    {
        // Newest first, as forceInsert takes it: chain(2, "aa") gives "2-aa", "1-00". The last
        // entry is the same for each digest, so separate chains meet at the root. For generation 1
        // the loop adds nothing and the root stands alone.
        QStringList history;
        for (int g = generation; g > 1; --g)
            history.append(QStringLiteral("%1-%2").arg(g).arg(digest));
        history.append(QStringLiteral("1-00"));
        return history;
    }

    QVariantMap valuesOf(const QString& id)
    {
        return db->document(id)->userProperties().value(QStringLiteral("values")).toMap();
    }
    QStringList attachmentsOf(const QString& id)
    {
        return db->document(id)->currentRevision()->attachmentNames();
    }
    // The current revision is among those counted, so a document without a conflict gives 1, not
    // 0.
    qsizetype leaves(const QString& id) { return db->document(id)->conflictingRevisions().size(); }

    const QString rec = QStringLiteral("rec-0123456789abcdef0123456789abcdef");
};

TEST_F(DocumentConflictsTest, TwoDevicesEditingARecordKeepTheWinnersTextAndBothPhotos)
{
    // The common ancestor goes in first, with the text and the photo that both devices started
    // from.
    leaf(rec, {QStringLiteral("1-00")}, {{"f-text", "base"}, {"f-photo", QVariantList{photo("a.png")}}},
         {{"a.png", withData("A")}});
    leaf(rec, chain(2, QStringLiteral("aa")),
         {{"f-text", "first device"}, {"f-photo", QVariantList{photo("a.png"), photo("b.png")}}},
         {{"a.png", withData("A")}, {"b.png", withData("B")}});
    // Both edits are of generation 2, so the digest decides: "bb" sorts after "aa" and this side
    // wins.
    leaf(rec, chain(2, QStringLiteral("bb")),
         {{"f-text", "second device"},
          {"f-photo", QVariantList{photo("a.png"), photo("c.png")}},
          {"f-files", QVariantList{photo("doc.pdf")}}},
         {{"a.png", withData("A2")}, {"c.png", withData("C")}, {"doc.pdf", withData("D")}});
    ASSERT_EQ(leaves(rec), 2);

    // The result is the number of documents that stay in conflict, so 0 means that each one was
    // resolved.
    EXPECT_EQ(document->processConflictingDocuments(), 0);
    EXPECT_EQ(leaves(rec), 1);
    const QVariantMap values = valuesOf(rec);
    EXPECT_EQ(values.value("f-text").toString(), QStringLiteral("second device"));
    // The winner's entries keep their order and the loser's extra ones follow: a, c from "2-bb",
    // then b from "2-aa". The photo a.png is in both lists and appears once.
    EXPECT_EQ(values.value("f-photo").toList(),
              (QVariantList{photo("a.png"), photo("c.png"), photo("b.png")}));
    // Each list merges from its own field only.
    EXPECT_EQ(values.value("f-files").toList(), QVariantList{photo("doc.pdf")});
    // Sorted because only the set of names matters here, not the order in which the store returns
    // them.
    QStringList names = attachmentsOf(rec);
    names.sort();
    EXPECT_EQ(names, (QStringList{"a.png", "b.png", "c.png", "doc.pdf"}));
    // Both name "a.png": the winner's content stays.
    EXPECT_EQ(db->document(rec)->currentRevision()->attachmentNamed("a.png")->content(), "A2");
    EXPECT_TRUE(db->conflictingDocuments().isEmpty());
}

// As text "9-ff" would sort after "10-aa", because '9' is greater than '1'. The generations have
// to be compared as numbers for 10 to win.
TEST_F(DocumentConflictsTest, TheWinnerIsPickedByGenerationNotByText)
{
    leaf(rec, chain(9, QStringLiteral("ff")), {{"f-text", "generation 9"}});
    leaf(rec, chain(10, QStringLiteral("aa")), {{"f-text", "generation 10"}});
    auto revisions = db->document(rec)->conflictingRevisions();
    ASSERT_EQ(revisions.size(), 2);
    // Merging alone saves nothing. The result carries the winner's "_rev", which makes the winner
    // the parent when it is saved.
    const auto merged = QVDatabaseDocument::mergeRevisions(revisions);
    ASSERT_TRUE(merged);
    EXPECT_EQ(merged->value("_rev").toString(), QStringLiteral("10-aa"));

    document->processConflictingDocuments();
    EXPECT_EQ(leaves(rec), 1);
    EXPECT_EQ(valuesOf(rec).value("f-text").toString(), QStringLiteral("generation 10"));
    // The merge is a new revision on top of the winner, 10 + 1, even though this loser had no list
    // entries to add.
    EXPECT_EQ(db->document(rec)->currentRevision()->generation(), 11);
}

TEST_F(DocumentConflictsTest, ThreeLeavesKeepEveryPhotoAndDropContentThatNeverArrived)
{
    leaf(rec, chain(2, QStringLiteral("aa")), {{"f-photo", QVariantList{photo("a.png")}}},
         {{"a.png", withData("A")}});
    leaf(rec, chain(2, QStringLiteral("bb")), {{"f-photo", QVariantList{photo("b.png")}}},
         {{"b.png", withData("B")}});
    // The winning side names a photo whose bytes are not in the store, so its attachment cannot be
    // carried into a new revision.
    leaf(rec, chain(2, QStringLiteral("cc")),
         {{"f-photo", QVariantList{photo("c.png"), photo("lost.png")}}},
         {{"c.png", withData("C")}, {"lost.png", missingContent()}});
    ASSERT_EQ(leaves(rec), 3);

    EXPECT_EQ(document->processConflictingDocuments(), 0);
    EXPECT_EQ(leaves(rec), 1);
    // The losers add their photos in winning order, "bb" before "aa". The name lost.png stays in
    // the value although its attachment is dropped below.
    EXPECT_EQ(valuesOf(rec).value("f-photo").toList(),
              (QVariantList{photo("c.png"), photo("lost.png"), photo("b.png"), photo("a.png")}));
    QStringList names = attachmentsOf(rec);
    names.sort();
    EXPECT_EQ(names, (QStringList{"a.png", "b.png", "c.png"}));
}

TEST_F(DocumentConflictsTest, AModelWithoutValuesTakesTheWinnerUnchanged)
{
    const QString form = QStringLiteral("frm-0123456789abcdef0123456789abcdef");
    // The two forms differ in name only and have no "values" to merge, so the name from "2-bb"
    // must come through as it is.
    for (const auto& [digest, name] : {std::pair{"aa", "Books"}, std::pair{"bb", "Films"}}) {
        QVariantMap p{{"_id", form}, {"_rev", QStringLiteral("2-%1").arg(digest)},
                      {"type", "QVForm"}, {"name", name}};
        ASSERT_TRUE(db->forceInsert(p, chain(2, QString::fromLatin1(digest))));
    }
    document->processConflictingDocuments();
    EXPECT_EQ(leaves(form), 1);
    EXPECT_EQ(db->document(form)->userProperties().value("name").toString(), QStringLiteral("Films"));
}

TEST_F(DocumentConflictsTest, AFailedSaveRollsTheDocumentBackAndIsReported)
{
    leaf(rec, chain(2, QStringLiteral("aa")), {{"f-text", "one"}});
    leaf(rec, chain(2, QStringLiteral("bb")), {{"f-text", "two"}});
    // Taken after both inserts, so any revision that a failed merge left behind would show as a
    // higher number.
    const qlonglong sequence = db->lastSequenceNumber();
    // Closing the losing branch inserts a revision marked deleted, and the trigger aborts just
    // that insert. The merge therefore fails while writing, not while computing its result.
    ASSERT_TRUE(db->sql().exec("CREATE TEMP TRIGGER injected BEFORE INSERT ON main.revs WHEN "
                               "NEW.deleted = 1 BEGIN SELECT RAISE(ABORT, 'injected fault'); END"));
    {
        qvtest::ExpectWarning logged(QStringLiteral("could not be resolved"));
        QVError error;
        // The single merge reports through its return value and the error; the pass over all
        // documents reports the same failure as a count of 1.
        EXPECT_FALSE(document->mergeConflictedDocument(db->document(rec), &error));
        EXPECT_TRUE(error.isSet());
        EXPECT_EQ(document->processConflictingDocuments(), 1);
    }
    // Both leaves are still there and the sequence has not moved, so neither the merged revision
    // nor a deletion was kept.
    EXPECT_EQ(leaves(rec), 2);
    EXPECT_EQ(db->lastSequenceNumber(), sequence);
    ASSERT_TRUE(db->sql().exec("DROP TRIGGER temp.injected"));
    // With the trigger gone the same leaves merge, so a failed attempt does not stand in the way
    // of a later one.
    EXPECT_EQ(document->processConflictingDocuments(), 0);
    EXPECT_EQ(leaves(rec), 1);
}

} // namespace
