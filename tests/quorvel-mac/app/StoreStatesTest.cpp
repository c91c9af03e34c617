// The store's states: new, copied from another installation, encrypted without its key,
// damaged, closed before it opened.
#include "AppFixture.h"

#include "base/QVAppNotifications.h"
#include "base/QVDatabaseDocument.h"
#include "foundation/DispatchQueue.h"
#include "foundation/NotificationCenter.h"
#include "mainwindow/MainWindowController.h"
#include "utilities/QVUserDefaults.h"

#include "docstore/Database.h"
#include "docstore/Manager.h"

#include <QtCore/QFile>
#include <QtCore/QFileInfo>

namespace {

class StoreStatesTest : public AppFixture
{
protected:
    void SetUp() override
    {
        AppFixture::SetUp();
        for (const QString& name : {QVAppNotifications::errorOpeningDatabaseDocument,
                                    QVAppNotifications::databaseDocumentClosed})
            center.addObserver(&observer, name, nullptr,
                               [this](const qv::Notification& n) { posted.append(n.name); });
    }
    void TearDown() override
    {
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
        document->saveToURL(url, [&](const QVError& e) { error = e; });
        EXPECT_FALSE(error.isSet()) << error.description().toStdString();
        if (documentID)
            *documentID = document->documentID();
        document->close();
        drainEvents();
        posted.clear();
        return url;
    }

    QString storeFile(const QUrl& package, const QString& documentID) const
    {
        return package.toLocalFile() + QLatin1Char('/') + documentID + QStringLiteral(".docstore/db.sqlite");
    }

    qv::NotificationCenter& center = qv::NotificationCenter::defaultCenter();
    int observer = 0;
    QStringList posted;
};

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
    document->close();

    // With its store gone, the next opening makes a new one and drops the bookmarks.
    QDir(url.toLocalFile() + QLatin1Char('/') + id + QStringLiteral(".docstore")).removeRecursively();
    auto again = QVDatabaseDocument::initWithFileURL(url);
    again->startupDatabase();
    ASSERT_EQ(again->storeState(), QVDatabaseDocument::StoreState::Open);
    EXPECT_FALSE(again->documentDefaults()->objectForKey(QStringLiteral("BTCloudKitSyncServerChangeToken")).isValid());
    again->close();
    drainEvents();
}

TEST_F(StoreStatesTest, ACopyFromAnotherInstallationGetsNewIdentifiersOnce)
{
    QString id;
    const QUrl url = makePackage(QStringLiteral("Copied"), &id);
    QString publicUUID;
    {
        docstore::Manager manager(url.toLocalFile());
        auto db = manager.databaseNamed(id);
        ASSERT_TRUE(db);
        db->putLocalDocument(QVDatabaseDocument::localSelectedPeersDocument, {{QStringLiteral("peers"), 1}});
        publicUUID = db->publicUUID();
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

TEST_F(StoreStatesTest, EncryptedWithoutKeyLocksQuietlyDamagedFailsLoudly)
{
    QString id;
    const QUrl locked = makePackage(QStringLiteral("Secret"), &id);
    {
        docstore::Manager manager(locked.toLocalFile());
        auto db = manager.databaseNamed(id);
        ASSERT_TRUE(db->changeEncryptionKey(QStringLiteral("pass")));
        manager.close();
    }
    QString damagedID;
    const QUrl damaged = makePackage(QStringLiteral("Damaged"), &damagedID);
    // A store file that cannot be opened at all (garbage would read as a wrong key).
    ASSERT_TRUE(QFile::remove(storeFile(damaged, damagedID)));
    ASSERT_TRUE(QDir().mkpath(storeFile(damaged, damagedID)));

    struct Case
    {
        QUrl url;
        QVDatabaseDocument::StoreState state;
        bool errorPosted;
        bool windowStays;
    };
    const Case cases[] = {
        {locked, QVDatabaseDocument::StoreState::Locked, false, true},
        {damaged, QVDatabaseDocument::StoreState::Failed, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url.toLocalFile().toStdString());
        posted.clear();
        alerts->clear();
        auto& controller = QVDocumentController::shared();
        auto document = controller.makeDocWithContentsOfURL(c.url, QVDatabaseDocument::documentType);
        ASSERT_TRUE(document);
        controller.addDocument(document);
        document->makeWindowControllers();
        {
            qvtest::ExpectWarning warning(QStringLiteral("Error opening Quorvel database"));
            document->showWindows();
            drainEvents();
        }
        // A failed store has closed its window (and with it the document) by now.
        EXPECT_EQ(document->storeState(), c.windowStays ? c.state : QVDatabaseDocument::StoreState::Closed);
        EXPECT_EQ(document->openError().isSet(), c.errorPosted);
        EXPECT_EQ(posted.contains(QVAppNotifications::errorOpeningDatabaseDocument), c.errorPosted);
        EXPECT_FALSE(document->currentDatabase());
        if (c.windowStays) {
            ASSERT_TRUE(document->mainWindowController());
            EXPECT_TRUE(qobject_cast<MainWindowController*>(document->mainWindowController())->isShowingLockedView());
            EXPECT_TRUE(document->documentIsLocked());
            EXPECT_TRUE(document->isDatabaseEncrypted());
            document->mainWindowController()->close();
            drainEvents();
        } else {
            // No editable window without a store: it closed itself and forgot the document.
            EXPECT_FALSE(document->mainWindowController());
            EXPECT_FALSE(controller.isDocumentOpenedAtURL(c.url));
        }
        EXPECT_EQ(document->storeState(), QVDatabaseDocument::StoreState::Closed);
    }
}

TEST_F(StoreStatesTest, ClosingBeforeOpeningStillAnnouncesTheClose)
{
    const QUrl url = makePackage(QStringLiteral("Never"));
    auto document = QVDatabaseDocument::initWithFileURL(url);
    document->close();
    drainEvents();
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
    document->docstoreQueue()->sync([&] {
        auto db = document->backgroundDatabase();
        ASSERT_TRUE(db);
        wrote = db->putLocalDocument(QStringLiteral("probe"), {{QStringLiteral("x"), 1}});
    });
    EXPECT_TRUE(wrote);
    EXPECT_EQ(document->currentDatabase()->localDocument(QStringLiteral("probe")).value(QStringLiteral("x")).toInt(), 1);
    document->close();
    drainEvents();
}

} // namespace
