/*
 * Pairs labels with values into option entries and renders one entry as text.
 */
#include "utilities/QVNameValue.h"

#include <QtCore/QStringList>

#include <algorithm>

QList<QVNameValue> QVNameValue::listFromNames(const QStringList& names, const QVariantList& values)
{
    QList<QVNameValue> list;
    const qsizetype count = std::min(names.size(), values.size());
    list.reserve(count);
    for (qsizetype i = 0; i < count; ++i)
        list.append(QVNameValue{names[i], values[i], {}});
    return list;
}

QString QVNameValue::description() const
{
    const auto part = [](const QString& text) { return text.isNull() ? QStringLiteral("(null)") : text; };
    // This arg() fills the three places in one pass, so a "%2" inside a name stays as it is.
    return QStringLiteral("name:%1, value:%2, type:%3")
        .arg(part(name), part(value.isNull() ? QString() : value.toString()), part(type));
}
