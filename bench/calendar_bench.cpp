// The scrolling month calendar: moving by a month keeps the rows of the weeks that stay and
// builds only the new ones, against building the calendar's 23 or 24 rows afresh for the same
// month (ratio_move; goal at most 0.5). rows_new is how many rows a move made (about 4 or 5).
//
// Run offscreen: ./build/bench/calendar_bench
#include "BenchSupport.h"

#include "calendarmap/calendar/CalendarAnimator.h"
#include "calendarmap/calendar/QVCalWeekView.h"
#include "calendarmap/calendar/QVCalendarViewController.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QSet>
#include <QtWidgets/QApplication>
#include <QtWidgets/QWidget>

#include <benchmark/benchmark.h>

namespace {

void monthMoveRatio(benchmark::State& state)
{
    CalendarAnimator::setFinishesAtOnce(true);
    QWidget container;
    container.resize(900, 700);
    QVCalendarViewController calendar;
    calendar.addToContainerView(&container);
    container.show();
    QCoreApplication::processEvents();
    calendar.frameDidChange();

    qint64 moveNs = 0;
    qint64 freshNs = 0;
    qint64 made = 0;
    for (auto _ : state) {
        QSet<const void*> before;
        for (const auto& row : calendar.weekViewControllers())
            before.insert(row.get());
        QElapsedTimer timer;
        timer.start();
        calendar.gotoNextMonth();
        moveNs += timer.nsecsElapsed();
        for (const auto& row : calendar.weekViewControllers())
            made += before.contains(row.get()) ? 0 : 1;

        QWidget other;
        other.resize(900, 700);
        timer.start();
        QVCalendarViewController fresh;
        fresh.addToContainerView(&other);
        fresh.setMonthDate(calendar.monthDate(), false);
        freshNs += timer.nsecsElapsed();
    }
    const double n = double(state.iterations());
    state.counters["move_us"] = double(moveNs) / 1e3 / n;
    state.counters["fresh_us"] = double(freshNs) / 1e3 / n;
    state.counters["ratio_move"] = double(moveNs) / double(freshNs);
    state.counters["rows_new"] = double(made) / n;
    CalendarAnimator::setFinishesAtOnce(false);
}

} // namespace

BENCHMARK(monthMoveRatio)->Unit(benchmark::kMillisecond)->Iterations(24);

int main(int argc, char** argv)
{
    bench::useOffscreenDefaults();
    QApplication app(argc, argv);
    bench::runBenchmarks(argc, argv);
    return 0;
}
