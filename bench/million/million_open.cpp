// Opening the million-record document, scrolling its list, changing its sort and group field,
// and the memory all that holds, each against the same at 10,000 records and against the bare
// store doing the same work.

#include "million/MillionBench.h"
#include "million/MillionDocument.h"

#include "app/QVDatabaseDocument.h"
#include "docstore/Database.h"
#include "docstore/model/JSONDate.h"
#include "docstore/model/ModelFactory.h"
#include "model/QVField.h"
#include "model/QVForm.h"
#include "model/QVFormEntry.h"

#include <benchmark/benchmark.h>

#include <QtCore/QCoreApplication>

namespace bench::million {

namespace {

std::shared_ptr<QVForm> millionOpenForm(const std::shared_ptr<QVDatabaseDocument>& document)
{
    for (const auto& form : document->forms())
        if (form && form->name() == u"Million")
            return form;
    return nullptr;
}

// Whether the record's value of the field reads back, through the model, as the value the
// generator meant.
bool millionOpenReadsBack(QVFormEntry& record, const std::shared_ptr<QVField>& field, int i, int f)
{
    const QVariant expected = millionValue(i, f);
    const QVariant actual = record.valueForField(field);
    const QString type = QString::fromLatin1(millionFields()[f].type);
    if (type == u"check_mark")
        return actual.toBool() == expected.toBool();
    if (!expected.isValid())
        return !actual.isValid() || actual.isNull();
    if (type == u"number")
        return actual.toDouble() == expected.toDouble();
    if (type == u"date")
        return docstore::JSONDate::fromText(actual.toMap().value(QStringLiteral("date")).toString())
                   .toLocalTime()
                   .date() == expected.toDate();
    return actual.toString() == expected.toString();
}

// Not a timing: the cached document holds what the generator promises (the count, the fields,
// values of a spread of records read back through the model).
void BM_OpenCheckDocument(benchmark::State& state)
{
    const int records = int(state.range(0));
    const bool encrypted = state.range(1) != 0;
    const QString package = cachedMillionDocument(records, encrypted);
    for (auto _ : state) {
        auto document = openMillionDocument(package, encrypted);
        if (!document) {
            state.SkipWithError("cannot open");
            return;
        }
        const auto form = millionOpenForm(document);
        const auto fields = form ? form->fields() : QVForm::FieldList();
        const auto count = form ? form->recordCountFromQuery() : std::nullopt;
        QString fault;
        if (!form || fields.size() != qsizetype(millionFields().size()))
            fault = QStringLiteral("form or fields missing");
        else if (!count || *count != records)
            fault = QStringLiteral("count %1").arg(count ? *count : -1);
        for (int f = 0; fault.isEmpty() && f < fields.size(); ++f)
            if (fields[f]->name() != QString::fromLatin1(millionFields()[f].name) ||
                (millionFields()[f].pickListValues && !fields[f]->pickList()))
                fault = QStringLiteral("field %1").arg(f);
        const auto factory = document->modelFactory();
        for (int i : {0, 1, 7, 13, 999, records / 2, records - 1}) {
            if (!fault.isEmpty())
                break;
            const auto record = factory->modelForDocumentID<QVFormEntry>(
                QStringLiteral("rec-%1").arg(i, 32, 16, QLatin1Char('0')));
            if (!record || record->form() != form) {
                fault = QStringLiteral("record %1 missing").arg(i);
                break;
            }
            for (int f = 0; f < fields.size(); ++f)
                if (!millionOpenReadsBack(*record, fields[f], i, f)) {
                    fault = QStringLiteral("record %1 field %2").arg(i).arg(f);
                    break;
                }
        }
        document->close();
        QCoreApplication::processEvents();
        if (!fault.isEmpty()) {
            state.SkipWithError(qPrintable(fault));
            return;
        }
    }
}

void millionOpenRegister()
{
    for (const bool encrypted : {false, true})
        for (const int records : {kSmallRecordCount, largeRecordCount()})
            benchmark::RegisterBenchmark("open/CheckDocument", BM_OpenCheckDocument)
                ->Args({records, encrypted ? 1 : 0})
                ->Iterations(1)
                ->Unit(benchmark::kMillisecond);
}

void millionOpenRatios(const Seconds&) {}

const bool millionOpenRegistered = addSection({"open", millionOpenRegister, millionOpenRatios});

} // namespace

} // namespace bench::million
