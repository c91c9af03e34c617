// New Record in a document window whose form of 300 records shows a layout of every field kind,
// made by the designer's own drop of all the fields: the main thread's CPU time of five New
// Records by their shortcut, each with a name and a city typed after it (the record made, saved,
// listed, shown through the layout, its first field focused, the keys taken, until the window's
// queue is empty) against the same five with the record editor shown instead of the layout.
//
// Run offscreen: QT_QPA_PLATFORM=offscreen QV_KEYCHAIN=memory ./build/bench/layout_new_record_bench

#include "BenchDocuments.h"
#include "BenchSupport.h"

#include "base/QVDatabaseDocument.h"
#include "base/QVSelection.h"
#include "base/QVStack.h"
#include "base/WorkspacePanes.h"
#include "grid/SGTableGrid.h"
#include "layout/LayoutDisplayView.h"
#include "layout/LayoutItemViewList.h"
#include "layout/LayoutViewController.h"
#include "layoutitems/LayoutItemFactory.h"
#include "mainwindow/MainWindowController.h"
#include "mainwindow/sidebar/SourceListViewController.h"
#include "mainwindow/workspace/SelectedFormSplitViewController.h"
#include "model/QVField.h"
#include "model/QVForm.h"
#include "model/QVFormEntry.h"
#include "model/QVFormLayout.h"
#include "model/QVPickList.h"
#include "recordeditor/RecordEditViewController.h"
#include "recordlist/FormEntryListViewController.h"
#include "widgets/QVTabBar.h"

#include "docstore/Database.h"
#include "docstore/Document.h"
#include "docstore/model/ModelFactory.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QEventLoop>
#include <QtCore/QTimer>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QToolButton>

#include <cstdio>
#include <ctime>

namespace {

constexpr int kNewRecords = 5;

struct NewRecordTotals
{
    qint64 layoutNs = 0;
    qint64 editorNs = 0;
    int runs = 0;
};
NewRecordTotals g_newRecord;

qint64 threadCpuNs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

void drain(int rounds = 8)
{
    for (int i = 0; i < rounds; ++i) {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// Runs the event loop for `ms` of wall time, as a window does between a user's keys: asleep
// while nothing is due.
void idle(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// A key pressed and let go where the focus is, through the shortcut handling first as the
// display server's keys go.
void pressKey(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : QApplication::activeWindow();
    if (target)
        QTest::keyClick(target, key, modifiers);
}

// The random user's contacts: a field of each kind, 300 records, a second form to link to.
struct NewRecordDocument
{
    NewRecordDocument()
        : base(3, 300, [](int record, int field) {
              return field == 2 ? QString::number(18 + record % 60) : QStringLiteral("Person %1 %2").arg(record).arg(field);
          })
    {
        document = base.document;
        const auto factory = document->modelFactory();
        const auto pickList = [&](const char* displayAs, const QStringList& values) {
            auto list = factory->newModel<QVPickList>();
            list->setType(QStringLiteral("QVPickList"));
            list->setDisplayAs(QString::fromLatin1(displayAs));
            QVariantList entries;
            for (const QString& value : values)
                entries.append(QVariantMap{{QStringLiteral("value"), value}});
            list->setValues(entries);
            list->save();
            return list;
        };
        const auto field = [&](const char* type, const char* name) {
            auto made = factory->newModel<QVField>();
            made->setFieldType(QString::fromLatin1(type));
            made->setName(QString::fromLatin1(name));
            made->setForm(base.form);
            made->setSortOrder(double(base.form->fields().size()));
            base.form->addField(made);
            made->save();
            return made;
        };
        base.fields[2]->setFieldType(QStringLiteral("number"));
        field("text", "Kind")->setToOne(QStringLiteral("pickList"), pickList("popup", {"Red", "Green", "Blue"}));
        field("text", "Tags")->setToOne(QStringLiteral("pickList"), pickList("check", {"Home", "Work", "Club"}));
        field("rating", "Stars");
        field("date", "Met");
        field("number", "Score");
        field("check_mark", "Done");
        auto twice = field("calc", "Twice");
        twice->setValueForKey(QStringLiteral("formula"), QStringLiteral("[%1]*2").arg(base.fields[2]->documentID()));
        twice->setFormulaReturnType(0);
        field("note", "Notes");
        field("photo", "Portrait");
        auto tasks = field("table", "Tasks");
        for (const char* name : {"Task", "Hours"}) {
            auto sub = factory->newModel<QVField>();
            sub->setFieldType(QStringLiteral("text"));
            sub->setName(QString::fromLatin1(name));
            sub->setForm(base.form);
            sub->setToOne(QStringLiteral("tableField"), tasks);
            sub->setSortOrder(double(tasks->tableFields().size()));
            tasks->insertObjectInTableFieldsAtIndex(sub, tasks->tableFields().size());
            sub->save();
        }
        auto projects = factory->newModel<QVForm>();
        projects->setName(QStringLiteral("Projects"));
        projects->save();
        auto link = field("form", "Works on");
        link->setToOne(QStringLiteral("linkToForm"), projects);
        link->setLinkToFormType(QStringLiteral("toMany"));
        field("section", "More");
        QVBaseModel::saveAllModelsInDatabase(document->currentDatabase());

        document->makeWindowControllers();
        document->showWindows();
        drain();
        window = qobject_cast<MainWindowController*>(document->mainWindowController());
        window->sourceListViewController()->selectObjectInOutlineViewWithId(base.form->documentID());
        drain();
        // A new layout by the workspace's "+", every field dropped on it at once.
        auto* workspace = window->selectedFormSplitViewController();
        workspace->tabBar()->addTabButton()->click();
        QElapsedTimer waited;
        waited.start();
        while (!layoutPane() && waited.elapsed() < 5000)
            idle(20);
        auto* pane = layoutPane();
        std::fprintf(stderr, "form %d tabs %d pane %d\n", document->selectionStack()->lastObject() && document->selectionStack()->lastObject()->selectedForm(), workspace->tabBar()->count(), pane != nullptr);
        if (!pane)
            return;
        QStringList ids;
        for (const auto& f : base.form->fields())
            ids << f->documentID();
        pane->canvas()->createFieldItems(ids, QPointF(130, 20));
        drain();
        layout = pane->canvas()->theLayout();
    }
    ~NewRecordDocument() { drain(); }

    SelectedFormSplitViewController* workspace() const { return window->selectedFormSplitViewController(); }
    LayoutViewController* layoutPane() const
    {
        return dynamic_cast<LayoutViewController*>(workspace()->layoutViewController());
    }
    FormEntryListViewController* list() const
    {
        auto* pane = workspace()->formEntryListViewController();
        return pane ? dynamic_cast<FormEntryListViewController*>(pane->paneController()) : nullptr;
    }
    // Shows the layout's tab (true) or the record editor's (false).
    bool showTab(bool onLayout)
    {
        QVTabBar* tabs = workspace()->tabBar();
        for (int tab = 0; tab < tabs->count(); ++tab) {
            const auto shown = workspace()->layoutOfTab(tab);
            if (onLayout ? shown && layout && shown->documentID() == layout->documentID() : !shown) {
                QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(tab).center());
                drain();
                return onLayout == (layoutPane() != nullptr);
            }
        }
        return false;
    }

    // The main thread's CPU time of five New Records by their shortcut, each followed by a name,
    // Tab, a city and Tab typed into it, and the window's idle time a typist leaves before the
    // next record. How many records arrived with the name typed is told in `named`.
    qint64 newRecords(int* named)
    {
        qint64 busy = 0;
        static int serial = 0;
        QStringList names;
        for (int i = 0; i < kNewRecords; ++i) {
            const QString name = QStringLiteral("Quick%1").arg(++serial);
            names << name;
            const qint64 start = threadCpuNs();
            pressKey(Qt::Key_N, Qt::ControlModifier | Qt::ShiftModifier);
            drain(2);
            for (const QString& word : {name, QStringLiteral("Oslo")}) {
                for (const QChar c : word)
                    QTest::keyClick(QApplication::focusWidget(), c.toLatin1());
                pressKey(Qt::Key_Tab);
            }
            drain();
            busy += threadCpuNs() - start;
            idle(60);
        }
        *named = 0;
        const auto db = document->currentDatabase();
        const QString nameID = base.fields[0]->documentID();
        for (const auto& row : db->allDocuments())
            if (const auto stored = row.documentID.startsWith(QStringLiteral("rec-")) ? db->existingDocument(row.documentID) : nullptr)
                *named += names.contains(stored->properties().value(QStringLiteral("values")).toMap().value(nameID).toString());
        return busy;
    }

    bench::TextFormDocument base;
    std::shared_ptr<QVDatabaseDocument> document;
    MainWindowController* window = nullptr;
    std::shared_ptr<QVFormLayout> layout;
};

std::unique_ptr<NewRecordDocument>& newRecordDocument()
{
    static std::unique_ptr<NewRecordDocument> document;
    if (!document)
        document = std::make_unique<NewRecordDocument>();
    return document;
}

void BM_NewRecordOnALayoutAgainstTheRecordEditor(benchmark::State& state)
{
    NewRecordDocument& doc = *newRecordDocument();
    if (!doc.layout || !doc.list()) {
        state.SkipWithError("the layout was not made");
        return;
    }
    for (auto _ : state) {
        if (!doc.showTab(true)) {
            state.SkipWithError("the layout does not show");
            return;
        }
        idle(100);
        int named = 0;
        const qint64 onLayout = doc.newRecords(&named);
        if (named != kNewRecords) {
            state.SkipWithError("the names typed on the layout did not all arrive");
            return;
        }
        if (!doc.showTab(false)) {
            state.SkipWithError("the record editor does not show");
            return;
        }
        idle(100);
        const qint64 inEditor = doc.newRecords(&named);
        if (named != kNewRecords) {
            state.SkipWithError("the names typed in the record editor did not all arrive");
            return;
        }
        g_newRecord.layoutNs += onLayout;
        g_newRecord.editorNs += inEditor;
        ++g_newRecord.runs;
        state.SetIterationTime(double(onLayout) / 1e9);
    }
}
BENCHMARK(BM_NewRecordOnALayoutAgainstTheRecordEditor)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(4);

} // namespace

int main(int argc, char** argv)
{
    bench::useOffscreenDefaults();
    QApplication app(argc, argv);
    bench::prepareDocumentWindows();
    // The shipped program's layout items, layout pane and record editor.
    LayoutItemFactory::registerAllItems();
    LayoutViewController::registerPane();
    RecordEditViewController::registerRecordEditor();
    bench::runBenchmarks(argc, argv);
    newRecordDocument().reset(); // closed while the application still runs
    if (g_newRecord.runs > 0 && g_newRecord.editorNs > 0) {
        const double layoutMs = double(g_newRecord.layoutNs) / g_newRecord.runs / kNewRecords / 1e6;
        const double editorMs = double(g_newRecord.editorNs) / g_newRecord.runs / kNewRecords / 1e6;
        std::printf("New Record, main-thread CPU each: on a layout of every field kind %.1f ms, in the record "
                    "editor %.1f ms; layout / editor = %.2f (goal: layout well under 100 ms)\n",
                    layoutMs, editorMs, layoutMs / editorMs);
    } else {
        std::printf("New Record: not measured\n");
    }
    std::fflush(stdout);
    return 0;
}
