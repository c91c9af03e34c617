// Sorting records by two sort fields (a text with numbers, a date): QVRecordSorter with the
// descriptors a form makes, against std::stable_sort of the same two values with a plain ICU
// collator comparator (numeric collation), in the same run.
//
//   queries_bench [--records=100000] [google benchmark flags]
#include "queries/QVRecordSorter.h"
#include "queries/QVSortDescriptor.h"
#include "utilities/IcuSupport.h"

#include "docstore/model/JSONDate.h"

#include <benchmark/benchmark.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QDateTime>

#include <unicode/coll.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>

#include <time.h>

namespace {

// Sorts copies of one generated data set in two ways and prints how the times compare. The record
// count must be settled before the first call of data(), which builds the set and keeps it for the
// life of the process. Each benchmark takes a fresh unsorted copy per iteration, times only the
// sort by wall clock and by thread CPU time, and leaves its averages in the two maps. After the
// run main divides one entry by the other.
int g_records = 100000;
std::map<std::string, double> g_secondsPerRun;
std::map<std::string, double> g_cpuSecondsPerRun;

// The machine is shared: the CPU time of this thread is reported beside the wall time.
double threadSeconds()
{
    timespec t{};
    // Counts the calling thread only, so work done on other threads would show in the wall time
    // but not here.
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// The same rows in two shapes, in the same order: nested maps for the sorter, and pairs of text
// and date text for the baseline.
struct Data
{
    QVariantList records;
    std::vector<std::pair<icu::UnicodeString, icu::UnicodeString>> plain;
};

const Data& data()
{
    static const Data made = [] {
        Data d;
        // The fixed seed gives the same sequence in every run, so results for one record count can
        // be compared.
        std::mt19937 random(42);
        static const char* words[] = {"item", "Invoice", "order", "Receipt", "note",
                                      "Ticket", "élan", "Zebra"};
        const QDateTime start(QDate(2020, 1, 1), QTime(0, 0), Qt::UTC);
        for (int i = 0; i < g_records; ++i) {
            // Eight words times 5,000 numbers allow 40,000 different texts, so the default 100,000
            // records must contain repeats and the date field gets used to break ties.
            const QString text = QStringLiteral("%1 %2")
                                     .arg(QString::fromUtf8(words[random() % 8]))
                                     .arg(random() % 5000);
            const QString date =
                docstore::JSONDate::toText(start.addSecs(qint64(random() % (5 * 365 * 86400))));
            d.records.append(QVariantMap{
                {QStringLiteral("id"), QStringLiteral("rec-%1").arg(i, 8, 10, QLatin1Char('0'))},
                {QStringLiteral("values"),
                 QVariantMap{{QStringLiteral("t"), text},
                             {QStringLiteral("d"), QVariantMap{{QStringLiteral("date"), date}}}}}});
            d.plain.emplace_back(IcuSupport::toUnicode(text), IcuSupport::toUnicode(date));
        }
        return d;
    }();
    return made;
}

void record(benchmark::State& state, const char* name, double seconds, double cpuSeconds)
{
    // The totals cover all iterations, so dividing gives seconds per sort. It is called once the
    // loop is over.
    g_secondsPerRun[name] = seconds / double(state.iterations());
    g_cpuSecondsPerRun[name] = cpuSeconds / double(state.iterations());
}

void BM_RecordSorter(benchmark::State& state)
{
    // The paths follow the nesting built in data(), where the date text sits one map deeper than
    // the plain text.
    const QList<QVSortDescriptor> descriptors{
        {QStringLiteral("values.t"), true, QVSortComparison::Text},
        {QStringLiteral("values.d.date"), false, QVSortComparison::Date}};
    double seconds = 0;
    double cpuSeconds = 0;
    for (auto _ : state) {
        QVariantList records = data().records;
        // Copying a QVariantList only shares its storage. Detaching here makes the real copy
        // before the clocks start; otherwise the sort's first write would pay for it.
        records.detach();
        const auto begin = std::chrono::steady_clock::now();
        const double cpuBegin = threadSeconds();
        QVRecordSorter::sortRecords(records, descriptors);
        cpuSeconds += threadSeconds() - cpuBegin;
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
        benchmark::DoNotOptimize(records.constData());
    }
    record(state, "sorter", seconds, cpuSeconds);
}

void BM_StableSortWithCollator(benchmark::State& state)
{
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Collator> collator(
        icu::Collator::createInstance(IcuSupport::currentLocale(), status));
    // Compares runs of digits as numbers, so "item 9" comes before "item 10".
    collator->setAttribute(UCOL_NUMERIC_COLLATION, UCOL_ON, status);
    std::unique_ptr<icu::Collator> dates(
        icu::Collator::createInstance(IcuSupport::currentLocale(), status));
    double seconds = 0;
    double cpuSeconds = 0;
    for (auto _ : state) {
        auto values = data().plain;
        const auto begin = std::chrono::steady_clock::now();
        const double cpuBegin = threadSeconds();
        std::stable_sort(values.begin(), values.end(), [&](const auto& a, const auto& b) {
            UErrorCode error = U_ZERO_ERROR;
            const UCollationResult c = collator->compare(a.first, b.first, error);
            // The text decides unless the collator calls both equal. The dates are then compared
            // with the arguments swapped, which puts the greater one first. If they are equal as
            // well the result is false both ways, and the stable sort keeps the original order.
            if (c != UCOL_EQUAL)
                return c == UCOL_LESS;
            return dates->compare(b.second, a.second, error) == UCOL_LESS;
        });
        cpuSeconds += threadSeconds() - cpuBegin;
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
        benchmark::DoNotOptimize(values.data());
    }
    record(state, "baseline", seconds, cpuSeconds);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // Ten is the length of "--records=", so the number starts right after it. Text that is not a
    // number reads as 0 and is raised to 1; if the flag is repeated, the last one wins.
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], "--records=", 10) == 0)
            g_records = std::max(1, std::atoi(argv[i] + 10));
    benchmark::Initialize(&argc, argv);
    // Built here so that generating the records does not fall into the first benchmark's measured
    // loop.
    data();
    benchmark::RegisterBenchmark("StableSortWithCollator", BM_StableSortWithCollator)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(5);
    benchmark::RegisterBenchmark("RecordSorter", BM_RecordSorter)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(5);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // A benchmark filter can leave one side out. Without this check, indexing the map would insert
    // a zero for the missing name and the ratio would be meaningless.
    if (g_secondsPerRun.count("sorter") && g_secondsPerRun.count("baseline"))
        std::printf("%d records by two fields: QVRecordSorter / stable_sort with collator = %.2f "
                    "wall, %.2f thread CPU time (goal <= 1.5)\n",
                    g_records, g_secondsPerRun["sorter"] / g_secondsPerRun["baseline"],
                    g_cpuSecondsPerRun["sorter"] / g_cpuSecondsPerRun["baseline"]);
    return 0;
}
