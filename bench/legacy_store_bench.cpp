// Mapping the previous version's field_value rows to entities through a delegate, against
// stepping the same statement with the engine's own calls and reading the same columns.

#include "BenchSupport.h"

#include "legacystore/store/BaseEntity.h"
#include "legacystore/store/DBUtils.h"
#include "support/LegacyBackupBuilder.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QTemporaryDir>
#include <QtGui/QGuiApplication>

#include <sqlite3.h>

#include <cstdio>
#include <memory>

namespace {

// This is both the number of rows inserted and the number each benchmark must read back, so
// changing it keeps the two in step.
constexpr int kLegacyBenchRows = 100000;
// BM_RawStep spells the same statement out as a C string, so a change here has to be made there
// too, or the two timings cover different work.
const QString kLegacyBenchQuery = QStringLiteral("select * from field_value");

// Members are destroyed in reverse order, so the database goes before the temporary directory
// holding its file is removed.
struct LegacyBenchStore
{
    QTemporaryDir dir;
    std::unique_ptr<qv::SQLiteDatabase> db;
};

std::unique_ptr<LegacyBenchStore> g_store;
// Seconds and runs per benchmark, measured here so the ratio holds however the runs are reported.
std::map<std::string, std::pair<double, int>> g_seconds;

void legacyBenchRecord(const char* name, const QElapsedTimer& timer)
{
    // A name seen for the first time starts at zero seconds and zero runs, because operator[]
    // value-initialises the pair.
    auto& [total, runs] = g_seconds[name];
    total += double(timer.nsecsElapsed()) / 1e9;
    ++runs;
}

// Fills the store on the first call and hands back the same one afterwards. Both benchmarks call
// it ahead of their state loop, so the filling stays out of the timings.
LegacyBenchStore& legacyBenchStore()
{
    if (g_store)
        return *g_store;
    g_store = std::make_unique<LegacyBenchStore>();
    legacytest::LegacyBackupBuilder builder(g_store->dir.path());
    builder.createStore(2);
    g_store->db = std::make_unique<qv::SQLiteDatabase>(builder.storePath());
    g_store->db->open(false);
    legacy::DBUtils::migrateDatabase(*g_store->db);
    // Without an explicit transaction SQLite commits each insert on its own, which would make
    // 100,000 of them very slow.
    g_store->db->beginTransaction();
    for (int i = 0; i < kLegacyBenchRows; ++i) {
        // Nine values are bound for ten columns, since form_id is a literal. Ten consecutive rows
        // share an entry: row 57 becomes VALUE-57 in ENTRY-5 for FIELD-7, with number 85.5 and
        // boolean 1.
        g_store->db->executeUpdate(
            QStringLiteral(
                "INSERT INTO field_value (id, form_id, form_entry_id, field_id, text_value, "
                "number_value, date_value, boolean_value, date_modified, sort_order) VALUES "
                "(?, 'FORM', ?, ?, ?, ?, ?, ?, ?, ?)"),
            {QStringLiteral("VALUE-%1").arg(i), QStringLiteral("ENTRY-%1").arg(i / 10),
             QStringLiteral("FIELD-%1").arg(i % 10), QStringLiteral("Some text %1").arg(i),
             QString::number(i * 1.5), 1.4e9 + i, i % 2, 1.4e9 + i, i});
    }
    g_store->db->commit();
    g_store->db->setShouldCacheStatements(true);
    return *g_store;
}

// The same columns the entity model maps, read into values of their own types.
void BM_RawStep(benchmark::State& state)
{
    sqlite3* handle = legacyBenchStore().db->sqliteHandle();
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        sqlite3_stmt* statement = nullptr;
        sqlite3_prepare_v2(handle, "select * from field_value", -1, &statement, nullptr);
        const int columns = sqlite3_column_count(statement);
        qint64 rows = 0;
        while (sqlite3_step(statement) == SQLITE_ROW) {
            QVariantList values;
            values.reserve(columns);
            for (int c = 0; c < columns; ++c) {
                // SQLite types each stored value rather than the column, so the type is asked for
                // in every cell of every row.
                switch (sqlite3_column_type(statement, c)) {
                case SQLITE_INTEGER:
                    values.append(
                        QVariant::fromValue<qlonglong>(sqlite3_column_int64(statement, c)));
                    break;
                case SQLITE_FLOAT:
                    values.append(sqlite3_column_double(statement, c));
                    break;
                case SQLITE_TEXT:
                    // The text pointer is only valid until the statement moves on, so the
                    // characters are copied into a QString here; the blob case copies for the same
                    // reason.
                    values.append(QString::fromUtf8(
                        reinterpret_cast<const char*>(sqlite3_column_text(statement, c)),
                        sqlite3_column_bytes(statement, c)));
                    break;
                case SQLITE_BLOB:
                    values.append(
                        QByteArray(static_cast<const char*>(sqlite3_column_blob(statement, c)),
                                   sqlite3_column_bytes(statement, c)));
                    break;
                default:
                    values.append(QVariant());
                }
            }
            benchmark::DoNotOptimize(values);
            ++rows;
        }
        sqlite3_finalize(statement);
        // Read after the finalize, so the raw figure covers preparing, stepping and releasing the
        // statement.
        legacyBenchRecord("raw", timer);
        if (rows != kLegacyBenchRows)
            state.SkipWithError("wrong row count");
    }
}

void BM_EntitiesThroughDelegate(benchmark::State& state)
{
    auto& db = *legacyBenchStore().db;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        qint64 rows = 0;
        QVariantMap userInfo;
        // The delegate only counts the objects. It captures rows by reference and rows is checked
        // right after the call, so every object has to be delivered before the call returns.
        legacy::DBUtils::objectsFromRawSQL(
            kLegacyBenchQuery, {}, QStringLiteral("FieldValue"), db,
            [&rows](const std::shared_ptr<legacy::BaseEntity>& object, QVariantMap&,
                    qv::SQLiteDatabase&) {
                benchmark::DoNotOptimize(object.get());
                ++rows;
            },
            &userInfo);
        legacyBenchRecord("entities", timer);
        if (rows != kLegacyBenchRows)
            state.SkipWithError("wrong row count");
    }
}

} // namespace

int main(int argc, char** argv)
{
    bench::useOffscreenDefaults();
    QGuiApplication app(argc, argv);
    // The iteration count is fixed, so the library does not pick one from the measured speed.
    benchmark::RegisterBenchmark("RawStep", BM_RawStep)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(5);
    benchmark::RegisterBenchmark("EntitiesThroughDelegate", BM_EntitiesThroughDelegate)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(5);
    bench::runBenchmarks(argc, argv);
    // Returns 0.0 for a benchmark that did not run, for instance one left out by a filter; five
    // runs totalling 0.5 s give 0.1.
    const auto mean = [](const char* name) {
        const auto& [total, runs] = g_seconds[name];
        return runs ? total / runs : 0.0;
    };
    const double raw = mean("raw");
    const double ours = mean("entities");
    // The goal is only printed: the exit status is 0 whatever the ratio, and 0.00 appears when
    // there is no raw time to divide by.
    std::printf("%d field_value rows: entities through a delegate / raw sqlite3_step = %.2f (goal "
                "<= 2.5)\n",
                kLegacyBenchRows, raw > 0 ? ours / raw : 0.0);
    std::fflush(stdout);
    // Closes the store and removes its directory while the application object still exists,
    // instead of during static destruction after main.
    g_store.reset();
    return 0;
}
