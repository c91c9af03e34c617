// A saved search of three rules (text contains, a number range, a date period) over 100,000
// records against raw SQLite evaluating the equivalent WHERE clause over the same rows in a
// table (the same SQLCipher library), raw/Where.
// - search/ListFromIndex: the list as first asked for after a launch. The search's index
//   survives launches; the search lists from it and decides its period rules (goal: within 3x).
// - search/BuildAndList: the index built from scratch, as after the rules change, and listed.
//   raw/IndexBuild is the least SQLite alone spends on that work (every row read, one index row
//   written for each record the rules other than the period keep), for scale.
// - search/RelistAfterOneChange: one record changed and the list asked for again, as a user's
//   list is: the search keeps the list it built and follows the change itself.
//   documents/OneUpdate is that one change alone (goal: within 2x).
#include "model/QVField.h"
#include "model/QVForm.h"
#include "model/QVModelClasses.h"
#include "model/QVSearch.h"
#include "utilities/IcuSupport.h"

#include "docstore/Database.h"
#include "docstore/Document.h"
#include "docstore/Manager.h"
#include "docstore/View.h"
#include "docstore/model/ModelFactory.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDateTime>
#include <QtCore/QTemporaryDir>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstring>

namespace {

constexpr int kRecordCount = 100000;
const QDateTime kNow = QDateTime::fromString("2026-07-15T14:30:00.000Z", Qt::ISODateWithMs);

QString dueOf(int i)
{
    // Spread over the year before and after now, one record every ~5 minutes.
    return kNow.addSecs(qint64(i - kRecordCount / 2) * 300)
        .toUTC()
        .toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzzZ"));
}

QString titleOf(int i)
{
    return QStringLiteral("%1 item %2")
        .arg(i % 3 == 0 ? QStringLiteral("red") : QStringLiteral("blue"))
        .arg(i);
}

void exec(sqlite3* db, const char* sql)
{
    char* message = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &message) != SQLITE_OK) {
        fprintf(stderr, "%s: %s\n", sql, message);
        abort();
    }
}

struct Store
{
    Store() : clock(kNow)
    {
        manager = std::make_unique<docstore::Manager>(dir.path());
        db = manager->databaseNamed(QStringLiteral("db-0123456789abcdef0123456789abcdef"));
        db->setExternalChangePollInterval(0);
        factory = docstore::ModelFactory::forDatabase(db);
        registerModelClasses(*factory);
        form = factory->newModel<QVForm>();
        const auto addField = [&](const QString& type, const QString& name) {
            auto field = factory->newModel<QVField>();
            field->setFieldType(type);
            field->setName(name);
            field->setForm(form);
            form->addField(field);
            return field;
        };
        title = addField(QStringLiteral("text"), QStringLiteral("Title"));
        amount = addField(QStringLiteral("number"), QStringLiteral("Amount"));
        due = addField(QStringLiteral("date"), QStringLiteral("Due"));
        search = factory->newModel<QVSearch>();
        form->addNewSearch(search);
        search->setToOne(QStringLiteral("sortField1"), title);
        search->setSearchPredicate(QVPredicate::andPredicate({
            QVPredicate::comparison(QStringLiteral("Title"), QVPredicate::Contains,
                                    QStringLiteral("red")),
            QVPredicate::comparison(QStringLiteral("Amount"), QVPredicate::GreaterThanOrEqualTo,
                                    100),
            QVPredicate::comparison(QStringLiteral("Amount"), QVPredicate::LessThan, 900),
            QVPredicate::comparison(QStringLiteral("Due"), QVPredicate::InPeriod,
                                    QStringLiteral("$lastMonth")),
        }));
        QVBaseModel::saveAllModelsInDatabase(db);
        db->inTransaction([&] {
            for (int i = 0; i < kRecordCount; ++i)
                db->document(recordID(i))->putProperties(recordDocument(i, i % 1000));
            return true;
        });

        sqlite3_open(dir.filePath(QStringLiteral("raw.sqlite")).toUtf8().constData(), &raw);
        exec(raw, "PRAGMA journal_mode=WAL");
        exec(raw, "CREATE TABLE recs (id TEXT PRIMARY KEY, title TEXT, amount REAL, due TEXT)");
        exec(raw, "BEGIN");
        sqlite3_stmt* insert = nullptr;
        sqlite3_prepare_v2(raw, "INSERT INTO recs VALUES (?,?,?,?)", -1, &insert, nullptr);
        for (int i = 0; i < kRecordCount; ++i) {
            const QByteArray id = recordID(i).toUtf8();
            const QByteArray text = titleOf(i).toUtf8();
            const QByteArray date = dueOf(i).toUtf8();
            sqlite3_bind_text(insert, 1, id.constData(), int(id.size()), SQLITE_TRANSIENT);
            sqlite3_bind_text(insert, 2, text.constData(), int(text.size()), SQLITE_TRANSIENT);
            sqlite3_bind_double(insert, 3, i % 1000);
            sqlite3_bind_text(insert, 4, date.constData(), int(date.size()), SQLITE_TRANSIENT);
            sqlite3_step(insert);
            sqlite3_reset(insert);
        }
        sqlite3_finalize(insert);
        exec(raw, "COMMIT");
    }
    ~Store() { sqlite3_close(raw); }

    static QString recordID(int i)
    {
        return QStringLiteral("rec-%1").arg(i, 32, 16, QLatin1Char('0'));
    }

    QVariantMap recordDocument(int i, double number) const
    {
        return {
            {QStringLiteral("type"), form->documentID()},
            {QStringLiteral("form"), form->documentID()},
            {QStringLiteral("dateCreated"), dueOf(i)},
            {QStringLiteral("values"),
             QVariantMap{{title->documentID(), titleOf(i)},
                         {amount->documentID(), number},
                         {due->documentID(), QVariantMap{{QStringLiteral("date"), dueOf(i)}}}}}};
    }

    // Built from scratch.
    qsizetype list()
    {
        search->setRecords(std::nullopt);
        return relist();
    }
    // The list as the user asks for it: the one the search holds, kept up to date.
    qsizetype relist()
    {
        const auto records = search->recordsGroupedBySection();
        return records ? search->recordCount() : -1;
    }

    IcuSupport::ManualClock clock;
    QTemporaryDir dir;
    std::unique_ptr<docstore::Manager> manager;
    std::shared_ptr<docstore::Database> db;
    std::shared_ptr<docstore::ModelFactory> factory;
    std::shared_ptr<QVForm> form;
    std::shared_ptr<QVField> title, amount, due;
    std::shared_ptr<QVSearch> search;
    sqlite3* raw = nullptr;
};

Store& store()
{
    static Store s;
    return s;
}

void BM_SearchBuildAndList(benchmark::State& state)
{
    Store& s = store();
    for (auto _ : state) {
        state.PauseTiming();
        if (auto view = s.db->existingView(s.search->recordsViewName()))
            view->deleteIndex();
        state.ResumeTiming();
        const qsizetype count = s.list();
        if (count <= 0)
            state.SkipWithError("nothing listed");
        state.counters["records"] = double(count);
    }
}

// The list as it is first asked for after a launch: the document opened again in a store of its
// own (its opening untimed), no model in memory, the search's index current from before.
void BM_SearchListFromIndex(benchmark::State& state)
{
    Store& s = store();
    s.list();
    for (auto _ : state) {
        state.PauseTiming();
        auto manager = std::make_unique<docstore::Manager>(s.dir.path());
        auto db = manager->databaseNamed(s.db->name());
        db->setExternalChangePollInterval(0);
        auto factory = docstore::ModelFactory::forDatabase(db);
        registerModelClasses(*factory);
        auto search = factory->modelForDocumentID<QVSearch>(s.search->documentID());
        state.ResumeTiming();
        const auto records = search ? search->recordsGroupedBySection() : std::nullopt;
        const qsizetype count = records ? search->recordCount() : -1;
        state.PauseTiming();
        search.reset();
        factory.reset();
        db.reset();
        manager.reset();
        state.ResumeTiming();
        if (count <= 0)
            state.SkipWithError("nothing listed");
        state.counters["records"] = double(count);
    }
}

void BM_RawWhere(benchmark::State& state)
{
    Store& s = store();
    // The period, as the search resolves it now.
    const auto condition = QVSearch::parseIndividualComparisonPredicate(
        QVPredicate::comparison(QStringLiteral("Due"), QVPredicate::InPeriod,
                                QStringLiteral("$lastMonth")),
        s.search->fieldDescriptors(), kNow);
    const QByteArray low = condition->lowerBound.toUtf8();
    const QByteArray high = condition->upperBound.toUtf8();
    sqlite3_stmt* select = nullptr;
    sqlite3_prepare_v2(s.raw,
                       "SELECT id, title, amount, due FROM recs WHERE title LIKE '%red%' AND "
                       "amount >= 100 AND amount < 900 AND due BETWEEN ? AND ? ORDER BY title",
                       -1, &select, nullptr);
    for (auto _ : state) {
        sqlite3_bind_text(select, 1, low.constData(), int(low.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(select, 2, high.constData(), int(high.size()), SQLITE_TRANSIENT);
        qsizetype count = 0;
        while (sqlite3_step(select) == SQLITE_ROW) {
            benchmark::DoNotOptimize(sqlite3_column_text(select, 1));
            ++count;
        }
        sqlite3_reset(select);
        state.counters["records"] = double(count);
    }
    sqlite3_finalize(select);
}

// The least a from-scratch build of such an index costs in SQLite alone, with no documents to
// decode: every row of the typed table read, the rules that do not depend on the day tested in
// C, and one row written into an indexed table for each row that passes them (the period is
// decided when the list is read). Rolled back after each run.
void BM_RawIndexBuild(benchmark::State& state)
{
    Store& s = store();
    exec(s.raw, "CREATE TABLE IF NOT EXISTS idx (view INTEGER, key BLOB, id TEXT, value BLOB)");
    exec(s.raw, "CREATE INDEX IF NOT EXISTS idx_key ON idx (view, key)");
    sqlite3_stmt* select = nullptr;
    sqlite3_prepare_v2(s.raw, "SELECT id, title, amount, due FROM recs", -1, &select, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(s.raw, "INSERT INTO idx VALUES (1, ?, ?, ?)", -1, &insert, nullptr);
    for (auto _ : state) {
        exec(s.raw, "BEGIN");
        qsizetype count = 0;
        while (sqlite3_step(select) == SQLITE_ROW) {
            const char* title = reinterpret_cast<const char*>(sqlite3_column_text(select, 1));
            const double amount = sqlite3_column_double(select, 2);
            if (!title || !strstr(title, "red") || amount < 100 || amount >= 900)
                continue;
            sqlite3_bind_text(insert, 1, title, -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(insert, 2,
                              reinterpret_cast<const char*>(sqlite3_column_text(select, 0)), -1,
                              SQLITE_TRANSIENT);
            sqlite3_bind_text(insert, 3,
                              reinterpret_cast<const char*>(sqlite3_column_text(select, 3)), -1,
                              SQLITE_TRANSIENT);
            sqlite3_step(insert);
            sqlite3_reset(insert);
            ++count;
        }
        sqlite3_reset(select);
        exec(s.raw, "ROLLBACK");
        state.counters["indexed"] = double(count);
    }
    sqlite3_finalize(insert);
    sqlite3_finalize(select);
}

int g_change = 0;

void BM_SearchRelistAfterOneChange(benchmark::State& state)
{
    Store& s = store();
    s.list();
    for (auto _ : state) {
        const int i = (g_change++ * 7919) % kRecordCount;
        auto document = s.db->document(Store::recordID(i));
        QVariantMap properties = document->properties();
        properties.insert(QStringLiteral("values"),
                          s.recordDocument(i, (g_change % 2) ? 500 : 5).value("values"));
        document->putProperties(properties);
        // Not a rebuild (clearing the list first would measure BuildAndList's work again):
        // the list a user's screen asks for after the change.
        benchmark::DoNotOptimize(s.relist());
    }
}

void BM_OneDocumentUpdate(benchmark::State& state)
{
    Store& s = store();
    // The change alone: a search holding its list follows every change, which is the work the
    // re-list measures, not the baseline's.
    s.search->setRecords(std::nullopt);
    for (auto _ : state) {
        const int i = (g_change++ * 7919) % kRecordCount;
        auto document = s.db->document(Store::recordID(i));
        QVariantMap properties = document->properties();
        properties.insert(QStringLiteral("values"),
                          s.recordDocument(i, (g_change % 2) ? 500 : 5).value("values"));
        document->putProperties(properties);
    }
}

BENCHMARK(BM_SearchBuildAndList)
    ->Name("search/BuildAndList")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK(BM_SearchListFromIndex)->Name("search/ListFromIndex")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawWhere)->Name("raw/Where")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawIndexBuild)->Name("raw/IndexBuild")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchRelistAfterOneChange)
    ->Name("search/RelistAfterOneChange")
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OneDocumentUpdate)->Name("documents/OneUpdate")->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
