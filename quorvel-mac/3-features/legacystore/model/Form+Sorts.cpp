/*
 * Turns the sort and group keys and directions stored on a form into fields and into the entries
 * that order record queries. Stored keys are resolved against the form's sortable or groupable
 * fields on each call, so a key that no longer fits yields no field. The entry builder reads the
 * directions first, then resolves the fields, then emits the group entry ahead of the sort slots.
 * Reading is not free of effects: a missing direction is written back to the form as "asc".
 */
#include "legacystore/model/Field.h"
#include "legacystore/model/Form.h"

#include <QtCore/QSet>

namespace legacy {

namespace {

// Counts every match instead of stopping at the first, because a key held by two fields is
// ambiguous and gives null, just as an unknown key does.
std::shared_ptr<Field> legacyFormOnlyFieldWithKey(const LegacyFieldList& fields, const QString& key)
{
    if (key.isEmpty())
        return nullptr;
    std::shared_ptr<Field> match;
    int matches = 0;
    for (const auto& field : fields) {
        if (field->primaryKey() == key) {
            match = field;
            ++matches;
        }
    }
    return matches == 1 ? match : nullptr;
}

QString legacyFormStoredDirection(Form& form, const QString& attribute)
{
    QString direction = form.value(attribute).toString();
    if (direction.isEmpty()) {
        direction = QStringLiteral("asc");
        form.setValue(attribute, direction);
    }
    return direction;
}

// The slot number picks the column, so a text field in slot 2 sorted "desc" gives sortName
// "sort_text_2" and sortColumn "sort_text_2 collate nocase desc".
QVariantMap legacyFormSortEntry(const Field& field, int slot, const QString& direction)
{
    static const QSet<QString> numberTypes = {QStringLiteral("number"), QStringLiteral("check_mark"),
                                              QStringLiteral("rating"), QStringLiteral("calc"),
                                              QStringLiteral("date"), QStringLiteral("date_time"),
                                              QStringLiteral("time")};
    const QString type = field.type();
    QString column;
    QString name;
    // Must come before the numberTypes test: that set also holds "calc" and would send a
    // calculation with return type 1 to the number column.
    if (type == u"calc" && field.formulaReturnType() == 1) {
        name = QStringLiteral("sort_text_%1").arg(slot);
        column = name + u' ';
    } else if (numberTypes.contains(type)) {
        name = QStringLiteral("sort_number_%1").arg(slot);
        column = name + u' ';
    } else if (type == u"date_created" || type == u"date_modified") {
        // These two types sort on a column named after the type itself, so the slot plays no part.
        name = type;
        column = name + u' ';
    } else {
        name = QStringLiteral("sort_text_%1").arg(slot);
        column = name + QStringLiteral(" collate nocase ");
    }
    QVariantMap entry;
    entry.insert(QStringLiteral("type"), type);
    entry.insert(QStringLiteral("sortColumn"), column + direction);
    entry.insert(QStringLiteral("sortDirection"), direction);
    entry.insert(QStringLiteral("sortName"), name);
    return entry;
}

} // namespace

std::shared_ptr<Field> Form::sortField(int slot)
{
    const QString key = value(QStringLiteral("sortField%1Id").arg(slot)).toString();
    if (key.isEmpty())
        return nullptr;
    return legacyFormOnlyFieldWithKey(sortableFields(), key);
}

std::shared_ptr<Field> Form::groupField()
{
    const QString key = groupFieldId();
    if (key.isEmpty())
        return nullptr;
    return legacyFormOnlyFieldWithKey(groupableFields(), key);
}

void Form::setSortField(int slot, const std::shared_ptr<Field>& field)
{
    // A null field becomes an empty key, which setKeyValue stores as a null value, so passing null
    // clears the slot.
    setKeyValue(QStringLiteral("sortField%1Id").arg(slot), field ? field->primaryKey() : QString());
}

void Form::setGroupField(const std::shared_ptr<Field>& field)
{
    setGroupFieldId(field ? field->primaryKey() : QString());
}

QList<QVariantMap> Form::sortFieldColumnNames()
{
    const QString groupDirection = legacyFormStoredDirection(*this, QStringLiteral("groupFieldDirection"));
    // Index 0 stays unused so that slots 1 to 3 index the arrays directly.
    QString directions[4];
    for (int slot = 1; slot <= 3; ++slot)
        directions[slot] =
            legacyFormStoredDirection(*this, QStringLiteral("sortField%1Direction").arg(slot));

    const auto group = groupField();
    std::shared_ptr<Field> sorts[4] = {nullptr, sortField1(), sortField2(), sortField3()};
    if (!sorts[1]) {
        const auto sortable = sortableFields();
        if (!sortable.isEmpty())
            sorts[1] = sortable.first();
    }

    QList<QVariantMap> entries;
    if (group) {
        static const QSet<QString> plainGroupTypes = {
            QStringLiteral("date"),       QStringLiteral("number"), QStringLiteral("time"),
            QStringLiteral("date_time"),  QStringLiteral("check_mark"), QStringLiteral("rating"),
            QStringLiteral("calc")};
        const QString column = plainGroupTypes.contains(group->type())
                                   ? QStringLiteral("group_text ")
                                   : QStringLiteral("group_text collate nocase ");
        QVariantMap entry;
        entry.insert(QStringLiteral("type"), group->type());
        entry.insert(QStringLiteral("sortColumn"), column + groupDirection);
        entry.insert(QStringLiteral("sortDirection"), groupDirection);
        entry.insert(QStringLiteral("sortName"), QStringLiteral("group_text"));
        entries.append(entry);
    }
    // Empty slots are skipped without renumbering: with fields in slots 1 and 3 only, the entries
    // still name the columns ending in 1 and 3.
    for (int slot = 1; slot <= 3; ++slot) {
        if (sorts[slot])
            entries.append(legacyFormSortEntry(*sorts[slot], slot, directions[slot]));
    }
    return entries;
}

QStringList Form::sortByFieldNames()
{
    QStringList names;
    for (int slot = 1; slot <= 3; ++slot) {
        if (const auto field = sortField(slot))
            names.append(field->name());
    }
    return names;
}

} // namespace legacy
