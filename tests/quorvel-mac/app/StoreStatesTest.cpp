// The store's states: new, copied from another installation, encrypted without its key,
// damaged, closed before it opened.
#include "AppFixture.h"

#include "base/DamagedDocumentRecovery.h"
#include "base/QVAppNotifications.h"
#include "base/QVDatabaseDocument.h"
#include "foundation/DispatchQueue.h"
#include "foundation/NotificationCenter.h"
#include "mainwindow/MainWindowController.h"
#include "mainwindow/lock/MasterKeyEntryViewController.h"
#include "utilities/QVUserDefaults.h"
#include "utilities/Utilities.h"

#include "docstore/Database.h"
#include "docstore/DocstoreError.h"
#include "docstore/Manager.h"

#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QRandomGenerator>

namespace {

// Adds to the application fixture a log of three notifications, kept in the order they were
// posted, and helpers that make a closed package and find its store file. A test changes the
// package's files while no document has them open, then opens the package through a new
// QVDatabaseDocument and compares the store state, the settings and the log with what it expects.
class StoreStatesTest : public AppFixture
{
protected:
    void SetUp() override
    {
        AppFixture::SetUp();
        for (const QString& name : {QVAppNotifications::errorOpeningDatabaseDocument,
                                    QVAppNotifications::databaseDocumentClosed,
                                    QVAppNotifications::databaseDocumentDamaged})
            center.addObserver(&observer, name, nullptr,
                               [this](const qv::Notification& n) { posted.append(n.name); });
    }
    void TearDown() override
    {
        // The registered callback captures this, and the center is shared beyond one test, so it
        // has to be removed before the fixture is destroyed. Notifications posted during the base
        // teardown are no longer recorded.
        center.removeObserver(&observer);
        AppFixture::TearDown();
    }

    // A closed package made the way the browser makes one.
    QUrl makePackage(const QString& name, QString* documentID = nullptr)
    {
        const QUrl url = QUrl::fromLocalFile(docsPath(name + QStringLiteral(".quorvel")));
        auto document = QVDatabaseDocument::initWithFileURL(url);
        EXPECT_TRUE(document);
        QVError error;
        // The callback writes to a local that the next line reads, so the check counts on
        // saveToURL calling back before it returns.
        document->saveToURL(url, [&](const QVError& e) { error = e; });
        EXPECT_FALSE(error.isSet()) << error.description().toStdString();
        if (documentID)
            *documentID = document->documentID();
        document->close();
        // Closing posts databaseDocumentClosed. Draining the events and then clearing the log
        // keeps that notification out of the test, which can then compare the whole list, as
        // ClosingBeforeOpeningStillAnnouncesTheClose does.
        drainEvents();
        posted.clear();
        return url;
    }

    QString storeFile(const QUrl& package, const QString& documentID) const
    {
        // The store's folder is named after the document ID: with ID abc, /docs/Fresh.quorvel
        // gives /docs/Fresh.quorvel/abc.docstore/db.sqlite. Tests that write to this path do so
        // after makePackage has closed the document.
        return package.toLocalFile() + QLatin1Char('/') + documentID + QStringLiteral(".docstore/db.sqlite");
    }

    static QByteArray fileBytes(const QString& path)
    {
        QFile file(path);
        // A file that cannot be opened gives the same empty array as an empty file.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    qv::NotificationCenter& center = qv::NotificationCenter::defaultCenter();
    // Its address serves as the identity under which the three observers are registered, so one
    // removeObserver call covers them; the number itself has no meaning here.
    int observer = 0;
    // Names in posting order, with repeats kept. makePackage empties it, and so does each round of
    // the table-driven test.
    QStringList posted;
};

// The sync token lies in DocumentProperties.plist, outside the store's folder. Deleting that
// folder therefore leaves the token behind, and its absence at the end shows that the opening
// itself dropped it.
TEST_F(StoreStatesTest, ANewStoreStartsCloudSyncAfreshAnExistingOneKeepsItsBookmarks)
{
    QString id;
    const QUrl url = makePackage(QStringLiteral("Fresh"), &id);
    // Bookmarks written after creation survive an ordinary opening.
    QVUserDefaults(QUrl::fromLocalFile(url.toLocalFile() + QStringLiteral("/DocumentProperties.plist")))
        .setObject(QStringLiteral("token"), QStringLiteral("BTCloudKitSyncServerChangeToken"));
    auto document = QVDatabaseDocument::initWithFileURL(url);
    document->startupDatabase();
    ASSERT_EQ(document->storeState(), QVDatabaseDocument::StoreState::Open);
    EXPECT_EQ(document->documentDefaults()->objectForKey(QStringLiteral("BTCloudKitSyncServerChangeToken")).toString(),
              QStringLiteral("token"));
    // The document lets go of the store here, before its folder is deleted from under it.
    document->close();

    // With its store gone, the next opening makes a new one and drops the bookmarks.
    QDir(url.toLocalFile() + QLatin1Char('/') + id + QStringLiteral(".docstore")).removeRecursively();
    // A new document object is needed, because a closed one stays closed even if startupDatabase
    // is called again.
    auto again = QVDatabaseDocument::initWithFileURL(url);
    again->startupDatabase();
    ASSERT_EQ(again->storeState(), QVDatabaseDocument::StoreState::Open);
    // An invalid value means that the key is gone, whereas an emptied token would still be valid.
    EXPECT_FALSE(again->documentDefaults()->objectForKey(QStringLiteral("BTCloudKitSyncServerChangeToken")).isValid());
    again->close();
    drainEvents();
}

// One package is opened three times. The first opening finds a foreign QVAppUUID and must replace
// the identifiers, the second finds this installation's own ID and must keep them, and the third
// has no keychain entry to compare with.
TEST_F(StoreStatesTest, ACopyFromAnotherInstallationGetsNewIdentifiersOnce)
{
    QString id;
    const QUrl url = makePackage(QStringLiteral("Copied"), &id);
    QString publicUUID;
    {
        docstore::Manager manager(url.toLocalFile());
        auto db = manager.databaseNamed(id);
        ASSERT_TRUE(db);
        // Planted so that the empty result after the opening proves the peers chosen on the other
        // installation were removed, not that there were none.
        db->putLocalDocument(QVDatabaseDocument::localSelectedPeersDocument, {{QStringLiteral("peers"), 1}});
        publicUUID = db->publicUUID();
        // The manager is closed before a document opens the same store, so the document starts
        // from the finished changes.
        manager.close();
    }
    QVUserDefaults(QUrl::fromLocalFile(url.toLocalFile() + QStringLiteral("/DocumentProperties.plist")))
        .setObject(QStringLiteral("another-installation"), QStringLiteral("QVAppUUID"));

    auto document = QVDatabaseDocument::initWithFileURL(url);
    document->startupDatabase();
    ASSERT_EQ(document->storeState(), QVDatabaseDocument::StoreState::Open);
    auto db = document->currentDatabase();
    EXPECT_TRUE(db->localDocument(QVDatabaseDocument::localSelectedPeersDocument).isEmpty());
    const QString replaced = db->publicUUID();
    EXPECT_NE(replaced, publicUUID);
    // Opening also writes this installation's ID into the settings. That is what keeps the second
    // opening from taking the package for a foreign copy again.
    EXPECT_EQ(document->documentDefaults()->objectForKey(QStringLiteral("QVAppUUID")).toString(), kInstallationID);
    document->close();

    auto second = QVDatabaseDocument::initWithFileURL(url);
    second->startupDatabase();
    EXPECT_EQ(second->currentDatabase()->publicUUID(), replaced);
    second->close();

    // A keychain that gives nothing is no proof of another installation: nothing changes.
    QVKeychainUtils::removePasswordForService(QVKeychainUtils::appService, QVKeychainUtils::appUUIDAccount);
    auto third = QVDatabaseDocument::initWithFileURL(url);
    third->startupDatabase();
    EXPECT_EQ(third->currentDatabase()->publicUUID(), replaced);
    EXPECT_EQ(third->documentDefaults()->objectForKey(QStringLiteral("QVAppUUID")).toString(), kInstallationID);
    third->close();
    drainEvents();
}

// A duplicate is a database of its own from its first opening: its store identifiers (what
// replication peers and the nearby listener know it by) differ from its original's, and stay.
TEST_F(StoreStatesTest, ADuplicateGetsStoreIdentifiersOfItsOwn)
{
    const QUrl original = makePackage(QStringLiteral("Original"));
    auto first = QVDatabaseDocument::initWithFileURL(original);
    first->startupDatabase();
    ASSERT_EQ(first->storeState(), QVDatabaseDocument::StoreState::Open);
    const QString originalUUID = first->currentDatabase()->publicUUID();
    // The original is closed and its events are drained before the package is duplicated, so the
    // copy is not taken from a store in use.
    first->close();
    drainEvents();

    QVError error;
    ASSERT_TRUE(Utilities::duplicateDocument(original, QStringLiteral("Original copy"), &error))
        << error.description().toStdString();
    const QUrl copy = QUrl::fromLocalFile(docsPath(QStringLiteral("Original copy.quorvel")));
    QString copyUUID;
    // On the first pass copyUUID is still empty, so the identifier is compared with the original's
    // alone and then stored. The second pass compares with the stored one as well, which catches a
    // replacement made at every opening.
    for (int opening = 0; opening < 2; ++opening) {
        auto duplicate = QVDatabaseDocument::initWithFileURL(copy);
        duplicate->startupDatabase();
        ASSERT_EQ(duplicate->storeState(), QVDatabaseDocument::StoreState::Open);
        const QString uuid = duplicate->currentDatabase()->publicUUID();
        EXPECT_NE(uuid, originalUUID);
        if (opening == 1) {
            EXPECT_EQ(uuid, copyUUID) << "replaced once, not at every opening";
        }
        copyUUID = uuid;
        duplicate->close();
        drainEvents();
    }
}

// Five packages are prepared while closed, each with a different fault or encryption, and then
// opened through the shared controller. A locked store must keep its window and post no error; a
// failed one must post the error and close its window.
TEST_F(StoreStatesTest, EncryptedWithoutKeyLocksQuietlyDamagedFailsLoudly)
{
    QString id;
    const QUrl locked = makePackage(QStringLiteral("Secret"), &id);
    {
        docstore::Manager manager(locked.toLocalFile());
        auto db = manager.databaseNamed(id);
        // This encrypts the store but leaves the package's settings as they were, so the encrypted
        // flag is written separately below. The Unmarked package goes without that second step.
        ASSERT_TRUE(db->changeEncryptionKey(QStringLiteral("pass")));
        manager.close();
    }
    // As the preferences leave a document they encrypt.
    QVUserDefaults(QUrl::fromLocalFile(locked.toLocalFile() + QStringLiteral("/DocumentProperties.plist")))
        .setBool(true, QStringLiteral("encrypted"));
    // A document decrypted earlier (its settings say so) whose first page no longer reads as a
    // database: SQLite takes it for encryption, but there is no password to unlock it with.
    QString garbledID;
    const QUrl garbled = makePackage(QStringLiteral("Garbled"), &garbledID);
    // An explicit false is stored here. For Unmarked and Noisy the test writes no such entry, so
    // those two have to be told apart by their pages.
    QVUserDefaults(QUrl::fromLocalFile(garbled.toLocalFile() + QStringLiteral("/DocumentProperties.plist")))
        .setObject(false, QStringLiteral("encrypted"));
    {
        // ReadWrite does not truncate, so the write replaces the first 4096 bytes and keeps the
        // rest; WriteOnly alone would empty the file. The block ends the file's life, which
        // flushes and closes it before the store is opened.
        QFile file(storeFile(garbled, garbledID));
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        file.write(QByteArray(4096, char(0xa5)));
    }
    // Encrypted with no setting saying so (as older copies are), and a document that never had
    // a password, whose first page is random bytes: only the pages after the first tell them
    // apart, random in the one and plain in the other.
    QString unmarkedID;
    const QUrl unmarked = makePackage(QStringLiteral("Unmarked"), &unmarkedID);
    {
        docstore::Manager manager(unmarked.toLocalFile());
        auto db = manager.databaseNamed(unmarkedID);
        ASSERT_TRUE(db->changeEncryptionKey(QStringLiteral("pass")));
        manager.close();
    }
    QString noisyID;
    const QUrl noisy = makePackage(QStringLiteral("Noisy"), &noisyID);
    {
        QFile file(storeFile(noisy, noisyID));
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        // The file must reach past its first 4096 bytes, because the plain pages after them are
        // the evidence that this store was never encrypted.
        ASSERT_GT(file.size(), 4096);
        QByteArray random(4096, Qt::Uninitialized);
        for (char& byte : random)
            byte = char(QRandomGenerator::global()->bounded(256));
        file.write(random);
    }
    // Taken after the random bytes are written, so the comparison at the end of the test is with
    // the damaged file, not with the healthy one.
    const QByteArray noisyBytes = fileBytes(storeFile(noisy, noisyID));
    QString damagedID;
    const QUrl damaged = makePackage(QStringLiteral("Damaged"), &damagedID);
    // A store file that cannot be opened at all (garbage would read as a wrong key).
    ASSERT_TRUE(QFile::remove(storeFile(damaged, damagedID)));
    // A folder now stands where the database file should be. The path exists but cannot be opened
    // as a file, unlike a missing store, which an opening would make anew.
    ASSERT_TRUE(QDir().mkpath(storeFile(damaged, damagedID)));

    struct Case
    {
        QUrl url;
        // Compared as it stands for rows whose window stays. For the Failed rows the document has
        // already gone on to Closed when the check runs, so Closed is expected there instead.
        QVDatabaseDocument::StoreState state;
        // Stands for two things that must agree: an error kept in the document and the
        // notification that announces it.
        bool errorPosted;
        bool windowStays;
    };
    const Case cases[] = {
        {locked, QVDatabaseDocument::StoreState::Locked, false, true},
        {damaged, QVDatabaseDocument::StoreState::Failed, true, false},
        {garbled, QVDatabaseDocument::StoreState::Failed, true, false},
        {unmarked, QVDatabaseDocument::StoreState::Locked, false, true},
        {noisy, QVDatabaseDocument::StoreState::Failed, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url.toLocalFile().toStdString());
        // The previous round's closing and alerts would otherwise count towards this one.
        posted.clear();
        alerts->clear();
        auto& controller = QVDocumentController::shared();
        auto document = controller.makeDocWithContentsOfURL(c.url, QVDatabaseDocument::documentType);
        ASSERT_TRUE(document);
        controller.addDocument(document);
        document->makeWindowControllers();
        {
            // The expected warning covers the showing of the windows and the events that follow,
            // and ends with the block, before the checks start.
            qvtest::ExpectWarning warning(QStringLiteral("Error opening Quorvel database"));
            document->showWindows();
            drainEvents();
        }
        // A failed store has closed its window (and with it the document) by now.
        EXPECT_EQ(document->storeState(), c.windowStays ? c.state : QVDatabaseDocument::StoreState::Closed);
        EXPECT_EQ(document->openError().isSet(), c.errorPosted);
        EXPECT_EQ(posted.contains(QVAppNotifications::errorOpeningDatabaseDocument), c.errorPosted);
        EXPECT_FALSE(document->currentDatabase());
        // Both have an unreadable first page, which SQLite reports as it would a wrong key. The
        // damage code shows that they were recognised as damaged and not offered a password
        // prompt.
        if (c.url == noisy || c.url == garbled) {
            EXPECT_EQ(document->openError().code(), docstore::kDamaged)
                << "told as damage, with Restore and Recover";
        }
        if (c.windowStays) {
            ASSERT_TRUE(document->mainWindowController());
            EXPECT_TRUE(qobject_cast<MainWindowController*>(document->mainWindowController())->isShowingLockedView());
            EXPECT_TRUE(document->documentIsLocked());
            EXPECT_TRUE(document->isDatabaseEncrypted());
            // Where nothing says the document has a password, the lock view also offers to take
            // the store for damaged: the window closes and the damaged-document choices follow.
            auto* lock = qobject_cast<MainWindowController*>(document->mainWindowController())
                             ->masterKeyEntryViewController();
            ASSERT_TRUE(lock);
            // isVisibleTo asks whether the button would show whenever the lock view does, so the
            // answer does not depend on the window being on screen. It is true for Unmarked and
            // false for Secret, whose settings say it is encrypted.
            EXPECT_EQ(lock->damagedDocumentButton()->isVisibleTo(lock->view()), c.url == unmarked);
            if (c.url == unmarked) {
                lock->damagedDocumentButton()->click();
                drainEvents();
                EXPECT_TRUE(posted.contains(QVAppNotifications::databaseDocumentDamaged));
                EXPECT_FALSE(document->mainWindowController());
            } else {
                document->mainWindowController()->close();
                drainEvents();
            }
        } else {
            // No editable window without a store: it closed itself and forgot the document.
            EXPECT_FALSE(document->mainWindowController());
            EXPECT_FALSE(controller.isDocumentOpenedAtURL(c.url));
        }
        // Each path ends here closed: by the damage button, by closing the locked window, or by
        // the failed opening itself.
        EXPECT_EQ(document->storeState(), QVDatabaseDocument::StoreState::Closed);
    }
    // Comparing inside EXPECT_TRUE makes a failure print the message below instead of the bytes of
    // two whole files.
    EXPECT_TRUE(fileBytes(storeFile(noisy, noisyID)) == noisyBytes)
        << "the damaged store is left as found";
}

TEST_F(StoreStatesTest, ClosingBeforeOpeningStillAnnouncesTheClose)
{
    const QUrl url = makePackage(QStringLiteral("Never"));
    auto document = QVDatabaseDocument::initWithFileURL(url);
    document->close();
    drainEvents();
    // The whole list is compared, so an opening error or a second close notification would fail
    // the test too.
    EXPECT_EQ(posted, QStringList{QVAppNotifications::databaseDocumentClosed});
    // A closed document does not open again: the package gets a new document.
    document->startupDatabase();
    EXPECT_EQ(document->storeState(), QVDatabaseDocument::StoreState::Closed);
}

TEST_F(StoreStatesTest, TheBackgroundConnectionWorksOnTheDocumentQueue)
{
    const QUrl url = makePackage(QStringLiteral("Queue"));
    auto document = QVDatabaseDocument::initWithFileURL(url);
    document->startupDatabase();
    ASSERT_EQ(document->storeState(), QVDatabaseDocument::StoreState::Open);
    bool wrote = false;
    // sync returns after the block has run, so capturing locals by reference is sound and wrote
    // can be read straight afterwards. A failed ASSERT_TRUE inside leaves just the lambda; wrote
    // then stays false and the check after the block fails as well.
    document->docstoreQueue()->sync([&] {
        auto db = document->backgroundDatabase();
        ASSERT_TRUE(db);
        wrote = db->putLocalDocument(QStringLiteral("probe"), {{QStringLiteral("x"), 1}});
    });
    EXPECT_TRUE(wrote);
    // Written through the background database and read back through the current one, which shows
    // that both work on the same store.
    EXPECT_EQ(document->currentDatabase()->localDocument(QStringLiteral("probe")).value(QStringLiteral("x")).toInt(), 1);
    document->close();
    drainEvents();
}

} // namespace

TEST(DamagedDocumentRecoveryText, CountsAreSaidInTheirNumber)
{
    struct Case
    {
        int saved, unreadable;
        // Takes precedence over the number: with 5 saved, 2 unreadable and this set, the text says
        // "some parts" and not "2 parts". It adds the clause even when unreadable is 0.
        bool uncounted;
        const char* text;
    };
    const Case cases[] = {
        {0, 0, false, "0 items were recovered."},
        {1, 0, false, "1 item was recovered."},
        {12, 1, false, "12 items were recovered; 1 part could not be read."},
        {1, 3, false, "1 item was recovered; 3 parts could not be read."},
        {0, 0, true, "0 items were recovered; some parts could not be read."},
        {5, 2, true, "5 items were recovered; some parts could not be read."},
    };
    for (const Case& c : cases) {
        // A fresh outcome for each row, so no count carries over from the one before.
        DamagedDocumentRecovery::Outcome outcome;
        outcome.saved = c.saved;
        outcome.unreadable = c.unreadable;
        outcome.uncounted = c.uncounted;
        EXPECT_EQ(DamagedDocumentRecovery::outcomeText(outcome), QString::fromUtf8(c.text));
    }
}

namespace {

// Recover of an encrypted store reads it with the password the user gives, and keeps what it
// recovers encrypted with it; a wrong password recovers nothing and makes no document.
TEST_F(StoreStatesTest, RecoverReadsAnEncryptedStoreWithItsPassword)
{
    QString id;
    const QUrl url = makePackage(QStringLiteral("Private"), &id);
    {
        docstore::Manager manager(url.toLocalFile());
        auto db = manager.databaseNamed(id);
        ASSERT_TRUE(db);
        // 200 texts of 400 characters make 80,000 characters, about twenty blocks of 4096 bytes.
        // Ruining one block in the middle should therefore cost some documents and leave the
        // greater part.
        for (int i = 0; i < 200; ++i)
            ASSERT_TRUE(db->document(QStringLiteral("doc-%1").arg(i))
                            ->putProperties({{QStringLiteral("text"), QString(400, QLatin1Char('y'))}}));
        ASSERT_TRUE(db->changeEncryptionKey(QStringLiteral("pass")));
        manager.close();
    }
    QVUserDefaults(QUrl::fromLocalFile(url.toLocalFile() + QStringLiteral("/DocumentProperties.plist")))
        .setBool(true, QStringLiteral("encrypted"));
    EXPECT_TRUE(DamagedDocumentRecovery::isEncryptedPackage(url.toLocalFile()));
    {
        QFile file(storeFile(url, id));
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        // Integer division rounds the middle of the file down to a block boundary, so exactly one
        // block is ruined. For a file of 110,592 bytes, half is 55,296, which holds 13 whole
        // blocks, and writing starts at 53,248. The first block is spared in any file of at least
        // 8192 bytes.
        file.seek(file.size() / 2 / 4096 * 4096);
        file.write(QByteArray(4096, char(0x5a)));
    }

    DamagedDocumentRecovery::Outcome outcome;
    QString failure;
    // The wrong password is tried first, while no recovered package exists yet, so the check that
    // none was made cannot be confused by the successful run that follows.
    EXPECT_FALSE(DamagedDocumentRecovery::recoverPackage(url.toLocalFile(), &outcome, &failure, QStringLiteral("wrong")));
    EXPECT_FALSE(failure.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(docsPath(QStringLiteral("Private (Recovered).quorvel"))));

    ASSERT_TRUE(DamagedDocumentRecovery::recoverPackage(url.toLocalFile(), &outcome, &failure, QStringLiteral("pass")))
        << failure.toStdString();
    // More than half of the 200 must come back. The exact number depends on what the ruined block
    // held, so it is not fixed here.
    EXPECT_GT(outcome.saved, 100);
    const auto settings = Utilities::propertiesForFileAtURL(QUrl::fromLocalFile(outcome.recoveredPath));
    ASSERT_TRUE(settings);
    // The recovered package's store is looked up by the ID in its own settings, without assuming
    // that it kept the original's.
    const QString recoveredID = settings->value(QVUserDefaults::docIDKey).toString();
    docstore::Manager recovered(outcome.recoveredPath);
    QVError error;
    EXPECT_FALSE(recovered.existingDatabaseNamed(recoveredID, {}, &error)) << "not readable without the password";
    auto db = recovered.existingDatabaseNamed(recoveredID, QStringLiteral("pass"), &error);
    ASSERT_TRUE(db) << error.description().toStdString();
    // The count reported to the user has to match the documents really present in the recovered
    // store.
    EXPECT_EQ(db->documentCount(), outcome.saved);
    recovered.close();
}

} // namespace
