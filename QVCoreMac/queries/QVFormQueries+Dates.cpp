/*
 * Finds a form's records by date and groups them by day. recordsQueryForDateField defines an index
 * keyed by date text, and recordsGroupedByDayForDateRange queries it between two bounds, loads the
 * model behind a row and puts it under noon of its day. The grouping asks for its query anew on
 * each call, so the index is defined for the current field before it runs. A missing form, date
 * field or database, like a failed query, ends in an empty map.
 */
#include "queries/QVFormQueries.h"

#include "model/QVField.h"
#include "model/QVForm.h"
#include "model/QVFormEntry.h"
#include "utilities/DateUtilities.h"
#include "utilities/IcuSupport.h"
#include "utilities/Utilities+Identifiers.h"

#include "docstore/Database.h"
#include "docstore/Query.h"
#include "docstore/View.h"
#include "docstore/model/JSONDate.h"
#include "docstore/model/ModelFactory.h"

#include <unicode/calendar.h>
#include <unicode/timezone.h>

namespace {

const QString kDate = QStringLiteral("date");

} // namespace

std::unique_ptr<docstore::Query> QVFormQueries::recordsQueryForDateField(QVForm& form,
                                                                         const FieldPtr& dateField)
{
    const auto database = form.database();
    if (!database)
        return nullptr;
    // The view's name holds the form but not the field, so a call with another date field
    // redefines this same view rather than adding a second one.
    const auto view = database->view(QStringLiteral("records-by-date-") + form.documentID());
    if (!view)
        return nullptr;
    const QString fieldID = dateField ? dateField->documentID() : QString();
    const QString fieldType = dateField ? dateField->fieldType() : QString();
    // A calc field is indexed only with return type 2; with another one it matches no branch of
    // the map and emits no row.
    const bool calculatesDate = dateField && fieldType == u"calc" &&
                                dateField->formulaReturnType() == 2;
    // What the map reads of the field is part of the version: another field, or the same field
    // with another type or result type, rebuilds the index.
    const QString version =
        dateField ? UtilitiesIdentifiers::stringToSHA1(
                        QStringList{fieldID, fieldType, calculatesDate ? "2" : ""}.join(u'\n'))
                  : QStringLiteral("1");
    view->setDocumentType(form.documentID());
    // The field's data is captured by value, since the view keeps the map after these locals are
    // gone.
    view->setMapReduce(
        [fieldID, fieldType, calculatesDate](const QVariantMap& document,
                                             const docstore::EmitFunction& emitRow) {
            if (fieldID.isEmpty() || document.contains(QStringLiteral("parentRecord")))
                return;
            QVariant date;
            if (fieldType == u"date_created") {
                date = document.value(QStringLiteral("dateCreated"));
            } else if (fieldType == u"date_modified") {
                date = document.value(QStringLiteral("dateModified"));
            } else {
                const QVariant value = document.value(QStringLiteral("values")).toMap().value(fieldID);
                if ((fieldType == u"date" || fieldType == u"date_time") &&
                    value.typeId() == QMetaType::QVariantMap)
                    date = value.toMap().value(kDate);
                else if (calculatesDate)
                    date = value;
            }
            if (date.isValid() && !date.isNull())
                emitRow(date, {});
        },
        docstore::View::countReduce(), version);
    return view->createQuery();
}

QMap<QDateTime, QVFormQueries::RecordList>
QVFormQueries::recordsGroupedByDayForDateRange(const std::shared_ptr<QVForm>& form,
                                               const QDateTime& start, const QDateTime& end)
{
    QMap<QDateTime, RecordList> days;
    const auto field = form ? form->arrangeByDateField() : nullptr;
    const auto query = field ? recordsQueryForDateField(*form, field) : nullptr;
    const auto factory = form ? form->factory() : nullptr;
    if (!query || !factory)
        return days;
    // The view has a counting reduce, and the loop below needs the single rows with their document
    // IDs, not a count.
    query->setMapOnly(true);
    // Each bound that is given applies on its own.
    if (start.isValid())
        query->setStartKey(docstore::JSONDate::toText(start));
    if (end.isValid())
        query->setEndKey(docstore::JSONDate::toText(end));
    const auto rows = query->run();
    if (!rows)
        return days;
    UErrorCode status = U_ZERO_ERROR;
    // The calendar adopts the time zone it is given, so release() hands over ownership instead of
    // leaving two owners.
    std::unique_ptr<icu::Calendar> calendar(icu::Calendar::createInstance(
        IcuSupport::currentTimeZone().release(), IcuSupport::currentLocale(), status));
    if (U_FAILURE(status) || !calendar)
        return days;
    for (const auto& row : *rows) {
        const QDateTime date = docstore::JSONDate::fromText(row.key.toString());
        if (!date.isValid())
            continue;
        auto record = QVFormEntry::recordForDocumentID(*factory, row.documentID);
        if (!record)
            continue;
        if (record->form() != form)
            record->setForm(form);
        // Clears the values held by the model, so that later reads start from the stored document.
        record->setMutableValues(std::nullopt);
        // Noon serves as the one key of a day: records dated 09:15 and 17:40 on 3 May both land
        // under 3 May 12:00. The index operator starts an empty list at a day's first record, so
        // days without records have no key.
        days[DateUtilities::noonOfDate(date, *calendar)].append(record);
    }
    return days;
}
