#pragma once

#include <QtCore/QSize>
#include <QtCore/QString>
#include <QtCore/QVariantList>

#include <optional>

// The pick-list picker's decisions, without widgets. A pick-list value is a dictionary with
// "value" (its text) and, optionally, "valueColour"; a field's value is the chosen texts
// joined by ", ".
struct PickListChoice
{
    // The "value" text of a pick-list value (a value that is not a dictionary is its own text).
    static QString valueText(const QVariant& value);
    // The values of `values` named by the field value `current`, in the pick list's order;
    // parts naming no value are dropped.
    static QVariantList chosenValues(const QVariantList& values, const QString& current);
    // The texts of `chosen` joined by ", ".
    static QString joined(const QVariantList& chosen);

    struct Selection
    {
        QVariantList chosen;
        QString currentValue;
    };
    // Acting on `acted` (none when nothing is selected): single choice makes it the one choice,
    // multiple choice toggles it (removed when chosen, appended at the end otherwise).
    static Selection select(const QVariantList& chosen, const std::optional<QVariant>& acted,
                            bool multiSelect, const QString& currentValue);

    // The values after adding the parts of `typed` (split at ", ", trimmed): a new value for
    // each part not already in `values` nor added earlier by the same action, each put first,
    // so the last new part ends up first. `added` says how many were added.
    static QVariantList withAddedValues(const QVariantList& values, const QString& typed,
                                        int* added = nullptr);

    // Whether `value`'s text contains `search`, ignoring case and diacritics.
    static bool matches(const QVariant& value, const QString& search);

    // The picker's size for `count` values: 400 wide, 17 per value plus 150 high, at most 512.
    static QSize preferredContentSize(qsizetype count);
};
