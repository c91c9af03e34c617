// The delimited-text reader and the XLSX writer and reader against Python's own modules on the
// same data in the same run:
//  - CSVParser reading a 100,000-row, 20-column UTF-8 file with quoted cells, against
//    Python's csv module reading that file (timed inside Python, start-up excluded), and the
//    memory each parse adds to its process at its peak;
//  - SpreadsheetWriter writing 100,000 rows of 20 cells (texts and numbers), against
//    openpyxl's write-only mode: time of the write, and peak memory of a process that builds
//    the rows and writes them (skipped when openpyxl is not installed);
//  - SpreadsheetWriter writing and reading back 20,000 rows of 10 cells, against openpyxl's
//    write-only and read-only modes.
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

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// 100,000 rows of 20 columns make 2,000,000 cells. The row count is also what BM_CSVParser expects
// the parser to return.
constexpr int kCsvRows = 100000;
constexpr int kCsvColumns = 20;
constexpr int kSheetRows = 20000;
// The Python script in BM_Openpyxl has this 10 written into it, in range(10) and in r * 10 + c.
// Change them together, or the two sides write different sheets. The row count is passed to the
// script as an argument.
constexpr int kColumns = 10;
constexpr int kWriteRows = 100000;
constexpr int kWriteColumns = 20;

// Points to a directory object that lives in main. It is null until main sets it, so the fixture
// paths can be asked for only from running benchmarks.
QTemporaryDir* g_dir = nullptr;
// Results under short keys, for the ratios main prints. The plain keys and the "_cpu" ones hold
// mean seconds per pass; the "_peak" ones hold bytes. A benchmark that gives up early leaves its
// keys out, and main tests for that.
std::map<std::string, double> g_seconds;
QString g_encoding; // the decoder AUTO-DETECT chose for the CSV fixture

// What a figure was measured on: ratios against the same work in Python have differed between
// processors of one kind (the C library's copy routines among the causes) and locales.
void printMachine()
{
    QString model;
    QFile cpuinfo(QStringLiteral("/proc/cpuinfo"));
    if (cpuinfo.open(QIODevice::ReadOnly))
        for (const QByteArray& line : cpuinfo.readAll().split('\n'))
            if (line.startsWith("model name")) {
                // Keeps what follows the first colon, so "model name : Some CPU" becomes "Some
                // CPU". The first processor listed stands for all.
                model = QString::fromUtf8(line.mid(line.indexOf(':') + 1)).trimmed();
                break;
            }
    // LC_ALL overrides LANG, and an empty value counts as unset, as it does for the C library.
    const char* locale = std::getenv("LC_ALL");
    if (!locale || !*locale)
        locale = std::getenv("LANG");
    std::printf("Ran on: %s; locale %s; CSV decoder %s; GLIBC_TUNABLES %s\n",
                qPrintable(model.isEmpty() ? QStringLiteral("unknown processor") : model),
                locale && *locale ? locale : "(none)",
                qPrintable(g_encoding.isEmpty() ? QStringLiteral("(not measured)") : g_encoding),
                std::getenv("GLIBC_TUNABLES") ? std::getenv("GLIBC_TUNABLES") : "(none)");
}

// Writes the fixture on the first call and returns the same path from then on. A forked child
// inherits the finished path if its parent has already asked for it.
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
            for (int c = 0; c < kCsvColumns; ++c) {
                if (c)
                    row += ',';
                // Seven of the 20 columns are quoted and contain a comma and doubled quotes. Row
                // 5, column 3 is written as "quoted, value 5 ""3""" and reads back as: quoted,
                // value 5 "3". Column 4 of that row is plain104.
                if (c % 3 == 0)
                    row += "\"quoted, value " + QByteArray::number(r) + " \"\"" +
                           QByteArray::number(c) + "\"\"\"";
                else
                    row += "plain" + QByteArray::number(r * kCsvColumns + c);
            }
            // Each row ends in CR LF and there is no header row, so the number of lines equals
            // kCsvRows.
            row += "\r\n";
            file.write(row);
        }
        return p;
    }();
    return path;
}

// The first hundred rows of the fixture.
QString smallCsvPath()
{
    static const QString path = [] {
        const QString p = g_dir->filePath(QStringLiteral("small.csv"));
        QFile in(csvPath());
        QFile out(p);
        if (!in.open(QIODevice::ReadOnly) || !out.open(QIODevice::WriteOnly))
            qFatal("cannot write the fixture");
        // Copying by line gives whole rows because no cell of the fixture contains a line break.
        for (int r = 0; r < 100; ++r)
            out.write(in.readLine());
        return p;
    }();
    return path;
}

// Takes each parsed row and adds up its cells, the counterpart of sum(len(row)) in the Python
// script, so both sides hand over complete rows and keep none of them.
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
    // The arguments follow the code and reach the script as sys.argv[1] onwards.
    process.start(QStringLiteral("/usr/bin/python3"), QStringList{QStringLiteral("-c"), code} + arguments);
    // Waits for up to ten minutes. A timeout, a Python that cannot be started and a script that
    // ends with an error, such as a missing module, all give -1, which no real timing can be.
    if (!process.waitForFinished(600000) || process.exitCode() != 0)
        return -1;
    return process.readAllStandardOutput().trimmed().toDouble();
}

double csvParsePeakInChild();

// Seconds of processor time the calling thread has used: unlike the time that passes, it does
// not grow with what else the machine runs meanwhile.
double threadCpuSeconds()
{
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    // 2 seconds and 500,000,000 nanoseconds give 2.5.
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

void BM_CSVParser(benchmark::State& state)
{
    const QString path = csvPath();
    double seconds = 0;
    double cpu = 0;
    for (auto _ : state) {
        const double cpuStart = threadCpuSeconds();
        const auto start = std::chrono::steady_clock::now();
        // The parser is constructed inside the timed section, so whatever its constructor does
        // counts towards the result.
        CSVParser parser(path, QStringLiteral("AUTO-DETECT"));
        auto delegate = std::make_shared<CountingDelegate>();
        parser.setDelegate(delegate);
        // A wrong row count makes the benchmark an error, so a parse that stops early cannot pass
        // for a fast one.
        if (parser.parseFileWithObject(nullptr) != kCsvRows)
            state.SkipWithError("wrong row count");
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        cpu += threadCpuSeconds() - cpuStart;
        state.SetIterationTime(s);
        seconds += s;
    }
    // A separate parser, made after the timing, tells which decoder was chosen; printMachine
    // reports it later.
    g_encoding = CSVParser(path, QStringLiteral("AUTO-DETECT")).encoding();
    g_seconds["csv"] = seconds / double(state.iterations());
    g_seconds["csv_cpu"] = cpu / double(state.iterations());
    // Measured once, apart from the timed passes, in a process of its own.
    const double peak = csvParsePeakInChild();
    state.counters["peak_added_MB"] = peak / 1e6;
    g_seconds["csv_peak"] = peak;
}

// Bytes of the process's resident-set peak since `resetPeak`, above its size then: what a
// parse adds, without the libraries each side has loaded before it starts.
qint64 statusKilobytes(const char* key)
{
    // Finds the line that starts with the key and returns its number: "VmRSS:   5120 kB" gives
    // 5120 for the key "VmRSS:". The unit is kilobytes, so callers multiply by 1024. An unreadable
    // file or a missing key gives -1.
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(qstrlen(key)).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

// Writing 5 to clear_refs makes the kernel lower the recorded peak, VmHWM, to the current resident
// size. The size returned is the base to subtract from a later VmHWM; without the reset, an
// earlier and higher peak would be counted as the parse's own.
qint64 resetPeak()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
    return statusKilobytes("VmRSS:");
}

// The parse in a child process, so that nothing an earlier benchmark left counts.
double csvParsePeakInChild()
{
    int fds[2];
    if (::pipe(fds) != 0)
        return -1;
    // Output still waiting in the stdio buffers would be copied into the child and could then
    // appear twice.
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    // The child reports through the pipe and leaves with _exit. It never returns into the
    // benchmark loop, and it runs none of the exit handlers or static destructors it inherited
    // from the parent.
    if (pid == 0) {
        ::close(fds[0]);
        // BM_CSVParser has already called csvPath, so the child gets the finished path here and
        // does not write the large file again.
        const QString path = csvPath();
        // A first parse of a small file brings in the code and tables a parse uses, as Python
        // has its own loaded before it starts: what is measured is what the data takes.
        {
            CSVParser warm(smallCsvPath(), QStringLiteral("AUTO-DETECT"));
            warm.parseFileWithObject(nullptr);
        }
        // Taken after the warm-up parser has gone out of scope and after the small file was
        // written, so neither raises the peak that is measured.
        const qint64 base = resetPeak();
        CSVParser parser(path, QStringLiteral("AUTO-DETECT"));
        auto delegate = std::make_shared<CountingDelegate>();
        parser.setDelegate(delegate);
        const bool ok = parser.parseFileWithObject(nullptr) == kCsvRows;
        // With a base of 60,000 kB and a peak of 90,000 kB the result is 30,000 * 1024 =
        // 30,720,000 bytes. A failed parse sends -1 in place of a size.
        const double out = ok ? double(statusKilobytes("VmHWM:") - base) * 1024 : -1;
        ::write(fds[1], &out, sizeof out);
        ::_exit(ok ? 0 : 1);
    }
    ::close(fds[1]);
    // The parent has closed its own write end by now. If the child dies without writing, the read
    // therefore meets the end of the pipe instead of blocking, and the short count leaves -1.
    double bytes = -1;
    if (::read(fds[0], &bytes, sizeof bytes) != sizeof bytes)
        bytes = -1;
    ::close(fds[0]);
    // Collects the child so that it does not remain as a zombie. Its status is not looked at,
    // since a failure has already arrived as -1.
    int status = 0;
    ::waitpid(pid, &status, 0);
    return bytes;
}

void BM_PythonCsv(benchmark::State& state)
{
    // The script follows the same steps as the child process above: read the small file, reset the
    // peak, note the base, then parse the large file. It prints seconds, added peak in bytes and
    // processor seconds, in that order, and the indexes 0, 1 and 2 below depend on it.
    const QString code = QStringLiteral(R"(
import csv, sys, time
def kb(key):
    for line in open("/proc/self/status"):
        if line.startswith(key):
            return int(line.split()[1])
with open(sys.argv[2], encoding="utf-8", newline="") as f:
    sum(len(row) for row in csv.reader(f))
open("/proc/self/clear_refs", "w").write("5")
base = kb("VmRSS:")
start = time.perf_counter()
cpu = time.process_time()
with open(sys.argv[1], encoding="utf-8", newline="") as f:
    n = sum(len(row) for row in csv.reader(f))
print(time.perf_counter() - start, (kb("VmHWM:") - base) * 1024, time.process_time() - cpu)
)");
    double seconds = 0;
    double cpu = 0;
    double peak = 0;
    for (auto _ : state) {
        // Each pass starts a new interpreter, but the time recorded is the one the script prints,
        // so starting Python does not count.
        QProcess process;
        process.start(QStringLiteral("/usr/bin/python3"),
                      {QStringLiteral("-c"), code, csvPath(), smallCsvPath()});
        const QList<QByteArray> out = process.waitForFinished(600000) && process.exitCode() == 0
                                          ? process.readAllStandardOutput().trimmed().split(' ')
                                          : QList<QByteArray>();
        // A failed run gives an empty list and ends up here as well. Returning before the results
        // are stored leaves "python_csv" out of the map, and main then prints no CSV ratio of
        // elapsed time.
        if (out.size() != 3) {
            state.SkipWithError("python3 failed");
            return;
        }
        state.SetIterationTime(out.at(0).toDouble());
        seconds += out.at(0).toDouble();
        cpu += out.at(2).toDouble();
        // Keeps the highest peak of the passes, while the times are averaged.
        peak = std::max(peak, out.at(1).toDouble());
    }
    state.counters["peak_added_MB"] = peak / 1e6;
    g_seconds["python_csv"] = seconds / double(state.iterations());
    g_seconds["python_csv_cpu"] = cpu / double(state.iterations());
    g_seconds["python_csv_peak"] = peak;
}

// Even columns hold text and odd ones the digits of a running number: row 3 begins with "text 3
// 0", "31", "text 3 2", "33".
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
    // Built before the loop, as the Python script builds its rows before it starts its clock.
    const SpreadsheetWriter::Rows rows = sheetRows();
    const QUrl url = QUrl::fromLocalFile(g_dir->filePath(QStringLiteral("ours.xlsx")));
    double seconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        // The workbook is read back only if writing it succeeded, and the row count has to match.
        // Both halves lie within the timed section, as they do in the script.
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
    // Takes the output path and the row count as arguments. The import and the building of the
    // rows come before the clock starts; the section that is timed covers writing, saving, opening
    // and walking through all rows.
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
        // pythonSeconds returns -1 for any failure. Leaving here keeps "openpyxl" out of the map,
        // so main reports the ratio as not measured.
        if (s < 0) {
            state.SkipWithError("openpyxl is not installed");
            return;
        }
        state.SetIterationTime(s);
        seconds += s;
    }
    g_seconds["openpyxl"] = seconds / double(state.iterations());
}

// Builds the rows and writes them in a child process; reports the write's seconds and the
// child's peak resident memory in bytes.
struct ChildRun
{
    // -1 stands for not measured. The two values arrive by different ways, the seconds through the
    // pipe and the peak from wait4, so one can be present without the other.
    double seconds = -1;
    double peakBytes = -1;
};

// Uses a new process for each call because the peak resident size is a figure for a whole process:
// in the parent, one pass would still show the peak of another.
ChildRun writeInChild(const QString& path)
{
    int fds[2];
    if (::pipe(fds) != 0)
        return {};
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        // The rows are made in the child, so their memory belongs to the peak, but before the
        // clock starts, so the time is that of the write alone. BM_OpenpyxlWrite divides its work
        // in the same way.
        SpreadsheetWriter::Rows rows;
        rows.reserve(kWriteRows);
        for (int r = 0; r < kWriteRows; ++r) {
            QVariantList row;
            row.reserve(kWriteColumns);
            // Odd columns hold integers here: row 2, column 3 is 2 * 20 + 3 = 43. The largest,
            // 1,999,999, fits an int easily.
            for (int c = 0; c < kWriteColumns; ++c)
                row.append(c % 2 ? QVariant(r * kWriteColumns + c)
                                 : QVariant(QStringLiteral("text %1 %2").arg(r).arg(c)));
            rows.append(row);
        }
        const auto start = std::chrono::steady_clock::now();
        const bool ok = SpreadsheetWriter::WriteWorkbook(QUrl::fromLocalFile(path), rows, true);
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const double out = ok ? s : -1;
        ::write(fds[1], &out, sizeof out);
        ::_exit(ok ? 0 : 1);
    }
    ::close(fds[1]);
    ChildRun run;
    double s = -1;
    // Only a complete value is accepted; a child that ended early leaves the -1.
    if (::read(fds[0], &s, sizeof s) == sizeof s)
        run.seconds = s;
    ::close(fds[0]);
    int status = 0;
    rusage usage{};
    // wait4 collects the child and returns its resource usage in one call. Linux gives ru_maxrss
    // in kilobytes, hence the 1024. The peak is kept only for a child that exited normally with
    // status 0.
    if (::wait4(pid, &status, 0, &usage) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0)
        run.peakBytes = double(usage.ru_maxrss) * 1024;
    return run;
}

void BM_WriteXLSX(benchmark::State& state)
{
    const QString path = g_dir->filePath(QStringLiteral("write.xlsx"));
    double seconds = 0;
    double peak = 0;
    for (auto _ : state) {
        const ChildRun run = writeInChild(path);
        // Either missing value ends the benchmark before anything is stored, so no ratio is
        // computed from half a measurement.
        if (run.seconds < 0 || run.peakBytes < 0) {
            state.SkipWithError("write failed");
            return;
        }
        state.SetIterationTime(run.seconds);
        seconds += run.seconds;
        peak = std::max(peak, run.peakBytes);
    }
    state.counters["peak_MB"] = peak / 1e6;
    g_seconds["write"] = seconds / double(state.iterations());
    g_seconds["write_peak"] = peak;
}

void BM_OpenpyxlWrite(benchmark::State& state)
{
    // Rows and columns are both arguments here, so the script follows kWriteRows and
    // kWriteColumns. It prints the seconds of the write and then the peak of the whole Python
    // process, interpreter and rows included, converted from kilobytes to bytes.
    const QString code = QStringLiteral(R"(
import resource, sys, time, openpyxl
n, cols = int(sys.argv[2]), int(sys.argv[3])
rows = [[("text %d %d" % (r, c)) if c % 2 == 0 else r * cols + c for c in range(cols)] for r in range(n)]
start = time.perf_counter()
wb = openpyxl.Workbook(write_only=True)
ws = wb.create_sheet()
for row in rows:
    ws.append(row)
wb.save(sys.argv[1])
print(time.perf_counter() - start, resource.getrusage(resource.RUSAGE_SELF).ru_maxrss * 1024)
)");
    double seconds = 0;
    double peak = 0;
    for (auto _ : state) {
        QProcess process;
        process.start(QStringLiteral("/usr/bin/python3"),
                      {QStringLiteral("-c"), code, g_dir->filePath(QStringLiteral("theirs-write.xlsx")),
                       QString::number(kWriteRows), QString::number(kWriteColumns)});
        const QList<QByteArray> out = process.waitForFinished(600000) && process.exitCode() == 0
                                          ? process.readAllStandardOutput().trimmed().split(' ')
                                          : QList<QByteArray>();
        // Two numbers are expected; a failed start, a timeout or an error exit gives an empty list
        // and is caught by the same test.
        if (out.size() != 2) {
            state.SkipWithError("openpyxl is not installed");
            return;
        }
        state.SetIterationTime(out.at(0).toDouble());
        seconds += out.at(0).toDouble();
        peak = std::max(peak, out.at(1).toDouble());
    }
    state.counters["peak_MB"] = peak / 1e6;
    g_seconds["openpyxl_write"] = seconds / double(state.iterations());
    g_seconds["openpyxl_write_peak"] = peak;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    // Has to be set before the benchmarks run, since every fixture and output path is formed from
    // it.
    g_dir = &dir;
    benchmark::Initialize(&argc, argv);
    // With UseManualTime the library reports the seconds given to SetIterationTime. Its own clock
    // would also count starting Python, forking and building rows.
    benchmark::RegisterBenchmark("PythonCsv_100k_rows", BM_PythonCsv)->UseManualTime()->Iterations(3);
    benchmark::RegisterBenchmark("CSVParser_100k_rows", BM_CSVParser)->UseManualTime()->Iterations(3);
    benchmark::RegisterBenchmark("Openpyxl_write_read_20k_rows", BM_Openpyxl)->UseManualTime()->Iterations(2);
    benchmark::RegisterBenchmark("SpreadsheetWriter_write_read_20k_rows", BM_SpreadsheetWriterXLSX)
        ->UseManualTime()
        ->Iterations(2);
    // The pass counts of the two sides may differ, because the ratios below compare the mean time
    // per pass.
    benchmark::RegisterBenchmark("OpenpyxlWriteOnly_100k_x_20", BM_OpenpyxlWrite)->UseManualTime()->Iterations(1);
    benchmark::RegisterBenchmark("SpreadsheetWriter_write_100k_x_20", BM_WriteXLSX)->UseManualTime()->Iterations(2);
    benchmark::RunSpecifiedBenchmarks();
    // Called after the run because BM_CSVParser sets the decoder name that it prints.
    printMachine();
    // Both sides must have run, which a filter flag can prevent. The lower bound of 1.0 keeps the
    // division defined when Python's added peak comes out as 0.
    if (g_seconds.count("csv") && g_seconds.count("python_csv"))
        std::printf("CSVParser / Python csv: time %.2f (goal <= 0.7), peak memory added %.2f "
                    "(goal <= 1.5)\n",
                    g_seconds["csv"] / g_seconds["python_csv"],
                    g_seconds["csv_peak"] / std::max(1.0, g_seconds["python_csv_peak"]));
    // The same work in processor time, which a busy machine does not stretch.
    if (g_seconds.count("csv_cpu") && g_seconds["python_csv_cpu"] > 0)
        std::printf("CSVParser / Python csv: processor time %.2f (goal <= 0.7)\n",
                    g_seconds["csv_cpu"] / g_seconds["python_csv_cpu"]);
    // 2 seconds against 5 gives 0.40, which meets the goal of 0.5. The goals are for the reader
    // only; the exit code is 0 either way.
    if (g_seconds.count("write") && g_seconds.count("openpyxl_write"))
        std::printf("XLSX write / openpyxl write-only: time %.2f (goal <= 0.5), peak memory %.2f "
                    "(goal <= 1.5)\n",
                    g_seconds["write"] / g_seconds["openpyxl_write"],
                    g_seconds["write_peak"] / g_seconds["openpyxl_write_peak"]);
    if (g_seconds.count("xlsx") && g_seconds.count("openpyxl"))
        std::printf("SpreadsheetWriter XLSX / openpyxl = %.2f (goal <= 0.5)\n",
                    g_seconds["xlsx"] / g_seconds["openpyxl"]);
    else
        std::printf("XLSX ratio not measured: openpyxl is not installed\n");
    return 0;
}
