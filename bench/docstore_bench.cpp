// Document store against raw SQLite (the same SQLCipher library) storing the same JSON text in
// a plain table with prepared statements. Compare the docstore/* times with raw/* times.
// BM_DocstoreInsertMemory inserts a million documents and reports the resident set size after
// 100,000 and after all of them: the two must stay close (no per-document memory is kept).
#include "docstore/CanonicalJSON.h"
#include "docstore/Database.h"
#include "docstore/Document.h"
#include "docstore/Manager.h"
#include "docstore/Revision.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

namespace {

// Runs the same work through the document store and through bare sqlite3 calls, with bodies from
// sampleDocument and IDs from docID on both sides. The insert runs open a new database in each
// iteration and keep opening and closing it out of the time. The read and update runs share the
// two databases of one Filled object, built on first use. The memory run inserts in batches and
// reports the process's memory as counters.
constexpr int kInsertCount = 100000;
constexpr int kReadCount = 10000;
constexpr int kMemoryCount = 1000000;
// Has to divide both kMemoryCount and a tenth of it: the memory run writes whole batches, and its
// first reading is taken where a batch ends at exactly 100,000.
constexpr int kMemoryBatch = 10000;

// About 1 KB of JSON in ten properties: strings, numbers, a flag and a nested object.
QVariantMap sampleDocument(int i)
{
    // The texts contain `i`, so bodies differ between documents: for i = 7, fld-3 holds "value 7
    // of field 3 ....".
    QVariantMap values;
    for (int f = 0; f < 12; ++f)
        values.insert(QStringLiteral("fld-%1").arg(f),
                      QStringLiteral("value %1 of field %2 ....").arg(i).arg(f));
    return {{QStringLiteral("type"), QStringLiteral("form-1")},
            {QStringLiteral("form"), QStringLiteral("frm-0123456789abcdef0123456789abcdef")},
            {QStringLiteral("number"), qlonglong(i)},
            {QStringLiteral("ratio"), i * 0.5},
            {QStringLiteral("isFavourite"), i % 7 == 0},
            {QStringLiteral("title"), QStringLiteral("Record number %1").arg(i)},
            {QStringLiteral("note"),
             QStringLiteral("A note of some length that a user typed into the record %1, "
                            "long enough to stand for the text fields of a real form.")
                 .arg(i)},
            {QStringLiteral("values"), values},
            {QStringLiteral("dateCreated"), QStringLiteral("2026-12-12T03:22:18.000Z")},
            {QStringLiteral("dateModified"), QStringLiteral("2026-12-12T03:22:18.000Z")}};
}

// Padded to eight digits, 42 gives rec-00000042. That is wide enough for the million documents of
// the memory run, and since text order equals number order, the inserts arrive in ascending key
// order.
QString docID(int i)
{
    return QStringLiteral("rec-%1").arg(i, 8, 10, QLatin1Char('0'));
}

void BM_DocstoreInsert(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir dir;
        docstore::Manager manager(dir.path());
        auto db = manager.databaseNamed(QStringLiteral("bench"));
        state.ResumeTiming();
        // One transaction around all the inserts, like BEGIN and COMMIT in the raw run, so both
        // sides pay for a single commit and not for 100,000.
        db->inTransaction([&] {
            for (int i = 0; i < kInsertCount; ++i)
                db->document(docID(i))->putProperties(sampleDocument(i));
            return true;
        });
        // Closing (which checkpoints the log) is not part of inserting; the raw run closes its
        // database untimed too.
        state.PauseTiming();
        // This handle is released first, so the function holds none on the database when the
        // manager closes.
        db.reset();
        manager.close();
        state.ResumeTiming();
    }
}

// Each row carries an ID, a revision text and the body, with a unique index on the ID, so an
// insert writes to a table and an index. Building the JSON, with the store's own encoder, is
// inside the timed span.
void BM_RawInsert(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir dir;
        sqlite3* db = nullptr;
        sqlite3_open(dir.filePath(QStringLiteral("raw.sqlite")).toUtf8().constData(), &db);
        // With a write-ahead log, synchronous=NORMAL syncs at checkpoints and not at each commit.
        // The mode is set and the table made while timing is paused.
        sqlite3_exec(db,
                     "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;"
                     "CREATE TABLE docs (id TEXT NOT NULL, revision TEXT NOT NULL, body TEXT);"
                     "CREATE UNIQUE INDEX docs_id ON docs (id)",
                     nullptr, nullptr, nullptr);
        sqlite3_stmt* stmt = nullptr;
        sqlite3_prepare_v2(db, "INSERT INTO docs VALUES (?, ?, ?)", -1, &stmt, nullptr);
        state.ResumeTiming();
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        for (int i = 0; i < kInsertCount; ++i) {
            const QByteArray id = docID(i).toUtf8();
            const QByteArray json = docstore::CanonicalJSON::encode(sampleDocument(i));
            const QByteArray revision = "1-" + QByteArray::number(qHash(json), 16);
            // SQLITE_TRANSIENT makes SQLite copy the bytes. The statement keeps its bindings
            // across sqlite3_reset, while these arrays end with the loop pass.
            sqlite3_bind_text(stmt, 1, id.constData(), int(id.size()), SQLITE_TRANSIENT);
            sqlite3_bind_text(stmt, 2, revision.constData(), int(revision.size()), SQLITE_TRANSIENT);
            sqlite3_bind_text(stmt, 3, json.constData(), int(json.size()), SQLITE_TRANSIENT);
            sqlite3_step(stmt);
            // A statement that has been stepped must be reset before it can be bound again;
            // otherwise the next bind is refused with SQLITE_MISUSE.
            sqlite3_reset(stmt);
        }
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        state.PauseTiming();
        // Finalized before closing, because sqlite3_close refuses with SQLITE_BUSY while a
        // prepared statement is left.
        sqlite3_finalize(stmt);
        sqlite3_close(db);
        state.ResumeTiming();
    }
}

// A field of /proc/self/status ("VmRSS", "VmHWM") in MiB.
double statusMiB(const char* field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    // The colon ends the name, so a field whose name merely begins the same way does not match.
    // "VmRSS:  204800 kB" is cut down to 204800, and divided by 1024 gives 200. A file that does
    // not open or a field that is not found gives -1.
    const QByteArray prefix = QByteArray(field) + ':';
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(prefix))
            return line.mid(prefix.size()).trimmed().split(' ').first().toDouble() / 1024.0;
    return -1;
}

// The counters are the result here, not the time. The documents go in as 100 transactions of
// 10,000, which bounds what one transaction holds. VmRSS is the memory in use at the moment; VmHWM
// is the peak since the process started, so it includes that of benchmarks run earlier in the same
// process.
void BM_DocstoreInsertMemory(benchmark::State& state)
{
    for (auto _ : state) {
        QTemporaryDir dir;
        docstore::Manager manager(dir.path());
        auto db = manager.databaseNamed(QStringLiteral("bench"));
        for (int start = 0; start < kMemoryCount; start += kMemoryBatch) {
            db->inTransaction([&] {
                for (int i = start; i < start + kMemoryBatch; ++i)
                    db->document(docID(i))->putProperties(sampleDocument(i));
                return true;
            });
            // True for one batch only, the one with start = 90,000: 90,000 + 10,000 = 1,000,000 /
            // 10.
            if (start + kMemoryBatch == kMemoryCount / 10) {
                state.counters["rss_100k_MiB"] = statusMiB("VmRSS");
                state.counters["hwm_100k_MiB"] = statusMiB("VmHWM");
            }
        }
        // Read while the manager and database are still open, so what they hold in memory is part
        // of the figure.
        state.counters["rss_1M_MiB"] = statusMiB("VmRSS");
        state.counters["hwm_1M_MiB"] = statusMiB("VmHWM");
    }
}

// Read and update share one filled database per kind.
struct Filled
{
    // Declared first and so destroyed last: the raw connection is closed in the destructor body,
    // then the database and the manager go, and only then is the folder under them deleted.
    QTemporaryDir dir;
    std::unique_ptr<docstore::Manager> manager;
    std::shared_ptr<docstore::Database> db;
    sqlite3* raw = nullptr;
    // Fills both databases in one pass with the same 10,000 documents, each side in a single
    // transaction. The raw one is opened before the store's and committed after it. The primary
    // key on `id` gives the raw lookups their index.
    Filled()
    {
        manager = std::make_unique<docstore::Manager>(dir.path());
        db = manager->databaseNamed(QStringLiteral("bench"));
        sqlite3_open(dir.filePath(QStringLiteral("raw.sqlite")).toUtf8().constData(), &raw);
        sqlite3_exec(raw,
                     "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;"
                     "CREATE TABLE docs (id TEXT PRIMARY KEY, json TEXT)",
                     nullptr, nullptr, nullptr);
        sqlite3_stmt* stmt = nullptr;
        sqlite3_prepare_v2(raw, "INSERT INTO docs VALUES (?, ?)", -1, &stmt, nullptr);
        sqlite3_exec(raw, "BEGIN", nullptr, nullptr, nullptr);
        db->inTransaction([&] {
            for (int i = 0; i < kReadCount; ++i) {
                db->document(docID(i))->putProperties(sampleDocument(i));
                const QByteArray id = docID(i).toUtf8();
                const QByteArray json = docstore::CanonicalJSON::encode(sampleDocument(i));
                sqlite3_bind_text(stmt, 1, id.constData(), int(id.size()), SQLITE_TRANSIENT);
                sqlite3_bind_text(stmt, 2, json.constData(), int(json.size()), SQLITE_TRANSIENT);
                sqlite3_step(stmt);
                sqlite3_reset(stmt);
            }
            return true;
        });
        sqlite3_exec(raw, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_finalize(stmt);
    }
    ~Filled() { sqlite3_close(raw); }
};

// Built by whichever read or update benchmark runs first, ahead of its timed loop, so filling is
// not measured. Later callers get the same databases, with the changes the update runs have made
// to them.
Filled& filled()
{
    static Filled f;
    return f;
}

// Looks up each document's winning revision and decodes its whole body with the decoder the raw
// run uses. One property is added up, 0 + 1 + ... + 9999 = 49,995,000, so that the decoded value
// is needed.
void BM_DocstoreRead(benchmark::State& state)
{
    auto& f = filled();
    for (auto _ : state) {
        qlonglong sum = 0;
        for (int i = 0; i < kReadCount; ++i) {
            // A fresh handle each time so nothing is served from the handle's cache.
            auto rev = f.db->store().winningRevision(docID(i));
            sum += docstore::CanonicalJSON::decodeMap(rev->json)
                       .value(QStringLiteral("number"))
                       .toLongLong();
        }
        // Keeps the compiler from dropping the sum, and with it work that would have no visible
        // result.
        benchmark::DoNotOptimize(sum);
    }
}

// The statement is prepared once before the loop, so parsing the SQL is not part of the read time.
void BM_RawRead(benchmark::State& state)
{
    auto& f = filled();
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(f.raw, "SELECT json FROM docs WHERE id=?", -1, &stmt, nullptr);
    for (auto _ : state) {
        qlonglong sum = 0;
        for (int i = 0; i < kReadCount; ++i) {
            const QByteArray id = docID(i).toUtf8();
            sqlite3_bind_text(stmt, 1, id.constData(), int(id.size()), SQLITE_TRANSIENT);
            sqlite3_step(stmt);
            // The array copies the bytes, since the pointer SQLite returns holds only until the
            // statement is stepped, reset or finalized.
            const QByteArray json(static_cast<const char*>(sqlite3_column_blob(stmt, 0)),
                                  sqlite3_column_bytes(stmt, 0));
            sum += docstore::CanonicalJSON::decodeMap(json)
                       .value(QStringLiteral("number"))
                       .toLongLong();
            sqlite3_reset(stmt);
        }
        benchmark::DoNotOptimize(sum);
    }
    sqlite3_finalize(stmt);
}

// Reads a document's properties, changes one and writes the whole map back, for all 10,000
// documents in one transaction.
void BM_DocstoreUpdate(benchmark::State& state)
{
    auto& f = filled();
    int round = 0;
    for (auto _ : state) {
        // A new number in each iteration makes the body differ from the one it replaces: three
        // iterations write 1, 2 and 3.
        ++round;
        f.db->inTransaction([&] {
            for (int i = 0; i < kReadCount; ++i) {
                auto doc = f.db->document(docID(i));
                QVariantMap props = doc->properties();
                props.insert(QStringLiteral("round"), round);
                doc->putProperties(props);
            }
            return true;
        });
    }
}

// Does the same steps in SQL: select, decode, change, encode and update, between one BEGIN and one
// COMMIT. The row is overwritten, so the table keeps just the latest body.
void BM_RawUpdate(benchmark::State& state)
{
    auto& f = filled();
    sqlite3_stmt* read = nullptr;
    sqlite3_stmt* write = nullptr;
    sqlite3_prepare_v2(f.raw, "SELECT json FROM docs WHERE id=?", -1, &read, nullptr);
    sqlite3_prepare_v2(f.raw, "UPDATE docs SET json=? WHERE id=?", -1, &write, nullptr);
    int round = 0;
    for (auto _ : state) {
        ++round;
        sqlite3_exec(f.raw, "BEGIN", nullptr, nullptr, nullptr);
        for (int i = 0; i < kReadCount; ++i) {
            const QByteArray id = docID(i).toUtf8();
            sqlite3_bind_text(read, 1, id.constData(), int(id.size()), SQLITE_TRANSIENT);
            sqlite3_step(read);
            QVariantMap props = docstore::CanonicalJSON::decodeMap(
                QByteArray(static_cast<const char*>(sqlite3_column_blob(read, 0)),
                           sqlite3_column_bytes(read, 0)));
            // The body has been decoded by now. Resetting ends the SELECT before the UPDATE
            // touches the same row and readies the statement for the next ID.
            sqlite3_reset(read);
            props.insert(QStringLiteral("round"), round);
            const QByteArray json = docstore::CanonicalJSON::encode(props);
            sqlite3_bind_text(write, 1, json.constData(), int(json.size()), SQLITE_TRANSIENT);
            sqlite3_bind_text(write, 2, id.constData(), int(id.size()), SQLITE_TRANSIENT);
            sqlite3_step(write);
            sqlite3_reset(write);
        }
        sqlite3_exec(f.raw, "COMMIT", nullptr, nullptr, nullptr);
    }
    // The connection outlives this function, and ~Filled closes it later; a statement left here
    // would make that close fail.
    sqlite3_finalize(read);
    sqlite3_finalize(write);
}

} // namespace

// One insert takes seconds and the machine is shared: single runs vary by a fifth, so the
// reported time is the mean of several.
BENCHMARK(BM_RawInsert)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_DocstoreInsert)->Unit(benchmark::kMillisecond)->Iterations(5);
// Benchmarks run in the order they are registered, so the reads come before the updates and see
// the bodies as they were filled. They change nothing, so the library may choose their number of
// iterations.
BENCHMARK(BM_RawRead)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DocstoreRead)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawUpdate)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_DocstoreUpdate)->Unit(benchmark::kMillisecond)->Iterations(3);
// A single iteration already inserts a million documents.
BENCHMARK(BM_DocstoreInsertMemory)->Unit(benchmark::kMillisecond)->Iterations(1);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
