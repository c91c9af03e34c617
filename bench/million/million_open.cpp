// Opening the million-record document, scrolling its list, changing its sort and group field,
// and the memory all that holds, each against the same at 10,000 records and against the bare
// store doing the same work.

#include "million/MillionBench.h"
#include "million/MillionDocument.h"

#include "base/QVDatabaseDocument.h"
#include "docstore/Database.h"
#include "docstore/model/JSONDate.h"
#include "docstore/model/ModelFactory.h"
#include "foundation/NotificationCenter.h"
#include "model/QVField.h"
#include "model/QVForm.h"
#include "model/QVFormEntry.h"

#include "base/QVDocumentController.h"
#include "base/QVSelection.h"
#include "base/QVStack.h"
#include "grid/SGTableGrid.h"
#include "mainwindow/MainWindowController.h"
#include "mainwindow/workspace/SelectedFormSplitViewController.h"
#include "base/WorkspacePanes.h"
#include "recordlist/FormEntryListPresentation.h"
#include "recordlist/FormEntryListViewController.h"
#include "recordlist/RecordListNotifications.h"
#include "utilities/QVUserDefaults.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QDirIterator>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTimer>
#include <QtCore/QUrl>
#include <QtGui/QImage>
#include <QtGui/QWheelEvent>
#include <QtWidgets/QAbstractScrollArea>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QWidget>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <string_view>

namespace bench::million {

namespace {

std::shared_ptr<QVForm> millionOpenForm(const std::shared_ptr<QVDatabaseDocument>& document)
{
    for (const auto& form : document->forms())
        if (form && form->name() == u"Million")
            return form;
    return nullptr;
}

// Whether the record's value of the field reads back, through the model, as the value the
// generator meant.
bool millionOpenReadsBack(QVFormEntry& record, const std::shared_ptr<QVField>& field, int i, int f)
{
    const QVariant expected = millionValue(i, f);
    const QVariant actual = record.valueForField(field);
    const QString type = QString::fromLatin1(millionFields()[f].type);
    if (type == u"check_mark")
        return actual.toBool() == expected.toBool();
    if (!expected.isValid())
        return !actual.isValid() || actual.isNull();
    if (type == u"number")
        return actual.toDouble() == expected.toDouble();
    if (type == u"date")
        return docstore::JSONDate::fromText(actual.toMap().value(QStringLiteral("date")).toString())
                   .toLocalTime()
                   .date() == expected.toDate();
    return actual.toString() == expected.toString();
}

// Not a timing: the cached document holds what the generator promises (the count, the fields,
// values of a spread of records read back through the model).
void BM_OpenCheckDocument(benchmark::State& state)
{
    const int records = int(state.range(0));
    const bool encrypted = state.range(1) != 0;
    const QString package = cachedMillionDocument(records, encrypted);
    for (auto _ : state) {
        auto document = openMillionDocument(package, encrypted);
        if (!document) {
            state.SkipWithError("cannot open");
            return;
        }
        const auto form = millionOpenForm(document);
        const auto fields = form ? form->fields() : QVForm::FieldList();
        const auto count = form ? form->recordCountFromQuery() : std::nullopt;
        QString fault;
        if (!form || fields.size() != qsizetype(millionFields().size()))
            fault = QStringLiteral("form or fields missing");
        else if (!count || *count != records)
            fault = QStringLiteral("count %1").arg(count ? *count : -1);
        for (int f = 0; fault.isEmpty() && f < fields.size(); ++f)
            if (fields[f]->name() != QString::fromLatin1(millionFields()[f].name) ||
                (millionFields()[f].pickListValues && !fields[f]->pickList()))
                fault = QStringLiteral("field %1").arg(f);
        const auto factory = document->modelFactory();
        for (int i : {0, 1, 7, 13, 999, records / 2, records - 1}) {
            if (!fault.isEmpty())
                break;
            const auto record = factory->modelForDocumentID<QVFormEntry>(
                QStringLiteral("rec-%1").arg(i, 32, 16, QLatin1Char('0')));
            if (!record || record->form() != form) {
                fault = QStringLiteral("record %1 missing").arg(i);
                break;
            }
            for (int f = 0; f < fields.size(); ++f)
                if (!millionOpenReadsBack(*record, fields[f], i, f)) {
                    fault = QStringLiteral("record %1 field %2").arg(i).arg(f);
                    break;
                }
        }
        document->close();
        QCoreApplication::processEvents();
        if (!fault.isEmpty()) {
            state.SkipWithError(qPrintable(fault));
            return;
        }
    }
}

void millionOpenDrain()
{
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// The reported name of an open or scroll benchmark: its records, encryption and, for those
// registered with one, the view mode (0 the grid, 1 the single-column list).
std::string millionOpenName(const char* base, int records, bool encrypted, int mode = -1)
{
    std::string name =
        std::string(base) + "/" + std::to_string(records) + "/" + (encrypted ? "1" : "0");
    if (mode >= 0)
        name += "/" + std::to_string(mode);
    return name;
}

struct MillionOpenCopy
{
    std::unique_ptr<QTemporaryDir> folder;
    QString package;
    QString formID;
    QString storeFile;
};

// A copy of the cached document per size and encryption (the window's settings and the sort
// views built here change it), made once per run.
const MillionOpenCopy& millionOpenCopy(int records, bool encrypted)
{
    static std::map<std::pair<int, bool>, MillionOpenCopy> copies;
    MillionOpenCopy& copy = copies[{records, encrypted}];
    if (copy.folder)
        return copy;
    copy.folder = std::make_unique<QTemporaryDir>();
    const QString given = qEnvironmentVariable("QV_MILLION_MEMORY_PACKAGE");
    copy.package = given.isEmpty() ? millionWorkingCopy(records, encrypted, *copy.folder) : given;
    if (copy.package.isEmpty())
        return copy;
    if (auto document = openMillionDocument(copy.package, encrypted)) {
        if (const auto form = millionOpenForm(document))
            copy.formID = form->documentID();
        document->close();
        millionOpenDrain();
    }
    QDirIterator it(copy.package, {QStringLiteral("db.sqlite")}, QDir::Files,
                    QDirIterator::Subdirectories);
    if (it.hasNext())
        copy.storeFile = it.next();
    return copy;
}

// The window's view of the form the next opening shows: "multi" (the grid) or "single" (the
// single-column list beside the record).
bool millionOpenSetViewMode(const MillionOpenCopy& copy, bool encrypted, const QString& mode)
{
    auto document = openMillionDocument(copy.package, encrypted);
    if (!document)
        return false;
    document->documentDefaults()->setObject(mode, QStringLiteral("selected-view-") + copy.formID);
    // The form the user had chosen when the window last closed.
    document->documentDefaults()->setObject(copy.formID, QStringLiteral("selected-outline-form-id"));
    document->close();
    millionOpenDrain();
    return true;
}

struct MillionOpenWindow
{
    std::shared_ptr<QVDatabaseDocument> document;
    MainWindowController* window = nullptr;
    FormEntryListViewController* list = nullptr;
};

// Opens the package as the application opens a document a user chose, up to the window shown.
MillionOpenWindow millionOpenShowWindow(const QString& package, bool encrypted)
{
    MillionOpenWindow w;
    QVError error;
    auto& controller = QVDocumentController::shared();
    w.document = controller.makeDocWithContentsOfURL(QUrl::fromLocalFile(package),
                                                     QVDatabaseDocument::documentType, &error);
    if (!w.document) {
        std::fprintf(stderr, "cannot open %s: %s\n", qPrintable(package),
                     qPrintable(error.description()));
        return w;
    }
    // The password as the lock screen hands it over.
    if (encrypted)
        w.document->setEncryptionKey(millionPassword());
    controller.addDocument(w.document);
    w.document->makeWindowControllers();
    w.document->showWindows();
    // Posted events only: the list's timer that reads the rest of the records a moment after
    // the first paint must not run before it.
    QCoreApplication::sendPostedEvents();
    w.window = qobject_cast<MainWindowController*>(w.document->mainWindowController());
    if (qEnvironmentVariableIsSet("QV_MILLION_DEBUG"))
        std::fprintf(stderr, "window %p split %p pane %p state %d forms %d\n", (void*)w.window,
                     w.window ? (void*)w.window->selectedFormSplitViewController() : nullptr,
                     w.window && w.window->selectedFormSplitViewController()
                         ? (void*)w.window->selectedFormSplitViewController()->formEntryListViewController()
                         : nullptr,
                     int(w.document->storeState()), int(w.document->forms().size()));
    if (w.window && w.window->selectedFormSplitViewController())
        if (auto* pane = w.window->selectedFormSplitViewController()->formEntryListViewController())
            w.list = qobject_cast<FormEntryListViewController*>(pane->paneController());
    return w;
}

void millionOpenCloseAll()
{
    QVDocumentController::shared().closeAllDocuments();
    millionOpenDrain();
}

void millionOpenPaint(QWidget* widget)
{
    QImage image(widget->size(), QImage::Format_ARGB32_Premultiplied);
    widget->render(&image);
    benchmark::DoNotOptimize(image.constBits());
}

QAbstractScrollArea* millionOpenRowsArea(const MillionOpenWindow& w)
{
    return w.list && w.list->presentation()
               ? qobject_cast<QAbstractScrollArea*>(w.list->presentation()->widget())
               : nullptr;
}

const char* millionOpenMode(int mode)
{
    return mode == 0 ? "multi" : "single";
}

// Opening the document up to the first paint of its window: the sidebar, the selected form's
// first screen of rows (grid or single-column list) and what stands beside it.
void BM_OpenWindow(benchmark::State& state)
{
    const int records = int(state.range(0));
    const bool encrypted = state.range(1) != 0;
    const MillionOpenCopy& copy = millionOpenCopy(records, encrypted);
    if (copy.formID.isEmpty() ||
        !millionOpenSetViewMode(copy, encrypted, QString::fromLatin1(millionOpenMode(int(state.range(2)))))) {
        state.SkipWithError("no document");
        return;
    }
    // A first opening, untimed: what a document's first window does once (its sidebar's first
    // run, views made for it) is not what every opening costs.
    millionOpenShowWindow(copy.package, encrypted);
    millionOpenDrain();
    millionOpenCloseAll();
    qsizetype rows = 0;
    for (auto _ : state) {
        MillionOpenWindow w = millionOpenShowWindow(copy.package, encrypted);
        if (!w.list || !millionOpenRowsArea(w)) {
            state.SkipWithError("no list");
            millionOpenCloseAll();
            return;
        }
        millionOpenPaint(w.window->contentView());
        state.PauseTiming();
        rows = w.list->sortedFormEntries().size();
        millionOpenCloseAll();
        state.ResumeTiming();
    }
    state.counters["rowsRead"] = double(rows);
}

// The longest the window's event loop waits for anything while the rest of the records is read
// after the first paint, in milliseconds, by record count.
std::map<int, double>& millionRestPauses()
{
    static std::map<int, double> pauses;
    return pauses;
}

// After the first paint the rest of the form's records is read into the grid a slice at a
// time by the window's own event loop, started here as the user's first scroll starts it. The
// time is the whole reading; the counter `longestPauseMs` is the longest gap between two turns
// of the event loop meanwhile (slices, the grid's growing and its paints), what the user
// feels as the window not answering.
void BM_OpenRestOfRecords(benchmark::State& state)
{
    const int records = int(state.range(0));
    const MillionOpenCopy& copy = millionOpenCopy(records, false);
    if (copy.formID.isEmpty() || !millionOpenSetViewMode(copy, false, QStringLiteral("multi"))) {
        state.SkipWithError("no document");
        return;
    }
    qint64 longestNs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        MillionOpenWindow w = millionOpenShowWindow(copy.package, false);
        if (!w.list || !w.list->theTableGrid()) {
            state.SkipWithError("no list");
            millionOpenCloseAll();
            return;
        }
        millionOpenPaint(w.window->contentView());
        const bool pending = w.list->isRestOfRecordsPending();
        QElapsedTimer clock;
        qint64 last = 0;
        QTimer turn;
        turn.setInterval(0);
        QObject::connect(&turn, &QTimer::timeout, [&] {
            const qint64 now = clock.nsecsElapsed();
            longestNs = std::max(longestNs, now - last);
            last = now;
        });
        QWidget* rows = w.list->theTableGrid()->viewport();
        const QPointF at(rows->width() / 2.0, rows->height() / 2.0);
        QWheelEvent wheel(at, rows->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        state.ResumeTiming();
        clock.start();
        turn.start();
        QCoreApplication::sendEvent(rows, &wheel);
        while (w.list->isRestOfRecordsPending())
            QCoreApplication::processEvents(QEventLoop::AllEvents);
        turn.stop();
        state.PauseTiming();
        longestNs = std::max(longestNs, clock.nsecsElapsed() - last);
        state.counters["restPending"] = pending ? 1 : 0;
        state.counters["rowsRead"] = double(w.list->recordsWithoutSections().size());
        millionOpenCloseAll();
        state.ResumeTiming();
    }
    state.counters["longestPauseMs"] = double(longestNs) / 1e6;
    millionRestPauses()[records] = double(longestNs) / 1e6;
}

// The bare store: the file opened (with its key) and the form's first page of rows read from
// the records view, each with its record.
void BM_OpenStorePage(benchmark::State& state)
{
    const int records = int(state.range(0));
    const bool encrypted = state.range(1) != 0;
    const MillionOpenCopy& copy = millionOpenCopy(records, encrypted);
    if (copy.storeFile.isEmpty()) {
        state.SkipWithError("no document");
        return;
    }
    const QByteArray path = QFile::encodeName(copy.storeFile);
    const QByteArray key = millionPassword().toUtf8();
    const QByteArray view = (QStringLiteral("records-") + copy.formID).toUtf8();
    int rows = 0;
    for (auto _ : state) {
        sqlite3* db = nullptr;
        sqlite3_open_v2(path.constData(), &db, SQLITE_OPEN_READONLY, nullptr);
        if (encrypted)
            sqlite3_key(db, key.constData(), int(key.size()));
        sqlite3_stmt* statement = nullptr;
        sqlite3_prepare_v2(db,
                           "SELECT m.docid, m.value, r.json FROM maps m "
                           "JOIN leaves l ON l.doc_id = m.doc_id "
                           "JOIN revs r ON r.sequence = l.sequence "
                           "WHERE m.view_id = (SELECT view_id FROM views WHERE name = ?1) "
                           "ORDER BY m.key LIMIT 50",
                           -1, &statement, nullptr);
        sqlite3_bind_text(statement, 1, view.constData(), int(view.size()), SQLITE_STATIC);
        rows = 0;
        while (sqlite3_step(statement) == SQLITE_ROW) {
            benchmark::DoNotOptimize(sqlite3_column_blob(statement, 2));
            ++rows;
        }
        sqlite3_finalize(statement);
        sqlite3_close(db);
    }
    if (rows != 50)
        state.SkipWithError("the page is short");
}

// Scrolling: the last row shown and painted, then fifty pages up, each painted.
void BM_ScrollRows(benchmark::State& state)
{
    const int records = int(state.range(0));
    const bool encrypted = state.range(1) != 0;
    const MillionOpenCopy& copy = millionOpenCopy(records, encrypted);
    if (copy.formID.isEmpty() ||
        !millionOpenSetViewMode(copy, encrypted, QString::fromLatin1(millionOpenMode(int(state.range(2)))))) {
        state.SkipWithError("no document");
        return;
    }
    MillionOpenWindow w = millionOpenShowWindow(copy.package, encrypted);
    QAbstractScrollArea* area = millionOpenRowsArea(w);
    if (!area) {
        state.SkipWithError("no list");
        millionOpenCloseAll();
        return;
    }
    // The rest of the records, read a moment after the window showed.
    w.list->loadRestOfRecords();
    millionOpenDrain();
    QScrollBar* bar = area->verticalScrollBar();
    for (auto _ : state) {
        bar->setValue(bar->maximum());
        millionOpenPaint(area->viewport());
        for (int page = 0; page < 50; ++page) {
            bar->triggerAction(QAbstractSlider::SliderPageStepSub);
            millionOpenPaint(area->viewport());
        }
    }
    state.counters["rows"] = double(w.list->sortedFormEntries().size());
    millionOpenCloseAll();
}

std::shared_ptr<QVField> millionOpenField(const std::shared_ptr<QVForm>& form, const char* name)
{
    for (const auto& field : form->fields())
        if (field->name() == QLatin1String(name))
            return field;
    return nullptr;
}

// A change of the list's order and the first screen painted: the sort field as the column
// menu sets it, or the group field as the form's properties set it. Iterations alternate
// between two fields; the first change of each builds its order, which `first` measures alone.
void millionOpenChangeOrder(benchmark::State& state, bool group, bool first)
{
    const int records = int(state.range(0));
    const bool encrypted = state.range(1) != 0;
    const MillionOpenCopy& copy = millionOpenCopy(records, encrypted);
    if (copy.formID.isEmpty() || !millionOpenSetViewMode(copy, encrypted, QStringLiteral("multi"))) {
        state.SkipWithError("no document");
        return;
    }
    MillionOpenWindow w = millionOpenShowWindow(copy.package, encrypted);
    QAbstractScrollArea* area = millionOpenRowsArea(w);
    const auto form = millionOpenForm(w.document);
    if (!area || !form) {
        state.SkipWithError("no list");
        millionOpenCloseAll();
        return;
    }
    w.list->loadRestOfRecords();
    millionOpenDrain();
    const char* names[2] = {group ? "Status" : "City", group ? "Colour" : "Amount"};
    const auto change = [&](int which) {
        const auto field = millionOpenField(form, names[which]);
        if (group) {
            // As the form's properties leave it: saved, then the window told the form changed.
            form->setToOne(QStringLiteral("groupField"), field);
            form->setValueForKey(QStringLiteral("groupFieldDirection"), QStringLiteral("asc"));
            form->save();
            qv::NotificationCenter::defaultCenter().post(RecordListNotifications::customizedForm,
                                                         w.document.get());
        } else {
            w.list->sortRecords({{QStringLiteral("field"), QVariant::fromValue<docstore::ModelPtr>(field)},
                                 {QStringLiteral("direction"), QStringLiteral("asc")}});
        }
        // The list's rows as they stand after the change (a changed form may rebuild them).
        if (QAbstractScrollArea* shown = millionOpenRowsArea(w))
            millionOpenPaint(shown->viewport());
    };
    if (!first) {
        // Both orders built once, untimed.
        change(0);
        change(1);
    }
    int which = 0;
    for (auto _ : state) {
        change(which);
        which = 1 - which;
    }
    state.counters["rows"] = double(w.list->sortedFormEntries().size());
    millionOpenCloseAll();
}

// The paint alone of the grouped list's first screen, as each group change ends with it: the
// part of a change that is drawing rather than reading.
void BM_GroupPaintOnly(benchmark::State& state)
{
    const int records = int(state.range(0));
    const MillionOpenCopy& copy = millionOpenCopy(records, false);
    if (copy.formID.isEmpty() || !millionOpenSetViewMode(copy, false, QStringLiteral("multi"))) {
        state.SkipWithError("no document");
        return;
    }
    MillionOpenWindow w = millionOpenShowWindow(copy.package, false);
    const auto form = millionOpenForm(w.document);
    if (!millionOpenRowsArea(w) || !form) {
        state.SkipWithError("no list");
        millionOpenCloseAll();
        return;
    }
    w.list->loadRestOfRecords();
    millionOpenDrain();
    form->setToOne(QStringLiteral("groupField"), millionOpenField(form, "Status"));
    form->setValueForKey(QStringLiteral("groupFieldDirection"), QStringLiteral("asc"));
    form->save();
    qv::NotificationCenter::defaultCenter().post(RecordListNotifications::customizedForm,
                                                 w.document.get());
    QAbstractScrollArea* area = millionOpenRowsArea(w);
    for (auto _ : state)
        millionOpenPaint(area->viewport());
    millionOpenCloseAll();
}

void BM_SortFirstChange(benchmark::State& state) { millionOpenChangeOrder(state, false, true); }
void BM_SortChange(benchmark::State& state) { millionOpenChangeOrder(state, false, false); }
void BM_GroupFirstChange(benchmark::State& state) { millionOpenChangeOrder(state, true, true); }
void BM_GroupChange(benchmark::State& state) { millionOpenChangeOrder(state, true, false); }

// Raw SQLite over the same values: a table of (record identifier, value), made untimed.
struct MillionOpenRawTable
{
    QTemporaryDir folder;
    sqlite3* db = nullptr;
    ~MillionOpenRawTable() { sqlite3_close(db); }
};

MillionOpenRawTable& millionOpenRawTable(int records)
{
    static std::map<int, std::unique_ptr<MillionOpenRawTable>> tables;
    auto& slot = tables[records];
    if (slot)
        return *slot;
    slot = std::make_unique<MillionOpenRawTable>();
    sqlite3_open(QFile::encodeName(slot->folder.filePath(QStringLiteral("raw.sqlite"))).constData(),
                 &slot->db);
    sqlite3_exec(slot->db, "CREATE TABLE t (id TEXT NOT NULL, v TEXT); BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(slot->db, "INSERT INTO t VALUES (?1, ?2)", -1, &insert, nullptr);
    const int city = millionFieldIndex("City");
    for (int i = 0; i < records; ++i) {
        const QByteArray id = QStringLiteral("rec-%1").arg(i, 32, 16, QLatin1Char('0')).toUtf8();
        const QByteArray value = millionValue(i, city).toString().toUtf8();
        sqlite3_bind_text(insert, 1, id.constData(), int(id.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 2, value.constData(), int(value.size()), SQLITE_TRANSIENT);
        sqlite3_step(insert);
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    sqlite3_exec(slot->db, "COMMIT", nullptr, nullptr, nullptr);
    return *slot;
}

// Building the index that orders the values.
void BM_SortRawIndexBuild(benchmark::State& state)
{
    MillionOpenRawTable& raw = millionOpenRawTable(int(state.range(0)));
    for (auto _ : state) {
        sqlite3_exec(raw.db, "CREATE INDEX t_v ON t(v, id)", nullptr, nullptr, nullptr);
        state.PauseTiming();
        sqlite3_exec(raw.db, "DROP INDEX t_v", nullptr, nullptr, nullptr);
        state.ResumeTiming();
    }
}

// Reading the first screen in value order through that index.
void BM_SortRawOrderedPage(benchmark::State& state)
{
    MillionOpenRawTable& raw = millionOpenRawTable(int(state.range(0)));
    sqlite3_exec(raw.db, "CREATE INDEX IF NOT EXISTS t_v ON t(v, id)", nullptr, nullptr, nullptr);
    sqlite3_stmt* page = nullptr;
    sqlite3_prepare_v2(raw.db, "SELECT id, v FROM t ORDER BY v, id LIMIT 50", -1, &page, nullptr);
    for (auto _ : state) {
        while (sqlite3_step(page) == SQLITE_ROW)
            benchmark::DoNotOptimize(sqlite3_column_text(page, 0));
        sqlite3_reset(page);
    }
    sqlite3_finalize(page);
    sqlite3_exec(raw.db, "DROP INDEX t_v", nullptr, nullptr, nullptr);
}

// --- Memory ---

qint64 millionOpenPeakKB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return 0;
}

std::map<int, double>& millionOpenPeaks()
{
    static std::map<int, double> peaks;
    return peaks;
}

// Run in a process of its own: the form opened in the grid, scrolled to its end, searched,
// sorted, then the process's peak resident memory written to $QV_MILLION_MEMORY_OUT.
void BM_MemoryScenario(benchmark::State& state)
{
    const int records = int(state.range(0));
    const MillionOpenCopy& copy = millionOpenCopy(records, false);
    for (auto _ : state) {
        if (copy.formID.isEmpty() || !millionOpenSetViewMode(copy, false, QStringLiteral("multi"))) {
            state.SkipWithError("no document");
            return;
        }
        MillionOpenWindow w = millionOpenShowWindow(copy.package, false);
        QAbstractScrollArea* area = millionOpenRowsArea(w);
        if (!area) {
            state.SkipWithError("no list");
            return;
        }
        w.list->loadRestOfRecords();
        millionOpenDrain();
        area->verticalScrollBar()->setValue(area->verticalScrollBar()->maximum());
        millionOpenPaint(w.window->contentView());
        w.window->searchField()->setText(QStringLiteral("kw001"));
        emit w.window->searchField()->returnPressed();
        millionOpenDrain();
        millionOpenPaint(w.window->contentView());
        w.window->searchField()->clear();
        emit w.window->searchField()->returnPressed();
        millionOpenDrain();
        const auto form = millionOpenForm(w.document);
        w.list->sortRecords(
            {{QStringLiteral("field"), QVariant::fromValue<docstore::ModelPtr>(millionOpenField(form, "City"))},
             {QStringLiteral("direction"), QStringLiteral("asc")}});
        millionOpenPaint(w.window->contentView());
        QFile out(qEnvironmentVariable("QV_MILLION_MEMORY_OUT"));
        if (out.open(QIODevice::WriteOnly))
            out.write(QByteArray::number(millionOpenPeakKB()));
        millionOpenCloseAll();
    }
}

// The peak of the scenario above, run in a fresh process of this program.
void BM_MemoryPeak(benchmark::State& state)
{
    const int records = int(state.range(0));
    QTemporaryDir folder;
    const QString package = millionWorkingCopy(records, false, folder);
    const QString result = folder.filePath(QStringLiteral("peak.txt"));
    double peakMB = 0;
    for (auto _ : state) {
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QV_MILLION_MEMORY_OUT"), result);
        environment.insert(QStringLiteral("QV_MILLION_MEMORY_PACKAGE"), package);
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--benchmark_filter=^memory/Scenario/%1(/|$)").arg(records)});
        child.waitForFinished(-1);
        QFile in(result);
        if (!in.open(QIODevice::ReadOnly)) {
            state.SkipWithError("the scenario wrote no peak");
            return;
        }
        peakMB = in.readAll().toDouble() / 1024.0;
    }
    state.counters["peakMB"] = peakMB;
    millionOpenPeaks()[records] = peakMB;
}

void millionOpenRegister()
{
    const int sizes[] = {kSmallRecordCount, largeRecordCount()};
    if (qEnvironmentVariableIsSet("QV_MILLION_MEMORY_OUT")) {
        for (const int records : sizes)
            benchmark::RegisterBenchmark("memory/Scenario", BM_MemoryScenario)
                ->Arg(records)
                ->Iterations(1);
        return;
    }
    for (const bool encrypted : {false, true})
        for (const int records : sizes)
            benchmark::RegisterBenchmark("open/CheckDocument", BM_OpenCheckDocument)
                ->Args({records, encrypted ? 1 : 0})
                ->Iterations(1)
                ->Unit(benchmark::kMillisecond);
    for (const bool encrypted : {false, true})
        for (const int records : sizes) {
            const int e = encrypted ? 1 : 0;
            benchmark::RegisterBenchmark("open/Grid", BM_OpenWindow)
                ->Args({records, e, 0})
                ->Unit(benchmark::kMillisecond);
            benchmark::RegisterBenchmark("open/List", BM_OpenWindow)
                ->Args({records, e, 1})
                ->Unit(benchmark::kMillisecond);
            benchmark::RegisterBenchmark("open/StorePage", BM_OpenStorePage)
                ->Args({records, e})
                ->Unit(benchmark::kMillisecond);
            if (!encrypted)
                benchmark::RegisterBenchmark("open/RestOfRecords", BM_OpenRestOfRecords)
                    ->Arg(records)
                    ->Iterations(3)
                    ->Unit(benchmark::kMillisecond);
            benchmark::RegisterBenchmark("scroll/Grid", BM_ScrollRows)
                ->Args({records, e, 0})
                ->Unit(benchmark::kMillisecond);
            benchmark::RegisterBenchmark("scroll/List", BM_ScrollRows)
                ->Args({records, e, 1})
                ->Unit(benchmark::kMillisecond);
        }
    for (const int records : sizes) {
        benchmark::RegisterBenchmark("sort/FirstSortChange", BM_SortFirstChange)
            ->Args({records, 0})
            ->Iterations(1)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark("sort/SortChange", BM_SortChange)
            ->Args({records, 0})
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark("sort/FirstGroupChange", BM_GroupFirstChange)
            ->Args({records, 0})
            ->Iterations(1)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark("sort/GroupChange", BM_GroupChange)
            ->Args({records, 0})
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark("sort/GroupPaintOnly", BM_GroupPaintOnly)
            ->Arg(records)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark("sort/RawIndexBuild", BM_SortRawIndexBuild)
            ->Arg(records)
            ->Unit(benchmark::kMillisecond);
        // In the unit of the changes it is compared with: the ratios divide reported times.
        benchmark::RegisterBenchmark("sort/RawOrderedPage", BM_SortRawOrderedPage)
            ->Arg(records)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark("memory/Peak", BM_MemoryPeak)
            ->Arg(records)
            ->Iterations(1)
            ->Unit(benchmark::kMillisecond);
    }
}

void millionOpenRatios(const Seconds& seconds)
{
    const int large = largeRecordCount();
    const auto line = [&](const std::string& label, const std::string& ours,
                          const std::string& baseline, double goal) {
        const double r = ratio(seconds, ours, baseline);
        if (r > 0)
            std::printf("%s = %.2f (goal <= %.1f)\n", label.c_str(), r, goal);
        else
            std::printf("%s = n/a (goal <= %.1f)\n", label.c_str(), goal);
    };
    for (const bool encrypted : {false, true}) {
        const std::string tag = encrypted ? " encrypted" : "";
        for (const char* base : {"open/Grid", "open/List", "scroll/Grid", "scroll/List"}) {
            const int mode = std::string_view(base).ends_with("Grid") ? 0 : 1;
            // Opening may read more at the large size as long as the first paint does not
            // wait for it; scrolling costs the same at any size.
            const double goal = std::string_view(base).starts_with("open") ? 5.0 : 1.2;
            line(std::string(base) + tag + " flat", millionOpenName(base, large, encrypted, mode),
                 millionOpenName(base, kSmallRecordCount, encrypted, mode), goal);
        }
        for (const char* base : {"open/Grid", "open/List"}) {
            const int mode = std::string_view(base).ends_with("Grid") ? 0 : 1;
            line(std::string(base) + tag + " against store open + page",
                 millionOpenName(base, large, encrypted, mode),
                 millionOpenName("open/StorePage", large, encrypted), 2.0);
        }
        // What opening an encrypted document costs over the plain one, at each size.
        if (encrypted)
            for (const int records : {kSmallRecordCount, large})
                line("open/Grid encrypted against plain, " + std::to_string(records) + " records",
                     millionOpenName("open/Grid", records, true, 0),
                     millionOpenName("open/Grid", records, false, 0), 1.5);
    }
    // The longest the window stays deaf after its first paint, while the rest is read.
    for (const int records : {kSmallRecordCount, large}) {
        const std::string name = "open/RestOfRecords/" + std::to_string(records) + "/iterations:3";
        const auto found = seconds.find(name);
        const auto pause = millionRestPauses().find(records);
        if (found != seconds.end() && pause != millionRestPauses().end())
            std::printf("open/RestOfRecords %d records = longest pause %.0f ms, all read in %.0f ms "
                        "(goal: pause <= 100 ms)\n",
                        records, pause->second, found->second);
        else
            std::printf("open/RestOfRecords %d records = n/a (goal: pause <= 100 ms)\n", records);
    }
    const std::string l = std::to_string(large);
    line("sort/SortChange against raw ordered page", "sort/SortChange/" + l + "/0",
         "sort/RawOrderedPage/" + l, 1.5);
    line("sort/GroupChange against raw ordered page", "sort/GroupChange/" + l + "/0",
         "sort/RawOrderedPage/" + l, 1.5);
    line("sort/GroupPaintOnly flat", "sort/GroupPaintOnly/" + l,
         "sort/GroupPaintOnly/" + std::to_string(kSmallRecordCount), 1.2);
    line("sort/FirstSortChange against raw index build",
         "sort/FirstSortChange/" + l + "/0/iterations:1", "sort/RawIndexBuild/" + l, 1.5);
    line("sort/FirstGroupChange against raw index build",
         "sort/FirstGroupChange/" + l + "/0/iterations:1", "sort/RawIndexBuild/" + l, 1.5);
    const auto& peaks = millionOpenPeaks();
    const auto small = peaks.find(kSmallRecordCount);
    const auto big = peaks.find(large);
    if (small != peaks.end() && big != peaks.end() && small->second > 0) {
        const double allowed = 1.3 * small->second + 200.0 * large / (1024.0 * 1024.0);
        std::printf("memory/Peak %d records = %.0f MB against %.0f MB allowed (%.0f MB at %d): "
                    "%.2f (goal <= 1.0)\n",
                    large, big->second, allowed, small->second, kSmallRecordCount,
                    big->second / allowed);
    }
}

const bool millionOpenRegistered = addSection({"open", millionOpenRegister, millionOpenRatios});

} // namespace

} // namespace bench::million
