#pragma once

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringView>
#include <QtCore/QVariant>

#include <memory>

class QVField;
class QVForm;

// The values that order a form's records, shared by the form's records view (which emits them
// as its row keys) and the record sorters (which read them from record objects), so that both
// put a record at the same place.
//
// Key positions: the group field, then sort fields 1, 2 and 3, each only when it is set and
// is one of the form's fields. An unset field contributes no member, so with sort fields 1 and
// 3 set, sort field 3 is at position 1.
class QVRecordKeys
{
public:
    QVRecordKeys() = delete;

    using FieldList = QList<std::shared_ptr<QVField>>;

    // The fields that take part in the key, in key order.
    static FieldList keyFields(QVForm& form);
    // The position of `field` among keyFields; -1 when it takes no part.
    static qsizetype keyPosition(const FieldList& keyFields, const std::shared_ptr<QVField>& field);
    // Whether `field` is one of `fields`, by document identifier; never for no field.
    static bool containsField(const FieldList& fields, const std::shared_ptr<QVField>& field);

    // A record's key value for a field of `fieldType`: the creation and modification dates for
    // those types, a date value's "date", a contact's "name", a location's "title", a file
    // list's first file name; the stored value otherwise. Null for a missing value and for a
    // text that is empty or white space only.
    static QVariant keyValue(const QString& fieldType, const QVariant& storedValue,
                             const QVariant& dateCreated, const QVariant& dateModified);

    // Reads a dotted path ("values.fld-1.title") leniently, the way key values are taken: a
    // step into a dictionary takes the member; a step into a list first takes its first entry;
    // a step into anything else keeps the value (a date stored as bare text stays that text).
    static QVariant valueAtKeyPath(const QVariant& root, QStringView path);
    // The same with the path already split at its dots (for reading many records).
    static QVariant valueAtKeyPath(const QVariant& root, const QStringList& steps);

    // Null, invalid, or a text that is empty once white space and line breaks are trimmed.
    static bool isBlank(const QVariant& value);
};
