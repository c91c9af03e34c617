// The previous version's sorted, sectioned record fetch and its full-text search over a form of
// 100,000 records, against stepping the same statements with the engine's own calls and
// reading the same columns.

#include "BenchSupport.h"

#include "legacystore/model/Field.h"
#include "legacystore/model/Form.h"
#include "legacystore/store/DBUtils.h"
#include "support/LegacyBackupBuilder.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QTemporaryDir>
#include <QtGui/QGuiApplication>

#include <sqlite3.h>

#include <cstdio>
#include <map>
#include <memory>

namespace {

constexpr int kLegacyQueriesRecords = 100000;

// The order of the members matters: form goes first, then the database is closed, and only then is
// the directory holding its file removed.
struct LegacyQueriesStore
{
    QTemporaryDir dir;
    std::unique_ptr<qv::SQLiteDatabase> db;
    std::shared_ptr<legacy::Form> form;
};

std::unique_ptr<LegacyQueriesStore> g_queries;
// For each name, the summed seconds and the number of runs. The names are those passed in main(),
// which looks them up again for the ratios.
std::map<std::string, std::pair<double, int>> g_queriesSeconds;

void legacyQueriesRecord(const char* name, const QElapsedTimer& timer)
{
    // A name seen for the first time starts at zero seconds and zero runs. The binding is a
    // reference, so the additions reach the map and not a copy.
    auto& [total, runs] = g_queriesSeconds[name];
    total += double(timer.nsecsElapsed()) / 1e9;
    ++runs;
}

LegacyQueriesStore& legacyQueriesStore()
{
    // The store is filled once and then shared by all four benchmarks, so they query the same
    // rows.
    if (g_queries)
        return *g_queries;
    g_queries = std::make_unique<LegacyQueriesStore>();
    legacytest::LegacyBackupBuilder builder(g_queries->dir.path());
    builder.createStore(2);
    auto& db = *(g_queries->db = std::make_unique<qv::SQLiteDatabase>(builder.storePath()));
    db.open(false);
    // The schema is migrated before any row goes in, so the inserts below are written for the
    // migrated tables.
    legacy::DBUtils::migrateDatabase(db);
    static const char* const kWords[] = {"amber", "birch", "cedar", "delta", "ember", "fjord",
                                         "grove", "heath", "inlet", "juniper"};
    // One transaction holds all 300,001 inserts. Outside it SQLite would commit each insert by
    // itself, which would make the filling very slow.
    db.beginTransaction();
    db.executeUpdate(QStringLiteral("INSERT INTO field (id, form_id, name, type, sort_order) VALUES "
                                    "('FIELD', 'FORM', 'Name', 'text', 0)"));
    for (int i = 0; i < kLegacyQueriesRecords; ++i) {
        const QString key = QStringLiteral("rec-%1").arg(i);
        // Since 7 and 10 share no factor, ten records in a row use each word once: i = 0, 1, 2
        // give amber, heath, ember. Names therefore do not arrive in sorted order, and "cedar"
        // comes at i = 6, 16, 26 and so on, in 10,000 of the records.
        const QString name = QStringLiteral("%1 %2").arg(QString::fromLatin1(kWords[(i * 7) % 10])).arg(i);
        db.executeUpdate(QStringLiteral("INSERT INTO form_entry (id, form_id, sort_text_1, date_created, "
                                        "date_modified) VALUES (?, 'FORM', ?, ?, ?)"),
                         {key, name, 1.4e9 + i, 1.4e9 + i});
        const QString value = QStringLiteral("val-%1").arg(i);
        db.executeUpdate(QStringLiteral("INSERT INTO field_value (id, form_id, form_entry_id, field_id, "
                                        "text_value) VALUES (?, 'FORM', ?, 'FIELD', ?)"),
                         {value, key, name});
        // The same value is written again, under the same IDs, to the table for full-text search.
        db.executeUpdate(QStringLiteral("INSERT INTO field_value_fts3 (id, form_id, form_entry_id, "
                                        "field_id, text_value) VALUES (?, 'FORM', ?, 'FIELD', ?)"),
                         {value, key, name});
    }
    db.commit();
    db.setShouldCacheStatements(true);
    // The form is put together in memory and not read from the store, so its keys have to equal
    // the 'FORM' and 'FIELD' used in the inserts. The sort field is the one whose text went into
    // sort_text_1.
    auto form = std::make_shared<legacy::Form>();
    form->setPrimaryKey(QStringLiteral("FORM"));
    form->setIsNewObject(false);
    auto field = std::make_shared<legacy::Field>();
    field->setPrimaryKey(QStringLiteral("FIELD"));
    field->setType(QStringLiteral("text"));
    field->setName(QStringLiteral("Name"));
    form->setFields({field});
    form->setSortField1(field);
    g_queries->form = form;
    return *g_queries;
}

// Steps a statement and reads every column into a value of its own type.
qint64 legacyQueriesRawRows(sqlite3* handle, const QString& sql, const QVariantList& arguments)
{
    sqlite3_stmt* statement = nullptr;
    const QByteArray text = sql.toUtf8();
    sqlite3_prepare_v2(handle, text.constData(), int(text.size()), &statement, nullptr);
    // SQLITE_STATIC tells SQLite not to copy the bound text, so the bytes have to live until the
    // statement is finalized. keep holds them; when the list grows, the byte arrays move but their
    // data stays in place.
    QList<QByteArray> keep;
    for (int i = 0; i < arguments.size(); ++i) {
        keep.append(arguments.at(i).toString().toUtf8());
        // SQLite counts parameters from 1, the list from 0. Every argument is bound as text,
        // numbers included.
        sqlite3_bind_text(statement, i + 1, keep.last().constData(), int(keep.last().size()), SQLITE_STATIC);
    }
    const int columns = sqlite3_column_count(statement);
    qint64 rows = 0;
    while (sqlite3_step(statement) == SQLITE_ROW) {
        QVariantList values;
        values.reserve(columns);
        for (int c = 0; c < columns; ++c) {
            // The type is asked for each value and not once per column, because in SQLite it can
            // change from row to row.
            switch (sqlite3_column_type(statement, c)) {
            case SQLITE_FLOAT:
                values.append(sqlite3_column_double(statement, c));
                break;
            case SQLITE_INTEGER:
                values.append(QVariant::fromValue<qlonglong>(sqlite3_column_int64(statement, c)));
                break;
            case SQLITE_TEXT:
                values.append(QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(statement, c)),
                                                sqlite3_column_bytes(statement, c)));
                break;
            default:
                // NULL and blob columns add an empty QVariant, so each row still has one value per
                // column.
                values.append(QVariant());
            }
        }
        // Keeps the compiler from dropping the reading of values that nothing else uses.
        benchmark::DoNotOptimize(values);
        ++rows;
    }
    sqlite3_finalize(statement);
    return rows;
}

void legacyQueriesRaw(benchmark::State& state, const QString& search, const char* name)
{
    // Fetched before the loop, so the first benchmark to run does not count the filling of the
    // store.
    auto& store = legacyQueriesStore();
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        QVariantList arguments;
        // The form writes the statement and fills arguments with the values to bind. This is
        // inside the timed span, so the baseline covers building the SQL as well as stepping it.
        // An empty search gives the plain sorted fetch.
        const QString sql = store.form->sqlForFilteredFormEntries(store.form->sortFieldColumnNames(), search,
                                                                  nullptr, nullptr, {}, false, false,
                                                                  std::nullopt, false, {}, {}, arguments);
        benchmark::DoNotOptimize(legacyQueriesRawRows(store.db->sqliteHandle(), sql, arguments));
        legacyQueriesRecord(name, timer);
    }
}

void legacyQueriesOurs(benchmark::State& state, const QString& search, const char* name)
{
    auto& store = legacyQueriesStore();
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        const auto result = store.form->filteredSortedFormEntries(search, std::nullopt, std::nullopt, *store.db);
        // The time is taken before the result is looked at, so unpacking the list for the check is
        // not counted.
        legacyQueriesRecord(name, timer);
        if (!result || result->value(QStringLiteral("sortedFormEntries")).toList().isEmpty())
            state.SkipWithError("no records");
    }
}

} // namespace

int main(int argc, char** argv)
{
    bench::useOffscreenDefaults();
    // No widgets are made here, so a QGuiApplication is enough.
    QGuiApplication app(argc, argv);
    // The last argument is the key for the timings and has to be the same as in the ratio() calls
    // below. Each benchmark runs a fixed three iterations.
    benchmark::RegisterBenchmark("RawSorted", [](benchmark::State& s) { legacyQueriesRaw(s, {}, "raw"); })
        ->Unit(benchmark::kMillisecond)
        ->Iterations(3);
    benchmark::RegisterBenchmark("SortedSectionedFetch",
                                 [](benchmark::State& s) { legacyQueriesOurs(s, {}, "sorted"); })
        ->Unit(benchmark::kMillisecond)
        ->Iterations(3);
    benchmark::RegisterBenchmark("RawSearch",
                                 [](benchmark::State& s) { legacyQueriesRaw(s, QStringLiteral("cedar"), "rawSearch"); })
        ->Unit(benchmark::kMillisecond)
        ->Iterations(3);
    benchmark::RegisterBenchmark("FullTextSearchFetch", [](benchmark::State& s) {
        legacyQueriesOurs(s, QStringLiteral("cedar"), "search");
    })
        ->Unit(benchmark::kMillisecond)
        ->Iterations(3);
    bench::runBenchmarks(argc, argv);
    const auto mean = [](const char* name) {
        // A benchmark that did not run, for example because it was filtered out, gets an entry
        // with zero runs here and a mean of 0.
        const auto& [total, runs] = g_queriesSeconds[name];
        return runs ? total / runs : 0.0;
    };
    const auto ratio = [&](const char* ours, const char* raw) {
        // With means of 1.5 s and 0.5 s the ratio is 3.00. Without a raw time it is 0.00, which
        // stands for "not measured" and not for a fast result.
        return mean(raw) > 0 ? mean(ours) / mean(raw) : 0.0;
    };
    std::printf("%d records: sorted sectioned fetch / raw statement = %.2f (goal <= 3)\n",
                kLegacyQueriesRecords, ratio("sorted", "raw"));
    std::printf("%d records: full-text search fetch / raw statement = %.2f (goal <= 2)\n",
                kLegacyQueriesRecords, ratio("search", "rawSearch"));
    std::fflush(stdout);
    // Closes the database and removes its directory while the application object still exists,
    // instead of leaving it to the destruction of globals after main().
    g_queries.reset();
    return 0;
}
