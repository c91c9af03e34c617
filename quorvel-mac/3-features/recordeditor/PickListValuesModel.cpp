/*
 * Presents the pick-list values that pass a search as a flat table. The full list and the search
 * text are the inputs; changing either rebuilds the filtered list inside a model reset, and row
 * numbers index that filtered list, not the one handed to setValues. The chosen values are kept
 * apart and have no say in which rows exist, so changing them only refreshes the check marks.
 */
#include "recordeditor/PickListValuesModel.h"

#include "recordeditor/PickListChoice.h"
#include "utilities/AppKitUtilities.h"

#include "foundation/Localization.h"

#include <QtGui/QColor>

void PickListValuesModel::setValues(const QVariantList& values)
{
    beginResetModel();
    m_values = values;
    arrange();
    endResetModel();
}

void PickListValuesModel::setChosen(const QVariantList& chosen)
{
    m_chosen = chosen;
    // With no rows the last index would be row -1, so nothing is emitted. With three rows the
    // signal spans rows 0 to 2 of the check-mark column alone, which keeps the view's selection
    // and scroll position, unlike a reset.
    if (!m_arranged.isEmpty())
        emit dataChanged(index(0, CheckMarkColumn), index(int(m_arranged.size()) - 1, CheckMarkColumn));
}

void PickListValuesModel::setFilter(const QString& search)
{
    beginResetModel();
    m_filter = search;
    arrange();
    endResetModel();
}

void PickListValuesModel::arrange()
{
    m_arranged.clear();
    for (const QVariant& value : m_values)
        if (PickListChoice::matches(value, m_filter))
            m_arranged.append(value);
}

QString PickListValuesModel::columnIdentifier(int column)
{
    switch (column) {
    case ValueColumn:
        return QStringLiteral("ValueColumn");
    case CheckMarkColumn:
        return QStringLiteral("CheckMarkColumn");
    default:
        return QStringLiteral("ColourColumn");
    }
}

int PickListValuesModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_arranged.size());
}

int PickListValuesModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : 3;
}

QVariant PickListValuesModel::data(const QModelIndex& index, int role) const
{
    // The row bound covers an index kept from before the search narrowed the list.
    if (!index.isValid() || index.row() >= m_arranged.size())
        return {};
    const QVariant& value = m_arranged.at(index.row());
    const QString text = PickListChoice::valueText(value);
    // Chosen means equal to the whole stored value, not merely showing the same text.
    const bool chosen = m_chosen.contains(value);
    switch (index.column()) {
    case ValueColumn:
        if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole || role == Qt::ToolTipRole)
            return text;
        break;
    case CheckMarkColumn:
        if (role == Qt::DisplayRole)
            return chosen ? QStringLiteral("\u2713") : QString();
        if (role == Qt::AccessibleTextRole)
            return chosen ? qv::localized("checkmark") : QString();
        if (role == Qt::TextAlignmentRole)
            return int(Qt::AlignCenter);
        break;
    case ColourColumn:
        // The colour reaches the view as the foreground of the diamond returned below, never as a
        // decoration. An invalid or fully transparent colour gives no foreground, so the diamond
        // is then drawn in the view's own text colour.
        if (role == Qt::DecorationRole || role == Qt::ForegroundRole) {
            const QString colour = value.toMap().value(QStringLiteral("valueColour")).toString();
            if (colour.isEmpty())
                return {};
            const QColor c = AppKitUtilities::colorFromHex(colour);
            if (c.isValid() && c.alpha() > 0)
                return role == Qt::DecorationRole ? QVariant() : QVariant(c);
        }
        if (role == Qt::DisplayRole
            && !value.toMap().value(QStringLiteral("valueColour")).toString().isEmpty())
            return QStringLiteral("\u25C6");
        if (role == Qt::TextAlignmentRole)
            return int(Qt::AlignCenter);
        break;
    default:
        break;
    }
    return {};
}

Qt::ItemFlags PickListValuesModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    // Only the value column takes the selection.
    return index.column() == ValueColumn ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::ItemIsEnabled;
}
