#pragma once

#include <QtCore/QString>
#include <QtCore/QVariant>
#include <QtCore/QVariantList>

#include <optional>

// The decisions of the pick-list grid (check boxes or radio buttons), without widgets.
struct PickListGridLogic
{
    // The values arranged in rows for `columns` columns (below 1 counts as 1), filled column
    // by column: 5 values in 2 columns give rows [1, 4], [2, 5], [3].
    static QList<QVariantList> rows(const QVariantList& values, qsizetype columns);

    // The field value after a click that left the button of `value` `on`. Radio buttons store
    // the one chosen value (none once it is turned off); check boxes the values turned on,
    // joined by ", " in the order they were turned on (the stored parts cleaned and trimmed).
    // A stored value that is not text counts as none.
    static QVariant valueAfterClick(const QVariant& stored, const QString& value, bool on,
                                    bool radio);

    // Whether the button of `value` is on for the stored value.
    static bool isOn(const QVariant& stored, const QString& value, bool radio);

    // The height of the record editor's row: rows × 26 for check boxes, × 29 for radio
    // buttons, at least 34.
    static double rowHeight(qsizetype valueCount, qsizetype columns, bool checkboxes);
};
