/*
 * Picks the fields that order a form's records and reduces stored values to the parts they are
 * ordered by. The field list built from the form is what positions are then looked up in, with
 * fields matched by document identifier. A key value can be reached by field type or by path, and
 * both ways use the same helpers for dictionaries and lists. Nothing is kept between calls.
 */
#include "model/QVRecordKeys.h"

#include "model/QVField.h"
#include "model/QVForm.h"
#include "model/QVSortValue.h"

#include <algorithm>

namespace {

bool isListRecordKeys(const QVariant& value)
{
    return value.typeId() == QMetaType::QVariantList || value.typeId() == QMetaType::QStringList;
}

// A dictionary lacking the member gives an invalid value, while anything but a dictionary passes
// through unchanged.
QVariant memberRecordKeys(const QVariant& value, const QString& name)
{
    if (value.typeId() == QMetaType::QVariantMap)
        return value.toMap().value(name);
    return value;
}

QVariant firstEntry(const QVariant& value)
{
    if (!isListRecordKeys(value))
        return value;
    const QVariantList list = value.toList();
    return list.isEmpty() ? QVariant() : list.first();
}

} // namespace

// Repeats are kept: with A as group field and first sort field, then B, the list is A, A, B, and B
// is at position 2.
QVRecordKeys::FieldList QVRecordKeys::keyFields(QVForm& form)
{
    const auto formFields = form.fields();
    FieldList result;
    for (const auto& field :
         {form.groupField(), form.sortField1(), form.sortField2(), form.sortField3()})
        if (containsField(formFields, field))
            result.append(field);
    return result;
}

qsizetype QVRecordKeys::keyPosition(const FieldList& keyFields,
                                    const std::shared_ptr<QVField>& field)
{
    if (!field)
        return -1;
    // Comparing identifiers lets two objects of the same document match; the first match wins.
    for (qsizetype i = 0; i < keyFields.size(); ++i)
        if (keyFields[i] && keyFields[i]->documentID() == field->documentID())
            return i;
    return -1;
}

bool QVRecordKeys::containsField(const FieldList& fields, const std::shared_ptr<QVField>& field)
{
    return keyPosition(fields, field) >= 0;
}

QVariant QVRecordKeys::keyValue(const QString& fieldType, const QVariant& storedValue,
                                const QVariant& dateCreated, const QVariant& dateModified)
{
    QVariant value;
    if (fieldType == u"date_created")
        value = dateCreated;
    else if (fieldType == u"date_modified")
        value = dateModified;
    else if (fieldType == u"date" || fieldType == u"date_time" || fieldType == u"time")
        value = memberRecordKeys(storedValue, QStringLiteral("date"));
    else if (fieldType == u"contact")
        value = memberRecordKeys(storedValue, QStringLiteral("name"));
    else if (fieldType == u"location")
        value = memberRecordKeys(storedValue, QStringLiteral("title"));
    else if (fieldType == u"file")
        value = memberRecordKeys(firstEntry(storedValue), QStringLiteral("filename"));
    else
        value = storedValue;
    // Tested after the member is taken, so a contact whose name is only spaces also gives a null
    // key.
    if (isBlank(value))
        return {};
    // A key orders and titles its record by its start: a pasted text of millions of
    // characters is not carried whole into every row of the records views.
    if (value.typeId() == QMetaType::QString)
        return QVSortValue::orderingText(value.toString());
    return value;
}

// With fld-1 holding a list of titles A and B, "values.fld-1.title" gives A. A list reached by the
// last step is returned whole, and an empty path returns the root.
QVariant QVRecordKeys::valueAtKeyPath(const QVariant& root, QStringView path)
{
    QVariant current = root;
    for (const QStringView step : path.split(u'.', Qt::SkipEmptyParts)) {
        if (isListRecordKeys(current))
            current = firstEntry(current);
        current = memberRecordKeys(current, step.toString());
    }
    return current;
}

// Empty steps are not skipped here, so split the path without them to match the other overload.
QVariant QVRecordKeys::valueAtKeyPath(const QVariant& root, const QStringList& steps)
{
    QVariant current = root;
    for (const QString& step : steps) {
        if (isListRecordKeys(current))
            current = firstEntry(current);
        current = memberRecordKeys(current, step);
    }
    return current;
}

bool QVRecordKeys::isBlank(const QVariant& value)
{
    if (!value.isValid() || value.isNull())
        return true;
    if (value.typeId() != QMetaType::QString)
        return false;
    // Looked at in place: a long text ends the search at its first character.
    const QString text = value.toString();
    // True for an empty text too; numbers such as 0 never get here and are not blank.
    return std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.isSpace(); });
}
