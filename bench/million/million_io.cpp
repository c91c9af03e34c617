// Exporting the million-record form to CSV and XLSX and importing a million rows of CSV, each
// against a raw baseline run in the same process as a Python program timed from here:
//  - export CSV: QVFormExport over every record  vs  Python reading the store's SQLite file
//    (current revisions, JSON decoded) and writing the same columns with the csv module;
//  - export XLSX: the list's streamed workbook export  vs  the same read written by
//    openpyxl in write-only mode;
//  - import CSV: QVFormImport of the exported file into a new form of an empty document  vs
//    Python reading the file with the csv module and inserting one JSON row per record into
//    a new SQLite table (WAL, 1,000 rows per transaction, as the store writes).
// The baselines read only the plain document (Python cannot open the encrypted one). Each of
// ours also records its peak resident memory, printed with the ratios, so a pass that holds
// every row shows as growth from 10,000 to the large size.

#include "million/MillionBench.h"
#include "million/MillionDocument.h"

#include "base/QVDatabaseDocument.h"
#include "formats/QVFormExport.h"
#include "formats/QVFormImport.h"
#include "model/QVField.h"
#include "model/QVForm.h"
#include "model/QVFormEntry.h"
#include "model/QVModelClasses.h"
#include "recordlist/ListSpreadsheetRows.h"
#include "utilities/QVUserDefaults.h"

#include "docstore/Database.h"
#include "docstore/Manager.h"
#include "docstore/model/ModelFactory.h"

#include <benchmark/benchmark.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <malloc.h>
#include <map>

namespace bench::million {

namespace {

using MillionIoClock = std::chrono::steady_clock;

// Peak resident kilobytes by benchmark label ("ExportCSV/1000000").
std::map<std::string, long>& millionIoPeaks()
{
    // Lives as long as the process, so the figures BM_MillionIo stores during the runs are still
    // there when millionIoRatios prints them after the last one.
    static std::map<std::string, long> peaks;
    return peaks;
}

QTemporaryDir& millionIoFolder()
{
    // Created on first use and shared by every pass: the CSV one benchmark exports stays here for
    // the later import benchmarks of the same size. The folder goes, with whatever is left in it,
    // when the static object is destroyed at exit.
    static QTemporaryDir folder;
    return folder;
}

// Finds the first line of the process status that starts with `key` and takes the number after it.
// The key must include its colon: for "VmHWM:   51200 kB" the six characters of "VmHWM:" are cut
// off, the rest is trimmed to "51200 kB", and the part before the space gives 51200. Answers -1
// when the status cannot be opened or holds no such line.
long millionIoStatusKilobytes(const char* key)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(int(qstrlen(key))).trimmed().split(' ').value(0).toLong();
    return -1;
}

// Makes the next peak reading belong to one pass. The kernel's high-water mark covers the whole
// life of the process, so without a reset a small pass would report the peak of a larger one
// before it.
void millionIoResetPeak()
{
    // Free heap pages go back to the kernel first, because the reset sets the mark to the memory
    // resident at that moment; pages kept from an earlier pass would otherwise count towards this
    // one.
    malloc_trim(0);
    QFile reset(QStringLiteral("/proc/self/clear_refs"));
    // Writing "5" to clear_refs resets the resident high-water mark. If the file cannot be opened,
    // the old mark stands.
    if (reset.open(QIODevice::WriteOnly))
        reset.write("5");
}

QString millionIoPython()
{
    // The system interpreter carries the distribution's openpyxl.
    return QFile::exists(QStringLiteral("/usr/bin/python3")) ? QStringLiteral("/usr/bin/python3")
                                                             : QStringLiteral("python3");
}

// Takes six arguments in the order BM_MillionIo passes them: kind, package, form id, output path,
// then field ids and types as two comma-joined lists that are paired by position. Documents of
// other types are decoded too and then skipped. CSV cells are written as text (Yes or No for check
// marks, empty for missing values, the first ten characters of a date), while workbook cells keep
// their number, date or boolean type.
const char* const kMillionIoPythonExport = R"PY(
import csv, glob, json, sqlite3, sys, datetime
kind, package, form_id, out = sys.argv[1:5]
field_ids = sys.argv[5].split(",")
types = sys.argv[6].split(",")
store = glob.glob(package + "/*.docstore/db.sqlite")[0]
db = sqlite3.connect(store)
rows = db.execute("SELECT r.json FROM leaves l JOIN revs r ON r.sequence = l.sequence "
                  "JOIN docs d ON d.doc_id = l.doc_id WHERE r.deleted = 0 ORDER BY d.docid")
def cells(values, typed):
    out = []
    for fid, t in zip(field_ids, types):
        v = values.get(fid)
        if t == "check_mark":
            out.append(("Yes" if v else "No") if not typed else bool(v))
        elif v is None:
            out.append(None if typed else "")
        elif t == "date":
            day = v["date"][:10]
            out.append(datetime.date.fromisoformat(day) if typed else day)
        elif t == "number":
            out.append(v if typed else repr(v))
        else:
            out.append(v)
    return out
if kind == "csv":
    with open(out, "w", newline="", encoding="utf-8") as f:
        w = csv.writer(f)
        w.writerow(field_ids)
        for (body,) in rows:
            doc = json.loads(body)
            if doc.get("type") == form_id:
                w.writerow(cells(doc.get("values", {}), False))
else:
    import openpyxl
    wb = openpyxl.Workbook(write_only=True)
    ws = wb.create_sheet()
    ws.append(field_ids)
    for (body,) in rows:
        doc = json.loads(body)
        if doc.get("type") == form_id:
            ws.append(cells(doc.get("values", {}), True))
    wb.save(out)
)PY";

// Takes the CSV path and the path of the new store. With isolation_level=None the module opens no
// transactions of its own, so the explicit BEGIN and COMMIT alone set the batches: 2,500 rows are
// committed after 1,000 and 2,000, and the last COMMIT stores the remaining 500. The first row
// supplies the keys of each record's values, and the values stay text as the csv module reads
// them.
const char* const kMillionIoPythonImport = R"PY(
import csv, json, sqlite3, sys, uuid
source, store = sys.argv[1:3]
db = sqlite3.connect(store, isolation_level=None)
db.execute("PRAGMA journal_mode=WAL")
db.execute("PRAGMA synchronous=NORMAL")
db.execute("CREATE TABLE docs (docid TEXT PRIMARY KEY, json BLOB NOT NULL)")
with open(source, newline="", encoding="utf-8") as f:
    reader = csv.reader(f)
    header = next(reader)
    db.execute("BEGIN")
    for n, row in enumerate(reader, 1):
        db.execute("INSERT INTO docs VALUES (?, ?)",
                   ("rec-" + uuid.uuid4().hex, json.dumps({"type": "form", "values": dict(zip(header, row))})))
        if n % 1000 == 0:
            db.execute("COMMIT")
            db.execute("BEGIN")
    db.execute("COMMIT")
)PY";

// Runs the program and answers its wall-clock seconds, or -1 (with a message) on failure.
double millionIoRunPython(const char* program, const QStringList& arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // Started before the process, so the time includes launching the interpreter and importing its
    // modules.
    const auto start = MillionIoClock::now();
    process.start(millionIoPython(), QStringList{QStringLiteral("-c"), QString::fromUtf8(program)} + arguments);
    // -1 waits without a time limit, as a large pass may run far longer than the default of 30
    // seconds. A program that cannot be started makes the wait return false and ends here too.
    if (!process.waitForFinished(-1) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
        std::fprintf(stderr, "the Python baseline failed (%d)\n", process.exitCode());
        return -1;
    }
    return std::chrono::duration<double>(MillionIoClock::now() - start).count();
}

std::shared_ptr<QVForm> millionIoForm(const std::shared_ptr<QVDatabaseDocument>& document)
{
    for (const auto& form : document->forms())
        if (form && form->name() == u"Million")
            return form;
    return nullptr;
}

// Computes the record ids from their numbers, without querying the document: "rec-" and the number
// as 32 lower-case hexadecimal digits, so record 255 ends in "00ff". The zero padding makes text
// order equal number order, which is also how the Python export sorts its rows.
QStringList millionIoRecordIDs(int records)
{
    QStringList ids;
    ids.reserve(records);
    for (int i = 0; i < records; ++i)
        ids.append(QStringLiteral("rec-%1").arg(i, 32, 16, QLatin1Char('0')));
    return ids;
}

// Gives the export and the import the same settings, so that the file one writes suits the other.
// Each call makes a new object over the same path in the shared folder.
std::shared_ptr<QVUserDefaults> millionIoDefaults()
{
    auto defaults = std::make_shared<QVUserDefaults>(QUrl::fromLocalFile(
        millionIoFolder().filePath(QStringLiteral("DocumentProperties.plist"))));
    // Typed header cells, so the import makes fields of the exported types.
    defaults->setBool(true, QStringLiteral("export_tags"));
    // The form imported into is given only a name and these settings, so its fields have to come
    // from the file's header.
    defaults->setBool(true, QStringLiteral("add_missing_fields"));
    defaults->setObject(QStringLiteral("yyyy-MM-dd"), QStringLiteral("import_date_format"));
    return defaults;
}

// The name depends on the record count alone, which is how the import benchmarks find the file
// that ExportCSV wrote for the same size.
QString millionIoCsvPath(int records)
{
    return millionIoFolder().filePath(QStringLiteral("export-%1.csv").arg(records));
}

// The numeric values become part of folder and file names, which keeps the kinds apart: ImportCSV
// is 4, so its folder for 10,000 records is "import-10000-4".
enum class MillionIoKind { ExportCSV, ExportXLSX, RawCSV, RawXLSX, ImportCSV, RawImport };

// Ours: one timed pass, its peak memory noted. Raw: the Python program timed from here.
void BM_MillionIo(benchmark::State& state, MillionIoKind kind, const std::string& label)
{
    const int records = int(state.range(0));
    // Asked for before the loop, so a document that must first be generated does not count towards
    // any pass.
    const QString package = cachedMillionDocument(records, false);
    for (auto _ : state) {
        double seconds = -1;
        // Stays -1 for the Python kinds, whose memory belongs to another process; the check at the
        // end of the pass then records no peak for them.
        long peak = -1;
        if (kind == MillionIoKind::ImportCSV || kind == MillionIoKind::RawImport) {
            const QString source = millionIoCsvPath(records);
            if (!QFile::exists(source)) {
                state.SkipWithError("the export benchmark writes the file imported; run it first");
                return;
            }
            const QString folder = millionIoFolder().filePath(
                QStringLiteral("import-%1-%2").arg(records).arg(int(kind)));
            // A folder left by a pass that returned early is cleared, so each import starts with
            // an empty store.
            QDir(folder).removeRecursively();
            QDir().mkpath(folder);
            if (kind == MillionIoKind::RawImport) {
                seconds = millionIoRunPython(kMillionIoPythonImport,
                                             {source, QDir(folder).filePath("raw.sqlite")});
            } else {
                docstore::Manager manager(folder);
                auto db = manager.databaseNamed(QStringLiteral("db-0123456789abcdef0123456789abcdef"));
                auto factory = docstore::ModelFactory::forDatabase(db);
                // The classes are registered before the first model is made through this factory.
                registerModelClasses(*factory);
                const auto defaults = millionIoDefaults();
                auto form = factory->newModel<QVForm>();
                form->setName(QStringLiteral("Imported"));
                form->setDocumentDefaults(defaults);
                // The form is saved before the clock starts, so the measured time holds the import
                // alone.
                QVBaseModel::saveAllModelsInDatabase(db);
                millionIoResetPeak();
                const auto start = MillionIoClock::now();
                QVError error;
                QVImportResult result;
                const bool ok = QVFormImport::importFileWithPath(form, source, {}, {}, nullptr,
                                                                 nullptr, &error, &result);
                seconds = std::chrono::duration<double>(MillionIoClock::now() - start).count();
                peak = millionIoStatusKilobytes("VmHWM:");
                // The record count must match as well, since an import that dropped rows would
                // otherwise pass as a fast one.
                if (!ok || result.recordCount != records) {
                    state.SkipWithError(qPrintable(QStringLiteral("import: %1 records, %2")
                                                       .arg(result.recordCount)
                                                       .arg(error.description())));
                    return;
                }
            }
            // The manager and database were local to the block above and have left scope before
            // their folder is deleted.
            QDir(folder).removeRecursively();
        } else {
            // Opened for the Python kinds too, which need the form's id and its fields' ids and
            // types. Opening is not timed, and the document stays open while Python reads its
            // store.
            auto document = openMillionDocument(package, false);
            const auto form = document ? millionIoForm(document) : nullptr;
            if (!form) {
                state.SkipWithError("cannot open the document");
                return;
            }
            // Both lists are filled in one loop, so position n in each describes the same column;
            // the Python program relies on that when it pairs them.
            const auto fields = form->exportableFields();
            QStringList fieldIDs, types;
            for (const auto& field : fields) {
                fieldIDs << field->documentID();
                types << field->fieldType();
            }
            const QStringList ids = millionIoRecordIDs(records);
            const auto defaults = millionIoDefaults();
            // Only ExportCSV writes to the path the imports read. The others get a name of their
            // own, such as "out-10000-2.csv" for RawCSV.
            const QString out = kind == MillionIoKind::ExportCSV
                                    ? millionIoCsvPath(records)
                                    : millionIoFolder().filePath(
                                          QStringLiteral("out-%1-%2.%3")
                                              .arg(records)
                                              .arg(int(kind))
                                              .arg(kind == MillionIoKind::RawCSV ? "csv" : "xlsx"));
            QFile::remove(out);
            millionIoResetPeak();
            const auto start = MillionIoClock::now();
            bool ok = true;
            QVError error;
            if (kind == MillionIoKind::ExportCSV) {
                ok = !QVFormExport::exportRecordIDs(form, ids, out, {}, fields, defaults, &error)
                          .isEmpty();
            } else if (kind == MillionIoKind::ExportXLSX) {
                ok = ListSpreadsheetRows::writeWorkbook(form, ids, false, false,
                                                        QUrl::fromLocalFile(out), {}, {}, &error);
            } else {
                // The helper's own time serves only as a sign of success here; the time reported
                // comes from the outer clock, as for our exports.
                const double s = millionIoRunPython(
                    kMillionIoPythonExport,
                    {kind == MillionIoKind::RawCSV ? "csv" : "xlsx", package,
                     form->documentID(), out, fieldIDs.join(u','), types.join(u',')});
                ok = s >= 0;
            }
            seconds = std::chrono::duration<double>(MillionIoClock::now() - start).count();
            // Read before the document is closed and before anything else can raise the mark.
            if (kind == MillionIoKind::ExportCSV || kind == MillionIoKind::ExportXLSX)
                peak = millionIoStatusKilobytes("VmHWM:");
            document->close();
            QCoreApplication::processEvents();
            // The exported CSV is kept because both import benchmarks of this size read it later;
            // the other outputs have no further use.
            if (kind != MillionIoKind::ExportCSV)
                QFile::remove(out);
            // Checked only after closing and removing, so a failed pass also leaves no open
            // document behind.
            if (!ok) {
                state.SkipWithError(qPrintable(QStringLiteral("export failed: %1").arg(error.description())));
                return;
            }
        }
        // The benchmarks are registered with UseManualTime, so this value is what gets reported,
        // and the setup and cleanup around it do not count.
        state.SetIterationTime(seconds);
        if (peak > 0)
            millionIoPeaks()[label + "/" + std::to_string(records)] = peak;
    }
}

void millionIoRegister()
{
    // The order matters: benchmarks run as registered by default, and ExportCSV must come before
    // the two imports that read its file.
    const std::pair<MillionIoKind, const char*> kinds[] = {
        {MillionIoKind::ExportCSV, "ExportCSV"},   {MillionIoKind::RawCSV, "RawCSV"},
        {MillionIoKind::ExportXLSX, "ExportXLSX"}, {MillionIoKind::RawXLSX, "RawXLSX"},
        {MillionIoKind::ImportCSV, "ImportCSV"},   {MillionIoKind::RawImport, "RawImport"},
    };
    for (const int records : {kSmallRecordCount, largeRecordCount()})
        for (const auto& [kind, label] : kinds) {
            const std::string name = std::string("io/") + label;
            // One iteration is a whole export or import. The library appends the argument and run
            // settings to the name, so it is reported as "io/ExportCSV/10000/" and more, which
            // millionIoSeconds matches by prefix.
            benchmark::RegisterBenchmark(name.c_str(), BM_MillionIo, kind, std::string(label))
                ->Arg(records)
                ->Iterations(1)
                ->UseManualTime()
                ->Unit(benchmark::kMillisecond);
        }
}

// The reported seconds of "io/<label>/<records>…", 0 when it did not run.
double millionIoSeconds(const Seconds& seconds, const std::string& label, int records)
{
    // The closing slash keeps sizes apart: without it, "io/ExportCSV/10000" would also match the
    // run of 1000000 records.
    const std::string prefix = "io/" + label + "/" + std::to_string(records) + "/";
    for (const auto& [name, value] : seconds)
        if (name.rfind(prefix, 0) == 0)
            return value;
    return 0;
}

// Prints each of our times as a multiple of its baseline, so 6 against 4 gives 1.50, and then the
// memory peaks at both sizes.
void millionIoRatios(const Seconds& seconds)
{
    const struct
    {
        const char* ours;
        const char* raw;
        double goal;
    } pairs[] = {{"ExportCSV", "RawCSV", 2}, {"ExportXLSX", "RawXLSX", 2}, {"ImportCSV", "RawImport", 3}};
    for (const int records : {kSmallRecordCount, largeRecordCount()})
        for (const auto& pair : pairs) {
            const double ours = millionIoSeconds(seconds, pair.ours, records);
            const double raw = millionIoSeconds(seconds, pair.raw, records);
            // A baseline that did not run has the value 0; the ratio is then printed as 0.00
            // instead of dividing by it.
            std::printf("io %s / %s at %d records = %.2f (goal <= %.0f; %.0f ms against %.0f ms)\n",
                        pair.ours, pair.raw, records, raw > 0 ? ours / raw : 0.0, pair.goal,
                        ours, raw);
        }
    for (const char* label : {"ExportCSV", "ExportXLSX", "ImportCSV"}) {
        // The keys are built as BM_MillionIo builds them, without the "io/" prefix. A missing
        // entry is created as 0, so a benchmark that did not run prints 0 kB.
        const long small = millionIoPeaks()[std::string(label) + "/" + std::to_string(kSmallRecordCount)];
        const long large = millionIoPeaks()[std::string(label) + "/" + std::to_string(largeRecordCount())];
        std::printf("io %s peak resident memory: %ld kB at %d records, %ld kB at %d records\n",
                    label, small, kSmallRecordCount, large, largeRecordCount());
    }
}

// The initializer runs for its effect: it adds the section under the name "io", with the function
// that registers its benchmarks and the one that prints its ratios.
const bool millionIoRegistered = addSection({"io", millionIoRegister, millionIoRatios});

} // namespace

} // namespace bench::million
