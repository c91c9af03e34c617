// Copying the records and links of a previous-version store (two forms, ten common field types,
// 1,000 link rows) into a new document through the migration's records and links steps, against
// reading the same rows with the engine's own calls in one pass and writing the same record
// documents with Database::inTransaction and putProperties. Time and peak resident memory are
// compared in one run, at 10,000 and at 100,000 records.

#include "BenchSupport.h"

#include "legacystore/migration/CouchMigrationManager.h"
#include "legacystore/model/FormsController.h"
#include "legacystore/store/DBUtils.h"
#include "legacystore/store/QVObjectStore.h"
#include "support/LegacyBackupBuilder.h"

#include "docstore/Database.h"
#include "docstore/Document.h"
#include "docstore/Manager.h"
#include "docstore/model/JSONDate.h"
#include "docstore/model/ModelFactory.h"
#include "model/QVField.h"
#include "model/QVForm.h"
#include "model/QVModelClasses.h"
#include "utilities/DataAccessManager.h"
#include "utilities/SQLiteDatabase.h"
#include "utilities/SQLiteDatabaseQueue.h"
#include "utilities/Utilities.h"

#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QStandardPaths>
#include <QtCore/QTemporaryDir>
#include <QtWidgets/QApplication>

#include <sqlite3.h>

#include <atomic>
#include <malloc.h>
#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>

namespace {

// The position in this list is the field number: it goes into old field ids such as F0-3, into
// sort_order and into the mapper keys. The builder also picks the value column from the type name.
// The loops that walk the list count to a literal 10, so a change of length must be made there
// too.
const char* const kMigrationBenchTypes[] = {"text",  "number", "date",   "check_mark", "note",
                                            "email", "rating", "phone",  "location",   "date_time"};
// Link i joins records 2i and 2i + 1, so the rows touch records 0 to 1,999 and fit into the
// smaller store of 10,000 records without wrapping round.
constexpr int kMigrationBenchLinks = 1000;

// Resident memory of this process in kB, read from the VmRSS line of the kernel's status text. It
// gives 0 when the file cannot be opened or has no such line; growth then comes out as 0 and main
// prints a ratio of 0.00 instead of dividing.
qint64 migrationBenchResidentKb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return 0;
}

// The largest resident size seen while it lives, sampled every 2 ms on a thread of its own
// (the kernel's own peak cannot be reset everywhere, and the store built first would hide it),
// above the size it had once the heap gave back what earlier work freed.
class MigrationBenchPeak
{
public:
    // The comma expression trims the heap first and measures second, so memory freed earlier but
    // still held by the allocator does not count as part of the starting size. The peak begins at
    // that same size, which keeps the growth from going below zero.
    MigrationBenchPeak()
        : m_start((malloc_trim(0), migrationBenchResidentKb())), m_peak(m_start), m_thread([this] {
              while (!m_stop.load()) {
                  const qint64 now = migrationBenchResidentKb();
                  qint64 seen = m_peak.load();
                  // A failed exchange reloads `seen` with the stored peak, so the loop ends either
                  // when `now` has been stored or when the stored peak is already as large. The
                  // weak form may fail without cause, hence a loop and not a single try.
                  while (now > seen && !m_peak.compare_exchange_weak(seen, now)) {
                  }
                  std::this_thread::sleep_for(std::chrono::milliseconds(2));
              }
          })
    {
    }
    // Destroying a std::thread that is still joinable ends the program, so the sampler is stopped
    // here as well when nobody called stop() before.
    ~MigrationBenchPeak() { stop(); }
    // How far the resident size rose above where it stood at the start.
    qint64 stop()
    {
        // The flag goes up before the join, or the join would wait for ever. The wait is about one
        // sampling pause at most. A second call finds nothing to join and returns the same figure.
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        return m_peak.load() - m_start;
    }

private:
    qint64 m_start;
    std::atomic<qint64> m_peak;
    std::atomic<bool> m_stop{false};
    // Declared last on purpose: members are built in order of declaration, and the thread starts
    // at once and uses m_peak and m_stop, which must exist by then.
    std::thread m_thread;
};

// The old store together with the folder that holds it. The folder is deleted with this object, so
// storePath is good only while the object lives.
struct MigrationBenchStore
{
    QTemporaryDir dir;
    QString storePath;
};

// A store of `records` records split over two forms, each record with a value of every field,
// and the link rows.
std::unique_ptr<MigrationBenchStore> migrationBenchMakeStore(int records)
{
    auto store = std::make_unique<MigrationBenchStore>();
    legacytest::LegacyBackupBuilder builder(store->dir.path());
    builder.createStore(2);
    store->storePath = builder.storePath();
    qv::SQLiteDatabase db(store->storePath);
    db.open(false);
    // Runs before the first insert, so the rows below go into the tables as DBUtils leaves them.
    legacy::DBUtils::migrateDatabase(db);
    // A handful of statement texts is repeated for a very large number of rows: 100,000 records
    // need 100,000 entry inserts and 1,000,000 value inserts. Caching saves preparing the same
    // text again each time.
    db.setShouldCacheStatements(true);
    // One transaction around all inserts; without it SQLite would commit after each row, and
    // building the store would take far longer.
    db.beginTransaction();
    for (int form = 0; form < 2; ++form) {
        const QString formKey = QStringLiteral("FORM-%1").arg(form);
        db.executeUpdate(QStringLiteral("INSERT INTO form (id, name, record_count) VALUES (?, ?, ?)"),
                         {formKey, QStringLiteral("Form %1").arg(form), records / 2});
        for (int field = 0; field < 10; ++field)
            db.executeUpdate(
                QStringLiteral("INSERT INTO field (id, form_id, name, type, sort_order) VALUES "
                               "(?, ?, ?, ?, ?)"),
                {QStringLiteral("F%1-%2").arg(form).arg(field), formKey,
                 QStringLiteral("Field %1").arg(field),
                 QString::fromLatin1(kMigrationBenchTypes[field]), field});
    }
    // The link field exists on FORM-0 alone and sorts after fields 0 to 9. It points at FORM-1,
    // which is why the link rows further down run from even records to odd ones.
    db.executeUpdate(QStringLiteral("INSERT INTO field (id, form_id, name, type, sort_order, "
                                    "link_to_form_type, link_to_form_id) VALUES ('LINK', 'FORM-0', "
                                    "'Link', 'form', 10, 'manyToMany', 'FORM-1')"));
    for (int record = 0; record < records; ++record) {
        // Even records belong to FORM-0 and odd ones to FORM-1. Both sizes used are even, so each
        // form gets exactly the records / 2 written into its record_count.
        const int form = record % 2;
        const QString formKey = QStringLiteral("FORM-%1").arg(form);
        const QString recordKey = QStringLiteral("R%1").arg(record);
        // Dates are stored as seconds since 1970 and grow with the record number: record 7 is
        // created at 1400000007 and modified at 1500000007.
        db.executeUpdate(QStringLiteral("INSERT INTO form_entry (id, form_id, date_created, "
                                        "date_modified) VALUES (?, ?, ?, ?)"),
                         {recordKey, formKey, 1.4e9 + record, 1.5e9 + record});
        for (int field = 0; field < 10; ++field) {
            const QString type = QString::fromLatin1(kMigrationBenchTypes[field]);
            // The prefix test catches both date and date_time. Types not named here, that is text,
            // note, email and phone, end up in text_value.
            const QString column = type == u"number" || type == u"rating" ? QStringLiteral("number_value")
                                   : type.startsWith(u"date")               ? QStringLiteral("date_value")
                                   : type == u"check_mark"                  ? QStringLiteral("boolean_value")
                                   : type == u"location"                    ? QStringLiteral("location_value")
                                                                            : QStringLiteral("text_value");
            // One value per field, chosen by column. For record 7 a number or rating is 7 % 5 = 2,
            // a check mark is 1, a date is 1400000007 and the text of field 0 is "Value 0 of 7".
            const QVariant value = column == u"number_value"    ? QVariant(record % 5)
                                   : column == u"date_value"    ? QVariant(1.4e9 + record)
                                   : column == u"boolean_value" ? QVariant(record % 2)
                                   : column == u"location_value"
                                       ? QVariant(QStringLiteral("51.5,-0.1"))
                                       : QVariant(QStringLiteral("Value %1 of %2").arg(field).arg(record));
            // Only the column name is pasted into the SQL, since a name cannot be bound as a
            // parameter; it comes from the fixed choice above. The values themselves are bound.
            db.executeUpdate(QStringLiteral("INSERT INTO field_value (id, form_id, form_entry_id, "
                                            "field_id, %1) VALUES (?, ?, ?, ?, ?)")
                                 .arg(column),
                             {QStringLiteral("V%1-%2").arg(record).arg(field), formKey, recordKey,
                              QStringLiteral("F%1-%2").arg(form).arg(field), value});
        }
    }
    // Link 3 runs from R6 to R7. The remainder matters only below 2,000 records, and with an even
    // number of records it keeps the first end even and the second odd, so both ends stay on the
    // right form.
    for (int link = 0; link < kMigrationBenchLinks; ++link)
        db.executeUpdate(QStringLiteral("INSERT INTO x_field_form_entry (link_from_field_id, "
                                        "link_from_form_entry_id, link_from_form_id, form_entry_id) "
                                        "VALUES ('LINK', ?, 'FORM-0', ?)"),
                         {QStringLiteral("R%1").arg((2 * link) % records),
                          QStringLiteral("R%1").arg((2 * link + 1) % records)});
    db.commit();
    db.close();
    return store;
}

// Outcome of one side at one size. The zeros stand for a side that did not run, for example
// because a filter left it out; main tests for them before it divides.
struct MigrationBenchResult
{
    double seconds = 0;
    qint64 peakKb = 0;
    qint64 documents = 0;
};

// The records and links steps as the run calls them, forms and fields mapped beforehand.
MigrationBenchResult migrationBenchOurs(const MigrationBenchStore& store)
{
    // Declared before the manager so that it is destroyed after it: the folder must not disappear
    // while the manager still has the database in it.
    QTemporaryDir target;
    docstore::Manager manager(QDir(target.path()).filePath(QStringLiteral("Bench.quorvel")));
    auto db = manager.databaseNamed(QStringLiteral("db-00000000000000000000000000000001"));
    auto factory = docstore::ModelFactory::forDatabase(db);
    // The factory must know the model classes before newModel is asked for a form or field below.
    registerModelClasses(*factory);
    auto queue = std::make_shared<qv::SQLiteDatabaseQueue>(store.storePath, false);
    // As the run's store access configures its connection.
    queue->inDatabase([](qv::SQLiteDatabase& database) { database.setShouldCacheStatements(true); });
    // The migration object is handed just the new database; the old store is set here on the
    // process-wide access manager. This and the controller's flag outlive the function unless
    // undone, which the lines at its end do.
    DataAccessManager::sharedManager().setDatabaseQueue(queue);
    auto& controller = legacy::FormsController::sharedFormsController();
    controller.setDatabaseInitialized(true);

    MigrationBenchResult result;
    {
        // The inner block ends the migration object, and with it the key mapper, before the shared
        // controllers are reset and the queue is closed.
        CouchMigrationManager migration;
        migration.setDatabase(db);
        for (int form = 0; form < 2; ++form) {
            auto newForm = factory->newModel<QVForm>();
            newForm->setName(QStringLiteral("Form %1").arg(form));
            // Mapper keys are a prefix plus the old id: frm-FORM-0 for a form, fld-F0-3 for a
            // field. They must match the ids the builder wrote, or the steps would not find the
            // new models.
            migration.keyMapper().insert(QStringLiteral("frm-FORM-%1").arg(form), newForm);
            // Number 10 stands for the link field, which FORM-1 does not have. The type list ends
            // at 9, so each use of `field` as an index is guarded by a test for 10 first.
            for (int field = 0; field <= 10; ++field) {
                if (field == 10 && form == 1)
                    break;
                auto newField = factory->newModel<QVField>();
                // A rating becomes a number field in the new document; the other types keep their
                // names.
                newField->setFieldType(field == 10 ? QStringLiteral("form")
                                       : QString::fromLatin1(kMigrationBenchTypes[field]) == u"rating"
                                           ? QStringLiteral("number")
                                           : QString::fromLatin1(kMigrationBenchTypes[field]));
                newField->setForm(newForm);
                newForm->addField(newField);
                migration.keyMapper().insert(field == 10 ? QStringLiteral("fld-LINK")
                                                         : QStringLiteral("fld-F%1-%2").arg(form).arg(field),
                                             newField);
            }
        }
        // Forms and fields are saved before the clock starts, so the measured time covers the
        // records and links steps alone.
        QVBaseModel::saveAllModelsInDatabase(db);

        // Built before the timer starts, because trimming the heap, reading the first size and
        // starting the thread take time that does not belong to the migration.
        MigrationBenchPeak peak;
        QElapsedTimer timer;
        timer.start();
        // The links step runs only when the records step succeeded, since links refer to records.
        const bool ok = migration.migrateRecords() && migration.migrateLinkRecords();
        // The time is taken before the sampler is stopped; joining its thread can last a whole
        // sampling pause.
        result.seconds = double(timer.nsecsElapsed()) / 1e9;
        result.peakKb = peak.stop();
        if (!ok)
            std::fprintf(stderr, "migration failed: %s\n",
                         qPrintable(migration.stepError().description()));
    }
    result.documents = db->documentCount();
    // These objects are shared by the whole process. They are emptied so that the run at the next
    // size does not meet forms or records kept from this store.
    controller.resetAll();
    controller.setAllForms(std::nullopt);
    controller.resetCategories();
    legacy::QVObjectStore::sharedQVObjectStore().flushCache();
    // The shared manager lets go of the queue before it is closed, so later users cannot reach a
    // closed connection through it.
    DataAccessManager::sharedManager().setDatabaseQueue(nullptr);
    controller.setDatabaseInitialized(false);
    queue->close();
    return result;
}

// The same rows read in one pass, and the same documents written in one transaction.
MigrationBenchResult migrationBenchBaseline(const MigrationBenchStore& store)
{
    QTemporaryDir target;
    docstore::Manager manager(QDir(target.path()).filePath(QStringLiteral("Base.quorvel")));
    auto db = manager.databaseNamed(QStringLiteral("db-00000000000000000000000000000002"));
    sqlite3* handle = nullptr;
    sqlite3_open_v2(store.storePath.toUtf8().constData(), &handle, SQLITE_OPEN_READONLY, nullptr);

    MigrationBenchResult result;
    MigrationBenchPeak peak;
    QElapsedTimer timer;
    timer.start();
    // The whole copy is one transaction, and the value returned by the lambda decides whether it
    // is kept. The clock is read after the call, so the commit counts as well.
    db->inTransaction([&] {
        sqlite3_stmt* statement = nullptr;
        // Ordering by the entry's rowid keeps the ten value rows of a record next to each other,
        // which the change-of-id test in the loop depends on. The inner join would drop a record
        // without values, but the builder gives each record ten.
        sqlite3_prepare_v2(handle,
                           "select fe.id, fe.form_id, fe.date_created, fe.date_modified, "
                           "fv.field_id, fv.text_value, fv.number_value, fv.date_value, "
                           "fv.boolean_value, fv.location_value from form_entry fe join field_value "
                           "fv on fv.form_entry_id = fe.id order by fe.rowid",
                           -1, &statement, nullptr);
        // The id of the record being gathered; empty until the first row has been read.
        QString current;
        QVariantMap properties;
        QVariantMap values;
        // Writes the gathered record as one document. The first call comes before anything was
        // gathered and does nothing. Values are cleared for the next record, while the properties
        // are replaced as a whole by the loop.
        const auto flush = [&] {
            if (current.isEmpty())
                return;
            properties.insert(QStringLiteral("values"), values);
            db->createDocument()->putProperties(properties);
            values.clear();
        };
        const auto text = [statement](int column) {
            return QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(statement, column)),
                                     sqlite3_column_bytes(statement, column));
        };
        while (sqlite3_step(statement) == SQLITE_ROW) {
            const QString id = text(0);
            // A new id means the previous record is complete: when the first row of R1 arrives,
            // the ten values of R0 are written and gathering starts afresh.
            if (id != current) {
                flush();
                current = id;
                properties = {{QStringLiteral("type"), text(1)},
                              {QStringLiteral("oldPK"), id},
                              {QStringLiteral("dateCreated"),
                               docstore::JSONDate::toText(QDateTime::fromSecsSinceEpoch(
                                   qint64(sqlite3_column_double(statement, 2))))},
                              {QStringLiteral("dateModified"),
                               docstore::JSONDate::toText(QDateTime::fromSecsSinceEpoch(
                                   qint64(sqlite3_column_double(statement, 3))))}};
            }
            const QString field = text(4);
            // The first column that is not null decides the form of the value; the builder fills
            // exactly one of the five. A date is wrapped as a map with its ISO text, a check mark
            // becomes a boolean, and the last branch takes what is left as a location.
            if (sqlite3_column_type(statement, 5) != SQLITE_NULL)
                values.insert(field, text(5));
            else if (sqlite3_column_type(statement, 6) != SQLITE_NULL)
                values.insert(field, sqlite3_column_double(statement, 6));
            else if (sqlite3_column_type(statement, 7) != SQLITE_NULL)
                values.insert(field, QVariantMap{{QStringLiteral("date"),
                                                  docstore::JSONDate::toText(QDateTime::fromSecsSinceEpoch(
                                                      qint64(sqlite3_column_double(statement, 7))))}});
            else if (sqlite3_column_type(statement, 8) != SQLITE_NULL)
                values.insert(field, sqlite3_column_int(statement, 8) != 0);
            else
                values.insert(field, QVariantMap{{QStringLiteral("title"), QString()},
                                                 {QStringLiteral("location"), text(9)}});
        }
        // The loop writes a record only when the next one begins, so the last record has to be
        // written here.
        flush();
        sqlite3_finalize(statement);
        sqlite3_prepare_v2(handle, "select link_from_field_id, link_from_form_entry_id, form_entry_id "
                                   "from x_field_form_entry", -1, &statement, nullptr);
        while (sqlite3_step(statement) == SQLITE_ROW)
            db->createDocument()->putProperties(
                {{QStringLiteral("type"), QStringLiteral("QVLinkRecord")},
                 {QStringLiteral("linkFromField"), text(0)},
                 {QStringLiteral("linkFromRecord"), text(1)},
                 {QStringLiteral("record"), text(2)}});
        sqlite3_finalize(statement);
        return true;
    });
    result.seconds = double(timer.nsecsElapsed()) / 1e9;
    result.peakKb = peak.stop();
    result.documents = db->documentCount();
    sqlite3_close(handle);
    return result;
}

} // namespace

int main(int argc, char** argv)
{
    // Must come before the QApplication is built, as Qt chooses its platform plugin during that
    // construction.
    bench::useOffscreenDefaults();
    QApplication app(argc, argv);
    // Sends Qt's standard writable locations to test folders, away from the user's own settings
    // and data.
    QStandardPaths::setTestModeEnabled(true);
    // Static, so the registered lambdas can use these arrays without capturing them when they run
    // later, from runBenchmarks.
    static MigrationBenchResult ours[2];
    static MigrationBenchResult base[2];
    static const int sizes[2] = {10000, 100000};
    static std::unique_ptr<MigrationBenchStore> stores[2];
    for (int i = 0; i < 2; ++i) {
        // Each side runs once per size: a second run would measure a warmer cache, not the
        // one migration a user makes.
        const auto storeFor = [i]() -> MigrationBenchStore& {
            if (!stores[i])
                stores[i] = migrationBenchMakeStore(sizes[i]);
            return *stores[i];
        };
        // Registered before the migration of the same size, whose check compares its document
        // count with the one found here.
        benchmark::RegisterBenchmark(("Baseline/" + std::to_string(sizes[i])).c_str(),
                                     [i, storeFor](benchmark::State& state) {
                                         for (auto _ : state) {
                                             base[i] = migrationBenchBaseline(storeFor());
                                             // With manual time the report shows just the seconds
                                             // measured inside the function, so building the store
                                             // and opening the databases are left out.
                                             state.SetIterationTime(base[i].seconds);
                                         }
                                         state.counters["peakGrowthKb"] = double(base[i].peakKb);
                                     })
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond)
            ->Iterations(1);
        benchmark::RegisterBenchmark(("Migration/" + std::to_string(sizes[i])).c_str(),
                                     [i, storeFor](benchmark::State& state) {
                                         for (auto _ : state) {
                                             ours[i] = migrationBenchOurs(storeFor());
                                             state.SetIterationTime(ours[i].seconds);
                                         }
                                         state.counters["peakGrowthKb"] = double(ours[i].peakKb);
                                         // The migrated database also holds the forms and fields
                                         // saved beforehand, so its count may be higher than the
                                         // baseline's; only a lower one is reported as an error.
                                         if (ours[i].documents < base[i].documents)
                                             state.SkipWithError("documents missing");
                                     })
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond)
            ->Iterations(1);
    }
    bench::runBenchmarks(argc, argv);
    for (int i = 0; i < 2; ++i)
        std::printf("%d records: migration %.2f s, %lld kB peak growth, %lld documents; baseline %.2f s, "
                    "%lld kB peak growth, %lld documents\n",
                    sizes[i], ours[i].seconds, ours[i].peakKb, ours[i].documents, base[i].seconds,
                    base[i].peakKb, base[i].documents);
    std::printf("100,000 records: migration / baseline time = %.2f (goal <= 3)\n",
                base[1].seconds > 0 ? ours[1].seconds / base[1].seconds : 0.0);
    std::printf("100,000 records: migration / baseline peak memory growth = %.2f (goal <= 2)\n",
                base[1].peakKb > 0 ? double(ours[1].peakKb) / double(base[1].peakKb) : 0.0);
    // Ten times the records would give 10 if the time grew in step with them; the goal of 12
    // leaves a fifth on top.
    std::printf("migration time 100,000 / 10,000 records = %.2f (goal <= 12)\n",
                ours[0].seconds > 0 ? ours[1].seconds / ours[0].seconds : 0.0);
    std::fflush(stdout);
    // Removes the temporary stores while the application object still exists; left to static
    // destruction, this would happen after main had returned.
    stores[0].reset();
    stores[1].reset();
    return 0;
}
