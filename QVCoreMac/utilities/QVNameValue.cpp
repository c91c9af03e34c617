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
