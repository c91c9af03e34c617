/*
 * Translates a form's group and sort fields into sort descriptors, which say where to find a value
 * and how to compare it. sortDescriptorsForForm reads the form's settings,
 * sortDescriptorsWithKeyFormat drops fields the form does not contain and numbers the rest, and
 * descriptorForField picks path and comparison by field type. The key format must suit the data
 * being sorted: view rows are read by position in their key, records by a path to the field.
 */
#include "queries/QVFormQueries.h"

#include "model/QVField.h"
#include "model/QVForm.h"
#include "model/QVRecordKeys.h"

namespace {

bool isOneOf(const QString& type, std::initializer_list<const char*> types)
{
    for (const char* candidate : types)
        if (type == QLatin1String(candidate))
            return true;
    return false;
}

} // namespace

// The group field and the sort fields use the same table: the records view emits the same
// key value for either (a date field's "date" included), so a group field of a date type
// sorts by its date, not as a dictionary.
QVSortDescriptor QVFormQueries::descriptorForField(const QVField& field, int keyFormat,
                                                   qsizetype position, bool ascending)
{
    const QString type = field.fieldType();
    const QString valuesKey = QStringLiteral("values.") + field.documentID();
    // A type that matches no branch below, such as plain text, keeps the descriptor's default
    // comparison and the bare "values.<id>" path.
    QVSortDescriptor d;
    d.ascending = ascending;
    QString recordKey = valuesKey;
    if (isOneOf(type, {"check_mark", "number", "calc", "script", "rating", "draw", "signature"})) {
        d.comparison = QVSortComparison::Numeric;
    } else if (type == u"date_created" || type == u"date_modified") {
        // Stored date texts; in rows they sit in the key like any other member.
        d.comparison = keyFormat == QVFormQueries::RowKeyFormat ? QVSortComparison::Numeric
                                                                : QVSortComparison::Date;
        // These two dates belong to the record itself, so the path replaces the "values." one
        // instead of extending it.
        recordKey = type == u"date_created" ? QStringLiteral("dateCreated")
                                            : QStringLiteral("dateModified");
    } else if (isOneOf(type, {"date", "date_time", "time"})) {
        // The value of these types is a dictionary, so in a record the path goes one step further:
        // a field with ID abc is read at "values.abc.date".
        d.comparison = QVSortComparison::Date;
        recordKey += QStringLiteral(".date");
    } else if (type == u"location") {
        recordKey += QStringLiteral(".title");
    } else if (type == u"contact") {
        recordKey += QStringLiteral(".name");
    } else if (type == u"file") {
        d.comparison = QVSortComparison::File;
        recordKey += QStringLiteral(".filename");
    } else if (type == u"photo") {
        d.comparison = QVSortComparison::Photo;
    }
    // In row format the record path built above is dropped, since the key already holds the value
    // itself: the field at position 1 is read at "key[1]" whatever its type. Any format other than
    // RowKeyFormat is treated as the record format.
    d.keyPath = keyFormat == QVFormQueries::RowKeyFormat ? QStringLiteral("key[%1]").arg(position)
                                                         : recordKey;
    return d;
}

bool QVFormQueries::isAscendingDirection(const QString& direction)
{
    // Only "asc" sorts ascending; a missing, empty or unknown direction sorts descending, as
    // stored forms and templates expect.
    return direction == QLatin1String("asc");
}

QList<QVSortDescriptor> QVFormQueries::sortDescriptorsWithKeyFormat(
    QVForm& form, int keyFormat, const FieldPtr& sortField1, const FieldPtr& sortField2,
    const FieldPtr& sortField3, const FieldPtr& groupField, const QString& groupFieldDirection,
    const QString& sortField1Direction, const QString& sortField2Direction,
    const QString& sortField3Direction)
{
    const auto formFields = form.fields();
    // The order of this array settles the positions in the row key, so it has to agree with the
    // order in which the records view puts the fields into its key.
    const std::pair<FieldPtr, QString> ordered[] = {{groupField, groupFieldDirection},
                                                    {sortField1, sortField1Direction},
                                                    {sortField2, sortField2Direction},
                                                    {sortField3, sortField3Direction}};
    QList<QVSortDescriptor> result;
    // The position is the number of descriptors made so far, so a field that is left out leaves no
    // gap. With a group field and sort field 1 these get key[0] and key[1]; without the group
    // field, sort field 1 moves up to key[0].
    for (const auto& [field, direction] : ordered)
        if (QVRecordKeys::containsField(formFields, field))
            result.append(descriptorForField(*field, keyFormat, result.size(),
                                             isAscendingDirection(direction)));
    return result;
}

QList<QVSortDescriptor> QVFormQueries::sortDescriptorsForForm(QVForm& form, int keyFormat)
{
    return sortDescriptorsWithKeyFormat(form, keyFormat, form.sortField1(), form.sortField2(),
                                        form.sortField3(), form.groupField(),
                                        form.groupFieldDirection(), form.sortField1Direction(),
                                        form.sortField2Direction(), form.sortField3Direction());
}

QVSortDescriptor QVFormQueries::filesSortDescriptorWithKey(const QString& key, bool ascending)
{
    // The key is used as the path just as given, with no ".filename" added, so the caller passes
    // the full path to the value.
    return {key, ascending, QVSortComparison::File};
}

QVSortDescriptor QVFormQueries::photosSortDescriptorWithKey(const QString& key, bool ascending)
{
    return {key, ascending, QVSortComparison::Photo};
}
