#pragma once

#include "foundation/IndexSet.h"

#include <QtCore/QString>
#include <QtCore/QVariant>

#include <functional>

// The record grids' cells on the clipboard (the record list's and a table field's): the cells as
// tab-separated text, also as plain text, with the class name of each copied column's cell.
// Main thread.
namespace GridClipboard {

// Puts the cells of `rows` × `columns` on the clipboard; nothing when either is empty.
void copyCells(const qv::IndexSet& columns, const qv::IndexSet& rows,
               const std::function<QString(qsizetype column)>& cellClassName,
               const std::function<QVariant(qsizetype column, qsizetype row)>& value);

// The clipboard's tab-separated text, else its plain text; empty when it has neither.
QString pastedText();

} // namespace GridClipboard
