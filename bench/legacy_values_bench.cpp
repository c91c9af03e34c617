// Loading the values of the previous version's records one record at a time, keyed by field,
// over a form of 100,000 records, against stepping a prepared statement that selects the same
// rows per record and reads every column.

#include "BenchSupport.h"

#include "legacystore/model/Field.h"
#include "legacystore/model/FieldValue.h"
#include "legacystore/model/Form.h"
#include "legacystore/model/FormEntry.h"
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

// Counts records, not rows: each record gets a NAME and an AGE value, so both benchmarks expect
// 200,000 values.
constexpr int kLegacyValuesRecords = 100000;

// The directory is declared first so that it is destroyed last, after the database whose file it
// holds.
struct LegacyValuesStore
{
    QTemporaryDir dir;
    std::unique_ptr<qv::SQLiteDatabase> db;
    std::shared_ptr<legacy::Form> form;
};

std::unique_ptr<LegacyValuesStore> g_values;
// Total seconds and number of runs under the keys "raw" and "ours", which main looks up by the
// same spelling.
std::map<std::string, std::pair<double, int>> g_valuesSeconds;

void legacyValuesRecord(const char* name, const QElapsedTimer& timer)
{
    auto& [total, runs] = g_valuesSeconds[name];
    total += double(timer.nsecsElapsed()) / 1e9;
    ++runs;
}

// Makes the store once, then the in-memory form that the entity benchmark attaches to its records.
// The raw benchmark uses only the database.
LegacyValuesStore& legacyValuesStore()
{
    if (g_values)
        return *g_values;
    g_values = std::make_unique<LegacyValuesStore>();
    legacytest::LegacyBackupBuilder builder(g_values->dir.path());
    builder.createStore(2);
    // The reference is to the database owned by g_values, so it stays valid for as long as the
    // store does.
    auto& db = *(g_values->db = std::make_unique<qv::SQLiteDatabase>(builder.storePath()));
    db.open(false);
    legacy::DBUtils::migrateDatabase(db);
    db.beginTransaction();
    db.executeUpdate(QStringLiteral("INSERT INTO field (id, form_id, name, type, sort_order) VALUES "
                                    "('NAME', 'FORM', 'Name', 'text', 0), ('AGE', 'FORM', 'Age', 'number', 1)"));
    for (int i = 0; i < kLegacyValuesRecords; ++i) {
        // Both benchmarks rebuild this key from the index, so its format must stay the same in all
        // three places.
        const QString key = QStringLiteral("rec-%1").arg(i);
        db.executeUpdate(QStringLiteral("INSERT INTO form_entry (id, form_id) VALUES (?, 'FORM')"), {key});
        db.executeUpdate(QStringLiteral("INSERT INTO field_value (id, form_id, form_entry_id, field_id, "
                                        "text_value, date_modified) VALUES (?, 'FORM', ?, 'NAME', ?, ?)"),
                         {QStringLiteral("name-%1").arg(i), key, QStringLiteral("Person %1").arg(i), 1.4e9 + i});
        // Ages repeat every 90 records: record 95 gets 5. The value goes into number_value, while
        // the name row uses text_value.
        db.executeUpdate(QStringLiteral("INSERT INTO field_value (id, form_id, form_entry_id, field_id, "
                                        "number_value, date_modified) VALUES (?, 'FORM', ?, 'AGE', ?, ?)"),
                         {QStringLiteral("age-%1").arg(i), key, i % 90, 1.4e9 + i});
    }
    db.commit();
    db.setShouldCacheStatements(true);
    // The form is put together by hand instead of being loaded. Its key and the two field keys
    // must equal the form_id and field_id written above, or the lookups would not match the rows.
    auto form = std::make_shared<legacy::Form>();
    form->setPrimaryKey(QStringLiteral("FORM"));
    form->setIsNewObject(false);
    QList<std::shared_ptr<legacy::Field>> fields;
    // Both pairs must deduce to the same type, here two const char pointers, for the braced list
    // to be iterable.
    for (const auto& [key, type] : {std::pair{"NAME", "text"}, std::pair{"AGE", "number"}}) {
        auto field = std::make_shared<legacy::Field>();
        field->setPrimaryKey(QString::fromLatin1(key));
        field->setType(QString::fromLatin1(type));
        fields.append(field);
    }
    form->setFields(fields);
    g_values->form = form;
    return *g_values;
}

void legacyValuesRaw(benchmark::State& state)
{
    auto& store = legacyValuesStore();
    sqlite3* handle = store.db->sqliteHandle();
    // In SQL a null compared with <> is not true, so the "is null" branch is what keeps rows whose
    // is_deleted was left unset.
    const QByteArray sql = QByteArrayLiteral(
        "select * from field_value where form_entry_id = ? and form_id = ? and field_id in ('NAME', 'AGE') "
        "and (is_deleted is null or is_deleted <> 1);");
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        sqlite3_stmt* statement = nullptr;
        // Prepared once per benchmark iteration and reused for all 100,000 records, so parsing the
        // SQL hardly counts in the raw time.
        sqlite3_prepare_v2(handle, sql.constData(), int(sql.size()), &statement, nullptr);
        qint64 rows = 0;
        for (int i = 0; i < kLegacyValuesRecords; ++i) {
            const QByteArray key = QStringLiteral("rec-%1").arg(i).toUtf8();
            // SQLITE_STATIC makes SQLite keep the pointer without copying, so key has to outlive
            // the stepping below. It does, being declared in the loop body, and the next pass
            // binds a new one before stepping again.
            sqlite3_bind_text(statement, 1, key.constData(), int(key.size()), SQLITE_STATIC);
            sqlite3_bind_text(statement, 2, "FORM", 4, SQLITE_STATIC);
            const int columns = sqlite3_column_count(statement);
            QHash<QString, QVariantList> byField;
            while (sqlite3_step(statement) == SQLITE_ROW) {
                QVariantList values;
                values.reserve(columns);
                for (int c = 0; c < columns; ++c) {
                    switch (sqlite3_column_type(statement, c)) {
                    case SQLITE_FLOAT:
                        values.append(sqlite3_column_double(statement, c));
                        break;
                    case SQLITE_INTEGER:
                        values.append(QVariant::fromValue<qlonglong>(sqlite3_column_int64(statement, c)));
                        break;
                    case SQLITE_TEXT:
                        values.append(QString::fromUtf8(
                            reinterpret_cast<const char*>(sqlite3_column_text(statement, c)),
                            sqlite3_column_bytes(statement, c)));
                        break;
                    // Nulls end up here, and so would blobs, though the rows inserted above bind
                    // only text and numbers.
                    default:
                        values.append(QVariant());
                    }
                }
                // Index 3 is the position of the field id in "select *", so this depends on the
                // table's column order. A second row for the same field would replace the first in
                // the hash but still be counted in rows.
                byField.insert(values.value(3).toString(), values);
                ++rows;
            }
            benchmark::DoNotOptimize(byField);
            // A statement that has been stepped must be reset before it can be bound again, so
            // leaving this out would make the next record's binds fail.
            sqlite3_reset(statement);
        }
        sqlite3_finalize(statement);
        legacyValuesRecord("raw", timer);
        if (rows != 2 * kLegacyValuesRecords)
            state.SkipWithError("rows missing");
    }
}

// Makes a new entry object for each record inside the timed part, so its construction counts,
// while the form is shared by all of them.
void legacyValuesOurs(benchmark::State& state)
{
    auto& store = legacyValuesStore();
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        qint64 values = 0;
        for (int i = 0; i < kLegacyValuesRecords; ++i) {
            auto record = std::make_shared<legacy::FormEntry>();
            record->setPrimaryKey(QStringLiteral("rec-%1").arg(i));
            record->setValue(QStringLiteral("formId"), QStringLiteral("FORM"));
            record->setIsNewObject(false);
            record->setForm(store.form);
            // Adds up the sizes of the keyed results, so a record that comes back without one of
            // its two fields leaves the sum short of 200,000.
            values += record->fieldValuesKeyedByFieldIdInDatabase(*store.db).size();
        }
        legacyValuesRecord("ours", timer);
        if (values != 2 * kLegacyValuesRecords)
            state.SkipWithError("values missing");
    }
}

} // namespace

int main(int argc, char** argv)
{
    bench::useOffscreenDefaults();
    QGuiApplication app(argc, argv);
    benchmark::RegisterBenchmark("RawPerRecord", legacyValuesRaw)->Unit(benchmark::kMillisecond)->Iterations(3);
    benchmark::RegisterBenchmark("ValuesKeyedByField", legacyValuesOurs)->Unit(benchmark::kMillisecond)->Iterations(3);
    bench::runBenchmarks(argc, argv);
    // Looking up a name that was not recorded inserts a zero pair, and the test on runs then
    // avoids dividing by zero.
    const auto mean = [](const char* name) {
        const auto& [total, runs] = g_valuesSeconds[name];
        return runs ? total / runs : 0.0;
    };
    // With means of 0.4 s raw and 1.0 s ours this prints 2.50. Missing the goal does not change
    // the exit status.
    std::printf("%d records: values keyed by field / prepared raw statement = %.2f (goal <= 3)\n",
                kLegacyValuesRecords, mean("raw") > 0 ? mean("ours") / mean("raw") : 0.0);
    std::fflush(stdout);
    // Releases the form, the database and then the directory before the application object goes
    // out of scope.
    g_values.reset();
    return 0;
}
