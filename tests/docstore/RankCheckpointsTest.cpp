#include "ViewFixture.h"

#include "docstore/RankCheckpoints.h"

#include <algorithm>
#include <random>

using docstore::EmitFunction;
using docstore::Query;
using docstore::View;

// A view placed by rank checkpoints three rows apart, so that a few dozen documents make many
// stretches that grow past splitting and shrink to nothing. Documents emit "k", and "k2" too
// when they have one, and "k" again as many times as "times" says: equal rows of one document,
// a run longer than a spacing.
class RankCheckpointsTest : public ViewFixture
{
protected:
    void SetUp() override
    {
        ViewFixture::SetUp();
        db->setExternalChangePollInterval(0);
        view = db->view(QStringLiteral("ranked"));
        view->setMap(
            [](const QVariantMap& doc, const EmitFunction& emitRow) {
                const int times = doc.value(QStringLiteral("times"), 1).toInt();
                for (int i = 0; i < times && doc.contains(QStringLiteral("k")); ++i)
                    emitRow(doc.value(QStringLiteral("k")), QVariant());
                if (doc.contains(QStringLiteral("k2")))
                    emitRow(doc.value(QStringLiteral("k2")), QVariant());
            },
            QStringLiteral("1"));
        view->rankCheckpoints().setSpacing(3);
    }

    QVariantMap randomProperties()
    {
        QVariantMap properties{{QStringLiteral("k"), int(rng() % 8)}};
        if (rng() % 4 == 0)
            properties.insert(QStringLiteral("k2"), int(rng() % 8));
        return properties;
    }

    // A new document, or a new revision of one (deleted or not) with other keys.
    QString putRandom()
    {
        const QString id = QStringLiteral("d%1").arg(rng() % 100, 2, 10, QLatin1Char('0'));
        QVariantMap properties = randomProperties();
        auto document = db->document(id);
        if (document->exists())
            properties.insert(QStringLiteral("_rev"), document->currentRevisionID());
        put(id, properties);
        return id;
    }

    // Every document's place, counted, against its first index in the rows the same range
    // lists; for the whole view and for a range starting inside it. Asked in a random order,
    // so counts land far beyond the checkpoints placed so far as well as among them.
    void expectEveryPlaceAsListed(const char* when)
    {
        SCOPED_TRACE(when);
        for (const QVariant& start : {QVariant(), QVariant(3)}) {
            Query query(view);
            query.setStartKey(start);
            const QStringList listed = ids(run(query));
            QStringList documents = listed;
            documents.removeDuplicates();
            std::shuffle(documents.begin(), documents.end(), rng);
            for (const QString& id : documents) {
                QVError error;
                const auto before = query.rowsBefore(id, &error);
                ASSERT_TRUE(before) << id.toStdString() << error.description().toStdString();
                EXPECT_EQ(*before, listed.indexOf(id))
                    << id.toStdString() << " from " << start.toString().toStdString();
            }
        }
    }

    std::shared_ptr<View> view;
    std::mt19937 rng{20261214};
};

// The places counted from checkpoints kept current by the indexing equal those of a listing
// after every kind of change, and changes the indexing did not see drop them instead.
TEST_F(RankCheckpointsTest, placesMatchTheListingThroughEveryChange)
{
    db->inTransaction([&] {
        for (int i = 0; i < 60; ++i)
            putRandom();
        put(QStringLiteral("run"), {{QStringLiteral("k"), 2}, {QStringLiteral("times"), 10}});
        return true;
    });
    expectEveryPlaceAsListed("built");
    ASSERT_TRUE(view->rankCheckpoints().isBuilt());

    // Edits the indexing reports: new documents, changed keys, deleted documents, in rounds;
    // a burst of equal keys grows one stretch well past splitting, then deletions empty it.
    for (int round = 0; round < 6; ++round) {
        for (int i = 0; i < 12; ++i) {
            const QString id = putRandom();
            if (rng() % 3 == 0) {
                QVError error;
                EXPECT_TRUE(db->document(id)->deleteDocument(&error))
                    << error.description().toStdString();
            }
        }
        for (int i = 0; i < 20 && (round == 2 || round == 4); ++i) {
            const QString id = QStringLiteral("burst%1").arg(i, 2, 10, QLatin1Char('0'));
            if (round == 2)
                put(id, {{QStringLiteral("k"), 4}});
            else
                ASSERT_TRUE(db->document(id)->deleteDocument());
        }
        ASSERT_TRUE(view->updateIndex());
        EXPECT_TRUE(view->rankCheckpoints().isBuilt()) << "kept current, round " << round;
        expectEveryPlaceAsListed("edited");
    }

    // Rows indexed inside a transaction are placed there, and forgotten with it.
    db->inTransaction([&] {
        for (int i = 0; i < 10; ++i)
            put(QStringLiteral("undone%1").arg(i), randomProperties());
        expectEveryPlaceAsListed("inside a transaction");
        return false;
    });
    expectEveryPlaceAsListed("rolled back");

    // Another connection's documents, indexed there: this one finds the index current.
    {
        auto other = manager->copy();
        auto second = other->databaseNamed(QStringLiteral("db-test"));
        ASSERT_TRUE(second);
        for (int i = 0; i < 10; ++i)
            ASSERT_TRUE(second->document(QStringLiteral("theirs%1").arg(i))
                            ->putProperties(randomProperties()));
        auto theirs = second->view(QStringLiteral("ranked"));
        theirs->setMap(view->mapFunction(), view->version());
        ASSERT_TRUE(theirs->updateIndex());
        other->close();
    }
    expectEveryPlaceAsListed("written by another connection");

    // Purges take rows away through the file's own cascade, unseen by the indexing: of
    // documents deleted since the index was last brought up to date, then of one document.
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(db->document(QStringLiteral("theirs%1").arg(i))->deleteDocument());
    ASSERT_GE(db->purgeDeletedDocuments(), 5);
    expectEveryPlaceAsListed("deleted documents purged");
    ASSERT_TRUE(db->document(QStringLiteral("theirs5"))->purgeDocument());
    expectEveryPlaceAsListed("a document purged");

    ASSERT_TRUE(view->deleteIndex());
    expectEveryPlaceAsListed("rebuilt");
}
