#pragma once

#include <QtCore/QList>
#include <QtCore/QMap>
#include <QtCore/QString>
#include <QtCore/QStringList>

// The field type tables that the store's fields (QVField) and the previous major version's
// (::Field) share. That version knew every type but script, signature and table, one comparison
// fewer for text, and fewer field kinds of imported foreign templates; each table is read for
// one of the two catalogues. Every call builds its table afresh: callers keep what they need.
namespace qv::fieldtypes {

enum class Catalogue { PreviousVersion, Current };

// The type keys in display order.
QStringList orderedKeys(Catalogue catalogue);
// Type key to display name, translated now.
QMap<QString, QString> translatedNames(Catalogue catalogue);

// Type key to the value property that holds its value ("textValue", "numberValue",
// "dateValue", "booleanValue", "locationValue"); types without a searchable value have none.
QMap<QString, QString> valueAttributes(Catalogue catalogue);
// The value property of a field of `type`; a computed field (a calculation, and in the current
// catalogue a script) by its result type: 1 text, 2 date, anything else number.
QString valueAttributeForType(Catalogue catalogue, const QString& type, qint64 formulaReturnType);

// Value property (and "dateCreated", "dateModified") to the comparison codes a search rule
// offers, and to their translated names in the same order.
QMap<QString, QList<int>> comparisonCodes(Catalogue catalogue);
QMap<QString, QStringList> translatedComparisonNames(Catalogue catalogue);

// Field type identifiers of imported foreign templates to type keys ("address" is not a type:
// it asks the importer to gather an address of its own).
QMap<QString, QString> bentoFieldTypes(Catalogue catalogue);

} // namespace qv::fieldtypes
