#pragma once

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QVariant>

// One entry of an option list: the label a menu shows (`name`), the value that is stored
// (`value`) and, where a list mixes kinds, what kind of entry it is (`type`, often empty).
struct QVNameValue
{
    QString name;
    QVariant value;
    QString type;

    static QVNameValue nameValue(const QString& name, const QVariant& value, const QString& type = {})
    {
        return QVNameValue{name, value, type};
    }

    // "name:…, value:…, type:…", an absent part reading "(null)".
    QString description() const;

    // The entries of two parallel lists, index by index (the shorter one decides the length).
    static QList<QVNameValue> listFromNames(const QStringList& names, const QVariantList& values);

    bool operator==(const QVNameValue& other) const
    {
        return name == other.name && value == other.value && type == other.type;
    }
};
