// Searching the million-record document: the quick search of the form's list and the search of
// every form (full text, a word of 1,000 records at a million and a word of one record), and a
// saved search of three rules (its list as first asked for after a launch, and its index built
// from scratch). The baselines are raw SQLite over a plain database made from the same values:
// an FTS4 table of the records' texts (same tokenizer) joined to a table of their values, and
// the WHERE clause of the three rules over that table.

#include "million/MillionBench.h"
#include "million/MillionDocument.h"

#include "base/QVDatabaseDocument.h"
#include "docstore/Database.h"
#include "docstore/View.h"
#include "docstore/model/ModelFactory.h"
#include "model/QVBaseModel.h"
#include "model/QVField.h"
#include "model/QVForm.h"
#include "model/QVSearch.h"
#include "recordlist/FormEntryListQueries.h"
#include "recordlist/FormEntryListViewController.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <functional>

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QLockFile>
#include <QtCore/QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>

namespace bench::million {

namespace {

// The word of records / 1000 records and the word of one record.
QString millionSearchTerm(bool oneHit, int records)
{
    return oneHit ? QStringLiteral("\"uniq%1\"").arg(records / 2 + 1) : QStringLiteral("kw123");
}

std::shared_ptr<QVForm> millionSearchForm(const QVDatabaseDocument& document)
{
    for (const auto& form : document.forms())
        if (form && form->name() == u"Million")
            return form;
    return nullptr;
}

std::shared_ptr<QVField> millionSearchField(QVForm& form, const char* name)
{
    for (const auto& field : form.fields())
        if (field && field->name() == QLatin1String(name))
            return field;
    return nullptr;
}

// One document open at a time: the cached one for the quick searches, a working copy with the
// saved search for the others.
struct MillionSearchOpen
{
    QString package;
    bool encrypted = false;
    std::shared_ptr<QVDatabaseDocument> document;

    QVDatabaseDocument* open(const QString& wanted, bool wantEncrypted)
    {
        if (document && package == wanted && encrypted == wantEncrypted)
            return document.get();
        closeDocument();
        document = openMillionDocument(wanted, wantEncrypted);
        package = wanted;
        encrypted = wantEncrypted;
        return document.get();
    }
    void closeDocument()
    {
        if (document)
            document->close();
        document.reset();
        QCoreApplication::processEvents();
    }
};

MillionSearchOpen& millionSearchOpen()
{
    static MillionSearchOpen open;
    return open;
}

// --- Raw SQLite ---

void millionSearchExec(sqlite3* db, const char* sql)
{
    char* message = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &message) != SQLITE_OK) {
        std::fprintf(stderr, "%s: %s\n", sql, message);
        sqlite3_free(message);
        std::abort();
    }
}

// `base`.sqlite, made once by `make` into `base`.partial.sqlite under a lock shared by every
// process running the bench, and renamed into place only when made whole.
QString millionRawCachedFile(const QString& base, const std::function<bool(const QString&)>& make)
{
    const QString path = base + QStringLiteral(".sqlite");
    if (QFileInfo::exists(path))
        return path;
    QLockFile lock(base + QStringLiteral(".lock"));
    lock.setStaleLockTime(0);
    if (!lock.lock())
        return {};
    if (QFileInfo::exists(path))
        return path;
    const QString partial = base + QStringLiteral(".partial.sqlite");
    QFile::remove(partial);
    if (!make(partial)) {
        QFile::remove(partial);
        return {};
    }
    return QFile::rename(partial, path) ? path : QString();
}

// The plain database of `records` records: "recs" holds every value in a typed column (dates
// as their ISO day, check marks as 0/1), "texts" the FTS4 index of the texts the document's
// full-text index holds of each record. Made once into the cache folder.
QString millionRawSearchDatabase(int records)
{
    QString folder = qEnvironmentVariable("QV_BENCH_CACHE");
    if (folder.isEmpty())
        folder = QDir::tempPath();
    const QString base = QStringLiteral("%1/million-search-raw-%2").arg(folder).arg(records);
    return millionRawCachedFile(base, [records](const QString& partial) {
        sqlite3* db = nullptr;
        sqlite3_open(partial.toUtf8().constData(), &db);
        const auto& fields = millionFields();
        QByteArray create = "CREATE TABLE recs (id TEXT";
        for (size_t f = 0; f < fields.size(); ++f)
            create += ", c" + QByteArray::number(qulonglong(f));
        create += ")";
        millionSearchExec(db, create.constData());
        millionSearchExec(db, "CREATE VIRTUAL TABLE texts USING fts4(content, tokenize=unicode61 "
                              "\"remove_diacritics=1\")");
        millionSearchExec(db, "BEGIN");
        QByteArray insertSQL = "INSERT INTO recs VALUES (?";
        for (size_t f = 0; f < fields.size(); ++f)
            insertSQL += ",?";
        insertSQL += ")";
        sqlite3_stmt* insert = nullptr;
        sqlite3_prepare_v2(db, insertSQL.constData(), -1, &insert, nullptr);
        sqlite3_stmt* insertText = nullptr;
        sqlite3_prepare_v2(db, "INSERT INTO texts (docid, content) VALUES (?,?)", -1, &insertText,
                           nullptr);
        for (int i = 0; i < records; ++i) {
            const QByteArray id =
                QStringLiteral("rec-%1").arg(i, 32, 16, QLatin1Char('0')).toUtf8();
            sqlite3_bind_text(insert, 1, id.constData(), int(id.size()), SQLITE_TRANSIENT);
            QStringList texts;
            for (int f = 0; f < int(fields.size()); ++f) {
                const QVariant value = millionValue(i, f);
                const int column = f + 2;
                switch (value.typeId()) {
                case QMetaType::QString: {
                    const QByteArray text = value.toString().toUtf8();
                    sqlite3_bind_text(insert, column, text.constData(), int(text.size()),
                                      SQLITE_TRANSIENT);
                    texts.append(value.toString());
                    break;
                }
                case QMetaType::Double:
                    sqlite3_bind_double(insert, column, value.toDouble());
                    texts.append(QString::number(value.toDouble()));
                    break;
                case QMetaType::Bool:
                    sqlite3_bind_int(insert, column, value.toBool() ? 1 : 0);
                    texts.append(value.toBool() ? QStringLiteral("1") : QStringLiteral("0"));
                    break;
                case QMetaType::QDate: {
                    const QByteArray text = value.toDate().toString(Qt::ISODate).toUtf8();
                    sqlite3_bind_text(insert, column, text.constData(), int(text.size()),
                                      SQLITE_TRANSIENT);
                    break;
                }
                default:
                    sqlite3_bind_null(insert, column);
                    break;
                }
            }
            sqlite3_step(insert);
            sqlite3_reset(insert);
            const QByteArray content = texts.join(u' ').toUtf8();
            sqlite3_bind_int64(insertText, 1, sqlite3_last_insert_rowid(db));
            sqlite3_bind_text(insertText, 2, content.constData(), int(content.size()),
                              SQLITE_TRANSIENT);
            sqlite3_step(insertText);
            sqlite3_reset(insertText);
        }
        sqlite3_finalize(insert);
        sqlite3_finalize(insertText);
        millionSearchExec(db, "COMMIT");
        sqlite3_close(db);
        return true;
    });
}

// The table of values alone ("recs", the same rows) in a file encrypted as the documents are:
// the key of the encrypted documents and the library's default cipher settings, which the
// store keeps. The baseline of what reading every value costs once each page must be
// decrypted and checked. Made once into the cache folder from the plain file.
QString millionRawEncryptedDatabase(int records)
{
    const QString plain = millionRawSearchDatabase(records);
    if (plain.isEmpty())
        return {};
    const QString base =
        plain.chopped(int(QStringLiteral(".sqlite").size())) + QStringLiteral("-encrypted");
    return millionRawCachedFile(base, [&plain](const QString& partial) {
        sqlite3* db = nullptr;
        sqlite3_open(partial.toUtf8().constData(), &db);
        const QByteArray key = millionPassword().toUtf8();
        sqlite3_key(db, key.constData(), int(key.size()));
        // The plain file attached with an empty key, so that it is read as it is.
        const QByteArray attach =
            "ATTACH DATABASE '" + plain.toUtf8().replace('\'', "''") + "' AS plain KEY ''";
        millionSearchExec(db, attach.constData());
        QByteArray create;
        {
            sqlite3_stmt* schema = nullptr;
            sqlite3_prepare_v2(db, "SELECT sql FROM plain.sqlite_master WHERE name = 'recs'", -1,
                               &schema, nullptr);
            if (sqlite3_step(schema) == SQLITE_ROW)
                create = reinterpret_cast<const char*>(sqlite3_column_text(schema, 0));
            sqlite3_finalize(schema);
        }
        if (create.isEmpty()) {
            sqlite3_close(db);
            return false;
        }
        millionSearchExec(db, create.constData());
        millionSearchExec(db, "INSERT INTO main.recs SELECT * FROM plain.recs");
        millionSearchExec(db, "DETACH DATABASE plain");
        sqlite3_close(db);
        return true;
    });
}

sqlite3* millionRawSearchConnection(int records, bool encrypted = false)
{
    static std::map<std::pair<int, bool>, sqlite3*> open;
    sqlite3*& db = open[{records, encrypted}];
    if (!db) {
        const QString path =
            encrypted ? millionRawEncryptedDatabase(records) : millionRawSearchDatabase(records);
        if (path.isEmpty() ||
            sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) !=
                SQLITE_OK)
            return nullptr;
        if (encrypted) {
            const QByteArray key = millionPassword().toUtf8();
            sqlite3_key(db, key.constData(), int(key.size()));
            // A wrong key shows at the first read.
            if (sqlite3_exec(db, "SELECT count(*) FROM sqlite_master", nullptr, nullptr,
                             nullptr) != SQLITE_OK) {
                sqlite3_close(db);
                db = nullptr;
                return nullptr;
            }
        }
    }
    return db;
}

// --- Quick search and all-forms search ---

void BM_SearchQuick(benchmark::State& state, bool oneHit, bool allForms)
{
    const int records = int(state.range(0));
    const bool encrypted = state.range(1) != 0;
    QVDatabaseDocument* document =
        millionSearchOpen().open(cachedMillionDocument(records, encrypted), encrypted);
    const auto form = document ? millionSearchForm(*document) : nullptr;
    if (!form) {
        state.SkipWithError("cannot open the document");
        return;
    }
    const QString term = millionSearchTerm(oneHit, records);
    const qsizetype expected = oneHit ? 1 : records / 1000;
    const auto queries = FormEntryListQueries::shared();
    // The first search of a session reads the index's pages from disk: what is measured is
    // the search a user types once the document is in use.
    queries->formRecordsForSearchTerm(*form, term, false);
    for (auto _ : state) {
        const auto result = allForms ? queries->allFormsRecordsForSearchTerm(*document, term)
                                     : queries->formRecordsForSearchTerm(*form, term, false);
        const qsizetype hits = FormEntryRowList::recordCount(result.flat);
        if (hits != expected) {
            state.SkipWithError(qPrintable(QStringLiteral("%1 hits, not %2").arg(hits).arg(expected)));
            return;
        }
        state.counters["hits"] = double(hits);
    }
}

// The same hits from the FTS4 table, each with its record's name, in the records' order.
void BM_SearchRawFts(benchmark::State& state, bool oneHit)
{
    const int records = int(state.range(0));
    sqlite3* db = millionRawSearchConnection(records);
    if (!db) {
        state.SkipWithError("no raw database");
        return;
    }
    sqlite3_stmt* select = nullptr;
    sqlite3_prepare_v2(db,
                       "SELECT r.id, r.c0 FROM texts t JOIN recs r ON r.rowid = t.docid "
                       "WHERE t.content MATCH ? ORDER BY r.rowid",
                       -1, &select, nullptr);
    // The expression the document's search gives the index.
    const QString term = millionSearchTerm(oneHit, records);
    const QByteArray match = (term.contains(u'"') ? term : term + u'*').toUtf8();
    const qsizetype expected = oneHit ? 1 : records / 1000;
    for (auto _ : state) {
        sqlite3_bind_text(select, 1, match.constData(), int(match.size()), SQLITE_TRANSIENT);
        qsizetype hits = 0;
        while (sqlite3_step(select) == SQLITE_ROW) {
            benchmark::DoNotOptimize(sqlite3_column_text(select, 0));
            benchmark::DoNotOptimize(sqlite3_column_text(select, 1));
            ++hits;
        }
        sqlite3_reset(select);
        if (hits != expected) {
            state.SkipWithError("wrong number of hits");
            break;
        }
        state.counters["hits"] = double(hits);
    }
    sqlite3_finalize(select);
}

// --- The saved search ---

// A working copy of the document with a saved search of three rules (status "Open", an amount
// of 5,000 or more, done), sorted by name, its index built once as a first session leaves it.
struct MillionSavedSearch
{
    std::unique_ptr<QTemporaryDir> folder;
    QString package;
    QString searchID;
};

const MillionSavedSearch* millionSavedSearch(int records, bool encrypted)
{
    static std::map<std::pair<int, bool>, MillionSavedSearch> made;
    MillionSavedSearch& entry = made[{records, encrypted}];
    if (!entry.package.isEmpty())
        return &entry;
    millionSearchOpen().closeDocument();
    entry.folder = std::make_unique<QTemporaryDir>();
    const QString copy = millionWorkingCopy(records, encrypted, *entry.folder);
    if (copy.isEmpty())
        return nullptr;
    auto document = openMillionDocument(copy, encrypted);
    const auto form = document ? millionSearchForm(*document) : nullptr;
    const auto name = form ? millionSearchField(*form, "Name") : nullptr;
    if (!name)
        return nullptr;
    auto search = document->modelFactory()->newModel<QVSearch>();
    search->setName(QStringLiteral("Open, large, done"));
    form->addNewSearch(search);
    search->setToOne(QStringLiteral("sortField1"), name);
    search->setSearchPredicate(QVPredicate::andPredicate({
        QVPredicate::comparison(QStringLiteral("Status"), QVPredicate::EqualTo,
                                QStringLiteral("Open")),
        QVPredicate::comparison(QStringLiteral("Amount"), QVPredicate::GreaterThanOrEqualTo,
                                5000),
        QVPredicate::comparison(QStringLiteral("Done"), QVPredicate::EqualTo, true),
    }));
    if (!QVBaseModel::saveAllModelsInDatabase(document->currentDatabase()))
        return nullptr;
    FormEntryListQueries::shared()->searchRecords(*search, false);
    entry.searchID = search->documentID();
    search.reset();
    document->close();
    document.reset();
    QCoreApplication::processEvents();
    entry.package = copy;
    return &entry;
}

// How many launches the listing after a launch is measured over.
constexpr int kSavedAfterLaunchRuns = 12;

// What the raw WHERE clause finds, for checking the search's list.
qsizetype millionRawWhereCount(int records);

// The list as first asked for after a launch: the document opened (untimed) with the search's
// index current from the earlier session; as the record list asks, the first page of rows and
// the count of the whole list.
void BM_SearchSavedAfterLaunch(benchmark::State& state)
{
    const int records = int(state.range(0));
    const bool encrypted = state.range(1) != 0;
    const MillionSavedSearch* saved = millionSavedSearch(records, encrypted);
    if (!saved) {
        state.SkipWithError("cannot make the saved search");
        return;
    }
    const qsizetype expected = millionRawWhereCount(records);
    for (auto _ : state) {
        state.PauseTiming();
        millionSearchOpen().closeDocument();
        QVDatabaseDocument* document = millionSearchOpen().open(saved->package, encrypted);
        const auto search = document ? document->modelFactory()->modelForDocumentID<QVSearch>(
                                           saved->searchID)
                                     : nullptr;
        if (!search) {
            state.SkipWithError("cannot open the saved search");
            return;
        }
        state.ResumeTiming();
        const auto queries = FormEntryListQueries::shared();
        const auto result =
            queries->searchRecords(*search, false, FormEntryListViewController::kFirstRecordsPage);
        const qsizetype listed = FormEntryRowList::recordCount(result.flat);
        const auto count = queries->searchRecordCount(*search);
        if (listed != std::min<qsizetype>(expected, FormEntryListViewController::kFirstRecordsPage) ||
            count.value_or(-1) != expected) {
            state.SkipWithError(qPrintable(QStringLiteral("%1 listed of %2, not %3")
                                               .arg(listed)
                                               .arg(count.value_or(-1))
                                               .arg(expected)));
            return;
        }
        state.counters["listed"] = double(listed);
        state.counters["count"] = double(*count);
    }
    millionSearchOpen().closeDocument();
}

// The index built from scratch (as after the rules change) and listed.
void BM_SearchSavedBuild(benchmark::State& state)
{
    const int records = int(state.range(0));
    const bool encrypted = state.range(1) != 0;
    const MillionSavedSearch* saved = millionSavedSearch(records, encrypted);
    QVDatabaseDocument* document =
        saved ? millionSearchOpen().open(saved->package, encrypted) : nullptr;
    const auto search = document ? document->modelFactory()->modelForDocumentID<QVSearch>(
                                       saved->searchID)
                                 : nullptr;
    if (!search) {
        state.SkipWithError("cannot open the saved search");
        return;
    }
    const qsizetype expected = millionRawWhereCount(records);
    for (auto _ : state) {
        state.PauseTiming();
        if (const auto view = document->currentDatabase()->existingView(search->recordsViewName()))
            view->deleteIndex();
        search->setRecords(std::nullopt);
        state.ResumeTiming();
        const auto result = FormEntryListQueries::shared()->searchRecords(*search, false);
        const qsizetype listed = FormEntryRowList::recordCount(result.flat);
        if (listed != expected) {
            state.SkipWithError(qPrintable(QStringLiteral("%1 listed, not %2").arg(listed).arg(expected)));
            return;
        }
        state.counters["listed"] = double(listed);
    }
}

sqlite3_stmt* millionRawWhereStatement(sqlite3* db)
{
    const int status = millionFieldIndex("Status") + 2;
    const int amount = millionFieldIndex("Amount") + 2;
    const int done = millionFieldIndex("Done") + 2;
    const int name = millionFieldIndex("Name") + 2;
    // Columns are c<field>: the record's id is column 1 of the table, field f column f + 2.
    const QByteArray sql = QStringLiteral("SELECT id, c%4 FROM recs WHERE c%1 = 'Open' AND "
                                          "c%2 >= 5000 AND c%3 = 1 ORDER BY c%4")
                               .arg(status - 2)
                               .arg(amount - 2)
                               .arg(done - 2)
                               .arg(name - 2)
                               .toUtf8();
    sqlite3_stmt* select = nullptr;
    sqlite3_prepare_v2(db, sql.constData(), -1, &select, nullptr);
    return select;
}

qsizetype millionRawWhereCount(int records)
{
    sqlite3* db = millionRawSearchConnection(records);
    if (!db)
        return -1;
    sqlite3_stmt* select = millionRawWhereStatement(db);
    qsizetype count = 0;
    while (sqlite3_step(select) == SQLITE_ROW)
        ++count;
    sqlite3_finalize(select);
    return count;
}

void BM_SearchRawWhere(benchmark::State& state)
{
    const int records = int(state.range(0));
    sqlite3* db = millionRawSearchConnection(records, state.range(1) != 0);
    if (!db) {
        state.SkipWithError("no raw database");
        return;
    }
    sqlite3_stmt* select = millionRawWhereStatement(db);
    for (auto _ : state) {
        qsizetype count = 0;
        while (sqlite3_step(select) == SQLITE_ROW) {
            benchmark::DoNotOptimize(sqlite3_column_text(select, 0));
            benchmark::DoNotOptimize(sqlite3_column_text(select, 1));
            ++count;
        }
        sqlite3_reset(select);
        state.counters["listed"] = double(count);
    }
    sqlite3_finalize(select);
}

std::string millionSearchName(const char* name, int records, bool encrypted)
{
    return std::string("search/") + name + '/' + std::to_string(records) + '/' +
           (encrypted ? "1" : "0");
}

void millionSearchRegister()
{
    const int sizes[] = {kSmallRecordCount, largeRecordCount()};
    for (const bool encrypted : {false, true}) {
        for (const int records : sizes) {
            const auto args = std::vector<int64_t>{records, encrypted ? 1 : 0};
            for (const bool oneHit : {false, true})
                for (const bool allForms : {false, true})
                    benchmark::RegisterBenchmark(
                        (std::string("search/") + (allForms ? "AllForms" : "Quick") +
                         (oneHit ? "1" : "1000"))
                            .c_str(),
                        BM_SearchQuick, oneHit, allForms)
                        ->Args(args)
                        ->Unit(benchmark::kMillisecond);
        }
    }
    for (const int records : sizes)
        for (const bool oneHit : {false, true})
            benchmark::RegisterBenchmark(
                (std::string("search/RawFts") + (oneHit ? "1" : "1000")).c_str(),
                BM_SearchRawFts, oneHit)
                ->Args({records, 0})
                ->Unit(benchmark::kMillisecond);
    for (const bool encrypted : {false, true}) {
        for (const int records : sizes) {
            // Each run reopens the document untimed: a few milliseconds measured after a
            // launch swing with the machine's load, so more of them are averaged.
            benchmark::RegisterBenchmark("search/SavedAfterLaunch", BM_SearchSavedAfterLaunch)
                ->Args({records, encrypted ? 1 : 0})
                ->Iterations(kSavedAfterLaunchRuns)
                ->Unit(benchmark::kMillisecond);
            benchmark::RegisterBenchmark("search/SavedBuild", BM_SearchSavedBuild)
                ->Args({records, encrypted ? 1 : 0})
                ->Iterations(records > kSmallRecordCount ? 1 : 3)
                ->Unit(benchmark::kMillisecond);
        }
    }
    for (const bool encrypted : {false, true})
        for (const int records : sizes)
            benchmark::RegisterBenchmark("search/RawWhere", BM_SearchRawWhere)
                ->Args({records, encrypted ? 1 : 0})
                ->Unit(benchmark::kMillisecond);
}

void millionSearchRatios(const Seconds& seconds)
{
    const int large = largeRecordCount();
    const auto line = [&](const std::string& what, const std::string& ours,
                          const std::string& baseline, const char* goal) {
        std::printf("%s = %.2f (goal <= %s)\n", what.c_str(), ratio(seconds, ours, baseline),
                    goal);
    };
    for (const bool encrypted : {false, true}) {
        const char* kind = encrypted ? " encrypted" : " plain";
        for (const char* hits : {"1000", "1"}) {
            const std::string raw = millionSearchName((std::string("RawFts") + hits).c_str(), large, false);
            line(std::string("search: quick search, ") + hits + " hits / raw FTS4" + kind,
                 millionSearchName((std::string("Quick") + hits).c_str(), large, encrypted), raw,
                 "1.5");
            line(std::string("search: all-forms search, ") + hits + " hits / raw FTS4" + kind,
                 millionSearchName((std::string("AllForms") + hits).c_str(), large, encrypted),
                 raw, "1.5");
        }
        // Google Benchmark names runs of a fixed iteration count with that count.
        const std::string three = "/iterations:3";
        const std::string launches = "/iterations:" + std::to_string(kSavedAfterLaunchRuns);
        line(std::string("search: saved search listed after a launch, large / small") + kind,
             millionSearchName("SavedAfterLaunch", large, encrypted) + launches,
             millionSearchName("SavedAfterLaunch", kSmallRecordCount, encrypted) + launches,
             "1.2");
        const std::string built = millionSearchName("SavedBuild", large, encrypted) +
                                  (large > kSmallRecordCount ? "/iterations:1" : three);
        line(std::string("search: saved search index built / raw WHERE") + kind, built,
             millionSearchName("RawWhere", large, false), "10");
        // Beside it, the same WHERE over the values encrypted as the document is: what the
        // decryption of every page read costs both sides.
        if (encrypted)
            line("search: saved search index built / raw WHERE over an encrypted table" +
                     std::string(kind),
                 built, millionSearchName("RawWhere", large, true), "10");
    }
    // The document the searches left open goes before the application does: closed by the
    // static's destructor after QApplication, it takes the process down at exit.
    millionSearchOpen().closeDocument();
}

const bool millionSearchRegistered =
    addSection({"search", millionSearchRegister, millionSearchRatios});

} // namespace

} // namespace bench::million
