// The formula editor and the barcode options, each timed in the same iterations as Qt or the
// barcode generator doing the least of the same work:
// - opening the formula editor on a form of 500 fields with the full function list (shown and
//   painted, then cancelled), against two plain QListViews filled with the same texts, shown
//   and painted (<= 2x);
// - a Code 128 preview of the barcode options (the sample changed, checked, drawn and shown),
//   against ZBarcode_Encode_and_Buffer alone with the same settings (<= 1.3x);
// - saving a changed formula over 10,000 records, against evaluating it record by record with
//   the formula engine and one save of all models (<= 1.1x).
//
// Run offscreen: QT_QPA_PLATFORM=offscreen QV_KEYCHAIN=memory ./build/bench/field_editors_bench

#include "BenchSupport.h"

#include "base/QVDatabaseDocument.h"
#include "base/QVSelection.h"
#include "docstore/Database.h"
#include "docstore/Document.h"
#include "docstore/model/ModelFactory.h"
#include "formdesigner/barcode/BarcodeEditViewController.h"
#include "formdesigner/formula/FormulaEditViewController.h"
#include "formdesigner/formula/FormulaTokens.h"
#include "model/QVBaseModel.h"
#include "model/QVField.h"
#include "model/QVForm.h"
#include "model/QVFormEntry.h"
#include "utilities/BarcodeSymbologies.h"

#include <benchmark/benchmark.h>

#include <zint.h>

#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QEvent>
#include <QtCore/QLocale>
#include <QtCore/QStringListModel>
#include <QtCore/QTemporaryDir>
#include <QtWidgets/QApplication>
#include <QtWidgets/QDialog>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QListView>
#include <QtWidgets/QListWidget>

#include <cstdio>
#include <ctime>
#include <memory>

namespace {

// Times three pairs of work, alternating ours and the baseline inside each iteration so that drift
// in the machine's load falls on both sides. Each benchmark adds its nanoseconds to one of the
// global pairs, and main() turns the sums into ratios once the run is over. The benchmarks share
// one document, built on the first call of editorsDocument() and closed when the process exits.
// The times the benchmark library itself reports cover both halves of an iteration together, so
// the printed ratio lines are the ones to compare with the goals.
constexpr int kEditorFields = 500;
constexpr int kSavedRecords = 10000;
// Samples per iteration, not iterations: with the 20 registered iterations each side draws 4,000
// symbols.
constexpr int kPreviews = 200;

// The pairs' accumulated nanoseconds, ours first; the CPU time of the process beside the wall
// time where a pair measures it (the machine may be busy with other work).
struct EditorsPair
{
    qint64 ours = 0;
    qint64 baseline = 0;
    // Stays 0 in a pair that takes no CPU time, which editorsRatio() reads as "not measured" and
    // prints no line for.
    qint64 oursCpu = 0;
    qint64 baselineCpu = 0;
};

// The clock counts the CPU time of the whole process, summed over its threads, so a difference of
// two readings can exceed the wall time when work runs in parallel.
qint64 editorsProcessCpuNanoseconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}
// Sums over the iterations of a run: each benchmark adds to its own pair, and main() reads them
// after the run.
EditorsPair g_openPair, g_previewPair, g_savePair;

// The ID is computed from the index alone, so the loop that writes the records and the one that
// loads them agree without keeping a list. The number is hexadecimal, padded with zeros to 32
// digits: 255 gives "rec-", 30 zeros and "ff".
QString editorsRecordID(int i)
{
    return QStringLiteral("rec-%1").arg(i, 32, 16, QLatin1Char('0'));
}

// One document with two forms: "Wide", 500 fields of the kinds a formula may name and the
// calculation being edited; "Orders", two numbers and a calculation over 10,000 records, all
// kept loaded as an open record list keeps them.
struct EditorsDocument
{
    EditorsDocument()
    {
        const QUrl url = QUrl::fromLocalFile(QDir(dir.path()).filePath(QStringLiteral("Editors.quorvel")));
        document = QVDatabaseDocument::initWithFileURL(url);
        document->saveToURL(url, [](const QVError&) {});
        const auto factory = document->modelFactory();
        // Links both ways: the field is told its form and the form gets the field. The sort order
        // is passed in, and the callers count it up from 0 within each form.
        const auto addField = [&](const std::shared_ptr<QVForm>& form, const QString& type, const QString& name,
                                  int order) {
            auto field = factory->newModel<QVField>();
            field->setType(QStringLiteral("QVField"));
            field->setFieldType(type);
            field->setName(name);
            field->setForm(form);
            field->setSortOrder(order);
            form->addField(field);
            return field;
        };

        wide = factory->newModel<QVForm>();
        wide->setName(QStringLiteral("Wide"));
        const QStringList kinds{QStringLiteral("number"), QStringLiteral("text"), QStringLiteral("date"),
                                QStringLiteral("check_mark"), QStringLiteral("email")};
        // The kinds repeat every five fields, 100 of each: field 7 has 7 % 5 = 2 and becomes a
        // date.
        for (int i = 0; i < kEditorFields; ++i)
            addField(wide, kinds[i % kinds.size()], QStringLiteral("Field %1").arg(i), i);
        wideCalc = addField(wide, QStringLiteral("calc"), QStringLiteral("Total"), kEditorFields);
        wideSelection = std::make_shared<QVSelection>();
        wideSelection->setSelectedForm(wide);

        orders = factory->newModel<QVForm>();
        orders->setName(QStringLiteral("Orders"));
        quantity = addField(orders, QStringLiteral("number"), QStringLiteral("Quantity"), 0);
        price = addField(orders, QStringLiteral("number"), QStringLiteral("Price"), 1);
        total = addField(orders, QStringLiteral("calc"), QStringLiteral("Total"), 2);
        // formula() reads the IDs of quantity and price, so both fields must have been assigned
        // before this line.
        total->setValueForKey(QStringLiteral("formula"), formula(1));
        ordersSelection = std::make_shared<QVSelection>();
        ordersSelection->setSelectedForm(orders);
        QVBaseModel::saveAllModelsInDatabase(document->couchDatabase());

        const auto db = document->couchDatabase();
        // The records are written as plain properties, without a model object for each, and in one
        // transaction instead of 10,000 separate ones. They hold no value for the calculation; the
        // save benchmark is what fills it in.
        db->inTransaction([&] {
            for (int i = 0; i < kSavedRecords; ++i)
                db->document(editorsRecordID(i))
                    ->putProperties({{QStringLiteral("type"), orders->documentID()},
                                     {QStringLiteral("form"), orders->documentID()},
                                     {QStringLiteral("values"), QVariantMap{{quantity->documentID(), i % 17},
                                                                            {price->documentID(), 2.5 + i % 5}}}});
            return true;
        });
        // The list holds shared pointers, so the record objects stay alive between iterations and
        // the baseline loop can update them without loading them again.
        for (int i = 0; i < kSavedRecords; ++i)
            records.append(QVFormEntry::recordForDocumentID(*factory, editorsRecordID(i)));
    }
    // Runs before the members are released, so the document is closed while its directory and
    // models still exist.
    ~EditorsDocument() { document->close(); }

    // "[Quantity]*[Price]*factor": each round saves a formula different from the last.
    QString formula(int factor) const
    {
        // The two IDs are put in by one arg() call and the factor by a second, which takes the
        // remaining place marker. formula(2) gives the two bracketed IDs followed by "*2".
        return QStringLiteral("[%1]*[%2]*%3").arg(quantity->documentID(), price->documentID()).arg(factor);
    }

    // Declared first and therefore destroyed last: the directory is removed after the document,
    // forms and records have been released.
    QTemporaryDir dir;
    std::shared_ptr<QVDatabaseDocument> document;
    std::shared_ptr<QVForm> wide, orders;
    std::shared_ptr<QVField> wideCalc, quantity, price, total;
    std::shared_ptr<QVSelection> wideSelection, ordersSelection;
    QList<std::shared_ptr<QVFormEntry>> records;
};

EditorsDocument& editorsDocument()
{
    static EditorsDocument open;
    return open;
}

// processEvents() leaves deferred deletions pending, so they are sent explicitly. Without that,
// objects given to deleteLater() would pile up over the iterations and their destruction would be
// missing from the measured time.
void editorsDrain()
{
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// --- Opening the formula editor ---

void BM_OpenFormulaEditorAgainstTwoListViews(benchmark::State& state)
{
    EditorsDocument& doc = editorsDocument();
    // The baseline's texts, made once: the rows the editor shows, as plain strings.
    QStringList fieldNames;
    // The edited calculation is left out by pointer, not by name, since "Total" is also the name
    // of a field in the other form.
    for (const auto& field : doc.wide->fieldsForCalculation())
        if (field != doc.wideCalc)
            fieldNames.append(field->name());
    QStringList functionTexts;
    // Which list is read depends on the language of the default locale, so the number and length
    // of the rows can differ between machines. A line without a second column gives an empty
    // second row of text, because value(1) returns an empty string there.
    for (const QStringList& line : FormulaTokens::readFunctionList(
             FormulaTokens::functionListPath(QLocale::languageToCode(QLocale().language()))))
        functionTexts.append(FormulaTokens::isHeadingLine(line)
                                 ? FormulaTokens::headingText(line)
                                 : FormulaTokens::displayedTemplate(line) + u'\n' + line.value(1));
    // Checked before the loop: a missing function list would make both sides cheap and the ratio
    // meaningless. Returning here leaves the pair at 0, so no ratio is printed for it.
    if (fieldNames.size() < kEditorFields || functionTexts.isEmpty()) {
        state.SkipWithError("the editor would have too few rows");
        return;
    }

    QElapsedTimer timer;
    int rows = 0;
    for (auto _ : state) {
        timer.start();
        auto* editor = FormulaEditViewController::presentAsSheet(nullptr, doc.document, doc.wideSelection,
                                                                 doc.wideCalc);
        QCoreApplication::processEvents();
        // The counts are read before the cancel and the drain, after which the editor must no
        // longer be used.
        rows += editor->availableFieldsTable()->count() + editor->functionsTable()->count();
        editor->cancelFormula();
        // Inside the timed part, so closing and deferred destruction count for our side as they do
        // for the baseline.
        editorsDrain();
        g_openPair.ours += timer.nsecsElapsed();

        timer.start();
        {
            // The inner block ends before the timer is read, so destroying the dialog is timed
            // too. The models go first, being declared later; a view whose model is destroyed
            // falls back to an empty one, and the dialog then deletes its views.
            QDialog window;
            auto* layout = new QHBoxLayout(&window);
            QStringListModel fieldsModel(fieldNames);
            QStringListModel functionsModel(functionTexts);
            auto* fieldsList = new QListView(&window);
            fieldsList->setModel(&fieldsModel);
            auto* functionsList = new QListView(&window);
            functionsList->setModel(&functionsModel);
            layout->addWidget(fieldsList);
            layout->addWidget(functionsList);
            window.resize(820, 560);
            window.show();
            QCoreApplication::processEvents();
            rows += fieldsModel.rowCount() + functionsModel.rowCount();
            window.close();
        }
        editorsDrain();
        g_openPair.baseline += timer.nsecsElapsed();
    }
    // Uses the row counts of both sides, so the compiler can't drop the reads as dead code.
    benchmark::DoNotOptimize(rows);
}

// --- A Code 128 preview ---

const BarcodeSymbology* editorsCode128()
{
    return BarcodeSymbologies::forClassName(QStringLiteral("QVCode128Symbology"));
}

void BM_Code128PreviewAgainstGenerator(benchmark::State& state)
{
    EditorsDocument& doc = editorsDocument();
    const BarcodeSymbology* kind = editorsCode128();
    if (!kind) {
        state.SkipWithError("no Code 128");
        return;
    }
    auto field = doc.document->modelFactory()->newModel<QVField>();
    field->setFieldType(QStringLiteral("text"));
    field->setName(QStringLiteral("Article"));
    field->setBarcodeSymbology(kind->className);
    field->setValueForKey(QStringLiteral("barcodeShowCaption"), true);
    BarcodeEditViewController options;
    options.setField(field);
    options.view()->resize(options.view()->sizeHint());
    // value() gives a default entry for an index out of range, so having no selection also ends
    // here instead of reading past the list.
    if (options.barcodeTypes().value(options.selectedIndex()).className != kind->className) {
        state.SkipWithError("the options did not choose Code 128");
        return;
    }
    QList<QString> samples;
    QList<QByteArray> bytes;
    for (int i = 0; i < kPreviews; ++i) {
        // Each text differs from the one before it, also across the step from the last sample back
        // to the first, so no call sets the text already shown. Sample 1 is "QV-107919-ARTICLE";
        // from sample 114 on the number has seven digits.
        samples.append(QStringLiteral("QV-%1-ARTICLE").arg(100000 + i * 7919));
        // Converted ahead of the loop, so the generator's side doesn't pay for the UTF-8 encoding.
        bytes.append(samples.last().toUtf8());
    }

    QElapsedTimer timer;
    qint64 pixels = 0;
    for (auto _ : state) {
        timer.start();
        for (const QString& sample : samples) {
            options.setContentText(sample);
            // Despite its name the variable counts successes: one for each preview that has a
            // barcode, and one for each bitmap the generator returns.
            pixels += options.hasBarcode();
        }
        g_previewPair.ours += timer.nsecsElapsed();

        // The generator alone, with the options the preview draws with: scale 4, caption shown.
        timer.start();
        for (const QByteArray& sample : bytes) {
            // A fresh symbol for each sample; ZBarcode_Delete() frees it together with its bitmap.
            // Codes below ZINT_ERROR are warnings or success, and a warning still leaves a usable
            // bitmap.
            zint_symbol* symbol = ZBarcode_Create();
            symbol->symbology = BARCODE_CODE128;
            symbol->input_mode = UNICODE_MODE;
            symbol->show_hrt = 1;
            symbol->scale = 4.0f;
            if (ZBarcode_Encode_and_Buffer(symbol, reinterpret_cast<const unsigned char*>(sample.constData()),
                                           int(sample.size()), 0)
                < ZINT_ERROR)
                pixels += symbol->bitmap_width > 0;
            ZBarcode_Delete(symbol);
        }
        g_previewPair.baseline += timer.nsecsElapsed();
    }
    // Both sides add 1 per sample: 2 * 200 * 20 iterations makes 8,000. One failed symbol on
    // either side is enough to miss it.
    if (pixels != qint64(2) * kPreviews * state.iterations())
        state.SkipWithError("a preview failed");
}

// --- Saving a formula over 10,000 records ---

void BM_SaveFormulaAgainstEvaluateAndSaveAll(benchmark::State& state)
{
    EditorsDocument& doc = editorsDocument();
    const auto db = doc.document->couchDatabase();
    FormulaEditViewController editor;
    editor.setDatabaseDocument(doc.document);
    editor.setSelection(doc.ordersSelection);
    editor.setField(doc.total);
    QElapsedTimer timer;
    int factor = 1;
    bool saved = true;
    for (auto _ : state) {
        // The formula is set before the clocks start, so the change itself is timed on neither
        // side. The factor rises before each half: the first iteration uses 2 and 3, the fourth 8
        // and 9.
        doc.total->setValueForKey(QStringLiteral("formula"), doc.formula(++factor));
        // The CPU reading is taken outside the wall timer at both ends, so its cost stays out of
        // the wall time.
        qint64 cpu = editorsProcessCpuNanoseconds();
        timer.start();
        // The call stands left of &&, so an earlier failure is remembered without skipping this
        // save; the other order would time nothing after it.
        saved = editor.saveFormula() && saved;
        g_savePair.ours += timer.nsecsElapsed();
        g_savePair.oursCpu += editorsProcessCpuNanoseconds() - cpu;

        doc.total->setValueForKey(QStringLiteral("formula"), doc.formula(++factor));
        cpu = editorsProcessCpuNanoseconds();
        timer.start();
        for (const auto& record : doc.records)
            record->updateCalculationField(doc.total);
        saved = QVBaseModel::saveAllModelsInDatabase(db) && saved;
        g_savePair.baseline += timer.nsecsElapsed();
        g_savePair.baselineCpu += editorsProcessCpuNanoseconds() - cpu;
    }
    // Record 3 has quantity 3 % 17 = 3 and price 2.5 + 3 % 5 = 5.5. The last round is the
    // baseline's with factor 9, so 148.5 is expected. A missing value converts to 0 and fails the
    // check.
    const QVariant last = doc.records[3]->mutableValues().value(doc.total->documentID());
    if (!saved || qAbs(last.toDouble() - 3 * 5.5 * factor) > 1e-9)
        state.SkipWithError("a save failed or the values are wrong");
}

// Divides the sums, so long iterations weigh more than in a mean of ratios. A pair left at 0, for
// instance by a benchmark filter, prints nothing and is never divided by. The goal is printed for
// the reader; missing it doesn't change the exit code.
void editorsRatio(const char* what, const EditorsPair& pair, double goal)
{
    if (pair.ours > 0 && pair.baseline > 0)
        std::printf("%s: ours / baseline = %.2f (goal <= %.1f)\n", what, double(pair.ours) / double(pair.baseline),
                    goal);
    if (pair.oursCpu > 0 && pair.baselineCpu > 0)
        std::printf("%s, CPU time: ours / baseline = %.2f (goal <= %.1f)\n", what,
                    double(pair.oursCpu) / double(pair.baselineCpu), goal);
}

} // namespace

// The iteration counts are fixed. Otherwise the library would call the function several times with
// growing counts to find one, and those trial runs would be added to the global sums as well.
BENCHMARK(BM_Code128PreviewAgainstGenerator)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_OpenFormulaEditorAgainstTwoListViews)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_SaveFormulaAgainstEvaluateAndSaveAll)->Unit(benchmark::kMillisecond)->Iterations(4);

int main(int argc, char** argv)
{
    // Must precede the QApplication, which chooses its platform plugin while it is constructed.
    bench::useOffscreenDefaults();
    QApplication app(argc, argv);
    // Builds the shared document now that the application exists; the benchmarks then just fetch
    // it.
    editorsDocument();
    bench::runBenchmarks(argc, argv);
    editorsRatio("formula editor on 500 fields and the function list / two QListViews", g_openPair, 2.0);
    editorsRatio("Code 128 preview / ZBarcode_Encode_and_Buffer alone", g_previewPair, 1.3);
    editorsRatio("formula saved over 10,000 records / engine evaluation and one save-all", g_savePair, 1.1);
    std::fflush(stdout);
    return 0;
}
