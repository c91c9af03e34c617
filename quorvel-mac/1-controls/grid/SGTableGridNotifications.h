#pragma once

#include <QtCore/QString>

// Notifications the grid posts on qv::NotificationCenter::defaultCenter(), always with the grid
// as object, and their user-info keys.
inline const QString SGTableGridDidChangeSelectionNotification =
    QStringLiteral("SGTableGridDidChangeSelectionNotification");
inline const QString SGTableGridDidChangeColumnSelectionNotification =
    QStringLiteral("SGTableGridDidChangeColumnSelectionNotification");
inline const QString SGTableGridDidChangeRowSelectionNotification =
    QStringLiteral("SGTableGridDidChangeRowSelectionNotification");
inline const QString SGTableGridDidMoveColumnsNotification =
    QStringLiteral("SGTableGridDidMoveColumnsNotification");
inline const QString SGTableGridDidMoveRowsNotification =
    QStringLiteral("SGTableGridDidMoveRowsNotification");
inline const QString SGTableGridDidResizeColumnNotification =
    QStringLiteral("SGTableGridDidResizeColumnNotification");

// User-info keys: index sets of moved columns and rows (qv::IndexSet in a QVariant), the resized
// column (qulonglong) and its saved width (double).
inline const QString SGTableGridOldColumnsKey = QStringLiteral("OldColumns");
inline const QString SGTableGridNewColumnsKey = QStringLiteral("NewColumns");
inline const QString SGTableGridOldRowsKey = QStringLiteral("OldRows");
inline const QString SGTableGridNewRowsKey = QStringLiteral("NewRows");
inline const QString SGTableGridColumnIndexKey = QStringLiteral("columnIndex");
inline const QString SGTableGridWidthKey = QStringLiteral("width");
