// Bulk edits of one field over 100,000 records against rewriting the same documents directly
// on the same store: find and replace of a word (model/FindReplace vs documents/FindReplace)
// and a text -> number type change (model/TypeChange vs documents/TypeChange). The goal is
// within 2x of the direct rewrite.
#include "model/QVField.h"
#include "model/QVForm.h"
#include "model/QVModelClasses.h"
#include "utilities/NumberFormatting.h"

#include "docstore/Database.h"
#include "docstore/Document.h"
#include "docstore/Manager.h"
#include "docstore/Query.h"
#include "docstore/model/ModelFactory.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

// Shared by the setup loop and, through the stored records, by both sides of each comparison, so a
// change here scales the four timings together.
constexpr int kRecordCount = 100000;

// One database with one form and two fields, built once and then reused by all four benchmarks.
// Each benchmark therefore has to leave the records in a state the next one can start from: the
// find and replace pair by running an even number of swaps, the type change pair by calling
// resetAmounts before each conversion.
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
        name = factory->newModel<QVField>();
        name->setForm(form);
        amount = factory->newModel<QVField>();
        amount->setForm(form);
        // The form and both fields are saved before the first record is written, because the
        // records refer to them by document ID.
        QVBaseModel::saveAllModelsInDatabase(db);
        // A single transaction covers the 100,000 writes, in the same way as the direct rewrites
        // further down.
        db->inTransaction([&] {
            for (int i = 0; i < kRecordCount; ++i) {
                QVariantMap values;
                // Ten values that no benchmark edits. With the name and the amount a record ends
                // up with 12 values, so changing one field still means rewriting a map of
                // realistic size.
                for (int f = 0; f < 10; ++f)
                    values.insert(QStringLiteral("fld-other%1").arg(f),
                                  QStringLiteral("value %1 of field %2").arg(i).arg(f));
                values.insert(name->documentID(), QStringLiteral("the cat %1").arg(i));
                // The index is written in hexadecimal and padded to 32 digits: record 255 gets
                // "rec-", thirty zeros and "ff". IDs are thus unique and of equal length.
                db->document(QStringLiteral("rec-%1").arg(i, 32, 16, QLatin1Char('0')))
                    ->putProperties({{QStringLiteral("type"), form->documentID()},
                                     {QStringLiteral("form"), form->documentID()},
                                     {QStringLiteral("values"), values}});
            }
            return true;
        });
        // Has to follow the transaction above, since it finds the records by querying for them.
        resetAmounts();
    }

    // Runs the form's record query with the documents prefetched, so that callers can work from
    // row.documentProperties. A failed query gives an empty list, and the loops over it then do
    // nothing.
    QList<docstore::QueryRow> rows()
    {
        auto query = form->recordsQuery();
        query->setMapOnly(true);
        query->setPrefetch(true);
        return query->run().value_or(QList<docstore::QueryRow>());
    }

    // Every record's amount back to text, the field back to a text field.
    void resetAmounts()
    {
        amount->setFieldType(QStringLiteral("text"));
        const auto all = rows();
        db->inTransaction([&] {
            for (const auto& row : all) {
                // The nested map is a copy. Changing it has no effect on the record until it is
                // put back under "values" and the whole property map is written.
                QVariantMap properties = row.documentProperties;
                QVariantMap values = properties.value(QStringLiteral("values")).toMap();
                // A row with sequence 42 gets the text "42.5", so the conversion to a number has a
                // fraction to parse.
                values.insert(amount->documentID(), QStringLiteral("%1.5").arg(row.sequence));
                properties.insert(QStringLiteral("values"), values);
                row.document()->putProperties(properties);
            }
            return true;
        });
    }

    // Declared first and so destroyed last: the directory is removed after the manager, the
    // database and the models have been released.
    QTemporaryDir dir;
    std::unique_ptr<docstore::Manager> manager;
    std::shared_ptr<docstore::Database> db;
    std::shared_ptr<docstore::ModelFactory> factory;
    QVFormPtr form;
    QVFieldPtr name;
    QVFieldPtr amount;
};

// Built on the first call. The benchmarks call it ahead of their timing loops, so creating the
// records is not part of a measurement.
Store& store()
{
    static Store s;
    return s;
}

// Swaps "cat" and "dog" in alternate passes, so that each pass finds a match in the records. A run
// starts by looking for "cat", which holds only if the run before it made an even number of
// passes.
void modelFindReplace(benchmark::State& state)
{
    Store& s = store();
    bool toDog = true;
    for (auto _ : state) {
        const QString from = toDog ? QStringLiteral("cat") : QStringLiteral("dog");
        const QString to = toDog ? QStringLiteral("dog") : QStringLiteral("cat");
        toDog = !toDog;
        if (!s.form->findAndReplace(from, nullptr, s.name, 0, to, 0, nullptr, 0, {}, nullptr,
                                    nullptr, s.db))
            state.SkipWithError("find and replace failed");
    }
}

// The baseline does by hand what the edit needs at the least: read the rows, change one value,
// write the document back. The query is inside the timed loop because the model's side has to find
// its records as well.
void documentsFindReplace(benchmark::State& state)
{
    Store& s = store();
    bool toDog = true;
    const QString key = s.name->documentID();
    for (auto _ : state) {
        const QString from = toDog ? QStringLiteral("cat") : QStringLiteral("dog");
        const QString to = toDog ? QStringLiteral("dog") : QStringLiteral("cat");
        toDog = !toDog;
        const auto all = s.rows();
        s.db->inTransaction([&] {
            for (const auto& row : all) {
                QVariantMap properties = row.documentProperties;
                QVariantMap values = properties.value(QStringLiteral("values")).toMap();
                QString text = values.value(key).toString();
                const qsizetype at = text.indexOf(from);
                // A record without the word is left unwritten.
                if (at < 0)
                    continue;
                // Replaces the first match only, which is enough as the word occurs once per name:
                // in "the cat 7" the match is at 4 and three characters are exchanged, giving "the
                // dog 7".
                values.insert(key, text.replace(at, from.size(), to));
                properties.insert(QStringLiteral("values"), values);
                row.document()->putProperties(properties);
            }
            return true;
        });
    }
}

void modelTypeChange(benchmark::State& state)
{
    Store& s = store();
    for (auto _ : state) {
        // A conversion uses up the text values, so they are restored before each pass with the
        // clock stopped.
        state.PauseTiming();
        s.resetAmounts();
        state.ResumeTiming();
        s.amount->setFieldType(QStringLiteral("number"));
        // The field already has its new type at this point; the second argument names the type it
        // had before.
        if (!s.form->switchField(s.amount, QStringLiteral("text"), nullptr))
            state.SkipWithError("type change failed");
    }
}

void documentsTypeChange(benchmark::State& state)
{
    Store& s = store();
    const QString key = s.amount->documentID();
    for (auto _ : state) {
        state.PauseTiming();
        s.resetAmounts();
        state.ResumeTiming();
        const auto all = s.rows();
        s.db->inTransaction([&] {
            for (const auto& row : all) {
                QVariantMap properties = row.documentProperties;
                QVariantMap values = properties.value(QStringLiteral("values")).toMap();
                // A text that parses is replaced by its number under the same key. One that does
                // not is removed, so no text stays behind in a number field.
                const auto number = NumberFormatting::numberWithString4(
                    values.value(key).toString(), QVNumberFormatterDecimalStyle);
                if (number)
                    values.insert(key, *number);
                else
                    values.remove(key);
                properties.insert(QStringLiteral("values"), values);
                row.document()->putProperties(properties);
            }
            return true;
        });
    }
}

// Four passes, an even count, bring the names back to "cat" for the benchmark that follows. The
// type change pair can use three because it resets its data itself.
BENCHMARK(documentsFindReplace)->Name("documents/FindReplace")->Unit(benchmark::kMillisecond)->Iterations(4);
BENCHMARK(modelFindReplace)->Name("model/FindReplace")->Unit(benchmark::kMillisecond)->Iterations(4);
BENCHMARK(documentsTypeChange)->Name("documents/TypeChange")->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(modelTypeChange)->Name("model/TypeChange")->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char** argv)
{
    // The type change queues its notification on the main queue.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
