#pragma once

#include <QtCore/QList>
#include <QtCore/QVariant>
#include <QtCore/QVariantList>

// List cleaning helpers (class operations; any thread). Null-like entries are an absent or
// null value and the exact texts "(null)", "<null>" and ""; zero entries are numbers equal to
// 0 (false included; the text "0" is not one).
class MyArrayExtensions
{
public:
    MyArrayExtensions() = delete;

    // Without null-like entries; remaining texts trimmed of white space and line breaks at
    // both ends (a text of spaces only is kept, as the empty text); order kept.
    static QVariantList removeNullValues(const QVariantList& list);
    // As removeNullValues, also without zero entries.
    static QVariantList removeNullAndZeroValues(const QVariantList& list);
    // Without zero entries, nothing else changed.
    static QVariantList removeZeroValues(const QVariantList& list);

    // The positions, ascending and without repeats, of the first entry equal to each of
    // `objects`; objects not found add nothing.
    static QList<qsizetype> indexesOfObjects(const QVariantList& list, const QVariantList& objects);

    static bool isNullLike(const QVariant& value);
    static bool isZero(const QVariant& value);
};
