/*
 * Checks that deleting many models in one call leaves a database just as deleting them singly
 * does, and that a bulk delete is all or nothing. The fixture fills a database with 100,000 people
 * and builds a view of their names. The first test fills a twin in the same way, deletes the same
 * 1,000 people in bulk from one and singly from the other, and compares rows, counts, changes and
 * revision histories. The second rolls a bulk delete back, makes one fail on a document already
 * deleted, and then deletes the rest.
 */
#include "ModelTestClasses.h"

#include "docstore/Query.h"
#include "docstore/View.h"

#include <QtCore/QSet>

namespace {

constexpr int kBulkDeleteRecords = 100000;

// Padding to eight digits, as in per-00000500 for 500, makes the identifiers sort as text in the
// order of their numbers.
QString bulkDeletePersonID(int n)
{
    return QStringLiteral("per-%1").arg(n, 8, 10, QLatin1Char('0'));
}

// The people's names, each person once, with a count of them.
std::shared_ptr<docstore::View> bulkDeleteNamesView(const std::shared_ptr<docstore::Database>& db)
{
    auto view = db->view(QStringLiteral("names"));
    // Runs again for each snapshot, with the same functions and version string as when fill()
    // built the index.
    view->setMapReduce(
        [](const QVariantMap& doc, const docstore::EmitFunction& emitRow) {
            // The row's value stays empty: the name is the key, and the reduce only counts rows.
            if (doc.value(QStringLiteral("type")).toString() == u"TestPerson")
                emitRow(doc.value(QStringLiteral("name")), {});
        },
        docstore::View::countReduce(), QStringLiteral("1"));
    return view;
}

// 100,000 people with the view of their names built. A second database written alike (so
// that its revisions get the same identifiers) is made by openTwin().
class BulkDeleteFixture : public ModelFixture
{
protected:
    void SetUp() override
    {
        // db is inherited, so the base class sets up before it is filled.
        ModelFixture::SetUp();
        fill(db);
    }

    // Only the test that compares two databases pays for the second fill. The twin has a factory
    // of its own, so the model class is registered there too.
    void openTwin()
    {
        QVError error;
        other = manager->databaseNamed(QStringLiteral("db-other"), {}, &error);
        ASSERT_TRUE(other) << error.description().toStdString();
        otherFactory = docstore::ModelFactory::forDatabase(other);
        otherFactory->registerClass(QStringLiteral("TestPerson"), TestPerson::staticModelClass());
        fill(other);
    }

    // Both databases go through this one function, so they get the same documents with the same
    // properties in the same order. The comparison of revision identifiers rests on that.
    static void fill(const std::shared_ptr<docstore::Database>& database)
    {
        QVError error;
        {
            // All the writes share one transaction; the first that fails returns false, which
            // rolls back the whole fill.
            ASSERT_TRUE(database->inTransaction([&] {
                // Names repeat after 977 people: 0 and 977 are both "name 0". About 102 people
                // share each name, so deletions must remove the right row among many with an equal
                // key.
                for (int n = 0; n < kBulkDeleteRecords; ++n)
                    if (!database->document(bulkDeletePersonID(n))
                             ->putProperties({{QStringLiteral("type"), QStringLiteral("TestPerson")},
                                              {QStringLiteral("name"),
                                               QStringLiteral("name %1").arg(n % 977)}},
                                             &error))
                        return false;
                return true;
            }, &error)) << error.description().toStdString();
            // The index is built before anything is deleted, so the deletions meet an index that
            // already holds their rows.
            ASSERT_TRUE(bulkDeleteNamesView(database)->updateIndex(&error))
                << error.description().toStdString();
        }
    }

    // Every 97th person from the 500th on: 1,000 of them, spread over the whole store.
    static QStringList chosenIDs()
    {
        QStringList ids;
        // The last one chosen is 500 + 999 * 97 = 97,403, still below the 100,000 people there
        // are.
        for (int n = 500; ids.size() < 1000; n += 97)
            ids.append(bulkDeletePersonID(n));
        return ids;
    }

    // Keeps the order of the identifiers, so the last model belongs to the last identifier; the
    // second test relies on it.
    static QList<docstore::ModelPtr> modelsOf(docstore::ModelFactory& factory,
                                              const QStringList& ids)
    {
        QList<docstore::ModelPtr> models;
        for (const QString& id : ids)
            models.append(factory.modelForDocumentID(id));
        return models;
    }

    // Both stay null until openTwin() has run.
    std::shared_ptr<docstore::Database> other;
    std::shared_ptr<docstore::ModelFactory> otherFactory;
};

// What a database shows of itself: the view's rows (identifier and key) and counts.
struct BulkDeleteSnapshot
{
    QStringList rows;
    qlonglong totalRows = 0;
    QVariant reducedCount;
    qlonglong documentCount = 0;

    static BulkDeleteSnapshot of(const std::shared_ptr<docstore::Database>& db)
    {
        BulkDeleteSnapshot snapshot;
        const auto view = bulkDeleteNamesView(db);
        auto query = view->createQuery();
        // The view has a reduce function, so the single rows have to be asked for.
        query->setMapOnly(true);
        QVError error;
        const auto rows = query->run(&error);
        EXPECT_TRUE(rows) << error.description().toStdString();
        // A failed query has been recorded above and counts as no rows here, so the snapshot is
        // still completed.
        for (const auto& row : rows.value_or(QList<docstore::QueryRow>()))
            snapshot.rows.append(row.documentID + u'=' + row.key.toString());
        snapshot.totalRows = view->totalRows();
        // Left at its defaults this query reduces, and its first row carries the count. Without a
        // row reducedCount stays invalid.
        auto reduced = view->createQuery();
        const auto total = reduced->run();
        if (total && !total->isEmpty())
            snapshot.reducedCount = total->first().value;
        snapshot.documentCount = db->documentCount();
        return snapshot;
    }

    // Compares member by member, so the order of the rows counts as well.
    bool operator==(const BulkDeleteSnapshot&) const = default;
};

} // namespace

TEST_F(BulkDeleteFixture, DeletingManyAtOnceLeavesWhatDeletingThemOneByOneLeaves)
{
    openTwin();
    const QStringList ids = chosenIDs();
    // Taken after both fills, so that changesSince() below gives the deletions alone.
    const qlonglong sinceBulk = db->lastSequenceNumber();
    const qlonglong sinceSingle = other->lastSequenceNumber();
    // One inner list for each signal, which tells a single announcement of 1,000 changes from
    // 1,000 announcements.
    QList<QList<docstore::DatabaseChange>> announced;
    QObject::connect(db.get(), &docstore::Database::changed,
                     [&](const QList<docstore::DatabaseChange>& changes, bool) {
                         announced.append(changes);
                     });

    QVError error;
    // Kept until the end, where these same model objects must know that their documents are gone.
    const auto bulk = modelsOf(*factory, ids);
    ASSERT_TRUE(factory->deleteModels(bulk, &error)) << error.description().toStdString();
    for (const auto& model : modelsOf(*otherFactory, ids))
        ASSERT_TRUE(model->deleteDocument(&error)) << error.description().toStdString();

    const auto afterBulk = BulkDeleteSnapshot::of(db);
    // 99,000 are left, asked for in four ways: rows, the view's total, the reduced count and the
    // documents.
    EXPECT_EQ(afterBulk.rows.size(), kBulkDeleteRecords - 1000);
    EXPECT_EQ(afterBulk.totalRows, kBulkDeleteRecords - 1000);
    EXPECT_EQ(afterBulk.reducedCount.toLongLong(), kBulkDeleteRecords - 1000);
    EXPECT_EQ(afterBulk.documentCount, kBulkDeleteRecords - 1000);
    EXPECT_TRUE(afterBulk == BulkDeleteSnapshot::of(other));

    // One announcement naming every deletion, each its own revision over the one before, the
    // same revisions as the one-by-one deletions made: replication and history see no
    // difference.
    ASSERT_EQ(announced.size(), 1);
    EXPECT_EQ(announced.first().size(), ids.size());
    const auto bulkChanges = db->changesSince(sinceBulk);
    const auto singleChanges = other->changesSince(sinceSingle);
    // Both sizes are asserted because the loop reads the two lists at the same index.
    ASSERT_EQ(bulkChanges.size(), ids.size());
    ASSERT_EQ(singleChanges.size(), ids.size());
    QSet<QString> changed;
    for (qsizetype i = 0; i < bulkChanges.size(); ++i) {
        const auto& change = bulkChanges[i];
        changed.insert(change.documentID);
        EXPECT_EQ(change.documentID, singleChanges[i].documentID);
        EXPECT_EQ(change.revisionID, singleChanges[i].revisionID);
        // Each person was written once, so the deletion is the second generation.
        EXPECT_TRUE(change.revisionID.startsWith(u"2-")) << change.revisionID.toStdString();
        EXPECT_EQ(db->revisionHistory(change.documentID, change.revisionID),
                  other->revisionHistory(change.documentID, change.revisionID));
        // A deleted document still has a current revision, the one that marks the deletion.
        const auto current = db->document(change.documentID)->currentRevision();
        ASSERT_TRUE(current);
        EXPECT_TRUE(current->isDeletion());
    }
    // With 1,000 changes in all, equal sets also mean that no document was deleted twice.
    EXPECT_EQ(changed, QSet<QString>(ids.begin(), ids.end()));
    for (const auto& model : bulk)
        EXPECT_TRUE(model->isDocumentDeleted());
}

TEST_F(BulkDeleteFixture, AFailedOrRolledBackBulkDeleteLeavesEveryModelAndDocument)
{
    const QStringList ids = chosenIDs();
    const auto before = BulkDeleteSnapshot::of(db);
    const qlonglong since = db->lastSequenceNumber();
    QVError error;

    // The enclosing transaction is rolled back: the models get their documents back.
    auto models = modelsOf(*factory, ids);
    // The deletion itself succeeds; it is the false returned after it that undoes the transaction.
    EXPECT_FALSE(db->inTransaction([&] {
        EXPECT_TRUE(factory->deleteModels(models, &error)) << error.description().toStdString();
        return false;
    }));
    for (const auto& model : models)
        EXPECT_FALSE(model->isDocumentDeleted()) << model->documentID().toStdString();

    // One of them is already gone: none of the others goes.
    ASSERT_TRUE(db->document(ids.last())->deleteDocument(&error));
    // Taken after the single deletion, so the failed bulk call must not move it.
    const qlonglong afterOne = db->lastSequenceNumber();
    EXPECT_FALSE(factory->deleteModels(models, &error));
    EXPECT_TRUE(error.isSet());
    // Leaves out the last model, whose document really is deleted.
    for (const auto& model : models.first(models.size() - 1))
        EXPECT_FALSE(model->isDocumentDeleted()) << model->documentID().toStdString();
    EXPECT_EQ(db->lastSequenceNumber(), afterOne);
    // Counted from before the rollback: neither the undone deletions nor the failed ones left a
    // change, only the single one.
    EXPECT_EQ(db->changesSince(since).size(), 1);

    // And the rest can still be deleted after it.
    models.removeLast();
    ASSERT_TRUE(factory->deleteModels(models, &error)) << error.description().toStdString();
    const auto after = BulkDeleteSnapshot::of(db);
    // 999 deleted here and one before make up the 1,000 of ids.
    EXPECT_EQ(after.documentCount, before.documentCount - ids.size());
    EXPECT_EQ(after.totalRows, before.totalRows - ids.size());
}
