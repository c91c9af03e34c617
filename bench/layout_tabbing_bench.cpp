// Tabbing through 50 fields of a record shown through a 300-item layout in its document's
// window: each Tab goes out as the field's "insertTab:" command, the window's notice reaches the
// layout, which finds the next stop in tab order and focuses it. The first pass makes each
// field's editor as the focus arrives; the second pass finds the editors kept. Both against
// tabbing through 50 QLineEdits with the Tab key.
//
// Run offscreen: QT_QPA_PLATFORM=offscreen ./build/bench/layout_tabbing_bench

#include "BenchDocuments.h"
#include "BenchSupport.h"

#include "base/QVDatabaseDocument.h"
#include "layout/LayoutDisplayView.h"
#include "layout/LayoutItemViewList.h"
#include "layoutitems/LayoutItemFactory.h"
#include "layoutitems/LayoutItemView.h"
#include "model/QVFormEntry.h"
#include "model/QVFormLayout.h"
#include "model/QVLayoutItem.h"

#include "docstore/model/ModelFactory.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLineEdit>

#include <cstdio>
#include <vector>

namespace {

// Fields sit five to a row, so 300 of them fill 60 rows. The last one ends at x = 1214 and y =
// 1507, just inside the 1220 by 1550 page.
constexpr int kTabbingItems = 300;
// Has to stay below kTabbingItems: 50 Tabs that start on field 0 end on field 50, so 51 fields are
// needed.
constexpr int kTabbingStops = 50;
const QSizeF kTabbingPage(1220, 1550);

// Sums over the iterations in which every pass made all its stops. tabbingPrintRatio() divides by
// runs, so the three values have to be raised together.
struct TabbingTotals
{
    qint64 oursNs = 0;
    qint64 baselineNs = 0;
    int runs = 0;
};
TabbingTotals g_tabbingFirst, g_tabbingKept;

// The remainder picks the column and the integer division the row: i = 7 is column 2 of row 1, at
// x = 494 and y = 35.
QRectF tabbingPlace(int i)
{
    return QRectF(10 + (i % 5) * 242, 10 + (i / 5) * 25, 236, 22);
}

// A document with its window open, a form of 300 text fields, one record and a layout showing
// every field.
struct TabbingDocument
{
    TabbingDocument()
        : base(kTabbingItems, 1, [](int record, int field) {
              return QStringLiteral("Record %1 value %2").arg(record).arg(field);
          })
    {
        document = base.document;
        document->makeWindowControllers();
        document->showWindows();
        QCoreApplication::processEvents();
        auto factory = document->modelFactory();
        layout = factory->newModel<QVFormLayout>();
        layout->setForm(base.form);
        layout->setLayoutTarget(QStringLiteral("screen"));
        for (int i = 0; i < kTabbingItems; ++i) {
            auto item = factory->newModel<QVLayoutItem>();
            item->setObjectType(QStringLiteral("TextFieldLayoutItem"));
            item->setField(base.fields.at(i));
            item->setBounds(tabbingPlace(i));
            item->setLayout(layout);
            // Sort order counts from 0 and tab order from 1, but both rise with i, so tabbing goes
            // along a row and then down to the next.
            item->setSortOrder(i);
            item->setTabOrder(i + 1);
        }
        QVBaseModel::saveAllModelsInDatabase(document->currentDatabase());
        record = factory->modelForDocumentID<QVFormEntry>(QStringLiteral("rec-%1").arg(0, 32, 16, QLatin1Char('0')));
    }

    // The layout shown for the record in record mode, its first field focused; no editor but
    // that one made yet.
    std::unique_ptr<LayoutDisplayView> showLayout()
    {
        auto view = std::make_unique<LayoutDisplayView>();
        view->setDatabaseDocument(document.get());
        view->setTheLayout(layout);
        view->setPageSize(kTabbingPage);
        view->resize(kTabbingPage.toSize());
        // A null result from the factory is left out, so positions in this list match the field
        // numbers only while every item gets a view. The views are then moved into the display
        // view.
        QList<LayoutItemViewPtr> items;
        for (const auto& item : layout->layoutItems())
            if (auto made = LayoutItemFactory::createLayoutItemViewForLayoutItem(item, document.get()))
                items.append(std::move(made));
        view->setLayoutItemViews(std::move(items));
        view->setRecord(record);
        view->updateLayoutItemsEditState(true);
        view->show();
        // QApplication::focusWidget() is null while no window of the application is active, and
        // tabbingThroughLayout() finds its way by it. So the window is activated and the pending
        // events are run before the view is returned.
        view->activateWindow();
        QCoreApplication::processEvents();
        return view;
    }

    // Members are destroyed in reverse order, so record, layout and document drop their references
    // before base goes.
    bench::TextFormDocument base;
    std::shared_ptr<QVDatabaseDocument> document;
    std::shared_ptr<QVFormLayout> layout;
    std::shared_ptr<QVFormEntry> record;
};

std::unique_ptr<TabbingDocument>& tabbingDocument()
{
    // Built on the first call and not at program start, because it needs the QApplication and the
    // item registration from main(). Returning the pointer by reference lets main() destroy the
    // document early.
    static std::unique_ptr<TabbingDocument> document;
    if (!document)
        document = std::make_unique<TabbingDocument>();
    return document;
}

// Focus on the first field, then 50 Tabs, each from the field that has the focus. The number of
// distinct fields reached.
int tabbingThroughLayout(LayoutDisplayView& view)
{
    // The caller must have put the focus on item 0, since the first command is sent to that item
    // without looking at the focus.
    LayoutItemView* at = view.layoutItemViews()->at(0);
    for (int i = 0; i < kTabbingStops; ++i) {
        at->doCommandBySelector(QStringLiteral("insertTab:"));
        QWidget* focused = QApplication::focusWidget();
        LayoutItemView* next = nullptr;
        // The focused widget is traced back to its item by a search from the front of the list,
        // and this search is part of the measured time. The null test matters: without it, an item
        // that has no control would match when nothing has the focus.
        for (const auto& item : view.layoutItemViews()->items())
            if (item->primaryControl() && item->primaryControl() == focused) {
                next = item.get();
                break;
            }
        // A Tab that lands on no item or stays where it was ends the pass. If the fourth Tab
        // fails, i is 3 and 3 is returned, which the benchmark rejects.
        if (!next || next == at)
            return i;
        at = next;
    }
    return kTabbingStops;
}

// Holds one edit more than there are Tabs, so the last Tab still has somewhere to go. The edits
// are children of host, which deletes them; the vector only points at them.
struct TabbingLineEdits
{
    TabbingLineEdits()
    {
        host.resize(kTabbingPage.toSize());
        for (int i = 0; i < kTabbingStops + 1; ++i) {
            auto* edit = new QLineEdit(&host);
            edit->setGeometry(tabbingPlace(i).toRect());
            edit->setText(QStringLiteral("Record 0 value %1").arg(i));
            edits.push_back(edit);
        }
        host.show();
        host.activateWindow();
        QCoreApplication::processEvents();
    }
    // 50 Tab keys from the first edit; the number of edits the focus moved through.
    int tabThrough()
    {
        // Setting the focus back to the first edit happens inside the caller's timed span, unlike
        // in the layout passes.
        edits.front()->setFocus(Qt::OtherFocusReason);
        int moved = 0;
        for (int i = 0; i < kTabbingStops; ++i) {
            QWidget* before = QApplication::focusWidget();
            QKeyEvent press(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
            QCoreApplication::sendEvent(before, &press);
            // The press has already moved the focus, so the release goes to the widget that has it
            // now, as it would from a keyboard.
            QKeyEvent release(QEvent::KeyRelease, Qt::Key_Tab, Qt::NoModifier);
            QCoreApplication::sendEvent(QApplication::focusWidget(), &release);
            moved += QApplication::focusWidget() != before;
        }
        return moved;
    }
    QWidget host;
    std::vector<QLineEdit*> edits;
};

// Each iteration times three spans with its own QElapsedTimer: the first pass, the second pass and
// the line edits. The time the benchmark library reports covers all three together, so the ratios
// come from the g_tabbing totals instead.
void BM_TabbingFirstAndKeptAgainstLineEdits(benchmark::State& state)
{
    TabbingDocument& doc = *tabbingDocument();
    for (auto _ : state) {
        state.PauseTiming();
        auto view = doc.showLayout();
        // Focusing the first field while timing is paused keeps the making of its editor out of
        // the first pass, which then pays only for the fields it tabs to.
        if (!view->focusFieldItem(view->layoutItemViews()->at(0), Qt::OtherFocusReason)) {
            state.SkipWithError("the first field takes no focus");
            return;
        }
        QCoreApplication::processEvents();
        state.ResumeTiming();
        QElapsedTimer timer;
        timer.start();
        const int first = tabbingThroughLayout(*view);
        // Work that the focus changes have posted to the event loop is run before the clock is
        // read, so it counts towards the pass that caused it.
        QCoreApplication::processEvents();
        const qint64 firstNs = timer.nsecsElapsed();
        state.PauseTiming();
        view->focusFieldItem(view->layoutItemViews()->at(0), Qt::OtherFocusReason);
        QCoreApplication::processEvents();
        state.ResumeTiming();
        timer.start();
        const int kept = tabbingThroughLayout(*view);
        QCoreApplication::processEvents();
        const qint64 keptNs = timer.nsecsElapsed();
        state.PauseTiming();
        // The layout's window is gone before the line edits' window is made, so the two do not
        // compete for activation and focus.
        view.reset();
        QCoreApplication::processEvents();
        TabbingLineEdits edits;
        state.ResumeTiming();
        timer.start();
        const int moved = edits.tabThrough();
        QCoreApplication::processEvents();
        const qint64 baselineNs = timer.nsecsElapsed();
        // A pass that stopped early would look fast, so nothing from such an iteration is added to
        // the totals.
        if (first != kTabbingStops || kept != kTabbingStops || moved != kTabbingStops) {
            state.SkipWithError("a pass did not reach 50 fields");
            return;
        }
        g_tabbingFirst.oursNs += firstNs;
        g_tabbingFirst.baselineNs += baselineNs;
        ++g_tabbingFirst.runs;
        g_tabbingKept.oursNs += keptNs;
        // The line edits are tabbed through once per iteration, and that one time serves as the
        // baseline for both passes.
        g_tabbingKept.baselineNs += baselineNs;
        ++g_tabbingKept.runs;
    }
}
// The count is fixed because each iteration builds a whole layout view, which an automatically
// chosen count could repeat far more often.
BENCHMARK(BM_TabbingFirstAndKeptAgainstLineEdits)->Unit(benchmark::kMillisecond)->Iterations(10);

void tabbingPrintRatio(const char* what, const TabbingTotals& totals, double goal)
{
    if (totals.runs == 0 || totals.baselineNs <= 0) {
        std::printf("%s: not measured\n", what);
        return;
    }
    // Nanoseconds become mean milliseconds: 30,000,000 ns over 10 runs is 3.000 ms, and against a
    // baseline of 2.000 ms the ratio is 1.50. The goal is only printed; missing it does not change
    // the exit code.
    const double ours = double(totals.oursNs) / totals.runs / 1e6;
    const double baseline = double(totals.baselineNs) / totals.runs / 1e6;
    std::printf("%s: %.3f ms / %.3f ms, ours / baseline = %.2f (goal <= %.1f)\n", what, ours, baseline,
                ours / baseline, goal);
}

} // namespace

int main(int argc, char** argv)
{
    // Comes before the QApplication, which picks its platform while it is constructed.
    bench::useOffscreenDefaults();
    QApplication app(argc, argv);
    bench::prepareDocumentWindows();
    LayoutItemFactory::registerFieldItems();
    bench::runBenchmarks(argc, argv);
    tabbingDocument().reset(); // closed while the application still runs
    tabbingPrintRatio("tabbing 50 of 300 fields, editors made on focus / 50 QLineEdits", g_tabbingFirst, 2.0);
    tabbingPrintRatio("tabbing 50 of 300 fields again, editors kept / 50 QLineEdits", g_tabbingKept, 1.2);
    std::fflush(stdout);
    return 0;
}
