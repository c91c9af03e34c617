/*
 * Checks how a revision gets its identifier and how writes reach the database or are undone. The
 * digest tests need no store: they compare computed identifiers with the MD5 of text spelled out
 * by hand. The store tests write through the document interface and then count table rows with
 * plain SQL, so that a leftover row shows even where the interface would hide it. Where a write
 * has to fail, a temporary trigger aborts one chosen statement, and the trigger has to be dropped
 * before the next ordinary write to that table. Sequence numbers and the change signal are
 * compared too, since a failed or repeated write must disturb neither.
 */
#include "StoreFixture.h"

#include "docstore/CanonicalJSON.h"
#include "docstore/DocstoreError.h"
#include "docstore/RevisionID.h"

#include <QtCore/QCryptographicHash>

using namespace docstore;

namespace {

// Reads the first column of the first row. A query that yields no row gives -1, which no count(*)
// can return, so it is not mistaken for an empty table.
qlonglong count(docstore::Database& db, const char* sql)
{
    Statement s = db.sql().prepare(sql);
    return s.step() ? s.int64(0) : -1;
}

// Hashes the bytes up to the terminating zero, exactly as written, and gives lowercase hex. That
// is why the expected texts below spell ë as its two UTF-8 bytes \xc3\xab.
QString md5(const char* text)
{
    return QString::fromLatin1(
        QCryptographicHash::hash(QByteArray(text), QCryptographicHash::Md5).toHex());
}

} // namespace

// Replicas compare revisions by identifier, so the digest input must never change: MD5 of
// [parent or null, deleted, [[name, digest], …] by name, canonical user properties].
TEST(RevisionDigest, IsMD5OfTheCanonicalRevisionText)
{
    // The keys are listed out of order, but the canonical text has them as a, b, n. The values pin
    // the spelling of each kind: 1.0 keeps its fraction, 7 has none, ë stays as raw UTF-8, and the
    // quote and the newline are escaped.
    const QVariantMap props{{QStringLiteral("b"), QStringLiteral("Zoë \"q\"\n")},
                            {QStringLiteral("a"), 1.0},
                            {QStringLiteral("n"), QVariantList{qlonglong(7), true}}};
    struct Case
    {
        const char* what;
        // Left empty for a root: the digest text then starts with null and the generation is 1.
        RevisionID parent;
        bool deleted;
        QVariantMap props;
        QList<QPair<QString, QString>> attachments;
        // The generation is the parent's plus one: 3-abc leads to 4-, and 999999999 to 1000000000,
        // one digit longer than its parent's.
        QString expected;
    } cases[] = {
        {"root", {}, false, {}, {}, QStringLiteral("1-") + md5("[null,false,[],{}]")},
        {"child with attachments out of order",
         RevisionID::parse(QStringLiteral("3-abc")),
         false,
         props,
         {{QStringLiteral("z.txt"), QStringLiteral("sha1-Z")},
          {QStringLiteral("a.txt"), QStringLiteral("sha1-A")}},
         QStringLiteral("4-") +
             md5("[\"3-abc\",false,[[\"a.txt\",\"sha1-A\"],[\"z.txt\",\"sha1-Z\"]],"
                 "{\"a\":1.0,\"b\":\"Zo\xc3\xab \\\"q\\\"\\n\",\"n\":[7,true]}]")},
        {"deletion",
         RevisionID::parse(QStringLiteral("1-f00")),
         true,
         {},
         {},
         QStringLiteral("2-") + md5("[\"1-f00\",true,[],{}]")},
        {"parent from a replica, generation gaining a digit",
         RevisionID::parse(QStringLiteral("999999999-Ab_c-9")),
         false,
         {},
         {},
         QStringLiteral("1000000000-") + md5("[\"999999999-Ab_c-9\",false,[],{}]")},
    };
    // Both forms of make have to agree, the one given the property map and the one given JSON
    // already encoded. Otherwise the same edit would get two names depending on which way it was
    // written.
    for (const Case& c : cases) {
        EXPECT_EQ(RevisionID::make(c.parent, c.deleted, c.props, c.attachments).toString(),
                  c.expected)
            << c.what;
        EXPECT_EQ(
            RevisionID::make(c.parent, c.deleted, CanonicalJSON::encode(c.props), c.attachments)
                .toString(),
            c.expected)
            << c.what;
    }
    // A generation written with leading zeros is refused, not read as another revision's name.
    EXPECT_FALSE(RevisionID::parse(QStringLiteral("03-ab")).isValid());
    EXPECT_EQ(RevisionID::parse(QStringLiteral("3-ab")).digest(), QStringLiteral("ab"));
}

// Only the outermost underscore keys are left out. The nested _kept stays, because inside a value
// it is the user's own data.
TEST(RevisionDigest, UserPropertiesAreWrittenWithoutUnderscoreKeys)
{
    const QVariantMap all{{QStringLiteral("_id"), QStringLiteral("x")},
                          {QStringLiteral("_rev"), QStringLiteral("1-a")},
                          {QStringLiteral("k"), QStringLiteral("€ and ascii")},
                          {QStringLiteral("m"), QVariantMap{{QStringLiteral("_kept"), 1}}}};
    QByteArray json;
    ASSERT_TRUE(CanonicalJSON::encodeUserProperties(all, json));
    EXPECT_EQ(json, QByteArray("{\"k\":\"\xe2\x82\xac and ascii\",\"m\":{\"_kept\":1}}"));
}

// A write that fails midway inside a caller's transaction leaves no trace, and the caller's
// other writes commit. Faults are injected with temporary triggers at each later statement.
TEST_F(StoreFixture, IdentifiersAreStoredAsTheirUTF8Text)
{
    // The ids need one to four UTF-8 bytes a character, and the emoji is a surrogate pair in
    // UTF-16. The last is 301 characters but 302 bytes, so a length taken in characters would cut
    // it short.
    const QString ids[] = {
        QStringLiteral("plain-1"),
        QStringLiteral("Zoë"),
        QStringLiteral("日本語"),
        QStringLiteral("emoji \U0001F600 pair"),
        QString(300, QLatin1Char('x')) + QStringLiteral("ß"), // longer than the stack buffer
    };
    for (const QString& id : ids) {
        auto first = put(id, {{QStringLiteral("v"), 1}});
        ASSERT_TRUE(first);
        // An update binds the parent's identifier and the new revision's.
        auto second =
            put(id, {{QStringLiteral("_rev"), first->revisionID()}, {QStringLiteral("v"), 2}});
        ASSERT_TRUE(second);
        // Looked up afresh by its text, and read back from the row as the same text.
        const auto row = db->store().winningRevision(id);
        ASSERT_TRUE(row) << id.toStdString();
        EXPECT_EQ(row->docID, id);
        EXPECT_EQ(row->revID.toString(), second->revisionID());
        // Goes past the document interface and compares raw bytes, so that an encoding mistake
        // made the same way in writing and in reading cannot cancel out.
        Statement s = db->sql().prepare("SELECT docid FROM docs WHERE docid=?");
        s.bind(1, id);
        ASSERT_TRUE(s.step()) << id.toStdString();
        EXPECT_EQ(s.blob(0), id.toUtf8());
    }
    // One document an id: the updates added none, and no two ids fell together.
    EXPECT_EQ(db->documentCount(), qsizetype(std::size(ids)));
}

// Each round makes one statement of a save fail inside inTransaction, lets the caller carry on
// with a write of its own, and then expects the database to differ from before by that one write
// alone.
TEST_F(StoreFixture, FailedWriteInsideATransactionLeavesNothingBehind)
{
    auto base = put(QStringLiteral("doc"), {{QStringLiteral("v"), 1}});
    ASSERT_TRUE(base);
    struct Case
    {
        const char* what;
        // Timing, event and table, put into the CREATE TRIGGER text. The table is qualified with
        // main because the trigger itself lives in the temp schema.
        const char* trigger;
        // True saves a first revision of "fresh", false a second one of "doc". The case that
        // deletes from leaves needs the update, since a new document has no parent entry to
        // remove.
        bool newDocument;
        bool withAttachment;
    } cases[] = {
        {"document row of a new document", "BEFORE INSERT ON main.docs", true, false},
        {"revision row of a new document", "BEFORE INSERT ON main.revs", true, false},
        {"leaf entry of a new document", "BEFORE INSERT ON main.leaves", true, false},
        {"parent stops being a leaf", "BEFORE DELETE ON main.leaves", false, false},
        {"attachment of a new document", "BEFORE INSERT ON main.attachments", true, true},
        {"attachment of an update", "BEFORE INSERT ON main.attachments", false, true},
    };
    for (const Case& c : cases) {
        // Taken anew in each round because every case leaves its good- document behind: one
        // document before the first round, two before the second.
        const qlonglong docsBefore = count(*db, "SELECT count(*) FROM docs");
        const qlonglong revsBefore = count(*db, "SELECT count(*) FROM revs");
        const qlonglong leavesBefore = count(*db, "SELECT count(*) FROM leaves");
        const qlonglong sequenceBefore = db->lastSequenceNumber();
        // ABORT undoes only the statement that hit the trigger and leaves the transaction open.
        // The rows written by earlier statements of the same save are still there, and it is those
        // that the store has to take back.
        const QString trigger = QStringLiteral("CREATE TEMP TRIGGER injected %1 BEGIN SELECT "
                                               "RAISE(ABORT, 'injected fault'); END")
                                    .arg(QLatin1String(c.trigger));
        ASSERT_TRUE(db->sql().exec(trigger.toUtf8().constData()));
        QList<DatabaseChange> seen;
        auto connection =
            QObject::connect(db.get(), &Database::changed,
                             [&](const QList<DatabaseChange>& changes, bool) { seen += changes; });

        // The case's text makes the id unique, so each round creates a document instead of
        // updating the last one's.
        const QString goodID = QStringLiteral("good-%1").arg(c.what);
        // The body's result depends on the last put alone. The failed save has been reported
        // through its own error and must not stop the commit.
        ASSERT_TRUE(db->inTransaction([&] {
            auto doc =
                db->document(c.newDocument ? QStringLiteral("fresh") : QStringLiteral("doc"));
            auto rev = doc->newRevision();
            rev->setUserProperty(QStringLiteral("v"), 2);
            if (c.withAttachment)
                rev->setAttachment(QStringLiteral("f"), QStringLiteral("text/plain"), "bytes");
            QVError error;
            EXPECT_FALSE(rev->save(&error)) << c.what;
            EXPECT_TRUE(error.isSet()) << c.what;
            // The caller goes on and its own write commits.
            EXPECT_TRUE(db->sql().exec("DROP TRIGGER temp.injected"));
            return put(goodID, {}) != nullptr;
        })) << c.what;
        // The lambda refers to this round's list, so it has to be disconnected before the list
        // goes out of scope.
        QObject::disconnect(connection);

        EXPECT_EQ(count(*db, "SELECT count(*) FROM docs"), docsBefore + 1) << c.what;
        EXPECT_EQ(count(*db, "SELECT count(*) FROM revs"), revsBefore + 1) << c.what;
        EXPECT_EQ(count(*db, "SELECT count(*) FROM leaves"), leavesBefore + 1) << c.what;
        EXPECT_EQ(count(*db, "SELECT count(*) FROM attachments"), 0) << c.what;
        // The attachment's content has to go along with its row. Zero is the right count in every
        // round, as the good- documents have no attachments.
        EXPECT_EQ(count(*db, "SELECT count(*) FROM blobs"), 0) << c.what;
        EXPECT_FALSE(db->existingDocument(QStringLiteral("fresh"))) << c.what;
        EXPECT_EQ(db->document(QStringLiteral("doc"))->currentRevisionID(), base->revisionID())
            << c.what;
        // One change in all, the caller's own: the failed save must not be announced, not even
        // when the transaction commits.
        ASSERT_EQ(seen.size(), 1) << c.what;
        EXPECT_EQ(seen.first().documentID, goodID) << c.what;
        // Not even a gap in the sequence numbers.
        EXPECT_EQ(seen.first().sequence, sequenceBefore + 1) << c.what;
    }
}

// When the partial work of a failed write cannot be undone either, only rolling back can remove
// it: the enclosing transaction fails whole, or the caller's savepoint takes it away.
TEST_F(StoreFixture, AFailedWriteThatCannotBeUndoneRollsBackItsTransaction)
{
    auto base = put(QStringLiteral("doc"), {{QStringLiteral("v"), 1}});
    ASSERT_TRUE(base);
    // The new leaf entry fails, and so does putting the parent's entry back.
    const auto failingUpdate = [&] {
        // The trigger stays for the whole call, so it also catches any insert into leaves that the
        // undoing needs. It is created and dropped inside the caller's transaction, and so is gone
        // whether that commits or rolls back.
        EXPECT_TRUE(db->sql().exec("CREATE TEMP TRIGGER injected BEFORE INSERT ON main.leaves "
                                   "BEGIN SELECT RAISE(ABORT, 'injected fault'); END"));
        QVError error;
        EXPECT_FALSE(db->document(QStringLiteral("doc"))
                         ->putProperties({{QStringLiteral("_rev"), base->revisionID()},
                                          {QStringLiteral("v"), 2}},
                                         &error));
        EXPECT_TRUE(error.isSet());
        EXPECT_TRUE(db->sql().exec("DROP TRIGGER temp.injected"));
    };

    QVError error;
    // The body returns true, asking for a commit, and still gets false back. "other" was written
    // without trouble but is lost with the rest.
    EXPECT_FALSE(db->inTransaction(
        [&] {
            put(QStringLiteral("other"), {});
            failingUpdate();
            return true;
        },
        &error));
    EXPECT_TRUE(error.message().contains(QStringLiteral("could not be undone")))
        << error.description().toStdString();
    EXPECT_FALSE(db->existingDocument(QStringLiteral("other")));

    // Here the inner level returns false itself, and its rollback removes the partial update. The
    // outer level is then free to commit "other", which was written before the inner one began.
    EXPECT_TRUE(db->inTransaction([&] {
        put(QStringLiteral("other"), {});
        EXPECT_FALSE(db->inTransaction([&] {
            failingUpdate();
            return false;
        }));
        return true;
    }));
    EXPECT_TRUE(db->existingDocument(QStringLiteral("other")));
    // Two rows: the first revision of "doc" and that of "other". A leftover of the failed update
    // would make it three.
    EXPECT_EQ(count(*db, "SELECT count(*) FROM revs"), 2);
    EXPECT_EQ(count(*db, "SELECT count(*) FROM leaves"), 2);
    EXPECT_EQ(db->document(QStringLiteral("doc"))->currentRevisionID(), base->revisionID());
    // The connection writes normally afterwards.
    EXPECT_TRUE(put(QStringLiteral("doc"),
                    {{QStringLiteral("_rev"), base->revisionID()}, {QStringLiteral("v"), 2}}));
}

// The same kind of fault with no inTransaction around the write: the single call has to clean up
// after itself.
TEST_F(StoreFixture, FailedSingleWriteRollsBackWhole)
{
    auto base = put(QStringLiteral("doc"), {{QStringLiteral("v"), 1}});
    // Fires when the parent's leaf entry is removed, so only a write that has a parent meets it.
    // The base revision is saved beforehand for that reason.
    ASSERT_TRUE(db->sql().exec("CREATE TEMP TRIGGER injected BEFORE DELETE ON main.leaves BEGIN "
                               "SELECT RAISE(ABORT, 'injected fault'); END"));
    QVError error;
    EXPECT_FALSE(db->document(QStringLiteral("doc"))
                     ->putProperties({{QStringLiteral("_rev"), base->revisionID()}}, &error));
    EXPECT_TRUE(error.isSet());
    ASSERT_TRUE(db->sql().exec("DROP TRIGGER temp.injected"));
    EXPECT_EQ(count(*db, "SELECT count(*) FROM revs"), 1);
    EXPECT_EQ(db->document(QStringLiteral("doc"))->currentRevisionID(), base->revisionID());
    // The connection is usable afterwards.
    EXPECT_TRUE(db->document(QStringLiteral("doc"))
                    ->putProperties({{QStringLiteral("_rev"), base->revisionID()}}));
}

// An identifier depends only on parent, deletion flag, properties and attachments, so the same
// edit of the same parent gets the same name. Saving it again has to return the stored revision,
// not add a row.
TEST_F(StoreFixture, RepeatingAChangeFromTheSameParentGivesTheExistingRevision)
{
    auto base = put(QStringLiteral("d"), {{QStringLiteral("v"), 0}});
    auto first = base->createRevision();
    first->setUserProperty(QStringLiteral("v"), 1);
    auto made = first->save();
    ASSERT_TRUE(made);

    // Connected after the first save, so whatever arrives here comes from the repeats.
    QList<DatabaseChange> seen;
    QObject::connect(db.get(), &Database::changed,
                     [&](const QList<DatabaseChange>& c, bool) { seen += c; });
    for (bool inTransaction : {false, true}) {
        auto again = base->createRevision();
        again->setUserProperty(QStringLiteral("v"), 1);
        std::shared_ptr<Revision> repeated;
        const auto save = [&] {
            QVError error;
            // The parent already has a child by now, so this save has to be one that may conflict.
            // The equal identifier is what keeps it from becoming a second leaf.
            repeated = again->saveAllowingConflict(&error);
            EXPECT_TRUE(repeated) << error.description().toStdString();
            return repeated != nullptr;
        };
        if (inTransaction)
            ASSERT_TRUE(db->inTransaction(save));
        else
            ASSERT_TRUE(save());
        EXPECT_EQ(repeated->revisionID(), made->revisionID());
        EXPECT_EQ(repeated->sequence(), made->sequence());
    }
    EXPECT_EQ(count(*db, "SELECT count(*) FROM revs"), 2);
    EXPECT_TRUE(seen.isEmpty());
    EXPECT_TRUE(db->conflictingDocuments().isEmpty());
}

// Each level's return value decides for that level alone. "three" is dropped by the innermost
// false, while "one", "two" and "four" are kept by the true of the levels around it.
TEST_F(StoreFixture, ThreeLevelsOfNestingRollBackOnlyTheInnermost)
{
    ASSERT_TRUE(db->inTransaction([&] {
        put(QStringLiteral("one"), {});
        EXPECT_TRUE(db->inTransaction([&] {
            put(QStringLiteral("two"), {});
            EXPECT_FALSE(db->inTransaction([&] {
                put(QStringLiteral("three"), {});
                return false;
            }));
            // Written after the inner rollback, to show that the middle level is still open and
            // takes writes.
            put(QStringLiteral("four"), {});
            return true;
        }));
        return true;
    }));
    QStringList ids;
    for (const auto& row : db->allDocuments())
        ids.append(row.documentID);
    EXPECT_EQ(ids, (QStringList{"four", "one", "two"}));
}

// Purging walks a document's whole tree (branches, ancestors known only by identifier,
// attachments) and nothing of any other document.
TEST_F(StoreFixture, PurgeRemovesEveryRevisionOfItsDocumentOnly)
{
    // Ends up with two revisions, the second without "v". The checks at the end of each round use
    // that to tell the two apart.
    auto kept = put(QStringLiteral("kept"), {{QStringLiteral("v"), 1}});
    ASSERT_TRUE(put(QStringLiteral("kept"), {{QStringLiteral("_rev"), kept->revisionID()}}));
    const qlonglong revsKept = count(*db, "SELECT count(*) FROM revs");

    // The first round purges the live document by its id, the second deletes it and purges what is
    // deleted. The second creates "gone" again without naming a parent, so it relies on the first
    // having left nothing.
    for (const bool deletedFirst : {false, true}) {
        SCOPED_TRACE(deletedFirst);
        auto root = put(QStringLiteral("gone"), {{QStringLiteral("v"), 1}});
        ASSERT_TRUE(root);
        auto withFile = root->createRevision();
        withFile->setAttachment(QStringLiteral("f"), QStringLiteral("text/plain"), "bytes");
        auto second = withFile->save();
        ASSERT_TRUE(second);
        // A branch from another replica, with two ancestors unknown here.
        ASSERT_TRUE(db->forceInsert({{QStringLiteral("_id"), QStringLiteral("gone")},
                                     {QStringLiteral("_rev"), QStringLiteral("4-bbbb")}},
                                    {QStringLiteral("4-bbbb"), QStringLiteral("3-bbbb"),
                                     QStringLiteral("2-bbbb"), root->revisionID()}));
        // The tree now has five revisions: the root, its child with the file, and the branch of
        // 2-bbbb, 3-bbbb and 4-bbbb. Two of them are leaves.
        ASSERT_EQ(db->document(QStringLiteral("gone"))->conflictingRevisions().size(), 2);
        QVError error;
        if (deletedFirst) {
            // Every leaf gets its own deletion. With one live leaf left, the document would still
            // count as live and would not be purged.
            for (const auto& leaf : db->document(QStringLiteral("gone"))->leafRevisions(false))
                ASSERT_TRUE(db->document(QStringLiteral("gone"))
                                ->putRevision(leaf->row().revID, true, {}, {}, true, &error))
                    << error.description().toStdString();
            EXPECT_EQ(db->purgeDeletedDocuments(&error), 1) << error.description().toStdString();
        } else {
            EXPECT_TRUE(db->purgeDocument(QStringLiteral("gone"), &error))
                << error.description().toStdString();
        }
        EXPECT_EQ(count(*db, "SELECT count(*) FROM revs"), revsKept);
        EXPECT_EQ(count(*db, "SELECT count(*) FROM leaves"), 1);
        EXPECT_EQ(count(*db, "SELECT count(*) FROM docs"), 1);
        EXPECT_EQ(count(*db, "SELECT count(*) FROM attachments"), 0);
        EXPECT_FALSE(db->document(QStringLiteral("gone"))->currentRevision());
        // An invalid value is right here: the current revision of "kept" has no "v". Finding 1
        // would mean that the first revision had become current again.
        EXPECT_EQ(db->document(QStringLiteral("kept"))->userProperties().value("v"), QVariant());
        EXPECT_EQ(db->document(QStringLiteral("kept"))->currentRevision()->generation(), 2);
    }
    QVError error;
    // Both rounds have removed it, so a further purge reports that there is nothing by that name
    // instead of succeeding silently.
    EXPECT_FALSE(db->purgeDocument(QStringLiteral("gone"), &error));
    EXPECT_EQ(error.code(), docstore::kNotFound);
}
