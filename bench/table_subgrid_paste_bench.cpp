// Pasting 1,000 lines of 5 columns into a table field's sub-grid from its first cell, which
// adds the 1,000 sub-records and writes every cell, against making the same 1,000
// sub-records with their values and storing them with one save of all changed models.

#include "BenchDocuments.h"
#include "BenchSupport.h"

#include "grid/SGTableGrid.h"
#include "model/QVFormEntry.h"
#include "recordeditor/subgrid/TableFieldViewController.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QMimeData>
#include <QtCore/QStandardPaths>
#include <QtCore/QTemporaryDir>
#include <QtGui/QClipboard>
#include <QtWidgets/QApplication>

#include <benchmark/benchmark.h>

#include <cstdio>

namespace {

// Times two ways of filling a table field with identical sub-records and prints the ratio of their
// durations. Both benchmarks build a new document for each iteration with timing paused, then
// measure only their own work with a stopwatch and leave the seconds in a global. After the runs,
// main divides one global by the other, so both sides must keep writing the same number of lines,
// columns and cell texts for the ratio to mean anything.
constexpr int kPasteLines = 1000;
constexpr int kPasteColumns = 5;
// Seconds from the latest iteration, overwritten each time rather than summed; zero means that the
// benchmark has not run.
double g_pasteOurs = 0;
double g_pasteBaseline = 0;

QString subGridPasteText()
{
    QString text;
    for (int line = 0; line < kPasteLines; ++line) {
        for (int column = 0; column < kPasteColumns; ++column) {
            if (column > 0)
                text.append(u'\t');
            text.append(QStringLiteral("value %1-%2").arg(line).arg(column));
        }
        text.append(u'\n');
    }
    return text;
}

// A form with one table field of five text sub-fields and one parent record.
struct SubGridDocument
{
    SubGridDocument() : base(1, 0, [](int, int) { return QString(); })
    {
        const auto factory = base.document->modelFactory();
        table = factory->newModel<QVField>();
        table->setFieldType(QStringLiteral("table"));
        table->setName(QStringLiteral("Lines"));
        table->setForm(base.form);
        base.form->addField(table);
        for (int c = 0; c < kPasteColumns; ++c) {
            auto column = factory->newModel<QVField>();
            column->setFieldType(QStringLiteral("text"));
            column->setName(QStringLiteral("C%1").arg(c));
            column->setForm(base.form);
            // The link is set on both sides: the column points to its table here, and the insert
            // below puts it into the table's own list.
            column->setToOne(QStringLiteral("tableField"), table);
            column->setSortOrder(c);
            table->insertObjectInTableFieldsAtIndex(column, c);
            columns.append(column);
        }
        parent = factory->newModel<QVFormEntry>();
        parent->setType(base.form->documentID());
        parent->setForm(base.form);
        // Stores the form, fields and parent before any stopwatch starts; left unsaved, they would
        // add to the baseline's timed save of all models.
        QVBaseModel::saveAllModelsInDatabase(base.document->currentDatabase());
    }

    // Declared first, so it is destroyed last, after the models below have been released.
    bench::TextFormDocument base;
    std::shared_ptr<QVField> table;
    QList<std::shared_ptr<QVField>> columns;
    std::shared_ptr<QVFormEntry> parent;
};

void BM_PasteIntoSubGrid(benchmark::State& state)
{
    const QString text = subGridPasteText();
    for (auto _ : state) {
        state.PauseTiming();
        SubGridDocument made;
        auto controller = std::make_shared<TableFieldViewController>();
        controller->setField(made.table);
        controller->setDatabaseDocument(made.base.document);
        controller->view()->resize(600, 300);
        controller->setRecords({});
        controller->setRecord(made.parent);
        controller->setIsEditable(true);
        // The clipboard takes ownership of the data, so it is not deleted here.
        auto* data = new QMimeData;
        data->setText(text);
        QGuiApplication::clipboard()->setMimeData(data);
        state.ResumeTiming();
        QElapsedTimer watch;
        watch.start();
        // Pastes at index 0 for both column and row while the grid still has no records, so each
        // line has to add one.
        controller->pasteCellsAtColumns(controller->theTableGrid(), qv::IndexSet(0), qv::IndexSet(0));
        g_pasteOurs = watch.nsecsElapsed() / 1e9;
        state.PauseTiming();
        // A paste that dropped lines would look fast, so a wrong record count marks the run as
        // failed. Cell values are not compared.
        if (controller->records().size() != kPasteLines)
            state.SkipWithError("the paste did not add every line");
        // Released while timing is paused, rather than at the end of the scope, where the clock
        // runs again.
        controller.reset();
        state.ResumeTiming();
    }
}

void BM_MakeSubRecordsAndSaveAll(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        SubGridDocument made;
        const auto factory = made.base.document->modelFactory();
        state.ResumeTiming();
        QElapsedTimer watch;
        watch.start();
        for (int line = 0; line < kPasteLines; ++line) {
            auto record = factory->newModel<QVFormEntry>();
            record->setForm(made.base.form);
            record->setType(made.table->documentID());
            record->setTableField(made.table);
            record->setParentRecord(made.parent);
            record->setupDefaultValues();
            // Written after the defaults, with the same text the paste uses for that cell.
            for (int c = 0; c < kPasteColumns; ++c)
                record->setValue(QStringLiteral("value %1-%2").arg(line).arg(c), made.columns[c]);
        }
        QVBaseModel::saveAllModelsInDatabase(made.base.document->currentDatabase());
        g_pasteBaseline = watch.nsecsElapsed() / 1e9;
    }
}

} // namespace

BENCHMARK(BM_PasteIntoSubGrid)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_MakeSubRecordsAndSaveAll)->Unit(benchmark::kMillisecond)->Iterations(3);

int main(int argc, char** argv)
{
    // Set before the application exists, so that paths resolved later fall inside the temporary
    // folder. It outlives the application because it is declared first.
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + "/.config").toUtf8());
    qputenv("XDG_DATA_HOME", (home.path() + "/.local/share").toUtf8());
    qputenv("XDG_CACHE_HOME", (home.path() + "/.cache").toUtf8());
    bench::useOffscreenDefaults();
    QApplication app(argc, argv);
    QStandardPaths::setTestModeEnabled(true);
    bench::prepareDocumentWindows();
    bench::runBenchmarks(argc, argv);
    // Guards the division when a filter left the baseline out. With 0.6 s against 0.3 s it prints
    // 2.00, just within the goal.
    if (g_pasteBaseline > 0)
        std::printf("%d lines x %d columns: paste into a table sub-grid / make the sub-records and save all "
                    "= %.2f (goal <= 2)\n",
                    kPasteLines, kPasteColumns, g_pasteOurs / g_pasteBaseline);
    return 0;
}
