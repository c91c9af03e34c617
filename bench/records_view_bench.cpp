// A form's record list over 100,000 records (a group field and two sort fields) against raw
// SQLite (the same SQLCipher library) doing the equivalent indexed work on the same documents:
// building the records view (reading and decoding every body, inserting keys and row entries
// into an indexed table), the first page of 200 rows and all rows in list order (an ordered
// index scan, each row's entry decoded), and a full-text search matching 1,000 records (FTS4
// prefix match joined to the documents). Compare model/* with raw/* of the same name; the
// goal is within 3x, the first page within 2x. Model* make a record model per row
// (recordsGroupedBySection); Entries* build the same list from the row entries alone, and
// ListAllRows is the record list's compact rows, both without record models.
#include "model/QVField.h"
#include "model/QVForm.h"
#include "model/QVModelClasses.h"
#include "queries/QVRecordList.h"
#include "recordlist/FormEntryListQueries.h"

#include "docstore/CanonicalJSON.h"
#include "docstore/Database.h"
#include "docstore/Document.h"
#include "docstore/Manager.h"
#include "docstore/View.h"
#include "docstore/model/ModelFactory.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QTemporaryDir>

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sqlite3.h>

namespace {

constexpr int kRecords = 100000;

void exec(sqlite3* db, const char* sql)
{
    char* msg = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &msg) != SQLITE_OK) {
        fprintf(stderr, "%s: %s\n", sql, msg);
        abort();
    }
}

struct Store
{
    Store()
    {
        manager = std::make_unique<docstore::Manager>(dir.path());
        db = manager->databaseNamed(QStringLiteral("db-0123456789abcdef0123456789abcdef"));
        db->setExternalChangePollInterval(0);
        factory = docstore::ModelFactory::forDatabase(db);
        registerModelClasses(*factory);
        form = factory->newModel<QVForm>();
        auto makeField = [&](const char* type) {
            auto field = factory->newModel<QVField>();
            field->setFieldType(QString::fromLatin1(type));
            field->setName(QString::fromLatin1(type));
            field->setForm(form);
            form->addField(field);
            return field;
        };
        group = makeField("text");
        name = makeField("text");
        amount = makeField("number");
        note = makeField("text");
        form->setToOne(QStringLiteral("groupField"), group);
        form->setToOne(QStringLiteral("sortField1"), name);
        form->setToOne(QStringLiteral("sortField2"), amount);
        QVBaseModel::saveAllModelsInDatabase(db);

        sqlite3_open(QString(dir.path() + "/raw.sqlite").toUtf8().constData(), &raw);
        exec(raw, "PRAGMA journal_mode=WAL");
        exec(raw, "CREATE TABLE docs (id TEXT PRIMARY KEY, json BLOB)");
        exec(raw, "BEGIN");
        sqlite3_stmt* s = nullptr;
        sqlite3_prepare_v2(raw, "INSERT INTO docs VALUES (?,?)", -1, &s, nullptr);
        db->inTransaction([&] {
            for (int i = 0; i < kRecords; ++i) {
                const QString id = QStringLiteral("rec-%1").arg(i, 32, 16, QLatin1Char('0'));
                const QVariantMap properties = document(i);
                db->document(id)->putProperties(properties);
                const QByteArray idText = id.toUtf8();
                const QByteArray json = docstore::CanonicalJSON::encode(properties);
                sqlite3_bind_text(s, 1, idText.constData(), int(idText.size()), SQLITE_TRANSIENT);
                sqlite3_bind_blob(s, 2, json.constData(), int(json.size()), SQLITE_TRANSIENT);
                sqlite3_step(s);
                sqlite3_reset(s);
            }
            return true;
        });
        sqlite3_finalize(s);
        exec(raw, "COMMIT");
    }

    QVariantMap document(int i) const
    {
        // 1,000 records hold "w<n>q" for one n: the search matches 1,000.
        return {{QStringLiteral("type"), form->documentID()},
                {QStringLiteral("form"), form->documentID()},
                {QStringLiteral("dateCreated"), QStringLiteral("2026-12-12T03:22:18.000Z")},
                {QStringLiteral("values"),
                 QVariantMap{{group->documentID(), QStringLiteral("Group %1").arg(i % 50)},
                             {name->documentID(), QStringLiteral("Name %1").arg((i * 7919) % kRecords)},
                             {amount->documentID(), qlonglong(i % 997)},
                             {note->documentID(),
                              QStringLiteral("note w%1q beta").arg(i % 100)}}}};
    }

    QTemporaryDir dir;
    std::unique_ptr<docstore::Manager> manager;
    std::shared_ptr<docstore::Database> db;
    std::shared_ptr<docstore::ModelFactory> factory;
    QVFormPtr form;
    QVFieldPtr group, name, amount, note;
    sqlite3* raw = nullptr;
};

Store& store()
{
    static Store s;
    return s;
}

void rawBuild()
{
    sqlite3* raw = store().raw;
    exec(raw, "DROP TABLE IF EXISTS idx");
    exec(raw, "DROP TABLE IF EXISTS fts");
    exec(raw, "CREATE TABLE idx (g TEXT, s1 TEXT, s2 INTEGER, id TEXT, value BLOB)");
    exec(raw, "CREATE INDEX idx_keys ON idx(g, s1, s2, id)");
    exec(raw, "CREATE VIRTUAL TABLE fts USING fts4(content)");
    exec(raw, "BEGIN");
    sqlite3_stmt* read = nullptr;
    sqlite3_stmt* insert = nullptr;
    sqlite3_stmt* text = nullptr;
    sqlite3_prepare_v2(raw, "SELECT rowid, id, json FROM docs", -1, &read, nullptr);
    sqlite3_prepare_v2(raw, "INSERT INTO idx VALUES (?,?,?,?,?)", -1, &insert, nullptr);
    sqlite3_prepare_v2(raw, "INSERT INTO fts(docid, content) VALUES (?,?)", -1, &text, nullptr);
    const Store& s = store();
    const QString g = s.group->documentID(), n = s.name->documentID(),
                  a = s.amount->documentID(), t = s.note->documentID();
    while (sqlite3_step(read) == SQLITE_ROW) {
        const QByteArray json(static_cast<const char*>(sqlite3_column_blob(read, 2)),
                              sqlite3_column_bytes(read, 2));
        const QVariantMap values =
            QJsonDocument::fromJson(json).object().toVariantMap().value("values").toMap();
        const QByteArray gv = values.value(g).toString().toUtf8();
        const QByteArray nv = values.value(n).toString().toUtf8();
        const QByteArray entry = QJsonDocument::fromVariant(
                                     QVariantMap{{"st", values.value(g)},
                                                 {"v", QVariantMap{{"0", values.value(n)}}}})
                                     .toJson(QJsonDocument::Compact);
        sqlite3_bind_text(insert, 1, gv.constData(), int(gv.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 2, nv.constData(), int(nv.size()), SQLITE_TRANSIENT);
        sqlite3_bind_int64(insert, 3, values.value(a).toLongLong());
        sqlite3_bind_text(insert, 4, reinterpret_cast<const char*>(sqlite3_column_text(read, 1)), -1,
                          SQLITE_TRANSIENT);
        sqlite3_bind_blob(insert, 5, entry.constData(), int(entry.size()), SQLITE_TRANSIENT);
        sqlite3_step(insert);
        sqlite3_reset(insert);
        const QByteArray tv = values.value(t).toString().toUtf8();
        sqlite3_bind_int64(text, 1, sqlite3_column_int64(read, 0));
        sqlite3_bind_text(text, 2, tv.constData(), int(tv.size()), SQLITE_TRANSIENT);
        sqlite3_step(text);
        sqlite3_reset(text);
    }
    sqlite3_finalize(read);
    sqlite3_finalize(insert);
    sqlite3_finalize(text);
    exec(raw, "COMMIT");
}

// Rows in list order with each row's entry decoded; `limit` < 0 for all.
int rawRows(int limit)
{
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(store().raw, "SELECT id, value FROM idx ORDER BY g, s1, s2, id LIMIT ?",
                       -1, &s, nullptr);
    sqlite3_bind_int(s, 1, limit);
    int count = 0;
    while (sqlite3_step(s) == SQLITE_ROW) {
        const QByteArray json(static_cast<const char*>(sqlite3_column_blob(s, 1)),
                              sqlite3_column_bytes(s, 1));
        benchmark::DoNotOptimize(QJsonDocument::fromJson(json).toVariant());
        ++count;
    }
    sqlite3_finalize(s);
    return count;
}

void BM_RawBuild(benchmark::State& state)
{
    for (auto _ : state)
        rawBuild();
}

void BM_ModelBuild(benchmark::State& state)
{
    Store& s = store();
    for (auto _ : state) {
        auto query = s.form->recordsQuery();
        query->view()->deleteIndex();
        query->view()->updateIndex();
    }
}

void BM_RawFirstPage(benchmark::State& state)
{
    store();
    rawBuild();
    for (auto _ : state)
        benchmark::DoNotOptimize(rawRows(200));
}

// The lists an earlier iteration published hold its record models, which the next one would
// take as they are: each iteration makes its models afresh, as a list opened for the first time
// does. Untimed.
void dropPublishedLists(benchmark::State& state, Store& s)
{
    state.PauseTiming();
    s.form->setRecordListCache(std::nullopt);
    QVRecordList::publish(*s.form, {});
    state.ResumeTiming();
}

void BM_ModelFirstPage(benchmark::State& state)
{
    Store& s = store();
    s.form->recordsQuery()->view()->updateIndex();
    for (auto _ : state) {
        dropPublishedLists(state, s);
        benchmark::DoNotOptimize(s.form->recordsGroupedBySection(200, 0));
    }
}

void BM_RawAllRows(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(rawRows(-1));
}

void BM_ModelAllRows(benchmark::State& state)
{
    Store& s = store();
    for (auto _ : state) {
        dropPublishedLists(state, s);
        benchmark::DoNotOptimize(s.form->recordsGroupedBySection());
    }
    state.counters["liveModels"] = double(s.factory->liveModelCount());
    // What the full list holds per record while it is published: a model not read yet.
    s.form->setRecordListCache(std::nullopt);
    QVRecordList::publish(*s.form, {});
    const size_t before = mallinfo2().uordblks;
    s.form->recordsGroupedBySection();
    state.counters["bytesPerRecord"] =
        double(mallinfo2().uordblks - before) / double(s.form->recordCount());
}

// The whole list from the row entries alone (QVForm::recordEntriesGroupedBySection).
void BM_EntriesAllRows(benchmark::State& state)
{
    Store& s = store();
    const qsizetype liveBefore = s.factory->liveModelCount();
    for (auto _ : state)
        benchmark::DoNotOptimize(s.form->recordEntriesGroupedBySection());
    state.counters["modelsMade"] = double(s.factory->liveModelCount() - liveBefore);
}

// The first page from the row entries alone.
void BM_EntriesFirstPage(benchmark::State& state)
{
    Store& s = store();
    for (auto _ : state)
        benchmark::DoNotOptimize(s.form->recordEntriesGroupedBySection(200, 0));
}

// The record list's full list: a compact row (identifier, or section title) per record, read
// from the records view in store order; no record model is made.
void BM_ListAllRows(benchmark::State& state)
{
    Store& s = store();
    const qsizetype liveBefore = s.factory->liveModelCount();
    qsizetype rows = 0;
    for (auto _ : state)
        rows = FormEntryListQueries::shared()->formRecords(*s.form, false).rows.size();
    state.counters["rows"] = double(rows);
    state.counters["modelsMade"] = double(s.factory->liveModelCount() - liveBefore);
}

void BM_RawSearch(benchmark::State& state)
{
    rawBuild();
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(store().raw,
                       "SELECT d.id, d.json FROM fts f JOIN docs d ON d.rowid = f.docid "
                       "WHERE fts MATCH 'w7q*'",
                       -1, &s, nullptr);
    for (auto _ : state) {
        int count = 0;
        while (sqlite3_step(s) == SQLITE_ROW) {
            const QByteArray json(static_cast<const char*>(sqlite3_column_blob(s, 1)),
                                  sqlite3_column_bytes(s, 1));
            benchmark::DoNotOptimize(QJsonDocument::fromJson(json).toVariant());
            ++count;
        }
        sqlite3_reset(s);
        state.counters["hits"] = count;
    }
    sqlite3_finalize(s);
}

void BM_ModelSearch(benchmark::State& state)
{
    Store& s = store();
    s.form->recordsForSearchTerm(QStringLiteral("w7q")); // the index is built once, not timed
    for (auto _ : state) {
        const auto result = s.form->recordsForSearchTerm(QStringLiteral("w7q"));
        state.counters["hits"] =
            result ? double(result->value("recordsWithoutSections").toList().size()) : -1;
    }
}

} // namespace

BENCHMARK(BM_RawBuild)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_ModelBuild)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_RawFirstPage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ModelFirstPage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawAllRows)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ModelAllRows)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_EntriesFirstPage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EntriesAllRows)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ListAllRows)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_RawSearch)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ModelSearch)->Unit(benchmark::kMillisecond)->Iterations(3);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
