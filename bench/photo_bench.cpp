// Photos of records, each against a baseline measured in the same run:
//
// - the grid preview of a 4000 × 3000 JPEG (QVFormEntry::requestPreviewImageForPhotoNamed,
//   the whole round trip through the preview queue and back to the main thread) against
//   decoding the full picture with QImageReader and scaling it down; the target is ≤ 0.5×;
// - the bulk photo resize over 1,000 records against the same over 100: the growth of the
//   process's peak memory (VmHWM, reset before each run) should stay within 1.2×.
//
//   photo_bench [google benchmark flags]
#include "BenchSupport.h"

#include "model/AppKitUtilities+PhotoResize.h"
#include "model/QVField.h"
#include "model/QVForm.h"
#include "model/QVFormEntry.h"
#include "model/QVModelClasses.h"

#include "docstore/Database.h"
#include "docstore/Manager.h"
#include "docstore/model/ModelFactory.h"
#include "foundation/QVError.h"

#include <benchmark/benchmark.h>

#include <QtCore/QBuffer>
#include <QtCore/QCoreApplication>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtGui/QImageReader>
#include <QtGui/QImageWriter>
#include <QtGui/QPainter>

#include <cstdio>
#include <map>

namespace {

// Measures how long a small preview of a large JPEG takes against a full decode, and how far peak
// memory climbs while the photos of many records are resized. The pictures are drawn and encoded
// in memory, then either decoded directly or attached to records in a temporary database. Times
// reach main through the reporter's map, keyed by benchmark name, and memory growth through a
// second map, keyed by record count. main prints a ratio when both of its values are there, so a
// filtered run leaves the others out.
QByteArray photo(QSize size)
{
    // Gradients and bands, so the JPEG holds real detail to decode.
    QImage image(size, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, size.width(), size.height());
    gradient.setColorAt(0, Qt::darkBlue);
    gradient.setColorAt(0.5, Qt::yellow);
    gradient.setColorAt(1, Qt::darkRed);
    painter.fillRect(image.rect(), gradient);
    for (int x = 0; x < size.width(); x += 40)
        painter.fillRect(x, 0, 10, size.height(), QColor(255, 255, 255, 60));
    painter.end();
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(90);
    writer.write(image);
    return data;
}

const QByteArray& largePhoto()
{
    // Encoded once and kept, so the full decode and the grid preview work on the same bytes. Both
    // benchmarks first ask for it outside their timed loops.
    static const QByteArray data = photo(QSize(4000, 3000));
    return data;
}

// A database of its own in a temporary folder, with one form and one photo field. Each benchmark
// run that makes one starts without records from earlier runs.
struct Store
{
    Store()
    {
        manager = std::make_unique<docstore::Manager>(dir.filePath(QStringLiteral("Bench.quorvel")));
        db = manager->databaseNamed(QStringLiteral("db-0123456789abcdef0123456789abcdef"), {});
        factory = docstore::ModelFactory::forDatabase(db);
        registerModelClasses(*factory);
        form = factory->newModel<QVForm>();
        field = factory->newModel<QVField>();
        field->setFieldType(QStringLiteral("photo"));
        field->setName(QStringLiteral("Photos"));
        field->setForm(form);
        // Narrower than the 1600 × 1200 photos of the bulk run, so the resize has pictures to
        // shrink.
        field->setValueForKey(QStringLiteral("photoWidth"), 1024);
        form->addField(field);
    }

    // The record isn't saved here; callers save the whole database once their records are added.
    // The name in the field's list must equal the attachment's name, as that is how the two are
    // tied together.
    QVFormEntryPtr addRecord(const QByteArray& content)
    {
        auto record = factory->newModel<QVFormEntry>();
        record->setType(form->documentID());
        record->setForm(form);
        record->setAttachment(QStringLiteral("p.jpg"), QStringLiteral("image/jpeg"), content);
        record->setValue(QVariantList{QStringLiteral("p.jpg")}, field);
        return record;
    }

    QTemporaryDir dir;
    std::unique_ptr<docstore::Manager> manager;
    std::shared_ptr<docstore::Database> db;
    std::shared_ptr<docstore::ModelFactory> factory;
    QVFormPtr form;
    QVFieldPtr field;
};

std::map<std::string, double> g_seconds;

void BM_FullDecodeThenScale(benchmark::State& state)
{
    const QByteArray& data = largePhoto();
    for (auto _ : state) {
        QBuffer buffer;
        // The data has to be set before the buffer is opened, because QBuffer ignores setData
        // while it is open.
        buffer.setData(data);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer);
        reader.setAutoTransform(true);
        // Reads all 4000 × 3000 pixels and scales afterwards, to 200 × 150 with the aspect ratio
        // kept. No scaled size is given to the reader, which could otherwise let the JPEG decoder
        // skip work.
        const QImage preview =
            reader.read().scaled(200, 200, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        benchmark::DoNotOptimize(preview.constBits());
    }
}

void BM_GridPreview(benchmark::State& state)
{
    Store store;
    const auto record = store.addRecord(largePhoto());
    QVBaseModel::saveAllModelsInDatabase(store.db);
    for (auto _ : state) {
        record->setGridPreviewImage(QImage()); // nothing kept: every round makes the preview
        // The callback sets this flag by reference, and the loop below does not leave the round
        // until it is set, so the flag outlives the callback. Waiting for events lets the thread
        // sleep between them instead of spinning.
        bool done = false;
        record->requestPreviewImageForPhotoNamed(
            QStringLiteral("p.jpg"), [&done](const QImage&, const QString&) { done = true; });
        while (!done)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
}

std::map<int, double> g_peakGrowthKB;

void BM_BulkResizePeakMemory(benchmark::State& state)
{
    const int records = int(state.range(0));
    const QByteArray content = photo(QSize(1600, 1200));
    double growth = 0;
    for (auto _ : state) {
        // Filling and saving the store is kept out of the timing and, through the reset below, out
        // of the memory figure.
        state.PauseTiming();
        Store store;
        for (int i = 0; i < records; ++i)
            store.addRecord(content);
        QVBaseModel::saveAllModelsInDatabase(store.db);
        // The kernel's peak never falls by itself. Without the reset, the peak left by filling the
        // store or by the earlier run of 100 records could hide what the resize adds.
        bench::resetPeakResidentMemory();
        const long before = bench::peakResidentKB();
        state.ResumeTiming();
        QVError error;
        AppKitUtilitiesPhotoResize::resizeAllPhotosForForm(store.form, store.field, nullptr,
                                                           store.db, &error);
        state.PauseTiming();
        // Taken right after the resize, before pending events run and the store is destroyed. If
        // the peak was 50,000 kB before and is 62,000 kB now, the growth is 12,000 kB.
        growth = double(bench::peakResidentKB() - before);
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    g_peakGrowthKB[records] = growth;
    state.counters["peak_growth_kB"] = growth;
}

} // namespace

BENCHMARK(BM_FullDecodeThenScale)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GridPreview)->Unit(benchmark::kMillisecond);
// One iteration each, since the growth variable keeps just the last round. The two arguments are
// also the keys main looks up, so they must change together.
BENCHMARK(BM_BulkResizePeakMemory)->Arg(100)->Arg(1000)->Iterations(1)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    bench::TimingReporter reporter(g_seconds);
    bench::runBenchmarks(argc, argv, &reporter);

    // Indexing the map with a name that did not run gives 0, which the check below treats as no
    // result. The strings must match the benchmark function names.
    const double full = g_seconds["BM_FullDecodeThenScale"];
    const double grid = g_seconds["BM_GridPreview"];
    if (full > 0 && grid > 0)
        std::printf("grid preview / full decode and scale: %.2fx (target <= 0.5x)\n", grid / full);
    if (g_peakGrowthKB.count(100) && g_peakGrowthKB.count(1000) && g_peakGrowthKB[100] > 0)
        std::printf("bulk resize peak memory growth, 1000 / 100 records: %.0f kB / %.0f kB = "
                    "%.2fx (target <= 1.2x)\n",
                    g_peakGrowthKB[1000], g_peakGrowthKB[100],
                    g_peakGrowthKB[1000] / g_peakGrowthKB[100]);
    return 0;
}
