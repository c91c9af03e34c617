/*
 * Matches the whole text against a pattern compiled once, then converts both captures: "{3, 4.5}"
 * gives 3 by 4.5.
 */
#include "utilities/SizeText.h"

#include <QtCore/QRegularExpression>

std::optional<QSizeF> sizeFromBracedText(const QString& text)
{
    static const QRegularExpression pattern(
        QStringLiteral(R"(^\s*\{\s*([-+0-9.eE]+)\s*,\s*([-+0-9.eE]+)\s*\}\s*$)"));
    const auto match = pattern.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    bool okW = false;
    bool okH = false;
    const double width = match.captured(1).toDouble(&okW);
    const double height = match.captured(2).toDouble(&okH);
    // The pattern checks only which characters occur, so a capture such as "1-2" gets this far and
    // fails here.
    if (!okW || !okH)
        return std::nullopt;
    return QSizeF(width, height);
}
