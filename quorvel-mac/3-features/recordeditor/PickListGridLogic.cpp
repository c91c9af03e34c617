/*
 * Works out layout and stored text for the pick-list grid without touching a widget. The functions
 * are static and keep no state, so a caller passes in the stored value and gets the new one back.
 * Stored check box text is split at ", " on the way in and joined with the same separator on the
 * way out.
 */
#include "recordeditor/PickListGridLogic.h"

#include "utilities/Utilities.h"

#include <QtCore/QStringList>

#include <algorithm>
#include <cmath>

namespace {

QStringList pickListGridStoredParts(const QVariant& stored)
{
    if (stored.typeId() != QMetaType::QString)
        return {};
    QStringList parts;
    for (const QString& raw : stored.toString().split(QStringLiteral(", "))) {
        const QString part = raw.trimmed();
        // Blank parts and the texts a null value prints as are dropped, so "A, <null>, B" gives A
        // and B.
        if (part.isEmpty() || part == u"(null)" || part == u"<null>")
            continue;
        parts.append(part);
    }
    return parts;
}

} // namespace

QList<QVariantList> PickListGridLogic::rows(const QVariantList& values, qsizetype columns)
{
    if (values.isEmpty())
        return {};
    const qsizetype c = std::max<qsizetype>(1, columns);
    // Rounds the division up: 7 values in 3 columns give (7 + 2) / 3 = 3 rows.
    const qsizetype rowCount = (values.size() + c - 1) / c;
    QList<QVariantList> result = Utilities::splitArrayVertical(values, rowCount);
    result.removeIf([](const QVariantList& row) { return row.isEmpty(); });
    return result;
}

QVariant PickListGridLogic::valueAfterClick(const QVariant& stored, const QString& value, bool on,
                                            bool radio)
{
    if (radio)
        return on ? QVariant(value) : QVariant();
    QStringList parts = pickListGridStoredParts(stored);
    if (on) {
        // A value already present keeps its place, so turning it on twice does not store it twice.
        if (!parts.contains(value))
            parts.append(value);
    } else {
        parts.removeAll(value);
    }
    return parts.join(QStringLiteral(", "));
}

bool PickListGridLogic::isOn(const QVariant& stored, const QString& value, bool radio)
{
    if (stored.typeId() != QMetaType::QString)
        return false;
    if (radio)
        return stored.toString() == value;
    return stored.toString().split(QStringLiteral(", ")).contains(value);
}

double PickListGridLogic::rowHeight(qsizetype valueCount, qsizetype columns, bool checkboxes)
{
    const qsizetype c = std::max<qsizetype>(1, columns);
    const float rowCount = std::ceil(float(valueCount) / float(c));
    // 5 check boxes in 2 columns need 3 rows, so 78; a single one would give 26 and is raised to
    // 34.
    const double height = double(rowCount) * (checkboxes ? 26.0 : 29.0);
    return std::ceil(std::max(height, 34.0));
}
