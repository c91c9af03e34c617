/*
 * Exercises documents whose revision tree has several leaves. The first test feeds one fixed set
 * of branches to fresh databases in each possible order and expects the same winner, the same
 * ranking of the live leaves and the same document state. The second makes a conflict through
 * unsaved revisions, then resolves it by deleting the losing leaf, watching the change signal and
 * the feed meanwhile.
 */
#include "StoreFixture.h"

#include <algorithm>

using namespace docstore;

namespace {

// Three branches off one root: a live one with the highest digest at generation 2, a deeper
// one (generation 3) and a deleted one at generation 4.
struct Branch
{
    QVariantMap props;
    // Newest first: the leaf's own revision, then its ancestors down to the root.
    QStringList history;
};

// Gives four leaves. 3-0001 and 3-0000 share the parent 2-1111, so two of the branches split at
// generation 2 and not at the root.
QList<Branch> branches()
{
    const QString root = QStringLiteral("1-aaaa");
    return {
        {{{QStringLiteral("_id"), QStringLiteral("c")},
          {QStringLiteral("_rev"), QStringLiteral("2-ffff")},
          {QStringLiteral("b"), 1}},
         {QStringLiteral("2-ffff"), root}},
        {{{QStringLiteral("_id"), QStringLiteral("c")},
          {QStringLiteral("_rev"), QStringLiteral("3-0001")},
          {QStringLiteral("b"), 2}},
         {QStringLiteral("3-0001"), QStringLiteral("2-1111"), root}},
        {{{QStringLiteral("_id"), QStringLiteral("c")},
          {QStringLiteral("_rev"), QStringLiteral("4-9999")},
          {QStringLiteral("_deleted"), true}},
         {QStringLiteral("4-9999"), QStringLiteral("3-2222"), QStringLiteral("2-3333"), root}},
        {{{QStringLiteral("_id"), QStringLiteral("c")},
          {QStringLiteral("_rev"), QStringLiteral("3-0000")},
          {QStringLiteral("b"), 3}},
         {QStringLiteral("3-0000"), QStringLiteral("2-1111"), root}},
    };
}

} // namespace

TEST_F(StoreFixture, WinnerIsTheSameWhateverOrderRevisionsArrive)
{
    // Starts sorted because next_permutation stops after the last ordering; from here it runs
    // through all 24.
    QList<int> order{0, 1, 2, 3};
    int run = 0;
    do {
        auto database = manager->databaseNamed(QStringLiteral("order-%1").arg(run++));
        ASSERT_TRUE(database);
        for (int i : order) {
            QVError error;
            ASSERT_TRUE(database->forceInsert(branches()[i].props, branches()[i].history, &error))
                << error.description().toStdString();
        }
        auto doc = database->document(QStringLiteral("c"));
        // Live beats deleted, then higher generation, then higher digest.
        EXPECT_EQ(doc->currentRevisionID(), QStringLiteral("3-0001"));
        QStringList live;
        for (const auto& rev : doc->conflictingRevisions())
            live.append(rev->revisionID());
        // The deleted 4-9999 is no conflict despite its higher generation; it shows up in the leaf
        // count below, which asks for deleted leaves too.
        EXPECT_EQ(live, (QStringList{"3-0001", "3-0000", "2-ffff"}));
        EXPECT_EQ(doc->leafRevisions(true).size(), 4);
        EXPECT_EQ(database->conflictingDocuments().size(), 1);
        // Stub ancestors have no body; the leaves do.
        EXPECT_FALSE(doc->revisionWithID(QStringLiteral("2-1111"))->isBodyAvailable());
        EXPECT_EQ(doc->userProperties().value("b"), qlonglong(2));
        manager->closeDatabase(database->name());
    } while (std::next_permutation(order.begin(), order.end()));
}

TEST_F(StoreFixture, ConflictsAreMadeAndResolvedThroughUnsavedRevisions)
{
    auto base = put(QStringLiteral("d"), {{QStringLiteral("v"), 0}});
    auto doc = db->document(QStringLiteral("d"));
    auto mine = base->createRevision();
    mine->setUserProperty(QStringLiteral("v"), 1);
    ASSERT_TRUE(mine->save());

    // Also a child of base, which mine has already replaced, so a plain save gets 409 and the
    // second attempt makes a sibling.
    auto theirs = base->createRevision();
    theirs->setUserProperty(QStringLiteral("v"), 2);
    QVError error;
    EXPECT_FALSE(theirs->save(&error));
    EXPECT_EQ(error.code(), 409);
    auto conflicting = theirs->saveAllowingConflict(&error);
    ASSERT_TRUE(conflicting) << error.description().toStdString();

    // Connected after the conflict exists, so seen gathers just the change made by the resolution.
    QList<DatabaseChange> seen;
    QObject::connect(db.get(), &Database::changed,
                     [&](const QList<DatabaseChange>& c, bool) { seen += c; });
    ASSERT_EQ(doc->conflictingRevisions().size(), 2);
    EXPECT_EQ(db->conflictingDocuments().first().documentID, QStringLiteral("d"));
    const auto changes = db->changesSince(0);
    EXPECT_TRUE(changes.last().inConflict);

    // Resolve: delete the loser, keep the winner.
    const auto leaves = doc->conflictingRevisions();
    // The list runs from the winner down, so the last leaf is the loser.
    auto loser = leaves.last()->createRevision();
    loser->setIsDeletion(true);
    ASSERT_TRUE(loser->saveAllowingConflict());
    EXPECT_EQ(doc->conflictingRevisions().size(), 1);
    EXPECT_TRUE(db->conflictingDocuments().isEmpty());
    ASSERT_EQ(seen.size(), 1);
    EXPECT_FALSE(seen.first().inConflict);
    EXPECT_EQ(seen.first().winningRevisionID, leaves.first()->revisionID());
    // The winning-only feed hides the tombstone of the loser.
    EXPECT_EQ(db->changesSince(0, 0, true).size(), 1);
    // Two leaves remain, the winner and the loser's tombstone.
    EXPECT_EQ(db->changesSince(0, 0, false).size(), 2);
}
