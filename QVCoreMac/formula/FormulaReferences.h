#pragma once

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <functional>
#include <optional>

// The field references of a calculation formula, read the one way every formula operation
// reads them (the designer's name and token forms, copies, migration, evaluation).
//
// A reference is "[" inside "]". Its inside is "field", "link::field" or
// "aggregate::link::field"; fields are named by identifier in the stored formula and by name in
// the name form. A "[" inside double-quoted text is text, as is a "[" without a closing "]":
// neither is a reference. A double quote preceded by a backslash does not open or close quoted
// text (the parser reads it the same way). Every character of the formula belongs to exactly one
// piece, so joining the pieces gives the formula back unchanged.
//
// The token layout is the stored form the token editor writes: pieces joined with "|", each one
// reference or one run of text. A "|" inside quoted text is text; the language has no "|"
// operator, so every "|" outside quotes is a separator.
class FormulaReferences
{
public:
    FormulaReferences() = delete;

    struct Piece
    {
        bool isReference = false;
        // A run of text, or a reference's inside (without the brackets).
        QString text;
    };

    // The parts of a reference's inside. An inside with more than three "::" parts, or with an
    // empty part, has no valid parts.
    struct Parts
    {
        QString aggregate;
        QString linkFieldID;
        QString fieldID;
        bool valid = false;

        bool hasLink() const { return !linkFieldID.isEmpty(); }
        // "field", "link::field" or "aggregate::link::field" again.
        QString inside() const;
    };

    static QList<Piece> scan(const QString& formula);
    static Parts split(const QString& inside);
    // Each reference's inside replaced by what `rewrite` returns for it; none keeps the reference
    // as written. Text runs are copied unchanged.
    static QString rewrite(const QString& formula,
                           const std::function<std::optional<QString>(const QString&)>& rewrite);
    // The insides of the references in order, duplicates kept.
    static QStringList insides(const QString& formula);

    // ---- Token layout ----
    // The formula cut at every "|" outside quoted text; one piece for a formula without one.
    static QStringList tokenLayoutPieces(const QString& formula);
    static bool isTokenLayout(const QString& formula) { return tokenLayoutPieces(formula).size() > 1; }
    // The formula without its token separators and line feeds outside quoted text, ready for the
    // parser.
    static QString withoutTokenSeparators(const QString& formula);
};
