/*
 * Finds the records of a form whose join field holds a given value, through one indexed view per
 * field. Values become keys in keyForValueInZone(), which serves both the view's map function and
 * the lookup, so equal values meet at the same key; the two sides must not be changed separately.
 * recordsForJoinValue() makes the key, defines the view, queries for exactly that key and turns
 * the rows into records.
 */
#include "model/QVJoinView.h"

#include "model/QVField.h"
#include "model/QVForm.h"
#include "model/QVFormEntry.h"
#include "model/QueryRowRecords.h"
#include "utilities/IcuSupport.h"
#include "utilities/StringExtensions.h"
#include "utilities/Utilities+Identifiers.h"

#include "docstore/Database.h"
#include "docstore/Query.h"
#include "docstore/View.h"
#include "docstore/model/JSONDate.h"
#include "docstore/model/ModelFactory.h"

#include <unicode/gregocal.h>
#include <unicode/timezone.h>

namespace {

// Bumped whenever the rule that turns values into keys changes.
const QString kKeyRule = QStringLiteral("join-key-2");
const QString kValuesJoinView = QStringLiteral("values");
const QString kParentRecordJoinView = QStringLiteral("parentRecord");

bool isDateType(const QString& fieldType)
{
    return fieldType == u"date" || fieldType == u"date_time";
}

// "yyyy-MM-dd" of the date's calendar day in the zone `zoneID`.
QString dayText(const QDateTime& date, const QString& zoneID)
{
    std::unique_ptr<icu::TimeZone> zone(
        icu::TimeZone::createTimeZone(IcuSupport::toUnicode(zoneID)));
    UErrorCode status = U_ZERO_ERROR;
    // The calendar takes ownership of the zone, hence release(); keeping the unique_ptr's hold
    // would delete it twice.
    icu::GregorianCalendar calendar(zone.release(), status);
    calendar.setTime(IcuSupport::toUDate(date), status);
    // The extended year runs on through zero and below, so no separate era is needed to tell years
    // apart.
    const int year = calendar.get(UCAL_EXTENDED_YEAR, status);
    // ICU counts months from 0, so January arrives as 0 and becomes 1.
    const int month = calendar.get(UCAL_MONTH, status) + 1;
    const int day = calendar.get(UCAL_DATE, status);
    // One check at the end is enough, as ICU calls do nothing once the status holds a failure.
    if (U_FAILURE(status))
        return {};
    return QStringLiteral("%1-%2-%3")
        .arg(year, 4, 10, QChar(u'0'))
        .arg(month, 2, 10, QChar(u'0'))
        .arg(day, 2, 10, QChar(u'0'));
}

// Gives the key for a value, or none if the value cannot be joined on. The value's own type is
// tried first, so text in a date field is keyed as text; the field type matters only for what is
// neither text nor a number.
std::optional<QVariant> keyForValueInZone(const QVariant& value, const QString& fieldType,
                                          const QString& zoneID)
{
    if (value.typeId() == QMetaType::QString) {
        const QString text = value.toString();
        // Trimming serves only this test. The key keeps outer spaces, while case folding makes
        // "ANN" and "ann" both "ann".
        if (text.trimmed().isEmpty())
            return std::nullopt;
        return QVariant(text.toCaseFolded());
    }
    // Booleans are kept out so that true does not match the number 1. Whole and fractional types
    // become double, so 5 and 5.0 share a key.
    if (value.typeId() != QMetaType::Bool && StringExtensions::isNumber(value))
        return QVariant(value.toDouble());
    if (!isDateType(fieldType))
        return std::nullopt;
    // Accepts the stored form, a map with a "date" text, and a QDateTime in memory; both reduce to
    // the calendar day, so the time of day plays no part in a match.
    QDateTime date;
    if (value.typeId() == QMetaType::QVariantMap)
        date = docstore::JSONDate::fromText(value.toMap().value(QStringLiteral("date")).toString());
    else if (value.typeId() == QMetaType::QDateTime)
        date = value.toDateTime();
    if (!date.isValid())
        return std::nullopt;
    const QString day = dayText(date, zoneID);
    return day.isEmpty() ? std::nullopt : std::optional<QVariant>(day);
}

} // namespace

QString QVJoinView::viewName(const QString& fieldID)
{
    return QStringLiteral("fk-records-") + fieldID;
}

QString QVJoinView::version(const QVField& joinField)
{
    QString zone;
    // Only date keys depend on the zone, so a change of time zone alters the version for date
    // fields and leaves the others as they were.
    if (isDateType(joinField.fieldType()))
        zone = IcuSupport::currentTimeZoneID();
    return UtilitiesIdentifiers::stringToSHA1(QStringList{joinField.documentID(), joinField.fieldType(),
                                               kKeyRule, zone}
                                       .join(u'\n'));
}

std::optional<QVariant> QVJoinView::keyForValue(const QVariant& value, const QString& fieldType)
{
    return keyForValueInZone(value, fieldType, IcuSupport::currentTimeZoneID());
}

std::shared_ptr<docstore::View> QVJoinView::defineView(QVForm& form, const QVField& joinField)
{
    const auto database = form.database();
    if (!database || joinField.documentID().isEmpty())
        return nullptr;
    const auto view = database->view(viewName(joinField.documentID()));
    if (!view)
        return nullptr;
    const QString fieldID = joinField.documentID();
    const QString fieldType = joinField.fieldType();
    // The zone is captured with the definition: the map and the lookups that follow it agree,
    // and the version names it.
    const QString zoneID = isDateType(fieldType) ? IcuSupport::currentTimeZoneID() : QString();
    view->setDocumentType(form.documentID());
    // The captures are copies, so the function does not rely on `form` or `joinField` outliving
    // this call.
    view->setMap(
        [fieldID, fieldType, zoneID](const QVariantMap& document,
                                     const docstore::EmitFunction& emitRow) {
            // The presence of the key is enough to leave a document out, whatever its value.
            if (document.contains(kParentRecordJoinView))
                return;
            const QVariant value = document.value(kValuesJoinView).toMap().value(fieldID);
            if (const auto key = keyForValueInZone(value, fieldType, zoneID))
                emitRow(*key, {});
        },
        version(joinField));
    return view;
}

QList<std::shared_ptr<QVFormEntry>>
QVJoinView::recordsForJoinValue(const std::shared_ptr<QVForm>& form, const QVariant& value,
                                const QVField& joinField)
{
    QList<std::shared_ptr<QVFormEntry>> records;
    if (!form)
        return records;
    const auto key = keyForValue(value, joinField.fieldType());
    // A value without a key ends the search before any view is defined.
    const auto view = key ? defineView(*form, joinField) : nullptr;
    const auto factory = form->factory();
    if (!view || !factory)
        return records;
    const auto query = view->createQuery();
    // Equal start and end keys narrow the range to this one key.
    query->setStartKey(*key);
    query->setEndKey(*key);
    query->setMapOnly(true);
    const auto rows = query->run();
    // A failed query gives an empty list, which callers cannot tell from no match.
    if (!rows)
        return records;
    return recordsOfQueryRows(*factory, *rows, form);
}
