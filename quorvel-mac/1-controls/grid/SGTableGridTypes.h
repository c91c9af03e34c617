#pragma once

#include "foundation/IndexSet.h"

#include <QtCore/QString>
#include <QtCore/QVariant>

// Row and column indexes of the grid are qsizetype; this value means "no index".
inline constexpr qsizetype kSGNotFound = qv::IndexSet::NotFound;

// Undo action names of the grid's writes.
namespace SGUndoTitle {
inline const QString Entry = QStringLiteral("Entry");
inline const QString Checkbox = QStringLiteral("Checkbox");
inline const QString ChangeRating = QStringLiteral("Change Rating");
inline const QString MenuChoice = QStringLiteral("Menu Choice");
inline const QString Fill = QStringLiteral("Fill");
inline const QString Clear = QStringLiteral("Clear");
} // namespace SGUndoTitle

// Sort direction codes of `sortDirectionForColumn`.
enum class SGSortDirection : uint { None = 0, Ascending = 1, Descending = 2, Undetermined = 3 };
