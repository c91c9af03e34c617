// Cloud sync of a document of `records` records, `attachments` of them with an attachment of
// `attachment_kb` KB, through the local cloud service: the first upload through the sync
// engine against the service's own batch saves of the same records (200 a batch), and
// applying them on a second device against Database::forceInsert of the same revisions in one
// transaction. Same machine, same run.
//
//   cloudsync_bench [--records=5000] [--attachments=1000] [--attachment_kb=16] [google benchmark flags]
#include "base/QVAppNotifications.h"
#include "base/QVDatabaseDocument.h"
#include "cloud/LocalCloudService.h"
#include "docstore/Attachment.h"
#include "docstore/Database.h"
#include "docstore/Document.h"
#include "docstore/Manager.h"
#include "docstore/Revision.h"
#include "foundation/NotificationCenter.h"
#include "base/MainWindowNotifications.h"
#include "sync/BTCloudKitSync.h"
#include "sync/CloudKitManager.h"

#include "BenchSupport.h"

#include <QtCore/QDirIterator>
#include <QtCore/QElapsedTimer>
#include <QtCore/QTemporaryDir>
#include <QtWidgets/QApplication>

#include <chrono>
#include <ctime>
#include <cstdio>
#include <map>
#include <random>

namespace {

// Builds one document package with records, then runs four benchmarks in a fixed order that pass
// their results on through these globals. makeSource leaves the filled package in g_source and an
// unfilled copy of it in g_empty. The engine upload sets g_uploaded, which the service saves and
// the second device then read, so it has to run before them. Each benchmark stores its wall and
// CPU seconds under a key of its own, and main divides "upload" by "service" and "apply" by
// "forceInsert" at the end.
int g_records = 5000;
int g_attachments = 1000;
int g_attachmentKB = 16;
// Wall seconds under "upload", "service", "apply" and "forceInsert". They are assigned, not
// summed, which fits because main registers each benchmark for one iteration.
std::map<std::string, double> g_seconds;
// The process's CPU seconds over the same spans: the engine's work runs on other threads than
// the one Google Benchmark times, and on a loaded machine wall time says more about the load.
std::map<std::string, double> g_cpuSeconds;
// The packages, cloud folders, caches and plain stores of the run lie under this folder, so
// resetting the pointer deletes them together.
std::unique_ptr<QTemporaryDir> g_root;
QString g_source;   // the filled package
QString g_empty;    // the same document before it was filled
QString g_uploaded; // the cloud folder the engine uploaded to
int g_counter = 0;

// The counter is shared by all names and not reset, so a path is not handed out twice: "A" first
// gives A1, then "cloud" gives cloud2. Nothing is created at the path.
QString benchPath(const QString& name)
{
    return g_root->filePath(name + QString::number(++g_counter));
}

// Copies a tree with its hidden files and gives up at the first entry that fails, leaving what was
// copied so far. QFile::copy neither makes folders nor overwrites, so directories go through
// mkpath and `to` should be a new folder.
bool benchCopyFolder(const QString& from, const QString& to)
{
    QDir().mkpath(to);
    QDirIterator it(from, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        // `path` starts with `from`, so cutting that length leaves the relative part with its
        // slash: /t/S/x/y copied from /t/S becomes `to` + /x/y. `from` must not end in a slash.
        const QString target = to + path.mid(from.size());
        if (it.fileInfo().isDir() ? !QDir().mkpath(target) : !QFile::copy(path, target))
            return false;
    }
    return true;
}

// The clock adds up the CPU time of all threads of the process, so the difference of two readings
// can exceed the wall time between them.
double benchProcessCPU()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// Waits in the event loop as the application does; spinning would take a core from the
// store's and the service's threads it is waiting for.
void benchWait(const std::function<bool()>& done)
{
    // The condition is tested before each wait, so something already finished returns at once.
    // WaitForMoreEvents blocks until an event arrives, so whatever makes done() true has to reach
    // this thread as an event.
    while (!done())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

std::shared_ptr<QVDatabaseDocument> benchOpen(const QString& package)
{
    auto document = QVDatabaseDocument::initWithFileURL(QUrl::fromLocalFile(package));
    document->startupDatabase();
    return document;
}

// Makes the two packages the runs start from. The document is saved empty, closed and copied, and
// only then reopened and filled, so both packages stem from one saved document and the second
// device can download into one what was uploaded from the other. False means the save, the copy or
// a record failed.
bool makeSource()
{
    g_root = std::make_unique<QTemporaryDir>();
    g_source = g_root->filePath(QStringLiteral("Source.quorvel"));
    auto document = QVDatabaseDocument::initWithFileURL(QUrl::fromLocalFile(g_source));
    QVError error;
    // The error is read right after the call, so this relies on saveToURL calling back before it
    // returns.
    document->saveToURL(QUrl::fromLocalFile(g_source), [&](const QVError& e) { error = e; });
    if (error.isSet())
        return false;
    document->close();
    g_empty = g_root->filePath(QStringLiteral("Empty.quorvel"));
    if (!benchCopyFolder(g_source, g_empty))
        return false;
    document = benchOpen(g_source);
    const auto db = document->couchDatabase();
    // The fixed seed gives the same attachment bytes on each run with the same flags, and random
    // bytes leave a compressor nothing to gain.
    std::mt19937_64 random(7);
    const bool ok = db->inTransaction([&] {
        for (int i = 0; i < g_records; ++i) {
            QVariantMap p{{QStringLiteral("type"), QStringLiteral("QVFormEntry")},
                          {QStringLiteral("name"), QStringLiteral("Record %1").arg(i)}};
            // The first g_attachments records get a file: with the defaults, records 0 to 999 of
            // 5000, each with 16 * 1024 = 16384 bytes. Inline data is base64 text, so those bytes
            // become 21848 characters.
            if (i < g_attachments) {
                QByteArray content(g_attachmentKB * 1024, Qt::Uninitialized);
                for (char& c : content)
                    c = char(random());
                p.insert(QStringLiteral("_attachments"),
                         QVariantMap{{QStringLiteral("photo.jpg"),
                                      QVariantMap{{QStringLiteral("content_type"), QStringLiteral("image/jpeg")},
                                                  {QStringLiteral("data"), QString::fromLatin1(content.toBase64())}}}});
            }
            // The number is padded to 32 digits: record 42 is "rec-", thirty zeros and 42, so the
            // IDs sort in record order.
            if (!db->document(QStringLiteral("rec-%1").arg(i, 32, 10, QLatin1Char('0')))->putProperties(p))
                return false;
        }
        return true;
    });
    document->close();
    return ok;
}

struct BenchDevice
{
    std::shared_ptr<QVDatabaseDocument> document;
    std::shared_ptr<CloudKitManager> manager;
};

// Brings a device to the point where a cycle can start; benchCycle starts its clocks later, so
// none of this is measured. Configuration has to be answered before sync is enabled. Different
// `device` names over one cloud folder act as separate devices with separate caches.
BenchDevice benchDevice(const QString& package, const QString& cloudFolder, const QString& device)
{
    BenchDevice d;
    d.document = benchOpen(package);
    auto service = qv::LocalCloudService::make(cloudFolder, device);
    // The flags say that an answer came, whatever its outcome. The callbacks hold them by
    // reference, which works because both waits end before the function returns.
    bool configured = false, enabled = false;
    d.manager = CloudKitManager::initWithDocument(d.document, service, [&](bool, const QVError&) { configured = true; });
    // Without a handler, a remote notification has no way to ask for a sync beside the one
    // benchCycle starts.
    service->setRemoteNotificationHandler(nullptr);
    d.manager->cloudKitSync()->setCachesRoot(g_root->filePath(QStringLiteral("caches-") + device));
    benchWait([&] { return configured; });
    d.manager->enableSync(true, [&](bool, const QVError&) { enabled = true; });
    benchWait([&] { return enabled; });
    return d;
}

// One cycle of the device; its seconds, or a negative number when it failed. `cpu` gets the
// process's CPU seconds meanwhile.
double benchCycle(BenchDevice& d, double* cpu)
{
    bool done = false, failed = false;
    auto& center = qv::NotificationCenter::defaultCenter();
    // Only its address is used: it names both observers, so one removeObserver call takes them out
    // before the locals their lambdas refer to are gone. They are added before startSync so that a
    // cycle ending at once is still noticed.
    int owner = 0;
    center.addObserver(&owner, QVMainWindowNotifications::syncComplete, d.document.get(), [&](const qv::Notification&) { done = true; });
    center.addObserver(&owner, QVMainWindowNotifications::syncFailed, d.document.get(), [&](const qv::Notification& note) {
        failed = true;
        const auto error = note.userInfo.value(QVAppNotifications::errorKey).value<QVError>();
        std::fprintf(stderr, "sync failed: %s\n", qPrintable(error.description()));
    });
    const double cpuStart = benchProcessCPU();
    const auto start = std::chrono::steady_clock::now();
    d.manager->startSync();
    benchWait([&] { return done || failed; });
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    *cpu = benchProcessCPU() - cpuStart;
    center.removeObserver(&owner);
    return failed ? -1 : seconds;
}

// The manager works on the document, so it is released first; the document is closed before this
// reference to it is dropped.
void benchClose(BenchDevice& d)
{
    d.manager.reset();
    d.document->close();
    d.document.reset();
}

// Each iteration takes a new copy of the filled package and a new cloud folder, so the engine
// finds nothing uploaded yet. The copy and the device setup are not counted, because with
// UseManualTime the benchmark reports just what SetIterationTime is given.
void BM_EngineUpload(benchmark::State& state)
{
    for (auto _ : state) {
        const QString package = benchPath(QStringLiteral("A")) + QStringLiteral(".quorvel");
        benchCopyFolder(g_source, package);
        g_uploaded = benchPath(QStringLiteral("cloud"));
        BenchDevice a = benchDevice(package, g_uploaded, QStringLiteral("A"));
        const double seconds = benchCycle(a, &g_cpuSeconds["upload"]);
        if (seconds < 0)
            state.SkipWithError("the upload failed");
        // A failed cycle gives -1, which is no duration, so it is raised to 0 here while g_seconds
        // keeps the -1.
        state.SetIterationTime(std::max(seconds, 0.0));
        g_seconds["upload"] = seconds;
        benchClose(a);
    }
}

// Reads back, untimed, the records the engine left in g_uploaded and saves them straight through
// the service into a new folder. Both sides store the same records, so the ratio shows what the
// engine adds.
void BM_ServiceSaves(benchmark::State& state)
{
    // The document ID is also the zone name; the query below finds the engine's records under it.
    const QString zone = benchOpen(g_source)->documentID();
    auto from = qv::LocalCloudService::make(g_uploaded, QStringLiteral("reader"));
    QList<qv::CloudRecord> records;
    for (const QString& type : {CloudKitManager::docRecordType, CloudKitManager::attachmentRecordType})
        records += from->queryRecords(zone, type, nullptr);
    for (auto _ : state) {
        auto to = qv::LocalCloudService::make(benchPath(QStringLiteral("cloud")), QStringLiteral("saver"));
        // The zone is made in the new folder before the clocks start, so only the batches are
        // measured.
        to->saveRecordZone(zone, nullptr);
        const double cpuStart = benchProcessCPU();
        const auto start = std::chrono::steady_clock::now();
        // mid() returns what is left when fewer than 200 remain: 450 records go as 200, 200 and
        // 50.
        for (qsizetype i = 0; i < records.size(); i += 200) {
            qv::CloudError error;
            to->modifyRecords(zone, records.mid(i, 200), {}, qv::CloudSavePolicy::AllKeys, true, {}, &error);
            if (error)
                state.SkipWithError("a batch failed");
        }
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        g_cpuSeconds["service"] = benchProcessCPU() - cpuStart;
        state.SetIterationTime(seconds);
        g_seconds["service"] = seconds;
    }
}

void BM_ApplyOnSecondDevice(benchmark::State& state)
{
    for (auto _ : state) {
        const QString package = benchPath(QStringLiteral("B")) + QStringLiteral(".quorvel");
        benchCopyFolder(g_empty, package);
        // The counter, just raised by benchPath, gives the device a new name and so a new caches
        // folder. After one upload and one service run it is B4.
        BenchDevice b = benchDevice(package, g_uploaded, QStringLiteral("B") + QString::number(g_counter));
        const double seconds = benchCycle(b, &g_cpuSeconds["apply"]);
        if (seconds < 0)
            state.SkipWithError("the download failed");
        state.SetIterationTime(std::max(seconds, 0.0));
        g_seconds["apply"] = seconds;
        benchClose(b);
    }
}

// Collects the current revision and history of each document untimed, then inserts them in one
// transaction into a store in a new folder, where none of them is present yet.
void BM_ForceInsert(benchmark::State& state)
{
    auto source = benchOpen(g_source);
    QList<QPair<QVariantMap, QStringList>> revisions;
    const auto db = source->couchDatabase();
    for (const auto& row : db->allDocuments()) {
        const auto revision = db->document(row.documentID)->currentRevision();
        QVariantMap p = revision->properties();
        QVariantMap attachments;
        // Contents are read now and put inline as base64, so the timed inserts no longer need the
        // source, which is closed before the loop.
        for (const docstore::Attachment& a : revision->attachments())
            attachments.insert(a.name(), QVariantMap{{QStringLiteral("content_type"), a.contentType()},
                                                     {QStringLiteral("data"), QString::fromLatin1(a.content().toBase64())}});
        if (!attachments.isEmpty())
            p.insert(QStringLiteral("_attachments"), attachments);
        revisions.append({p, revision->revisionHistory()});
    }
    source->close();
    for (auto _ : state) {
        docstore::Manager manager(benchPath(QStringLiteral("plain")));
        const auto target = manager.databaseNamed(QStringLiteral("db-plain"));
        const double cpuStart = benchProcessCPU();
        const auto start = std::chrono::steady_clock::now();
        target->inTransaction([&] {
            for (const auto& [p, history] : revisions)
                if (!target->forceInsert(p, history))
                    return false;
            return true;
        });
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        g_cpuSeconds["forceInsert"] = benchProcessCPU() - cpuStart;
        state.SetIterationTime(seconds);
        g_seconds["forceInsert"] = seconds;
        manager.close();
    }
}

// Takes this program's flags out of argv in place, so that QApplication and the benchmark library
// get the rest. `kept` never passes `i`, so no unread argument is overwritten: "prog --records=100
// --other" leaves "prog --other" and an argc of 2.
void parseOwnFlags(int& argc, char** argv)
{
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        const QByteArray arg(argv[i]);
        // mid(10) skips the ten characters of "--records="; the 14 and 16 below are the lengths of
        // their flags in the same way. toInt gives 0 for text that is not a number.
        if (arg.startsWith("--records="))
            g_records = arg.mid(10).toInt();
        else if (arg.startsWith("--attachments="))
            g_attachments = arg.mid(14).toInt();
        else if (arg.startsWith("--attachment_kb="))
            g_attachmentKB = arg.mid(16).toInt();
        else
            argv[kept++] = argv[i];
    }
    argc = kept;
}

} // namespace

int main(int argc, char** argv)
{
    parseOwnFlags(argc, argv);
    bench::useOffscreenDefaults();
    QApplication app(argc, argv);
    if (!makeSource()) {
        std::fprintf(stderr, "the source document could not be made\n");
        return 1;
    }
    // In this order: the later ones read what the upload left in the cloud folder.
    for (const auto& [name, fn] : std::initializer_list<std::pair<const char*, void (*)(benchmark::State&)>>{
             {"EngineUpload", BM_EngineUpload}, {"ServiceSaves", BM_ServiceSaves},
             {"ApplyOnSecondDevice", BM_ApplyOnSecondDevice}, {"ForceInsert", BM_ForceInsert}})
        benchmark::RegisterBenchmark(name, fn)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
    bench::runBenchmarks(argc, argv);
    // A baseline that is zero or was not run, for instance because of a filter, gives 0.00 instead
    // of a division by zero. operator[] adds a missing key as 0, which is why the maps are not
    // const. An upload of 3 s against 2 s prints 1.50.
    const auto ratio = [](std::map<std::string, double>& seconds, const char* ours, const char* theirs) {
        return seconds[theirs] > 0 ? seconds[ours] / seconds[theirs] : 0.0;
    };
    std::printf("%d records, %d attachments of %d KB: upload / service batch saves = %.2f (goal <= 1.5); "
                "apply on a second device / forceInsert = %.2f (goal <= 1.3)\n",
                g_records, g_attachments, g_attachmentKB, ratio(g_seconds, "upload", "service"),
                ratio(g_seconds, "apply", "forceInsert"));
    std::printf("process CPU time: upload / service batch saves = %.2f; apply / forceInsert = %.2f "
                "(%.0f / %.0f ms)\n",
                ratio(g_cpuSeconds, "upload", "service"), ratio(g_cpuSeconds, "apply", "forceInsert"),
                g_cpuSeconds["apply"] * 1000, g_cpuSeconds["forceInsert"] * 1000);
    std::fflush(stdout);
    // Deletes the temporary folder here, while the application object still exists, and not when
    // static objects are destroyed.
    g_root.reset();
    return 0;
}
