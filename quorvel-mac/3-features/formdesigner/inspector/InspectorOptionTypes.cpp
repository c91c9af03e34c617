/*
 * Builds the menu entries for aggregates and capitalisation modes, and converts between a stored
 * key and its shown label. The lists and the converters read the same QVConstants tables, so a
 * menu choice can be turned back into its key. Aggregates are matched by position in two parallel
 * lists, capitalisation modes through one map per direction. Input that is null or has no match
 * gives an invalid QVariant, not the original text.
 */
#include "formdesigner/inspector/InspectorOptionTypes.h"

#include "utilities/QVConstants.h"

#include <algorithm>

QList<CalcType> CalcType::allCalcTypes()
{
    const QStringList& keys = QVConstants::aggregateFunctions();
    const QStringList& labels = QVConstants::aggregateFunctionNames();
    QList<CalcType> list;
    // The shorter list sets the length: 5 keys with 4 labels give 4 entries, and neither list is
    // read past its end.
    for (qsizetype i = 0; i < std::min(keys.size(), labels.size()); ++i)
        list.append(CalcType{labels[i], keys[i]});
    return list;
}

QList<AutoCapType> AutoCapType::allCapitalizationTypes()
{
    QList<AutoCapType> list;
    // A key missing from the label map still gets an entry, with an empty label, because value()
    // falls back to a default QString.
    for (const QString& key : QVConstants::autoCapValues())
        list.append(AutoCapType{QVConstants::autoCapLabels().value(key), key});
    return list;
}

namespace {

// The entry of `to` at the position of `text` in `from`; nothing when it is not there.
QVariant mapped(const QVariant& value, const QStringList& from, const QStringList& to)
{
    if (value.isNull() || !value.isValid())
        return {};
    const QString text = value.toString();
    if (text.isEmpty())
        return {};
    // The first match counts, so the order and length of both lists must agree for a key to come
    // back unchanged.
    const qsizetype index = from.indexOf(text);
    if (index < 0 || index >= to.size())
        return {};
    return to[index];
}

} // namespace

QVariant CalcTypeTransformer::transformedValue(const QVariant& value) const
{
    return mapped(value, QVConstants::aggregateFunctions(), QVConstants::aggregateFunctionNames());
}

QVariant CalcTypeTransformer::reverseTransformedValue(const QVariant& value) const
{
    return mapped(value, QVConstants::aggregateFunctionNames(), QVConstants::aggregateFunctions());
}

QVariant AutoCapsValueTransformer::transformedValue(const QVariant& value) const
{
    if (value.isNull() || !value.isValid())
        return {};
    const auto& labels = QVConstants::autoCapLabels();
    // A lookup by iterator tells a missing key from a key whose label is empty; only the missing
    // one gives an invalid result.
    const auto it = labels.constFind(value.toString());
    return it == labels.cend() ? QVariant() : QVariant(*it);
}

QVariant AutoCapsValueTransformer::reverseTransformedValue(const QVariant& value) const
{
    if (value.isNull() || !value.isValid())
        return {};
    // A menu hands over its entry; a binding of a plain text control hands over the label.
    const QString label = value.canConvert<AutoCapType>() && value.metaType() == QMetaType::fromType<AutoCapType>()
                              ? value.value<AutoCapType>().value
                              : value.toString();
    const auto& keys = QVConstants::autoCapValuesFromLabels();
    const auto it = keys.constFind(label);
    return it == keys.cend() ? QVariant() : QVariant(*it);
}
