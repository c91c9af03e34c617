#pragma once

#include <QtCore/QString>

#include <optional>

class QVField;

namespace FormulaCheck {

// Why the field's formula cannot be computed, in words for the user: it does not parse, or it
// names something that is neither a field reference nor a function or constant of the
// language (a field name typed rather than chosen). None for a sound or blank formula.
std::optional<QString> formulaProblem(const QVField& field);

} // namespace FormulaCheck
