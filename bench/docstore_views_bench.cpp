// Views and queries against raw SQLite (the same SQLCipher library) doing the equivalent
// indexed work on the same documents: reading every body, decoding it with the same JSON reader
// and inserting one key per document into an indexed table; a key range; a GROUP BY count; an
// FTS4 prefix match. Compare docstore/* times with raw/* times of the same name.
#include "docstore/CanonicalJSON.h"
#include "docstore/Database.h"
#include "docstore/Document.h"
#include "docstore/Manager.h"
#include "docstore/Query.h"
#include "docstore/View.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QTemporaryDir>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

namespace {

// Runs each indexing or query task twice, once through a docstore view and once through
// hand-written SQLite statements, over the same generated documents. Data fills both databases on
// first use and is then shared. The index benchmarks leave behind what the queries read: rawIndex
// creates the idx and fts tables, and BM_DocstoreIndex100k leaves its last view version in
// g_version, which the later docstore benchmarks define again. Registration order therefore
// matters. Most queries check an exact row count, which follows from the formulas that generate
// the documents, so changing a constant or a formula means working those counts out again.
constexpr int kDocuments = 100000;
// Gives 100,000 / 50 = 2,000 documents in each group.
constexpr int kGroups = 50;

// Two padded digits keep text order equal to numeric order: documents 7 and 57 both give group-07.
QString groupOf(int i)
{
    return QStringLiteral("group-%1").arg(i % kGroups, 2, 10, QLatin1Char('0'));
}

// Document 1234 gives "record 1234 about topic234 filed under group-34 with note13". There are
// 1,000 topics, so each occurs in 100 documents, and the full-text counts rest on that.
QString textOf(int i)
{
    return QStringLiteral("record %1 about topic%2 filed under %3 with note%4")
        .arg(i)
        .arg(i % 1000)
        .arg(groupOf(i))
        .arg(i % 37);
}

QVariantMap sampleDocument(int i)
{
    return {{QStringLiteral("type"), QStringLiteral("form-1")},
            {QStringLiteral("group"), groupOf(i)},
            {QStringLiteral("n"), qlonglong(i)},
            {QStringLiteral("text"), textOf(i)},
            {QStringLiteral("dateCreated"), QStringLiteral("2026-12-12T03:22:18.000Z")}};
}

QString docID(int i)
{
    return QStringLiteral("rec-%1").arg(i, 8, 10, QLatin1Char('0'));
}

// For statements that return no rows. A failure ends the process, because later steps would
// measure an incomplete database.
void exec(sqlite3* db, const char* sql)
{
    char* msg = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &msg) != SQLITE_OK) {
        fprintf(stderr, "%s: %s\n", sql, msg);
        abort();
    }
}

// One database of each kind, filled once and shared by every benchmark.
struct Data
{
    // Declared first, so the directory is removed only after the destructor has closed both
    // databases inside it.
    QTemporaryDir dir;
    std::unique_ptr<docstore::Manager> manager;
    std::shared_ptr<docstore::Database> db;
    sqlite3* raw = nullptr;

    Data()
    {
        manager = std::make_unique<docstore::Manager>(dir.path());
        db = manager->databaseNamed(QStringLiteral("bench"));
        db->inTransaction([&] {
            for (int i = 0; i < kDocuments; ++i)
                db->document(docID(i))->putProperties(sampleDocument(i));
            return true;
        });
        sqlite3_open(dir.filePath(QStringLiteral("raw.sqlite")).toUtf8().constData(), &raw);
        exec(raw, "PRAGMA journal_mode=WAL");
        // With the write-ahead log, this level syncs at checkpoints rather than at every commit.
        exec(raw, "PRAGMA synchronous=NORMAL");
        exec(raw, "CREATE TABLE docs (id TEXT PRIMARY KEY, json BLOB)");
        exec(raw, "BEGIN");
        sqlite3_stmt* s = nullptr;
        sqlite3_prepare_v2(raw, "INSERT INTO docs VALUES (?,?)", -1, &s, nullptr);
        for (int i = 0; i < kDocuments; ++i) {
            const QByteArray id = docID(i).toUtf8();
            // The body is encoded from the same map that the docstore database was given.
            const QByteArray json = docstore::CanonicalJSON::encode(sampleDocument(i));
            // SQLITE_TRANSIENT makes SQLite copy the bytes. Bindings outlast a reset, while these
            // byte arrays end with the loop pass.
            sqlite3_bind_text(s, 1, id.constData(), int(id.size()), SQLITE_TRANSIENT);
            sqlite3_bind_blob(s, 2, json.constData(), int(json.size()), SQLITE_TRANSIENT);
            sqlite3_step(s);
            // A statement has to be reset after stepping before it accepts new bindings.
            sqlite3_reset(s);
        }
        // sqlite3_close refuses to close a connection that still has unfinalized statements, so
        // each one is finalized by its user.
        sqlite3_finalize(s);
        exec(raw, "COMMIT");
    }
    ~Data()
    {
        sqlite3_close(raw);
        db.reset();
        manager.reset();
    }
};

Data& data()
{
    static Data d;
    return d;
}

// The view every query benchmark reads: [group, n] keys, the text for full-text search.
std::shared_ptr<docstore::View> definedView(const QString& version = QStringLiteral("1"))
{
    // Every caller defines the same view name. Only the version differs: the index benchmark
    // passes a new one each time, the others the last one used.
    auto view = data().db->view(QStringLiteral("records"));
    view->setDocumentType(QStringLiteral("form-1"));
    view->setMapReduce(
        [](const QVariantMap& doc, const docstore::EmitFunction& emitRow) {
            // The first of two rows per document: document 57 emits the key ["group-07", 57] with
            // the value 57.
            emitRow(
                QVariantList{doc.value(QStringLiteral("group")), doc.value(QStringLiteral("n"))},
                doc.value(QStringLiteral("n")));
            // The second row carries the text as a full-text key and needs no value, since the
            // search looks for words alone.
            emitRow(QVariant::fromValue(docstore::FullTextKey{doc.value("text").toString()}),
                    QVariant());
        },
        docstore::View::countReduce(), version);
    return view;
}

void rawIndex()
{
    sqlite3* raw = data().raw;
    // Starts from nothing on each call, so every iteration does a full build. IF EXISTS covers the
    // first call, when there are no tables yet.
    exec(raw, "DROP TABLE IF EXISTS idx");
    exec(raw, "DROP TABLE IF EXISTS fts");
    exec(raw, "CREATE TABLE idx (grp TEXT, n INTEGER, id TEXT, value BLOB)");
    // The column order serves both raw queries: equal grp with ascending n for the range, and runs
    // of equal grp for the count. It exists before the rows do, so each insert maintains it.
    exec(raw, "CREATE INDEX idx_keys ON idx(grp, n, id)");
    exec(raw, "CREATE VIRTUAL TABLE fts USING fts4(content, tokenize=unicode61 "
              "\"remove_diacritics=1\")");
    exec(raw, "BEGIN");
    sqlite3_stmt* read = nullptr;
    sqlite3_stmt* insert = nullptr;
    sqlite3_stmt* text = nullptr;
    sqlite3_prepare_v2(raw, "SELECT id, json FROM docs", -1, &read, nullptr);
    sqlite3_prepare_v2(raw, "INSERT INTO idx VALUES (?,?,?,?)", -1, &insert, nullptr);
    sqlite3_prepare_v2(raw, "INSERT INTO fts (docid, content) VALUES (?,?)", -1, &text, nullptr);
    // Reading and inserting share a connection, but the inserts go to other tables than docs, so
    // they do not disturb the running SELECT.
    while (sqlite3_step(read) == SQLITE_ROW) {
        // Copies the blob, as SQLite's pointer is valid only until the statement moves on.
        const QByteArray json(static_cast<const char*>(sqlite3_column_blob(read, 1)),
                              sqlite3_column_bytes(read, 1));
        const QVariantMap doc = docstore::CanonicalJSON::decodeMap(json);
        const QByteArray group = doc.value(QStringLiteral("group")).toString().toUtf8();
        const QByteArray value = docstore::CanonicalJSON::encode(doc.value(QStringLiteral("n")));
        sqlite3_bind_text(insert, 1, group.constData(), int(group.size()), SQLITE_TRANSIENT);
        sqlite3_bind_int64(insert, 2, doc.value(QStringLiteral("n")).toLongLong());
        sqlite3_bind_text(insert, 3, reinterpret_cast<const char*>(sqlite3_column_text(read, 0)),
                          -1, SQLITE_TRANSIENT);
        sqlite3_bind_blob(insert, 4, value.constData(), int(value.size()), SQLITE_TRANSIENT);
        sqlite3_step(insert);
        sqlite3_reset(insert);
        const QByteArray words = doc.value(QStringLiteral("text")).toString().toUtf8();
        // Has to be read between the two inserts: it is the rowid of the idx row just added. Using
        // it as docid ties the text to that row, and BM_RawFullTextPrefix joins on the pair.
        sqlite3_bind_int64(text, 1, sqlite3_last_insert_rowid(raw));
        sqlite3_bind_text(text, 2, words.constData(), int(words.size()), SQLITE_TRANSIENT);
        sqlite3_step(text);
        sqlite3_reset(text);
    }
    sqlite3_finalize(read);
    sqlite3_finalize(insert);
    sqlite3_finalize(text);
    exec(raw, "COMMIT");
}

// Number of the view version last indexed. It is raised only by BM_DocstoreIndex100k; if that is
// filtered out, the other benchmarks use v0 and build the index in their own updateIndex call.
int g_version = 0;

void BM_DocstoreIndex100k(benchmark::State& state)
{
    for (auto _ : state) {
        // A new version on every pass keeps the index from counting as current, which would leave
        // updateIndex with nothing to do.
        auto view = definedView(QStringLiteral("v%1").arg(++g_version));
        if (!view->updateIndex())
            state.SkipWithError("index update failed");
    }
}

void BM_RawIndex100k(benchmark::State& state)
{
    for (auto _ : state)
        rawIndex();
}

void BM_DocstoreRange1000(benchmark::State& state)
{
    auto view = definedView(QStringLiteral("v%1").arg(g_version));
    // Brings the index up to date before the loop, so that the query alone is timed.
    view->updateIndex();
    docstore::Query query(view);
    // The view has a reduce function; this asks for the single rows instead of their count.
    query.setMapOnly(true);
    // Numbers in group-07 end in 07 or 57, so the first row is 7007. From there to 99957 the group
    // holds 1,860 rows, enough to fill the limit of 1,000.
    query.setStartKey(QVariantList{QStringLiteral("group-07"), 7000});
    // The empty map takes the place of a number as an upper bound, so the range is open to the end
    // of the group.
    query.setEndKey(QVariantList{QStringLiteral("group-07"), QVariantMap{}});
    query.setLimit(1000);
    for (auto _ : state) {
        auto rows = query.run();
        if (!rows || rows->size() != 1000)
            state.SkipWithError("wrong row count");
        benchmark::DoNotOptimize(rows);
    }
}

void BM_RawRange1000(benchmark::State& state)
{
    sqlite3* raw = data().raw;
    sqlite3_stmt* s = nullptr;
    // idx_keys already delivers rows in the requested order, so SQLite can seek to the first one
    // and stop after 1,000 without sorting. The value is not in that index and comes from the
    // table row.
    sqlite3_prepare_v2(raw,
                       "SELECT grp, n, id, value FROM idx WHERE grp=?1 AND n>=?2 "
                       "ORDER BY grp, n, id LIMIT 1000",
                       -1, &s, nullptr);
    for (auto _ : state) {
        // A literal lives as long as the program, so SQLite need not copy it.
        sqlite3_bind_text(s, 1, "group-07", -1, SQLITE_STATIC);
        sqlite3_bind_int64(s, 2, 7000);
        int count = 0;
        QList<QVariantList> rows;
        while (sqlite3_step(s) == SQLITE_ROW) {
            // The same work per row as a query row: key, value and identifier as Qt values.
            rows.append(
                {QVariantList{
                     QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(s, 0))),
                     qlonglong(sqlite3_column_int64(s, 1))},
                 docstore::CanonicalJSON::decode(
                     QByteArray(static_cast<const char*>(sqlite3_column_blob(s, 3)),
                                sqlite3_column_bytes(s, 3))),
                 QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(s, 2)))});
            ++count;
        }
        // Rewinds the query, so that the next pass can bind again and start from the first row.
        sqlite3_reset(s);
        if (count != 1000)
            state.SkipWithError("wrong row count");
        benchmark::DoNotOptimize(rows);
    }
    sqlite3_finalize(s);
}

void BM_DocstoreCountByGroup(benchmark::State& state)
{
    auto view = definedView(QStringLiteral("v%1").arg(g_version));
    view->updateIndex();
    docstore::Query query(view);
    // Groups on the first key element alone, giving one count of 2,000 for each of the 50 groups.
    query.setGroupLevel(1);
    query.setStartKey(QVariantList{QString()}); // the [group, n] rows, not the full-text ones
    for (auto _ : state) {
        auto rows = query.run();
        if (!rows || rows->size() != kGroups)
            state.SkipWithError("wrong group count");
        benchmark::DoNotOptimize(rows);
    }
}

void BM_RawCountByGroup(benchmark::State& state)
{
    sqlite3* raw = data().raw;
    sqlite3_stmt* s = nullptr;
    // Needs only grp, which idx_keys holds in sorted order, so groups can be counted as they pass
    // by.
    sqlite3_prepare_v2(raw, "SELECT grp, count(*) FROM idx GROUP BY grp ORDER BY grp", -1, &s,
                       nullptr);
    for (auto _ : state) {
        int groups = 0;
        while (sqlite3_step(s) == SQLITE_ROW)
            ++groups;
        sqlite3_reset(s);
        if (groups != kGroups)
            state.SkipWithError("wrong group count");
    }
    sqlite3_finalize(s);
}

void BM_DocstoreFullTextPrefix(benchmark::State& state)
{
    auto view = definedView(QStringLiteral("v%1").arg(g_version));
    view->updateIndex();
    docstore::Query query(view);
    // The prefix matches topic12 and topic120 to topic129: 11 topics in 100 documents each, hence
    // the 1,100 hits expected below.
    query.setFullTextQuery(QStringLiteral("topic12*"));
    for (auto _ : state) {
        auto rows = query.run();
        if (!rows || rows->size() != 1100)
            state.SkipWithError("wrong hit count");
        benchmark::DoNotOptimize(rows);
    }
}

void BM_RawFullTextPrefix(benchmark::State& state)
{
    sqlite3* raw = data().raw;
    sqlite3_stmt* s = nullptr;
    // The join turns a matching docid back into the document's identifier, which the fts table
    // does not hold.
    sqlite3_prepare_v2(raw,
                       "SELECT f.content, i.id FROM fts f JOIN idx i ON i.rowid=f.docid "
                       "WHERE fts MATCH '\"topic12*\"' ORDER BY i.id",
                       -1, &s, nullptr);
    for (auto _ : state) {
        QList<QStringList> rows;
        while (sqlite3_step(s) == SQLITE_ROW)
            rows.append(
                {QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(s, 0))),
                 QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(s, 1)))});
        sqlite3_reset(s);
        if (rows.size() != 1100)
            state.SkipWithError("wrong hit count");
        benchmark::DoNotOptimize(rows);
    }
    sqlite3_finalize(s);
}

// Change one document, then bring the index up to date (only the update is timed).
void BM_DocstoreIncrementalUpdate(benchmark::State& state)
{
    auto view = definedView(QStringLiteral("v%1").arg(g_version));
    view->updateIndex();
    auto doc = data().db->document(docID(4242));
    qlonglong n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        QVariantMap p = doc->properties();
        // Only the text changes; the key ["group-42", 4242] stays as it was. The new text can
        // contain a topic that the prefix search matches (n = 12 gives topic12), which would shift
        // its 1,100 hits, so this benchmark is registered after that one.
        p.insert(QStringLiteral("text"), textOf(int(++n)));
        doc->putProperties(p);
        state.ResumeTiming();
        if (!view->updateIndex())
            state.SkipWithError("index update failed");
    }
}

// A page of 50 rows with a document deep in the view in its middle, as a list opens on a
// remembered record: its place counted, then the page read by skipping the rows ahead of it
// (the baseline) or from the document's own place in the index.
void docstorePageAroundMiddle(benchmark::State& state, bool byKey)
{
    auto view = definedView(QStringLiteral("v%1").arg(g_version));
    view->updateIndex();
    // Document 50007 belongs to group-07. Among the [group, n] rows, 15,000 lie ahead of it: 7
    // groups of 2,000, and 1,000 in its own group.
    const QString middle = docID(kDocuments / 2 + 7);
    for (auto _ : state) {
        docstore::Query query(view);
        query.setMapOnly(true);
        query.setReadsKeys(false);
        // Counted in the timed part for both variants, so they differ only in how the page is
        // read.
        const auto place = query.rowsBefore(middle);
        // At least 25 rows must lie ahead, or the skip below would be negative.
        if (!place || *place < 25) {
            state.SkipWithError("no place");
            return;
        }
        int rows = 0;
        const auto count = [&rows](docstore::QueryRow&) {
            ++rows;
            return true;
        };
        bool ok = false;
        if (byKey) {
            // Asks for 25 rows ahead of the document in a page of 50, the same page that the other
            // branch reaches by skipping place - 25 rows.
            ok = query.forEachRowAround(middle, 25, 50, count);
        } else {
            query.setSkip(int(*place - 25));
            query.setLimit(50);
            ok = query.forEachRow(count);
        }
        if (!ok || rows != 50)
            state.SkipWithError("wrong page");
    }
}

void BM_DocstorePageBySkip(benchmark::State& state) { docstorePageAroundMiddle(state, false); }
void BM_DocstorePageAround(benchmark::State& state) { docstorePageAroundMiddle(state, true); }

// A store opened without its indexes (copied in, restored) holding one record with a long
// text (state.range(0) characters: 300 million, or a short one in the same run) among a few
// documents of another type: the index of that other type built from scratch, as a window
// opening the store builds its small views on its main connection.
void BM_DocstoreScratchBuildBesideLongText(benchmark::State& state)
{
    // Uses a store of its own, so the long record never enters the shared one. The manager and
    // database are destroyed before the directory.
    QTemporaryDir dir;
    docstore::Manager manager(dir.path());
    const auto db = manager.databaseNamed(QStringLiteral("long"));
    {
        // The braces free this map before the timing. QString takes two bytes a character, so 300
        // million of them occupy about 600 MB.
        QVariantMap record{{QStringLiteral("type"), QStringLiteral("form-1")},
                           {QStringLiteral("values"),
                            QVariantMap{{QStringLiteral("f1"), QString(qsizetype(state.range(0)), u'x')}}}};
        db->document(QStringLiteral("rec-long"))->putProperties(record);
    }
    for (int i = 0; i < 20; ++i)
        db->document(QStringLiteral("fld-%1").arg(i))
            ->putProperties({{QStringLiteral("type"), QStringLiteral("QVField")},
                             {QStringLiteral("name"), QStringLiteral("Field %1").arg(i)}});
    const auto view = db->view(QStringLiteral("fields"));
    // The long record has the type form-1, so this view has no use for it; the benchmark shows
    // what its presence costs all the same.
    view->setDocumentType(QStringLiteral("QVField"));
    view->setMap([](const QVariantMap& doc,
                    const docstore::EmitFunction& emitRow) { emitRow(doc.value(QStringLiteral("name")), {}); },
                 QStringLiteral("1"));
    for (auto _ : state) {
        state.PauseTiming();
        // The version stays at 1, so dropping the index is what makes each pass build from
        // scratch.
        view->deleteIndex();
        state.ResumeTiming();
        if (!view->updateIndex())
            state.SkipWithError("index update failed");
    }
}

} // namespace

// Fixed iterations spare repeated calls in search of a suitable count, each of which would write
// the long record again.
BENCHMARK(BM_DocstoreScratchBuildBesideLongText)
    ->Arg(100)
    ->Arg(300'000'000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
// Has to run ahead of the other raw benchmarks, whose statements name the tables it creates.
BENCHMARK(BM_RawIndex100k)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_DocstoreIndex100k)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_RawRange1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DocstoreRange1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RawCountByGroup)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DocstoreCountByGroup)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawFullTextPrefix)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DocstoreFullTextPrefix)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DocstoreIncrementalUpdate)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DocstorePageBySkip)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DocstorePageAround)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv)
{
    // Exists before any benchmark runs, and thus before data() creates its first Qt and docstore
    // objects.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
