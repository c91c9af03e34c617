/*
 * Works out what a pick-list choice, an added value or a search leads to, as static functions that
 * keep no state. Field text is turned into chosen values by chosenValues, changed by select and
 * turned back into text by joined, with ", " as the separator both ways.
 */
#include "recordeditor/PickListChoice.h"

#include "recordlist/FormEntryListQueries.h"

#include <QtCore/QVariantMap>

#include <algorithm>

QString PickListChoice::valueText(const QVariant& value)
{
    if (value.typeId() == QMetaType::QVariantMap)
        return value.toMap().value(QStringLiteral("value")).toString();
    return value.toString();
}

QVariantList PickListChoice::chosenValues(const QVariantList& values, const QString& current)
{
    const QString trimmed = current.trimmed();
    if (trimmed.isEmpty())
        return {};
    // The separator includes the space: "Red, Blue" gives two parts, "Red,Blue" stays one.
    const QStringList parts = trimmed.split(QStringLiteral(", "));
    QVariantList chosen;
    for (const QVariant& value : values)
        if (parts.contains(valueText(value)))
            chosen.append(value);
    return chosen;
}

QString PickListChoice::joined(const QVariantList& chosen)
{
    QStringList texts;
    for (const QVariant& value : chosen)
        texts.append(valueText(value));
    return texts.join(QStringLiteral(", "));
}

PickListChoice::Selection PickListChoice::select(const QVariantList& chosen,
                                                 const std::optional<QVariant>& acted,
                                                 bool multiSelect, const QString& currentValue)
{
    Selection out{chosen, currentValue};
    // With nothing acted on, single choice empties both the choice and the text; multiple choice
    // keeps its values and only joins the text again.
    if (!acted) {
        if (!multiSelect)
            out.chosen.clear();
        out.currentValue = joined(out.chosen);
        return out;
    }
    if (!multiSelect) {
        out.chosen = {*acted};
        // A dictionary whose "value" is not a string becomes the choice, but the text passed in
        // stays.
        if (acted->typeId() != QMetaType::QVariantMap
            || acted->toMap().value(QStringLiteral("value")).typeId() == QMetaType::QString)
            out.currentValue = valueText(*acted);
        return out;
    }
    // Compares whole values, colour included, not just their texts. From Red and Blue, acting on
    // Red leaves "Blue"; acting on it again gives "Blue, Red".
    const qsizetype at = out.chosen.indexOf(*acted);
    if (at >= 0)
        out.chosen.removeAt(at);
    else
        out.chosen.append(*acted);
    out.currentValue = joined(out.chosen);
    return out;
}

QVariantList PickListChoice::withAddedValues(const QVariantList& values, const QString& typed,
                                             int* added)
{
    QStringList known;
    for (const QVariant& value : values)
        known.append(valueText(value));
    QVariantList result = values;
    int count = 0;
    // With Red known, typing "Teal, Red, Blue" gives Blue, Teal, Red and a count of 2.
    for (const QString& raw : typed.split(QStringLiteral(", "))) {
        const QString part = raw.trimmed();
        if (part.isEmpty() || known.contains(part))
            continue;
        // Known from here on: "Teal, Teal" adds Teal once.
        known.append(part);
        result.prepend(QVariantMap{{QStringLiteral("value"), part}});
        ++count;
    }
    if (added)
        *added = count;
    return result;
}

bool PickListChoice::matches(const QVariant& value, const QString& search)
{
    if (search.isEmpty())
        return true;
    return FormEntryListQueries::folded(valueText(value)).contains(FormEntryListQueries::folded(search));
}

QSize PickListChoice::preferredContentSize(qsizetype count)
{
    // Ten values give 320; from 22 values on (524) the cap of 512 applies.
    return {400, int(std::min<qsizetype>(17 * count + 150, 512))};
}
