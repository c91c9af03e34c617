// Refreshing a document browser folder of 1,000 packages, every row's name, subtitle and lock
// read as the list paints them, against listing the folder with QDir and reading the 1,000
// settings files with PropertyList (ratio_refresh; goal at most 1.5). Package sizes are
// measured on the global queue and cached by path and modification time, so the refresh
// itself never walks a package.
//
// Run offscreen: QV_KEYCHAIN=memory ./build/bench/browser_bench
#include "BenchSupport.h"

#include "base/QVDatabaseDocument.h"
#include "browser/DatabasesListModel.h"
#include "browser/DatabasesListViewController.h"

#include "foundation/PropertyList.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtCore/QUrl>
#include <QtWidgets/QAbstractItemView>
#include <QtWidgets/QApplication>

#include <benchmark/benchmark.h>

#include <ctime>

namespace {

constexpr int kPackages = 1000;

// CPU time of the calling (main) thread: the machine may be busy with other work, and what the
// browser leaves to the global queue is not the refresh's cost.
qint64 threadNs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}
const QString kSettings = QStringLiteral("DocumentProperties.plist");

struct Fixture
{
    Fixture()
    {
        // One package made as the application makes it; its settings file is the one every
        // other package carries.
        const QString model = dir.filePath(QStringLiteral("Model.quorvel"));
        auto document = QVDatabaseDocument::initWithFileURL(QUrl::fromLocalFile(model));
        document->saveToURL(QUrl::fromLocalFile(model), {});
        document->close();
        const QByteArray settings = [&] {
            QFile file(QDir(model).filePath(kSettings));
            file.open(QIODevice::ReadOnly);
            return file.readAll();
        }();
        const QByteArray store(64 * 1024, 'x');
        for (int i = 0; i < kPackages; ++i) {
            QDir package(dir.filePath(QStringLiteral("Document %1.quorvel").arg(i)));
            package.mkpath(QStringLiteral("Attachments"));
            package.mkpath(QStringLiteral("db-0.docstore"));
            QFile s(package.filePath(kSettings));
            s.open(QIODevice::WriteOnly);
            s.write(settings);
            QFile db(package.filePath(QStringLiteral("db-0.docstore/db.sqlite")));
            db.open(QIODevice::WriteOnly);
            db.write(store);
        }
        QDir(model).removeRecursively();
    }

    QTemporaryDir dir;
};

void refreshRatio(benchmark::State& state)
{
    Fixture fixture;
    const QUrl folder = QUrl::fromLocalFile(fixture.dir.path());
    DatabasesListViewController list(folder);
    list.view()->resize(600, 700);
    auto* model = list.view()->findChild<QAbstractItemView*>()->model();
    const auto readRows = [&] {
        qint64 locked = 0;
        for (int row = 1; row < model->rowCount(); ++row) {
            const QModelIndex index = model->index(row, 0);
            benchmark::DoNotOptimize(index.data(Qt::DisplayRole));
            benchmark::DoNotOptimize(index.data(DatabasesListModel::SubtitleRole));
            locked += index.data(DatabasesListModel::LockedRole).toBool();
        }
        return locked;
    };
    // The first look measures every package in the background; later refreshes find them
    // in the cache, as a folder seen before does.
    readRows();
    while (static_cast<DatabasesListModel*>(model)->isMeasuring())
        QApplication::processEvents(QEventLoop::AllEvents, 10);

    qint64 browserNs = 0;
    qint64 baselineNs = 0;
    qint64 refreshNs = 0;
    for (auto _ : state) {
        qint64 start = threadNs();
        list.refreshFilesListForURL(folder);
        refreshNs += threadNs() - start;
        benchmark::DoNotOptimize(readRows());
        browserNs += threadNs() - start;

        start = threadNs();
        const QFileInfoList entries =
            QDir(fixture.dir.path()).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
        qint64 read = 0;
        for (const QFileInfo& entry : entries)
            read += qv::PropertyList::readFile(QDir(entry.filePath()).filePath(kSettings)).isValid();
        benchmark::DoNotOptimize(read);
        baselineNs += threadNs() - start;
        QApplication::processEvents();
    }
    state.counters["browser_ms"] = double(browserNs) / 1e6 / double(state.iterations());
    state.counters["baseline_ms"] = double(baselineNs) / 1e6 / double(state.iterations());
    state.counters["list_ms"] = double(refreshNs) / 1e6 / double(state.iterations());
    state.counters["ratio_refresh"] = double(browserNs) / double(baselineNs);
}

} // namespace

BENCHMARK(refreshRatio)->Unit(benchmark::kMillisecond)->Iterations(20);

int main(int argc, char** argv)
{
    bench::useOffscreenDefaults();
    QApplication app(argc, argv);
    bench::runBenchmarks(argc, argv);
    return 0;
}
