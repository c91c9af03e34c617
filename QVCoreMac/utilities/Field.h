#pragma once

#include <QtCore/QMap>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QVariantList>

// Field types as the previous major version knew them. Its stores have 23 field types: no
// script, signature or table fields, which came later.
class Field
{
public:
    Field() = delete;

    // Each table is built once, by whichever thread asks first (safely: the others wait), and
    // only read afterwards.

    // The 23 type keys in display order.
    static const QStringList& orderedFieldTypeKeys();
    // Type key to display name, localized once and kept for the process.
    static const QMap<QString, QString>& fieldTypeNames();
    // Type key to the ordered option keys that apply to a field of that type.
    static const QMap<QString, QStringList>& fieldTypeOptionsMap();
    // Type key to the field value property that holds its value ("textValue", …).
    static const QMap<QString, QString>& attributeNameFieldTypeMap();
    // Type key to the field_value column statements read and copy for it.
    static const QMap<QString, QString>& columnNameFieldTypeMap();
    // Type key to the prefix of the record's cached sort column ("sort_text_", "sort_number_").
    static const QMap<QString, QString>& sortColumnNameTypeMap();
    // Value property to its search operator codes (qlonglong) and, in parallel, their names.
    static const QMap<QString, QVariantList>& attributeNameOperatorsMap();
    static const QMap<QString, QStringList>& attributeNameOperatorNamesMap();
    // Field identifiers of imported foreign templates to type keys ("address" is not a type).
    static const QMap<QString, QString>& bentoFieldTypeMap();

    // One field's value property, field_value column and sort prefix, from its type and, for a
    // calculation, its formula result type (1 text, 2 date, anything else number). Empty where
    // the type has none; columnNameForType always names a column.
    static QString attributeNameForType(const QString& type, int formulaReturnType = 0);
    static QString columnNameForType(const QString& type, int formulaReturnType = 0);
    static QString sortColumnNameForType(const QString& type, int formulaReturnType = 0);
};
