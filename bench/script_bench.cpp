// A script field over 10,000 records: "record.getFieldValue(a) + ' ' + record.getFieldValue(b)
// + ' ' + record.getFieldValue(c)".
//
// model/ScriptField runs QVFormEntry::updateScriptField for every record (the document's
// script context, wrappers, the watchdog, getFieldValue through the record model and storing
// the result). The baseline js/PlainObjects runs the same script text in the same engine, once
// per record, with "record" a plain JavaScript object whose getFieldValue reads the same values
// from an object. js/OneCompiledLoop is informative: the whole loop inside the engine with the
// script compiled once. The goal is model/ScriptField within 3x of js/PlainObjects;
// ratio/ScriptFieldOverPlainObjects measures the two in turn and reports the ratio of their
// times, which a busy machine disturbs less.
#include "scripting/QVScriptContext.h"

#include "model/QVField.h"
#include "model/QVForm.h"
#include "model/QVFormEntry.h"
#include "model/QVModelClasses.h"

#include "docstore/Database.h"
#include "docstore/Document.h"
#include "docstore/Manager.h"
#include "docstore/model/ModelFactory.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QTemporaryDir>
#include <QtQml/QJSEngine>

#include <benchmark/benchmark.h>

#include <chrono>

namespace {

constexpr int kRecordCount = 10000;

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
        form = factory->newModel<QVForm>();
        const auto field = [&](const char* type) {
            auto made = factory->newModel<QVField>();
            made->setFieldType(QString::fromLatin1(type));
            made->setForm(form);
            form->addField(made);
            return made;
        };
        name = field("text");
        city = field("text");
        amount = field("number");
        script = field("script");
        code = QStringLiteral("record.getFieldValue('%1') + ' ' + record.getFieldValue('%2') + "
                              "' ' + record.getFieldValue('%3')")
                   .arg(name->documentID(), city->documentID(), amount->documentID());
        script->setValueForKey(QStringLiteral("script"), code);
        script->setValueForKey(QStringLiteral("scriptReferencedFields"),
                               QStringList{name->documentID(), city->documentID(),
                                           amount->documentID()});
        script->setFormulaReturnType(1);
        QVBaseModel::saveAllModelsInDatabase(db);
        db->inTransaction([&] {
            for (int i = 0; i < kRecordCount; ++i)
                db->document(recordID(i))->putProperties(
                    {{QStringLiteral("type"), form->documentID()},
                     {QStringLiteral("form"), form->documentID()},
                     {QStringLiteral("values"),
                      QVariantMap{{name->documentID(), QStringLiteral("Name %1").arg(i)},
                                  {city->documentID(), QStringLiteral("City %1").arg(i % 97)},
                                  {amount->documentID(), i * 0.25}}}});
            return true;
        });
        for (int i = 0; i < kRecordCount; ++i)
            records.append(QVFormEntry::recordForDocumentID(*factory, recordID(i)));
        context = std::make_unique<QVScriptContext>();
        form->setJavascriptContext(context.get());

        // The plain objects: the same values, a getFieldValue that reads them.
        QJSEngine& engine = context->engine();
        const QJSValue makeRecord = engine.evaluate(QStringLiteral(
            "(function(values) { return { values: values,"
            " getFieldValue: function(id) { var v = this.values[id];"
            " return v === undefined ? null : v; } }; })"));
        plain = engine.newArray(kRecordCount);
        for (int i = 0; i < kRecordCount; ++i) {
            QJSValue values = engine.newObject();
            const QVariantMap stored = records[i]->values();
            for (auto it = stored.cbegin(); it != stored.cend(); ++it)
                values.setProperty(it.key(), engine.toScriptValue(it.value()));
            plain.setProperty(quint32(i), QJSValue(makeRecord).call({values}));
        }
    }

    QTemporaryDir dir;
    std::unique_ptr<docstore::Manager> manager;
    std::shared_ptr<docstore::Database> db;
    std::shared_ptr<docstore::ModelFactory> factory;
    std::shared_ptr<QVForm> form;
    std::shared_ptr<QVField> name, city, amount, script;
    QString code;
    QList<std::shared_ptr<QVFormEntry>> records;
    std::unique_ptr<QVScriptContext> context;
    QJSValue plain;
};

Store& store()
{
    static Store s;
    return s;
}

void modelScriptField(benchmark::State& state)
{
    Store& s = store();
    for (auto _ : state)
        for (const auto& record : s.records)
            record->updateScriptField(s.script);
    const QString last = s.records.last()->values().value(s.script->documentID()).toString();
    if (last != QStringLiteral("Name 9999 City 8 2499.75"))
        state.SkipWithError(qPrintable(QStringLiteral("wrong result: ") + last));
}

void jsPlainObjects(benchmark::State& state)
{
    Store& s = store();
    QJSEngine& engine = s.context->engine();
    QJSValue global = engine.globalObject();
    QString last;
    for (auto _ : state)
        for (int i = 0; i < kRecordCount; ++i) {
            global.setProperty(QStringLiteral("record"), s.plain.property(quint32(i)));
            last = engine.evaluate(s.code).toString();
        }
    global.setProperty(QStringLiteral("record"), QJSValue(QJSValue::NullValue));
    if (last != QStringLiteral("Name 9999 City 8 2499.75"))
        state.SkipWithError(qPrintable(QStringLiteral("wrong result: ") + last));
}

void jsOneCompiledLoop(benchmark::State& state)
{
    Store& s = store();
    QJSEngine& engine = s.context->engine();
    QJSValue loop = engine.evaluate(
        QStringLiteral("(function(records) { var out; for (var i = 0; i < records.length; ++i) {"
                       " var record = records[i]; out = %1; } return out; })")
            .arg(s.code));
    QString last;
    for (auto _ : state)
        last = loop.call({s.plain}).toString();
    if (last != QStringLiteral("Name 9999 City 8 2499.75"))
        state.SkipWithError(qPrintable(QStringLiteral("wrong result: ") + last));
}

// Both sides in turn within each iteration, so load from elsewhere on the machine falls on
// both alike; the counters give each side's time and their ratio.
void interleavedRatio(benchmark::State& state)
{
    Store& s = store();
    QJSEngine& engine = s.context->engine();
    QJSValue global = engine.globalObject();
    // Wall time: the watchdog's thread is part of the cost of a run.
    const auto now = [] {
        return std::chrono::duration<double, std::milli>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    };
    double plainMs = 0, modelMs = 0;
    for (auto _ : state) {
        double start = now();
        for (int i = 0; i < kRecordCount; ++i) {
            global.setProperty(QStringLiteral("record"), s.plain.property(quint32(i)));
            benchmark::DoNotOptimize(engine.evaluate(s.code).toString());
        }
        global.setProperty(QStringLiteral("record"), QJSValue(QJSValue::NullValue));
        plainMs += now() - start;
        start = now();
        for (const auto& record : s.records)
            record->updateScriptField(s.script);
        modelMs += now() - start;
    }
    const double n = double(state.iterations());
    state.counters["plain_ms"] = plainMs / n;
    state.counters["model_ms"] = modelMs / n;
    state.counters["ratio"] = modelMs / plainMs;
}

} // namespace

BENCHMARK(interleavedRatio)->Name("ratio/ScriptFieldOverPlainObjects")->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(jsOneCompiledLoop)->Name("js/OneCompiledLoop")->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(jsPlainObjects)->Name("js/PlainObjects")->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(modelScriptField)->Name("model/ScriptField")->Unit(benchmark::kMillisecond)->Iterations(3);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    store();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
