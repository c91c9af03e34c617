// The photo row's previews of 1,000 photos (2000 x 1500 JPEGs) of one photo field, against
// QImageReader decoding each photo scaled to 400 pixels, one after another (the least any
// preview maker must do):
// - building the row's items with an empty preview cache, the entries' back-fill, saves and
//   cache writes included (goal: at most 1.5 times the decodes);
// - building them again with the previews cached (goal: at most 0.05 times the decodes).
//
// Run offscreen: QT_QPA_PLATFORM=offscreen ./build/bench/photo_thumbnails_bench
// QV_BENCH_PHOTOS sets another number of photos.

#include "BenchDocuments.h"
#include "BenchSupport.h"

#include "base/QVDatabaseDocument.h"
#include "media/QVMediaPreviewView.h"
#include "model/QVFormEntry.h"
#include "recordeditor/QVPhotosCellView.h"

#include <QtCore/QBuffer>
#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QStandardPaths>
#include <QtCore/QTemporaryDir>
#include <QtGui/QImageReader>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>

#include <cstdio>

namespace {

struct ThumbnailTotals
{
    qint64 oursNs = 0;
    qint64 baselineNs = 0;
};
ThumbnailTotals g_thumbCold, g_thumbWarm;

int thumbBenchPhotoCount()
{
    bool ok = false;
    const int count = qEnvironmentVariableIntValue("QV_BENCH_PHOTOS", &ok);
    return ok && count > 0 ? count : 1000;
}

struct ThumbnailStore
{
    ThumbnailStore()
    {
        const QUrl url = QUrl::fromLocalFile(dir.filePath(QStringLiteral("Photos.quorvel")));
        document = QVDatabaseDocument::initWithFileURL(url);
        document->saveToURL(url, [](const QVError&) {});
        const auto factory = document->modelFactory();
        auto form = factory->newModel<QVForm>();
        form->setName(QStringLiteral("Trips"));
        field = factory->newModel<QVField>();
        field->setFieldType(QStringLiteral("photo"));
        field->setName(QStringLiteral("Photos"));
        field->setForm(form);
        form->addField(field);
        record = factory->newModel<QVFormEntry>();
        record->setType(form->documentID());
        record->setForm(form);

        QImage picture(2000, 1500, QImage::Format_RGB32);
        QPainter painter(&picture);
        QLinearGradient gradient(0, 0, 2000, 1500);
        gradient.setColorAt(0, QColor(30, 90, 160));
        gradient.setColorAt(1, QColor(230, 180, 90));
        painter.fillRect(picture.rect(), gradient);
        painter.end();
        QByteArray jpeg;
        QBuffer buffer(&jpeg);
        buffer.open(QIODevice::WriteOnly);
        picture.save(&buffer, "JPG", 85);
        // One encoding, many photos: bytes after the end marker make each file (and its
        // digest, so its preview) distinct, and decoders ignore them.
        const int count = thumbBenchPhotoCount();
        for (int i = 0; i < count; ++i) {
            const QString name = QStringLiteral("photo-%1.jpg").arg(i, 4, 10, QLatin1Char('0'));
            const QByteArray content = jpeg + QByteArray::number(i);
            photos.append(content);
            record->setAttachment(name, QStringLiteral("image/jpeg"), content);
            bareEntries.append(QVariantMap{{QStringLiteral("filename"), name}});
        }
        record->setValue(bareEntries, field);
        QVBaseModel::saveAllModelsInDatabase(document->currentDatabase());
    }
    ~ThumbnailStore() { document->close(); }

    // Forgets every preview and every back-filled entry, as for photos never shown.
    void makeCold()
    {
        QDir(QVDatabaseDocument::thumbnailsFolderPath()).removeRecursively();
        record->setValue(bareEntries, field);
        record->save();
    }

    // Builds a row's items and waits for every preview; nanoseconds, or -1 when some never came.
    qint64 buildItems()
    {
        QVPhotosCellView view;
        view.setDatabaseDocument(document);
        QElapsedTimer timer;
        timer.start();
        view.setRecord(record, field);
        const auto done = [&] {
            const QVariantList items = view.mediaPreviewView()->imageItems();
            if (items.size() != photos.size())
                return false;
            for (const QVariant& item : items)
                if (!item.toMap().contains(QStringLiteral("fileURL")))
                    return false;
            return true;
        };
        while (!done()) {
            if (timer.elapsed() > 600000)
                return -1;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        return timer.nsecsElapsed();
    }

    // The baseline: each photo decoded once at preview size, serially.
    qint64 decodeAll() const
    {
        QElapsedTimer timer;
        timer.start();
        for (const QByteArray& photo : photos) {
            QByteArray bytes = photo;
            QBuffer buffer(&bytes);
            QImageReader reader(&buffer);
            reader.setScaledSize(reader.size().scaled(400, 400, Qt::KeepAspectRatio));
            if (reader.read().isNull())
                return -1;
        }
        return timer.nsecsElapsed();
    }

    QTemporaryDir dir;
    std::shared_ptr<QVDatabaseDocument> document;
    std::shared_ptr<QVField> field;
    std::shared_ptr<QVFormEntry> record;
    QList<QByteArray> photos;
    QVariantList bareEntries;
};

ThumbnailStore& thumbnailStore()
{
    static ThumbnailStore store;
    return store;
}

void BM_PhotoRowItemsColdCacheAgainstDecodes(benchmark::State& state)
{
    ThumbnailStore& store = thumbnailStore();
    for (auto _ : state) {
        state.PauseTiming();
        store.makeCold();
        state.ResumeTiming();
        const qint64 ours = store.buildItems();
        state.PauseTiming();
        const qint64 baseline = store.decodeAll();
        state.ResumeTiming();
        if (ours < 0 || baseline < 0) {
            state.SkipWithError("a preview was not made");
            return;
        }
        g_thumbCold.oursNs += ours;
        g_thumbCold.baselineNs += baseline;
    }
    if (g_thumbCold.baselineNs > 0)
        state.counters["ratio_cold_vs_decodes"] = double(g_thumbCold.oursNs) / double(g_thumbCold.baselineNs);
}
BENCHMARK(BM_PhotoRowItemsColdCacheAgainstDecodes)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_PhotoRowItemsWarmCacheAgainstDecodes(benchmark::State& state)
{
    ThumbnailStore& store = thumbnailStore();
    store.makeCold();
    if (store.buildItems() < 0) {
        state.SkipWithError("a preview was not made");
        return;
    }
    for (auto _ : state) {
        const qint64 ours = store.buildItems();
        state.PauseTiming();
        const qint64 baseline = store.decodeAll();
        state.ResumeTiming();
        if (ours < 0 || baseline < 0) {
            state.SkipWithError("a preview was not made");
            return;
        }
        g_thumbWarm.oursNs += ours;
        g_thumbWarm.baselineNs += baseline;
    }
    if (g_thumbWarm.baselineNs > 0)
        state.counters["ratio_warm_vs_decodes"] = double(g_thumbWarm.oursNs) / double(g_thumbWarm.baselineNs);
}
BENCHMARK(BM_PhotoRowItemsWarmCacheAgainstDecodes)->Unit(benchmark::kMillisecond)->Iterations(3);

void thumbPrintRatio(const char* what, const ThumbnailTotals& totals, double goal)
{
    if (totals.baselineNs <= 0) {
        std::printf("%s: not measured\n", what);
        return;
    }
    std::printf("%s: ours / baseline = %.3f (goal <= %.2f)\n", what, double(totals.oursNs) / double(totals.baselineNs),
                goal);
}

} // namespace

int main(int argc, char** argv)
{
    // The preview cache and settings go to a home of the run's own.
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + "/.config").toUtf8());
    qputenv("XDG_DATA_HOME", (home.path() + "/.local/share").toUtf8());
    qputenv("XDG_CACHE_HOME", (home.path() + "/.cache").toUtf8());
    bench::useOffscreenDefaults();
    QApplication app(argc, argv);
    QStandardPaths::setTestModeEnabled(true);
    bench::prepareDocumentWindows();
    bench::runBenchmarks(argc, argv);
    thumbPrintRatio("photo row, 1,000 previews with an empty cache / serial scaled decodes", g_thumbCold, 1.5);
    thumbPrintRatio("photo row, 1,000 previews cached / serial scaled decodes", g_thumbWarm, 0.05);
    std::fflush(stdout);
    return 0;
}
