#pragma once

#include "utilities/QVPredicate.h"

#include <QtCore/QList>
#include <QtCore/QMap>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QVariantList>

#include <optional>

// Text and list operations of `Utilities` (class operations; any thread). See
// UtilitiesIdentifiers for how `Utilities` takes these in.
class UtilitiesStrings
{
public:
    UtilitiesStrings() = delete;

    // True when an element equals `text` in the file-browser order of the current locale:
    // case-insensitive, digits compared as numbers ("File 7" equals "file 07").
    static bool arrayContainsString(const QStringList& array, const QString& text);

    // Each element's floating-point value: a number by value, a text by its leading number
    // (0 when it has none), anything else 0.
    static QList<double> convertStringArrayToNumberArray(const QVariantList& array);

    // The list dealt into `columns` lists: column i gets the elements i, i + n, i + 2n, …
    // (7 elements in 3 columns: [0, 3, 6], [1, 4], [2, 5]). Empty for a column count below 1.
    static QList<QVariantList> splitArrayVertical(const QVariantList& array, qsizetype columns);

    // True when every delimiter of `pairs` (opening character → closing character, one
    // character each; a pair of one character with itself is a quote) is closed in the right
    // order. White space and every other character are ignored; the empty text is balanced.
    static bool stringHasBalancedDelimiters(const QString& text,
                                            const QMap<QString, QString>& pairs);

    // The rules without those that have no value: a rule keeps when its constant is present
    // and not a text, or a text that is not blank, or its operator needs no value (6 is
    // today, 7 is not empty, 10 is empty). Groups keep their type and the order of what
    // remains; a group left empty disappears, and so does a rule without a value, so the
    // result may be none.
    static std::optional<QVPredicate>
    stripPredicateOfNonValueRules(const std::optional<QVPredicate>& predicate);
    // The same test for one rule, shared with the rule matcher.
    static bool comparisonHasValue(const QVPredicate& rule);
};
