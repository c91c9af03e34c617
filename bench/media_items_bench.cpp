// A photo item on a layout painting a 6000 x 4000 JPEG, against one scaled decode of the same
// picture with QImageReader (the least any painter of it must do):
// - the first paint of a fresh item (goal: at most 1.2 times the decode);
// - a repaint of an item that has painted it before (goal: at most 0.05 times the decode).
//
// Run offscreen: QT_QPA_PLATFORM=offscreen ./build/bench/media_items_bench

#include "BenchSupport.h"

#include "layoutitems/LayoutItemFactory.h"
#include "layoutitems/PhotoFieldLayoutItem.h"
#include "model/QVField.h"
#include "model/QVForm.h"
#include "model/QVFormEntry.h"
#include "model/QVLayoutItem.h"
#include "model/QVModelClasses.h"

#include "docstore/Database.h"
#include "docstore/Manager.h"
#include "docstore/model/ModelFactory.h"

#include <QtCore/QBuffer>
#include <QtCore/QElapsedTimer>
#include <QtCore/QTemporaryDir>
#include <QtGui/QImageReader>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>

#include <cstdio>

namespace {

// Only the size matters to the decode baseline; the position matters to the paint, where the right
// and bottom edges fall at 228 and 178, inside the 260 x 200 canvases used below.
const QRectF kMediaItemBounds(20, 20, 208, 158);

// Sums over the iterations of one benchmark. An iteration adds to both times and to the run count
// together, so the two sums cover the same runs and can be divided by each other.
struct MediaTotals
{
    qint64 oursNs = 0;
    qint64 baselineNs = 0;
    int runs = 0;
};
MediaTotals g_mediaFirst, g_mediaRepaint;

// Holds one stored record with a photo attachment, plus the same JPEG bytes in memory, so the item
// and the baseline decode identical data.
struct MediaStore
{
    // The model classes are registered before the factory makes any model. The picture is encoded
    // once here, which keeps that cost out of the timed sections.
    MediaStore()
    {
        manager = std::make_unique<docstore::Manager>(dir.path() + QStringLiteral("/Bench.quorvel"));
        database = manager->databaseNamed(QStringLiteral("db-0123456789abcdef0123456789abcdef"), {});
        factory = docstore::ModelFactory::forDatabase(database);
        registerModelClasses(*factory);
        form = factory->newModel<QVForm>();
        form->setName(QStringLiteral("Trips"));
        field = factory->newModel<QVField>();
        field->setFieldType(QStringLiteral("photo"));
        field->setName(QStringLiteral("Photo"));
        field->setForm(form);
        form->addField(field);
        record = factory->newModel<QVFormEntry>();
        record->setType(form->documentID());
        record->setForm(form);
        QImage picture(6000, 4000, QImage::Format_RGB32);
        QPainter painter(&picture);
        QLinearGradient gradient(0, 0, 6000, 4000);
        gradient.setColorAt(0, QColor(30, 90, 160));
        gradient.setColorAt(1, QColor(230, 180, 90));
        painter.fillRect(picture.rect(), gradient);
        painter.end();
        QBuffer buffer(&jpeg);
        buffer.open(QIODevice::WriteOnly);
        picture.save(&buffer, "JPG", 85);
        record->setAttachment(QStringLiteral("big.jpg"), QStringLiteral("image/jpeg"), jpeg);
        // The field's value is a list of attachment names, so this name has to match the one the
        // JPEG was attached under.
        record->setValue(QVariantList{QStringLiteral("big.jpg")}, field);
        QVBaseModel::saveAllModelsInDatabase(database);
    }

    // Each call wraps a new stored layout item around the shared record, so no item starts with a
    // picture that an earlier one painted.
    std::shared_ptr<PhotoFieldLayoutItem> freshItem()
    {
        auto stored = factory->newModel<QVLayoutItem>();
        stored->setBounds(kMediaItemBounds);
        stored->setField(field);
        auto item = std::make_shared<PhotoFieldLayoutItem>(stored);
        item->setFormEntry(record);
        return item;
    }

    // The baseline: the picture decoded once at the size the item shows it.
    qint64 decodeOnce()
    {
        // The timer also covers opening the buffer and reading the picture's size, not just the
        // decode. QImageReader opens the closed buffer itself.
        QElapsedTimer timer;
        timer.start();
        QBuffer buffer(&jpeg);
        QImageReader reader(&buffer);
        QSize size = reader.size();
        // Four units come off each side, turning 208 x 158 into 200 x 150. Fitting 6000 x 4000
        // into that keeps the 3:2 shape and gives 200 x 133. The scaled size must be set before
        // read(), or the full picture would be decoded.
        size.scale(kMediaItemBounds.adjusted(4, 4, -4, -4).size().toSize(), Qt::KeepAspectRatio);
        reader.setScaledSize(size);
        const QImage image = reader.read();
        const qint64 ns = timer.nsecsElapsed();
        // -1 marks a failed decode, so callers must check the sign before adding the time to a
        // total.
        return image.isNull() ? -1 : ns;
    }

    // Members are destroyed in reverse order, so the directory, declared first, is removed only
    // after the manager and database handles are gone.
    QTemporaryDir dir;
    std::unique_ptr<docstore::Manager> manager;
    std::shared_ptr<docstore::Database> database;
    std::shared_ptr<docstore::ModelFactory> factory;
    std::shared_ptr<QVForm> form;
    std::shared_ptr<QVField> field;
    std::shared_ptr<QVFormEntry> record;
    QByteArray jpeg;
};

MediaStore& mediaStore()
{
    static MediaStore store;
    return store;
}

// Beginning and ending the painter are counted along with the item's own painting.
qint64 mediaPaint(PhotoFieldLayoutItem& item, QImage& canvas)
{
    QElapsedTimer timer;
    timer.start();
    QPainter painter(&canvas);
    item.paint(painter, {});
    painter.end();
    return timer.nsecsElapsed();
}

void BM_PhotoItemFirstPaintAgainstOneDecode(benchmark::State& state)
{
    MediaStore& store = mediaStore();
    QImage canvas(260, 200, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        // Making the item stays out of the library's reported time. That time still includes paint
        // and decode together, so the ratio is built from the separately returned nanoseconds.
        state.PauseTiming();
        auto item = store.freshItem();
        state.ResumeTiming();
        const qint64 paintNs = mediaPaint(*item, canvas);
        const qint64 decodeNs = store.decodeOnce();
        // A count of exactly 1 proves that this paint did the decoding itself. The check comes
        // before the sums, so a failed iteration adds nothing to them.
        if (decodeNs < 0 || item->paintDecodeCount() != 1) {
            state.SkipWithError("the picture was not decoded");
            return;
        }
        g_mediaFirst.oursNs += paintNs;
        g_mediaFirst.baselineNs += decodeNs;
        ++g_mediaFirst.runs;
    }
    if (g_mediaFirst.baselineNs > 0)
        state.counters["ratio_first_paint_vs_decode"] = double(g_mediaFirst.oursNs) / double(g_mediaFirst.baselineNs);
}
BENCHMARK(BM_PhotoItemFirstPaintAgainstOneDecode)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_PhotoItemRepaintAgainstOneDecode(benchmark::State& state)
{
    MediaStore& store = mediaStore();
    QImage canvas(260, 200, QImage::Format_ARGB32_Premultiplied);
    auto item = store.freshItem();
    // This untimed paint takes the one decode, leaving only repaints in the loop.
    mediaPaint(*item, canvas);
    for (auto _ : state) {
        const qint64 paintNs = mediaPaint(*item, canvas);
        const qint64 decodeNs = store.decodeOnce();
        if (decodeNs < 0) {
            state.SkipWithError("the picture was not decoded");
            return;
        }
        g_mediaRepaint.oursNs += paintNs;
        g_mediaRepaint.baselineNs += decodeNs;
        ++g_mediaRepaint.runs;
    }
    // The count still includes the paint before the loop, so 1 means that none of the repaints
    // decoded again.
    if (item->paintDecodeCount() != 1)
        state.SkipWithError("a repaint decoded the picture again");
    if (g_mediaRepaint.baselineNs > 0)
        state.counters["ratio_repaint_vs_decode"] = double(g_mediaRepaint.oursNs) / double(g_mediaRepaint.baselineNs);
}
BENCHMARK(BM_PhotoItemRepaintAgainstOneDecode)->Unit(benchmark::kMillisecond)->Iterations(10);

void mediaPrintRatio(const char* what, const MediaTotals& totals, double goal)
{
    // With no recorded run the divisions below would be by zero, so a line saying so is printed
    // instead.
    if (totals.runs == 0 || totals.baselineNs <= 0) {
        std::printf("%s: not measured\n", what);
        return;
    }
    // Nanoseconds become mean milliseconds: 50,000,000 ns over 10 runs prints as 5.00 ms, and
    // against a baseline of 4.00 ms the ratio is 1.250. The goal is only printed, not enforced.
    const double ours = double(totals.oursNs) / totals.runs / 1e6;
    const double baseline = double(totals.baselineNs) / totals.runs / 1e6;
    std::printf("%s: %.2f ms / %.2f ms, ours / baseline = %.3f (goal <= %.2f)\n", what, ours, baseline,
                ours / baseline, goal);
}

} // namespace

int main(int argc, char** argv)
{
    // QApplication chooses its platform plugin while being constructed, so the defaults have to be
    // set first.
    bench::useOffscreenDefaults();
    QApplication app(argc, argv);
    LayoutItemFactory::registerMediaItems();
    bench::runBenchmarks(argc, argv);
    // The totals are filled by the benchmarks, so the summaries can only come after the run.
    mediaPrintRatio("photo item, first paint of a 6000 x 4000 JPEG / one scaled decode", g_mediaFirst, 1.2);
    mediaPrintRatio("photo item, repaint / one scaled decode", g_mediaRepaint, 0.05);
    std::fflush(stdout);
    return 0;
}
