#pragma once

#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QUrl>
#include <QtCore/QVariant>

// Identifier and unique-name operations of `Utilities` (class operations only, no state; any
// thread). Kept in a class of their own so `Utilities` can take them in as a base:
//   class Utilities : public UtilitiesIdentifiers, ... { ... };
class UtilitiesIdentifiers
{
public:
    UtilitiesIdentifiers() = delete;

    // A new random (version 4) UUID: 36 upper-case characters with hyphens.
    static QString uniqueString();
    // A new random UUID as 32 lower-case hexadecimal digits: the random part of every model
    // identifier and of a document identifier ("db-" + this).
    static QString compactUniqueString();

    // `proposed` when `namesInUse` does not hold it; otherwise the base of `proposed` (without
    // a trailing "<separator><number>") followed by the separator and the first n = 1, 2, …
    // (written in the user's locale) that gives a free name. The separator is "-" with
    // `hyphen`, a space without.
    static QString uniqueString(const QString& proposed, const QStringList& namesInUse,
                                bool hyphen);

    // The URL itself when it is not a file URL or names no existing item; otherwise the first
    // free sibling "<name> copy <n>.<extension>" (no trailing "." for a name without one).
    static QUrl uniqueFileURL(const QUrl& url);

    // The SHA-1 digest of the UTF-8 bytes, as 40 lower-case hexadecimal digits.
    static QString stringToSHA1(const QString& text);

    // A field name turned into a script parameter name: punctuation dropped, lower case,
    // words joined by "_". "Due Date (new)" gives "due_date_new".
    static QString jsonCleanedParameterName(const QString& text);

    // The text without its leading run of `prefix` (one character, possibly outside the BMP);
    // never empties a non-empty text: "__a" gives "a", "_" stays "_".
    static QString removePrefixedCharacter(const QString& prefix, const QString& text);

    // True for a text that reads as a number in en_US (lenient, whole text); "-" counts as
    // "-0", and a leading "." gets a "0" before it. Anything that is not a text is false.
    static bool stringIsNumber(const QVariant& value);
};
