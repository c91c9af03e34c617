// The forms sidebar of a document with 500 forms in 50 categories and 1,000 saved searches,
// against Qt's own models doing the same with the same lists:
// - a rebuild of the sidebar's tree and its outline view, against filling a
//   QStandardItemModel of the same tree and resetting a QTreeView on it (<= 1.5x);
// - find-a-form (accent- and case-blind, the first match selected and shown), against a
//   QSortFilterProxyModel filtering the same tree recursively (<= 1x);
// - restoring 300 expanded items and selecting a row by identifier, against finding the same
//   items with QStandardItemModel::match and expanding them (<= 1x).
//
// Nothing is shown on either side: painting is the same Qt code for both and is left out, so
// the figures compare the sidebar's own work (models, lookups, selection) with Qt's.
//
// Run offscreen: QT_QPA_PLATFORM=offscreen QV_KEYCHAIN=memory ./build/bench/sidebar_bench

#include "BenchDocuments.h"
#include "BenchSupport.h"

#include "base/QVDatabaseDocument.h"
#include "docstore/model/ModelFactory.h"
#include "mainwindow/sidebar/QVOutlineView.h"
#include "mainwindow/sidebar/SourceListModel.h"
#include "mainwindow/sidebar/SourceListViewController.h"
#include "model/QVBaseModel.h"
#include "model/QVCategory.h"
#include "model/QVForm.h"
#include "model/QVSearch.h"
#include "utilities/QVUserDefaults.h"

#include <benchmark/benchmark.h>

#include <QtCore/QDir>
#include <QtCore/QEvent>
#include <QtCore/QSortFilterProxyModel>
#include <QtCore/QTemporaryDir>
#include <QtGui/QStandardItemModel>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QTreeView>

#include <map>
#include <memory>

namespace {

// The tree comes to 50 categories, 50 * 10 = 500 forms and 500 * 2 = 1,000 searches, so 1,550 rows
// in the standard model.
constexpr int kCategories = 50;
constexpr int kFormsPerCategory = 10;
constexpr int kSearchesPerForm = 2;
// Limits how many forms join the list of expanded items; categories are added to that list
// whatever its length.
constexpr int kExpanded = 300;

// Runs the work that was posted rather than done at once, so a benchmark calling this inside its
// timed part pays for its deferred layouts and deletions too.
void drain()
{
    // Handling one event can post others, hence several passes. Deferred deletions are sent
    // explicitly because processEvents, called outside a running event loop, leaves them queued.
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// Writes the forms document to a temporary directory, opens it again and puts a sidebar on it that
// no window shows. The benchmarks read the document, the sidebar, the identifiers to expand and
// the form to select from here.
struct OpenDocument
{
    OpenDocument()
    {
        const QUrl url = QUrl::fromLocalFile(QDir(dir.path()).filePath(QStringLiteral("Sidebar.quorvel")));
        {
            // The document that fills the file lives only in this block: it is saved, closed and
            // released before the same URL is opened again below.
            auto fresh = QVDatabaseDocument::initWithFileURL(url);
            fresh->saveToURL(url, [](const QVError&) {});
            const auto factory = fresh->modelFactory();
            static const QStringList words{QStringLiteral("Café"), QStringLiteral("Garden"),
                                           QStringLiteral("Books"), QStringLiteral("Élan"),
                                           QStringLiteral("Travel")};
            for (int c = 0; c < kCategories; ++c) {
                auto category = factory->newModel<QVCategory>();
                category->setType(QStringLiteral("QVCategory"));
                category->setName(QStringLiteral("Category %1").arg(c, 2, 10, QLatin1Char('0')));
                category->setSortOrder(c);
                for (int f = 0; f < kFormsPerCategory; ++f) {
                    // Numbers the forms across all categories: category 49, form 3 gives 49 * 10 +
                    // 3 = 493.
                    const int n = c * kFormsPerCategory + f;
                    auto form = factory->newModel<QVForm>();
                    form->setType(QStringLiteral("QVForm"));
                    // 493 % 5 is 3, so that form is named "Élan 493". Ten forms cycle through five
                    // words, so each category holds every word twice. The number is padded to
                    // three digits, as in "Café 000".
                    form->setName(QStringLiteral("%1 %2").arg(words[n % words.size()]).arg(n, 3, 10, QLatin1Char('0')));
                    form->setFormCategory(category);
                    form->setSortOrder(f);
                    for (int s = 0; s < kSearchesPerForm; ++s) {
                        auto search = factory->newModel<QVSearch>();
                        search->setType(QStringLiteral("QVSearch"));
                        search->setName(QStringLiteral("Search %1.%2").arg(n).arg(s));
                        search->setForm(form);
                        search->setSortOrder(s);
                    }
                }
            }
            // The models above are only created and filled in; this one call stores them together,
            // before the close.
            QVBaseModel::saveAllModelsInDatabase(fresh->currentDatabase());
            fresh->close();
        }
        // The sidebar alone: what a selection makes the window do (the workspace switch) is
        // measured by the workspace's own benchmark.
        document = QVDatabaseDocument::initWithFileURL(url);
        document->startupDatabase();
        sidebar = new SourceListViewController;
        // The document is set before the view is sized and the appear calls are made. Those calls
        // are made by hand, as no window is there to make them.
        sidebar->setDatabaseDocument(document);
        sidebar->view()->resize(260, 600);
        sidebar->viewWillAppear();
        sidebar->viewDidAppear();
        sidebar->viewAllForms();
        drain();

        // The items a user had expanded.
        for (const auto& category : document->categories()) {
            // The list of categories can hold empty pointers; standardModel skips them in the same
            // way.
            if (!category)
                continue;
            expandedStrings.append(QStringLiteral("FormCategory:") + category->documentID());
            for (const auto& form : category->forms()) {
                // Each category brings itself and up to ten forms, 11 entries. After 27 categories
                // the list has 297; the 28th adds itself and two forms, reaching 300. From then on
                // only categories are appended, so with the 50 made above the list ends at 50 +
                // 272 = 322 entries.
                if (expandedStrings.size() < kExpanded)
                    expandedStrings.append(QStringLiteral("Form:") + form->documentID());
                // Set for each form, listed or not, so it ends as the last form of the last
                // category: the row furthest down for a search from the top.
                lastFormId = form->documentID();
            }
        }
    }
    ~OpenDocument()
    {
        // The sidebar goes first because it works on the document, which is then closed and its
        // remaining events handled. The directory is the first member, so it is destroyed last,
        // after the document whose file it holds.
        delete sidebar;
        document->close();
        drain();
    }

    QTemporaryDir dir;
    std::shared_ptr<QVDatabaseDocument> document;
    SourceListViewController* sidebar = nullptr;
    QVariantList expandedStrings;
    QString lastFormId;
};

// Built on first use and shared by the benchmarks, so each starts from the state the one before
// left in the sidebar.
OpenDocument& doc()
{
    // Held by a pointer and not deleted: a static object would be destroyed after main returns,
    // when the QApplication local to main is gone and widgets can no longer be deleted properly.
    static auto* open = new OpenDocument;
    return *open;
}

// The role holding each row's document identifier, which BM_StandardModelMatch searches by.
constexpr int kIdRole = Qt::UserRole + 1;

// The same tree from the same lists the sidebar reads: the document's categories, their forms
// and the forms' saved searches, each row's name and identifier read from its model object.
std::unique_ptr<QStandardItemModel> standardModel(const QVDatabaseDocument& document)
{
    auto model = std::make_unique<QStandardItemModel>();
    QStandardItem* root = model->invisibleRootItem();
    for (const auto& c : document.categories()) {
        if (!c)
            continue;
        auto* category = new QStandardItem(c->name());
        category->setData(c->documentID(), kIdRole);
        for (const auto& f : c->forms()) {
            auto* form = new QStandardItem(f->name());
            form->setData(f->documentID(), kIdRole);
            for (const auto& s : f->formSearches()) {
                auto* search = new QStandardItem(s->name());
                search->setData(s->documentID(), kIdRole);
                form->appendRow(search);
            }
            category->appendRow(form);
        }
        // Each appendRow hands the item to its parent, which then owns it. A category joins the
        // model with its forms and searches already attached, so the model announces one insertion
        // per category rather than one per row.
        root->appendRow(category);
    }
    return model;
}

// Timings by benchmark name: the reporter made in main is given this map, and ratio reads it after
// the run.
std::map<std::string, double> g_seconds;

void BM_SidebarRebuild(benchmark::State& state)
{
    auto& d = doc();
    for (auto _ : state) {
        d.sidebar->reloadOutlineView();
        drain();
    }
    state.counters["nodes"] = d.sidebar->model()->nodeCount();
}

void BM_StandardModelRebuild(benchmark::State& state)
{
    auto& d = doc();
    QTreeView tree;
    tree.resize(260, 600);
    std::unique_ptr<QStandardItemModel> model;
    for (auto _ : state) {
        // Reading the lists and building the items is part of the timed work, as is resetting the
        // view.
        auto next = standardModel(*d.document);
        tree.setModel(next.get());
        // The previous model is freed here, once the view has moved to the new one.
        model = std::move(next);
        drain();
    }
    // The model is declared after the view and so destroyed before it; the view lets go of it
    // first.
    tree.setModel(nullptr);
}

void BM_FindAForm(benchmark::State& state)
{
    auto& d = doc();
    int i = 0;
    for (auto _ : state) {
        // A term matching late in the list ("élan 49…"), typed differently each time.
        d.sidebar->searchField()->setText((i++ % 2) ? QStringLiteral("ELAN 49") : QStringLiteral("elan 49"));
        d.sidebar->filterOutlineViewItems();
        drain();
    }
}

void BM_ProxyFilter(benchmark::State& state)
{
    auto& d = doc();
    // Built once, outside the timing: only the filtering is measured. Model, proxy and view are
    // declared in that order, so each is destroyed before the one it reads from.
    auto model = standardModel(*d.document);
    QSortFilterProxyModel proxy;
    proxy.setSourceModel(model.get());
    // Keeps a row when any descendant matches, so a matching form stays reachable under a category
    // whose own name does not match.
    proxy.setRecursiveFilteringEnabled(true);
    proxy.setFilterCaseSensitivity(Qt::CaseInsensitive);
    QTreeView tree;
    tree.setModel(&proxy);
    tree.resize(260, 600);
    int i = 0;
    for (auto _ : state) {
        proxy.setFilterFixedString((i++ % 2) ? QStringLiteral("ELAN 49") : QStringLiteral("elan 49"));
        drain();
    }
}

void BM_RestoreExpandedAndSelect(benchmark::State& state)
{
    auto& d = doc();
    auto settings = d.document->documentDefaults();
    for (auto _ : state) {
        state.PauseTiming();
        // The outline is collapsed, the whole list is stored again and the resulting events are
        // handled while the clock is stopped, so each timed restore has the full work to do.
        d.sidebar->oOutlineView()->collapseAll();
        settings->setArray(d.expandedStrings, SourceListViewController::kExpandedItems);
        drain();
        state.ResumeTiming();
        d.sidebar->resetExpandedOutlineItems();
        d.sidebar->selectObjectInOutlineViewWithId(d.lastFormId);
        drain();
    }
}

void BM_StandardModelMatch(benchmark::State& state)
{
    auto& d = doc();
    auto model = standardModel(*d.document);
    QTreeView tree;
    tree.setModel(model.get());
    tree.resize(260, 600);
    QStringList ids;
    // Drops the kind before the first colon, as "Form:abc" becomes "abc", since the standard model
    // stores bare identifiers.
    for (const QVariant& s : d.expandedStrings)
        ids.append(s.toString().section(QLatin1Char(':'), 1));
    for (auto _ : state) {
        state.PauseTiming();
        tree.collapseAll();
        drain();
        state.ResumeTiming();
        for (const QString& id : ids) {
            // Walks the tree row by row from the first category, descending into children, and
            // stops at the first hit. The cost grows with the row's depth in the list, up to all
            // 1,550 rows.
            const QModelIndexList found = model->match(model->index(0, 0), kIdRole, id, 1,
                                                       Qt::MatchExactly | Qt::MatchRecursive | Qt::MatchWrap);
            if (!found.isEmpty())
                tree.expand(found.first());
        }
        const QModelIndexList selected = model->match(model->index(0, 0), kIdRole, d.lastFormId, 1,
                                                      Qt::MatchExactly | Qt::MatchRecursive | Qt::MatchWrap);
        if (!selected.isEmpty()) {
            tree.setCurrentIndex(selected.first());
            tree.scrollTo(selected.first(), QAbstractItemView::PositionAtCenter);
        }
        drain();
    }
}

// Prints the first time divided by the second, so 30 ms against 20 ms reads 1.50x. A name not in
// the map yields 0 and no line is printed, as when only some benchmarks were run. The target is
// only printed beside the figure; it does not affect the exit code.
void ratio(const char* what, const char* ours, const char* theirs, double target)
{
    const double a = g_seconds[ours];
    const double b = g_seconds[theirs];
    if (a > 0 && b > 0)
        std::printf("%s: %.2fx (target <= %.2fx)\n", what, a / b, target);
}

} // namespace

// No name is given, so each benchmark is known by its function's name, the same text main passes
// to ratio. Renaming a function means changing it there too.
BENCHMARK(BM_SidebarRebuild)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StandardModelRebuild)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindAForm)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProxyFilter)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RestoreExpandedAndSelect)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StandardModelMatch)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    // Set before the application and any document exist, so that code reading it later finds it.
    qputenv("QV_KEYCHAIN", "memory");
    QApplication app(argc, argv);
    bench::prepareDocumentWindows();
    bench::TimingReporter reporter(g_seconds);
    bench::runBenchmarks(argc, argv, &reporter);

    ratio("sidebar rebuild / QStandardItemModel and QTreeView reset", "BM_SidebarRebuild",
          "BM_StandardModelRebuild", 1.5);
    ratio("find-a-form / QSortFilterProxyModel recursive filter", "BM_FindAForm", "BM_ProxyFilter", 1.0);
    ratio("restore 300 expanded and select / QStandardItemModel::match", "BM_RestoreExpandedAndSelect",
          "BM_StandardModelMatch", 1.0);
    std::fflush(stdout);
    return 0;
}
