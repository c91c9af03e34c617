// The pick-list picker over 2,000 values (opened, painted, then one search keystroke and a
// paint again) against a QListView over a QStringListModel behind a QSortFilterProxyModel; and
// a 300-value check-box grid (built and painted) against a QGridLayout of 300 QCheckBoxes.
// Each ratio is measured in the same run.
//
// Run offscreen: QT_QPA_PLATFORM=offscreen ./build/bench/picklist_bench

#include "BenchDocuments.h"

#include "model/QVFormEntry.h"
#include "model/QVPickList.h"
#include "recordeditor/PickListGridViewController.h"
#include "recordeditor/PickListSelectValuesViewController.h"

#include <benchmark/benchmark.h>

#include <QtCore/QElapsedTimer>
#include <QtCore/QSortFilterProxyModel>
#include <QtCore/QStringListModel>
#include <QtWidgets/QApplication>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListView>
#include <QtWidgets/QVBoxLayout>

namespace {

// Times two pick-list controllers against plain Qt widgets that show the same strings. Each
// benchmark builds its document fixture and its string list once, before the loop; each iteration
// then runs the Qt side first and the controller second, with construction, layout and painting
// all inside the timed span. The controller's time becomes the iteration time, and the quotient of
// the two goes into a counter. All four timing functions create widgets, so main makes the
// QApplication before it runs the benchmarks.
QStringList pickListBenchValues(int count)
{
    QStringList values;
    for (int i = 0; i < count; ++i)
        values.append(QStringLiteral("Value %1 Élan").arg(i));
    return values;
}

struct PickListBenchDocument
{
    explicit PickListBenchDocument(int count, const QString& shownAs) : doc(1, 1, [](int, int) { return QString(); })
    {
        pickList = doc.document->modelFactory()->newModel<QVPickList>();
        QVariantList entries;
        for (const QString& v : pickListBenchValues(count))
            entries.append(QVariantMap{{QStringLiteral("value"), v}});
        pickList->setValues(entries);
        pickList->setDisplayAs(shownAs);
        pickList->save();
        field = doc.fields.first();
        field->setToOne(QStringLiteral("pickList"), pickList);
        field->setValueForKey(QStringLiteral("pickListColumns"), qint64(4));
        field->save();
        // This record gets a type and a form but no value for the field, and the grid is later
        // pointed at it.
        record = doc.document->modelFactory()->newModel<QVFormEntry>();
        record->setType(doc.form->documentID());
        record->setForm(doc.form);
        record->save();
    }
    // Declared first, so it exists before the constructor body asks it for a model factory, and it
    // is destroyed after the model handles below, since members go in reverse order.
    bench::TextFormDocument doc;
    std::shared_ptr<QVPickList> pickList;
    std::shared_ptr<QVField> field;
    std::shared_ptr<QVFormEntry> record;
};

qint64 timePicker(PickListBenchDocument& d)
{
    QElapsedTimer timer;
    timer.start();
    PickListSelectValuesViewController picker;
    picker.setField(d.field);
    picker.setPickList(d.pickList);
    QWidget* view = picker.view();
    view->resize(400, 512);
    picker.viewWillAppear();
    view->grab();
    picker.searchField()->setText(QStringLiteral("7"));
    view->grab();
    // Read before the locals are destroyed, so tearing down the picker is not counted. The other
    // timing functions end the same way.
    return timer.nsecsElapsed();
}

qint64 timeListView(const QStringList& values)
{
    QElapsedTimer timer;
    timer.start();
    QWidget view;
    auto* layout = new QVBoxLayout(&view);
    auto* search = new QLineEdit(&view);
    auto* list = new QListView(&view);
    QStringListModel model(values);
    QSortFilterProxyModel proxy;
    proxy.setSourceModel(&model);
    proxy.setFilterCaseSensitivity(Qt::CaseInsensitive);
    list->setModel(&proxy);
    layout->addWidget(search);
    layout->addWidget(list);
    // The same size as the picker's view, so both sides lay out and paint an equal area.
    view.resize(400, 512);
    view.grab();
    // A fixed string matches anywhere in the text: of the 2,000 values, the 542 whose number
    // contains a 7 remain, 271 below 1,000 and 271 from there on.
    proxy.setFilterFixedString(QStringLiteral("7"));
    view.grab();
    return timer.nsecsElapsed();
}

qint64 timeGrid(PickListBenchDocument& d)
{
    QElapsedTimer timer;
    timer.start();
    PickListGridViewController grid;
    grid.setField(d.field);
    grid.setRecord(d.record);
    grid.view()->grab();
    return timer.nsecsElapsed();
}

qint64 timeCheckBoxes(const QStringList& values)
{
    QElapsedTimer timer;
    timer.start();
    QWidget view;
    auto* layout = new QGridLayout(&view);
    // Rounds up to whole rows for four columns, the number the fixture sets on the field: 300
    // values give 303 / 4 = 75 rows, 301 would give 76. Filling runs down the columns, so value 74
    // ends the first and value 75 starts the second. An empty list gives 0 rows, but then the loop
    // never divides by it.
    const int rows = int(values.size() + 3) / 4;
    for (int i = 0; i < values.size(); ++i)
        layout->addWidget(new QCheckBox(values[i], &view), i % rows, i / rows);
    view.adjustSize();
    view.grab();
    return timer.nsecsElapsed();
}

void BM_PickerVsFilteredListRatio(benchmark::State& state)
{
    PickListBenchDocument d(2000, QStringLiteral("multi"));
    const QStringList values = pickListBenchValues(2000);
    double ratio = 0;
    for (auto _ : state) {
        const qint64 baseline = timeListView(values);
        const qint64 ours = timePicker(d);
        // Overwritten each time round, so the counter reports the last iteration and not a mean.
        ratio = double(ours) / double(baseline);
        state.SetIterationTime(double(ours) / 1e9);
    }
    state.counters["ratio"] = ratio;
}

void BM_CheckBoxGridVsGridLayoutRatio(benchmark::State& state)
{
    PickListBenchDocument d(300, QStringLiteral("check"));
    const QStringList values = pickListBenchValues(300);
    double ratio = 0;
    for (auto _ : state) {
        const qint64 baseline = timeCheckBoxes(values);
        const qint64 ours = timeGrid(d);
        ratio = double(ours) / double(baseline);
        state.SetIterationTime(double(ours) / 1e9);
    }
    state.counters["ratio"] = ratio;
}

} // namespace

// Manual time makes the reported milliseconds those of the picker alone; the baseline run in the
// same iteration shows up only in the ratio.
BENCHMARK(BM_PickerVsFilteredListRatio)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CheckBoxGridVsGridLayoutRatio)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    // Qt picks its platform plugin when the application object is constructed, so this has to come
    // first. A platform already set in the environment is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    bench::prepareDocumentWindows();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
