// The delimited-text reader and the XLSX writer and reader against Python's own modules on the
// same data in the same run:
//  - CSVParser reading a 100,000-row, 10-column UTF-8 file with quoted cells, against
//    Python's csv module reading that file (timed inside Python, start-up excluded);
//  - SpreadsheetWriter writing and reading back 20,000 rows of 10 cells, against openpyxl's
//    write-only and read-only modes (skipped when openpyxl is not installed).
//
//   formats_bench [google benchmark flags]
#include "formats/CSVParser.h"
#include "formats/SpreadsheetWriter.h"

#include <benchmark/benchmark.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtCore/QUrl>

#include <chrono>
#include <cstdio>
#include <map>

namespace {

constexpr int kCsvRows = 100000;
constexpr int kSheetRows = 20000;
constexpr int kColumns = 10;

QTemporaryDir* g_dir = nullptr;
std::map<std::string, double> g_seconds;

QString csvPath()
{
    static const QString path = [] {
        const QString p = g_dir->filePath(QStringLiteral("bench.csv"));
        QFile file(p);
        if (!file.open(QIODevice::WriteOnly))
            qFatal("cannot write the fixture");
        QByteArray row;
        for (int r = 0; r < kCsvRows; ++r) {
            row.clear();
            for (int c = 0; c < kColumns; ++c) {
                if (c)
                    row += ',';
                if (c % 3 == 0)
                    row += "\"quoted, value " + QByteArray::number(r) + " \"\"" +
                           QByteArray::number(c) + "\"\"\"";
                else
                    row += "plain" + QByteArray::number(r * kColumns + c);
            }
            row += "\r\n";
            file.write(row);
        }
        return p;
    }();
    return path;
}

struct CountingDelegate : CSVParserDelegate
{
    qint64 cells = 0;
    void didParseRow(CSVParser*, qint64, QStringList content, const std::shared_ptr<void>&) override
    {
        cells += content.size();
    }
};

// Runs Python code that prints the seconds of one timed section.
double pythonSeconds(const QString& code, const QStringList& arguments)
{
    QProcess process;
    process.start(QStringLiteral("/usr/bin/python3"), QStringList{QStringLiteral("-c"), code} + arguments);
    if (!process.waitForFinished(600000) || process.exitCode() != 0)
        return -1;
    return process.readAllStandardOutput().trimmed().toDouble();
}

void BM_CSVParser(benchmark::State& state)
{
    const QString path = csvPath();
    double seconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        CSVParser parser(path, QStringLiteral("AUTO-DETECT"));
        auto delegate = std::make_shared<CountingDelegate>();
        parser.setDelegate(delegate);
        if (parser.parseFileWithObject(nullptr) != kCsvRows)
            state.SkipWithError("wrong row count");
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(s);
        seconds += s;
    }
    g_seconds["csv"] = seconds / double(state.iterations());
}

void BM_PythonCsv(benchmark::State& state)
{
    const QString code = QStringLiteral(R"(
import csv, sys, time
start = time.perf_counter()
with open(sys.argv[1], encoding="utf-8", newline="") as f:
    n = sum(len(row) for row in csv.reader(f))
print(time.perf_counter() - start)
)");
    double seconds = 0;
    for (auto _ : state) {
        const double s = pythonSeconds(code, {csvPath()});
        if (s < 0)
            state.SkipWithError("python3 failed");
        state.SetIterationTime(s);
        seconds += s;
    }
    g_seconds["python_csv"] = seconds / double(state.iterations());
}

SpreadsheetWriter::Rows sheetRows()
{
    SpreadsheetWriter::Rows rows;
    for (int r = 0; r < kSheetRows; ++r) {
        QVariantList row;
        for (int c = 0; c < kColumns; ++c)
            row.append(c % 2 ? QString::number(r * kColumns + c)
                             : QStringLiteral("text %1 %2").arg(r).arg(c));
        rows.append(row);
    }
    return rows;
}

void BM_SpreadsheetWriterXLSX(benchmark::State& state)
{
    const SpreadsheetWriter::Rows rows = sheetRows();
    const QUrl url = QUrl::fromLocalFile(g_dir->filePath(QStringLiteral("ours.xlsx")));
    double seconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        if (!SpreadsheetWriter::WriteWorkbook(url, rows, true) ||
            SpreadsheetWriter::ReadWorkbook(url).size() != kSheetRows)
            state.SkipWithError("round trip failed");
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(s);
        seconds += s;
    }
    g_seconds["xlsx"] = seconds / double(state.iterations());
}

void BM_Openpyxl(benchmark::State& state)
{
    const QString code = QStringLiteral(R"(
import sys, time, openpyxl
rows = [[("text %d %d" % (r, c)) if c % 2 == 0 else r * 10 + c for c in range(10)] for r in range(int(sys.argv[2]))]
start = time.perf_counter()
wb = openpyxl.Workbook(write_only=True)
ws = wb.create_sheet()
for row in rows:
    ws.append(row)
wb.save(sys.argv[1])
rb = openpyxl.load_workbook(sys.argv[1], read_only=True)
n = sum(1 for _ in rb.worksheets[0].iter_rows(values_only=True))
print(time.perf_counter() - start)
)");
    double seconds = 0;
    for (auto _ : state) {
        const double s = pythonSeconds(code, {g_dir->filePath(QStringLiteral("theirs.xlsx")),
                                              QString::number(kSheetRows)});
        if (s < 0) {
            state.SkipWithError("openpyxl is not installed");
            return;
        }
        state.SetIterationTime(s);
        seconds += s;
    }
    g_seconds["openpyxl"] = seconds / double(state.iterations());
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    g_dir = &dir;
    benchmark::Initialize(&argc, argv);
    benchmark::RegisterBenchmark("PythonCsv_100k_rows", BM_PythonCsv)->UseManualTime()->Iterations(3);
    benchmark::RegisterBenchmark("CSVParser_100k_rows", BM_CSVParser)->UseManualTime()->Iterations(3);
    benchmark::RegisterBenchmark("Openpyxl_write_read_20k_rows", BM_Openpyxl)->UseManualTime()->Iterations(2);
    benchmark::RegisterBenchmark("SpreadsheetWriter_write_read_20k_rows", BM_SpreadsheetWriterXLSX)
        ->UseManualTime()
        ->Iterations(2);
    benchmark::RunSpecifiedBenchmarks();
    if (g_seconds.count("csv") && g_seconds.count("python_csv"))
        std::printf("CSVParser / Python csv = %.2f (goal <= 1)\n",
                    g_seconds["csv"] / g_seconds["python_csv"]);
    if (g_seconds.count("xlsx") && g_seconds.count("openpyxl"))
        std::printf("SpreadsheetWriter XLSX / openpyxl = %.2f (goal <= 0.5)\n",
                    g_seconds["xlsx"] / g_seconds["openpyxl"]);
    else
        std::printf("XLSX ratio not measured: openpyxl is not installed\n");
    return 0;
}
