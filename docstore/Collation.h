#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtCore/QVariant>

namespace docstore {

// The order of view keys: JSON values collated as
//   null < false < true < numbers < strings < arrays < objects.
// Numbers compare by value whether stored as integers or doubles (1 == 1.0, and 64-bit integers
// beyond a double's precision stay exact). Strings use the Unicode Collation Algorithm with the
// root locale at tertiary strength ("a" < "A" < "á" < "b"). Arrays compare element by element, a
// shorter array first when it is a prefix of the other; objects compare their members in key
// order, key then value.
//
// Keys are stored in an encoded form whose plain byte order (memcmp, SQLite's BLOB order) is
// this collation, so the index can be range-scanned without a collation callback:
//   null 01, false 02, true 03,
//   number 04 + 8 bytes order-preserving IEEE double + integer remainder (02, or 01/03 + 8 bytes
//     for integers a double cannot hold exactly),
//   string 05 + ICU sort key (zero-terminated, no zero byte inside),
//   array 06 + members + 00, object 07 + (string key, value)… + 00.
// Every encoding is self-delimiting, so a prefix array sorts before its extensions.
class Collation
{
public:
    // The deepest nesting of arrays and objects a key may have (as for stored JSON). Deeper
    // members collate as null.
    static constexpr int kMaxDepth = 256;
    // False when `key` nests deeper than kMaxDepth; such keys are refused, not queried.
    static bool isWithinDepthLimit(const QVariant& key, int depth = 0);

    // <0, 0, >0. Values that are not JSON values compare as null.
    static int compare(const QVariant& a, const QVariant& b);
    static int compareStrings(const QString& a, const QString& b);

    // The memcmp-ordered encoding of a JSON value. With `upperBound`, an empty object that is
    // the last member of an array (or the whole key) becomes a byte above every encoding, so
    // [id, {}] as the upper end of a range covers every key starting with id.
    static QByteArray encodeKey(const QVariant& key, bool upperBound = false);
    static void appendKey(QByteArray& out, const QVariant& key, bool upperBound = false);

    // The leading bytes of an encoded key that identify its group at `groupLevel`: the first
    // `groupLevel` members of an array key (all of them when it has fewer), or the whole key.
    // Two keys fall in the same group exactly when these bytes are equal.
    static QByteArray groupPrefix(const QByteArray& encoded, int groupLevel);

    // The first `groupLevel` members of an array key; other keys unchanged.
    static QVariant groupKey(const QVariant& key, int groupLevel);

    // ICU root sort key of `text`, zero byte included.
    static QByteArray sortKey(const QString& text);
};

} // namespace docstore
