// A document of a million records: every everyday action measured at the large size against
// the same action at 10,000 records and against the bare store or SQLite doing the same work.
// The documents are generated once into a cache folder (untimed) and reused by later runs.

#include "million/MillionBench.h"

#include "BenchSupport.h"

#include <QtWidgets/QApplication>

#include <cstdio>
#include <vector>

namespace bench::million {

namespace {

std::vector<Section>& millionSections()
{
    static std::vector<Section> sections;
    return sections;
}

} // namespace

int largeRecordCount()
{
    bool ok = false;
    const int fromEnvironment = qEnvironmentVariableIntValue("QV_MILLION_RECORDS", &ok);
    return ok && fromEnvironment > kSmallRecordCount ? fromEnvironment : 1000000;
}

bool addSection(Section section)
{
    millionSections().push_back(std::move(section));
    return true;
}

double ratio(const Seconds& seconds, const std::string& ours, const std::string& baseline)
{
    const auto o = seconds.find(ours);
    const auto b = seconds.find(baseline);
    if (o == seconds.end() || b == seconds.end() || b->second <= 0)
        return 0.0;
    return o->second / b->second;
}

} // namespace bench::million

int main(int argc, char** argv)
{
    bench::useOffscreenDefaults();
    QApplication app(argc, argv);
    for (const auto& section : bench::million::millionSections())
        if (section.registerBenchmarks)
            section.registerBenchmarks();
    bench::million::Seconds seconds;
    bench::TimingReporter reporter(seconds);
    bench::runBenchmarks(argc, argv, &reporter);
    for (const auto& section : bench::million::millionSections()) {
        if (!section.printRatios)
            continue;
        std::printf("== %s (%d records against %d)\n", section.name,
                    bench::million::largeRecordCount(), bench::million::kSmallRecordCount);
        section.printRatios(seconds);
    }
    std::fflush(stdout);
    return 0;
}
