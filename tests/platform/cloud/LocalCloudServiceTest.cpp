// The cloud record service's contract, checked with the second client in this process and in
// another one: zones, change tokens and their expiry, the "if unchanged" save policy, atomic
// batches, partial errors, assets and change notifications.
#include "cloud/CloudOperation.h"
#include "cloud/LocalCloudService.h"
#include "foundation/PropertyList.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QDeadlineTimer>
#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtCore/QThread>

#include <algorithm>
#include <atomic>

#include <sqlite3.h>
#include <sys/stat.h>

namespace {

const QString kZone = QStringLiteral("db-0123");

// Builds a record as a client would send it. Without a tag it counts as new; with one, the
// IfServerRecordUnchanged policy compares that tag with the stored record's, so passing an old or
// made-up tag is how the tests bring about a conflict.
qv::CloudRecord cloudTestRecord(const QString& name, const QString& value, const QString& tag = {})
{
    qv::CloudRecord record(QStringLiteral("QVSyncDoc"), name, kZone);
    record.setObject(QStringLiteral("value"), value);
    if (!tag.isEmpty())
        record.setSystemFields(tag, {}, {}, {});
    return record;
}

// Polls until done holds or ms have passed. The condition is tested first, so one that already
// holds returns at once. Events are processed on the calling thread in between, because work
// queued to it would otherwise never run while the test waits. A round takes up to about 25 ms, so
// the limit may be overshot by that much.
bool cloudTestWait(const std::function<bool()>& done, int ms = 10000)
{
    QDeadlineTimer deadline(ms);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return true;
}

// The other device: saves one record, either through its own client here or from a child
// process running this program. Returns the new change tag, or "error <code>".
QString saveAsOtherDevice(bool otherProcess, const QString& folder, const QString& name, const QString& value,
                          const QString& tag)
{
    // Four fields in a fixed order, split again on the bar by the child, so none of them may
    // contain one. An empty tag still leaves its place: folder|rec-1|one| splits into four parts,
    // the last empty.
    const QString action = QStringList{folder, name, value, tag}.join(u'|');
    if (!otherProcess) {
        // A second client on the same folder under another device name, which lets the first tell
        // its own saves from these.
        auto other = qv::LocalCloudService::make(folder, QStringLiteral("device-B"));
        qv::CloudError error;
        const auto saved = other->modifyRecords(kZone, {cloudTestRecord(name, value, tag)}, {},
                                                qv::CloudSavePolicy::IfServerRecordUnchanged, true, {}, &error);
        return error ? QStringLiteral("error %1").arg(error.code()) : saved.value(0).recordChangeTag();
    }
    QProcess child;
    // The child inherits the whole environment plus one variable; finding that variable is what
    // tells it to act.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QV_CLOUD_CHILD_ACTION"), action);
    child.setProcessEnvironment(env);
    // Runs this same program with only the child's test selected, so the conformance tests are not
    // started again inside the child.
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=LocalCloudChild.Act")});
    if (!child.waitForFinished(30000))
        return QStringLiteral("child timed out");
    const QString out = QString::fromUtf8(child.readAllStandardOutput());
    // The test framework prints to the same output, so the answer is picked out by its marker:
    // seven characters are skipped, then all up to the next > is taken. RESULT<error 2> gives
    // error 2.
    const qsizetype at = out.indexOf(QLatin1String("RESULT<"));
    return at < 0 ? QStringLiteral("no result: ") + out : out.mid(at + 7).section(u'>', 0, 0);
}

// Runs against one service as device-A, with the parameter choosing where device-B lives: false in
// this process, true in a child process. What the tests expect must therefore hold for both.
class CloudServiceConformance : public testing::TestWithParam<bool>
{
protected:
    // The zone has to exist before records go into it. A failed assertion here makes the framework
    // skip the test body, so the tests may rely on both service and zone.
    void SetUp() override
    {
        service = qv::LocalCloudService::make(dir.path(), QStringLiteral("device-A"));
        qv::CloudError error;
        ASSERT_TRUE(service->saveRecordZone(kZone, &error));
        ASSERT_TRUE(service->saveSubscription(kZone + QStringLiteral("Subscription"), kZone, &error));
    }
    QString other(const QString& name, const QString& value, const QString& tag = {})
    {
        return saveAsOtherDevice(GetParam(), dir.path(), name, value, tag);
    }
    // Declared before the service, so the service is destroyed first and the folder is still there
    // while it closes.
    QTemporaryDir dir;
    std::shared_ptr<qv::LocalCloudService> service;
};

TEST_P(CloudServiceConformance, ChangesTokensAndTheirExpiry)
{
    qv::CloudError error;
    EXPECT_EQ(service->fetchAllRecordZones(&error), QStringList{kZone});
    const QString tag = other(QStringLiteral("rec-1"), QStringLiteral("one"));
    ASSERT_FALSE(tag.startsWith(QLatin1String("error"))) << tag.toStdString();

    // An empty token reads the zone from its beginning, and a limit of 0 brings everything in one
    // page. The token that comes back marks this point for the next fetch.
    auto first = service->fetchRecordZoneChanges(kZone, {}, 0, &error);
    ASSERT_FALSE(error) << error.message().toStdString();
    ASSERT_EQ(first.changed.size(), 1);
    EXPECT_EQ(first.changed[0].recordChangeTag(), tag);
    EXPECT_EQ(first.changed[0].lastModifiedDevice(), QStringLiteral("device-B"));
    EXPECT_TRUE(first.changed[0].modificationDate().isValid());

    // From the token on, only what changed since, deletions included.
    other(QStringLiteral("rec-2"), QStringLiteral("two"));
    service->modifyRecords(kZone, {}, {QStringLiteral("rec-1")}, qv::CloudSavePolicy::AllKeys, true, {}, &error);
    auto next = service->fetchRecordZoneChanges(kZone, first.changeToken, 0, &error);
    ASSERT_FALSE(error);
    ASSERT_EQ(next.changed.size(), 1);
    EXPECT_EQ(next.changed[0].recordName(), QStringLiteral("rec-2"));
    // The token was taken after rec-1 was saved, so the client knew that record and has to be told
    // of its removal; rec-2 came later and arrives whole.
    ASSERT_EQ(next.deleted.size(), 1);
    EXPECT_EQ(next.deleted[0].first, QStringLiteral("rec-1"));

    // Pages: moreComing until the end.
    auto page = service->fetchRecordZoneChanges(kZone, {}, 1, &error);
    EXPECT_TRUE(page.moreComing);

    // Trimming the log expires every older token; an empty token still reads the zone.
    ASSERT_TRUE(service->trimChangeLog(kZone, &error));
    service->fetchRecordZoneChanges(kZone, first.changeToken, 0, &error);
    EXPECT_EQ(error.code(), qv::CloudError::ChangeTokenExpired);
    // Cleared so that the code of the last call cannot pass for the next call's.
    error = {};
    // Bytes that are no token at all get the same answer as an old one, so a client needs a single
    // way out: drop the token and read the zone anew.
    service->fetchRecordZoneChanges(kZone, QByteArray("garbage"), 0, &error);
    EXPECT_EQ(error.code(), qv::CloudError::ChangeTokenExpired);
    error = {};
    EXPECT_EQ(service->fetchRecordZoneChanges(kZone, {}, 0, &error).changed.size(), 1);
    service->fetchRecordZoneChanges(QStringLiteral("db-none"), {}, 0, &error);
    EXPECT_EQ(error.code(), qv::CloudError::ZoneNotFound);
}

TEST_P(CloudServiceConformance, SavePolicyConflictsAndAtomicBatches)
{
    const QString tag = other(QStringLiteral("rec-1"), QStringLiteral("theirs"));
    qv::CloudError error;
    // A new record over an existing one, and a stale tag: both conflicts, with both records.
    const struct
    {
        // An empty tag claims the record is new; "stale" names a version the server does not have.
        QString sentTag;
        int code;
    } cases[] = {{QString(), qv::CloudError::ServerRecordChanged}, {QStringLiteral("stale"), qv::CloudError::ServerRecordChanged}};
    for (const auto& c : cases) {
        error = {};
        service->modifyRecords(kZone, {cloudTestRecord(QStringLiteral("rec-1"), QStringLiteral("mine"), c.sentTag),
                                       cloudTestRecord(QStringLiteral("rec-9"), QStringLiteral("fine"))},
                               {}, qv::CloudSavePolicy::IfServerRecordUnchanged, true, {}, &error);
        // The batch itself reports PartialFailure; each record's own error is found under its
        // name.
        ASSERT_EQ(error.code(), qv::CloudError::PartialFailure);
        const auto item = error.partialErrors().value(QStringLiteral("rec-1"));
        EXPECT_EQ(item.code(), c.code);
        ASSERT_TRUE(item.serverRecord());
        EXPECT_EQ(item.serverRecord()->objectForKey(QStringLiteral("value")).toString(), QStringLiteral("theirs"));
        EXPECT_EQ(item.clientRecord()->objectForKey(QStringLiteral("value")).toString(), QStringLiteral("mine"));
        // Atomic: the good record of the batch was not saved.
        EXPECT_EQ(error.partialErrors().value(QStringLiteral("rec-9")).code(), qv::CloudError::BatchRequestFailed);
    }
    error = {};
    // Asking for the record directly settles that neither round stored it; a missing record is an
    // error of that record, inside the partial errors.
    EXPECT_TRUE(service->fetchRecords(kZone, {QStringLiteral("rec-9")}, &error).isEmpty());
    EXPECT_EQ(error.partialErrors().value(QStringLiteral("rec-9")).code(), qv::CloudError::UnknownItem);

    // With the server's tag the save goes through; the other device's old tag now conflicts.
    error = {};
    const auto saved = service->modifyRecords(kZone, {cloudTestRecord(QStringLiteral("rec-1"), QStringLiteral("mine"), tag)},
                                              {}, qv::CloudSavePolicy::IfServerRecordUnchanged, true, {}, &error);
    ASSERT_FALSE(error) << error.message().toStdString();
    EXPECT_NE(saved[0].recordChangeTag(), tag);
    // The helper returns the code of the whole request, not the record's own. The 2 is
    // PartialFailure, so here and in the next check only the failure of the batch is seen, not its
    // cause.
    EXPECT_EQ(other(QStringLiteral("rec-1"), QStringLiteral("again"), tag), QStringLiteral("error 2"));
    // A record the server no longer has, sent with a tag: unknown item.
    EXPECT_EQ(other(QStringLiteral("rec-gone"), QStringLiteral("x"), QStringLiteral("old")), QStringLiteral("error 2"));

    // Not atomic: what could be saved is, the rest is reported.
    error = {};
    // Same kind of batch with the atomic flag false: rec-1 is refused for its tag, rec-8 is
    // stored, and the returned list holds only what was saved.
    const auto partial = service->modifyRecords(kZone, {cloudTestRecord(QStringLiteral("rec-1"), QStringLiteral("x"), QStringLiteral("stale")),
                                                        cloudTestRecord(QStringLiteral("rec-8"), QStringLiteral("ok"))},
                                                {}, qv::CloudSavePolicy::IfServerRecordUnchanged, false, {}, &error);
    EXPECT_EQ(error.code(), qv::CloudError::PartialFailure);
    ASSERT_EQ(partial.size(), 1);
    EXPECT_EQ(partial[0].recordName(), QStringLiteral("rec-8"));
    EXPECT_EQ(service->queryRecords(kZone, QStringLiteral("QVSyncDoc"), &error).size(), 2);
}

TEST_P(CloudServiceConformance, AssetsAreStoredByContentAndNotificationsReachOtherClients)
{
    // Atomic because the handler may be called from a thread other than the test's.
    std::atomic<int> notes{0};
    service->setRemoteNotificationHandler([&](const QVariantMap& info) {
        if (info.value(QStringLiteral("zoneName")).toString() == kZone)
            ++notes;
    });
    QTemporaryDir files;
    const QString path = files.filePath(QStringLiteral("content"));
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("attachment content");
    }
    qv::CloudRecord a(QStringLiteral("QVSyncAttachment"), QStringLiteral("A.blob"), kZone);
    a.setAsset(QStringLiteral("attachment"), path);
    qv::CloudRecord b = a;
    b = qv::CloudRecord(QStringLiteral("QVSyncAttachment"), QStringLiteral("B.blob"), kZone);
    b.setAsset(QStringLiteral("attachment"), path);
    QList<double> progress;
    qv::CloudError error;
    const auto saved = service->modifyRecords(kZone, {a, b}, {}, qv::CloudSavePolicy::IfServerRecordUnchanged, true,
                                              [&](const qv::CloudRecord&, double p) { progress.append(p); }, &error);
    ASSERT_FALSE(error) << error.message().toStdString();
    // The whole list is compared, so a change in how often or in what order progress is reported
    // shows here: two records make four calls, and the value never falls.
    EXPECT_EQ(progress, (QList<double>{0.5, 0.5, 1.0, 1.0}));
    // One stored file for one content; the service hands out its own copy.
    EXPECT_EQ(QDir(dir.filePath(QStringLiteral("assets"))).entryList(QDir::Files).size(), 1);
    EXPECT_EQ(saved[0].assetPath(QStringLiteral("attachment")), saved[1].assetPath(QStringLiteral("attachment")));
    QFile copy(saved[0].assetPath(QStringLiteral("attachment")));
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    EXPECT_EQ(copy.readAll(), QByteArray("attachment content"));
    // A missing asset file fails that record.
    qv::CloudRecord missing(QStringLiteral("QVSyncAttachment"), QStringLiteral("C.blob"), kZone);
    // Naming the file does not check it; the absence comes out only when the save tries to read
    // it.
    missing.setAsset(QStringLiteral("attachment"), files.filePath(QStringLiteral("nope")));
    service->modifyRecords(kZone, {missing}, {}, qv::CloudSavePolicy::IfServerRecordUnchanged, true, {}, &error);
    EXPECT_EQ(error.partialErrors().value(QStringLiteral("C.blob")).code(), qv::CloudError::AssetFileNotFound);

    // Our own saves do not notify us; another device's do.
    service->checkForChanges();
    EXPECT_EQ(notes, 0);
    other(QStringLiteral("rec-5"), QStringLiteral("five"));
    EXPECT_TRUE(cloudTestWait([&] { return notes > 0; }));
}

INSTANTIATE_TEST_SUITE_P(Clients, CloudServiceConformance, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) {
                             return info.param ? std::string("OtherProcess") : std::string("SameProcess");
                         });

// The child side of the two-process runs; does nothing in an ordinary run.
TEST(LocalCloudChild, Act)
{
    const QString action = qEnvironmentVariable("QV_CLOUD_CHILD_ACTION");
    if (action.isEmpty())
        GTEST_SKIP() << "runs only as the other process of the conformance suite";
    const QStringList parts = action.split(u'|');
    ASSERT_EQ(parts.size(), 4);
    // The false is essential: true would have the child start a child in its turn.
    const QString result = saveAsOtherDevice(false, parts[0], parts[1], parts[2], parts[3]);
    printf("RESULT<%s>\n", qPrintable(result));
    // Output to a pipe is buffered, so it is pushed out at once for the parent to read.
    fflush(stdout);
}

// A shared folder that is not there (an unmounted share) or cannot be used is an account that
// is not available, with the reason; nothing is made in its place, and the same client works
// once the folder is back.
TEST(LocalCloudService, AMissingOrUnusableFolderIsNotAvailableAndNeverMade)
{
    QTemporaryDir dir;
    const QString missing = dir.filePath(QStringLiteral("share/cloud"));
    // A client is made even with no folder there; the trouble shows only when it is used.
    auto service = qv::LocalCloudService::make(missing, QStringLiteral("d"));
    service->setRemoteNotificationHandler([](const QVariantMap&) {});
    qv::CloudError error;
    EXPECT_EQ(service->accountStatus(&error), qv::CloudContainer::CouldNotDetermine);
    EXPECT_TRUE(error.message().contains(QStringLiteral("cannot be found"))) << error.message().toStdString();
    error = {};
    EXPECT_FALSE(service->saveRecordZone(QStringLiteral("db-a"), &error));
    EXPECT_EQ(error.code(), qv::CloudError::NetworkUnavailable);
    EXPECT_TRUE(service->fetchAllRecordZones(&error).isEmpty());
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("share")))) << "nothing made in its place";

    // A file where the folder should be.
    QFile file(dir.filePath(QStringLiteral("file")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    error = {};
    EXPECT_EQ(qv::LocalCloudService::make(file.fileName(), QStringLiteral("d"))->accountStatus(&error),
              qv::CloudContainer::CouldNotDetermine);
    EXPECT_TRUE(error.message().contains(QStringLiteral("cannot be read or written"))) << error.message().toStdString();

    ASSERT_TRUE(QDir().mkpath(missing));
    error = {};
    // The same client as before: the earlier failure must not have been remembered.
    EXPECT_EQ(service->accountStatus(&error), qv::CloudContainer::Available);
    EXPECT_TRUE(service->saveRecordZone(QStringLiteral("db-a"), &error)) << error.message().toStdString();
    EXPECT_EQ(service->fetchAllRecordZones(&error), QStringList{QStringLiteral("db-a")});

    // The share goes away while its store is open: told as the folder missing, not as a busy
    // service, and nothing goes into the store it left behind.
    const QString away = dir.filePath(QStringLiteral("away"));
    // On Unix an open file follows its folder through a rename, so the store's handle would still
    // accept writes under the new name. The client has to look at the path again to notice that
    // the share has gone.
    ASSERT_TRUE(QDir().rename(dir.filePath(QStringLiteral("share")), away));
    error = {};
    EXPECT_FALSE(service->saveRecordZone(QStringLiteral("db-b"), &error));
    EXPECT_EQ(error.code(), qv::CloudError::NetworkUnavailable);
    EXPECT_TRUE(error.message().contains(QStringLiteral("cannot be found"))) << error.message().toStdString();
    ASSERT_TRUE(QDir().rename(away, dir.filePath(QStringLiteral("share"))));
    error = {};
    // db-b is absent, which shows that the refused save left no trace in the moved store.
    EXPECT_EQ(service->fetchAllRecordZones(&error), QStringList{QStringLiteral("db-a")});
}

TEST(LocalCloudService, AccountFaultsAndTheOperationQueue)
{
    QTemporaryDir dir;
    // No folder given means no account, while a folder that cannot be found gives
    // CouldNotDetermine. The reason may be left out by passing no error object, and without an
    // account there is no database, so callers must expect null there.
    EXPECT_EQ(qv::LocalCloudService::make({}, QStringLiteral("d"))->accountStatus(nullptr), qv::CloudContainer::NoAccount);
    EXPECT_EQ(qv::LocalCloudService::make({}, QStringLiteral("d"))->privateCloudDatabase(), nullptr);
    auto service = qv::LocalCloudService::make(dir.path(), QStringLiteral("d"));
    EXPECT_EQ(service->accountStatus(nullptr), qv::CloudContainer::Available);

    // Faults: whole operations, nested internal errors, and single records of a batch.
    auto plan = std::make_shared<qv::CloudFaultPlan>();
    // Reads as operation, record, error code, nested code, retry time and number of times. This
    // one makes the first zone fetch fail as ZoneBusy with a retryAfter of 2.5, and is then used
    // up.
    plan->add({QStringLiteral("fetchAllRecordZones"), {}, qv::CloudError::ZoneBusy, 0, 2.5, 1});
    plan->add({QStringLiteral("fetchRecordZoneChanges"), {}, qv::CloudError::InternalError, qv::CloudError::ServiceUnavailable, 4, 1});
    plan->add({QStringLiteral("modifyRecords"), QStringLiteral("rec-2"), qv::CloudError::UnknownItem, 0, -1, 1});
    service->setFaultPlan(plan);
    qv::CloudError error;
    service->fetchAllRecordZones(&error);
    EXPECT_EQ(error.code(), qv::CloudError::ZoneBusy);
    EXPECT_EQ(error.retryAfter(), 2.5);
    error = {};
    // The one fault for this operation is spent, so the call works again; no zone has been made
    // yet.
    EXPECT_TRUE(service->fetchAllRecordZones(&error).isEmpty());
    EXPECT_FALSE(error);
    service->saveRecordZone(kZone, &error);
    service->fetchRecordZoneChanges(kZone, {}, 0, &error);
    ASSERT_EQ(error.code(), qv::CloudError::InternalError);
    // The nested code sits three levels down, so each level is tested before it is followed. The
    // retry time is read from the innermost error, so a client has to search the chain to find it.
    ASSERT_TRUE(error.underlying() && error.underlying()->underlying() && error.underlying()->underlying()->underlying());
    EXPECT_EQ(error.underlying()->underlying()->underlying()->code(), qv::CloudError::ServiceUnavailable);
    EXPECT_EQ(error.underlying()->underlying()->underlying()->retryAfter(), 4);
    error = {};
    // Both records are new and would be saved; only the planned fault on rec-2 stops them, and the
    // atomic batch takes rec-1 down with it.
    service->modifyRecords(kZone, {cloudTestRecord(QStringLiteral("rec-1"), QStringLiteral("a")), cloudTestRecord(QStringLiteral("rec-2"), QStringLiteral("b"))},
                           {}, qv::CloudSavePolicy::IfServerRecordUnchanged, true, {}, &error);
    EXPECT_EQ(error.partialErrors().value(QStringLiteral("rec-2")).code(), qv::CloudError::UnknownItem);
    EXPECT_EQ(error.partialErrors().value(QStringLiteral("rec-1")).code(), qv::CloudError::BatchRequestFailed);
    // Two records against a limit of one: the request is turned away as a whole, with
    // LimitExceeded as its own code and not inside a PartialFailure.
    service->setMaxRecordsPerRequest(1);
    error = {};
    service->modifyRecords(kZone, {cloudTestRecord(QStringLiteral("rec-1"), QStringLiteral("a")), cloudTestRecord(QStringLiteral("rec-2"), QStringLiteral("b"))},
                           {}, qv::CloudSavePolicy::IfServerRecordUnchanged, true, {}, &error);
    EXPECT_EQ(error.code(), qv::CloudError::LimitExceeded);

    // Dependencies order the queue; a cancelled operation never runs but lets its dependants go.
    auto queue = qv::CloudOperationQueue::make(QStringLiteral("test"));
    QStringList ran;
    std::mutex lock;
    // The name is copied into the work because it runs after this call has returned. The list and
    // lock are held by reference, so the queue has to be empty before the test ends.
    auto op = [&](const QString& name) {
        return std::make_shared<qv::CloudOperation>(name, [&, name](qv::CloudOperation&) {
            std::lock_guard guard(lock);
            ran.append(name);
        });
    };
    auto a = op(QStringLiteral("a")), b = op(QStringLiteral("b")), c = op(QStringLiteral("c"));
    // The first operation waits for the second, which is cancelled before the queue even sees it,
    // so the first can run only if a cancelled operation counts as finished.
    a->addDependency(b);
    b->cancel();
    queue->addOperations({a, b, c});
    ASSERT_TRUE(cloudTestWait([&] { return queue->isEmpty(); }));
    EXPECT_EQ(ran, (QStringList{QStringLiteral("a"), QStringLiteral("c")}));
}

// A change fetch hands small assets' contents over in memory, the same bytes as the service's
// files; a large one only by its file. Either way readAsset gives the content; memory wins
// over a file that changed since.
TEST(LocalCloudService, ChangeFetchesBringSmallAssetsInMemory)
{
    QTemporaryDir dir;
    QTemporaryDir files;
    auto service = qv::LocalCloudService::make(dir.path(), QStringLiteral("d"));
    ASSERT_TRUE(service->saveRecordZone(kZone, nullptr));
    // The cases sit on either side of the limit: exactly kInMemoryAssetLimit bytes still come in
    // memory, one more does not.
    const struct
    {
        const char* name;
        QByteArray content;
        bool inMemory;
    } cases[] = {
        {"small.blob", QByteArray("small content"), true},
        {"empty.blob", QByteArray(""), true},
        {"limit.blob", QByteArray(qv::LocalCloudService::kInMemoryAssetLimit, 'l'), true},
        {"large.blob", QByteArray(qv::LocalCloudService::kInMemoryAssetLimit + 1, 'x'), false},
    };
    QList<qv::CloudRecord> records;
    for (const auto& c : cases) {
        const QString path = files.filePath(QString::fromLatin1(c.name));
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_EQ(f.write(c.content), c.content.size());
        f.close();
        records.append(qv::CloudRecord(QStringLiteral("QVSyncAttachment"), QString::fromLatin1(c.name), kZone));
        records.last().setAsset(QStringLiteral("attachment"), path);
    }
    qv::CloudError error;
    service->modifyRecords(kZone, records, {}, qv::CloudSavePolicy::AllKeys, true, {}, &error);
    ASSERT_FALSE(error) << error.message().toStdString();

    const auto changes = service->fetchRecordZoneChanges(kZone, {}, 0, &error);
    ASSERT_FALSE(error);
    ASSERT_EQ(changes.changed.size(), qsizetype(std::size(cases)));
    for (const auto& c : cases) {
        const auto it = std::find_if(changes.changed.cbegin(), changes.changed.cend(), [&](const qv::CloudRecord& r) {
            return r.recordName() == QLatin1String(c.name);
        });
        ASSERT_NE(it, changes.changed.cend()) << c.name;
        const QByteArray held = it->assetData(QStringLiteral("attachment"));
        // Null and empty differ here: null means the bytes were not handed over, while the empty
        // asset comes as a non-null array of length 0. That is why the case above is written
        // QByteArray("") and why isEmpty would not do.
        EXPECT_EQ(!held.isNull(), c.inMemory) << c.name;
        if (c.inMemory) {
            EXPECT_EQ(held, c.content) << c.name;
        }
        // The path is given even when the bytes came along, so code that needs a file can count on
        // one.
        EXPECT_FALSE(it->assetPath(QStringLiteral("attachment")).isEmpty()) << c.name;
        const QByteArray read = it->readAsset(QStringLiteral("attachment"));
        EXPECT_FALSE(read.isNull()) << c.name;
        EXPECT_EQ(read, c.content) << c.name;
    }

    // Memory first; then the file; neither gives null with a reason.
    qv::CloudRecord record(QStringLiteral("QVSyncDoc"), QStringLiteral("rec-1"), kZone);
    const QString path = files.filePath(QStringLiteral("doc"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("from the file");
    f.close();
    record.setAsset(QStringLiteral("doc_data"), path);
    EXPECT_EQ(record.readAsset(QStringLiteral("doc_data")), QByteArray("from the file"));
    // Adds the bytes beside the path instead of replacing it, which is why the decoded copy can
    // still go back to the file.
    record.setAssetData(QStringLiteral("doc_data"), "from memory");
    EXPECT_EQ(record.readAsset(QStringLiteral("doc_data")), QByteArray("from memory"));
    // Encoded for the caches folder, only the file travels.
    const qv::CloudRecord decoded = qv::CloudRecord::decode(record.encode());
    EXPECT_TRUE(decoded.assetData(QStringLiteral("doc_data")).isNull());
    EXPECT_EQ(decoded.readAsset(QStringLiteral("doc_data")), QByteArray("from the file"));
    // The decoded record holds no bytes of its own, so with the file gone nothing is left to read:
    // the result is null, not empty, and the reason is filled in.
    QFile::remove(path);
    QString why;
    EXPECT_TRUE(decoded.readAsset(QStringLiteral("doc_data"), &why).isNull());
    EXPECT_FALSE(why.isEmpty());
}

// Another device writes the records' bodies: an asset named as a path out of the assets
// folder, or one that is a link, a pipe or a folder, is never read (nor followed), while a
// plain asset beside them still is.
TEST(LocalCloudService, AssetsNamedOutsideTheFolderOrNotPlainFilesAreNotRead)
{
    QTemporaryDir dir;
    auto service = qv::LocalCloudService::make(dir.path(), QStringLiteral("d"));
    ASSERT_TRUE(service->saveRecordZone(kZone, nullptr));
    // Lies right beside the assets folder, so ../secret from there would reach it, and it is
    // readable: only the refusal keeps its content out.
    const QString outside = dir.filePath(QStringLiteral("secret"));
    {
        QFile f(outside);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("not the cloud's");
    }
    const QString assets = dir.filePath(QStringLiteral("assets"));
    ASSERT_TRUE(QDir().mkpath(assets + QStringLiteral("/folder")));
    ASSERT_TRUE(QFile::link(outside, assets + QStringLiteral("/link")));
    // Opening a pipe that has no writer blocks the reader, so a service that opened it before
    // looking at its kind would hang here.
    ASSERT_EQ(::mkfifo(QFile::encodeName(assets + QStringLiteral("/pipe")).constData(), 0600), 0);
    {
        QFile f(assets + QStringLiteral("/plain"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("plain content");
    }
    const struct
    {
        const char* name;
        QVariant stored;
        bool read;
    } cases[] = {
        {"parent", QStringLiteral("../secret"), false},
        {"deep", QStringLiteral("../../../../../../../../dev/zero"), false},
        {"dots", QStringLiteral(".."), false},
        {"dot", QStringLiteral("."), false},
        {"empty", QString(), false},
        {"backslash", QStringLiteral("..\\secret"), false},
        {"link", QStringLiteral("link"), false},
        {"pipe", QStringLiteral("pipe"), false},
        {"folder", QStringLiteral("folder"), false},
        {"notText", QVariantMap{{QStringLiteral("a"), 1}}, false},
        {"plain", QStringLiteral("plain"), true},
    };
    QList<qv::CloudRecord> records;
    for (const auto& c : cases)
        records.append(qv::CloudRecord(QStringLiteral("QVSyncAttachment"), QString::fromLatin1(c.name), kZone));
    qv::CloudError error;
    // Saved the ordinary way first, without assets, so each record has its row and change number;
    // only the bodies are then replaced.
    service->modifyRecords(kZone, records, {}, qv::CloudSavePolicy::AllKeys, true, {}, &error);
    ASSERT_FALSE(error) << error.message().toStdString();

    // The other device's bodies, written straight into the shared store.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(dir.filePath(QStringLiteral("cloud.sqlite"))).constData(), &db), SQLITE_OK);
    for (const auto& c : cases) {
        // The shape the service reads: a property list with the record's values and its assets,
        // each asset key giving the name of a file in the assets folder.
        const QByteArray body = qv::PropertyList::toData(
            QVariantMap{{QStringLiteral("values"), QVariantMap()},
                        {QStringLiteral("assets"), QVariantMap{{QStringLiteral("attachment"), c.stored}}}},
            qv::PropertyList::Format::Binary);
        sqlite3_stmt* s = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(db, "UPDATE records SET body=? WHERE name=?", -1, &s, nullptr), SQLITE_OK);
        sqlite3_bind_blob(s, 1, body.constData(), int(body.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(s, 2, c.name, -1, SQLITE_TRANSIENT);
        EXPECT_EQ(sqlite3_step(s), SQLITE_DONE);
        sqlite3_finalize(s);
    }
    sqlite3_close(db);

    // Both ways to a record are tried, the change fetch and the fetch by name; they must give the
    // same answer for every case.
    const auto changes = service->fetchRecordZoneChanges(kZone, {}, 0, &error);
    ASSERT_FALSE(error) << error.message().toStdString();
    QStringList names;
    for (const auto& c : cases)
        names.append(QString::fromLatin1(c.name));
    const auto fetched = service->fetchRecords(kZone, names, &error);
    ASSERT_FALSE(error) << error.message().toStdString();
    for (const auto& list : {changes.changed, fetched}) {
        ASSERT_EQ(list.size(), qsizetype(std::size(cases)));
        for (const auto& c : cases) {
            const auto it = std::find_if(list.cbegin(), list.cend(), [&](const qv::CloudRecord& r) {
                return r.recordName() == QLatin1String(c.name);
            });
            ASSERT_NE(it, list.cend()) << c.name;
            const QByteArray read = it->readAsset(QStringLiteral("attachment"));
            if (c.read) {
                EXPECT_EQ(read, QByteArray("plain content")) << c.name;
            } else {
                // The record itself still arrives, with no error for the request; just its asset
                // has neither a path nor content.
                EXPECT_TRUE(it->assetPath(QStringLiteral("attachment")).isEmpty()) << c.name;
                EXPECT_TRUE(read.isNull()) << c.name;
            }
        }
    }
}

// The change counter lost (its row made again at 0) while records keep their numbers: paging
// through the changes still reaches the end instead of having each next page refused, and a
// client opening the store numbers its changes after the newest, where tokens find them.
TEST(LocalCloudService, ACounterBehindItsRecordsNeitherRefusesTokensNorHidesNewChanges)
{
    QTemporaryDir dir;
    auto service = qv::LocalCloudService::make(dir.path(), QStringLiteral("d"));
    ASSERT_TRUE(service->saveRecordZone(kZone, nullptr));
    qv::CloudError error;
    service->modifyRecords(kZone, {cloudTestRecord("r0", "a"), cloudTestRecord("r1", "b"), cloudTestRecord("r2", "c")},
                           {}, qv::CloudSavePolicy::AllKeys, true, {}, &error);
    ASSERT_FALSE(error) << error.message().toStdString();
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(dir.filePath(QStringLiteral("cloud.sqlite"))).constData(), &db), SQLITE_OK);
    // Drops every row of meta and puts the counter back at 0, while the three records keep the
    // higher numbers they were saved under.
    ASSERT_EQ(sqlite3_exec(db, "DELETE FROM meta; INSERT INTO meta (key, value) VALUES ('sequence', 0)", nullptr,
                           nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);

    QByteArray token;
    QStringList seen;
    // Three records at one per page need about three rounds; the bound of ten ends the loop should
    // moreComing never turn false.
    for (int page = 0; page < 10; ++page) {
        const auto changes = service->fetchRecordZoneChanges(kZone, token, 1, &error);
        // The second page is where it would go wrong: its token already lies above the counter,
        // and must not be taken for an expired one.
        ASSERT_FALSE(error) << page << " " << error.message().toStdString();
        for (const auto& record : changes.changed)
            seen.append(record.recordName());
        token = changes.changeToken;
        if (!changes.moreComing)
            break;
    }
    EXPECT_EQ(seen, (QStringList{QStringLiteral("r0"), QStringLiteral("r1"), QStringLiteral("r2")}));

    // Made after the counter was reset, since opening the store is when the counter is brought up
    // to the newest record.
    auto other = qv::LocalCloudService::make(dir.path(), QStringLiteral("device-B"));
    other->modifyRecords(kZone, {cloudTestRecord("r3", "d")}, {}, qv::CloudSavePolicy::AllKeys, true, {}, &error);
    ASSERT_FALSE(error) << error.message().toStdString();
    const auto later = service->fetchRecordZoneChanges(kZone, token, 0, &error);
    ASSERT_FALSE(error) << error.message().toStdString();
    // Numbered from the reset counter, r3 would fall before the token and be missing here;
    // numbered after the newest, it is the single change found.
    ASSERT_EQ(later.changed.size(), 1);
    EXPECT_EQ(later.changed[0].recordName(), QStringLiteral("r3"));
}

} // namespace
