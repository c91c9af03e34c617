// The database document over 100,000 records in four forms of two categories:
// - opening it to a usable window (the document controller's open to the first idle turn of
//   the event loop after the window shows, every index current) against opening the bare
//   store with docstore::Manager and reading its forms and categories views into models
//   (<= 2x), and against the same forms holding 1,000 records (<= 1.2x: nothing at open may
//   walk the records). The second ratio is taken from the two sizes opened in turn
//   (BM_OpenDocumentInTurn), medians of single opens, so that both meet the same load on the
//   machine; runs one after the other differ by 10-15 % on a busy machine;
// - the document's search across forms for a term matching 1,000 records against the bare
//   full-text query with prefetch (<= 1.5x); also the same search repeated, whose records
//   are still listed.
// Ratios are printed at the end.
//
// Run offscreen: QT_QPA_PLATFORM=offscreen ./build-rel/bench/document_bench

#include "BenchDocuments.h"
#include "BenchSupport.h"

#include "base/QVDatabaseDocument.h"
#include "base/QVDocumentController.h"
#include "base/QVSelection.h"
#include "base/QVStack.h"
#include "utilities/QVUserDefaults.h"
#include "model/QVCategory.h"
#include "model/QVDocumentViews.h"
#include "model/QVField.h"
#include "model/QVForm.h"
#include "model/QVModelClasses.h"

#include "docstore/Database.h"
#include "docstore/Document.h"
#include "docstore/Manager.h"
#include "docstore/Query.h"
#include "docstore/model/ModelFactory.h"

#include <benchmark/benchmark.h>

#include <QtCore/QAbstractEventDispatcher>
#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QEventLoop>
#include <QtCore/QStandardPaths>
#include <QtCore/QTemporaryDir>
#include <QtWidgets/QApplication>

#include <algorithm>
#include <array>
#include <cstdio>
#include <map>
#include <vector>

namespace {

constexpr int kForms = 4;
// Each matches 1,000 of 100,000 records, none of the other's.
const QString kTerms[] = {QStringLiteral("w7q"), QStringLiteral("w8q")};

// Runs the event loop until it is about to wait for new events: the first idle turn.
void runUntilIdle()
{
    QEventLoop loop;
    QObject::connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock,
                     &loop, &QEventLoop::quit);
    loop.exec();
}

// A document package with four forms (two per category), each with one text field, and
// `records` records shared evenly among them. 1 record in 100 holds the word "w7q", another
// "w8q".
struct Package
{
    // `onForm`: the document reopens on its first form, selected when it last closed, so its
    // records are listed at opening.
    explicit Package(int records, bool onForm = false)
    {
        url = QUrl::fromLocalFile(QDir(dir.path()).filePath(QStringLiteral("Bench.quorvel")));
        auto fresh = QVDatabaseDocument::initWithFileURL(url);
        fresh->saveToURL(url, [](const QVError&) {});
        documentID = fresh->documentID();
        const auto factory = fresh->modelFactory();
        QList<std::shared_ptr<QVCategory>> categories;
        for (int c = 0; c < 2; ++c) {
            auto category = factory->newModel<QVCategory>();
            category->setName(QStringLiteral("Category %1").arg(c));
            category->setSortOrder(c);
            category->save();
            categories << category;
        }
        QStringList formIDs, fieldIDs;
        for (int f = 0; f < kForms; ++f) {
            auto form = factory->newModel<QVForm>();
            form->setName(QStringLiteral("Form %1").arg(f));
            form->setFormCategory(categories[f % 2]);
            auto field = factory->newModel<QVField>();
            field->setFieldType(QStringLiteral("text"));
            field->setName(QStringLiteral("Note"));
            field->setForm(form);
            form->addField(field);
            QVBaseModel::saveAllModelsInDatabase(fresh->currentDatabase());
            formIDs << form->documentID();
            fieldIDs << field->documentID();
        }
        const auto db = fresh->currentDatabase();
        const QString now = QStringLiteral("2026-12-12T03:22:18.000Z");
        db->inTransaction([&] {
            for (int i = 0; i < records; ++i) {
                const int f = i % kForms;
                db->document(QStringLiteral("rec-%1").arg(i, 32, 16, QLatin1Char('0')))
                    ->putProperties({{QStringLiteral("type"), formIDs[f]},
                                     {QStringLiteral("form"), formIDs[f]},
                                     {QStringLiteral("dateCreated"), now},
                                     {QStringLiteral("dateModified"), now},
                                     {QStringLiteral("values"),
                                      QVariantMap{{fieldIDs[f], QStringLiteral("note w%1q beta %2")
                                                                    .arg((i / kForms) % 100)
                                                                    .arg(i)}}}});
            }
            return true;
        });
        fresh->close();
        // Brings every index the opening reads up to date, and the full-text index.
        open();
        const auto opened = QVDocumentController::shared().documentForURL(url);
        opened->recordsForSearchTerm(kTerms[0]);
        if (onForm)
            opened->documentDefaults()->setObject(formIDs[0],
                                                  QStringLiteral("selected-outline-form-id"));
        close();
    }

    // The timed part: the controller's open to the first idle turn after the window shows.
    void open()
    {
        bool opened = false;
        QVDocumentController::shared().openDocumentWithContentsOfURL(
            url, true, [&](std::shared_ptr<QVDatabaseDocument> document, bool, const QVError&) {
                opened = document != nullptr;
            });
        while (!opened)
            runUntilIdle();
        runUntilIdle();
    }

    void close()
    {
        QVDocumentController::shared().closeAllDocuments();
        // The closed window is destroyed here, not in the next (timed) open.
        for (int i = 0; i < 3; ++i) {
            runUntilIdle();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }

    QTemporaryDir dir;
    QUrl url;
    QString documentID;
};

std::map<std::pair<int, bool>, std::unique_ptr<Package>>& packages()
{
    static std::map<std::pair<int, bool>, std::unique_ptr<Package>> made;
    return made;
}

Package& packageWith(int records, bool onForm = false)
{
    auto& slot = packages()[{records, onForm}];
    if (!slot)
        slot = std::make_unique<Package>(records, onForm);
    return *slot;
}

std::map<std::string, double> g_seconds;

void BM_OpenBareStore(benchmark::State& state)
{
    Package& package = packageWith(int(state.range(0)));
    qsizetype models = 0;
    for (auto _ : state) {
        docstore::Manager manager(package.url.toLocalFile());
        {
            auto db = manager.databaseNamed(package.documentID);
            auto factory = docstore::ModelFactory::forDatabase(db);
            registerModelClasses(*factory);
            QList<std::shared_ptr<QVBaseModel>> loaded;
            auto categories = QVDocumentViews::categoriesQuery(db);
            for (const auto& row : categories->run().value_or(QList<docstore::QueryRow>()))
                if (auto category = factory->modelForDocumentID<QVCategory>(row.documentID))
                    loaded << category;
            auto forms = QVDocumentViews::formsQuery(db);
            forms->setMapOnly(true);
            for (const auto& row : forms->run().value_or(QList<docstore::QueryRow>()))
                if (auto form = factory->modelForDocumentID<QVForm>(row.documentID))
                    loaded << form;
            models = loaded.size();
            benchmark::DoNotOptimize(loaded);
        }
        manager.close();
    }
    state.counters["models"] = double(models);
}

void BM_OpenDocument(benchmark::State& state)
{
    Package& package = packageWith(int(state.range(0)));
    for (auto _ : state) {
        package.open();
        state.PauseTiming();
        package.close();
        state.ResumeTiming();
    }
}

double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// The records the selected form lists (-1: no form selected).
qsizetype openFormListed(QVDatabaseDocument& document)
{
    const auto selection = document.selectionStack()->lastObject();
    const auto form = selection ? selection->selectedForm() : nullptr;
    return form ? qsizetype(selection->recordCount()) : -1;
}

double g_inTurnRatio = 0;
double g_onFormRatio = 0;

// 1,000 and 100,000 records opened in turn, the first of the two changing every iteration;
// each open is timed alone. The ratio is that of the medians. Argument 1: both reopen on their
// first form.
void BM_OpenDocumentInTurn(benchmark::State& state)
{
    const bool onForm = state.range(0) != 0;
    Package& small = packageWith(1000, onForm);
    Package& large = packageWith(100000, onForm);
    std::vector<double> smallSeconds, largeSeconds;
    bool smallFirst = true;
    for (auto _ : state) {
        double iteration = 0;
        for (Package* package : smallFirst ? std::array{&small, &large} : std::array{&large, &small}) {
            QElapsedTimer timer;
            timer.start();
            package->open();
            const double seconds = double(timer.nsecsElapsed()) / 1e9;
            package->close();
            (package == &small ? smallSeconds : largeSeconds).push_back(seconds);
            iteration += seconds;
        }
        smallFirst = !smallFirst;
        state.SetIterationTime(iteration);
    }
    const double smallMedian = median(smallSeconds);
    const double largeMedian = median(largeSeconds);
    state.counters["1000_ms"] = smallMedian * 1e3;
    state.counters["100000_ms"] = largeMedian * 1e3;
    const double ratio = smallMedian > 0 ? largeMedian / smallMedian : 0;
    (onForm ? g_onFormRatio : g_inTurnRatio) = ratio;
    state.counters["ratio"] = ratio;
    if (onForm) {
        const auto document = (large.open(), QVDocumentController::shared().documentForURL(large.url));
        state.counters["listed"] = document ? double(openFormListed(*document)) : -1;
        large.close();
    }
}

// The document open, untimed, for the searches.
struct OpenForSearch
{
    explicit OpenForSearch(Package& package) : package(package)
    {
        package.open();
        document = QVDocumentController::shared().documentForURL(package.url);
    }
    ~OpenForSearch() { package.close(); }
    Package& package;
    std::shared_ptr<QVDatabaseDocument> document;
};

// The bare full-text query with prefetch, two terms in turn; `readsKeys` false leaves out the
// matched texts (the full-text keys).
void runFullTextQuery(benchmark::State& state, bool readsKeys)
{
    OpenForSearch open(packageWith(int(state.range(0))));
    qsizetype rows = 0;
    int i = 0;
    for (auto _ : state) {
        auto query =
            QVDocumentViews::fullTextQuery(open.document->currentDatabase(), kTerms[i++ % 2]);
        query->setPrefetch(true);
        query->setReadsKeys(readsKeys);
        const auto result = query->run();
        rows = result ? result->size() : -1;
        benchmark::DoNotOptimize(result);
    }
    state.counters["rows"] = double(rows);
}

void BM_FullTextQueryWithPrefetch(benchmark::State& state)
{
    runFullTextQuery(state, true);
}

// The same query as the search runs it: without the matched texts, which the search never
// shows. The query above, which reads them, stays the stated baseline; both ratios are printed.
void BM_FullTextQueryWithPrefetchNoKeys(benchmark::State& state)
{
    runFullTextQuery(state, false);
}

// Two terms in turn, so every search makes its records' models (and lets the last ones go).
void BM_DocumentSearch(benchmark::State& state)
{
    OpenForSearch open(packageWith(int(state.range(0))));
    qsizetype records = 0;
    int i = 0;
    for (auto _ : state) {
        const QVariantList result = open.document->recordsForSearchTerm(kTerms[i++ % 2]);
        records = open.document->recordsWithoutSections().size();
        benchmark::DoNotOptimize(result);
    }
    state.counters["records"] = double(records);
}

// The same term again, as typing refines a search: the records listed keep their models.
void BM_DocumentSearchAgain(benchmark::State& state)
{
    OpenForSearch open(packageWith(int(state.range(0))));
    qsizetype records = 0;
    for (auto _ : state) {
        const QVariantList result = open.document->recordsForSearchTerm(kTerms[0]);
        records = open.document->recordsWithoutSections().size();
        benchmark::DoNotOptimize(result);
    }
    state.counters["records"] = double(records);
}

} // namespace

BENCHMARK(BM_OpenBareStore)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenDocument)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenDocumentInTurn)->Arg(0)->Arg(1)->UseManualTime()->MinTime(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FullTextQueryWithPrefetch)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FullTextQueryWithPrefetchNoKeys)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DocumentSearch)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DocumentSearchAgain)->Arg(100000)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    // Settings and recent documents go to a home of the run's own.
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + "/.config").toUtf8());
    qputenv("XDG_DATA_HOME", (home.path() + "/.local/share").toUtf8());
    qputenv("XDG_CACHE_HOME", (home.path() + "/.cache").toUtf8());
    qputenv("QV_KEYCHAIN", "memory");
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QStandardPaths::setTestModeEnabled(true);
    bench::prepareDocumentWindows();

    bench::TimingReporter reporter(g_seconds);
    bench::runBenchmarks(argc, argv, &reporter);
    packages().clear(); // removed while the application still runs

    const double bare = g_seconds["BM_OpenBareStore/100000"];
    const double small = g_seconds["BM_OpenDocument/1000"];
    const double large = g_seconds["BM_OpenDocument/100000"];
    const double query = g_seconds["BM_FullTextQueryWithPrefetch/100000"];
    const double queryNoKeys = g_seconds["BM_FullTextQueryWithPrefetchNoKeys/100000"];
    const double search = g_seconds["BM_DocumentSearch/100000"];
    const double again = g_seconds["BM_DocumentSearchAgain/100000"];
    if (bare > 0 && large > 0)
        std::printf("open with 100,000 records / bare store and forms: %.2fx (target <= 2x)\n",
                    large / bare);
    if (g_inTurnRatio > 0)
        std::printf("open with 100,000 records / with 1,000, opened in turn: %.2fx "
                    "(target <= 1.2x)\n",
                    g_inTurnRatio);
    else if (small > 0 && large > 0)
        std::printf("open with 100,000 records / with 1,000: %.2fx (target <= 1.2x)\n",
                    large / small);
    if (g_onFormRatio > 0)
        std::printf("reopening on a form, 100,000 records / 1,000, in turn: %.2fx "
                    "(target <= 1.2x)\n",
                    g_onFormRatio);
    if (query > 0 && search > 0)
        std::printf("search of 1,000 in 100,000 / full-text query with prefetch: %.2fx "
                    "(target <= 1.5x)\n",
                    search / query);
    if (queryNoKeys > 0 && search > 0)
        std::printf("search of 1,000 in 100,000 / the same query without the matched texts: "
                    "%.2fx\n",
                    search / queryNoKeys);
    if (query > 0 && again > 0)
        std::printf("the same search again / full-text query with prefetch: %.2fx\n",
                    again / query);
    std::fflush(stdout);
    return 0;
}
