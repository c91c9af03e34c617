// Switching the document window between two forms whose stored view modes differ, so the
// workspace is made again each time: from the sidebar's selection post to
// "QVFormSelectionDidChangeNotification" delivered. A stand-in record list runs the form's
// records query, as the real list does.
//
// Ratios printed at the end:
// - a switch with 100,000 records per form against running the records query alone (<= 1.1x);
// - the shell alone (a list that runs nothing) with 100,000 records against 100 (<= 1.05x);
// - heap in use after 20 switches against after the first (within 5 %).
//
// Run offscreen: QT_QPA_PLATFORM=offscreen QV_KEYCHAIN=memory ./build/bench/workspace_bench

#include "BenchDocuments.h"
#include "BenchSupport.h"

#include "base/QVDatabaseDocument.h"
#include "base/QVDocumentController.h"
#include "base/QVSelection.h"
#include "base/QVStack.h"
#include "docstore/Database.h"
#include "docstore/Document.h"
#include "docstore/Query.h"
#include "docstore/model/ModelFactory.h"
#include "mainwindow/MainWindowController.h"
#include "base/MainWindowNotifications.h"
#include "mainwindow/sidebar/SourceListViewController.h"
#include "base/WorkspaceNotifications.h"
#include "base/WorkspacePanes.h"
#include "model/QVForm.h"
#include "utilities/QVUserDefaults.h"

#include <benchmark/benchmark.h>

#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QEvent>
#include <QtCore/QTemporaryDir>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>

#include <map>

#include <malloc.h>

namespace {

bool g_runQuery = true;
double g_listQueryMs = 0;
int g_listQueries = 0;

// The record list stand-in: runs the form's records query (every row) whenever it is given
// a form.
class QueryingList : public WorkspaceListPane
{
public:
    QueryingList() : m_view(new QLabel) {}
    ~QueryingList() override { delete m_view.data(); }
    QWidget* paneView() override { return m_view; }
    void setSelectedForm(const std::shared_ptr<QVForm>& form) override { m_form = form; }
    void setSelection(const std::shared_ptr<QVSelection>&) override { load(); }
    void formSelectionChanged(const std::shared_ptr<QVSelection>& selection) override
    {
        m_form = selection ? selection->selectedForm() : nullptr;
        load();
    }

private:
    void load()
    {
        if (!g_runQuery || !m_form)
            return;
        QElapsedTimer timer;
        timer.start();
        auto query = m_form->recordsQuery();
        if (query)
            query->setMapOnly(true);
        rows = query ? query->run().value_or(QList<docstore::QueryRow>()) : QList<docstore::QueryRow>();
        benchmark::DoNotOptimize(rows.size());
        g_listQueryMs += double(timer.nsecsElapsed()) / 1e6;
        ++g_listQueries;
    }
    QPointer<QLabel> m_view;
    std::shared_ptr<QVForm> m_form;
    QList<docstore::QueryRow> rows;
};

void drain()
{
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// A document open in its window with two forms of `records` records each; the second form
// opens in the photo grid, so every switch makes a new workspace.
struct OpenDocument
{
    explicit OpenDocument(int records)
    {
        const QUrl url = QUrl::fromLocalFile(QDir(dir.path()).filePath(QStringLiteral("Bench.quorvel")));
        {
            auto fresh = QVDatabaseDocument::initWithFileURL(url);
            fresh->saveToURL(url, [](const QVError&) {});
            const auto factory = fresh->modelFactory();
            QStringList ids;
            for (const QString& name : {QStringLiteral("A"), QStringLiteral("B")}) {
                auto form = factory->newModel<QVForm>();
                form->setName(name);
                form->save();
                ids << form->documentID();
            }
            const auto db = fresh->currentDatabase();
            const QString now = QStringLiteral("2026-12-12T03:22:18.000Z");
            for (const QString& id : ids) {
                db->inTransaction([&] {
                    for (int i = 0; i < records; ++i)
                        db->createDocument()->putProperties(
                            {{QStringLiteral("type"), id},
                             {QStringLiteral("form"), id},
                             {QStringLiteral("dateCreated"), now},
                             {QStringLiteral("dateModified"), now},
                             {QStringLiteral("values"), QVariantMap{}}});
                    return true;
                });
            }
            fresh->documentDefaults()->setObject(QStringLiteral("photo"), "selected-view-" + ids[1]);
            formIDs = ids;
            fresh->close();
        }
        QVError error;
        document = QVDocumentController::shared().makeDocWithContentsOfURL(
            url, QVDatabaseDocument::documentType, &error);
        QVDocumentController::shared().addDocument(document);
        document->makeWindowControllers();
        document->showWindows();
        drain();
        window = qobject_cast<MainWindowController*>(document->mainWindowController());
        for (const QString& id : formIDs)
            forms << document->modelFactory()->modelForDocumentID<QVForm>(id);
    }
    ~OpenDocument()
    {
        QVDocumentController::shared().closeAllDocuments();
        drain();
    }

    // One switch, as the sidebar makes it; returns once the window announced the selection.
    void switchTo(int index)
    {
        auto selection = std::make_shared<QVSelection>();
        selection->setSelectedForm(forms[index]);
        selection->setOriginalSelectedForm(forms[index]);
        document->selectionStack()->clear();
        document->selectionStack()->push(selection);
        bool announced = false;
        auto token = qv::NotificationCenter::defaultCenter().addObserver(
            nullptr, QVWorkspaceNotifications::formSelectionDidChange, static_cast<QObject*>(window),
            [&](const qv::Notification&) { announced = true; });
        qv::NotificationCenter::defaultCenter().post(QVMainWindowNotifications::formSelectionWillChange,
                                                     static_cast<QObject*>(window->sourceListViewController()));
        qv::NotificationCenter::defaultCenter().removeObserver(token);
        benchmark::DoNotOptimize(announced);
        drain(); // the replaced workspace is deleted here
    }

    QTemporaryDir dir;
    std::shared_ptr<QVDatabaseDocument> document;
    MainWindowController* window = nullptr;
    QStringList formIDs;
    QList<std::shared_ptr<QVForm>> forms;
};

std::map<int, std::unique_ptr<OpenDocument>>& documents()
{
    static std::map<int, std::unique_ptr<OpenDocument>> open;
    return open;
}

OpenDocument& documentWith(int records)
{
    auto& slot = documents()[records];
    if (!slot) {
        slot = std::make_unique<OpenDocument>(records);
        // The first visit of each form builds its stored indexes once (kept in the store);
        // the switches measured are the ones a user makes afterwards.
        slot->switchTo(0);
        slot->switchTo(1);
    }
    return *slot;
}

// The heap in use (not what the allocator keeps for later), in kB: what caches hold.
long heapInUseKB()
{
    return long(mallinfo2().uordblks / 1024);
}

std::map<std::string, double> g_seconds;
double g_firstKB = 0;
double g_afterKB = 0;

void BM_RecordsQueryAlone(benchmark::State& state)
{
    OpenDocument& doc = documentWith(int(state.range(0)));
    int i = 0;
    qsizetype count = 0;
    for (auto _ : state) {
        auto query = doc.forms[i++ % 2]->recordsQuery();
        query->setMapOnly(true);
        auto rows = query->run();
        count = rows ? rows->size() : 0;
        benchmark::DoNotOptimize(rows);
    }
    state.counters["rows"] = double(count);
}

void BM_SwitchForms(benchmark::State& state)
{
    g_runQuery = true;
    OpenDocument& doc = documentWith(int(state.range(0)));
    int i = 0;
    for (auto _ : state)
        doc.switchTo(i++ % 2);
}

void BM_SwitchShellAlone(benchmark::State& state)
{
    g_runQuery = false;
    OpenDocument& doc = documentWith(int(state.range(0)));
    int i = 0;
    for (auto _ : state)
        doc.switchTo(i++ % 2);
    g_runQuery = true;
}

void BM_MemoryAfterSwitches(benchmark::State& state)
{
    OpenDocument& doc = documentWith(100000);
    for (auto _ : state) {
        doc.switchTo(0);
        doc.switchTo(1);
        g_firstKB = double(heapInUseKB());
        for (int i = 0; i < 20; ++i)
            doc.switchTo(i % 2);
        g_afterKB = double(heapInUseKB());
    }
    state.counters["first_kB"] = g_firstKB;
    state.counters["after_20_kB"] = g_afterKB;
}

} // namespace

BENCHMARK(BM_RecordsQueryAlone)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SwitchForms)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SwitchShellAlone)->Arg(100)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemoryAfterSwitches)->Iterations(1)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    qputenv("QV_KEYCHAIN", "memory");
    QApplication app(argc, argv);
    bench::prepareDocumentWindows();
    for (QVViewMode mode : {QVViewMode::SingleColumn, QVViewMode::PhotoGrid})
        WorkspacePanes::registerListPane(mode, [](const WorkspacePaneContext&) {
            return std::make_shared<QueryingList>();
        });

    bench::TimingReporter reporter(g_seconds);
    bench::runBenchmarks(argc, argv, &reporter);

    documents().clear(); // closed while the application still runs

    const double query = g_seconds["BM_RecordsQueryAlone/100000"];
    const double switching = g_seconds["BM_SwitchForms/100000"];
    const double shellSmall = g_seconds["BM_SwitchShellAlone/100"];
    const double shellLarge = g_seconds["BM_SwitchShellAlone/100000"];
    if (query > 0 && switching > 0)
        std::printf("switch with 100,000 records / records query alone: %.2fx (target <= 1.1x)\n",
                    switching / query);
    if (shellSmall > 0 && shellLarge > 0)
        std::printf("shell alone, 100,000 / 100 records: %.2fx (target <= 1.05x)\n",
                    shellLarge / shellSmall);
    if (g_firstKB > 0)
        std::printf("heap in use after 20 switches / after the first: %.3fx (target <= 1.05x)\n",
                    g_afterKB / g_firstKB);
    if (g_listQueries > 0)
        std::printf("records query inside a switch: %.1f ms on average over %d\n",
                    g_listQueryMs / g_listQueries, g_listQueries);
    std::fflush(stdout);
    return 0;
}
