// The Fields tab of the form inspector over a form of 500 fields, against Qt doing the same
// with the same names:
// - opening the tab (list, filter, property area), against a plain QListView over a
//   QStringListModel of the names (<= 2x);
// - one filter keystroke, against a QSortFilterProxyModel filtering the names (<= 1.5x);
// - Ctrl+Down on the middle field (move, renumber, write back, save), against writing the two
//   changed fields' sort orders directly and saving them (<= 1.5x).
//
// Nothing is painted on either side.
//
// Run offscreen: QT_QPA_PLATFORM=offscreen QV_KEYCHAIN=memory ./build/bench/form_designer_bench

#include "BenchSupport.h"

#include "base/QVDatabaseDocument.h"
#include "base/QVSelection.h"
#include "docstore/model/ModelFactory.h"
#include "formdesigner/inspector/FieldListModel.h"
#include "formdesigner/inspector/FieldPropertiesTabViewController.h"
#include "model/QVBaseModel.h"
#include "model/QVField.h"
#include "model/QVForm.h"

#include <benchmark/benchmark.h>

#include <QtCore/QDir>
#include <QtCore/QEvent>
#include <QtCore/QSortFilterProxyModel>
#include <QtCore/QStringListModel>
#include <QtCore/QTemporaryDir>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListView>

#include <map>
#include <memory>

namespace {

// The middle field, which the move benchmarks use, is at index 250.
constexpr int kFields = 500;

// Runs work that was queued rather than done at once. Objects given to deleteLater need the
// explicit sendPostedEvents, as processEvents alone does not delete them when no event loop is
// running. Three rounds also catch events posted while handling earlier ones.
void drain()
{
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// The document, form and selection that every benchmark here works on, together with the field
// names in list order for the plain Qt side.
struct OpenForm
{
    OpenForm()
    {
        const QUrl url = QUrl::fromLocalFile(QDir(dir.path()).filePath(QStringLiteral("Design.quorvel")));
        document = QVDatabaseDocument::initWithFileURL(url);
        document->saveToURL(url, [](const QVError&) {});
        const auto factory = document->modelFactory();
        form = factory->newModel<QVForm>();
        form->setName(QStringLiteral("Inventory"));
        static const QStringList words{QStringLiteral("Price"), QStringLiteral("Field"), QStringLiteral("Notes"),
                                       QStringLiteral("Café"), QStringLiteral("Size")};
        QVForm::FieldList fields;
        for (int i = 0; i < kFields; ++i) {
            auto field = factory->newModel<QVField>();
            field->setType(QStringLiteral("QVField"));
            field->setFieldType(QStringLiteral("text"));
            // The five words repeat, so field 7 is "Notes 7" and field 250 is "Price 250". A
            // filter for "price" keeps 100 of the 500 names.
            field->setName(QStringLiteral("%1 %2").arg(words[i % words.size()]).arg(i));
            field->setForm(form);
            field->setSortOrder(i);
            fields.append(field);
            names.append(field->name());
        }
        QVBaseModel::saveAllModelsInDatabase(document->couchDatabase());
        form->setFields(fields);
        selection = std::make_shared<QVSelection>();
        selection->setSelectedForm(form);
    }
    // Closing happens before the members are destroyed, and the directory, declared first, is
    // removed last, when the document is no longer open in it.
    ~OpenForm() { document->close(); }

    QTemporaryDir dir;
    std::shared_ptr<QVDatabaseDocument> document;
    std::shared_ptr<QVForm> form;
    std::shared_ptr<QVSelection> selection;
    QStringList names;
};

OpenForm& shared()
{
    static OpenForm open;
    return open;
}

// Makes a new tab over the shared form for the caller to own. The size equals that of the plain
// list views, so both sides lay out the same area.
std::unique_ptr<FieldPropertiesTabViewController> openTab()
{
    auto tab = std::make_unique<FieldPropertiesTabViewController>();
    tab->setSelection(shared().selection);
    tab->setDatabaseDocument(shared().document);
    tab->view()->resize(320, 600);
    return tab;
}

void BM_OpenFieldsTab(benchmark::State& state)
{
    // Builds the form before the loop starts; otherwise the first pass would include creating 500
    // fields.
    shared();
    for (auto _ : state) {
        // The tab is destroyed at the end of each pass, so a pass covers both opening and tearing
        // down, as it does for the plain list view.
        auto tab = openTab();
        benchmark::DoNotOptimize(tab->fieldsArrayController()->rowCount());
    }
}

void BM_PlainListView(benchmark::State& state)
{
    const QStringList names = shared().names;
    for (auto _ : state) {
        auto* model = new QStringListModel(names);
        QListView view;
        // The view becomes the owner of the model and deletes it when the pass ends.
        model->setParent(&view);
        view.setModel(model);
        view.resize(320, 600);
        benchmark::DoNotOptimize(model->rowCount());
    }
}

void BM_FilterKeystroke(benchmark::State& state)
{
    auto tab = openTab();
    bool flip = false;
    for (auto _ : state) {
        // Setting the text a line edit already holds signals no change, so the two texts
        // alternate. Both match the same 100 names, which keeps the passes comparable.
        tab->searchField()->setText(flip ? QStringLiteral("pric") : QStringLiteral("price"));
        flip = !flip;
    }
}

void BM_ProxyFilter(benchmark::State& state)
{
    QStringListModel source(shared().names);
    QSortFilterProxyModel proxy;
    proxy.setSourceModel(&source);
    // Needed for "price" to match names that begin with "Price".
    proxy.setFilterCaseSensitivity(Qt::CaseInsensitive);
    // With a view attached, the proxy's row changes have to be handled by a list here too, not
    // merely computed.
    QListView view;
    view.setModel(&proxy);
    view.resize(320, 600);
    bool flip = false;
    for (auto _ : state) {
        proxy.setFilterFixedString(flip ? QStringLiteral("pric") : QStringLiteral("price"));
        flip = !flip;
        benchmark::DoNotOptimize(proxy.rowCount());
    }
}

// Moves the field at 250 down to 251 and in the next pass moves it back up from there, so the
// order is restored after every second pass.
void BM_CtrlDownMiddleField(benchmark::State& state)
{
    auto tab = openTab();
    bool down = true;
    for (auto _ : state) {
        if (down)
            tab->didMoveRowsDown(tab->fieldsTableView(), {kFields / 2});
        else
            tab->didMoveRowsUp(tab->fieldsTableView(), {kFields / 2 + 1});
        down = !down;
        // Inside the timed loop, so that work the move leaves in the event queue is counted; the
        // baseline drains as well.
        drain();
    }
}

void BM_WriteTwoFields(benchmark::State& state)
{
    auto fields = shared().form->fields();
    const auto db = shared().document->couchDatabase();
    for (auto _ : state) {
        // Only this local copy of the list is reordered. Exchanging the two entries hands each
        // field the other's number, 250 for 251 and the reverse, so each pass has two changed
        // fields to save.
        std::swap(fields[kFields / 2], fields[kFields / 2 + 1]);
        fields[kFields / 2]->setSortOrder(kFields / 2);
        fields[kFields / 2 + 1]->setSortOrder(kFields / 2 + 1);
        QVBaseModel::saveAllModelsInDatabase(db);
        drain();
    }
}

// Filled through the reporter created in main and read by ratio, with the benchmark's function
// name as the key.
std::map<std::string, double> g_seconds;

void ratio(const char* what, const char* ours, const char* theirs, double target)
{
    // Looking up a name that did not run, for instance because of a filter flag, yields 0, and no
    // line is printed. With 3 for ours and 2 for theirs the line shows 1.50x. The target is only
    // printed; missing it does not change the exit code.
    const double a = g_seconds[ours];
    const double b = g_seconds[theirs];
    if (a > 0 && b > 0)
        std::printf("%s: %.2fx (target <= %.2fx)\n", what, a / b, target);
}

} // namespace

// The strings passed to ratio in main repeat these function names, so renaming a benchmark means
// changing both places.
BENCHMARK(BM_OpenFieldsTab)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainListView)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FilterKeystroke)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ProxyFilter)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CtrlDownMiddleField)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WriteTwoFields)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv)
{
    // Comes before the QApplication, which picks its platform plugin while it is being
    // constructed.
    bench::useOffscreenDefaults();
    QApplication app(argc, argv);
    bench::TimingReporter reporter(g_seconds);
    bench::runBenchmarks(argc, argv, &reporter);
    ratio("open the Fields tab / plain QListView", "BM_OpenFieldsTab", "BM_PlainListView", 2.0);
    ratio("filter keystroke / QSortFilterProxyModel", "BM_FilterKeystroke", "BM_ProxyFilter", 1.5);
    ratio("Ctrl+Down on the middle field / writing the changed fields", "BM_CtrlDownMiddleField",
          "BM_WriteTwoFields", 1.5);
    std::fflush(stdout);
    return 0;
}
