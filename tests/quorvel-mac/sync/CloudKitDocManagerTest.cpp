// The documents zone against this machine's cloud service: publishing, listing and
// materialising documents on another device, and deleting a document from the service.
#include "../app/DocumentFixture.h"

#include "cloud/LocalCloudService.h"
#include "foundation/ApplicationDefaults.h"
#include "foundation/PropertyList.h"
#include "sync/CloudKitDocManager.h"
#include "sync/CloudKitManager.h"
#include "utilities/AppKitUtilities.h"
#include "browser/DatabasesListModel.h"
#include "browser/DatabasesListViewController.h"
#include "DarkPalette.h"

#include <QtCore/QTemporaryDir>
#include <QtWidgets/QListView>

#include <future>

namespace {

// Both clients open the same cloud folder under different device names, so what manager saves,
// other can fetch. Device A works in the base fixture's documents folder and device B in
// otherDocs. The standard user defaults are one store for the process, so marks set by either
// manager are seen by both.
class CloudKitDocManagerTest : public DocumentFixture
{
protected:
    void SetUp() override
    {
        DocumentFixture::SetUp();
        service = qv::LocalCloudService::make(cloud.path(), QStringLiteral("device-a"));
        manager = std::make_shared<CloudKitDocManager>(service, docsPath());
        otherService = qv::LocalCloudService::make(cloud.path(), QStringLiteral("device-b"));
        other = std::make_shared<CloudKitDocManager>(otherService, otherDocs.path());
    }

    void TearDown() override
    {
        // The defaults outlive the test, so each id a test publishes or plants has to be in
        // created for its mark to be cleared. This loop and the next call run before the base
        // teardown because document is still needed for its id.
        for (const QString& id : created)
            qv::ApplicationDefaults::standardUserDefaults().removeObjectForKey(QStringLiteral("sync-enabled") + id);
        qv::ApplicationDefaults::standardUserDefaults().removeObjectForKey(CloudKitDocManager::systemFieldsKeyPrefix +
                                                                          document->documentID());
        DocumentFixture::TearDown();
    }

    QVError publish(const QString& id, const QUrl& at)
    {
        // The callback holds done by reference, which works because get() does not return until
        // the value is set. The wait runs no event loop, so the callback must come from another
        // thread or before addDocument() returns; one queued to this thread would hang the test. A
        // second call would make set_value() throw.
        std::promise<QVError> done;
        manager->addDocument(id, at, [&](const QVError& error) { done.set_value(error); });
        return done.get_future().get();
    }
    // Runs device B's side, which fetches the list and makes the missing packages in otherDocs.
    // Waits in the same way as publish() and hands back the records given to the callback, with
    // the error only if asked for.
    QList<qv::CloudRecord> materialise(QVError* error = nullptr)
    {
        std::promise<std::pair<QList<qv::CloudRecord>, QVError>> done;
        other->handleDocumentsSyncedWithCompletionHandler(
            [&](const QList<qv::CloudRecord>& records, const QVError& e) { done.set_value({records, e}); });
        auto [records, e] = done.get_future().get();
        if (error)
            *error = e;
        return records;
    }
    QList<qv::CloudRecord> listed()
    {
        // Asks the service rather than manager, so the tests compare with what is stored. The
        // error is not handed on; callers judge by the records alone.
        qv::CloudError error;
        return service->queryRecords(CloudKitDocManager::zoneName, CloudKitDocManager::recordType, &error);
    }
    // A record written straight to the service, as another (possibly hostile) client could.
    void plant(const QString& id, const QString& name, const QString& plistDocID, const QString& computer = {})
    {
        // The file is named after the id, so planting several ids in one test does not overwrite
        // an earlier plist. The id written inside may differ from the record's own, which is how a
        // mismatched listing is made.
        const QString plist = QDir(scratch.path()).filePath(id + QStringLiteral(".plist"));
        ASSERT_TRUE(qv::PropertyList::writeFile(plist, QVariantMap{{QStringLiteral("QVDocID"), plistDocID}},
                                                qv::PropertyList::Format::Xml));
        qv::CloudRecord record(CloudKitDocManager::recordType, id, CloudKitDocManager::zoneName);
        record.setObject(QStringLiteral("name"), name);
        record.setAsset(QStringLiteral("plist"), plist);
        if (!computer.isEmpty())
            record.setObject(CloudKitDocManager::computerKey, computer);
        qv::CloudError error;
        // A test may plant before anything was published, when the documents zone need not exist
        // yet.
        service->saveRecordZone(CloudKitDocManager::zoneName, &error);
        // The record is built afresh and bears no change tag from the service, yet planting one id
        // again must replace the stored record; OnlyThePublishingComputerUpdatesTheListing does so
        // three times.
        service->modifyRecords(CloudKitDocManager::zoneName, {record}, {}, qv::CloudSavePolicy::AllKeys, true, {}, &error);
        ASSERT_FALSE(error.isSet()) << error.message().toStdString();
        created << id;
    }
    QStringList packagesOnB() const
    {
        // Only the top level is listed, so a package moved into a subfolder shows up as that
        // subfolder. Sorted by name, which lets a test compare whole lists.
        return QDir(otherDocs.path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    }

    // Declared ahead of the services and managers, so the folders are removed after the objects
    // that use them are gone: members are destroyed in reverse order.
    QTemporaryDir cloud, otherDocs, scratch;
    std::shared_ptr<qv::LocalCloudService> service, otherService;
    std::shared_ptr<CloudKitDocManager> manager, other;
    QStringList created;
};

} // namespace

TEST_F(CloudKitDocManagerTest, PublishingTwiceKeepsOneRecordAndAnotherDeviceGetsThePackage)
{
    const QString id = document->documentID();
    created << id;
    ASSERT_FALSE(publish(id, url).isSet());
    ASSERT_FALSE(publish(id, url).isSet());
    const auto records = listed();
    ASSERT_EQ(records.size(), 1);
    EXPECT_EQ(records.first().recordName(), id);
    EXPECT_EQ(records.first().objectForKey(QStringLiteral("name")), QStringLiteral("Doc.quorvel"));
    EXPECT_FALSE(records.first().objectForKey(QStringLiteral("emoji_icon")).isValid());
    EXPECT_TRUE(qv::ApplicationDefaults::standardUserDefaults()
                    .objectForKey(CloudKitDocManager::systemFieldsKeyPrefix + id).isValid());

    // Device B already has a package named "Doc.quorvel" for another document.
    QDir(otherDocs.path()).mkpath(QStringLiteral("Doc.quorvel"));
    qv::PropertyList::writeFile(otherDocs.filePath(QStringLiteral("Doc.quorvel/DocumentProperties.plist")),
                                QVariantMap{{QStringLiteral("QVDocID"), QStringLiteral("db-other")}},
                                qv::PropertyList::Format::Xml);
    QVError error;
    EXPECT_EQ(materialise(&error).size(), 1);
    EXPECT_FALSE(error.isSet());
    const QStringList packages = packagesOnB();
    ASSERT_EQ(packages.size(), 2) << packages.join(QLatin1Char(',')).toStdString();
    ASSERT_TRUE(packages.contains(QStringLiteral("Doc.quorvel")));
    // Two names came back in sorted order and the variant's exact name is not fixed, so it is
    // whichever of the two is not Doc.quorvel.
    const QString variant = packages.at(packages.at(0) == QStringLiteral("Doc.quorvel") ? 1 : 0);
    EXPECT_TRUE(variant.endsWith(QStringLiteral(".quorvel"))) << "a unique variant of the taken name";
    const QString made = otherDocs.filePath(variant);
    EXPECT_EQ(qv::PropertyList::readFile(made + QStringLiteral("/DocumentProperties.plist")).toMap().value(QStringLiteral("QVDocID")), id);
    EXPECT_TRUE(qv::ApplicationDefaults::standardUserDefaults().boolForKey(QStringLiteral("sync-enabled") + id));

    // Present now (below the folder, at any depth): not made again.
    QDir(otherDocs.path()).mkpath(QStringLiteral("Sub"));
    // Both folder and file name change here, so the next pass has to recognise the package by the
    // id inside it.
    ASSERT_TRUE(QDir().rename(made, otherDocs.filePath(QStringLiteral("Sub/Moved.quorvel"))));
    materialise();
    EXPECT_EQ(packagesOnB(), (QStringList{QStringLiteral("Doc.quorvel"), QStringLiteral("Sub")}));
}

// Documents of one name from several computers, and a local one of that name: each gets a
// name of its own that says which computer published it and when, not "copy 1 copy 1".
TEST_F(CloudKitDocManagerTest, ListedDocumentsOfOneNameAreToldApartByComputerAndDate)
{
    const QString id = document->documentID();
    created << id;
    ASSERT_FALSE(publish(id, url).isSet());
    EXPECT_FALSE(listed().first().objectForKey(CloudKitDocManager::computerKey).toString().isEmpty())
        << "the publishing computer is named";

    QDir(otherDocs.path()).mkpath(QStringLiteral("Home Inventory.quorvel"));
    qv::PropertyList::writeFile(otherDocs.filePath(QStringLiteral("Home Inventory.quorvel/DocumentProperties.plist")),
                                QVariantMap{{QStringLiteral("QVDocID"), QStringLiteral("db-local")}},
                                qv::PropertyList::Format::Xml);
    const QString office = QStringLiteral("db-") + QString(32, u'a');
    const QString laptop = QStringLiteral("db-") + QString(32, u'b');
    plant(office, QStringLiteral("Home Inventory.quorvel"), office, QStringLiteral("Office PC"));
    plant(laptop, QStringLiteral("Home Inventory.quorvel"), laptop, QStringLiteral("Laptop"));
    materialise();
    const QStringList packages = packagesOnB();
    QStringList homes;
    // Leaves out the fixture's own Doc.quorvel, which was published too and is made on device B as
    // well. Three remain: the local package and one for each computer.
    for (const QString& name : packages)
        if (name.startsWith(QStringLiteral("Home Inventory")))
            homes << name;
    ASSERT_EQ(homes.size(), 3) << packages.join(u',').toStdString();
    const QString today = QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"));
    for (const QString& name : homes) {
        EXPECT_FALSE(name.contains(QStringLiteral("copy"))) << name.toStdString();
        EXPECT_TRUE(name.endsWith(QStringLiteral(".quorvel"))) << name.toStdString();
    }
    // Finds a package by the start of its name, such as "Home Inventory (Laptop, " followed by
    // today's date and a space; the rest is left open. An empty result means no match, which the
    // two assertions below rule out before the path is read.
    const auto named = [&](const QString& computer) {
        for (const QString& name : homes)
            if (name.startsWith(QStringLiteral("Home Inventory (%1, %2 ").arg(computer, today)))
                return otherDocs.filePath(name);
        return QString();
    };
    ASSERT_FALSE(named(QStringLiteral("Office PC")).isEmpty()) << homes.join(u',').toStdString();
    ASSERT_FALSE(named(QStringLiteral("Laptop")).isEmpty()) << homes.join(u',').toStdString();
    // Guards against names and contents being crossed: the package named for the laptop must hold
    // the laptop's id.
    EXPECT_EQ(qv::PropertyList::readFile(named(QStringLiteral("Laptop")) + QStringLiteral("/DocumentProperties.plist"))
                  .toMap()
                  .value(QStringLiteral("QVDocID")),
              laptop);
}

TEST_F(CloudKitDocManagerTest, HostileOrMismatchedListingsAreRefused)
{
    const QString good = QStringLiteral("db-00000000000000000000000000000001");
    struct Case
    {
        const char* name;
        QString id, packageName, plistID;
    };
    // Each entry breaks a single rule. The first four have a bad package name but a matching id in
    // the plist; the last has a proper name, but its plist says db-zzz where the record says db-e.
    const QList<Case> cases = {
        {"a parent folder", QStringLiteral("db-a"), QStringLiteral("../../x.quorvel"), QStringLiteral("db-a")},
        {"a folder inside", QStringLiteral("db-b"), QStringLiteral("sub/x.quorvel"), QStringLiteral("db-b")},
        {"a hidden name", QStringLiteral("db-c"), QStringLiteral(".x.quorvel"), QStringLiteral("db-c")},
        {"another extension", QStringLiteral("db-d"), QStringLiteral("x.txt"), QStringLiteral("db-d")},
        {"settings of another document", QStringLiteral("db-e"), QStringLiteral("E.quorvel"), QStringLiteral("db-zzz")},
    };
    for (const Case& c : cases)
        plant(c.id, c.packageName, c.plistID);
    // A valid record beside the refused ones shows that a bad listing is skipped without stopping
    // the rest.
    plant(good, QStringLiteral("Good.quorvel"), good);
    qvtest::ExpectWarning skipped(QStringLiteral("A listed document"));
    materialise();
    EXPECT_EQ(packagesOnB(), QStringList{QStringLiteral("Good.quorvel")});
    EXPECT_FALSE(QFileInfo::exists(QDir(otherDocs.path()).absoluteFilePath(QStringLiteral("../../x.quorvel"))));
    // A refused listing must leave no mark in the defaults either, or its id would count as synced
    // without a package.
    for (const Case& c : cases)
        EXPECT_FALSE(qv::ApplicationDefaults::standardUserDefaults().boolForKey(QStringLiteral("sync-enabled") + c.id))
            << c.name;
}

// A listed copy deleted from the cloud before this device downloaded it leaves the list with
// its marks; a copy that holds its store here, and one still listed, stay.
TEST_F(CloudKitDocManagerTest, AListedCopyDeletedFromTheCloudLeavesTheListUnlessItArrived)
{
    // A package goes only when its record was deleted and its store never arrived: Gone is deleted
    // and not downloaded, so it leaves; Arrived is deleted but downloaded, and Listed still has
    // its record, so both stay.
    const struct
    {
        QString id, name;
        bool deleted, downloaded, stays;
    } cases[] = {
        {QStringLiteral("db-") + QString(32, u'5'), QStringLiteral("Gone.quorvel"), true, false, false},
        {QStringLiteral("db-") + QString(32, u'6'), QStringLiteral("Arrived.quorvel"), true, true, true},
        {QStringLiteral("db-") + QString(32, u'7'), QStringLiteral("Listed.quorvel"), false, false, true},
    };
    for (const auto& c : cases)
        plant(c.id, c.name, c.id);
    // The first pass makes all three packages; the second, after the changes in the loop, decides
    // which of them are kept.
    materialise();
    auto& defaults = qv::ApplicationDefaults::standardUserDefaults();
    for (const auto& c : cases) {
        ASSERT_TRUE(QFileInfo(otherDocs.filePath(c.name)).isDir()) << c.name.toStdString();
        EXPECT_TRUE(CloudKitManager::isDownloadIncomplete(c.id)) << "listed, awaiting its download";
        if (c.downloaded) {
            // A store folder named after the id, together with the cleared mark, is the state of a
            // finished download.
            QDir().mkpath(otherDocs.filePath(c.name + QLatin1Char('/') + c.id + QStringLiteral(".docstore")));
            CloudKitManager::setDownloadIncomplete(c.id, false);
        }
        if (c.deleted) {
            qv::CloudError error;
            service->modifyRecords(CloudKitDocManager::zoneName, {}, {c.id}, qv::CloudSavePolicy::AllKeys, true, {},
                                   &error);
            ASSERT_FALSE(error.isSet());
        }
    }
    materialise();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        EXPECT_EQ(QFileInfo(otherDocs.filePath(c.name)).isDir(), c.stays);
        if (!c.stays) {
            EXPECT_FALSE(CloudKitManager::isDownloadIncomplete(c.id));
            EXPECT_FALSE(defaults.boolForKey(QStringLiteral("sync-enabled") + c.id));
        }
        // The fixture's teardown clears the sync marks but not these, and Listed is still waiting
        // for its download at this point.
        CloudKitManager::setDownloadIncomplete(c.id, false);
    }
}

// Only the computer that published a document updates its listing: its next publication (after a
// rename, say) reaches the list, while a copy opened elsewhere leaves the name and computer as they
// are, also on a computer that bears the publisher's name (computers' names are not unique).
TEST_F(CloudKitDocManagerTest, OnlyThePublishingComputerUpdatesTheListing)
{
    const QString id = document->documentID();
    const QString here = AppKitUtilities::computerName();
    // plant() leaves the computer out when the name is empty, which would turn the first two cases
    // into a record without a publisher.
    ASSERT_FALSE(here.isEmpty());
    // The listing starts as Old.quorvel and the document's file is Doc.quorvel, so the name that
    // is left tells whether the publication updated it. The first two cases differ only in the
    // mark under publishedKeyPrefix: with it the name becomes Doc.quorvel, without it Old.quorvel
    // stays.
    const struct
    {
        const char* what;
        QString computer;
        bool marked;
        QString listedName;
    } cases[] = {
        {"published here, marked", here, true, QStringLiteral("Doc.quorvel")},
        {"published by another computer of this one's name", here, false, QStringLiteral("Old.quorvel")},
        {"published elsewhere, opened here", QStringLiteral("Elsewhere"), false, QStringLiteral("Old.quorvel")},
    };
    auto& defaults = qv::ApplicationDefaults::standardUserDefaults();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Cleared on each pass, as the case before may have left the mark set.
        defaults.removeObjectForKey(CloudKitDocManager::publishedKeyPrefix + id);
        if (c.marked)
            defaults.setBool(true, CloudKitDocManager::publishedKeyPrefix + id);
        plant(id, QStringLiteral("Old.quorvel"), id, c.computer);
        ASSERT_FALSE(publish(id, url).isSet());
        const auto records = listed();
        ASSERT_EQ(records.size(), 1);
        EXPECT_EQ(records.first().objectForKey(QStringLiteral("name")).toString(), c.listedName);
        EXPECT_EQ(records.first().objectForKey(CloudKitDocManager::computerKey).toString(), c.computer);
    }
    defaults.removeObjectForKey(CloudKitDocManager::publishedKeyPrefix + id);
}

TEST_F(CloudKitDocManagerTest, DeletingRemovesTheZoneAndTheListingAndReportsAMissingZone)
{
    const QString id = document->documentID();
    created << id;
    ASSERT_FALSE(publish(id, url).isSet());
    qv::CloudError cloudError;
    // Publishing adds a listing but makes no zone named after the document, so the test makes one
    // for the first deletion to remove.
    ASSERT_TRUE(service->saveRecordZone(id, &cloudError));
    auto remove = [&] {
        std::promise<QVError> done;
        manager->deleteRecordZoneID(id, [&](const QVError& error) { done.set_value(error); });
        return done.get_future().get();
    };
    EXPECT_FALSE(remove().isSet());
    EXPECT_FALSE(service->fetchAllRecordZones(&cloudError).contains(id));
    EXPECT_TRUE(listed().isEmpty());
    EXPECT_FALSE(qv::ApplicationDefaults::standardUserDefaults()
                     .objectForKey(CloudKitDocManager::systemFieldsKeyPrefix + id).isValid());

    // Published again while its zone is gone: the deletion reports it and keeps the listing.
    ASSERT_FALSE(publish(id, url).isSet());
    const QVError error = remove();
    EXPECT_EQ(error.code(), qv::CloudError::ZoneNotFound);
    EXPECT_EQ(listed().size(), 1);
}

TEST_F(CloudKitDocManagerTest, TheBrowserListsADocumentSyncedFromAnotherDevice)
{
    const QString shared = QStringLiteral("db-00000000000000000000000000000002");
    plant(shared, QStringLiteral("Shared.quorvel"), shared);
    // The controller is given no service, so it reaches the test's cloud folder through this
    // variable. It is set before the controller is built and stays until the controller is
    // destroyed, hence the inner block.
    qputenv("QV_CLOUD_FOLDER", cloud.path().toUtf8());
    {
        DatabasesListViewController list(QUrl{});
        bool listed = false;
        QObject::connect(&list, &DatabasesListViewController::cloudDocumentsListed, [&] { listed = true; });
        list.view()->resize(560, 320);
        EXPECT_TRUE(waitFor([&] { return listed; }, 10000));
        EXPECT_EQ(list.cloudDocuments().size(), 1);
        QStringList names;
        // files() has to hold the package too: nothing in this test made one, so the browser must
        // have made it from the listing.
        for (const QUrl& file : list.files())
            names << file.fileName();
        EXPECT_TRUE(names.contains(QStringLiteral("Shared.quorvel"))) << names.join(QLatin1Char(',')).toStdString();
        EXPECT_TRUE(qv::ApplicationDefaults::standardUserDefaults().boolForKey(QStringLiteral("sync-enabled") + shared));
        saveLightAndDarkScreenshots(list.view(), QStringLiteral("browser-cloud-document"));
    }
    qunsetenv("QV_CLOUD_FOLDER");
}

TEST_F(CloudKitDocManagerTest, TheBrowserMarksDocumentsAwaitingTheirStoreAndDeletesTheirCloudCopy)
{
    const QString here = QStringLiteral("db-00000000000000000000000000000003");
    const QString away = QStringLiteral("db-00000000000000000000000000000004");
    // Both synced through the cloud; only "Here" holds its store on this computer.
    auto makePackage = [&](const QString& name, const QString& id, bool withStore) {
        // The packages differ only in name, id and the store folder, which shows that the content
        // is present on this computer. The sync-provider entry records the document as synced
        // through the cloud, so its deletion can offer the iCloud copy as well.
        const QString path = docsPath(name + QStringLiteral(".quorvel"));
        QDir().mkpath(path);
        if (withStore)
            QDir().mkpath(QDir(path).filePath(id + QStringLiteral(".docstore")));
        qv::PropertyList::writeFile(QDir(path).filePath(QStringLiteral("DocumentProperties.plist")),
                                    QVariantMap{{QStringLiteral("QVDocID"), id},
                                                {QStringLiteral("sync-provider") + id, QStringLiteral("cloudkit")}},
                                    qv::PropertyList::Format::Xml);
        return QUrl::fromLocalFile(path);
    };
    const QUrl hereURL = makePackage(QStringLiteral("Here"), here, true);
    const QUrl awayURL = makePackage(QStringLiteral("Away"), away, false);
    plant(here, QStringLiteral("Here.quorvel"), here);
    plant(away, QStringLiteral("Away.quorvel"), away);
    qv::CloudError cloudError;
    // Only Away gets a zone of its own; the missing one is what makes the later deletion of Here
    // fail.
    ASSERT_TRUE(service->saveRecordZone(away, &cloudError));
    qputenv("QV_CLOUD_FOLDER", cloud.path().toUtf8());
    {
        DatabasesListViewController list(QUrl{});
        bool cloudListed = false;
        QObject::connect(&list, &DatabasesListViewController::cloudDocumentsListed, [&] { cloudListed = true; });
        list.view()->resize(560, 360);
        ASSERT_TRUE(waitFor([&] { return cloudListed; }, 10000));
        auto* table = list.view()->findChild<QListView*>();
        ASSERT_TRUE(table);
        // Looked up anew each time because a deletion shifts the rows.
        auto rowOf = [&](const QUrl& url) { return int(list.files().indexOf(url)); };
        auto awaits = [&](const QUrl& url) {
            return table->model()->index(rowOf(url), 0).data(DatabasesListModel::CloudDownloadRole).toBool();
        };
        EXPECT_TRUE(awaits(awayURL));
        EXPECT_FALSE(awaits(hereURL));
        EXPECT_TRUE(table->model()->index(rowOf(awayURL), 0).data(DatabasesListModel::SubtitleRole).toString().contains(
            QStringLiteral("iCloud")));
        saveLightAndDarkScreenshots(list.view(), QStringLiteral("browser-cloud-states"));

        // "Also delete from iCloud": the package goes to the trash, the zone and the listing go.
        list.selectRow(rowOf(awayURL));
        bool deleted = false;
        QVError cloudResult;
        QObject::connect(&list, &DatabasesListViewController::cloudCopyDeleted, [&](const QVError& e) {
            deleted = true;
            cloudResult = e;
        });
        // Answers are queued before the alert opens. The first button has the base value, so + 1
        // is the second, "Also delete from iCloud".
        alerts->enqueue(kAlertFirstButtonReturn + 1);
        list.confirmDeletion();
        ASSERT_EQ(alerts->requests().size(), 1);
        EXPECT_EQ(alerts->requests().first().buttons,
                  (QStringList{QStringLiteral("Move to Trash"), QStringLiteral("Also delete from iCloud"),
                               QStringLiteral("Cancel")}));
        // The cloud's answer comes by signal and may arrive after confirmDeletion() has returned,
        // so the results are read only after this wait.
        ASSERT_TRUE(waitFor([&] { return deleted; }, 10000));
        EXPECT_FALSE(cloudResult.isSet()) << cloudResult.message().toStdString();
        EXPECT_FALSE(QFileInfo::exists(awayURL.toLocalFile()));
        EXPECT_FALSE(service->fetchAllRecordZones(&cloudError).contains(away));
        QStringList names;
        for (const auto& record : listed())
            names << record.recordName();
        EXPECT_EQ(names, QStringList{here});

        // "Here" has no zone of its own: the cloud deletion fails and says so.
        alerts->clear();
        // The same connected handler serves both deletions; without the reset the next wait would
        // end at once with the first result.
        deleted = false;
        list.selectRow(rowOf(hereURL));
        // Two answers this time: the first chooses the cloud deletion, the second closes the alert
        // that reports its failure.
        alerts->enqueue(kAlertFirstButtonReturn + 1);
        alerts->enqueue(kAlertFirstButtonReturn);
        list.confirmDeletion();
        ASSERT_TRUE(waitFor([&] { return deleted; }, 10000));
        EXPECT_TRUE(cloudResult.isSet());
        EXPECT_TRUE(alerts->messages().contains(QStringLiteral("The iCloud copy of Here could not be deleted.")))
            << alerts->messages().join(QLatin1Char('|')).toStdString();
        // The local package goes even though its cloud copy could not be deleted.
        EXPECT_FALSE(QFileInfo::exists(hereURL.toLocalFile()));
    }
    qunsetenv("QV_CLOUD_FOLDER");
}

TEST_F(CloudKitDocManagerTest, OnlyCloudSyncedPackagesOfferTheCloudDeletion)
{
    // The fixture's package is not synced; a folder is no package.
    QDir().mkpath(docsPath(QStringLiteral("Folder")));
    DatabasesListViewController list(QUrl::fromLocalFile(docsPath()));
    list.view();
    for (const QUrl& target : {url, QUrl::fromLocalFile(docsPath(QStringLiteral("Folder")))}) {
        alerts->clear();
        list.selectRow(int(list.files().indexOf(target)));
        alerts->enqueue(kAlertFirstButtonReturn + 2);
        list.confirmDeletion();
        ASSERT_EQ(alerts->requests().size(), 1) << target.toLocalFile().toStdString();
        // The whole list is compared, so a cloud choice offered for either target would fail the
        // test.
        EXPECT_EQ(alerts->requests().first().buttons, (QStringList{QStringLiteral("Move to Trash"), QStringLiteral("Cancel")}));
    }
}
