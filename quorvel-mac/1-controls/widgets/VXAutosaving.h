#pragma once

#include <QtCore/QString>
#include <QtCore/QVariantMap>
#include <QtWidgets/QHeaderView>

// A table's column layout as a settings dictionary and back: column identifier to
// {"AutosavedColumnWidth": float, "AutosavedColumnIndex": position, "AutosavedColumnHidden":
// bool}. A column's identifier is its model's header data under ColumnIdentifierRole;
// columns without one are left out.
namespace VXAutosaving {

inline constexpr int ColumnIdentifierRole = Qt::UserRole + 0x5658;

inline const QString widthKey = QStringLiteral("AutosavedColumnWidth");
inline const QString indexKey = QStringLiteral("AutosavedColumnIndex");
inline const QString hiddenKey = QStringLiteral("AutosavedColumnHidden");

// The identifier of the section with this logical index; empty when it has none.
QString columnIdentifier(const QHeaderView* header, int logicalIndex);

// One entry for each identified column, in the header's current order.
QVariantMap dictionaryForAutosavingLayout(const QHeaderView* header);

// Moves, sizes and hides the named columns as saved, lowest saved position first. A column
// the table no longer has, a position outside the table and a width that is no positive
// number are skipped for that column; the rest of its entry still applies.
void adjustLayoutForAutosavedDictionary(QHeaderView* header, const QVariantMap& layout);

// <0, 0 or >0 as the entries' saved positions compare.
int compareByAutosavedIndex(const QVariantMap& entry, const QVariantMap& other);

// The resize mode of one section, read and written.
QHeaderView::ResizeMode safeResizingMask(const QHeaderView* header, int logicalIndex);
void setSafeResizingMask(QHeaderView* header, int logicalIndex, QHeaderView::ResizeMode mode);

} // namespace VXAutosaving
