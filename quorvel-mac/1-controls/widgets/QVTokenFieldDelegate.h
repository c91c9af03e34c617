#pragma once

#include "model/QVFieldProxy.h"

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <variant>

class QMenu;
class QMimeData;
class QVTokenField;

// One piece of a token field's value: a run of typed text or a field token.
using QVTokenPiece = std::variant<QString, QVFieldProxy>;
using QVTokenPieces = QList<QVTokenPiece>;

// What a token field asks of its owner. Every operation has a default, so an owner overrides
// only what it needs.
class QVTokenFieldDelegate
{
public:
    enum TokenStyle
    {
        // Drawn as text of its own, without a frame.
        PlainTextTokenStyle,
        // Drawn as a rounded token.
        RoundedTokenStyle,
    };

    virtual ~QVTokenFieldDelegate() = default;

    // The text a token shows.
    virtual QString displayStringForRepresentedObject(QVTokenField* field, const QVTokenPiece& piece);
    // The text a token becomes when it is edited as text.
    virtual QString editingStringForRepresentedObject(QVTokenField* field, const QVTokenPiece& piece);
    virtual TokenStyle styleForRepresentedObject(QVTokenField* field, const QVTokenPiece& piece);
    // What an edited (or completed) text stands for; the text itself by default.
    virtual QVTokenPiece representedObjectForEditingString(QVTokenField* field, const QString& text);
    // The completions offered for the word being typed.
    virtual QStringList completionsForSubstring(QVTokenField* field, const QString& substring);
    // The pieces about to be added (typed, pasted or dropped) at `index`; accepted unchanged by
    // default.
    virtual QVTokenPieces shouldAddObjects(QVTokenField* field, const QVTokenPieces& pieces, int index);
    // A menu for a token; none by default. The caller owns it.
    virtual QMenu* menuForRepresentedObject(QVTokenField* field, const QVTokenPiece& piece);
    // Writes tokens to a clipboard or drag: each field token as "com.quorvel.field", the whole
    // as plain text. False when nothing was written.
    virtual bool writeRepresentedObjects(QVTokenField* field, const QVTokenPieces& pieces, QMimeData* data);
    // The pieces a clipboard or drop holds: a field token from "com.quorvel.field", else the
    // plain text (which never becomes a token by itself).
    virtual QVTokenPieces readFromPasteboard(QVTokenField* field, const QMimeData* data);
};
