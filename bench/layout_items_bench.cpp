// Items coming onto a layout in the designer, each against writing the same documents in one
// store transaction (createDocument + putProperties of the stored properties):
// - dropping 100 fields of the form onto an empty layout (a drop event carrying the fields'
//   drag data: 100 field items with 100 labels, saved and numbered in one transaction, one undo
//   step) against writing those 200 documents;
// - pasting 100 copied items (50 field items and their 50 labels) into the layout they were
//   copied from, through the clipboard, against writing the 100 documents the paste made.
//
// Run offscreen: QT_QPA_PLATFORM=offscreen ./build/bench/layout_items_bench

#include "BenchSupport.h"

#include "layout/LayoutDisplayView.h"
#include "layout/LayoutItemViewList.h"
#include "layoutitems/LayoutItemFactory.h"
#include "layoutitems/LayoutItemView.h"
#include "model/QVField.h"
#include "model/QVForm.h"
#include "model/QVFormLayout.h"
#include "model/QVLayoutItem.h"
#include "model/QVModelClasses.h"

#include "docstore/Database.h"
#include "docstore/Document.h"
#include "docstore/Manager.h"
#include "docstore/model/ModelFactory.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QMimeData>
#include <QtCore/QTemporaryDir>
#include <QtGui/QClipboard>
#include <QtGui/QDropEvent>
#include <QtGui/QGuiApplication>
#include <QtGui/QUndoStack>
#include <QtWidgets/QApplication>

#include <cstdio>
#include <ctime>
#include <numeric>

#include <sqlite3.h>

namespace {

constexpr int kItemsFields = 100;
constexpr int kItemsCopied = 100;
const QSizeF kItemsPage(612, 2400);

struct ItemsTotals
{
    qint64 oursNs = 0;
    qint64 baselineNs = 0;
    // This thread's processor time on each side: the baseline's disk syncs swing its wall time
    // by milliseconds, and the work each side does is compared without them.
    qint64 oursCpuNs = 0;
    qint64 baselineCpuNs = 0;
    int runs = 0;
};

qint64 itemsThreadCpuNs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}
ItemsTotals g_itemsDrop, g_itemsPaste;

struct ItemsStore
{
    ItemsStore()
    {
        manager = std::make_unique<docstore::Manager>(dir.path() + QStringLiteral("/Bench.quorvel"));
        database = manager->databaseNamed(QStringLiteral("db-0123456789abcdef0123456789abcdef"), {});
        factory = docstore::ModelFactory::forDatabase(database);
        registerModelClasses(*factory);
        form = factory->newModel<QVForm>();
        form->setName(QStringLiteral("Contacts"));
        for (int i = 0; i < kItemsFields; ++i) {
            auto field = factory->newModel<QVField>();
            field->setFieldType(QStringLiteral("text"));
            field->setName(QStringLiteral("Field %1").arg(i + 1));
            field->setForm(form);
            form->addField(field);
            fieldIDs.append(field->documentID());
        }
        QVBaseModel::saveAllModelsInDatabase(database);
    }

    // A stored, empty layout of the form on a fresh designer canvas.
    std::unique_ptr<LayoutDisplayView> emptyCanvas()
    {
        auto layout = factory->newModel<QVFormLayout>();
        layout->setForm(form);
        layout->save();
        // Opening a layout reads its items to make their views; the drop then starts from
        // that list rather than querying the store in the middle of the gesture.
        layout->layoutItems();
        auto canvas = std::make_unique<LayoutDisplayView>();
        canvas->resize(700, 900);
        canvas->setTheLayout(layout);
        canvas->setPageSize(kItemsPage);
        canvas->setLayoutItemViews({});
        canvas->setDesignMode(true);
        return canvas;
    }

    // The stored properties of the canvas's items, without the store's own keys: what a plain
    // write of the same documents puts.
    QList<QVariantMap> storedItems(const LayoutDisplayView& canvas, const QList<int>& rows)
    {
        QList<QVariantMap> all;
        for (int row : rows) {
            QVariantMap properties =
                database->document(canvas.layoutItemViews()->at(row)->layoutItem()->documentID())->userProperties();
            properties.removeIf([](const auto& it) { return it.key().startsWith(u'_'); });
            all.append(properties);
        }
        return all;
    }

    // Folds the write-ahead log into the file, outside the timings. SQLite does this itself in
    // the commit that takes the log past its threshold; back to back, that lands on ours, the
    // baseline or the untimed undo by chance, and its disk sync swings one run's figure by
    // tens of milliseconds. Each side is timed from a folded log, so neither pays for pages
    // the other wrote.
    void foldLog() const
    {
        sqlite3* db = nullptr;
        if (sqlite3_open_v2(database->path().toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr) ==
            SQLITE_OK)
            sqlite3_exec(db, "PRAGMA wal_checkpoint(PASSIVE)", nullptr, nullptr, nullptr);
        sqlite3_close(db);
    }

    // The baseline: the same documents written afresh in one transaction.
    qint64 writeDocuments(const QList<QVariantMap>& documents, qint64* cpuNs)
    {
        QElapsedTimer timer;
        const qint64 cpuStart = itemsThreadCpuNs();
        timer.start();
        const bool written = database->inTransaction([&] {
            for (const QVariantMap& properties : documents) {
                if (!database->createDocument()->putProperties(properties))
                    return false;
            }
            return true;
        });
        const qint64 ns = timer.nsecsElapsed();
        *cpuNs = itemsThreadCpuNs() - cpuStart;
        return written ? ns : -1;
    }

    QTemporaryDir dir;
    std::unique_ptr<docstore::Manager> manager;
    std::shared_ptr<docstore::Database> database;
    std::shared_ptr<docstore::ModelFactory> factory;
    std::shared_ptr<QVForm> form;
    QStringList fieldIDs;
};

ItemsStore& itemsStore()
{
    static ItemsStore store;
    return store;
}

// What the fields list puts on the drag when it starts, before anything reaches the canvas.
void itemsFieldsDrag(QMimeData& data, const QStringList& ids)
{
    data.setData(LayoutDisplayView::fieldsMimeType(), LayoutDisplayView::fieldsDragData(ids, QPoint(10, 5)));
}

// Drags the fields onto the canvas and drops them, as the fields list's drag does. The
// application hands a drop only to the widget that took the drag's entry.
bool itemsDropFields(LayoutDisplayView& canvas, QMimeData& data)
{
    QDragEnterEvent enter(QPoint(200, 40), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&canvas, &enter);
    if (!enter.isAccepted())
        return false;
    QDropEvent drop(QPointF(200, 40), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&canvas, &drop);
    // The new items' deferred edit state is part of the drop's work.
    QCoreApplication::processEvents();
    return drop.isAccepted();
}

void BM_DropFieldsAgainstTransactionWrite(benchmark::State& state)
{
    ItemsStore& store = itemsStore();
    QElapsedTimer timer;
    for (auto _ : state) {
        state.PauseTiming();
        auto canvas = store.emptyCanvas();
        QMimeData drag;
        itemsFieldsDrag(drag, store.fieldIDs);
        store.foldLog();
        state.ResumeTiming();
        const qint64 cpuStart = itemsThreadCpuNs();
        timer.start();
        const bool dropped = itemsDropFields(*canvas, drag);
        const qint64 dropNs = timer.nsecsElapsed();
        const qint64 dropCpuNs = itemsThreadCpuNs() - cpuStart;
        state.PauseTiming();
        const int made = canvas->layoutItemViews()->count();
        if (!dropped || made != 2 * kItemsFields) {
            state.SkipWithError("the drop did not make a field item and a label per field");
            return;
        }
        QList<int> rows(made);
        std::iota(rows.begin(), rows.end(), 0);
        const QList<QVariantMap> documents = store.storedItems(*canvas, rows);
        store.foldLog();
        state.ResumeTiming();
        qint64 writeCpuNs = 0;
        const qint64 writeNs = store.writeDocuments(documents, &writeCpuNs);
        if (writeNs < 0) {
            state.SkipWithError("the baseline write failed");
            return;
        }
        g_itemsDrop.oursNs += dropNs;
        g_itemsDrop.baselineNs += writeNs;
        g_itemsDrop.oursCpuNs += dropCpuNs;
        g_itemsDrop.baselineCpuNs += writeCpuNs;
        ++g_itemsDrop.runs;
    }
    if (g_itemsDrop.baselineNs > 0)
        state.counters["ratio_drop_vs_write"] = double(g_itemsDrop.oursNs) / double(g_itemsDrop.baselineNs);
}
BENCHMARK(BM_DropFieldsAgainstTransactionWrite)->Unit(benchmark::kMillisecond)->Iterations(30);

void BM_PasteItemsAgainstTransactionWrite(benchmark::State& state)
{
    ItemsStore& store = itemsStore();
    // 50 fields with their labels make the 100 items copied.
    auto canvas = store.emptyCanvas();
    QMimeData drag;
    itemsFieldsDrag(drag, store.fieldIDs.mid(0, kItemsCopied / 2));
    if (!itemsDropFields(*canvas, drag) ||
        canvas->layoutItemViews()->count() != kItemsCopied) {
        state.SkipWithError("the items to copy could not be made");
        return;
    }
    canvas->undoStack()->clear();
    canvas->selectAll();
    if (!canvas->copySelection()) {
        state.SkipWithError("the items could not be copied");
        return;
    }
    QList<int> pastedRows(kItemsCopied);
    std::iota(pastedRows.begin(), pastedRows.end(), 0);
    QElapsedTimer timer;
    for (auto _ : state) {
        const qint64 cpuStart = itemsThreadCpuNs();
        timer.start();
        const bool pasted = canvas->paste();
        QCoreApplication::processEvents();
        const qint64 pasteNs = timer.nsecsElapsed();
        const qint64 pasteCpuNs = itemsThreadCpuNs() - cpuStart;
        state.PauseTiming();
        if (!pasted || canvas->layoutItemViews()->count() != 2 * kItemsCopied) {
            state.SkipWithError("the paste did not bring the copied items");
            return;
        }
        const QList<QVariantMap> documents = store.storedItems(*canvas, pastedRows);
        store.foldLog();
        state.ResumeTiming();
        qint64 writeCpuNs = 0;
        const qint64 writeNs = store.writeDocuments(documents, &writeCpuNs);
        state.PauseTiming();
        // Back to the 100 originals for the next paste.
        canvas->undoStack()->undo();
        canvas->undoStack()->clear();
        QCoreApplication::processEvents();
        store.foldLog();
        state.ResumeTiming();
        if (writeNs < 0) {
            state.SkipWithError("the baseline write failed");
            return;
        }
        g_itemsPaste.oursNs += pasteNs;
        g_itemsPaste.baselineNs += writeNs;
        g_itemsPaste.oursCpuNs += pasteCpuNs;
        g_itemsPaste.baselineCpuNs += writeCpuNs;
        ++g_itemsPaste.runs;
    }
    if (g_itemsPaste.baselineNs > 0)
        state.counters["ratio_paste_vs_write"] = double(g_itemsPaste.oursNs) / double(g_itemsPaste.baselineNs);
}
BENCHMARK(BM_PasteItemsAgainstTransactionWrite)->Unit(benchmark::kMillisecond)->Iterations(30);

void itemsPrintRatio(const char* what, const ItemsTotals& totals, double goal)
{
    if (totals.runs == 0 || totals.baselineNs <= 0) {
        std::printf("%s: not measured\n", what);
        return;
    }
    const double ours = double(totals.oursNs) / totals.runs / 1e6;
    const double baseline = double(totals.baselineNs) / totals.runs / 1e6;
    std::printf("%s: %.2f ms / %.2f ms, ours / baseline = %.2f (goal <= %.1f)\n", what, ours, baseline,
                ours / baseline, goal);
    if (totals.baselineCpuNs > 0)
        std::printf("  processor time of this thread: %.2f ms / %.2f ms, ours / baseline = %.2f\n",
                    double(totals.oursCpuNs) / totals.runs / 1e6, double(totals.baselineCpuNs) / totals.runs / 1e6,
                    double(totals.oursCpuNs) / double(totals.baselineCpuNs));
}

} // namespace

int main(int argc, char** argv)
{
    bench::useOffscreenDefaults();
    QApplication app(argc, argv);
    LayoutItemFactory::registerDrawingObjects();
    LayoutItemFactory::registerFieldItems();
    bench::runBenchmarks(argc, argv);
    itemsPrintRatio("dropping 100 fields with labels / writing the 200 documents in one transaction", g_itemsDrop,
                    1.5);
    itemsPrintRatio("pasting 100 copied items / writing the 100 documents in one transaction", g_itemsPaste, 1.5);
    std::fflush(stdout);
    return 0;
}
