// A document of a million records: every everyday action measured at the large size against
// the same action at 10,000 records and against the bare store or SQLite doing the same work.
// The documents are generated once into a cache folder (untimed) and reused by later runs.

#include "million/MillionBench.h"

#include "BenchSupport.h"

#include <QtWidgets/QApplication>

#include <cstdio>
#include <string_view>
#include <vector>

namespace bench::million {

namespace {

std::vector<Section>& millionSections()
{
    static std::vector<Section> sections;
    return sections;
}

// The benchmarks ratios asked for that did not report, each with the ratio that needed it.
std::vector<std::pair<std::string, std::string>>& millionMissing()
{
    static std::vector<std::pair<std::string, std::string>> missing;
    return missing;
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
    for (const auto& [name, found] : {std::pair{&ours, o}, std::pair{&baseline, b}})
        if (found == seconds.end())
            millionMissing().emplace_back(*name, ours + " / " + baseline);
    if (o == seconds.end() || b == seconds.end() || b->second <= 0)
        return 0.0;
    return o->second / b->second;
}

} // namespace bench::million

int main(int argc, char** argv)
{
    // A filtered run leaves benchmarks out on purpose; their ratios are reported as not run.
    bool filtered = false;
    for (int i = 1; i < argc; ++i)
        filtered = filtered || std::string_view(argv[i]).starts_with("--benchmark_filter");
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
    const auto& missing = bench::million::millionMissing();
    for (const auto& [name, what] : missing)
        std::printf("%s: %s has no result named %s\n", filtered ? "not run" : "error",
                    what.c_str(), name.c_str());
    std::fflush(stdout);
    return missing.empty() || filtered ? 0 : 1;
}
