// The record import against raw document writes on the same store, in the same run:
//  - QVFormImport reading a 100,000-row CSV (text, number and date columns) into a form, with
//    its batch saves;
//  - the same 100,000 record documents written directly into the store, 1,000 per
//    transaction.
// Goal: import / raw <= 3.
//
//   formats_import_bench [google benchmark flags]
#include "formats/QVFormImport.h"
#include "model/QVField.h"
#include "model/QVForm.h"
#include "model/QVFormEntry.h"
#include "model/QVModelClasses.h"
#include "utilities/QVUserDefaults.h"

#include "docstore/Database.h"
#include "docstore/Document.h"
#include "docstore/Manager.h"
#include "docstore/model/ModelFactory.h"

#include <benchmark/benchmark.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtCore/QUuid>

#include <chrono>
#include <cstdio>
#include <map>

namespace {

// Times two ways of putting 100,000 records into a new store and compares their mean times. Both
// benchmarks build a Store in a numbered directory on each iteration, start the clock once setup
// is done, and report the measured span as manual time. Their means go into g_seconds, from which
// main prints the ratio. main must set g_dir before either runs, since the fixture, stores and
// defaults files all live under it.
constexpr int kRows = 100000;
// Must divide kRows evenly (100,000 / 1,000 = 100 transactions): the inner loop of BM_RawInserts
// runs to base + kPerTransaction without checking kRows, so an uneven size would write extra
// documents.
constexpr int kPerTransaction = 1000;
const QString kDatabase = QStringLiteral("db-0123456789abcdef0123456789abcdef");

// Borrowed from main's local QTemporaryDir, which outlives the benchmark runs; nothing here
// deletes it.
QTemporaryDir* g_dir = nullptr;
std::map<std::string, double> g_seconds;
// Advanced by Store's constructor alone, so the first store is run1; BM_Import reads the same
// number to name its defaults file.
int g_run = 0;

// Writes the fixture on the first call and returns the remembered path afterwards. The QFile
// closes as the lambda ends, so the rows are flushed before a caller sees the path.
QString csvPath()
{
    static const QString path = [] {
        const QString p = g_dir->filePath(QStringLiteral("import.csv"));
        QFile file(p);
        if (!file.open(QIODevice::WriteOnly))
            qFatal("cannot write the fixture");
        file.write("Name,Amount,Due\n");
        // Row 29 becomes "name 29,43.5,2024-03-02": the day is 1 + 29 % 28 = 2, padded to two
        // digits. Days stay within 1 to 28, so each date is valid.
        for (int r = 0; r < kRows; ++r)
            file.write("name " + QByteArray::number(r) + "," + QByteArray::number(r * 1.5) +
                       ",2024-03-" + QByteArray::number(1 + r % 28).rightJustified(2, '0') + "\n");
        return p;
    }();
    return path;
}

struct Store
{
    // Members are destroyed in reverse order, so the factory and this handle on the database are
    // released before the manager.
    std::unique_ptr<docstore::Manager> manager;
    std::shared_ptr<docstore::Database> db;
    std::shared_ptr<docstore::ModelFactory> factory;

    Store()
    {
        manager = std::make_unique<docstore::Manager>(
            g_dir->filePath(QStringLiteral("run%1").arg(++g_run)));
        db = manager->databaseNamed(kDatabase);
        factory = docstore::ModelFactory::forDatabase(db);
        registerModelClasses(*factory);
    }
};

void BM_Import(benchmark::State& state)
{
    // Fetched ahead of the loop so that writing the CSV stays out of the measured span.
    const QString path = csvPath();
    double seconds = 0;
    for (auto _ : state) {
        Store store;
        auto defaults = std::make_shared<QVUserDefaults>(
            QUrl::fromLocalFile(g_dir->filePath(QStringLiteral("props%1.plist").arg(g_run))));
        // Matches the fixture's date column, such as 2024-03-02.
        defaults->setObject(QStringLiteral("yyyy-MM-dd"), QStringLiteral("import_date_format"));
        auto form = store.factory->newModel<QVForm>();
        form->setDocumentDefaults(defaults);
        // The field names equal the CSV header's column titles, and the types follow the columns'
        // contents.
        for (const auto& [type, name] : {std::pair{"text", "Name"}, std::pair{"number", "Amount"},
                                         std::pair{"date", "Due"}}) {
            auto field = store.factory->newModel<QVField>();
            field->setFieldType(QString::fromLatin1(type));
            field->setName(QString::fromLatin1(name));
            field->setForm(form);
            form->addField(field);
        }
        // The form and its fields are saved before the clock starts, so the measured span holds
        // the import call alone.
        QVBaseModel::saveAllModelsInDatabase(store.db);
        const auto start = std::chrono::steady_clock::now();
        if (!QVFormImport::importFileWithPath(form, path, {}, {}, nullptr, nullptr))
            state.SkipWithError("the import failed");
        const double s =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(s);
        seconds += s;
    }
    g_seconds["import"] = seconds / double(state.iterations());
}

void BM_RawInserts(benchmark::State& state)
{
    double seconds = 0;
    for (auto _ : state) {
        Store store;
        const auto start = std::chrono::steady_clock::now();
        for (int base = 0; base < kRows; base += kPerTransaction) {
            store.db->inTransaction([&] {
                for (int r = base; r < base + kPerTransaction; ++r) {
                    // Id128 gives 32 hex digits without braces or dashes. Making the id is part of
                    // the measured work.
                    const QString id = QStringLiteral("rec-") +
                                       QUuid::createUuid().toString(QUuid::Id128);
                    QVariantMap values{{QStringLiteral("fld-1"), QStringLiteral("name %1").arg(r)},
                                       {QStringLiteral("fld-2"), r * 1.5},
                                       {QStringLiteral("fld-3"),
                                        QVariantMap{{QStringLiteral("date"),
                                                     QStringLiteral("2024-03-01T00:00:00.000Z")}}}};
                    if (!store.db->document(id)->putProperties(
                            {{QStringLiteral("type"), QStringLiteral("frm-1")},
                             {QStringLiteral("form"), QStringLiteral("frm-1")},
                             {QStringLiteral("dateCreated"), QStringLiteral("2024-03-01T00:00:00.000Z")},
                             {QStringLiteral("values"), values}}))
                        return false;
                }
                return true;
            });
        }
        const double s =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(s);
        seconds += s;
    }
    g_seconds["raw"] = seconds / double(state.iterations());
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    g_dir = &dir;
    benchmark::Initialize(&argc, argv);
    // One iteration is enough to write 100,000 records. UseManualTime makes the library use the
    // SetIterationTime values, leaving out the store setup inside the loops.
    benchmark::RegisterBenchmark("RawInserts_100k_records", BM_RawInserts)->UseManualTime()->Iterations(1);
    benchmark::RegisterBenchmark("QVFormImport_100k_rows", BM_Import)->UseManualTime()->Iterations(1);
    benchmark::RunSpecifiedBenchmarks();
    // A benchmark filter can leave either entry out. count() is asked first because operator[]
    // would insert a zero and the division would be meaningless.
    if (g_seconds.count("import") && g_seconds.count("raw"))
        std::printf("QVFormImport / raw inserts = %.2f (goal <= 3)\n",
                    g_seconds["import"] / g_seconds["raw"]);
    return 0;
}
