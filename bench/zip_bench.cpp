// Zipping a document package: Utilities::zipItemAtURL against Info-ZIP's `zip -r` at the same
// compression level (6, the default of both), on the same folder in the same run, plus how
// far the process grows while zipping the same bytes spread over few or many files.
//
//   zip_bench [--size_mb=64] [--files=2000] [google benchmark flags]
//
// The package holds `files` files totalling `size_mb` MB, half of them incompressible (like
// photos) and half text, spread over a few folders.
#include "utilities/Utilities.h"

#include <benchmark/benchmark.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>

#include <cstdio>
#include <cstring>
#include <map>
#include <random>

#include <unistd.h>

namespace {

// Both are set by parseOwnFlags() before main() registers the benchmarks, and neither goes below
// 1: the file count is a divisor in package().
qint64 g_sizeMB = 64;
int g_files = 2000;

struct Fixture
{
    QTemporaryDir dir;
    QString package;
};

// Keyed by file count, so both benchmarks of one count zip the same folder. Each temporary folder
// stays until the map is destroyed at program exit.
std::map<int, std::unique_ptr<Fixture>> g_fixtures;
// Mean seconds per run under keys such as "infozip/2000", kept here so that main() can compare the
// two sides after the library has finished.
std::map<std::string, double> g_secondsPerRun;

// Writes `size` bytes in pieces of at most 64 KiB, so memory stays small whatever the file size.
// For 320000 bytes that is four pieces of 65536 and a last one of 57856.
void fill(QFile& file, qint64 size, bool text, std::mt19937_64& random)
{
    static const char* words[] = {"record ", "field ", "value ", "notes ",   "attachment ",
                                  "form ",   "date ",  "2024 ",  "Quorvel ", "list\n"};
    QByteArray chunk;
    while (size > 0) {
        chunk.clear();
        const qint64 piece = std::min<qint64>(size, 64 * 1024);
        while (chunk.size() < piece) {
            if (text) {
                chunk.append(words[random() % 10]);
            } else {
                const quint64 r = random();
                chunk.append(reinterpret_cast<const char*>(&r), sizeof r);
            }
        }
        // The last word or 8-byte number may run past the piece; cutting it keeps the file at
        // exactly `size` bytes.
        chunk.truncate(piece);
        file.write(chunk);
        size -= piece;
    }
}

// A package of `files` files totalling g_sizeMB, made once per file count.
const QString& package(int files)
{
    auto& slot = g_fixtures[files];
    if (!slot) {
        slot = std::make_unique<Fixture>();
        slot->package = slot->dir.filePath(QStringLiteral("Bench.quorvel"));
        // Seeded with the file count, so the same flags give the same bytes in each run of the
        // program.
        std::mt19937_64 random(files);
        // 64 MB over 2000 files gives 32000 bytes each, over 200 files 320000. The division drops
        // the remainder: 3000 files get 21333 bytes each, 1000 short of 64 MB in total.
        const qint64 perFile = g_sizeMB * 1000 * 1000 / files;
        for (int i = 0; i < files; ++i) {
            // Folders run from "00" to "15". As 16 is even, a file's number and its folder's are
            // both even or both odd, so a folder holds only text or only random files.
            const QString folder =
                slot->package + QStringLiteral("/Attachments/%1").arg(i % 16, 2, 10, QChar('0'));
            QDir().mkpath(folder);
            QFile file(folder + QStringLiteral("/file-%1.bin").arg(i));
            if (!file.open(QIODevice::WriteOnly))
                qFatal("cannot write the fixture");
            fill(file, perFile, i % 2 == 0, random);
        }
    }
    return slot->package;
}

// The second field of statm is the resident size in pages, so with 4096-byte pages 1000 pages give
// 4000 KB. Gives 0 where the file cannot be opened or parsed.
qint64 residentKB()
{
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(f);
    }
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

void record(benchmark::State& state, const std::string& name, double seconds)
{
    // Needs the timing loop to be over, when iterations() is the number of runs done. `seconds` is
    // the caller's own sum, which leaves out deleting the archive.
    g_secondsPerRun[name] = seconds / double(state.iterations());
    state.counters["MB/s"] = benchmark::Counter(double(g_sizeMB) * double(state.iterations()),
                                                benchmark::Counter::kIsRate);
}

void BM_UtilitiesZip(benchmark::State& state)
{
    const int files = int(state.range(0));
    // The fixture is made before the loop, so the cost of writing it is not timed.
    const QString source = package(files);
    QTemporaryDir out;
    const QUrl archive = QUrl::fromLocalFile(out.filePath(QStringLiteral("out.zip")));
    qint64 peakGrowthKB = 0;
    double seconds = 0;
    for (auto _ : state) {
        // A fresh baseline per run: memory kept from an earlier run does not count as growth of
        // this one. The counter reports the largest growth of all runs, as sampled whenever
        // progress is reported.
        const qint64 before = residentKB();
        const auto start = std::chrono::steady_clock::now();
        QVError error;
        const bool ok = Utilities::zipItemAtURL(
            QUrl::fromLocalFile(source), archive, {},
            [&](qv::Progress&) { peakGrowthKB = std::max(peakGrowthKB, residentKB() - before); },
            &error);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (!ok)
            state.SkipWithError(error.description().toStdString().c_str());
        // Each run starts with no archive in place, as the first one did.
        QFile::remove(archive.toLocalFile());
    }
    record(state, "utilities/" + std::to_string(files), seconds);
    state.counters["peak_rss_growth_KB"] = double(peakGrowthKB);
}

void BM_InfoZip(benchmark::State& state)
{
    const int files = int(state.range(0));
    const QString source = package(files);
    QTemporaryDir out;
    const QString archive = out.filePath(QStringLiteral("out.zip"));
    double seconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        QProcess zip;
        // Run from the package's parent with a bare folder name, so that entry names start at the
        // package folder instead of carrying the temporary path.
        zip.setWorkingDirectory(QFileInfo(source).absolutePath());
        zip.start(QStringLiteral("zip"),
                  {QStringLiteral("-q"), QStringLiteral("-r"), QStringLiteral("-6"), archive,
                   QFileInfo(source).fileName()});
        // -1 waits without a time limit, since a large package may take longer than the default 30
        // seconds. The call also returns false when the program could not be started.
        if (!zip.waitForFinished(-1) || zip.exitCode() != 0)
            state.SkipWithError("zip -r failed (is Info-ZIP installed?)");
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // zip updates an archive that already exists, so a leftover would change the work of the
        // next run.
        QFile::remove(archive);
    }
    record(state, "infozip/" + std::to_string(files), seconds);
}

// Takes --size_mb= and --files= out of the arguments before the benchmark library sees them.
void parseOwnFlags(int& argc, char** argv)
{
    // Starts at 1 to keep the program name. Other arguments move down over the ones taken out, in
    // their order.
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--size_mb=", 10) == 0)
            g_sizeMB = std::max(1LL, std::atoll(argv[i] + 10));
        else if (std::strncmp(argv[i], "--files=", 8) == 0)
            g_files = std::max(1, std::atoi(argv[i] + 8));
        else
            argv[kept++] = argv[i];
    }
    argc = kept;
}

} // namespace

int main(int argc, char** argv)
{
    parseOwnFlags(argc, argv);
    QCoreApplication app(argc, argv);
    // A tenth of the files with the same total size: 2000 gives 200, and anything below 10 gives
    // 1.
    const int few = std::max(1, g_files / 10);
    for (const int files : {g_files, few}) {
        // Real time matters here: zip works in a child process, whose processor time would not
        // show in this one's.
        benchmark::RegisterBenchmark("InfoZip_zip_r", BM_InfoZip)
            ->Arg(files)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->Iterations(3);
        benchmark::RegisterBenchmark("Utilities_zipItemAtURL", BM_UtilitiesZip)
            ->Arg(files)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->Iterations(3);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    for (const int files : {g_files, few}) {
        const auto ours = g_secondsPerRun.find("utilities/" + std::to_string(files));
        const auto theirs = g_secondsPerRun.find("infozip/" + std::to_string(files));
        // A benchmark left out by the library's filter flag has no entry, and its ratio is
        // skipped. Below 1 means zipItemAtURL was faster: 3 s against 2 s prints 1.50.
        if (ours != g_secondsPerRun.end() && theirs != g_secondsPerRun.end() && theirs->second > 0)
            std::printf("%lld MB in %d files: zipItemAtURL / zip -r = %.2f (goal <= 1.5)\n",
                        static_cast<long long>(g_sizeMB), files, ours->second / theirs->second);
    }
    return 0;
}
