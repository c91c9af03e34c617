/*
 * Folds text by decomposing it first, which splits é into e and a nonspacing mark that the loop
 * can drop.
 */
#include "foundation/TextFolding.h"

namespace qv {

QString foldedCaseAndAccents(const QString& text, QString::NormalizationForm form)
{
    const QString decomposed = text.normalized(form);
    QString out;
    out.reserve(decomposed.size());
    for (const QChar c : decomposed)
        if (c.category() != QChar::Mark_NonSpacing)
            out.append(c);
    return out.toCaseFolded();
}

} // namespace qv
