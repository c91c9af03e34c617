#pragma once

#include <QtCore/QString>

#include <optional>

class QVField;

namespace FormulaCheck {

// Why the field's formula cannot be computed, in words for the user: it does not parse, or it
// names something that is neither a field reference nor a function or constant of the
// language (a field name typed rather than chosen). None for a sound or blank formula.
std::optional<QString> formulaProblem(const QVField& field);

// Why the formula cannot be computed, with where: `position` counts the formula as the formula
// editor shows it (a field token is one character) and stands at the part the parser could not
// read, or at the end when the formula stops too soon. Messages name fields as the user sees
// them, never by the variables the check puts in their place.
struct Fault
{
    QString message;
    qsizetype position = 0;
};
std::optional<Fault> formulaFault(const QVField& field);

} // namespace FormulaCheck
