/*
 * Finds a form's records by place. recordsQueryForLocationField defines an index that turns a
 * stored location value into a point key, leaving out values without two usable coordinates, and
 * recordsForArea runs a query of it limited to a rectangle and turns the rows into record models.
 */
#include "queries/QVFormQueries.h"

#include "model/QVField.h"
#include "model/QVForm.h"
#include "model/QVFormEntry.h"
#include "model/QueryRowRecords.h"

#include "docstore/Database.h"
#include "docstore/Query.h"
#include "docstore/View.h"
#include "docstore/model/ModelFactory.h"

#include <cmath>

namespace {

// Bumped whenever the rule that turns values into points changes (2: coordinates of 0 count).
const QString kPointRule = QStringLiteral("geo-2");

// A coordinate stored as a number, or as text that reads whole as one.
std::optional<double> coordinate(const QVariant& value)
{
    bool ok = false;
    double number = 0;
    switch (value.typeId()) {
    case QMetaType::Double:
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        number = value.toDouble(&ok);
        break;
    case QMetaType::QString:
        // The whole text must be a number in C notation: " 12.5 " gives 12.5, while "12,5" and
        // "12.5 N" give no coordinate.
        number = value.toString().trimmed().toDouble(&ok);
        break;
    default:
        return std::nullopt;
    }
    if (!ok || !std::isfinite(number))
        return std::nullopt;
    return number;
}

} // namespace

std::unique_ptr<docstore::Query>
QVFormQueries::recordsQueryForLocationField(QVForm& form, const FieldPtr& locationField)
{
    const auto database = form.database();
    if (!locationField || !database)
        return nullptr;
    const auto view = database->view(QStringLiteral("records-by-geo-") + form.documentID());
    if (!view)
        return nullptr;
    const QString fieldID = locationField->documentID();
    view->setDocumentType(form.documentID());
    view->setMap(
        [fieldID](const QVariantMap& document, const docstore::EmitFunction& emitRow) {
            if (document.contains(QStringLiteral("parentRecord")))
                return;
            const QVariant value = document.value(QStringLiteral("values")).toMap().value(fieldID);
            if (value.typeId() != QMetaType::QVariantMap)
                return;
            const QVariantMap point = value.toMap();
            const auto longitude = coordinate(point.value(QStringLiteral("lon")));
            const auto latitude = coordinate(point.value(QStringLiteral("lat")));
            // The test asks whether both coordinates are present, not whether they differ from 0,
            // so longitude 0 with latitude 51.5 is indexed. Longitude comes first in the key.
            if (longitude && latitude)
                emitRow(QVariant::fromValue(docstore::GeoPointKey{*longitude, *latitude}), {});
        },
        kPointRule + u':' + fieldID);
    return view->createQuery();
}

std::optional<QVFormQueries::RecordList>
QVFormQueries::recordsForArea(const std::shared_ptr<QVForm>& form,
                              const docstore::GeoRect& rectangle)
{
    // No map field gives nullopt, whereas a failed query gives an empty list, the same as an area
    // without records.
    const auto field = form ? form->arrangeByLocationField() : nullptr;
    if (!field)
        return std::nullopt;
    const auto query = recordsQueryForLocationField(*form, field);
    const auto factory = form->factory();
    if (!query || !factory)
        return RecordList();
    query->setBoundingBox(rectangle);
    const auto rows = query->run();
    if (!rows)
        return RecordList();
    return recordsOfQueryRows(*factory, *rows, form);
}
