// The record list over a 100,000-record, 20-field form: opening the form in the list up to the
// grid's first paint, against running the form's records query for the same rows on the same
// store (goal: within 1.5x); and the list's heap per record between a 10,000- and a
// 100,000-record form, against the bytes of a record's identifier and key (goal: within 2x).
//
// Run offscreen: QT_QPA_PLATFORM=offscreen QV_KEYCHAIN=memory ./build-bench/bench/record_list_open_bench

#include "BenchSupport.h"

#include "base/CommandRegistry.h"
#include "base/DocumentsFolder.h"
#include "base/QVDatabaseDocument.h"
#include "base/QVDocumentController.h"
#include "base/QVSelection.h"
#include "grid/SGTableGrid.h"
#include "model/QVField.h"
#include "model/QVForm.h"
#include "model/QVFormEntry.h"
#include "recordlist/FormEntryListViewController.h"
#include "utilities/QVKeychainUtils.h"

#include "docstore/Database.h"
#include "docstore/Document.h"
#include "docstore/Query.h"
#include "docstore/View.h"
#include "docstore/model/ModelFactory.h"

#include <benchmark/benchmark.h>

#include <QtCore/QTemporaryDir>
#include <QtCore/QUrl>
#include <QtGui/QImage>
#include <QtWidgets/QAbstractScrollArea>
#include <QtWidgets/QApplication>
#include <QtWidgets/QWidget>

#include <malloc.h>

namespace {

// Five of these are number fields, those where f % 4 is 1 (f = 1, 5, 9, 13, 17); the other fifteen
// are text.
constexpr int kFields = 20;

// One store shared by all three benchmarks, since filling 110,000 records is far too slow to
// repeat. The destructor closes the open documents first; the members then go in reverse order, so
// the forms and the document are released before the temporary folder is removed.
struct Store
{
    Store()
    {
        // The folder override and the keychain entry are process-wide and are put in place before
        // the document is created, so the document starts out with them.
        DocumentsFolder::setOverride(QUrl::fromLocalFile(dir.path()));
        QVKeychainUtils::setPassword(QStringLiteral("11111111-2222-3333-4444-555555555555"),
                                     QVKeychainUtils::appService,
                                     QVKeychainUtils::appUUIDAccount);
        const QUrl url = QUrl::fromLocalFile(dir.filePath(QStringLiteral("Bench.quorvel")));
        document = QVDatabaseDocument::initWithFileURL(url);
        document->saveToURL(url, [](const QVError& error) {
            if (error.isSet()) {
                fprintf(stderr, "%s\n", qPrintable(error.description()));
                abort();
            }
        });
        FormEntryListViewController::setThumbnailFolderOverride(dir.filePath(QStringLiteral("caches")));
        small = makeForm(QStringLiteral("Small"), 10000);
        large = makeForm(QStringLiteral("Large"), 100000);
    }

    ~Store() { QVDocumentController::shared().closeAllDocuments(); }

    // Makes a form with its fields, fills it with records and builds its records index. It needs
    // the document to be open already. The form and its fields are saved before the records, which
    // refer to them by identifier.
    std::shared_ptr<QVForm> makeForm(const QString& name, int records)
    {
        const auto factory = document->modelFactory();
        auto form = factory->newModel<QVForm>();
        form->setName(name);
        QStringList ids;
        for (int f = 0; f < kFields; ++f) {
            auto field = factory->newModel<QVField>();
            field->setFieldType(f % 4 == 1 ? QStringLiteral("number") : QStringLiteral("text"));
            field->setName(QStringLiteral("Field %1").arg(f + 1));
            field->setForm(form);
            field->setSortOrder(double(f));
            form->addField(field);
            ids.append(field->documentID());
            // The first field, a text one, becomes the form's sort field.
            if (f == 0)
                form->setToOne(QStringLiteral("sortField1"), field);
        }
        QVBaseModel::saveAllModelsInDatabase(document->currentDatabase());
        const auto db = document->currentDatabase();
        // A single transaction for all the records avoids a commit for each of them.
        db->inTransaction([&] {
            for (int i = 0; i < records; ++i) {
                QVariantMap values;
                // 7919 shares no factor with 10,000 or 100,000, so each record of a form gets a
                // different number in its text values, in an order unlike that of insertion: in
                // the small form records 0, 1 and 2 get 0, 7919 and 5838. The largest product,
                // 99,999 × 7919, still fits an int.
                for (int f = 0; f < kFields; ++f)
                    values.insert(ids[f], f % 4 == 1
                                              ? QVariant(qlonglong((i * 31 + f) % 9973))
                                              : QVariant(QStringLiteral("Value %1 of %2")
                                                             .arg((i * 7919) % records)
                                                             .arg(f)));
                // The number is padded to 28 hex digits and both form names have five letters, so
                // every identifier is 38 characters long. The two forms therefore differ in record
                // count, not in identifier size.
                const QString id = QStringLiteral("rec-%1-%2").arg(name).arg(i, 28, 16, QLatin1Char('0'));
                db->document(id)->putProperties({{QStringLiteral("type"), form->documentID()},
                                                 {QStringLiteral("form"), form->documentID()},
                                                 {QStringLiteral("values"), values}});
            }
            return true;
        });
        // The index is built once, as at the first opening; not measured.
        form->recordsQuery()->view()->updateIndex();
        return form;
    }

    QTemporaryDir dir;
    std::shared_ptr<QVDatabaseDocument> document;
    std::shared_ptr<QVForm> small;
    std::shared_ptr<QVForm> large;
};

// Built at the first call, which comes from inside a benchmark, so main has already created the
// application and registered the commands. The benchmarks call it ahead of their loops, which
// keeps the filling out of the measured time.
Store& store()
{
    static Store s;
    return s;
}

// Makes a new controller and a new selection at each call. The document and form are set before
// the selection, and the view has its size and is shown before the list is told that the selection
// changed.
std::shared_ptr<FormEntryListViewController> openList(const std::shared_ptr<QVForm>& form)
{
    auto list = FormEntryListViewController::create();
    list->setDatabaseDocument(store().document);
    list->setSelectedForm(form);
    auto selection = std::make_shared<QVSelection>();
    selection->setSelectedForm(form);
    selection->setOriginalSelectedForm(form);
    list->setSelection(selection);
    // A fixed size gives each run the same area to lay out and paint.
    list->view()->resize(1200, 700);
    list->view()->show();
    list->formSelectionChanged(selection);
    return list;
}

// Counts the bytes malloc has handed out, not the pages the process holds, so the difference
// between two calls is what was allocated in between and is still held.
size_t heapInUse()
{
    malloc_trim(0);
    return mallinfo2().uordblks;
}

// Opening the form in the list and painting the grid's first screen.
void BM_ListOpenToFirstPaint(benchmark::State& state)
{
    Store& s = store();
    for (auto _ : state) {
        auto list = openList(s.large);
        // Rendering the viewport into an image paints at once, without waiting for the event loop
        // to deliver a paint event.
        QWidget* viewport = list->theTableGrid()->viewport();
        QImage image(viewport->size(), QImage::Format_ARGB32_Premultiplied);
        viewport->render(&image);
        benchmark::DoNotOptimize(image.constBits());
        // The two counters let a reader check that the run really painted an area and loaded the
        // rows.
        state.counters["paintedWidth"] = image.width();
        state.counters["rows"] = double(list->sortedFormEntries().size());
        // Closing the list is not part of opening it, so it is left out of the time. Dropping it
        // here also makes the next iteration open a new one.
        state.PauseTiming();
        list.reset();
        state.ResumeTiming();
    }
}

// The baseline: the form's records query over the same rows.
void BM_RecordsQuery(benchmark::State& state)
{
    Store& s = store();
    for (auto _ : state) {
        // The index was built in makeForm, so this times reading the rows and not indexing them.
        auto query = s.large->recordsQuery();
        query->setMapOnly(true);
        benchmark::DoNotOptimize(query->run());
    }
}

// The list's heap per record (10,000 → 100,000 records) against a record's identifier and
// key (its UTF-16 bytes).
void BM_ListHeapPerRecord(benchmark::State& state)
{
    Store& s = store();
    double perRecord = 0;
    double keyBytes = 0;
    for (auto _ : state) {
        // Each list is measured against a heap reading taken just before it opens, and the small
        // list is dropped before the second reading.
        const size_t base = heapInUse();
        auto smallList = openList(s.small);
        const size_t withSmall = heapInUse();
        smallList.reset();
        const size_t base2 = heapInUse();
        auto largeList = openList(s.large);
        const size_t withLarge = heapInUse();
        // Taking the small list's growth from the large one's cancels what a list costs whatever
        // its length; 90,000 is the difference in records. Growths of 3,000,000 and 12,000,000
        // bytes would give 100 bytes per record.
        perRecord = (double(withLarge - base2) - double(withSmall - base)) / 90000.0;
        auto query = s.large->recordsQuery();
        query->setMapOnly(true);
        query->setLimit(1);
        const auto rows = query->run();
        // One row is enough, as the identifiers are equally long: 38 characters make 76 bytes, and
        // the first element of the key adds two bytes per character. Without a row the size is 0,
        // and the ratio below is then reported as 0 instead of dividing by it.
        keyBytes = rows && !rows->isEmpty()
                       ? double(rows->first().documentID.size() * 2 +
                                rows->first().key.toList().value(0).toString().size() * 2)
                       : 0;
    }
    state.counters["heapPerRecord"] = perRecord;
    state.counters["idAndKeyBytes"] = keyBytes;
    state.counters["ratio"] = keyBytes > 0 ? perRecord / keyBytes : 0;
}

} // namespace

// Fixed iteration counts keep the library from choosing its own for these slow runs.
BENCHMARK(BM_RecordsQuery)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ListOpenToFirstPaint)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ListHeapPerRecord)->Unit(benchmark::kMillisecond)->Iterations(1);

int main(int argc, char** argv)
{
    // Comes before the QApplication, which picks its platform plugin while it is constructed.
    bench::useOffscreenDefaults();
    QApplication app(argc, argv);
    CommandRegistry::registerStandardCommands();
    bench::runBenchmarks(argc, argv);
    return 0;
}
