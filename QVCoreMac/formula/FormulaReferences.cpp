/*
 * Finds the bracketed field references in a formula's text and takes them apart, rewrites them or
 * lists them. `scan` does the finding for `rewrite` and `insides`, while `split` and
 * `Parts::inside` convert between the text in the brackets and its parts. The token functions walk
 * the text themselves, with the same rule that quoted text is left alone.
 */
#include "formula/FormulaReferences.h"

namespace {

const QString kSeparator = QStringLiteral("::");

// A double quote that opens or closes quoted text.
bool isQuote(const QString& text, qsizetype at)
{
    return text.at(at) == u'"' && (at == 0 || text.at(at - 1) != u'\\');
}

} // namespace

QString FormulaReferences::Parts::inside() const
{
    if (!hasLink())
        return fieldID;
    // The aggregate is written only together with a link; without one it is left out even if set.
    if (aggregate.isEmpty())
        return linkFieldID + kSeparator + fieldID;
    return aggregate + kSeparator + linkFieldID + kSeparator + fieldID;
}

QList<FormulaReferences::Piece> FormulaReferences::scan(const QString& formula)
{
    QList<Piece> pieces;
    QString run;
    bool inQuotes = false;
    qsizetype i = 0;
    while (i < formula.size()) {
        if (isQuote(formula, i))
            inQuotes = !inQuotes;
        if (!inQuotes && formula.at(i) == u'[') {
            const qsizetype end = formula.indexOf(u']', i + 1);
            // A bracket that is never closed stays ordinary text. With 1+[a::b]*2 the pieces are
            // 1+, the reference a::b and *2; an empty [] still counts as a reference.
            if (end > i) {
                if (!run.isEmpty())
                    pieces.append({false, run});
                run.clear();
                pieces.append({true, formula.mid(i + 1, end - i - 1)});
                i = end + 1;
                continue;
            }
        }
        run += formula.at(i);
        ++i;
    }
    if (!run.isEmpty())
        pieces.append({false, run});
    return pieces;
}

FormulaReferences::Parts FormulaReferences::split(const QString& inside)
{
    Parts parts;
    const QStringList list = inside.split(kSeparator);
    // Empty parts are refused before anything is filled in: a::::b splits into a, nothing and b,
    // and an empty text into one empty part.
    for (const QString& part : list)
        if (part.isEmpty())
            return parts;
    switch (list.size()) {
    case 1:
        parts.fieldID = list.at(0);
        break;
    case 2:
        parts.linkFieldID = list.at(0);
        parts.fieldID = list.at(1);
        break;
    case 3:
        parts.aggregate = list.at(0);
        parts.linkFieldID = list.at(1);
        parts.fieldID = list.at(2);
        break;
    default:
        return parts;
    }
    parts.valid = true;
    return parts;
}

QString FormulaReferences::rewrite(
    const QString& formula, const std::function<std::optional<QString>(const QString&)>& rewrite)
{
    QString result;
    result.reserve(formula.size());
    for (const Piece& piece : scan(formula)) {
        if (!piece.isReference) {
            result += piece.text;
            continue;
        }
        const auto replaced = rewrite(piece.text);
        // `scan` strips the brackets, so they are put back here; when the callback gives nothing,
        // the reference stays as it was.
        result += u'[' + (replaced ? *replaced : piece.text) + u']';
    }
    return result;
}

QStringList FormulaReferences::insides(const QString& formula)
{
    QStringList result;
    for (const Piece& piece : scan(formula))
        if (piece.isReference)
            result.append(piece.text);
    return result;
}

QStringList FormulaReferences::tokenLayoutPieces(const QString& formula)
{
    QStringList pieces;
    QString piece;
    bool inQuotes = false;
    for (qsizetype i = 0; i < formula.size(); ++i) {
        if (isQuote(formula, i))
            inQuotes = !inQuotes;
        if (!inQuotes && formula.at(i) == u'|') {
            pieces.append(piece);
            piece.clear();
            continue;
        }
        piece += formula.at(i);
    }
    // Added even when empty, so n separators give n + 1 pieces: a||b gives a, an empty piece and
    // b, and an empty formula one empty piece.
    pieces.append(piece);
    return pieces;
}

QString FormulaReferences::withoutTokenSeparators(const QString& formula)
{
    QString result;
    result.reserve(formula.size());
    bool inQuotes = false;
    for (qsizetype i = 0; i < formula.size(); ++i) {
        if (isQuote(formula, i))
            inQuotes = !inQuotes;
        const QChar c = formula.at(i);
        // Quoted text keeps its bars and line breaks: a|"b|c" becomes a"b|c".
        if (!inQuotes && (c == u'|' || c == u'\n'))
            continue;
        result += c;
    }
    return result;
}
