#pragma once

#include <QtCore/QString>

namespace qv {

// Case and accents dropped (decomposed, combining marks left out, case folded), so that "é"
// matches "E" in "contains" and "begins with" as a person means them. Compatibility
// decomposition also makes a ligature or a full-width letter match its plain letters.
QString foldedCaseAndAccents(const QString& text,
                             QString::NormalizationForm form = QString::NormalizationForm_D);

} // namespace qv
