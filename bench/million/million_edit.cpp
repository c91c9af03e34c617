// Editing the million-record document in its grid: one cell, one added record, 1,000 selected
// records deleted, each with the footer's total and the record count shown afresh, against the
// same at 10,000 records ("flat": the work must not grow with the form).
//
// One working copy per size and encryption is opened once (untimed: copying, opening and the
// first count of the footer's total, which indexes the total's values once) and edited by all
// three benchmarks in turn, once the store's read-through after opening has found the file
// sound. One cell is also typed into a copy opened afresh while that read-through still runs
// on its worker thread ("DuringCheck"), against the 10,000-record edit after it.

#include "million/MillionBench.h"
#include "million/MillionDocument.h"

#include "base/QVDatabaseDocument.h"
#include "base/QVSelection.h"
#include "docstore/Database.h"
#include "grid/SGTableGrid.h"
#include "model/QVBaseModel.h"
#include "model/QVField.h"
#include "model/QVForm.h"
#include "model/QVFormEntry.h"
#include "recordlist/FormEntryListViewController.h"
#include "utilities/QVUserDefaults.h"

#include "foundation/IndexSet.h"
#include "foundation/Scheduler.h"

#include <benchmark/benchmark.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QTemporaryDir>
#include <QtGui/QImage>
#include <QtWidgets/QLabel>
#include <QtWidgets/QWidget>

#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <tuple>

namespace bench::million {

namespace {

// The grid list of the "Million" form in a working copy, its footer totalling "Amount".
struct MillionEditSession
{
    QTemporaryDir folder;
    std::shared_ptr<QVDatabaseDocument> document;
    std::shared_ptr<QVForm> form;
    std::shared_ptr<QVField> amount;
    std::shared_ptr<FormEntryListViewController> list;
    qsizetype amountColumn = -1;
    QImage canvas;
    int edits = 0;

    ~MillionEditSession()
    {
        list.reset();
        if (document)
            document->close();
        QCoreApplication::processEvents();
    }

    // The list as the user sees it after the change: queued work done, the grid painted with
    // its footer and the record count.
    void show(qv::ManualScheduler& clock)
    {
        using namespace std::chrono_literals;
        QCoreApplication::processEvents();
        clock.advance(0ms);
        clock.advance(300ms);
        QCoreApplication::processEvents();
        list->view()->render(&canvas);
    }
};

std::map<std::tuple<int, bool, bool>, std::unique_ptr<MillionEditSession>>& millionEditSessions()
{
    static std::map<std::tuple<int, bool, bool>, std::unique_ptr<MillionEditSession>> sessions;
    return sessions;
}

// Whether the store still holds its writes in the log, its read-through not yet ended.
bool millionCheckRuns(const MillionEditSession& session)
{
    const auto database = session.document ? session.document->currentDatabase() : nullptr;
    return database && database->holdsBackCheckpoints();
}

// `duringCheck`: the copy is handed over while the read-through still runs; otherwise once it
// has ended (and the log may be folded into the file again).
MillionEditSession* millionEditSession(int records, bool encrypted, bool duringCheck = false)
{
    auto& slot = millionEditSessions()[{records, encrypted, duringCheck}];
    if (slot)
        return slot.get();
    auto session = std::make_unique<MillionEditSession>();
    const QString package = millionWorkingCopy(records, encrypted, session->folder);
    session->document = package.isEmpty() ? nullptr : openMillionDocument(package, encrypted);
    if (!session->document)
        return nullptr;
    for (const auto& form : session->document->forms())
        if (form && form->name() == u"Million")
            session->form = form;
    if (!session->form)
        return nullptr;
    for (const auto& field : session->form->fields())
        if (field->name() == u"Amount")
            session->amount = field;
    if (!session->amount)
        return nullptr;
    session->amount->setValueForKey(QStringLiteral("calcType"), QStringLiteral("total"));
    if (!session->amount->save())
        return nullptr;
    session->document->documentDefaults()->setBool(
        true, QStringLiteral("calcs-row-visible-") + session->form->documentID());

    auto& list = session->list;
    list = FormEntryListViewController::create();
    list->setDatabaseDocument(session->document);
    list->setSelectedForm(session->form);
    auto selection = std::make_shared<QVSelection>();
    selection->setSelectedForm(session->form);
    selection->setOriginalSelectedForm(session->form);
    list->setSelection(selection);
    list->view()->resize(1200, 700);
    list->formSelectionChanged(selection);
    list->loadRestOfRecords();
    session->amountColumn = list->fieldsWithoutSections().indexOf(session->amount);
    session->canvas = QImage(list->view()->size(), QImage::Format_ARGB32_Premultiplied);
    qv::ManualScheduler clock;
    qv::SchedulerOverride scope(clock);
    session->show(clock);
    if (session->amountColumn < 0 ||
        list->footerValueForColumn(list->theTableGrid(), session->amountColumn).toString().isEmpty())
        return nullptr;
    if (!duringCheck) {
        QElapsedTimer waited;
        waited.start();
        while (millionCheckRuns(*session) && waited.elapsed() < 600000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        if (millionCheckRuns(*session))
            return nullptr;
    }
    slot = std::move(session);
    return slot.get();
}

std::string millionEditName(const char* what, int records, bool encrypted)
{
    return std::string("edit/") + what + (encrypted ? "Encrypted/" : "/") + std::to_string(records);
}

// One cell of "Amount" typed in, in a row near the middle.
void BM_EditCell(benchmark::State& state, int records, bool encrypted, bool duringCheck = false)
{
    auto* session = millionEditSession(records, encrypted, duringCheck);
    if (!session) {
        state.SkipWithError("cannot open the working copy");
        return;
    }
    if (duringCheck && !millionCheckRuns(*session)) {
        state.SkipWithError("the read-through ended before the edits began");
        return;
    }
    qv::ManualScheduler clock;
    qv::SchedulerOverride scope(clock);
    auto& list = *session->list;
    int whileChecking = 0;
    for (auto _ : state) {
        whileChecking += millionCheckRuns(*session) ? 1 : 0;
        qsizetype row = list.sortedFormEntries().size() / 2 + session->edits % 50;
        while (row < list.sortedFormEntries().size() && !list.sortedFormEntries()[row].isRecord())
            ++row;
        list.setObjectValue(list.theTableGrid(), QString::number(1000 + ++session->edits),
                            session->amountColumn, row);
        session->show(clock);
    }
    if (duringCheck)
        state.counters["edits_during_check"] = whileChecking;
}

// A new record, listed, selected and counted.
void BM_AddRecord(benchmark::State& state, int records, bool encrypted)
{
    auto* session = millionEditSession(records, encrypted);
    if (!session) {
        state.SkipWithError("cannot open the working copy");
        return;
    }
    qv::ManualScheduler clock;
    qv::SchedulerOverride scope(clock);
    for (auto _ : state) {
        if (!session->list->addRecord()) {
            state.SkipWithError("the record was not added");
            return;
        }
        session->show(clock);
    }
}

// 1,000 rows selected near the middle, deleted, and the next row selected.
void BM_Delete1000(benchmark::State& state, int records, bool encrypted)
{
    auto* session = millionEditSession(records, encrypted);
    if (!session) {
        state.SkipWithError("cannot open the working copy");
        return;
    }
    qv::ManualScheduler clock;
    qv::SchedulerOverride scope(clock);
    auto& list = *session->list;
    for (auto _ : state) {
        state.PauseTiming();
        qv::IndexSet rows;
        qsizetype taken = 0;
        for (qsizetype row = list.sortedFormEntries().size() / 3; taken < 1000; ++row)
            if (list.sortedFormEntries()[row].isRecord()) {
                rows.addIndex(row);
                ++taken;
            }
        list.theTableGrid()->setSelectedRowIndexes(rows);
        state.ResumeTiming();
        list.deleteRecord();
        session->show(clock);
    }
}

void millionEditRegister()
{
    for (const bool encrypted : {false, true})
        for (const int records : {kSmallRecordCount, largeRecordCount()}) {
            benchmark::RegisterBenchmark(
                millionEditName("EditCell", records, encrypted).c_str(),
                [records, encrypted](benchmark::State& state) { BM_EditCell(state, records, encrypted); })
                ->Iterations(20)
                ->Unit(benchmark::kMillisecond);
            if (records != kSmallRecordCount)
                benchmark::RegisterBenchmark(
                    millionEditName("EditCellDuringCheck", records, encrypted).c_str(),
                    [records, encrypted](benchmark::State& state) {
                        BM_EditCell(state, records, encrypted, true);
                    })
                    ->Iterations(20)
                    ->Unit(benchmark::kMillisecond);
            benchmark::RegisterBenchmark(
                millionEditName("AddRecord", records, encrypted).c_str(),
                [records, encrypted](benchmark::State& state) { BM_AddRecord(state, records, encrypted); })
                ->Iterations(200)
                ->Unit(benchmark::kMillisecond);
            benchmark::RegisterBenchmark(
                millionEditName("Delete1000", records, encrypted).c_str(),
                [records, encrypted](benchmark::State& state) { BM_Delete1000(state, records, encrypted); })
                ->Iterations(3)
                ->Unit(benchmark::kMillisecond);
        }
}

// The reported name of a benchmark registered as `name` (Google Benchmark appends the fixed
// iteration count).
std::string millionEditReported(const Seconds& seconds, const std::string& name)
{
    const auto found = seconds.lower_bound(name);
    if (found != seconds.end() && found->first.compare(0, name.size(), name) == 0)
        return found->first;
    return name;
}

void millionEditRatios(const Seconds& seconds)
{
    for (const bool encrypted : {false, true})
        for (const char* what : {"EditCell", "AddRecord", "Delete1000"}) {
            const std::string large = millionEditName(what, largeRecordCount(), encrypted);
            const std::string small = millionEditName(what, kSmallRecordCount, encrypted);
            std::printf("%s flat = %.2f (goal <= 1.2)\n", large.c_str(),
                        ratio(seconds, millionEditReported(seconds, large + "/"),
                              millionEditReported(seconds, small + "/")));
        }
    for (const bool encrypted : {false, true}) {
        const std::string during =
            millionEditName("EditCellDuringCheck", largeRecordCount(), encrypted);
        const std::string small = millionEditName("EditCell", kSmallRecordCount, encrypted);
        std::printf("%s flat = %.2f (goal <= 1.2)\n", during.c_str(),
                    ratio(seconds, millionEditReported(seconds, during + "/"),
                          millionEditReported(seconds, small + "/")));
    }
    // The working copies go before the application does.
    millionEditSessions().clear();
}

const bool millionEditRegistered = addSection({"edit", millionEditRegister, millionEditRatios});

} // namespace

} // namespace bench::million
