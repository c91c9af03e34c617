/*
 * Reads text and loosely typed values as numbers or truth values, counts words and characters, and
 * compares and shortens names. The QVariant readers convert numbers directly and hand strings to
 * the QString readers; of these, the two numeric ones skip white space and take the longest
 * leading number, ignoring what follows it. Both compare methods share one helper, whose ICU
 * collator comes from a small per-thread memory in front of a per-thread cache.
 */
#include "utilities/StringExtensions.h"

#include "utilities/IcuCollation.h"
#include "utilities/IcuSupport.h"

#include "docstore/NumberTypes.h"

#include <QtCore/QTextBoundaryFinder>

#include <unicode/brkiter.h>
#include <unicode/coll.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>

bool StringExtensions::isNotEmptyString(const QVariant& value)
{
    if (!value.isValid() || value.isNull())
        return false;
    if (value.typeId() == QMetaType::QString)
        return isNotEmptyString(value.toString());
    // Values of other types count as not empty once they are valid and not null, the number 0
    // included.
    return true;
}

QString StringExtensions::stringByReplacingAllOccurrencesOfString(const QString& text,
                                                                  const QString& target,
                                                                  const QString& replacement)
{
    // With an empty target, QString::replace would insert the replacement around every character.
    if (target.isEmpty())
        return text;
    // QString::replace continues after each inserted replacement and never rescans it.
    return QString(text).replace(target, replacement, Qt::CaseSensitive);
}

qsizetype StringExtensions::wordCount(const QString& text)
{
    if (text.isEmpty())
        return 0;
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> words(
        icu::BreakIterator::createWordInstance(IcuSupport::currentLocale(), status));
    if (U_FAILURE(status))
        return 0;
    // Kept in a named local because the iterator goes on reading this string while it moves.
    const icu::UnicodeString unicode = IcuSupport::toUnicode(text);
    words->setText(unicode);
    qsizetype count = 0;
    words->first();
    for (int32_t end = words->next(); end != icu::BreakIterator::DONE; end = words->next()) {
        // The status describes the segment that ends at this boundary. Spaces and punctuation have
        // UBRK_WORD_NONE, so "Hi, you" has four segments but counts as 2 words.
        if (words->getRuleStatus() != UBRK_WORD_NONE)
            ++count;
    }
    return count;
}

qsizetype StringExtensions::characterCount(const QString& text)
{
    if (text.isEmpty())
        return 0;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    // The finder starts at position 0, so each boundary it reaches closes one grapheme; a letter
    // followed by a combining accent counts once, not as two code units.
    while (finder.toNextBoundary() != -1)
        ++count;
    return count;
}

qsizetype StringExtensions::countOfString(const QString& text, const QString& needle)
{
    if (needle.isEmpty())
        return 0;
    qsizetype count = 0;
    // The search resumes after the whole match, so overlapping matches are not counted: "aaa"
    // holds "aa" once.
    for (qsizetype at = text.indexOf(needle, 0, Qt::CaseInsensitive); at >= 0;
         at = text.indexOf(needle, at + needle.size(), Qt::CaseInsensitive))
        ++count;
    return count;
}

namespace {

// The longest leading decimal number (sign, digits, fraction, exponent) after white space,
// in the C locale. Returns its length; 0 when there is none.
qsizetype leadingNumberStringExtensions(const QString& text, qsizetype start, bool allowFraction)
{
    // For "-1.5e3x" the result is 6 with allowFraction and 2 without, since the scan then stops at
    // the dot.
    qsizetype i = start;
    auto digit = [&](qsizetype at) {
        // isDigit() also accepts digits of other scripts; the limit of 128 keeps the scan to ASCII
        // digits, which the C-locale conversion can read.
        return at < text.size() && text.at(at).isDigit() && text.at(at).unicode() < 128;
    };
    if (i < text.size() && (text.at(i) == QLatin1Char('+') || text.at(i) == QLatin1Char('-')))
        ++i;
    const qsizetype digitsStart = i;
    while (digit(i))
        ++i;
    qsizetype mantissaDigits = i - digitsStart;
    if (allowFraction && i < text.size() && text.at(i) == QLatin1Char('.')) {
        qsizetype j = i + 1;
        while (digit(j))
            ++j;
        mantissaDigits += j - i - 1;
        // Digits on one side of the dot are enough, so "5." and ".5" both pass. A lone dot leaves
        // i in place and ends in the return of 0 below.
        if (mantissaDigits > 0)
            i = j;
    }
    if (mantissaDigits == 0)
        return 0;
    if (allowFraction && i < text.size() &&
        (text.at(i) == QLatin1Char('e') || text.at(i) == QLatin1Char('E'))) {
        qsizetype j = i + 1;
        if (j < text.size() && (text.at(j) == QLatin1Char('+') || text.at(j) == QLatin1Char('-')))
            ++j;
        const qsizetype exponentStart = j;
        while (digit(j))
            ++j;
        // An exponent mark counts only when digits follow it, so "2em" is read as 2 rather than
        // rejected.
        if (j > exponentStart)
            i = j;
    }
    return i - start;
}

qsizetype skipSpace(const QString& text)
{
    qsizetype i = 0;
    while (i < text.size() && text.at(i).isSpace())
        ++i;
    return i;
}

} // namespace

double StringExtensions::doubleValue(const QString& text)
{
    const qsizetype start = skipSpace(text);
    const qsizetype length = leadingNumberStringExtensions(text, start, true);
    if (length == 0)
        return 0.0;
    bool ok = false;
    const double value = QStringView(text).mid(start, length).toDouble(&ok);
    return ok ? value : 0.0;
}

qint64 StringExtensions::integerValue(const QString& text)
{
    const qsizetype start = skipSpace(text);
    const qsizetype length = leadingNumberStringExtensions(text, start, false);
    if (length == 0)
        return 0;
    bool ok = false;
    const qint64 value = QStringView(text).mid(start, length).toLongLong(&ok);
    // The scan has already ensured an optional sign and at least one digit, so a failed conversion
    // can only mean that the value does not fit.
    if (ok)
        return value;
    // Out of range: clamp, as the platform's reading does.
    return text.at(start) == QLatin1Char('-') ? std::numeric_limits<qint64>::min()
                                              : std::numeric_limits<qint64>::max();
}

bool StringExtensions::boolValue(const QString& text)
{
    // After white space, one sign and any zeros, a single character decides. "007" and "yes" are
    // true; "0.5" is false because the dot stops the scan.
    qsizetype i = skipSpace(text);
    if (i < text.size() && (text.at(i) == QLatin1Char('+') || text.at(i) == QLatin1Char('-')))
        ++i;
    while (i < text.size() && text.at(i) == QLatin1Char('0'))
        ++i;
    if (i >= text.size())
        return false;
    const QChar c = text.at(i);
    return c == QLatin1Char('Y') || c == QLatin1Char('y') || c == QLatin1Char('T') ||
           c == QLatin1Char('t') || (c >= QLatin1Char('1') && c <= QLatin1Char('9'));
}

bool StringExtensions::isNumber(const QVariant& value)
{
    // The character types are accepted here directly, whatever isNumberType() says of them, so the
    // readers below convert them as numbers and not as text.
    switch (value.typeId()) {
    case QMetaType::Bool:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
        return true;
    default:
        return docstore::isNumberType(value);
    }
}

double StringExtensions::doubleValue(const QVariant& value)
{
    if (isNumber(value))
        return value.toDouble();
    if (value.typeId() == QMetaType::QString)
        return doubleValue(value.toString());
    return 0.0;
}

qint64 StringExtensions::integerValue(const QVariant& value)
{
    if (isNumber(value)) {
        if (value.typeId() == QMetaType::Double || value.typeId() == QMetaType::Float) {
            const double d = value.toDouble();
            if (std::isnan(d))
                return 0;
            // Converting a double beyond the range of qint64 is undefined in C++, so NaN and both
            // ends are handled before the cast. The literal is 2^63 as a double, one more than the
            // largest qint64, hence >= and not >. Inside the range the cast cuts towards zero:
            // -2.7 gives -2.
            if (d >= 9.2233720368547758e18)
                return std::numeric_limits<qint64>::max();
            if (d <= -9.2233720368547758e18)
                return std::numeric_limits<qint64>::min();
            return qint64(d);
        }
        return value.toLongLong();
    }
    if (value.typeId() == QMetaType::QString)
        return integerValue(value.toString());
    return 0;
}

bool StringExtensions::boolValue(const QVariant& value)
{
    if (value.typeId() == QMetaType::Bool)
        return value.toBool();
    // Compared as a double so that a fraction is not cut to 0 first: the number 0.5 is true,
    // though the text "0.5" is false.
    if (isNumber(value))
        return value.toDouble() != 0.0;
    if (value.typeId() == QMetaType::QString)
        return boolValue(value.toString());
    return false;
}

namespace {

int compareWithCollator(const QString& a, const QString& b, bool numeric)
{
    // The order falls back to Qt's locale-aware comparison both when there is no collator and when
    // ICU reports an error for this pair.
    icu::Collator* collator = StringExtensions::nameOrderCollator(numeric);
    if (!collator)
        return a.localeAwareCompare(b);
    UErrorCode status = U_ZERO_ERROR;
    // The lengths are passed explicitly, so a null character inside a name does not end the
    // comparison early.
    const UCollationResult result =
        collator->compare(reinterpret_cast<const char16_t*>(a.utf16()), int32_t(a.size()),
                          reinterpret_cast<const char16_t*>(b.utf16()), int32_t(b.size()), status);
    return U_FAILURE(status) ? a.localeAwareCompare(b) : int(result);
}

} // namespace

namespace {

icu::Collator* stringExtensionsCollatorInCache(bool numeric)
{
    // The two modes need separate keys because the numeric setting belongs to the collator object
    // itself; with a shared key, whichever mode came first would decide the order for both.
    return IcuSupport::threadCached<icu::Collator>(
        IcuSupport::cacheKey(QStringLiteral("collator"), numeric
                                                             ? QStringLiteral("numeric-secondary")
                                                             : QStringLiteral("secondary")),
        [numeric]() -> std::unique_ptr<icu::Collator> {
            UErrorCode status = U_ZERO_ERROR;
            std::unique_ptr<icu::Collator> made(
                icu::Collator::createInstance(IcuCollation::locale(), status));
            if (U_FAILURE(status) || !made)
                return nullptr;
            // Secondary strength ignores case but not accents: "a" equals "A" and differs from
            // "á".
            made->setStrength(icu::Collator::SECONDARY);
            // Numeric collation compares runs of digits by value, which puts "file2" before
            // "file10".
            if (numeric)
                made->setAttribute(UCOL_NUMERIC_COLLATION, UCOL_ON, status);
            return U_FAILURE(status) ? nullptr : std::move(made);
        });
}

} // namespace

icu::Collator* StringExtensions::nameOrderCollator(bool numeric)
{
    // Sorting asks for the collator once per comparison; finding it under its text key costs
    // more than the comparison, so the thread keeps the two it used last, for one locale.
    struct LastNameOrderCollators
    {
        std::string locale;
        icu::Collator* collators[2] = {nullptr, nullptr};
    };
    thread_local LastNameOrderCollators last;
    std::string locale = IcuSupport::currentLocaleID();
    // The remembered pointers belong to the locale they were fetched under, so a change of locale
    // drops both before either can be returned.
    if (last.locale != locale) {
        last.locale = std::move(locale);
        last.collators[0] = last.collators[1] = nullptr;
    }
    icu::Collator*& known = last.collators[numeric ? 1 : 0];
    // The reference writes the result back into the slot. A null result stays null there, so the
    // next call asks the cache again.
    if (!known)
        known = stringExtensionsCollatorInCache(numeric);
    return known;
}

int StringExtensions::localizedCaseInsensitiveCompare(const QString& a, const QString& b)
{
    return compareWithCollator(a, b, false);
}

int StringExtensions::localizedStandardCompare(const QString& a, const QString& b)
{
    return compareWithCollator(a, b, true);
}

QString StringExtensions::shortenedForMessage(const QString& name, qsizetype length)
{
    length = qMax<qsizetype>(length, 2);
    if (name.size() <= length)
        return name;
    // The ellipsis takes one place of the length. Ten characters cut to 5 give head 2 and tail 8,
    // so "abcdefghij" becomes "ab…ij".
    qsizetype head = length / 2;
    qsizetype tail = name.size() - (length - head - 1);
    // A low surrogate at a cut means the cut would split a pair. Both cuts then move away from the
    // kept text's broken half, dropping the whole character, so the result can be shorter than the
    // length asked for.
    if (name.at(head).isLowSurrogate())
        --head;
    if (name.at(tail).isLowSurrogate())
        ++tail;
    return name.left(head) + QChar(0x2026) + name.mid(tail);
}
