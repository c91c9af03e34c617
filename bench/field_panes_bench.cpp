// The field inspector's property area and formula token field, against Qt doing the least of
// the same work:
// - stepping through 500 fields of mixed types, each selection rebuilding the area with the
//   field's type pane, against the same selection steps in a QListView that puts an empty
//   content into a scroll area below it (<= 3x);
// - setting a 200-token formula into the token field and typing one character, against a
//   QTextEdit given the same text as plain text (<= 2x).
//
// Run offscreen: QT_QPA_PLATFORM=offscreen QV_KEYCHAIN=memory ./build/bench/field_panes_bench

#include "BenchSupport.h"

#include "base/QVDatabaseDocument.h"
#include "base/QVSelection.h"
#include "docstore/model/ModelFactory.h"
#include "formdesigner/inspector/FieldPropertiesTabViewController.h"
#include "model/QVBaseModel.h"
#include "model/QVField.h"
#include "model/QVForm.h"
#include "widgets/QVTokenField.h"

#include <benchmark/benchmark.h>

#include <QtCore/QDir>
#include <QtCore/QEvent>
#include <QtCore/QStringListModel>
#include <QtCore/QTemporaryDir>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QListView>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QVBoxLayout>
#include <QtWidgets/QTextEdit>

#include <map>
#include <memory>

namespace {

// Each side of a comparison is a benchmark of its own here, and the two are matched up afterwards
// by name. The reporter is given g_seconds for the run, and panesRatio() then looks up both names
// and prints their quotient. The two stepping benchmarks share one form, built on first use, and
// the two formula benchmarks build their own input. Each benchmark prepares its widgets before its
// loop, so the loop holds just the repeated work.
constexpr int kPaneFields = 500;
constexpr int kTokens = 200;
// Keyed by the name of the benchmark function, so renaming one means changing the string in main()
// too.
std::map<std::string, double> g_seconds;

struct PanesForm
{
    PanesForm()
    {
        const QUrl url = QUrl::fromLocalFile(QDir(dir.path()).filePath(QStringLiteral("Panes.quorvel")));
        document = QVDatabaseDocument::initWithFileURL(url);
        document->saveToURL(url, [](const QVError&) {});
        const auto factory = document->modelFactory();
        form = factory->newModel<QVForm>();
        form->setName(QStringLiteral("Mixed"));
        const QStringList& types = QVField::orderedFieldTypeKeys();
        QVForm::FieldList fields;
        for (int i = 0; i < kPaneFields; ++i) {
            auto field = factory->newModel<QVField>();
            field->setType(QStringLiteral("QVField"));
            // The types repeat in their listed order, so neighbouring rows differ in type as long
            // as the list has more than one, and a step has to change the pane.
            field->setFieldType(types[i % types.size()]);
            field->setName(QStringLiteral("Field %1").arg(i));
            field->setForm(form);
            field->setSortOrder(i);
            fields.append(field);
            // Collected in row order, so the plain list shows the same 500 texts at the same rows.
            names.append(field->name());
        }
        QVBaseModel::saveAllModelsInDatabase(document->couchDatabase());
        form->setFields(fields);
        selection = std::make_shared<QVSelection>();
        selection->setSelectedForm(form);
    }
    ~PanesForm() { document->close(); }

    // Declared first, so the directory is removed last, after the document and its models are
    // released.
    QTemporaryDir dir;
    std::shared_ptr<QVDatabaseDocument> document;
    std::shared_ptr<QVForm> form;
    std::shared_ptr<QVSelection> selection;
    QStringList names;
};

// Built by whichever stepping benchmark runs first, before its loop and thus outside the measured
// time. The QApplication exists by then.
PanesForm& panesForm()
{
    static PanesForm open;
    return open;
}

// Called once per pass of 500 steps. Contents replaced during the pass wait for it, since
// processEvents() doesn't carry out deferred deletions; being inside the loop, it makes their
// destruction part of the time.
void panesDrain()
{
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void BM_StepThroughFields(benchmark::State& state)
{
    FieldPropertiesTabViewController tab;
    tab.setSelection(panesForm().selection);
    tab.setDatabaseDocument(panesForm().document);
    tab.view()->resize(340, 700);
    for (auto _ : state) {
        // Row 499 is followed by row 0 of the next pass, so the selection changes at each step.
        for (int row = 0; row < kPaneFields; ++row)
            tab.selectRows({row});
        panesDrain();
    }
}

void BM_StepThroughPlainList(benchmark::State& state)
{
    // Declared before the window, so it outlives the view that uses it.
    QStringListModel model(panesForm().names);
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* list = new QListView;
    list->setModel(&model);
    auto* area = new QScrollArea;
    area->setWidgetResizable(true);
    layout->addWidget(list);
    layout->addWidget(area);
    window.resize(340, 700);
    // Each selection puts an empty content into the area, as the inspector puts a new one.
    QObject::connect(list->selectionModel(), &QItemSelectionModel::selectionChanged, area, [area] {
        // Null at the first selection. takeWidget() hands the old content over, so it must be
        // deleted here; left in place, setWidget() would destroy it at once instead of in the
        // drain.
        if (QWidget* old = area->takeWidget())
            old->deleteLater();
        area->setWidget(new QWidget);
    });
    for (auto _ : state) {
        for (int row = 0; row < kPaneFields; ++row)
            list->selectionModel()->select(model.index(row), QItemSelectionModel::ClearAndSelect);
        panesDrain();
    }
}

QVTokenPieces benchFormula()
{
    QVTokenPieces pieces;
    // Gives 400 pieces, a field and an operator in turn, and ends with an operator.
    for (int i = 0; i < kTokens; ++i) {
        pieces.append(QVFieldProxy(QStringLiteral("fld-%1").arg(i)));
        pieces.append(QStringLiteral(" + "));
    }
    return pieces;
}

void BM_TokenFieldFormula(benchmark::State& state)
{
    const QVTokenPieces pieces = benchFormula();
    QVTokenField field;
    field.resize(300, 200);
    for (auto _ : state) {
        // Replaces the content in each iteration, so the typed characters don't add up. The key
        // event goes straight to the widget, which needs no focus or window for it.
        field.setObjectValue(pieces);
        QKeyEvent key(QEvent::KeyPress, Qt::Key_1, Qt::NoModifier, QStringLiteral("1"));
        QCoreApplication::sendEvent(&field, &key);
        benchmark::DoNotOptimize(field.length());
    }
}

void BM_PlainTextEditFormula(benchmark::State& state)
{
    QString text;
    // The same formula as benchFormula() with the tokens written out, 1,890 characters, built
    // outside the loop.
    for (int i = 0; i < kTokens; ++i)
        text += QStringLiteral("fld-%1 + ").arg(i);
    QTextEdit edit;
    edit.resize(300, 200);
    for (auto _ : state) {
        edit.setPlainText(text);
        QKeyEvent key(QEvent::KeyPress, Qt::Key_1, Qt::NoModifier, QStringLiteral("1"));
        QCoreApplication::sendEvent(&edit, &key);
        benchmark::DoNotOptimize(edit.document()->characterCount());
    }
}

void panesRatio(const char* what, const char* ours, const char* theirs, double target)
{
    // A name that was not measured is inserted as 0, and then no line is printed.
    const double a = g_seconds[ours];
    const double b = g_seconds[theirs];
    if (a > 0 && b > 0)
        std::printf("%s: %.2fx (target <= %.2fx)\n", what, a / b, target);
}

} // namespace

// No iteration count is fixed, so the library picks one for each benchmark, and the two sides may
// run a different number of passes.
BENCHMARK(BM_StepThroughFields)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StepThroughPlainList)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TokenFieldFormula)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlainTextEditFormula)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv)
{
    bench::useOffscreenDefaults();
    QApplication app(argc, argv);
    // Has to exist before the run and be passed to it; the ratios below depend on the map it was
    // given.
    bench::TimingReporter reporter(g_seconds);
    bench::runBenchmarks(argc, argv, &reporter);
    panesRatio("stepping through 500 fields / plain list selection", "BM_StepThroughFields",
               "BM_StepThroughPlainList", 3.0);
    panesRatio("200-token formula set and typed / QTextEdit plain text", "BM_TokenFieldFormula",
               "BM_PlainTextEditFormula", 2.0);
    std::fflush(stdout);
    return 0;
}
