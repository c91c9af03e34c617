#pragma once

// What the benchmark programs share: how they start, how they run, and the timings their
// closing ratios are made of.

#include <QtCore/QByteArray>
#include <QtCore/QFile>
#include <QtCore/QtGlobal>

#include <benchmark/benchmark.h>

#include "../platform/foundation/HeapTuning.h"

#include <map>
#include <string>
#include <vector>

namespace bench {

// Offscreen and with the in-memory keychain, unless the environment chooses otherwise. Called
// before the application object is made.
inline void useOffscreenDefaults()
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty("QV_KEYCHAIN"))
        qputenv("QV_KEYCHAIN", "memory");
}

// The console report, keeping the adjusted real time of every run (aggregates left out) by
// benchmark name, for the ratios a program prints once all have run.
class TimingReporter : public benchmark::ConsoleReporter
{
public:
    explicit TimingReporter(std::map<std::string, double>& seconds) : m_seconds(seconds) {}
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const auto& run : runs)
            if (run.aggregate_name.empty())
                m_seconds[run.benchmark_name()] = run.GetAdjustedRealTime();
    }

private:
    std::map<std::string, double>& m_seconds;
};

// The process's peak resident memory in kB since the last resetPeakResidentMemory (-1 when
// the system does not say).
inline long peakResidentKB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    return -1;
}

// Starts the peak over from the memory resident now.
inline void resetPeakResidentMemory()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

// Runs the benchmarks the command line selects, reported by `reporter` (the console's own
// when null).
inline void runBenchmarks(int& argc, char** argv, benchmark::BenchmarkReporter* reporter = nullptr)
{
    // Timed with the allocator settings the application runs with.
    qv::tuneHeapForLargeBuffers();
    benchmark::Initialize(&argc, argv);
    if (reporter)
        benchmark::RunSpecifiedBenchmarks(reporter);
    else
        benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
}

} // namespace bench
