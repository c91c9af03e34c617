// Cloud sync of one document between two "devices" of this machine: two packages holding one
// document identifier, each with its own manager and client of one local cloud service.
#include "../app/DocumentFixture.h"

#include "base/QVAppNotifications.h"
#include "cloud/LocalCloudService.h"
#include "docstore/Attachment.h"
#include "docstore/CanonicalJSON.h"
#include "docstore/Database.h"
#include "docstore/Manager.h"
#include "foundation/DispatchQueue.h"
#include "foundation/NotificationCenter.h"
#include "foundation/PropertyList.h"
#include "foundation/Scheduler.h"
#include "base/MainWindowNotifications.h"
#include "sync/BTCloudKitSync.h"
#include "sync/CloudKitManager.h"
#include "utilities/QVUserDefaults.h"

#include <QtCore/QDirIterator>
#include <QtCore/QTemporaryDir>
#include <QtCore/QThread>

namespace MW = QVMainWindowNotifications;

namespace {

bool cloudSyncCopyFolder(const QString& from, const QString& to)
{
    if (!QDir().mkpath(to))
        return false;
    QDirIterator it(from, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString target = to + path.mid(from.size());
        if (it.fileInfo().isDir() ? !QDir().mkpath(target) : !QFile::copy(path, target))
            return false;
    }
    return true;
}

struct CloudDevice
{
    std::shared_ptr<QVDatabaseDocument> document;
    std::shared_ptr<docstore::Database> db;
    std::shared_ptr<qv::LocalCloudService> service;
    std::shared_ptr<CloudKitManager> manager;
};

class CloudSyncTest : public DocumentFixture
{
protected:
    void SetUp() override
    {
        DocumentFixture::SetUp();
        override.emplace(clock);
        // The second device is a copy of the package: the same document identifier.
        document->close();
        const QString urlB = docsPath(QStringLiteral("DocB.quorvel"));
        ASSERT_TRUE(cloudSyncCopyFolder(url.toLocalFile(), urlB));
        a = openDevice(url, QStringLiteral("device-A"));
        b = openDevice(QUrl::fromLocalFile(urlB), QStringLiteral("device-B"));
        document = a.document;
        db = a.db;
        ASSERT_TRUE(a.manager && b.manager);
    }

    void TearDown() override
    {
        for (CloudDevice* device : {&a, &b}) {
            device->manager.reset();
            device->service.reset();
            if (device->document && device->document != document)
                device->document->close();
            device->db.reset();
        }
        drainEvents();
        DocumentFixture::TearDown();
        override.reset();
    }

    CloudDevice openDevice(const QUrl& packageURL, const QString& deviceID)
    {
        CloudDevice device;
        device.document = QVDatabaseDocument::initWithFileURL(packageURL);
        device.document->startupDatabase();
        device.db = device.document->couchDatabase();
        device.service = qv::LocalCloudService::make(cloud.path(), deviceID);
        device.service->setFaultPlan(std::make_shared<qv::CloudFaultPlan>());
        bool configured = false, ok = false;
        device.manager = CloudKitManager::initWithDocument(device.document, device.service, [&](bool success, const QVError&) {
            configured = true;
            ok = success;
        });
        // Cycles run when the test says; one test turns the service's notifications back on.
        device.service->setRemoteNotificationHandler(nullptr);
        device.manager->cloudKitSync()->setCachesRoot(caches.path() + QStringLiteral("/caches-") + deviceID);
        EXPECT_TRUE(waitUntil([&] { return configured; }));
        EXPECT_TRUE(ok);
        bool enabled = false;
        device.manager->enableSync(true, [&](bool success, const QVError& error) {
            enabled = true;
            EXPECT_TRUE(success) << error.description().toStdString();
        });
        EXPECT_TRUE(waitUntil([&] { return enabled; }));
        return device;
    }

    bool waitUntil(const std::function<bool()>& done, int timeoutMs = 30000)
    {
        QElapsedTimer timer;
        timer.start();
        while (!done()) {
            if (timer.elapsed() > timeoutMs)
                return false;
            clock.advance(std::chrono::milliseconds(0));
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            QThread::msleep(2);
        }
        return true;
    }

    struct Outcome
    {
        bool completed = false;
        bool failed = false;
        QVError error;
        bool received = false;
        QDateTime at; // on the test's clock
    };
    // Starts a cycle and waits for its report. `step`, when given, runs while waiting (to move
    // the clock) and may stop the wait by returning true.
    Outcome cycle(CloudDevice& device, const std::function<bool(Outcome&)>& step = {})
    {
        Outcome outcome;
        auto& center = qv::NotificationCenter::defaultCenter();
        center.addObserver(this, MW::syncComplete, device.document.get(), [&](const qv::Notification&) {
            outcome.completed = true;
            outcome.at = clock.now();
        });
        center.addObserver(this, MW::syncFailed, device.document.get(), [&](const qv::Notification& note) {
            outcome.failed = true;
            outcome.at = clock.now();
            outcome.error = note.userInfo.value(QVAppNotifications::errorKey).value<QVError>();
        });
        center.addObserver(this, QVAppNotifications::cloudKitReceivedChanges, device.document.get(),
                           [&](const qv::Notification&) { outcome.received = true; });
        device.manager->startSync();
        EXPECT_TRUE(waitUntil([&] { return outcome.completed || outcome.failed || (step && step(outcome)); }))
            << "the cycle never reported";
        // Let the engine leave the cycle before the next one starts.
        waitUntil([&] { return !device.manager->cloudKitSync()->isCycleRunning(); });
        center.removeObserver(this);
        device.db->checkForExternalChanges();
        return outcome;
    }

    void putIn(CloudDevice& device, const QString& id, QVariantMap properties)
    {
        auto doc = device.db->document(id);
        if (!doc->currentRevisionID().isEmpty() && !doc->isDeleted())
            properties.insert(QStringLiteral("_rev"), doc->currentRevisionID());
        QVError error;
        ASSERT_TRUE(doc->putProperties(properties, &error)) << error.description().toStdString();
    }

    static QVariantMap withAttachment(QVariantMap properties, const QByteArray& content)
    {
        properties.insert(QStringLiteral("_attachments"),
                          QVariantMap{{QStringLiteral("photo.jpg"),
                                       QVariantMap{{QStringLiteral("content_type"), QStringLiteral("image/jpeg")},
                                                   {QStringLiteral("data"), QString::fromLatin1(content.toBase64())}}}});
        return properties;
    }

    QVariantMap userProps(CloudDevice& device, const QString& id)
    {
        const auto doc = device.db->existingDocument(id);
        return doc ? doc->userProperties() : QVariantMap();
    }

    // The service's file behind an asset of one of its records.
    static QString serviceAsset(CloudDevice& device, const QString& name, const QString& key)
    {
        qv::CloudError error;
        const auto records = device.service->fetchRecords(device.document->documentID(), {name}, &error);
        return records.size() == 1 ? records[0].assetPath(key) : QString();
    }

    static QByteArray readAll(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    static bool writeAll(const QString& path, const QByteArray& data)
    {
        QFile file(path);
        return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(data) == data.size();
    }

    qv::ManualScheduler clock;
    std::optional<qv::SchedulerOverride> override;
    QTemporaryDir cloud;
    // Each device's caches, apart from the service's folder and from other tests' runs.
    QTemporaryDir caches;
    CloudDevice a;
    CloudDevice b;
};

TEST_F(CloudSyncTest, EditsDeletionsAndConflictsReachTheOtherDeviceAndConflictsMerge)
{
    const QString one = newID(QStringLiteral("rec-"));
    const QString two = newID(QStringLiteral("rec-"));
    putIn(a, one, {{QStringLiteral("name"), QStringLiteral("one")}});
    putIn(a, two, withAttachment({{QStringLiteral("name"), QStringLiteral("two")}}, "shared picture"));
    const QString three = newID(QStringLiteral("rec-"));
    putIn(a, three, withAttachment({{QStringLiteral("name"), QStringLiteral("three")}}, "shared picture"));
    ASSERT_TRUE(cycle(a).completed);
    // One content, one attachment record.
    qv::CloudError error;
    EXPECT_EQ(a.service->queryRecords(a.document->documentID(), CloudKitManager::attachmentRecordType, &error).size(), 1);

    Outcome received = cycle(b);
    ASSERT_TRUE(received.completed) << received.error.description().toStdString();
    EXPECT_TRUE(received.received);
    EXPECT_EQ(b.document->documentDefaults()->objectForKey(BTCloudKitSync::lastSyncSequenceKey).toLongLong(),
              b.db->lastSequenceNumber()); // what the apply wrote is not sent back
    // The apply's settings and the token that follows it are in the file, written together.
    const QVariantMap onDisk =
        qv::PropertyList::readFile(b.document->documentDefaults()->defaultsURL().toLocalFile()).toMap();
    EXPECT_EQ(onDisk.value(BTCloudKitSync::lastSyncSequenceKey).toLongLong(), b.db->lastSequenceNumber());
    EXPECT_TRUE(onDisk.value(BTCloudKitSync::lastSyncDateKey).toDateTime().isValid());
    EXPECT_EQ(onDisk.value(BTCloudKitSync::serverChangeTokenKey).toByteArray(),
              b.document->documentDefaults()->dataForKey(BTCloudKitSync::serverChangeTokenKey));
    EXPECT_FALSE(onDisk.value(BTCloudKitSync::serverChangeTokenKey).toByteArray().isEmpty());
    EXPECT_EQ(userProps(b, one).value(QStringLiteral("name")).toString(), QStringLiteral("one"));
    const auto photo = b.db->existingDocument(three)->currentRevision()->attachmentNamed(QStringLiteral("photo.jpg"));
    ASSERT_TRUE(photo && photo->isContentAvailable());
    EXPECT_EQ(photo->content(), QByteArray("shared picture"));

    // An edit and a deletion travel back.
    putIn(b, one, {{QStringLiteral("name"), QStringLiteral("one, edited")}});
    ASSERT_TRUE(b.db->document(two)->deleteDocument());
    ASSERT_TRUE(cycle(b).completed);
    ASSERT_TRUE(cycle(a).completed);
    EXPECT_EQ(userProps(a, one).value(QStringLiteral("name")).toString(), QStringLiteral("one, edited"));
    EXPECT_FALSE(a.db->existingDocument(two));

    // Both edit one record: after a few cycles both hold one merged revision, no conflict.
    putIn(a, one, {{QStringLiteral("name"), QStringLiteral("from A")}});
    putIn(b, one, {{QStringLiteral("name"), QStringLiteral("from B")}});
    for (int round = 0; round < 3; ++round) {
        ASSERT_TRUE(cycle(a).completed);
        ASSERT_TRUE(cycle(b).completed);
    }
    ASSERT_TRUE(cycle(a).completed);
    EXPECT_TRUE(a.db->document(one)->conflictingRevisions().size() <= 1);
    EXPECT_TRUE(b.db->document(one)->conflictingRevisions().size() <= 1);
    EXPECT_EQ(a.db->document(one)->currentRevisionID(), b.db->document(one)->currentRevisionID());
    EXPECT_EQ(userProps(a, one), userProps(b, one));
}

TEST_F(CloudSyncTest, AChangeOnOneDeviceStartsACycleOnTheOther)
{
    std::weak_ptr<CloudKitManager> weak = b.manager;
    b.service->setRemoteNotificationHandler([weak](const QVariantMap& info) {
        if (auto manager = weak.lock())
            manager->handleRemoteNotificationInfo(info);
    });
    const QString id = newID(QStringLiteral("rec-"));
    putIn(a, id, {{QStringLiteral("name"), QStringLiteral("pushed")}});
    ASSERT_TRUE(cycle(a).completed);
    EXPECT_TRUE(waitUntil([&] {
        b.db->checkForExternalChanges();
        return userProps(b, id).value(QStringLiteral("name")).toString() == QLatin1String("pushed");
    }));
    waitUntil([&] { return !b.manager->cloudKitSync()->isCycleRunning(); });
}

TEST_F(CloudSyncTest, ABatchOf200WithAttachmentsArrivesWhole)
{
    QStringList ids;
    a.db->inTransaction([&] {
        for (int i = 0; i < 200; ++i) {
            ids.append(newID(QStringLiteral("rec-")));
            QVariantMap p{{QStringLiteral("name"), QString::number(i)}};
            putIn(a, ids.last(), i % 4 == 0 ? withAttachment(p, "content " + QByteArray::number(i)) : p);
        }
        return true;
    });
    ASSERT_TRUE(cycle(a).completed);
    // Batches hold whole documents, so the position covers exactly what was saved.
    EXPECT_EQ(a.document->documentDefaults()->objectForKey(BTCloudKitSync::lastSyncSequenceKey).toLongLong(),
              a.db->lastSequenceNumber());
    // Every saved record keeps the service's change tag here, an attachment its digest too.
    qv::CloudError error;
    QList<qv::CloudRecord> saved;
    for (const QString& type : {CloudKitManager::docRecordType, CloudKitManager::attachmentRecordType})
        saved += a.service->queryRecords(a.document->documentID(), type, &error);
    EXPECT_EQ(saved.size(), 250);
    a.document->docstoreQueue()->sync([&] {
        for (const qv::CloudRecord& server : saved) {
            QVariantMap extra;
            const qv::CloudRecord kept = qv::CloudRecord::fromSystemFields(
                a.manager->systemFieldsDataForRecordWithIdentifier(server.recordName(), nullptr), &extra);
            EXPECT_EQ(kept.recordChangeTag(), server.recordChangeTag()) << server.recordName().toStdString();
            EXPECT_EQ(extra.value(QStringLiteral("digest")), server.objectForKey(QStringLiteral("digest")));
        }
    });
    ASSERT_TRUE(cycle(b).completed);
    for (int i = 0; i < 200; i += 7)
        EXPECT_EQ(userProps(b, ids[i]).value(QStringLiteral("name")).toString(), QString::number(i));
    const auto photo = b.db->existingDocument(ids[196])->currentRevision()->attachmentNamed(QStringLiteral("photo.jpg"));
    ASSERT_TRUE(photo);
    EXPECT_EQ(photo->content(), QByteArray("content 196"));
    EXPECT_EQ(b.db->documentCount(), a.db->documentCount());
}

TEST_F(CloudSyncTest, FaultsAreRetriedAfterTheirTimeOrFailTheCycle)
{
    struct Case
    {
        const char* name;
        qv::CloudFault fault;
        std::chrono::milliseconds waitFor; // the retry must not come before this
        bool completes;
    };
    using ms = std::chrono::milliseconds;
    const QString fetch = QStringLiteral("fetchRecordZoneChanges");
    const QString modify = QStringLiteral("modifyRecords");
    const Case cases[] = {
        {"fetch: zone busy after 2 s", {fetch, {}, qv::CloudError::ZoneBusy, 0, 2, 1}, ms(2000), true},
        {"fetch: nested unavailable, 16 s", {fetch, {}, qv::CloudError::InternalError, qv::CloudError::ServiceUnavailable, -1, 1}, ms(16000), true},
        {"fetch: nested other", {fetch, {}, qv::CloudError::InternalError, qv::CloudError::NotAuthenticated, -1, 1}, ms(0), false},
        {"upload: rate limited, 3 s", {modify, {}, qv::CloudError::RequestRateLimited, 0, 3.7, 1}, ms(3000), true},
        {"upload: zone busy, 30 s", {modify, {}, qv::CloudError::ZoneBusy, 0, -1, 1}, ms(30000), true},
        {"upload: limit halved 200 to 0", {modify, {}, qv::CloudError::LimitExceeded, 0, -1, 8}, ms(0), true},
        {"upload: zone not found", {modify, {}, qv::CloudError::ZoneNotFound, 0, -1, 1}, ms(0), false},
        {"upload: unknown item", {modify, QStringLiteral("*"), qv::CloudError::UnknownItem, 0, -1, 1}, ms(0), true},
        {"upload: asset not found", {modify, QStringLiteral("*"), qv::CloudError::AssetFileNotFound, 0, -1, 1}, ms(0), false},
        {"upload: other item errors back off", {modify, QStringLiteral("*"), qv::CloudError::BatchRequestFailed, 0, -1, 2}, ms(1000), true},
        {"upload: item errors without end fail", {modify, QStringLiteral("*"), qv::CloudError::BatchRequestFailed, 0, -1, 100}, ms(0), false},
    };
    // Only the cycles the table starts: local changes no longer arm the debounce.
    a.manager->stopSyncOperations();
    qv::CloudError error;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString id = newID(QStringLiteral("rec-"));
        putIn(a, id, {{QStringLiteral("name"), QString::fromLatin1(c.name)}});
        qv::CloudFault fault = c.fault;
        if (fault.recordName == QLatin1String("*"))
            fault.recordName = id;
        a.service->faultPlan()->add(fault);
        const QDateTime start = clock.now();
        Outcome outcome = cycle(a, [&](Outcome&) {
            // Retries wait for the clock: move it a quarter second at a time.
            clock.advance(ms(250));
            return false;
        });
        EXPECT_GE(start.msecsTo(outcome.at), c.waitFor.count()) << "retried before the service's time";
        EXPECT_EQ(outcome.completed, c.completes) << outcome.error.description().toStdString();
        EXPECT_EQ(outcome.failed, !c.completes);
        // Whatever happened, a later cycle sends the edit.
        a.service->setFaultPlan(std::make_shared<qv::CloudFaultPlan>());
        ASSERT_TRUE(cycle(a, [&](Outcome&) { clock.advance(ms(1000)); return false; }).completed);
        EXPECT_EQ(a.service->fetchRecords(a.document->documentID(), {id}, &error).size(), 1);
    }
}

TEST_F(CloudSyncTest, AnExpiredTokenRefetchesTheZoneAndKnownRecordsAreSkipped)
{
    const QString id = newID(QStringLiteral("rec-"));
    putIn(a, id, {{QStringLiteral("name"), QStringLiteral("x")}});
    ASSERT_TRUE(cycle(a).completed);
    ASSERT_TRUE(cycle(b).completed);
    const QByteArray token = b.document->documentDefaults()->dataForKey(BTCloudKitSync::serverChangeTokenKey);
    ASSERT_FALSE(token.isEmpty());
    // Another change, then the service forgets its log: B's token is refused.
    const QString later = newID(QStringLiteral("rec-"));
    putIn(a, later, {{QStringLiteral("name"), QStringLiteral("later")}});
    ASSERT_TRUE(cycle(a).completed);
    ASSERT_TRUE(a.service->trimChangeLog(a.document->documentID()));
    QStringList downloads;
    qv::NotificationCenter::defaultCenter().addObserver(this, QStringLiteral("BTCloudKitSyncWillDownloadNotification"),
                                                        b.manager->cloudKitSync().get(), [&](const qv::Notification& note) {
                                                            downloads.append(note.userInfo.value(QStringLiteral("RecordType")).toString());
                                                        });
    Outcome again = cycle(b);
    qv::NotificationCenter::defaultCenter().removeObserver(this);
    EXPECT_TRUE(again.completed);
    // The whole zone came again; only the record not known by its change tag was handled.
    EXPECT_EQ(downloads, QStringList{later});
    EXPECT_EQ(userProps(b, later).value(QStringLiteral("name")).toString(), QStringLiteral("later"));
    EXPECT_NE(b.document->documentDefaults()->dataForKey(BTCloudKitSync::serverChangeTokenKey), token);
}

TEST_F(CloudSyncTest, NothingFetchedOrEditedIsLostWhenACycleFails)
{
    const QString id = newID(QStringLiteral("rec-"));
    putIn(a, id, {{QStringLiteral("name"), QStringLiteral("from A")}});
    ASSERT_TRUE(cycle(a).completed);

    // The record cannot be applied (its document data on the service is damaged for now) and
    // the caches cannot be written to keep it: the fetch fails and keeps its token.
    const QString data = serviceAsset(a, id, QStringLiteral("doc_data"));
    const QByteArray good = readAll(data);
    ASSERT_FALSE(good.isEmpty());
    ASSERT_TRUE(writeAll(data, "{damaged"));
    const QString caches = b.manager->cloudKitSync()->storedRecordsFolder();
    QDir().mkpath(QFileInfo(caches).path());
    QFile blocker(caches);
    QDir(caches).removeRecursively();
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly)); // a file where the folder should be
    blocker.close();
    Outcome blocked = cycle(b);
    EXPECT_TRUE(blocked.failed);
    EXPECT_TRUE(b.document->documentDefaults()->dataForKey(BTCloudKitSync::serverChangeTokenKey).isEmpty());
    EXPECT_TRUE(userProps(b, id).isEmpty());
    QFile::remove(caches);
    ASSERT_TRUE(writeAll(data, good));

    // The fetch applies, then the upload fails: what was fetched is in the store, and an edit
    // made on this device before it is still sent, while the fetched record is not sent back.
    const QString mine = newID(QStringLiteral("rec-"));
    putIn(b, mine, {{QStringLiteral("name"), QStringLiteral("from B")}});
    b.service->faultPlan()->add({QStringLiteral("modifyRecords"), {}, qv::CloudError::ZoneNotFound, 0, -1, 1});
    EXPECT_TRUE(cycle(b).failed);
    EXPECT_TRUE(b.manager->syncFilesToProcess().isEmpty());
    EXPECT_EQ(userProps(b, id).value(QStringLiteral("name")).toString(), QStringLiteral("from A"));
    EXPECT_FALSE(b.document->documentDefaults()->dataForKey(BTCloudKitSync::serverChangeTokenKey).isEmpty());

    // A damaged stored record is kept and reported; the others are applied.
    const QString damaged = caches + QStringLiteral("/rec-damaged");
    QFile bad(damaged);
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write("not a record");
    bad.close();
    Outcome next = cycle(b);
    EXPECT_TRUE(next.failed);
    EXPECT_TRUE(QFile::exists(damaged));
    QFile::remove(damaged);
    ASSERT_TRUE(cycle(a).completed);
    EXPECT_EQ(userProps(a, mine).value(QStringLiteral("name")).toString(), QStringLiteral("from B"));
    qv::CloudError error;
    const auto sent = a.service->fetchRecords(a.document->documentID(), {id}, &error);
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent[0].lastModifiedDevice(), QStringLiteral("device-A"));
}

// The shared folder goes away mid-session (a share unmounted): the cycle ends at once with the
// folder's reason, instead of waiting out minutes of retries while the status says it is
// sending, and nothing goes into the store left behind. Sync tries again quietly, and the edit
// made meanwhile goes out once the folder is back.
TEST_F(CloudSyncTest, AFolderThatGoesAwayEndsTheCycleAtOnceAndIsTriedAgainQuietly)
{
    putIn(a, newID(QStringLiteral("rec-")), {{QStringLiteral("name"), QStringLiteral("before")}});
    ASSERT_TRUE(cycle(a).completed);
    const QString folder = cloud.path();
    const QString away = folder + QStringLiteral("-away");
    ASSERT_TRUE(QDir().rename(folder, away));
    const auto back = qScopeGuard([&] { QDir().rename(away, folder); });
    const QString id = newID(QStringLiteral("rec-"));
    putIn(a, id, {{QStringLiteral("name"), QStringLiteral("while away")}});
    const QDateTime started = clock.now();
    Outcome away1 = cycle(a);
    ASSERT_TRUE(away1.failed);
    EXPECT_EQ(away1.at, started) << "told at once, not after retries";
    EXPECT_TRUE(away1.error.message().contains(QStringLiteral("cannot be found"))) << away1.error.message().toStdString();
    qv::CloudError error;
    EXPECT_TRUE(a.service->fetchRecords(a.document->documentID(), {id}, &error).isEmpty());

    ASSERT_TRUE(QDir().rename(away, folder));
    clock.advance(BTCloudKitSync::kUnreachableRetry);
    EXPECT_TRUE(waitUntil([&] {
        qv::CloudError e;
        return b.service->fetchRecords(a.document->documentID(), {id}, &e).size() == 1;
    })) << "the quiet retry sent the edit";
}

// A record that fails to apply waits in the caches folder, flushed before the token moves past
// it, and is applied from there on a later cycle; the records beside it are applied at once.
TEST_F(CloudSyncTest, ARecordThatFailsToApplyWaitsOnDiskForTheNextCycle)
{
    const QString fine = newID(QStringLiteral("rec-"));
    const QString later = newID(QStringLiteral("rec-"));
    putIn(a, fine, {{QStringLiteral("name"), QStringLiteral("fine")}});
    putIn(a, later, {{QStringLiteral("name"), QStringLiteral("later")}});
    ASSERT_TRUE(cycle(a).completed);
    const QString data = serviceAsset(a, later, QStringLiteral("doc_data"));
    const QByteArray good = readAll(data);
    ASSERT_TRUE(writeAll(data, "{damaged"));

    Outcome first = cycle(b);
    EXPECT_TRUE(first.failed);
    EXPECT_TRUE(first.received);
    EXPECT_EQ(userProps(b, fine).value(QStringLiteral("name")).toString(), QStringLiteral("fine"));
    EXPECT_TRUE(userProps(b, later).isEmpty());
    EXPECT_EQ(b.manager->syncFilesToProcess(), QStringList{later});
    EXPECT_FALSE(b.document->documentDefaults()->dataForKey(BTCloudKitSync::serverChangeTokenKey).isEmpty());

    // The kept copy is mended (as a transient failure would clear): the next cycle applies it.
    const QString keptAssets = b.manager->cloudKitSync()->storedRecordsFolder() + u'/' + later + QStringLiteral(".assets");
    const QStringList copies = QDir(keptAssets).entryList(QDir::Files);
    ASSERT_EQ(copies.size(), 1);
    ASSERT_TRUE(writeAll(keptAssets + u'/' + copies[0], good));
    Outcome second = cycle(b);
    EXPECT_TRUE(second.completed) << second.error.description().toStdString();
    EXPECT_EQ(userProps(b, later).value(QStringLiteral("name")).toString(), QStringLiteral("later"));
    EXPECT_TRUE(b.manager->syncFilesToProcess().isEmpty());
    ASSERT_TRUE(writeAll(data, good));
}

// Many small pages, each read while the one before is applied: every record arrives once with
// its system fields, a damaged one in the middle waits on disk without holding the others or
// the token back, and what changes on the service meanwhile comes with the next cycle.
TEST_F(CloudSyncTest, ManyPagesReadAheadArriveWholeAroundADamagedRecord)
{
    QStringList ids;
    for (int i = 0; i < 23; ++i) {
        ids.append(newID(QStringLiteral("rec-")));
        QVariantMap properties{{QStringLiteral("name"), QStringLiteral("r%1").arg(i)}};
        putIn(a, ids.last(), i % 5 == 0 ? withAttachment(properties, QByteArray("shared content")) : properties);
    }
    ASSERT_TRUE(cycle(a).completed);
    const QString damaged = ids[11];
    const QString data = serviceAsset(a, damaged, QStringLiteral("doc_data"));
    const QByteArray good = readAll(data);
    ASSERT_TRUE(writeAll(data, "{damaged"));
    b.service->setChangesPageSize(3);

    Outcome first = cycle(b);
    EXPECT_TRUE(first.failed);
    EXPECT_EQ(b.manager->syncFilesToProcess(), QStringList{damaged});
    for (int i = 0; i < ids.size(); ++i) {
        if (ids[i] != damaged) {
            EXPECT_EQ(userProps(b, ids[i]).value(QStringLiteral("name")).toString(), QStringLiteral("r%1").arg(i)) << i;
        }
    }
    const auto photo = b.db->existingDocument(ids[20])->currentRevision()->attachmentNamed(QStringLiteral("photo.jpg"));
    ASSERT_TRUE(photo);
    EXPECT_EQ(photo->content(), QByteArray("shared content"));
    EXPECT_FALSE(b.document->documentDefaults()->dataForKey(BTCloudKitSync::serverChangeTokenKey).isEmpty());

    // The kept copy is mended; a record added on the service since is fetched with it.
    ASSERT_TRUE(writeAll(data, good));
    const QString kept = b.manager->cloudKitSync()->storedRecordsFolder() + u'/' + damaged + QStringLiteral(".assets");
    const QStringList copies = QDir(kept).entryList(QDir::Files);
    ASSERT_EQ(copies.size(), 1);
    ASSERT_TRUE(writeAll(kept + u'/' + copies[0], good));
    const QString later = newID(QStringLiteral("rec-"));
    putIn(a, later, {{QStringLiteral("name"), QStringLiteral("later")}});
    ASSERT_TRUE(cycle(a).completed);
    Outcome second = cycle(b);
    EXPECT_TRUE(second.completed) << second.error.description().toStdString();
    EXPECT_EQ(userProps(b, damaged).value(QStringLiteral("name")).toString(), QStringLiteral("r11"));
    EXPECT_EQ(userProps(b, later).value(QStringLiteral("name")).toString(), QStringLiteral("later"));

    // Every record's system fields were kept: fetched from the start again, none is handled.
    QStringList downloads;
    qv::NotificationCenter::defaultCenter().addObserver(this, QStringLiteral("BTCloudKitSyncWillDownloadNotification"),
                                                        b.manager->cloudKitSync().get(),
                                                        [&](const qv::Notification& note) {
                                                            downloads.append(note.userInfo.value(QStringLiteral("RecordType")).toString());
                                                        });
    b.document->documentDefaults()->removeObjectForKey(BTCloudKitSync::serverChangeTokenKey);
    EXPECT_TRUE(cycle(b).completed);
    qv::NotificationCenter::defaultCenter().removeObserver(this);
    EXPECT_EQ(downloads, QStringList());
}

// Pages read ahead are handed over together: edits and deletions spread over many tiny pages,
// read while the store is held busy, all arrive, each document ends as the service holds it,
// and a second fetch finds nothing new.
TEST_F(CloudSyncTest, EditsAndDeletionsOverPagesReadAheadAllArrive)
{
    QStringList ids;
    for (int i = 0; i < 12; ++i) {
        ids.append(newID(QStringLiteral("rec-")));
        putIn(a, ids.last(), {{QStringLiteral("name"), QStringLiteral("v1 %1").arg(i)}});
    }
    ASSERT_TRUE(cycle(a).completed);
    b.service->setChangesPageSize(2);
    ASSERT_TRUE(cycle(b).completed);
    for (int i = 0; i < ids.size(); ++i) {
        if (i % 3 == 0) {
            ASSERT_TRUE(a.db->document(ids[i])->deleteDocument());
        } else if (i % 3 == 1) {
            putIn(a, ids[i], {{QStringLiteral("name"), QStringLiteral("v2 %1").arg(i)}});
        }
    }
    ASSERT_TRUE(cycle(a).completed);
    bool held = false;
    Outcome second = cycle(b, [&](Outcome&) {
        if (!held) {
            held = true;
            b.document->docstoreQueue()->async([] { QThread::msleep(300); });
        }
        return false;
    });
    EXPECT_TRUE(second.completed) << second.error.description().toStdString();
    for (int i = 0; i < ids.size(); ++i) {
        const auto doc = b.db->existingDocument(ids[i]);
        if (i % 3 == 0) {
            EXPECT_TRUE(!doc || doc->isDeleted()) << i;
        } else {
            EXPECT_EQ(userProps(b, ids[i]).value(QStringLiteral("name")).toString(),
                      QStringLiteral("v%1 %2").arg(i % 3 == 1 ? 2 : 1).arg(i))
                << i;
        }
    }
    EXPECT_TRUE(b.manager->syncFilesToProcess().isEmpty());
    const qlonglong sequence = b.db->lastSequenceNumber();
    EXPECT_TRUE(cycle(b).completed);
    EXPECT_EQ(b.db->lastSequenceNumber(), sequence) << "nothing is applied twice";
}

} // namespace

namespace {

TEST_F(CloudSyncTest, LocalChangesAreDebouncedAndDisablingForgetsTheSyncState)
{
    using ms = std::chrono::milliseconds;
    auto onServer = [&](const QString& id) {
        qv::CloudError error;
        return a.service->fetchRecords(a.document->documentID(), {id}, &error).size() == 1;
    };
    const QString first = newID(QStringLiteral("rec-"));
    const QString second = newID(QStringLiteral("rec-"));
    putIn(a, first, {{QStringLiteral("name"), QStringLiteral("1")}});
    waitUntil([] { return false; }, 50); // the change reaches the engine
    ASSERT_TRUE(a.manager->cloudKitSync()->isSyncTimerPending());
    clock.advance(ms(4000));
    putIn(a, second, {{QStringLiteral("name"), QStringLiteral("2")}});
    waitUntil([] { return false; }, 50); // the change reaches the engine
    clock.advance(ms(4000));
    waitUntil([] { return false; }, 50);
    EXPECT_FALSE(onServer(first)) << "each change pushes the cycle five seconds on";
    clock.advance(ms(1500));
    EXPECT_TRUE(waitUntil([&] { return onServer(first) && onServer(second); }));
    waitUntil([&] { return !a.manager->cloudKitSync()->isCycleRunning(); });
    ASSERT_FALSE(a.db->localDocument(first).isEmpty());

    bool disabled = false;
    bool completePosted = false;
    qv::NotificationCenter::defaultCenter().addObserver(this, MW::syncComplete, a.document.get(),
                                                        [&](const qv::Notification&) { completePosted = true; });
    a.manager->enableSync(false, [&](bool ok, const QVError& error) {
        disabled = true;
        EXPECT_TRUE(ok) << error.description().toStdString();
    });
    ASSERT_TRUE(waitUntil([&] { return disabled && completePosted; }));
    qv::NotificationCenter::defaultCenter().removeObserver(this);
    for (const QString& key : {BTCloudKitSync::lastSyncSequenceKey, BTCloudKitSync::serverChangeTokenKey,
                               BTCloudKitSync::lastSyncDateKey, BTCloudKitSync::lastSyncUploadDateKey})
        EXPECT_FALSE(a.document->documentDefaults()->objectForKey(key).isValid()) << key.toStdString();
    EXPECT_TRUE(a.db->localDocument(first).isEmpty());
    EXPECT_FALSE(a.manager->cloudKitSync()->syncEnabled());
}

TEST_F(CloudSyncTest, WithoutAnAccountConfiguringAndEnablingFailWithAReason)
{
    struct Result
    {
        bool done = false;
        bool ok = true;
        QVError error;
    } configured, enabled;
    auto manager = CloudKitManager::initWithDocument(a.document, qv::LocalCloudService::make({}, QStringLiteral("x")),
                                                     [&](bool ok, const QVError& error) { configured = {true, ok, error}; });
    manager->cloudKitSync()->setCachesRoot(caches.path() + QStringLiteral("/caches-none"));
    ASSERT_TRUE(waitUntil([&] { return configured.done; }));
    EXPECT_FALSE(configured.ok);
    EXPECT_EQ(configured.error.message(), QStringLiteral("A CloudKit account is not available"));
    manager->enableSync(true, [&](bool ok, const QVError& error) { enabled = {true, ok, error}; });
    ASSERT_TRUE(waitUntil([&] { return enabled.done; }));
    EXPECT_FALSE(enabled.ok);
    EXPECT_EQ(enabled.error.domain(), BTCloudKitSync::errorDomain);
    EXPECT_EQ(enabled.error.message(), QStringLiteral("No iCloud account is logged in on this device."));
}

} // namespace

namespace {

// A slow service must never hold the document's background queue: its other work (and the
// main thread, which waits on it for short reads) goes on while a cycle is under way.
TEST_F(CloudSyncTest, ASlowServiceNeverHoldsTheBackgroundQueue)
{
    for (int i = 0; i < 20; ++i)
        putIn(a, newID(QStringLiteral("rec-")), withAttachment({{QStringLiteral("name"), QString::number(i)}}, QByteArray::number(i)));
    const auto latency = std::chrono::milliseconds(600);
    a.service->faultPlan()->setLatency(latency);
    a.service->faultPlan()->add({QStringLiteral("modifyRecords"), {}, qv::CloudError::ZoneBusy, 0, 1, 1});
    // A queue held by the service would keep nearly every read waiting for most of a call; one
    // slow read on a loaded machine is not that.
    int heldReads = 0;
    const Outcome outcome = cycle(a, [&](Outcome&) {
        QElapsedTimer waited;
        waited.start();
        a.document->docstoreQueue()->sync([] {});
        if (waited.elapsed() > latency.count() * 4 / 5)
            ++heldReads;
        clock.advance(std::chrono::milliseconds(100));
        return false;
    });
    EXPECT_TRUE(outcome.completed);
    EXPECT_LT(heldReads, 2) << "the background queue waited for the service";
}

} // namespace

namespace {

// A document whose attachment content has not arrived is inserted with the attachment's stub;
// the content fills it when its record comes.
TEST_F(CloudSyncTest, AnAttachmentThatArrivesLaterFillsItsStub)
{
    const QString id = newID(QStringLiteral("rec-"));
    putIn(a, id, withAttachment({{QStringLiteral("name"), QStringLiteral("pic")}}, "late content"));
    ASSERT_TRUE(cycle(a).completed);
    // The content is not on the service yet: the document comes with its stub, and the fetch
    // keeps its token for the attachment's record.
    qv::CloudError error;
    const auto blobs = a.service->queryRecords(a.document->documentID(), CloudKitManager::attachmentRecordType, &error);
    ASSERT_EQ(blobs.size(), 1);
    const QString content = blobs[0].assetPath(QStringLiteral("attachment"));
    QTemporaryDir aside;
    ASSERT_TRUE(QFile::rename(content, aside.filePath(QStringLiteral("content"))));

    ASSERT_TRUE(cycle(b).failed);
    auto stub = b.db->existingDocument(id)->currentRevision()->attachmentNamed(QStringLiteral("photo.jpg"));
    ASSERT_TRUE(stub);
    EXPECT_FALSE(stub->isContentAvailable());
    EXPECT_TRUE(b.document->documentDefaults()->dataForKey(BTCloudKitSync::serverChangeTokenKey).isEmpty());

    ASSERT_TRUE(QFile::rename(aside.filePath(QStringLiteral("content")), content));
    ASSERT_TRUE(cycle(b).completed);
    const auto filled = b.db->existingDocument(id)->currentRevision()->attachmentNamed(QStringLiteral("photo.jpg"));
    ASSERT_TRUE(filled && filled->isContentAvailable());
    EXPECT_EQ(filled->content(), QByteArray("late content"));
}

} // namespace

namespace {

// System fields written straight into their stored form give the bytes the store writes for
// the local document {cloudkit_data: Base64 in lines of 64, each ended by CR LF}, at every
// line-length edge, and read back as the data they keep.
TEST(CloudKitSystemFields, StoredBodyIsTheCanonicalJSONOfItsLocalDocument)
{
    qv::CloudRecord record(CloudKitManager::docRecordType, QStringLiteral("rec-stored"), QStringLiteral("zone"));
    record.setSystemFields(QStringLiteral("tag7"), QDateTime::fromMSecsSinceEpoch(1000, Qt::UTC),
                           QDateTime::fromMSecsSinceEpoch(2000, Qt::UTC), QStringLiteral("device"));
    const QByteArray fields = record.encodeSystemFields({{QStringLiteral("rev"), QStringLiteral("2-ab")}});
    QByteArray bytes(200, Qt::Uninitialized);
    for (qsizetype i = 0; i < bytes.size(); ++i)
        bytes[i] = char(i * 37 + 11);
    const QList<QByteArray> cases{QByteArray(), bytes.left(1), bytes.left(47), bytes.left(48), bytes.left(49),
                                  bytes.left(96), bytes.left(97), bytes, fields};
    QTemporaryDir temp;
    docstore::Manager manager(temp.path());
    const auto db = manager.databaseNamed(QStringLiteral("db-fields"));
    ASSERT_TRUE(db);
    for (const QByteArray& data : cases) {
        const QByteArray base64 = data.toBase64();
        QString lines;
        for (qsizetype i = 0; i < base64.size(); i += 64)
            lines += QString::fromLatin1(base64.mid(i, 64)) + QStringLiteral("\r\n");
        const QVariantMap document{{CloudKitManager::systemFieldsKey, lines}};
        const QByteArray body = CloudKitManager::systemFieldsBody(data);
        EXPECT_EQ(body, docstore::CanonicalJSON::encode(document)) << data.size();
        ASSERT_TRUE(db->putEncodedLocalDocuments({{QStringLiteral("rec-a"), body}}));
        ASSERT_TRUE(db->putLocalDocument(QStringLiteral("rec-b"), document));
        QVariantMap a = db->localDocument(QStringLiteral("rec-a"));
        QVariantMap b = db->localDocument(QStringLiteral("rec-b"));
        a.remove(QStringLiteral("_id"));
        b.remove(QStringLiteral("_id"));
        EXPECT_EQ(a, b) << data.size();
        EXPECT_EQ(QByteArray::fromBase64(a.value(CloudKitManager::systemFieldsKey).toString().toLatin1()), data);
    }
    manager.close();
}

// Records prepared on the fetch thread store what the apply stores when it prepares them
// itself; one prepared in an older version than the one applied is prepared again.
TEST_F(CloudSyncTest, PreparedRecordsStoreWhatTheApplyPreparesItself)
{
    const QString plain = newID(QStringLiteral("rec-"));
    const QString pictured = newID(QStringLiteral("rec-"));
    const QString gone = newID(QStringLiteral("rec-"));
    putIn(a, plain, {{QStringLiteral("name"), QStringLiteral("v1")}});
    putIn(a, pictured, withAttachment({{QStringLiteral("name"), QStringLiteral("pic")}}, "prepared content"));
    putIn(a, gone, {{QStringLiteral("name"), QStringLiteral("gone")}});
    ASSERT_TRUE(cycle(a).completed);
    const QString zone = a.document->documentID();
    qv::CloudError error;
    b.manager->prepareFetchedRecords(a.service->fetchRecordZoneChanges(zone, {}, 0, &error).changed);
    ASSERT_FALSE(error);

    putIn(a, plain, {{QStringLiteral("name"), QStringLiteral("v2")}});
    ASSERT_TRUE(a.db->document(gone)->deleteDocument());
    ASSERT_TRUE(cycle(a).completed);
    const QList<qv::CloudRecord> records = a.service->fetchRecordZoneChanges(zone, {}, 0, &error).changed;
    ASSERT_FALSE(error);
    QList<qv::CloudRecord> allButPlain;
    for (const qv::CloudRecord& record : records)
        if (record.recordName() != plain)
            allButPlain.append(record);
    ASSERT_EQ(allButPlain.size(), records.size() - 1);
    b.manager->prepareFetchedRecords(allButPlain);

    QStringList failed;
    QStringList reasons;
    b.document->docstoreQueue()->sync([&] { failed = b.manager->applyFetchedRecords(records, &reasons, nullptr); });
    EXPECT_TRUE(failed.isEmpty()) << reasons.join(u'\n').toStdString();
    b.db->checkForExternalChanges();
    EXPECT_EQ(userProps(b, plain).value(QStringLiteral("name")).toString(), QStringLiteral("v2"));
    EXPECT_EQ(userProps(b, pictured).value(QStringLiteral("name")).toString(), QStringLiteral("pic"));
    const auto photo = b.db->existingDocument(pictured)->currentRevision()->attachmentNamed(QStringLiteral("photo.jpg"));
    ASSERT_TRUE(photo && photo->isContentAvailable());
    EXPECT_EQ(photo->content(), QByteArray("prepared content"));
    const auto deleted = b.db->existingDocument(gone);
    EXPECT_TRUE(!deleted || deleted->isDeleted());
    // Every record's revision and system fields are those of the record as applied.
    for (const qv::CloudRecord& record : records) {
        const QString name = record.recordName();
        CloudKitManager::PreparedRecord expected;
        QString why;
        ASSERT_TRUE(CloudKitManager::prepareRecord(record, &expected, &why)) << why.toStdString();
        const QVariant fields =
            docstore::CanonicalJSON::decodeMap(expected.systemFieldsBody).value(CloudKitManager::systemFieldsKey);
        EXPECT_EQ(b.db->localDocument(name).value(CloudKitManager::systemFieldsKey), fields) << name.toStdString();
        EXPECT_FALSE(fields.toString().isEmpty());
        if (record.recordType() == CloudKitManager::docRecordType &&
            !expected.properties.value(QStringLiteral("_deleted")).toBool()) {
            const auto doc = b.db->existingDocument(name);
            ASSERT_TRUE(doc) << name.toStdString();
            EXPECT_EQ(doc->currentRevisionID(), expected.properties.value(QStringLiteral("_rev")).toString());
        }
    }
}

} // namespace
