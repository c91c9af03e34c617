// Recomputing one calculation field over 10,000 records: three references to the record's own
// fields and a sum over 20 linked records ("[a]+[b]*[c]+[link::price]").
//
// model/Recompute runs QVFormEntry::updateCalculationField for every record. Two baselines on the
// same store: direct/ReadAndBind reads the same values straight from the documents and the link
// index and evaluates the formula parsed once with the values bound as variables;
// direct/BoundOnly evaluates that parsed formula with values already in memory (the parser's
// share alone). The goal is model/Recompute within 3x of direct/ReadAndBind.
#include "formula/MathParser.h"
#include "model/QVField.h"
#include "model/QVForm.h"
#include "model/QVFormEntry.h"
#include "model/QVLinkRecord.h"
#include "model/QVModelClasses.h"

#include "docstore/Database.h"
#include "docstore/Document.h"
#include "docstore/Manager.h"
#include "docstore/Query.h"
#include "docstore/model/ModelFactory.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

// Measures the cost of one formula at three depths over a single prebuilt store: through the
// record models, through raw documents and a link query, and through the parser alone. The store
// is built once, before the benchmarks run, and is shared by those that read data. The two direct
// variants use the same expression on the shared parser and rebind its four variables for each
// record. Their inputs agree with the stored values, so all three work out the same formula on the
// same numbers.
constexpr int kRecordCount = 10000;
// The same 20 items are linked from each order, which makes 10,000 * 20 = 200,000 link documents.
constexpr int kLinkedCount = 20;

// Pads the number to 32 hexadecimal digits, so IDs have one length and distinct numbers give
// distinct IDs: 255 ends in 00ff. Orders use 0 to 9999 and items start at 10000, which keeps the
// two ranges apart.
QString recordID(int i)
{
    return QStringLiteral("rec-%1").arg(i, 32, 16, QLatin1Char('0'));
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
        orders = factory->newModel<QVForm>();
        items = factory->newModel<QVForm>();
        // Sets both directions of the relation, field to form and form to field, before handing
        // the field back.
        const auto field = [&](const std::shared_ptr<QVForm>& form, const char* type) {
            auto made = factory->newModel<QVField>();
            made->setFieldType(QString::fromLatin1(type));
            made->setForm(form);
            form->addField(made);
            return made;
        };
        a = field(orders, "number");
        b = field(orders, "number");
        c = field(orders, "number");
        price = field(items, "number");
        link = field(orders, "form");
        link->setToOne(QStringLiteral("linkToForm"), items);
        link->setLinkToFormType(QStringLiteral("toMany"));
        calc = field(orders, "calc");
        // The formula names fields by document ID, with the link field and the linked form's price
        // joined by "::". For record 3 it comes to 3 + 2 * -3.5 + 200 = 196.
        calc->setValueForKey(QStringLiteral("formula"),
                             QStringLiteral("[%1]+[%2]*[%3]+[%4::%5]")
                                 .arg(a->documentID(), b->documentID(), c->documentID(),
                                      link->documentID(), price->documentID()));
        QVBaseModel::saveAllModelsInDatabase(db);
        // All 210,020 record and link documents are written inside one transaction rather than one
        // for each document.
        db->inTransaction([&] {
            // Prices run from 0.5 to 19.5 and add up to 200, the value directBoundOnly binds to L.
            // Changing the count or the prices means changing that constant as well.
            for (int i = 0; i < kLinkedCount; ++i)
                db->document(recordID(kRecordCount + i))
                    ->putProperties({{QStringLiteral("type"), items->documentID()},
                                     {QStringLiteral("form"), items->documentID()},
                                     {QStringLiteral("values"),
                                      QVariantMap{{price->documentID(), i + 0.5}}}});
            for (int i = 0; i < kRecordCount; ++i) {
                db->document(recordID(i))->putProperties(
                    {{QStringLiteral("type"), orders->documentID()},
                     {QStringLiteral("form"), orders->documentID()},
                     {QStringLiteral("values"), QVariantMap{{a->documentID(), i},
                                                            {b->documentID(), 2},
                                                            {c->documentID(), -3.5}}}});
                // The form, field and record stored here are the three parts of the key that
                // directReadAndBind looks up; "record" names the linked item.
                for (int l = 0; l < kLinkedCount; ++l)
                    db->document(QStringLiteral("lnk-%1-%2").arg(i).arg(l))->putProperties(
                        {{QStringLiteral("type"), QStringLiteral("QVLinkRecord")},
                         {QStringLiteral("linkFromForm"), orders->documentID()},
                         {QStringLiteral("linkFromField"), link->documentID()},
                         {QStringLiteral("linkFromRecord"), recordID(i)},
                         {QStringLiteral("record"), recordID(kRecordCount + l)}});
            }
            return true;
        });
        // The models are loaded once and kept in the list, so modelRecompute does not pay for
        // creating them.
        for (int i = 0; i < kRecordCount; ++i)
            records.append(QVFormEntry::recordForDocumentID(*factory, recordID(i)));
        // Both sides start with the link index built.
        QVLinkRecord::linkRecordsQuery(db)->run();
    }

    // Declared first and therefore destroyed last, so the directory is removed only after the
    // records, database and manager members have been released.
    QTemporaryDir dir;
    std::unique_ptr<docstore::Manager> manager;
    std::shared_ptr<docstore::Database> db;
    std::shared_ptr<docstore::ModelFactory> factory;
    std::shared_ptr<QVForm> orders, items;
    std::shared_ptr<QVField> a, b, c, price, link, calc;
    QList<std::shared_ptr<QVFormEntry>> records;
};

// Builds the store on the first call and returns the same one afterwards.
Store& store()
{
    static Store s;
    return s;
}

void modelRecompute(benchmark::State& state)
{
    Store& s = store();
    for (auto _ : state)
        for (const auto& record : s.records) {
            // A recomputation follows an edit; nothing is cached from the previous round.
            record->clearLinkedRecordsByFieldMap();
            record->updateCalculationField(s.calc);
        }
    // Checks only that the first record holds some value for the calculation field, not that the
    // number is right.
    if (!s.records.first()->mutableValues().value(s.calc->documentID()).isValid())
        state.SkipWithError("no result");
}

// Replaces the expression of a parser that is shared, so callers fetch it before their loop, and
// the variables they bind must be named A, B, C and L.
MathParser& boundParser()
{
    MathParser& parser = MathParser::sharedParser();
    parser.setExpression(QStringLiteral("A+B*C+L"));
    return parser;
}

void directReadAndBind(benchmark::State& state)
{
    Store& s = store();
    MathParser& parser = boundParser();
    const QString aID = s.a->documentID(), bID = s.b->documentID(), cID = s.c->documentID();
    const QString priceID = s.price->documentID();
    double check = 0;
    for (auto _ : state)
        for (int i = 0; i < kRecordCount; ++i) {
            const QVariantMap values = s.db->document(recordID(i))
                                           ->properties()
                                           .value(QStringLiteral("values"))
                                           .toMap();
            auto query = QVLinkRecord::linkRecordsQuery(s.db);
            QVariantList keys;
            // The inner list is one compound key. Wrapping it in a QVariant keeps it whole;
            // appending the bare list would add its three parts as separate keys.
            keys.append(QVariant(QVariantList{s.orders->documentID(), recordID(i),
                                              s.link->documentID()}));
            query->setKeys(keys);
            query->setMapOnly(true);
            double sum = 0;
            // A query that yields no result counts as an empty list, leaving the sum at 0.
            for (const auto& row : query->run().value_or(QList<docstore::QueryRow>()))
                sum += s.db->document(row.value.toString())
                           ->properties()
                           .value(QStringLiteral("values"))
                           .toMap()
                           .value(priceID)
                           .toDouble();
            parser.setVariable(QStringLiteral("A"), values.value(aID).toDouble());
            parser.setVariable(QStringLiteral("B"), values.value(bID).toDouble());
            parser.setVariable(QStringLiteral("C"), values.value(cID).toDouble());
            parser.setVariable(QStringLiteral("L"), sum);
            // The results are added up and handed to DoNotOptimize after the loop, so the compiler
            // cannot drop the evaluations.
            check += parser.evaluate().toNumber();
        }
    benchmark::DoNotOptimize(check);
}

void directBoundOnly(benchmark::State& state)
{
    MathParser& parser = boundParser();
    double check = 0;
    for (auto _ : state)
        for (int i = 0; i < kRecordCount; ++i) {
            parser.setVariable(QStringLiteral("A"), double(i));
            // B, C and L never change but are bound again each time, so this loop makes the same
            // four setVariable calls per record as directReadAndBind.
            parser.setVariable(QStringLiteral("B"), 2.0);
            parser.setVariable(QStringLiteral("C"), -3.5);
            parser.setVariable(QStringLiteral("L"), 200.0);
            check += parser.evaluate().toNumber();
        }
    benchmark::DoNotOptimize(check);
}

} // namespace

BENCHMARK(directBoundOnly)->Name("direct/BoundOnly")->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(directReadAndBind)->Name("direct/ReadAndBind")->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(modelRecompute)->Name("model/Recompute")->Unit(benchmark::kMillisecond)->Iterations(3);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    // Builds the store ahead of the run; otherwise the first benchmark to ask for it would trigger
    // the build.
    store();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
