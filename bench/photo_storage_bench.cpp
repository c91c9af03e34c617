// Adding a 6000 × 4000 JPEG to a photo field with `photoWidth` 1024 (QVPhotoStorage::
// savePhotoAtUrl: read, scaled decode, JPEG encode, attachment and save) against the least
// any implementation must do, one QImageReader decode at the scaled size plus one
// QImageWriter JPEG encode, measured in the same run; the target is ≤ 1.3×.
//
//   photo_storage_bench [google benchmark flags]
#include "BenchSupport.h"

#include "model/QVField.h"
#include "model/QVForm.h"
#include "model/QVFormEntry.h"
#include "model/QVModelClasses.h"
#include "model/QVPhotoStorage.h"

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

// Compares adding a large photo to a record with the bare decoding and encoding which that needs.
// Both benchmarks start from the same generated JPEG: one reads it from memory, the other from a
// file that goes through the photo storage into a temporary database. The reporter puts their
// times into this map by benchmark name, and main divides one by the other.
std::map<std::string, double> g_storageSeconds;

const QByteArray& storageBenchPhoto()
{
    // The lambda runs on the first call only, so drawing and encoding 24 million pixels happens
    // once for both benchmarks.
    static const QByteArray data = [] {
        QImage image(QSize(6000, 4000), QImage::Format_RGB32);
        QPainter painter(&image);
        QLinearGradient gradient(0, 0, 6000, 4000);
        gradient.setColorAt(0, Qt::darkBlue);
        gradient.setColorAt(0.5, Qt::yellow);
        gradient.setColorAt(1, Qt::darkRed);
        painter.fillRect(image.rect(), gradient);
        for (int x = 0; x < 6000; x += 40)
            painter.fillRect(x, 0, 10, 4000, QColor(255, 255, 255, 60));
        painter.end();
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, "jpeg");
        writer.setQuality(90);
        writer.write(image);
        return bytes;
    }();
    return data;
}

void BM_ScaledDecodeAndEncode(benchmark::State& state)
{
    const QByteArray& data = storageBenchPhoto();
    for (auto _ : state) {
        // QBuffer wants a pointer to a modifiable array, so it gets a local one; the copy shares
        // its bytes with the original and costs next to nothing.
        QByteArray source = data;
        QBuffer buffer(&source);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer);
        reader.setAutoTransform(true);
        // The size comes from the image header, before any pixels are decoded, and the scaled size
        // must be set before read to have an effect. 6000 × 4000 fitted into 1024 × 1024 gives
        // 1024 × 682, as 1024 * 4000 / 6000 is cut to a whole number.
        reader.setScaledSize(reader.size().scaled(1024, 1024, Qt::KeepAspectRatio));
        const QImage image = reader.read();
        QByteArray out;
        QBuffer target(&out);
        target.open(QIODevice::WriteOnly);
        QImageWriter(&target, "jpeg").write(image);
        benchmark::DoNotOptimize(out);
    }
}

void BM_AddPhotoToRecord(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("big.jpg"));
    {
        // The inner block closes the file at its end, so the last buffered bytes are on disk
        // before the photo is first read.
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(storageBenchPhoto());
    }
    auto manager = std::make_unique<docstore::Manager>(dir.filePath(QStringLiteral("Bench.quorvel")));
    auto db = manager->databaseNamed(QStringLiteral("db-0123456789abcdef0123456789abcdef"), {});
    auto factory = docstore::ModelFactory::forDatabase(db);
    registerModelClasses(*factory);
    auto form = factory->newModel<QVForm>();
    auto field = factory->newModel<QVField>();
    field->setFieldType(QStringLiteral("photo"));
    field->setName(QStringLiteral("Photos"));
    field->setForm(form);
    // The same limit as the 1024 in the baseline; if one changes, the other has to follow or the
    // two sides no longer scale to the same size.
    field->setValueForKey(QStringLiteral("photoWidth"), 1024);
    form->addField(field);
    // Saved ahead of the loop, so that storing the form isn't counted in the first photo's time.
    form->save();
    for (auto _ : state) {
        // Each round gets a new record, made while the clock is stopped, so a photo is always the
        // first in its record. The database itself is shared, and the records of earlier rounds
        // stay in it.
        state.PauseTiming();
        auto record = factory->newModel<QVFormEntry>();
        record->setType(form->documentID());
        record->setForm(form);
        state.ResumeTiming();
        // The returned name is empty when adding failed, and the benchmark is then marked as
        // failed instead of passing off the time of a broken save as a result.
        const auto name = QVPhotoStorage::savePhotoAtUrl(record, field, QUrl::fromLocalFile(path), {}, nullptr);
        if (!name)
            state.SkipWithError("the photo was not added");
    }
}

} // namespace

BENCHMARK(BM_ScaledDecodeAndEncode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AddPhotoToRecord)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    bench::TimingReporter reporter(g_storageSeconds);
    bench::runBenchmarks(argc, argv, &reporter);
    // A benchmark left out by a filter reads as 0 here, and the ratio is then not printed. With
    // 100 ms for the baseline and 130 ms for adding, the line shows 1.30x, just at the target;
    // missing it does not change the exit code.
    const double baseline = g_storageSeconds["BM_ScaledDecodeAndEncode"];
    const double adding = g_storageSeconds["BM_AddPhotoToRecord"];
    if (baseline > 0 && adding > 0)
        std::printf("adding a photo / scaled decode and encode: %.2fx (target <= 1.3x)\n",
                    adding / baseline);
    return 0;
}
