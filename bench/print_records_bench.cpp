// Printing a record list to PDF: 1,000 records of 8 columns (four texts, two numbers, a date and
// a check mark) built into pages and written by the print view, as a list of rows and as
// details boxes, each against QTextDocument::print of the same cell texts (one tab-separated
// paragraph per record) to a PDF of the same paper. The two are timed in turns in one run.
// Goals: list / QTextDocument at most 1.5, details / QTextDocument at most 2. The summary also
// gives how long building the pages took of each print, the rest being drawing and writing.
//
// Run offscreen: QT_QPA_PLATFORM=offscreen ./build/bench/print_records_bench

#include "BenchSupport.h"

#include "printing/QVPrintInfo.h"
#include "printing/QVPrintRecordsView.h"

#include "base/QVDatabaseDocument.h"

#include "model/QVBaseModel.h"
#include "model/QVField.h"
#include "model/QVForm.h"
#include "model/QVFormEntry.h"
#include "model/QVModelClasses.h"

#include "docstore/Database.h"
#include "docstore/Manager.h"
#include "docstore/model/ModelFactory.h"
#include "foundation/QVError.h"

#include <QtCore/QDateTime>
#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QTemporaryDir>
#include <QtGui/QFont>
#include <QtGui/QGuiApplication>
#include <QtGui/QPdfWriter>
#include <QtGui/QTextDocument>
#include <QtWidgets/QApplication>

#include <cstdio>
#include <memory>

namespace {

constexpr int kPrintBenchRecords = 1000;

struct PrintBenchFields
{
    const char* type;
    const char* name;
};

constexpr PrintBenchFields kPrintBenchColumns[] = {
    {"text", "Name"},     {"text", "City"},      {"text", "Code"}, {"number", "Amount"},
    {"number", "Count"},  {"date", "Due"},       {"check_mark", "Paid"}, {"text", "Remark"},
};

// One form of the eight columns and its records, and the same records' cell texts as the
// baseline prints them.
struct PrintBenchData
{
    PrintBenchData()
    {
        font = QFont(QStringLiteral("DejaVu Sans"));
        font.setPointSizeF(10);
        QGuiApplication::setFont(font);

        manager = std::make_unique<docstore::Manager>(dir.filePath(QStringLiteral("Bench.quorvel")));
        QVError error;
        database = manager->databaseNamed(QStringLiteral("db-0123456789abcdef0123456789abcdef"), {}, &error);
        factory = docstore::ModelFactory::forDatabase(database);
        registerModelClasses(*factory);
        form = factory->newModel<QVForm>();
        form->setName(QStringLiteral("Orders"));
        QList<std::shared_ptr<QVField>> fields;
        int order = 0;
        for (const PrintBenchFields& column : kPrintBenchColumns) {
            auto field = factory->newModel<QVField>();
            field->setFieldType(QString::fromLatin1(column.type));
            field->setName(QString::fromLatin1(column.name));
            field->setForm(form);
            field->setSortOrder(order++);
            field->setValueForKey(QStringLiteral("printColumnWidth"), 0);
            field->setIsSelected(true);
            form->addField(field);
            fields.append(field);
        }
        static const char* const cities[] = {"Lisbon", "Oslo", "Tallinn", "Valparaíso", "Hobart", "Kyoto"};
        const QDateTime start(QDate(2026, 1, 5), QTime(9, 30));
        for (int i = 0; i < kPrintBenchRecords; ++i) {
            auto record = factory->newModel<QVFormEntry>();
            record->setType(form->documentID());
            record->setForm(form);
            record->setValue(QStringLiteral("Customer %1 %2").arg(i).arg(QChar(u'A' + i % 26)), fields[0]);
            record->setValue(QString::fromUtf8(cities[i % 6]), fields[1]);
            record->setValue(QStringLiteral("C-%1").arg(i * 7919 % 100000, 5, 10, QLatin1Char('0')), fields[2]);
            record->setValue((i * 37 % 5000) / 4.0 - 100, fields[3]);
            record->setValue(i % 97, fields[4]);
            record->setValue(start.addDays(i % 365), fields[5]);
            record->setValue(i % 3 == 0, fields[6]);
            record->setValue(QStringLiteral("Delivered to the back door, rung twice (%1)").arg(i % 11), fields[7]);
            items.append({PrintListItem::Record, record, {}});
            QStringList cells;
            for (const auto& field : fields)
                cells.append(form->textForField(field, record, false));
            cellTexts.append(cells.join(QLatin1Char('\t')));
        }
        QVBaseModel::saveAllModelsInDatabase(database);
        paper = QPageSize(QPageSize::Letter);
    }

    QString path(const char* name) const { return dir.filePath(QString::fromLatin1(name)); }

    QTemporaryDir dir;
    std::unique_ptr<docstore::Manager> manager;
    std::shared_ptr<docstore::Database> database;
    std::shared_ptr<docstore::ModelFactory> factory;
    std::shared_ptr<QVForm> form;
    QList<PrintListItem> items;
    QStringList cellTexts;
    QFont font;
    QPageSize paper;
};

// Made after the application object and released before it goes.
std::unique_ptr<PrintBenchData> g_printBenchData;

PrintBenchData& printBenchData()
{
    if (!g_printBenchData)
        g_printBenchData = std::make_unique<PrintBenchData>();
    return *g_printBenchData;
}

// What the print panel's Save as PDF… does: a new view over the list's records, its mode
// chosen, pages built and written.
// Returns the nanoseconds of building the pages, the rest being drawing and writing them.
qint64 printBenchOurs(PrintBenchData& data, bool list, const QString& path)
{
    QElapsedTimer build;
    auto info = std::make_shared<QVPrintInfo>();
    info->setPaper(data.paper);
    QVPrintRecordsView view(info, nullptr);
    view.setForm(data.form);
    view.setFormEntries(data.items);
    view.setPreviousSelectedRows(qv::IndexSet::withRange(0, data.items.size()));
    view.selectSelectedRecords();
    view.switchPrintLayout(list);
    build.start();
    view.beginDocument();
    const qint64 buildNs = build.nsecsElapsed();
    QVError error;
    if (!view.writePdf(path, QStringLiteral("Orders"), &error))
        std::fprintf(stderr, "writePdf failed: %s\n", qPrintable(error.message()));
    return buildNs;
}

// The same cell texts, one tab-separated paragraph a record, through QTextDocument to a PDF
// writer set up as the print view sets up its own.
void printBenchBaseline(PrintBenchData& data, const QString& path)
{
    QTextDocument document;
    document.setDefaultFont(data.font);
    document.setPlainText(data.cellTexts.join(QLatin1Char('\n')));
    QPdfWriter writer(path);
    writer.setResolution(72);
    writer.setPageLayout(QPageLayout(data.paper, QPageLayout::Portrait, QMarginsF(), QPageLayout::Point));
    writer.setTitle(QStringLiteral("Orders"));
    document.print(&writer);
}

// The pages of a PDF this program wrote, counted outside the timings.
int printBenchPdfPages(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray bytes = file.readAll();
    return int(bytes.count("/Type /Page\n"));
}

struct PrintBenchTimes
{
    qint64 oursNs = 0;
    qint64 buildNs = 0;
    qint64 baselineNs = 0;
    int runs = 0;
    int oursPages = 0;
    int baselinePages = 0;
    qint64 oursBytes = 0;
    qint64 baselineBytes = 0;
};

PrintBenchTimes g_listTimes;
PrintBenchTimes g_detailsTimes;

void printBenchAgainstTextDocument(benchmark::State& state, bool list, PrintBenchTimes& times)
{
    PrintBenchData& data = printBenchData();
    const QString ours = data.path(list ? "list.pdf" : "details.pdf");
    const QString baseline = data.path("baseline.pdf");
    QElapsedTimer timer;
    for (auto _ : state) {
        timer.start();
        times.buildNs += printBenchOurs(data, list, ours);
        times.oursNs += timer.nsecsElapsed();
        timer.start();
        printBenchBaseline(data, baseline);
        times.baselineNs += timer.nsecsElapsed();
        ++times.runs;
    }
    times.oursPages = printBenchPdfPages(ours);
    times.baselinePages = printBenchPdfPages(baseline);
    times.oursBytes = QFileInfo(ours).size();
    times.baselineBytes = QFileInfo(baseline).size();
    state.counters["pages_ours"] = times.oursPages;
    state.counters["pages_baseline"] = times.baselinePages;
    state.counters["ratio"] = double(times.oursNs) / double(std::max<qint64>(1, times.baselineNs));
}

void BM_PrintListAgainstTextDocument(benchmark::State& state)
{
    printBenchAgainstTextDocument(state, true, g_listTimes);
}
BENCHMARK(BM_PrintListAgainstTextDocument)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_PrintDetailsAgainstTextDocument(benchmark::State& state)
{
    printBenchAgainstTextDocument(state, false, g_detailsTimes);
}
BENCHMARK(BM_PrintDetailsAgainstTextDocument)->Unit(benchmark::kMillisecond)->Iterations(5);

void printBenchReport(const char* what, const PrintBenchTimes& times, double goal)
{
    if (times.runs == 0)
        return;
    const double ours = times.oursNs / 1e6 / times.runs;
    const double baseline = times.baselineNs / 1e6 / times.runs;
    std::printf("%d records, %s: %.1f ms (pages built in %.1f ms), %d pages, %lld KB; QTextDocument::print "
                "%.1f ms, %d pages, %lld KB\n",
                kPrintBenchRecords, what, ours, times.buildNs / 1e6 / times.runs, times.oursPages,
                times.oursBytes / 1024, baseline,
                times.baselinePages, times.baselineBytes / 1024);
    std::printf("%s to PDF / QTextDocument::print = %.2f (goal <= %.1f)\n", what, ours / baseline, goal);
}

} // namespace

int main(int argc, char** argv)
{
    bench::useOffscreenDefaults();
    QApplication app(argc, argv);
    {
        QElapsedTimer setup;
        setup.start();
        printBenchData();
        std::printf("fixture: %d records in %lld ms\n", kPrintBenchRecords, setup.elapsed());
    }
    bench::runBenchmarks(argc, argv);
    printBenchReport("list", g_listTimes, 1.5);
    printBenchReport("details", g_detailsTimes, 2.0);
    std::fflush(stdout);
    g_printBenchData.reset();
    return 0;
}
