// Model objects against the same work through raw documents on the same store: loading
// 100,000 records and reading one property each, and saving 10,000 changed records in one
// call. Compare model/* times with documents/* times; the goal is within 2x.
#include "docstore/Database.h"
#include "docstore/Document.h"
#include "docstore/Manager.h"
#include "docstore/Revision.h"
#include "docstore/model/Model.h"
#include "docstore/model/ModelFactory.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QTemporaryDir>

#include <benchmark/benchmark.h>
#include <malloc.h>

namespace {

// Times two ways of reading and writing the same stored records: as BenchRecord models handed out
// by a ModelFactory, and as plain property maps taken from the documents. Both work on one Store,
// filled at the first call of store() and kept for the whole run, so each save benchmark starts
// from what the one before it wrote. The loading pair also measures heap growth, holding all its
// results until the reading is taken. The saving pair prepares its changes with the clock paused
// and times the write.
constexpr int kLoadCount = 100000;
constexpr int kSaveCount = 10000;

// Turns autosaving off as soon as a model is initialized, so that changed models wait for the
// saveAllModels call that BM_ModelSaveAll times.
class BenchRecord : public docstore::Model
{
public:
    static const docstore::ModelClass& staticModelClass()
    {
        using docstore::PropertySpec;
        static const docstore::ModelClass c(QStringLiteral("BenchRecord"), QStringLiteral("rec-"),
                                            &Model::staticModelClass(),
                                            docstore::ModelClass::creator<BenchRecord>(),
                                            {PropertySpec::number(QStringLiteral("number")),
                                             PropertySpec::dictionary(QStringLiteral("values")),
                                             PropertySpec::date(QStringLiteral("dateCreated"))});
        return c;
    }
    const docstore::ModelClass& modelClass() const override { return staticModelClass(); }

protected:
    void didInitialize() override { setAutosaves(false); }
};

// Pads the number to eight digits: 42 gives rec-00000042, so text order is also numeric order.
QString docID(int i)
{
    return QStringLiteral("rec-%1").arg(i, 8, 10, QLatin1Char('0'));
}

QVariantMap sampleDocument(int i)
{
    QVariantMap values;
    for (int f = 0; f < 12; ++f)
        values.insert(QStringLiteral("fld-%1").arg(f),
                      QStringLiteral("value %1 of field %2 ....").arg(i).arg(f));
    return {{QStringLiteral("type"), QStringLiteral("form-1")},
            {QStringLiteral("number"), qlonglong(i)},
            {QStringLiteral("values"), values},
            {QStringLiteral("dateCreated"), QStringLiteral("2026-12-12T03:22:18.000Z")}};
}

// One store of kLoadCount records shared by every benchmark.
struct Store
{
    Store()
    {
        manager = std::make_unique<docstore::Manager>(dir.path());
        db = manager->databaseNamed(QStringLiteral("bench"));
        db->setExternalChangePollInterval(0);
        // A single transaction spans all the puts, instead of one for each record.
        db->inTransaction([&] {
            for (int i = 0; i < kLoadCount; ++i)
                db->document(docID(i))->putProperties(sampleDocument(i));
            return true;
        });
        factory = docstore::ModelFactory::forDatabase(db);
    }
    // Declared first and so destroyed last: the directory is removed after the factory, database
    // and manager have been let go.
    QTemporaryDir dir;
    std::unique_ptr<docstore::Manager> manager;
    std::shared_ptr<docstore::Database> db;
    std::shared_ptr<docstore::ModelFactory> factory;
};

Store& store()
{
    static Store s;
    return s;
}

size_t heapInUse()
{
    return mallinfo2().uordblks;
}

void BM_ModelLoadAndRead(benchmark::State& state)
{
    Store& s = store();
    const auto& modelClass = BenchRecord::staticModelClass();
    const QString key = QStringLiteral("number");
    double bytesPerModel = 0, bytesLeft = 0;
    for (auto _ : state) {
        const size_t before = heapInUse();
        std::vector<std::shared_ptr<docstore::Model>> models;
        models.reserve(kLoadCount);
        qlonglong sum = 0;
        for (int i = 0; i < kLoadCount; ++i) {
            // The class is passed in because the stored type is form-1, not BenchRecord.
            auto model = s.factory->modelForDocumentID(docID(i), &modelClass);
            sum += model->valueForKey(key).toLongLong();
            // Keeping every model alive makes the heap reading below cover all of them at once.
            models.push_back(std::move(model));
        }
        benchmark::DoNotOptimize(sum);
        // Neither the heap readings nor the release of the models counts as loading time.
        state.PauseTiming();
        bytesPerModel = double(heapInUse() - before) / kLoadCount;
        models.clear();
        // Converted to double before subtracting, since the heap may end up smaller than it began
        // and an unsigned difference would wrap. clear() keeps the vector's capacity, so its
        // pointer array may still be counted here.
        bytesLeft = double(heapInUse()) - double(before);
        if (s.factory->liveModelCount() != 0)
            state.SkipWithError("models outlived their last reference");
        state.ResumeTiming();
    }
    // The counters show the last iteration, as each pass overwrites the values.
    state.counters["heap_bytes_per_model"] = bytesPerModel;
    state.counters["heap_bytes_left_after_drop"] = bytesLeft;
}

void BM_DocumentsLoadAndRead(benchmark::State& state)
{
    Store& s = store();
    const QString key = QStringLiteral("number");
    double bytesPerDocument = 0;
    for (auto _ : state) {
        const size_t before = heapInUse();
        std::vector<QVariantMap> documents;
        documents.reserve(kLoadCount);
        qlonglong sum = 0;
        for (int i = 0; i < kLoadCount; ++i) {
            QVariantMap properties = s.db->document(docID(i))->userProperties();
            sum += properties.value(key).toLongLong();
            // The maps are kept like the models above, so both benchmarks pay for holding the full
            // result.
            documents.push_back(std::move(properties));
        }
        benchmark::DoNotOptimize(sum);
        state.PauseTiming();
        bytesPerDocument = double(heapInUse() - before) / kLoadCount;
        documents.clear();
        state.ResumeTiming();
    }
    state.counters["heap_bytes_per_document"] = bytesPerDocument;
}

void BM_ModelSaveAll(benchmark::State& state)
{
    Store& s = store();
    const auto& modelClass = BenchRecord::staticModelClass();
    const QString key = QStringLiteral("number");
    qlonglong round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<std::shared_ptr<docstore::Model>> models;
        ++round;
        for (int i = 0; i < kSaveCount; ++i) {
            auto model = s.factory->modelForDocumentID(docID(i), &modelClass);
            // Changes every record in every round: record 3 gets 3001, then 3002. A value equal to
            // the stored one might leave nothing to save.
            model->setValueForKey(key, qlonglong(i) * 1000 + round);
            models.push_back(std::move(model));
        }
        state.ResumeTiming();
        if (!s.factory->saveAllModels())
            state.SkipWithError("save failed");
    }
}

void BM_DocumentsSaveAll(benchmark::State& state)
{
    Store& s = store();
    const QString key = QStringLiteral("number");
    qlonglong round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        QList<std::pair<std::shared_ptr<docstore::Document>, QVariantMap>> changed;
        ++round;
        for (int i = 0; i < kSaveCount; ++i) {
            auto doc = s.db->document(docID(i));
            QVariantMap properties = doc->properties();
            // The extra 500 keeps these values apart from those of BM_ModelSaveAll: record 3 gets
            // 3501 here and 3001 there in round 1. This holds while rounds stay below 500.
            properties.insert(key, qlonglong(i) * 1000 + round + 500);
            changed.append({doc, properties});
        }
        state.ResumeTiming();
        const bool ok = s.db->inTransaction([&] {
            // The first put that fails ends the loop, and its false result reaches ok.
            for (const auto& [doc, properties] : changed)
                if (!doc->putProperties(properties))
                    return false;
            return true;
        });
        if (!ok)
            state.SkipWithError("save failed");
    }
}

// Benchmarks run in the order registered. The fixed iteration counts also bound the rounds of the
// save benchmarks at 5.
BENCHMARK(BM_DocumentsLoadAndRead)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ModelLoadAndRead)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_DocumentsSaveAll)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ModelSaveAll)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
