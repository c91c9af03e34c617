// The record editor beside every list.
// ratio_open: showing a 100-field record until its first screen has painted, against building
// and painting a scroll area of 100 label and line-edit pairs (goal at most 2).
// ratio_switch: showing another record in the open editor, against the same rebuilt scroll
// area (goal at most 2).
// ratio_completions: reading a field's completion values when editing starts, in a
// 100,000-record form against a 100-record form with the same ten distinct values (goal at most
// 1.1).
// ratio_long_value: showing a record whose two text values hold 10 MB each (no spaces, the worst
// case for wrapping) until its first screen has painted, against the same record with 1 KB
// values (goal: the long one under 100 ms).
// ratio_note_10mb, ratio_note_512k: showing a record whose plain and styled notes hold 10 MB of
// words, or 512,000 characters without a space, until its first screen has painted, against
// the same record with 1 KB notes (goal: each long one under 100 ms).
// ratio_note_window_open, ratio_note_window_save, ratio_note_window_reopen: the note window on
// a styled note of 10 MB of lines (tabs, an empty line after each), stored as an import leaves
// it (plain text only): opening it
// until it has painted and its text is laid out (the event loop runs until the text's size stops
// changing, as a layout going on behind the window changes it at every step; at most a minute),
// typing one character at the start and saving, and opening it again from what the save
// stored, each against the same with a 1 KB note (goal: each under a second).
// open_10mb_ms, save_10mb_ms, reopen_10mb_ms give the times; save is timed alone, without the
// key before it. open_10mb_cpu_ms, reopen_10mb_cpu_ms (and open_short_cpu_ms,
// reopen_short_cpu_ms): the main thread's own time in each opening, which a busy machine does
// not stretch (goal: each well under a second). save_again_10mb_ms: one more character and a second save, over the styled copy
// the first one stored, as every later save of a note is.
// key_10mb_ms: the one typed character at the start: Qt's text layout moves every paragraph
// below the caret, so the window shows the note's short lines some sixteen to a paragraph.
// key_at_end_10mb_ms: a character typed at the end of the reopened note, until the window has
// painted again (the ruled lines must not walk every line above the view).
// styled_over_plain: the size of the styled copy that save stored against the plain text's.
// open_paragraph_3m_ms, reopen_paragraph_3m_ms, ratio_note_window_paragraph_open: the same on a
// note of 3 million characters in one paragraph, against the 1 KB note (open_short_ms,
// reopen_short_ms; goal: under a second).
// ratio_note_paste: pasting 10 MB of lines into the note window of a short note until it has
// painted again, against the same paste into a bare QTextEdit (paste_10mb_ms and
// bare_paste_10mb_ms give the times). Most of what remains is Qt laying out the pasted lines
// up to the caret after them, which a bare text edit pays as well.
// ratio_huge_catch_up, ratio_huge_show: a record stored with a text of 30 million characters,
// the list's views brought up to date, then the record shown, against the same with 1 KB
// (huge_*_ms give the times). huge_*_cpu_ms: the main thread's own time in each step (storing,
// bringing the views up to date, loading the record, showing it), and huge_longest_cpu_ms the
// longest of them: how long the window stops answering (goal: under a second at 300 million
// characters, ten times these: QV_BENCH_HUGE_CHARS=300000000 runs that length).
// huge_click_cpu_ms, huge_key_cpu_ms, huge_end_edit_cpu_ms: then the field reached (as a click
// does), one key typed at its start, and the edit ended (the value stored), against the same
// with 1 KB (short_*_cpu_ms); huge_edit_longest_cpu_ms, the longer of the click and the key
// (goal: under a second at any length).
//
// Run offscreen: QV_KEYCHAIN=memory ./build/bench/record_editor_bench
#include "BenchDocuments.h"
#include "BenchSupport.h"

#include "base/QVDatabaseDocument.h"
#include "base/QVSelection.h"
#include "model/QVField.h"
#include "model/QVForm.h"
#include "model/QVFormEntry.h"
#include "model/QVLayoutItem.h"
#include "recordeditor/NoteFieldEntryWindowController.h"
#include "recordeditor/RecordEditViewController.h"
#include "recordeditor/TextCellController.h"
#include "utilities/Base64Additions.h"
#include "widgets/QVTextField.h"

#include "docstore/model/ModelFactory.h"

#include <QtCore/QElapsedTimer>
#include <QtGui/QAbstractTextDocumentLayout>
#include <QtGui/QImage>
#include <QtGui/QClipboard>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QFormLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QTextEdit>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

#include <time.h>

namespace {

constexpr int kFields = 100;
const QSize kSize(520, 700);

// The calling thread's own CPU time: what the window's thread spent, whatever else the machine
// ran meanwhile.
qint64 threadCpuNs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

QString valueOf(int record, int field)
{
    return QStringLiteral("value %1 of field %2").arg(record).arg(field);
}

std::shared_ptr<QVFormEntry> recordAt(bench::TextFormDocument& fixture, int index)
{
    return QVFormEntry::recordForDocumentID(*fixture.document->modelFactory(),
                                            QStringLiteral("rec-%1").arg(index, 32, 16, QLatin1Char('0')));
}

std::shared_ptr<QVSelection> selectionOf(bench::TextFormDocument& fixture,
                                         const std::shared_ptr<QVFormEntry>& record)
{
    auto selection = std::make_shared<QVSelection>();
    selection->setSelectedForm(fixture.form);
    selection->setOriginalSelectedForm(fixture.form);
    selection->setSelectedFormEntry(record);
    return selection;
}

void paint(QWidget* widget)
{
    QImage image(widget->size(), QImage::Format_ARGB32_Premultiplied);
    widget->render(&image);
    benchmark::DoNotOptimize(image);
}

// The baseline: the same hundred labels and values in plain widgets.
qint64 scrollAreaNs(const std::shared_ptr<QVFormEntry>& record, bench::TextFormDocument& fixture)
{
    QElapsedTimer timer;
    timer.start();
    QScrollArea area;
    auto* content = new QWidget;
    auto* layout = new QFormLayout(content);
    for (const auto& field : fixture.fields)
        layout->addRow(new QLabel(field->name()), new QLineEdit(record->valueForField(field).toString()));
    area.setWidget(content);
    area.setWidgetResizable(true);
    area.resize(kSize);
    area.show();
    paint(&area);
    return timer.nsecsElapsed();
}

void openAndSwitch(benchmark::State& state)
{
    bench::TextFormDocument fixture(kFields, 10, valueOf);
    qint64 openNs = 0, switchNs = 0, baselineNs = 0;
    for (auto _ : state) {
        const auto first = recordAt(fixture, 0);
        const auto second = recordAt(fixture, 1);
        first->valueForField(fixture.fields.first());
        second->valueForField(fixture.fields.first());
        baselineNs += scrollAreaNs(first, fixture);

        QElapsedTimer timer;
        timer.start();
        RecordEditViewController editor;
        editor.setDatabaseDocument(fixture.document);
        editor.view()->resize(kSize);
        editor.view()->show();
        editor.recordSelected(selectionOf(fixture, first));
        paint(editor.view());
        openNs += timer.nsecsElapsed();

        timer.start();
        editor.recordSelected(selectionOf(fixture, second));
        paint(editor.view());
        switchNs += timer.nsecsElapsed();
    }
    const double n = double(state.iterations());
    state.counters["editor_open_ms"] = double(openNs) / 1e6 / n;
    state.counters["editor_switch_ms"] = double(switchNs) / 1e6 / n;
    state.counters["scroll_area_ms"] = double(baselineNs) / 1e6 / n;
    state.counters["ratio_open"] = double(openNs) / double(baselineNs);
    state.counters["ratio_switch"] = double(switchNs) / double(baselineNs);
}

qint64 completionNs(int records)
{
    // Ten distinct values whatever the size, so both read the same list.
    bench::TextFormDocument fixture(1, records,
                                    [](int i, int) { return QStringLiteral("value %1").arg(i % 10); });
    const auto field = fixture.fields.first();
    field->setValueForKey(QStringLiteral("useAutoComplete"), true);
    // The records view indexed once, so neither side pays for it.
    recordEditorCompletions(field, nullptr);
    // One read takes a fraction of a millisecond, well inside the machine's noise: the median
    // of many reads (nothing is cached between them, each runs its query) is what is compared.
    std::vector<qint64> reads;
    for (int i = 0; i < 201; ++i) {
        QElapsedTimer timer;
        timer.start();
        const QStringList values = recordEditorCompletions(field, nullptr);
        benchmark::DoNotOptimize(values);
        reads.push_back(timer.nsecsElapsed());
    }
    std::nth_element(reads.begin(), reads.begin() + reads.size() / 2, reads.end());
    return reads[reads.size() / 2];
}

void completions(benchmark::State& state)
{
    qint64 large = 0, small = 0;
    for (auto _ : state) {
        small += completionNs(100);
        large += completionNs(100000);
    }
    const double n = double(state.iterations());
    state.counters["large_ms"] = double(large) / 1e6 / n;
    state.counters["small_ms"] = double(small) / 1e6 / n;
    state.counters["ratio_completions"] = double(large) / double(small);
}

// Fresh editor, record shown, first screen painted.
qint64 showRecordNs(bench::TextFormDocument& fixture, const std::shared_ptr<QVFormEntry>& record)
{
    QElapsedTimer timer;
    timer.start();
    RecordEditViewController editor;
    editor.setDatabaseDocument(fixture.document);
    editor.view()->resize(kSize);
    editor.view()->show();
    editor.recordSelected(selectionOf(fixture, record));
    paint(editor.view());
    return timer.nsecsElapsed();
}

void longValue(benchmark::State& state)
{
    constexpr int kRuns = 3;
    constexpr qsizetype kShort = 1000;
    constexpr qsizetype kLong = 10 * 1000 * 1000;
    // Even records hold 1 KB values, odd ones 10 MB; none has a space to break at. Each run
    // shows records of its own, as a user meets them the first time: nothing measured before.
    bench::TextFormDocument fixture(2, 2 * (kRuns + 1), [](int record, int field) {
        return QString(record % 2 ? kLong : kShort, QChar(u'a' + (record / 2 + field) % 26));
    });
    // Records and values read from the store once, and kept, untimed: what is measured is
    // the showing.
    std::vector<std::shared_ptr<QVFormEntry>> records;
    for (int i = 0; i < 2 * (kRuns + 1); ++i) {
        records.push_back(recordAt(fixture, i));
        for (const auto& field : fixture.fields)
            records.back()->valueForField(field);
    }
    // A first editor, untimed: what the first showing of any record loads once.
    showRecordNs(fixture, records[2 * kRuns]);
    qint64 shortNs = 0, longNs = 0;
    int run = 0;
    for (auto _ : state) {
        shortNs += showRecordNs(fixture, records[2 * run]);
        longNs += showRecordNs(fixture, records[2 * run + 1]);
        run = (run + 1) % kRuns;
    }
    const double n = double(state.iterations());
    state.counters["short_ms"] = double(shortNs) / 1e6 / n;
    state.counters["long_ms"] = double(longNs) / 1e6 / n;
    state.counters["ratio_long_value"] = double(longNs) / double(shortNs);
}

// A record stored with a text of 30 million characters (an imported file in one cell), as an
// import writes it, then the list brought up to date (the form's records view and table of
// values, and a view of another type, the form's layouts) and the record shown until its
// first screen has painted, against the same with a 1 KB text.
void hugeValue(benchmark::State& state)
{
    constexpr qsizetype kShort = 1000;
    // QV_BENCH_HUGE_CHARS sets another length (300000000 for the case users report).
    const qsizetype kHuge = qEnvironmentVariableIsSet("QV_BENCH_HUGE_CHARS")
                                ? qEnvironmentVariable("QV_BENCH_HUGE_CHARS").toLongLong()
                                : 30 * 1000 * 1000;
    bench::TextFormDocument fixture(3, 20, valueOf);
    const auto db = fixture.document->currentDatabase();
    const auto catchUp = [&] {
        auto records = fixture.form->recordsQuery();
        auto layouts = fixture.form->layoutsQuery();
        benchmark::DoNotOptimize(records->run());
        benchmark::DoNotOptimize(layouts->run());
    };
    catchUp();
    const QString words = QStringLiteral("lorem ipsum dolor sit amet ");
    // The steps, each timed by the clock and by the main thread's own time.
    enum Step { kStore, kCatchUp, kLoad, kShow, kClick, kKey, kEndEdit, kSteps };
    qint64 ns[2][kSteps] = {}, cpuNs[2][kSteps] = {};
    qint64 longestCpuNs = 0;
    qint64 longestEditCpuNs = 0;
    int round = 0;
    for (auto _ : state) {
        for (int huge = 0; huge < 2; ++huge) {
            const int index = 2 * (round % 5) + huge;
            const QString text = words.repeated((huge ? kHuge : kShort) / words.size() + 1) +
                                 QString::number(round);
            QElapsedTimer timer;
            qint64 cpuStart = 0;
            const auto begin = [&] {
                timer.start();
                cpuStart = threadCpuNs();
            };
            const auto end = [&](Step step) {
                ns[huge][step] += timer.nsecsElapsed();
                const qint64 cpu = threadCpuNs() - cpuStart;
                cpuNs[huge][step] += cpu;
                if (huge && step < kClick)
                    longestCpuNs = std::max(longestCpuNs, cpu);
                if (huge && (step == kClick || step == kKey))
                    longestEditCpuNs = std::max(longestEditCpuNs, cpu);
            };
            begin();
            {
                // The handle goes with the store: the record is read back as a window reads a
                // record it shows again.
                auto stored =
                    db->document(QStringLiteral("rec-%1").arg(index, 32, 16, QLatin1Char('0')));
                QVariantMap properties = stored->properties();
                QVariantMap values = properties.value(QStringLiteral("values")).toMap();
                values.insert(fixture.fields[1]->documentID(), text);
                properties.insert(QStringLiteral("values"), values);
                stored->putProperties(properties);
            }
            end(kStore);
            begin();
            catchUp();
            end(kCatchUp);
            begin();
            const auto record = recordAt(fixture, index);
            end(kLoad);
            begin();
            showRecordNs(fixture, record);
            end(kShow);
            // Edited in an editor already showing the record: the click, a key, the edit's end.
            RecordEditViewController editor;
            editor.setDatabaseDocument(fixture.document);
            editor.setIsEditing(true);
            editor.view()->resize(kSize);
            editor.view()->show();
            editor.recordSelected(selectionOf(fixture, record));
            paint(editor.view());
            QApplication::setActiveWindow(editor.view());
            QVTextField* field = nullptr;
            for (auto* candidate : editor.view()->findChildren<QVTextField*>())
                if (candidate->accessibleName() == fixture.fields[1]->name())
                    field = candidate;
            if (!field) {
                state.SkipWithError("no text field for the long value");
                return;
            }
            begin();
            field->setFocus(Qt::MouseFocusReason);
            paint(editor.view());
            end(kClick);
            begin();
            QKeyEvent press(QEvent::KeyPress, Qt::Key_Exclam, Qt::NoModifier, QStringLiteral("!"));
            QApplication::sendEvent(field, &press);
            paint(editor.view());
            end(kKey);
            begin();
            field->clearFocus();
            end(kEndEdit);
            if (huge && !record->valueForField(fixture.fields[1]).toString().startsWith(u'!'))
                state.SkipWithError("the key was not stored");
        }
        ++round;
    }
    const double n = double(state.iterations());
    const auto ms = [n](qint64 total) { return double(total) / 1e6 / n; };
    state.counters["huge_store_ms"] = ms(ns[1][kStore]);
    state.counters["huge_catch_up_ms"] = ms(ns[1][kCatchUp]);
    state.counters["huge_load_ms"] = ms(ns[1][kLoad]);
    state.counters["huge_show_ms"] = ms(ns[1][kShow]);
    state.counters["huge_store_cpu_ms"] = ms(cpuNs[1][kStore]);
    state.counters["huge_catch_up_cpu_ms"] = ms(cpuNs[1][kCatchUp]);
    state.counters["huge_load_cpu_ms"] = ms(cpuNs[1][kLoad]);
    state.counters["huge_show_cpu_ms"] = ms(cpuNs[1][kShow]);
    state.counters["huge_longest_cpu_ms"] = double(longestCpuNs) / 1e6;
    state.counters["huge_click_cpu_ms"] = ms(cpuNs[1][kClick]);
    state.counters["huge_key_cpu_ms"] = ms(cpuNs[1][kKey]);
    state.counters["huge_end_edit_cpu_ms"] = ms(cpuNs[1][kEndEdit]);
    state.counters["short_click_cpu_ms"] = ms(cpuNs[0][kClick]);
    state.counters["short_key_cpu_ms"] = ms(cpuNs[0][kKey]);
    state.counters["short_end_edit_cpu_ms"] = ms(cpuNs[0][kEndEdit]);
    state.counters["huge_edit_longest_cpu_ms"] = double(longestEditCpuNs) / 1e6;
    state.counters["short_catch_up_ms"] = ms(ns[0][kCatchUp]);
    state.counters["short_show_ms"] = ms(ns[0][kShow]);
    state.counters["ratio_huge_catch_up"] = double(ns[1][kCatchUp]) / double(ns[0][kCatchUp]);
    state.counters["ratio_huge_show"] = double(ns[1][kShow]) / double(ns[0][kShow]);
}

// A record of `fixture` (fields: name, plain note, styled note, e-mail) whose two notes hold
// `note`, the styled one in bold.
void putNoteRecord(bench::TextFormDocument& fixture, int index, const QString& note)
{
    const QString html = QStringLiteral("<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.0//EN\">"
                                        "<html><head></head><body><p><span style=\"font-weight:700;\">") +
                         note.toHtmlEscaped() + QStringLiteral("</span></p></body></html>");
    const QString archive =
        Base64Additions::encodeBase64ForData(QVLayoutItem::archivedStyledText(html, note));
    const auto& f = fixture.fields;
    const QVariantMap values{{f[0]->documentID(), QStringLiteral("Record %1").arg(index)},
                             {f[1]->documentID(), note},
                             {f[2]->documentID(), note},
                             {QVFormEntry::attributedValueKey(f[2]->documentID()), archive},
                             {f[3]->documentID(), QStringLiteral("someone@example.org")}};
    fixture.document->currentDatabase()
        ->document(QStringLiteral("rec-%1").arg(index, 32, 16, QLatin1Char('0')))
        ->putProperties({{QStringLiteral("type"), fixture.form->documentID()},
                         {QStringLiteral("form"), fixture.form->documentID()},
                         {QStringLiteral("values"), values}});
}

void longNote(benchmark::State& state)
{
    constexpr int kRuns = 3;
    constexpr int kKinds = 3; // 1 KB, 10 MB of words, 512,000 characters without a space
    bench::TextFormDocument fixture(4, 0, [](int, int) { return QString(); });
    const auto& f = fixture.fields;
    f[1]->setFieldType(QStringLiteral("note"));
    f[1]->setValueForKey(QStringLiteral("isPlainTextNote"), true);
    f[2]->setFieldType(QStringLiteral("note"));
    f[3]->setFieldType(QStringLiteral("email"));
    QVBaseModel::saveAllModelsInDatabase(fixture.document->currentDatabase());
    const QString words = QStringLiteral("a few words on a line of a long note\n");
    const QString notes[kKinds] = {words.repeated(1000 / words.size() + 1),
                                   words.repeated(10 * 1000 * 1000 / words.size() + 1),
                                   QString(512000, QLatin1Char('x'))};
    // Each run shows records of its own, as a user meets them the first time.
    std::vector<std::shared_ptr<QVFormEntry>> records;
    for (int i = 0; i < kKinds * (kRuns + 1); ++i) {
        putNoteRecord(fixture, i, notes[i % kKinds]);
        records.push_back(recordAt(fixture, i));
        for (const auto& field : f)
            records.back()->valueForField(field);
    }
    showRecordNs(fixture, records[kKinds * kRuns]);
    qint64 ns[kKinds] = {0, 0, 0};
    int run = 0;
    for (auto _ : state) {
        for (int kind = 0; kind < kKinds; ++kind)
            ns[kind] += showRecordNs(fixture, records[kKinds * run + kind]);
        run = (run + 1) % kRuns;
    }
    const double n = double(state.iterations());
    state.counters["short_ms"] = double(ns[0]) / 1e6 / n;
    state.counters["note_10mb_ms"] = double(ns[1]) / 1e6 / n;
    state.counters["note_512k_ms"] = double(ns[2]) / 1e6 / n;
    state.counters["ratio_note_10mb"] = double(ns[1]) / double(ns[0]);
    state.counters["ratio_note_512k"] = double(ns[2]) / double(ns[0]);
}

struct NoteWindowTimes
{
    qint64 openNs = 0;
    qint64 openCpuNs = 0;
    qint64 saveNs = 0;
    qint64 reopenNs = 0;
    qint64 reopenCpuNs = 0;
    qint64 keyNs = 0;
    qint64 saveAgainNs = 0;
    qint64 endKeyNs = 0;
    double styledOverPlain = 0;
};

// Runs the event loop until the note's layout has finished: until its size has stayed the same
// for a while (a layout that goes on behind the window changes it at every step), or a minute
// has gone by. The while it waited after the last change, which is no part of the work.
qint64 runUntilLaidOut(NoteFieldEntryWindowController* controller)
{
    constexpr qint64 kQuietMs = 150;
    QElapsedTimer sinceChange;
    sinceChange.start();
    QElapsedTimer total;
    total.start();
    const QMetaObject::Connection changed =
        QObject::connect(controller->textView()->document()->documentLayout(),
                         &QAbstractTextDocumentLayout::documentSizeChanged, [&] { sinceChange.restart(); });
    while (sinceChange.elapsed() < kQuietMs && total.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QObject::disconnect(changed);
    return sinceChange.nsecsElapsed();
}

// Opens the note window until it has painted and its text is laid out.
NoteFieldEntryWindowController* openNoteWindow(QWidget* opener,
                                               std::shared_ptr<NoteWindowRegistry>& registry,
                                               bench::TextFormDocument& fixture,
                                               const std::shared_ptr<QVFormEntry>& record,
                                               qint64* quietNs = nullptr)
{
    auto* controller = NoteFieldEntryWindowController::showNoteFieldEditor(
        opener, registry, fixture.document, record, fixture.fields[1]);
    paint(controller->window());
    const qint64 quiet = runUntilLaidOut(controller);
    if (quietNs)
        *quietNs = quiet;
    return controller;
}

void closeNoteWindow(NoteFieldEntryWindowController* controller)
{
    controller->window()->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

NoteWindowTimes noteWindowTimes(QWidget* opener, bench::TextFormDocument& fixture,
                                const std::shared_ptr<QVFormEntry>& record)
{
    NoteWindowTimes times;
    auto registry = std::make_shared<NoteWindowRegistry>();
    QElapsedTimer timer;
    timer.start();
    qint64 cpuStart = threadCpuNs();
    qint64 quietNs = 0;
    auto* controller = openNoteWindow(opener, registry, fixture, record, &quietNs);
    times.openNs = timer.nsecsElapsed() - quietNs;
    times.openCpuNs = threadCpuNs() - cpuStart;
    timer.restart();
    // Typed where the window puts the caret, at the start.
    controller->textView()->insertPlainText(QStringLiteral("x"));
    times.keyNs = timer.nsecsElapsed();
    timer.restart();
    controller->saveNote();
    times.saveNs = timer.nsecsElapsed();
    // Saved again over the styled copy the first save stored, as every later save is.
    controller->textView()->insertPlainText(QStringLiteral("y"));
    timer.restart();
    controller->saveNote();
    times.saveAgainNs = timer.nsecsElapsed();
    closeNoteWindow(controller);
    const QVariantMap values = record->values();
    const QString fieldID = fixture.fields[1]->documentID();
    times.styledOverPlain =
        double(values.value(QVFormEntry::attributedValueKey(fieldID)).toString().size()) /
        double(values.value(fieldID).toString().size());
    timer.restart();
    cpuStart = threadCpuNs();
    controller = openNoteWindow(opener, registry, fixture, record, &quietNs);
    times.reopenNs = timer.nsecsElapsed() - quietNs;
    times.reopenCpuNs = threadCpuNs() - cpuStart;
    // A key typed at the end of the note, until the window has painted again.
    KBLinedTextView* view = controller->textView();
    view->moveCursor(QTextCursor::End);
    view->ensureCursorVisible();
    paint(controller->window());
    timer.restart();
    view->insertPlainText(QStringLiteral("z"));
    paint(controller->window());
    times.endKeyNs = timer.nsecsElapsed();
    view->document()->undo();
    // Back as stored: the save writes nothing and the window closes without asking.
    controller->saveNote();
    closeNoteWindow(controller);
    return times;
}

void noteWindow(benchmark::State& state)
{
    constexpr int kRuns = 2;
    constexpr int kKinds = 3; // 1 KB, 10 MB of lines, 3 million characters in one paragraph
    bench::TextFormDocument fixture(2, 0, [](int, int) { return QString(); });
    const auto& f = fixture.fields;
    f[1]->setFieldType(QStringLiteral("note"));
    QVBaseModel::saveAllModelsInDatabase(fixture.document->currentDatabase());
    // Lines as the note window's users write them: tabs, and an empty line after each.
    const QString words = QStringLiteral("Day\tplace\tweather: a few words on a line of a long note\n\n");
    const QString sentence = QStringLiteral("Day place weather: a few words of a paragraph that never ends. ");
    const QString notes[kKinds] = {words.repeated(1000 / words.size() + 1),
                                   words.repeated(10 * 1000 * 1000 / words.size() + 1),
                                   sentence.repeated(3 * 1000 * 1000 / sentence.size() + 1)};
    std::vector<std::shared_ptr<QVFormEntry>> records;
    for (int i = 0; i < kKinds * kRuns; ++i) {
        fixture.document->currentDatabase()
            ->document(QStringLiteral("rec-%1").arg(i, 32, 16, QLatin1Char('0')))
            ->putProperties(
                {{QStringLiteral("type"), fixture.form->documentID()},
                 {QStringLiteral("form"), fixture.form->documentID()},
                 {QStringLiteral("values"), QVariantMap{{f[1]->documentID(), notes[i % kKinds]}}}});
        records.push_back(recordAt(fixture, i));
    }
    QWidget opener;
    opener.resize(kSize);
    opener.show();
    NoteWindowTimes sums[kKinds];
    int run = 0;
    for (auto _ : state) {
        for (int kind = 0; kind < kKinds; ++kind) {
            const NoteWindowTimes times =
                noteWindowTimes(&opener, fixture, records[kKinds * run + kind]);
            sums[kind].openNs += times.openNs;
            sums[kind].openCpuNs += times.openCpuNs;
            sums[kind].saveNs += times.saveNs;
            sums[kind].reopenNs += times.reopenNs;
            sums[kind].reopenCpuNs += times.reopenCpuNs;
            sums[kind].keyNs += times.keyNs;
            sums[kind].saveAgainNs += times.saveAgainNs;
            sums[kind].endKeyNs += times.endKeyNs;
            sums[kind].styledOverPlain = times.styledOverPlain;
        }
        run = (run + 1) % kRuns;
    }
    const double n = double(state.iterations());
    state.counters["open_10mb_ms"] = double(sums[1].openNs) / 1e6 / n;
    state.counters["save_10mb_ms"] = double(sums[1].saveNs) / 1e6 / n;
    state.counters["reopen_10mb_ms"] = double(sums[1].reopenNs) / 1e6 / n;
    state.counters["open_10mb_cpu_ms"] = double(sums[1].openCpuNs) / 1e6 / n;
    state.counters["reopen_10mb_cpu_ms"] = double(sums[1].reopenCpuNs) / 1e6 / n;
    state.counters["open_short_cpu_ms"] = double(sums[0].openCpuNs) / 1e6 / n;
    state.counters["reopen_short_cpu_ms"] = double(sums[0].reopenCpuNs) / 1e6 / n;
    state.counters["key_10mb_ms"] = double(sums[1].keyNs) / 1e6 / n;
    state.counters["save_again_10mb_ms"] = double(sums[1].saveAgainNs) / 1e6 / n;
    state.counters["key_at_end_10mb_ms"] = double(sums[1].endKeyNs) / 1e6 / n;
    state.counters["ratio_note_window_open"] = double(sums[1].openNs) / double(sums[0].openNs);
    state.counters["ratio_note_window_save"] = double(sums[1].saveNs) / double(sums[0].saveNs);
    state.counters["ratio_note_window_reopen"] =
        double(sums[1].reopenNs) / double(sums[0].reopenNs);
    state.counters["styled_over_plain"] = sums[1].styledOverPlain;
    state.counters["open_paragraph_3m_ms"] = double(sums[2].openNs) / 1e6 / n;
    state.counters["reopen_paragraph_3m_ms"] = double(sums[2].reopenNs) / 1e6 / n;
    state.counters["open_short_ms"] = double(sums[0].openNs) / 1e6 / n;
    state.counters["reopen_short_ms"] = double(sums[0].reopenNs) / 1e6 / n;
    state.counters["ratio_note_window_paragraph_open"] = double(sums[2].openNs) / double(sums[0].openNs);
}

// Pastes 10 MB of lines from the clipboard into the note window of a short note, until the
// window has painted again, against the same paste into a bare text edit.
void notePaste(benchmark::State& state)
{
    bench::TextFormDocument fixture(2, 0, [](int, int) { return QString(); });
    const auto& f = fixture.fields;
    f[1]->setFieldType(QStringLiteral("note"));
    QVBaseModel::saveAllModelsInDatabase(fixture.document->currentDatabase());
    const QString words = QStringLiteral("a few words on a line of a long note\n");
    const QString pasted = words.repeated(10 * 1000 * 1000 / words.size() + 1);
    const QString shortNote = words.repeated(1000 / words.size() + 1);
    fixture.document->currentDatabase()
        ->document(QStringLiteral("rec-%1").arg(0, 32, 16, QLatin1Char('0')))
        ->putProperties({{QStringLiteral("type"), fixture.form->documentID()},
                         {QStringLiteral("form"), fixture.form->documentID()},
                         {QStringLiteral("values"), QVariantMap{{f[1]->documentID(), shortNote}}}});
    const auto record = recordAt(fixture, 0);
    QWidget opener;
    opener.resize(kSize);
    opener.show();
    QApplication::clipboard()->setText(pasted);
    qint64 oursNs = 0;
    qint64 bareNs = 0;
    for (auto _ : state) {
        auto registry = std::make_shared<NoteWindowRegistry>();
        auto* controller = openNoteWindow(&opener, registry, fixture, record);
        QElapsedTimer timer;
        timer.start();
        controller->textView()->paste();
        QCoreApplication::processEvents();
        paint(controller->window());
        oursNs += timer.nsecsElapsed();
        // Nothing is written: the window closes without asking.
        controller->window()->setWindowModified(false);
        controller->textView()->document()->setModified(false);
        delete controller->window();
        QTextEdit bare;
        bare.resize(kSize);
        bare.setPlainText(shortNote);
        bare.show();
        paint(&bare);
        timer.restart();
        bare.paste();
        QCoreApplication::processEvents();
        paint(&bare);
        bareNs += timer.nsecsElapsed();
    }
    const double n = double(state.iterations());
    state.counters["paste_10mb_ms"] = double(oursNs) / 1e6 / n;
    state.counters["bare_paste_10mb_ms"] = double(bareNs) / 1e6 / n;
    state.counters["ratio_note_paste"] = double(oursNs) / double(bareNs);
}

} // namespace

BENCHMARK(openAndSwitch)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(completions)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(longValue)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(hugeValue)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(longNote)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(noteWindow)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(notePaste)->Unit(benchmark::kMillisecond)->Iterations(1);

int main(int argc, char** argv)
{
    bench::useOffscreenDefaults();
    QApplication app(argc, argv);
    RecordEditViewController::registerRecordEditor();
    bench::runBenchmarks(argc, argv);
    return 0;
}
