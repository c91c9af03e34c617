/*
 * Filters lists of variants and finds positions in them. The three removal methods are one pass of
 * cleaned with different switches, testing entries with isZero and isNullLike and building a new
 * list. The argument is left unchanged.
 */
#include "utilities/MyArrayExtensions.h"

#include "utilities/StringExtensions.h"

#include <algorithm>

bool MyArrayExtensions::isNullLike(const QVariant& value)
{
    if (!value.isValid() || value.isNull())
        return true;
    // Only text can still be null-like from here; a valid number 0 is not.
    if (value.typeId() != QMetaType::QString)
        return false;
    const QString text = value.toString();
    return text.isEmpty() || text == QLatin1String("(null)") || text == QLatin1String("<null>");
}

bool MyArrayExtensions::isZero(const QVariant& value)
{
    return StringExtensions::isNumber(value) && value.toDouble() == 0.0;
}

namespace {

QVariantList cleaned(const QVariantList& list, bool dropNulls, bool dropZeros)
{
    QVariantList result;
    result.reserve(list.size());
    for (const QVariant& value : list) {
        if (dropZeros && MyArrayExtensions::isZero(value))
            continue;
        // Without null removal texts pass untrimmed: [" a ", "", 0] becomes [" a ", ""], while
        // dropping both kinds gives ["a"].
        if (!dropNulls) {
            result.append(value);
            continue;
        }
        if (MyArrayExtensions::isNullLike(value))
            continue;
        if (value.typeId() == QMetaType::QString)
            result.append(value.toString().trimmed());
        else
            result.append(value);
    }
    return result;
}

} // namespace

QVariantList MyArrayExtensions::removeNullValues(const QVariantList& list)
{
    return cleaned(list, true, false);
}

QVariantList MyArrayExtensions::removeNullAndZeroValues(const QVariantList& list)
{
    return cleaned(list, true, true);
}

QVariantList MyArrayExtensions::removeZeroValues(const QVariantList& list)
{
    return cleaned(list, false, true);
}

QList<qsizetype> MyArrayExtensions::indexesOfObjects(const QVariantList& list,
                                                     const QVariantList& objects)
{
    QList<qsizetype> indexes;
    for (const QVariant& object : objects) {
        // For list [a, b, a] and objects [b, a, a] this finds 1, 0 and 0 again; the repeat is
        // skipped and sorting gives [0, 1].
        const qsizetype at = list.indexOf(object);
        if (at >= 0 && !indexes.contains(at))
            indexes.append(at);
    }
    std::sort(indexes.begin(), indexes.end());
    return indexes;
}
