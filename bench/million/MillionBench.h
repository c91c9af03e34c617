#pragma once

// The million-record benchmark program: one executable whose sections (open and scroll, sort
// and group, search, editing, export and import, memory) live in files of their own under
// bench/million/. Each section registers its benchmarks and the ratio lines it prints once
// every benchmark has run.

#include <QtCore/QString>

#include <functional>
#include <map>
#include <string>

namespace bench::million {

// The large and the small ("flat") sizes. QV_MILLION_RECORDS overrides the large one, so the
// program can be tried at 100,000 before the first 1,000,000-record document is built.
int largeRecordCount();
constexpr int kSmallRecordCount = 10000;

// Seconds (adjusted real time of the last run) by benchmark name, as reported.
using Seconds = std::map<std::string, double>;

// A section: `registerBenchmarks` is called before the run (register with
// benchmark::RegisterBenchmark), `printRatios` after it, printing "… = X.XX (goal <= Y)" lines.
struct Section
{
    const char* name;
    std::function<void()> registerBenchmarks;
    std::function<void(const Seconds&)> printRatios;
};

// Sections add themselves at static-initialisation time:
//   static const bool registered = bench::million::addSection({"search", …});
bool addSection(Section section);

// The ratio of two reported benchmarks, 0 when either is missing. A missing one is remembered:
// a ratio the program promises and cannot compute fails the run (unless a filter left that
// benchmark out), so a name that matches no registered benchmark never passes as silence.
double ratio(const Seconds& seconds, const std::string& ours, const std::string& baseline);

} // namespace bench::million
