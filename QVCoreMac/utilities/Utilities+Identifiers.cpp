/*
 * Makes random identifiers, finds names that are not taken, and normalizes or tests short texts.
 * The two searches for a free name share one pattern: return the proposal if it is free, otherwise
 * count up from 1 until a candidate is unused. The name search relies on stringIsNumber to
 * recognize a counter already at the end of the proposal. Nothing is kept between calls except a
 * number parser for each thread that needs one.
 */
#include "utilities/Utilities+Identifiers.h"

#include "foundation/Localization.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QFileInfo>
#include <QtCore/QLocale>
#include <QtCore/QRegularExpression>
#include <QtCore/QTextBoundaryFinder>
#include <QtCore/QUuid>

#include <unicode/unum.h>

#include <memory>

namespace {

// A per-thread en_US parser: an ICU number format is not safe to share between threads.
struct NumberParser
{
    NumberParser()
    {
        UErrorCode status = U_ZERO_ERROR;
        format = unum_open(UNUM_DECIMAL, nullptr, 0, "en_US", nullptr, &status);
        // With no format, readsAsNumber answers false for every text on this thread.
        if (U_FAILURE(status)) {
            format = nullptr;
            return;
        }
        unum_setAttribute(format, UNUM_LENIENT_PARSE, 1);
        unum_setAttribute(format, UNUM_MAX_FRACTION_DIGITS, 50);
        unum_setAttribute(format, UNUM_GROUPING_USED, 0);
    }
    ~NumberParser()
    {
        if (format)
            unum_close(format);
    }
    UNumberFormat* format = nullptr;
};

// ICU stops at the first character it cannot use and still reports success, so the stop position
// decides: "12a" stops at 2 of 3 characters and is no number.
bool readsAsNumber(const QString& text)
{
    // Built at the first call on a thread and closed when that thread ends.
    thread_local NumberParser parser;
    if (!parser.format || text.isEmpty())
        return false;
    int32_t position = 0;
    UErrorCode status = U_ZERO_ERROR;
    unum_parseDouble(parser.format, reinterpret_cast<const UChar*>(text.utf16()),
                     int32_t(text.size()), &position, &status);
    return U_SUCCESS(status) && position == text.size();
}

} // namespace

QString UtilitiesIdentifiers::uniqueString()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

QString UtilitiesIdentifiers::compactUniqueString()
{
    return QUuid::createUuid().toString(QUuid::Id128).toLower();
}

bool UtilitiesIdentifiers::stringIsNumber(const QVariant& value)
{
    if (value.typeId() != QMetaType::QString)
        return false;
    QString text = value.toString();
    // "-" is tested as "-0" and ".5" as "0.5", while a lone "." goes to the parser unchanged.
    if (text == QLatin1String("-"))
        text = QStringLiteral("-0");
    else if (text != QLatin1String(".") && text.startsWith(QLatin1Char('.')))
        text.prepend(QLatin1Char('0'));
    return readsAsNumber(text);
}

// Counting restarts at 1 whatever number the proposal carried, so gaps are filled: with "Field 2"
// and "Field 1" taken, "Field 2" loses its number and becomes "Field 3", but with only "Field 7"
// taken, "Field 7" becomes "Field 1". Names are compared with case.
QString UtilitiesIdentifiers::uniqueString(const QString& proposed, const QStringList& namesInUse,
                                           bool hyphen)
{
    if (namesInUse.isEmpty() || !namesInUse.contains(proposed))
        return proposed;
    const QString separator = hyphen ? QStringLiteral("-") : QStringLiteral(" ");
    QStringList pieces = proposed.split(separator);
    QString base = proposed;
    // Just the last piece is dropped: "A 2 3" has the base "A 2".
    if (stringIsNumber(pieces.last())) {
        pieces.removeLast();
        base = pieces.join(separator);
    }
    const QLocale locale;
    // The list is finite, so some n among the first size() + 1 is free.
    for (qlonglong n = 1;; ++n) {
        const QString candidate = base + separator + locale.toString(n);
        if (!namesInUse.contains(candidate))
            return candidate;
    }
}

QUrl UtilitiesIdentifiers::uniqueFileURL(const QUrl& url)
{
    if (!url.isLocalFile())
        return url;
    const QFileInfo info(url.toLocalFile());
    // exists() follows links and is false for a dangling one, although its name is taken; hence
    // the separate link test.
    if (!info.exists() && !info.isSymLink())
        return url;
    const QString folder = info.absolutePath();
    // Splits at the last dot, so "a.tar.gz" becomes "a.tar copy 1.gz".
    QString name = info.completeBaseName();
    QString extension = info.suffix();
    if (name.isEmpty()) { // ".profile": the whole name is the name, there is no extension
        name = info.fileName();
        extension.clear();
    }
    // A translation must keep "%li", where the number goes; without it every round would try the
    // same name.
    const QString format = qv::localized(" copy %li");
    for (qlonglong n = 1;; ++n) {
        QString candidate = folder + QLatin1Char('/') + name +
                            QString(format).replace(QLatin1String("%li"), QString::number(n));
        if (!extension.isEmpty())
            candidate += QLatin1Char('.') + extension;
        const QFileInfo candidateInfo(candidate);
        if (!candidateInfo.exists() && !candidateInfo.isSymLink())
            return QUrl::fromLocalFile(candidate);
    }
}

QString UtilitiesIdentifiers::stringToSHA1(const QString& text)
{
    return QString::fromLatin1(
        QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha1).toHex());
}

// Punctuation becomes a space first so that it still separates words. "Due Date (new)" turns into
// "Due Date  new ", then "due date new" once lowered, trimmed and collapsed, then "due_date_new".
// The underscore is punctuation as well, so "a__b" gives "a_b"; symbols such as "+" are not and
// stay. Text of punctuation alone ends up empty.
QString UtilitiesIdentifiers::jsonCleanedParameterName(const QString& text)
{
    if (text.isEmpty())
        return QString();
    // Cut at every punctuation character, whole code points so surrogate pairs stay intact.
    QString spaced;
    spaced.reserve(text.size());
    for (qsizetype i = 0; i < text.size();) {
        char32_t codePoint = text.at(i).unicode();
        qsizetype length = 1;
        // The bounds test comes first so that a lone high surrogate at the end is handled as a
        // single unit.
        if (text.at(i).isHighSurrogate() && i + 1 < text.size() &&
            text.at(i + 1).isLowSurrogate()) {
            codePoint = QChar::surrogateToUcs4(text.at(i), text.at(i + 1));
            length = 2;
        }
        if (QChar::isPunct(codePoint))
            spaced.append(QLatin1Char(' '));
        else
            spaced.append(text.mid(i, length));
        i += length;
    }
    static const QRegularExpression whiteSpace(QStringLiteral("\\s+"));
    // Lower-casing follows the default locale, so one field name can give different results under
    // different locales.
    QString cleaned = QLocale().toLower(spaced).trimmed();
    cleaned.replace(whiteSpace, QStringLiteral(" "));
    cleaned.replace(QLatin1Char(' '), QLatin1Char('_'));
    cleaned.remove(QLatin1Char('"'));
    cleaned.replace(QLatin1Char('/'), QLatin1Char('_'));
    cleaned.remove(QLatin1Char('?'));
    return cleaned;
}

QString UtilitiesIdentifiers::removePrefixedCharacter(const QString& prefix, const QString& text)
{
    // Every text starts with an empty prefix, and removing nothing would keep the loop below
    // running forever.
    if (prefix.isEmpty())
        return text;
    // The prefix is dropped only as a whole user-perceived character: "e" is not taken off
    // "e\u0301" (é written with a combining accent), which would leave a bare accent.
    auto startsWithWholePrefix = [&prefix](const QString& candidate) {
        if (!candidate.startsWith(prefix))
            return false;
        QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, candidate);
        graphemes.setPosition(prefix.size());
        return graphemes.isAtBoundary();
    };
    QString result = text;
    // The size test leaves the last occurrence in place when nothing follows it: "__" gives "_".
    while (result.size() > prefix.size() && startsWithWholePrefix(result))
        result.remove(0, prefix.size());
    return result;
}
