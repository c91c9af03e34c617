// Backing up an open document of about 1 GB, mostly photo attachments (incompressible, as
// photos are), the way the window's Back Up command does it: a copy of one moment of the open
// store on the store's queue, then the package zipped on a worker. The baseline is Info-ZIP's
// `zip -r` of the same package closed, at the same (default) level. Goal: <= 1.3x, the
// snapshot included. Peak resident memory during the backup (VmHWM, reset just before it)
// of the 1 GB document against a 0.25 GB one: within 1.1x.
//
//   backup_bench [--megabytes=1024] [google benchmark flags]
//
// Run offscreen: QT_QPA_PLATFORM=offscreen ./build-bench/bench/backup_bench

#include "BenchSupport.h"

#include "application/CompositionRoot.h"
#include "base/DocumentBackups.h"
#include "base/QVDatabaseDocument.h"
#include "base/QVDocumentController.h"
#include "foundation/DispatchQueue.h"
#include "foundation/Progress.h"
#include "model/QVField.h"
#include "model/QVForm.h"
#include "model/QVFormEntry.h"
#include "model/QVModelClasses.h"

#include "docstore/Database.h"
#include "docstore/model/ModelFactory.h"

#include <benchmark/benchmark.h>

#include <QtCore/QAbstractEventDispatcher>
#include <QtCore/QDir>
#include <QtCore/QDirIterator>
#include <QtCore/QElapsedTimer>
#include <QtCore/QEventLoop>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtWidgets/QApplication>

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <string>

namespace {

int g_megabytes = 1024;
constexpr int kPhotoMegabytes = 4; // one photo attachment per record
constexpr int kPlainRecordsPerPhoto = 20; // and some records of text only between them

std::map<std::string, double> g_backupSeconds;
std::map<int, long> g_backupPeakKB; // the process's peak resident memory during the backup

void backupRunUntilIdle()
{
    QEventLoop loop;
    QObject::connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock,
                     &loop, &QEventLoop::quit);
    loop.exec();
}

qint64 packageBytes(const QString& path)
{
    qint64 total = 0;
    QDirIterator it(path, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        total += it.fileInfo().size();
    }
    return total;
}

// A document package of about `megabytes` MB: a form with a text and a photo field, a record
// with a 4 MB photo and twenty records of text only, repeated. Opened by the document
// controller, as the user has it open when backing up.
struct BackupPackage
{
    explicit BackupPackage(int megabytes)
    {
        url = QUrl::fromLocalFile(QDir(dir.path()).filePath(QStringLiteral("Backup %1.quorvel").arg(megabytes)));
        auto fresh = QVDatabaseDocument::initWithFileURL(url);
        fresh->saveToURL(url, [](const QVError&) {});
        const auto factory = fresh->modelFactory();
        const auto db = fresh->currentDatabase();
        auto form = factory->newModel<QVForm>();
        form->setName(QStringLiteral("Photos"));
        auto title = factory->newModel<QVField>();
        title->setFieldType(QStringLiteral("text"));
        title->setName(QStringLiteral("Title"));
        title->setForm(form);
        form->addField(title);
        auto photo = factory->newModel<QVField>();
        photo->setFieldType(QStringLiteral("photo"));
        photo->setName(QStringLiteral("Photo"));
        photo->setForm(form);
        form->addField(photo);
        QVBaseModel::saveAllModelsInDatabase(db);
        std::mt19937_64 random(megabytes);
        QByteArray bytes(kPhotoMegabytes << 20, Qt::Uninitialized);
        const int photos = megabytes / kPhotoMegabytes;
        for (int p = 0; p < photos; ++p) {
            db->inTransaction([&] {
                for (qsizetype j = 0; j + 8 <= bytes.size(); j += 8) {
                    const quint64 r = random();
                    std::memcpy(bytes.data() + j, &r, 8);
                }
                auto record = factory->newModel<QVFormEntry>();
                record->setType(form->documentID());
                record->setForm(form);
                record->setValue(QStringLiteral("Photo %1").arg(p), title);
                const QString name = QStringLiteral("p%1.jpg").arg(p);
                record->setValue(QVariantList{name}, photo);
                record->setAttachment(name, QStringLiteral("image/jpeg"), bytes);
                for (int t = 0; t < kPlainRecordsPerPhoto; ++t) {
                    auto plain = factory->newModel<QVFormEntry>();
                    plain->setType(form->documentID());
                    plain->setForm(form);
                    plain->setValue(QStringLiteral("Notes %1 on photo %2: some words to index").arg(t).arg(p), title);
                }
                return QVBaseModel::saveAllModelsInDatabase(db);
            });
        }
        fresh->close();
        bytesOnDisk = packageBytes(url.toLocalFile());
    }

    std::shared_ptr<QVDatabaseDocument> open()
    {
        std::shared_ptr<QVDatabaseDocument> opened;
        bool done = false;
        QVDocumentController::shared().openDocumentWithContentsOfURL(
            url, true, [&](std::shared_ptr<QVDatabaseDocument> document, bool, const QVError&) {
                opened = std::move(document);
                done = true;
            });
        while (!done)
            backupRunUntilIdle();
        // What the opening starts in the background (indexing, previews) is done before the
        // user's backup: the store's queue has drained and the main thread is idle.
        for (int i = 0; opened && i < 3; ++i) {
            opened->docstoreQueue()->sync([] {});
            backupRunUntilIdle();
        }
        return opened;
    }

    QTemporaryDir dir;
    QUrl url;
    qint64 bytesOnDisk = 0;
};

std::map<int, std::unique_ptr<BackupPackage>>& backupPackages()
{
    static std::map<int, std::unique_ptr<BackupPackage>> made;
    return made;
}

BackupPackage& backupPackageOf(int megabytes)
{
    auto& slot = backupPackages()[megabytes];
    if (!slot)
        slot = std::make_unique<BackupPackage>(megabytes);
    return *slot;
}

// Closes the opened documents; their windows are destroyed here, not in a later timed run.
void closeBackupDocuments()
{
    QVDocumentController::shared().closeAllDocuments();
    for (int i = 0; i < 3; ++i) {
        backupRunUntilIdle();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// The document's backup, snapshot and zip, to the first idle turn after it reports.
bool backUpOpenDocument(BackupPackage& package, const std::shared_ptr<QVDatabaseDocument>& document,
                        const QString& archive)
{
    // The main thread waits in one event loop, as the application's would, rather than
    // spinning through idle turns.
    bool written = false;
    QEventLoop wait;
    DocumentBackups::backUpPackage(package.url.toLocalFile(), document, QUrl::fromLocalFile(archive),
                                   std::make_shared<qv::Progress>(), {},
                                   [&](bool ok, bool, const QVError& error) {
                                       if (!ok)
                                           std::fprintf(stderr, "backup failed: %s\n",
                                                        qPrintable(error.description()));
                                       written = ok;
                                       wait.quit();
                                   });
    wait.exec();
    return written;
}

void BM_BackUpOpenDocument(benchmark::State& state)
{
    const int megabytes = int(state.range(0));
    BackupPackage& package = backupPackageOf(megabytes);
    const auto document = package.open();
    if (!document || !document->backgroundDatabase()) {
        state.SkipWithError("the document did not open");
        return;
    }
    const QString archive = package.dir.filePath(QStringLiteral("backup.zip"));
    long peak = 0, growth = 0;
    int runs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        QFile::remove(archive);
        bench::resetPeakResidentMemory();
        const long before = bench::peakResidentKB();
        state.ResumeTiming();
        QElapsedTimer timer;
        timer.start();
        if (!backUpOpenDocument(package, document, archive)) {
            state.SkipWithError("the backup failed");
            break;
        }
        state.SetIterationTime(timer.nsecsElapsed() / 1e9);
        // The first run is the warm-up: what it allocates once (queues, buffers) is not
        // what grows with the document.
        if (runs++ > 0) {
            peak = std::max(peak, bench::peakResidentKB());
            growth = std::max(growth, bench::peakResidentKB() - before);
        }
    }
    g_backupPeakKB[megabytes] = peak;
    state.counters["package_MB"] = double(package.bytesOnDisk) / (1 << 20);
    state.counters["zip_MB"] = double(QFileInfo(archive).size()) / (1 << 20);
    state.counters["peak_MB"] = double(peak) / 1024;
    state.counters["peak_growth_MB"] = double(growth) / 1024;
    closeBackupDocuments();
}

// Info-ZIP over the same package, closed, at its default level (the backup's deflate level).
void BM_ZipRClosedPackage(benchmark::State& state)
{
    BackupPackage& package = backupPackageOf(int(state.range(0)));
    const QString archive = package.dir.filePath(QStringLiteral("baseline.zip"));
    const QFileInfo info(package.url.toLocalFile());
    for (auto _ : state) {
        state.PauseTiming();
        QFile::remove(archive);
        state.ResumeTiming();
        QElapsedTimer timer;
        timer.start();
        QProcess zip;
        zip.setWorkingDirectory(info.absolutePath());
        zip.start(QStringLiteral("zip"), {QStringLiteral("-q"), QStringLiteral("-r"), archive, info.fileName()});
        if (!zip.waitForFinished(-1) || zip.exitCode() != 0) {
            state.SkipWithError("zip -r failed");
            break;
        }
        state.SetIterationTime(timer.nsecsElapsed() / 1e9);
    }
    state.counters["zip_MB"] = double(QFileInfo(archive).size()) / (1 << 20);
}

// Where the backup's time goes: the copy of one moment of the store alone, and the zip of the
// closed package alone. Not part of the ratios.
void BM_StoreSnapshotOnly(benchmark::State& state)
{
    BackupPackage& package = backupPackageOf(int(state.range(0)));
    const auto document = package.open();
    if (!document || !document->backgroundDatabase()) {
        state.SkipWithError("the document did not open");
        return;
    }
    const QString copy = package.dir.filePath(QStringLiteral("snapshot.sqlite"));
    for (auto _ : state) {
        state.PauseTiming();
        QFile::remove(copy);
        state.ResumeTiming();
        QElapsedTimer timer;
        timer.start();
        bool ok = false;
        document->docstoreQueue()->sync([&] { ok = document->backgroundDatabase()->backupToFile(copy, {}, nullptr); });
        if (!ok) {
            state.SkipWithError("the snapshot failed");
            break;
        }
        state.SetIterationTime(timer.nsecsElapsed() / 1e9);
    }
    QFile::remove(copy);
    closeBackupDocuments();
}

void BM_ZipPackageOnly(benchmark::State& state)
{
    BackupPackage& package = backupPackageOf(int(state.range(0)));
    const QString archive = package.dir.filePath(QStringLiteral("ziponly.zip"));
    for (auto _ : state) {
        state.PauseTiming();
        QFile::remove(archive);
        state.ResumeTiming();
        QElapsedTimer timer;
        timer.start();
        if (!DocumentBackups::zipPackage(package.url.toLocalFile(), {}, QUrl::fromLocalFile(archive), {}, {},
                                         nullptr)) {
            state.SkipWithError("the zip failed");
            break;
        }
        state.SetIterationTime(timer.nsecsElapsed() / 1e9);
    }
    QFile::remove(archive);
}

void registerBackupBenchmarks()
{
    const int quarter = std::max(kPhotoMegabytes, g_megabytes / 4);
    // The small document first, so the large one's fixture is built after its peak is taken.
    benchmark::RegisterBenchmark("backup/OpenDocument/quarter", BM_BackUpOpenDocument)
        ->Arg(quarter)->UseManualTime()->Iterations(2)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("backup/OpenDocument/full", BM_BackUpOpenDocument)
        ->Arg(g_megabytes)->UseManualTime()->Iterations(2)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("backup/ZipR/full", BM_ZipRClosedPackage)
        ->Arg(g_megabytes)->UseManualTime()->Iterations(2)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("backup/SnapshotOnly/full", BM_StoreSnapshotOnly)
        ->Arg(g_megabytes)->UseManualTime()->Iterations(2)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("backup/ZipPackageOnly/full", BM_ZipPackageOnly)
        ->Arg(g_megabytes)->UseManualTime()->Iterations(2)->Unit(benchmark::kMillisecond);
}

} // namespace

int main(int argc, char** argv)
{
    bench::useOffscreenDefaults();
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], "--megabytes=", 12) == 0)
            g_megabytes = std::max(kPhotoMegabytes, std::atoi(argv[i] + 12));
    QApplication app(argc, argv);
    // The documents open in their window, as the program opens them.
    installDocumentWindow();
    // Fixtures, preferences and the documents folder stay inside a private home.
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral("config")).toUtf8());
    qputenv("XDG_DATA_HOME", home.filePath(QStringLiteral("data")).toUtf8());
    registerBackupBenchmarks();
    bench::TimingReporter reporter(g_backupSeconds);
    bench::runBenchmarks(argc, argv, &reporter);

    const auto secondsOf = [](const std::string& prefix) {
        for (const auto& [name, seconds] : g_backupSeconds)
            if (name.rfind(prefix, 0) == 0)
                return seconds;
        return 0.0;
    };
    const double ours = secondsOf("backup/OpenDocument/full");
    const double zipR = secondsOf("backup/ZipR/full");
    if (ours > 0 && zipR > 0)
        std::printf("backup of the open %d MB document / zip -r of it closed = %.2f (goal <= 1.3)\n",
                    g_megabytes, ours / zipR);
    const int quarter = std::max(kPhotoMegabytes, g_megabytes / 4);
    if (g_backupPeakKB[quarter] > 0)
        std::printf("peak resident memory while backing up, %d MB document / %d MB document = %.2f (%ld kB / %ld kB; goal <= 1.1)\n",
                    g_megabytes, quarter, double(g_backupPeakKB[g_megabytes]) / double(g_backupPeakKB[quarter]),
                    g_backupPeakKB[g_megabytes], g_backupPeakKB[quarter]);
    return 0;
}
