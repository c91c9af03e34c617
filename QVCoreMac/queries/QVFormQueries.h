#pragma once

#include "model/QVSectionTitles.h"
#include "queries/QVSortDescriptor.h"

#include <QtCore/QDateTime>
#include <QtCore/QList>
#include <QtCore/QMap>
#include <QtCore/QString>
#include <QtCore/QVariant>
#include <QtCore/QVariantList>
#include <QtCore/QVariantMap>

#include <unicode/locid.h>

#include <memory>
#include <optional>

namespace docstore {
class Query;
struct GeoRect;
} // namespace docstore

class QVField;
class QVForm;
class QVFormEntry;

// The record-query operations of a form: its sort order, aggregate summaries and section
// titles. They live here, beside the record lists that use them, rather than on QVForm
// itself, because the model library must not depend on the queries library; each takes the
// form as its first argument. Widget-free; used on the form's thread.
//
// The implementation is split by concern: QVFormQueries+SortOrder.cpp,
// QVFormQueries+Aggregates.cpp, QVFormQueries+SectionTitles.cpp.
class QVFormQueries
{
public:
    QVFormQueries() = delete;

    using FieldPtr = std::shared_ptr<QVField>;

    // --- Sort order ---
    // Records view rows ("key[n]" at the field's key position, QVRecordKeys) for key format
    // 0; records ("values.<field>", with ".date", ".title", ".name", ".filename", or
    // "dateCreated" / "dateModified" by type) for any other format.
    enum KeyFormat
    {
        RowKeyFormat = 0,
        RecordKeyFormat = 1,
    };
    // The group field's descriptor first, then sort fields 1, 2 and 3, each only when it is
    // one of the form's fields. A direction sorts descending only when it is "desc" (case and
    // surrounding blanks ignored); "asc", empty and none sort ascending.
    static QList<QVSortDescriptor>
    sortDescriptorsWithKeyFormat(QVForm& form, int keyFormat, const FieldPtr& sortField1,
                                 const FieldPtr& sortField2, const FieldPtr& sortField3,
                                 const FieldPtr& groupField, const QString& groupFieldDirection,
                                 const QString& sortField1Direction,
                                 const QString& sortField2Direction,
                                 const QString& sortField3Direction);
    // The same with the form's own group and sort fields and directions.
    static QList<QVSortDescriptor> sortDescriptorsForForm(QVForm& form, int keyFormat);
    // The descriptor of one field by its type; `position` is its member in the row key.
    static QVSortDescriptor descriptorForField(const QVField& field, int keyFormat,
                                               qsizetype position, bool ascending);
    static QVSortDescriptor filesSortDescriptorWithKey(const QString& key, bool ascending);
    static QVSortDescriptor photosSortDescriptorWithKey(const QString& key, bool ascending);
    static bool isAscendingDirection(const QString& direction);

    // --- Aggregates ---
    // Records are record models (docstore::ModelPtr holding a QVFormEntry), read at
    // "mutableValues.<field>", or row entries of the records view (dictionaries), read at
    // "cfv" for the form's calculation field and at the field's identifier otherwise.
    // `calculationType` is "sum" (also "total" and none), "avg", "min", "max" or "count", in any
    // case. Count counts every non-empty value; the others use the values that read as
    // numbers and give none when there is no such value. None for an unknown type (logged).
    static std::optional<double> computeAggregateResult(QVForm& form, const FieldPtr& field,
                                                        const QString& calculationType,
                                                        const QVariantList& records);
    // The aggregate as display text in the field's number format, optionally inside its
    // label ("Total: %1", with the field's name "Total (%1): %2"). None without a field, for
    // an unknown type, and when there is no aggregate to show.
    static std::optional<QString> calculationDisplay(QVForm& form, const FieldPtr& calcField,
                                                     const QString& calcType,
                                                     bool includeFieldName,
                                                     bool includeCalcTypeLabel,
                                                     const QVariantList& records);
    // The labelled text of the field's own calculation type (else the form's); a missing field
    // stands for the form's calculation field.
    static std::optional<QString> calculationDisplay(QVForm& form, const FieldPtr& calcField,
                                                     bool includeFieldName,
                                                     const QVariantList& records);
    // Normalised aggregate type: "sum", "avg", "min", "max", "count"; empty for an unknown one.
    static QString normalizedCalculationType(const QString& calculationType);
    // Record models as list entries for the operations above.
    static QVariantList recordEntries(const QList<std::shared_ptr<QVFormEntry>>& records);

    // --- Join, location and date queries (QVFormQueries+Joins.cpp, +Locations.cpp,
    // +Dates.cpp) ---
    // Each is a view of the form's own records (table sub-records never appear), defined anew
    // on every request: the definition costs nothing while its version is unchanged, and a
    // change of the field, its type or the key rule rebuilds the index. Records come back as
    // models with their `form` set to this form.
    using RecordList = QList<std::shared_ptr<QVFormEntry>>;
    // A query of the join view of `joinField` (QVJoinView: "fk-records-<field>"); null without
    // a database or field.
    static std::unique_ptr<docstore::Query> recordsQueryForJoinField(QVForm& form,
                                                                     const FieldPtr& joinField);
    // The form's records whose join key of `joinField` (one of its fields) equals the key of
    // `value`: text without regard to case, dates by calendar day, numbers by value. Sorted by
    // the join field's form's group and sort fields. Empty when the value has no key (blank
    // text, nothing) or the query fails.
    static RecordList recordsForJoinValue(const std::shared_ptr<QVForm>& form,
                                          const QVariant& value, const FieldPtr& joinField);
    // A query of the form's location view ("records-by-geo-<form>"), keyed by the point of
    // `locationField`'s value (x "lon", y "lat"); null without a field or database. Every
    // numeric point is indexed, the equator and the prime meridian included.
    static std::unique_ptr<docstore::Query>
    recordsQueryForLocationField(QVForm& form, const FieldPtr& locationField);
    // The records whose point by the form's map field (`arrangeByLocationField`) lies in the
    // rectangle, its edges included, in index order. None when the form has no map field.
    static std::optional<RecordList> recordsForArea(const std::shared_ptr<QVForm>& form,
                                                    const docstore::GeoRect& rectangle);
    // A query of the form's date view ("records-by-date-<form>"), keyed by the record's date
    // of `dateField` (a date or date-and-time value, the creation or modification date, or a
    // calculation's date result) as stored date text, reduced by counting.
    static std::unique_ptr<docstore::Query> recordsQueryForDateField(QVForm& form,
                                                                     const FieldPtr& dateField);
    // Noon of each day (current calendar and time zone) to the records dated that day by the
    // form's calendar field (`arrangeByDateField`), in time order, from `start` and up to `end`
    // (both included; an invalid date leaves that side open). Empty without a calendar field
    // or when the query fails. Values are read afresh from the stored documents.
    static QMap<QDateTime, RecordList> recordsGroupedByDayForDateRange(
        const std::shared_ptr<QVForm>& form, const QDateTime& start, const QDateTime& end);

    // --- Section titles ---
    // What the title rules need of the group or sort field.
    using TitleField = QVSectionTitles::TitleField;
    // The view-side rule: the section title ("st") and side-index entry ("iv") of a records
    // view key value. With a group field the title comes from the group field's key value,
    // else from sort field 1's. Patterns are date format patterns (titleDatePattern and
    // sideIndexDatePattern).
    static QVariantMap sectionTitleAndIndexForSortFieldType(
        const TitleField& sortField, const std::optional<TitleField>& groupField,
        const QVariant& value, const QString& datePattern, const QString& sideIndexDatePattern,
        const icu::Locale& locale);
    // The locale's month-and-year pattern (skeleton "MMMMyyyy", "-" written as a blank) and
    // its two-digit month-and-year pattern (skeleton "MMyy").
    static QString titleDatePattern(const icu::Locale& locale);
    static QString sideIndexDatePattern(const icu::Locale& locale);
    // The index letter of a text: its first user-perceived character without diacritics or
    // width, "Œ" as "O", Latin letters in ASCII, upper-cased. Empty for the empty text.
    static QString letterOfText(const QString& text, const icu::Locale& locale);
};

// The record-side rule of section titles, an operation of QVFormEntry kept here for the same
// reason as QVFormQueries.
class QVFormEntryQueries
{
public:
    QVFormEntryQueries() = delete;

    // The record's section title under the form's group field (else sort field 1), from the
    // same key value the records view emits for it, by the same rules as the view-side rule.
    // Cached in the record's `sectionTitle` and returned from there while the form is not
    // rebuilding its records view.
    static QString sectionTitleForSortField(QVFormEntry& record,
                                            const std::shared_ptr<QVField>& sortField,
                                            const std::shared_ptr<QVField>& groupField,
                                            const QString& datePattern, const icu::Locale& locale);

    // The same rule with what it reads of the fields worked out once, for a list of records.
    struct TitleRule
    {
        TitleRule(const std::shared_ptr<QVField>& sortField,
                  const std::shared_ptr<QVField>& groupField, QString datePattern,
                  icu::Locale locale);
        QString fieldID; // empty without a title field: every title is "#"
        QString fieldType;
        QVSectionTitles::TitleField titleField;
        bool grouped = false;
        QString datePattern;
        icu::Locale locale;
    };
    // `rebuilding`: whether the record's form is rebuilding its records view (a cached title
    // is then computed afresh).
    static QString sectionTitle(QVFormEntry& record, const TitleRule& rule, bool rebuilding);
};
