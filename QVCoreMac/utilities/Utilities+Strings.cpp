/*
 * Stateless helpers that search, convert and deal out lists, check text for balanced delimiters,
 * and prune filter rules. The delimiter check reads text one code point at a time and keeps a
 * stack of the closers it still expects. The pruning walks a predicate tree recursively and lets a
 * single-rule test decide which leaves stay.
 */
#include "utilities/Utilities+Strings.h"

#include "utilities/StringExtensions.h"

#include <algorithm>

bool UtilitiesStrings::arrayContainsString(const QStringList& array, const QString& text)
{
    return std::any_of(array.begin(), array.end(), [&](const QString& element) {
        return StringExtensions::localizedStandardCompare(element, text) == 0;
    });
}

QList<double> UtilitiesStrings::convertStringArrayToNumberArray(const QVariantList& array)
{
    QList<double> numbers;
    numbers.reserve(array.size());
    for (const QVariant& value : array)
        numbers.append(StringExtensions::doubleValue(value));
    return numbers;
}

QList<QVariantList> UtilitiesStrings::splitArrayVertical(const QVariantList& array,
                                                         qsizetype columns)
{
    QList<QVariantList> result;
    if (columns < 1)
        return result;
    // All the columns exist up front, so 2 elements in 3 columns still give three lists, the last
    // one empty.
    result.resize(columns);
    for (qsizetype i = 0; i < array.size(); ++i)
        result[i % columns].append(array.at(i));
    return result;
}

namespace {

// The code point at `at` as a text (one or two UTF-16 units), so a delimiter outside the BMP
// is never split.
QString characterAt(const QString& text, qsizetype at)
{
    // The bound check lets a high surrogate at the very end pass as a single unit; `at` itself
    // must lie inside the text.
    if (text.at(at).isHighSurrogate() && at + 1 < text.size() && text.at(at + 1).isLowSurrogate())
        return text.mid(at, 2);
    return text.mid(at, 1);
}

} // namespace

bool UtilitiesStrings::stringHasBalancedDelimiters(const QString& text,
                                                   const QMap<QString, QString>& pairs)
{
    if (text.trimmed().isEmpty())
        return true;
    QStringList closers = pairs.values();
    QStringList expected; // the stack of closers still owed
    for (qsizetype at = 0; at < text.size();) {
        const QString c = characterAt(text, at);
        at += c.size();
        // Closers are tested before openers because a quote is both: its second occurrence must
        // pop the stack, not push again. With round and square pairs, "(]" fails here, since ")"
        // is on top and "]" opens nothing.
        if (closers.contains(c)) {
            if (!expected.isEmpty() && expected.last() == c)
                expected.removeLast();
            else if (pairs.value(c) == c)
                expected.append(c); // a quote that opens
            else
                return false;
        } else if (pairs.contains(c)) {
            expected.append(pairs.value(c));
        }
    }
    return expected.isEmpty();
}

bool UtilitiesStrings::comparisonHasValue(const QVPredicate& rule)
{
    switch (rule.predicateOperatorType()) {
    case QVPredicate::IsToday:
    case QVPredicate::IsNotEmpty:
    case QVPredicate::IsEmpty:
        return true;
    default:
        break;
    }
    const QVariant& value = rule.constantValue();
    if (!rule.hasConstantValue())
        return false;
    // A constant that is not text counts as a value even when it is 0 or false.
    if (value.typeId() != QMetaType::QString)
        return true;
    return StringExtensions::isNotEmptyString(value.toString());
}

std::optional<QVPredicate>
UtilitiesStrings::stripPredicateOfNonValueRules(const std::optional<QVPredicate>& predicate)
{
    if (!predicate)
        return std::nullopt;
    if (predicate->isComparison()) {
        if (comparisonHasValue(*predicate))
            return predicate;
        return std::nullopt;
    }
    QList<QVPredicate> kept;
    for (const QVPredicate& child : predicate->subpredicates()) {
        if (auto stripped = stripPredicateOfNonValueRules(child))
            kept.append(std::move(*stripped));
    }
    // Returning none lets the parent drop this group too, so emptiness travels up the tree. A
    // group that had no children to begin with also vanishes.
    if (kept.isEmpty())
        return std::nullopt;
    // A group left with one child stays a group, which preserves the meaning of its type.
    return QVPredicate::compound(predicate->compoundPredicateType(), std::move(kept));
}
