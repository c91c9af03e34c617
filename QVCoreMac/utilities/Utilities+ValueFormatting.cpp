/*
 * Turns dates, numbers, file sizes and currencies into display text through ICU, and reads byte
 * counts back from text. A formatting call builds a cache key from a table name and its settings,
 * gets a formatter from IcuSupport::threadCached, whose lambda creates it when needed, and passes
 * the value through it. A lambda that fails returns null, so the code here tests the pointer and
 * falls back to an empty text, a plain number or zero. Sizes are written and read with the same
 * unit table, so both directions use the same localised names. No set-up call is needed; besides
 * the formatter cache, the only lasting state is the currency list.
 */
#include "utilities/Utilities+ValueFormatting.h"

#include "foundation/Localization.h"
#include "utilities/IcuSupport.h"
#include "utilities/NumberFormatting.h"
#include "utilities/Utilities+Identifiers.h"

#include <QtCore/QtDebug>

#include <unicode/brkiter.h>
#include <unicode/decimfmt.h>
#include <unicode/smpdtfmt.h>
#include <unicode/ucurr.h>
#include <unicode/uenum.h>
#include <unicode/utext.h>

#include <algorithm>
#include <cmath>
#include <limits>

using VF = UtilitiesValueFormatting;

namespace {

// Shared builder behind the three style tables. The key holds the table name and both styles, so
// date style 1 with time style 2 is stored under "1-2" and cannot be mixed up with "2-1".
const icu::DateFormat* styleFormatter(const QString& table, int dateStyle, int timeStyle)
{
    return IcuSupport::threadCached<icu::DateFormat>(
        IcuSupport::cacheKey(table, QStringLiteral("%1-%2").arg(dateStyle).arg(timeStyle)),
        [&]() -> std::unique_ptr<icu::DateFormat> {
            std::unique_ptr<icu::DateFormat> format(icu::DateFormat::createDateTimeInstance(
                IcuSupport::dateFormatStyle(dateStyle), IcuSupport::dateFormatStyle(timeStyle),
                IcuSupport::currentLocale()));
            // adoptTimeZone takes ownership of the raw pointer, hence the release(). The zone is
            // set once, while the formatter is built, because the finished one is handed out
            // const.
            if (format)
                format->adoptTimeZone(IcuSupport::currentTimeZone().release());
            return format;
        });
}

// Turns a formatter that could not be created into an empty text, so the date methods below need
// no null check of their own.
QString formatWith(const icu::DateFormat* format, const QDateTime& date)
{
    return format ? IcuSupport::formatDate(*format, date) : QString();
}

// Counts the characters (grapheme clusters) of `text` up to `stopAfter`, and sets
// `endOfStop` to where the last counted one ends. The text is read where it lies (no copy)
// and the count stops there: a value of hundreds of millions of characters costs no more to
// cut than a short one.
int graphemeCount(const QString& text, int stopAfter, qsizetype* endOfStop)
{
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> it(
        icu::BreakIterator::createCharacterInstance(IcuSupport::currentLocale(), status));
    // The UText only points into `text`, which therefore has to stay alive and unchanged until
    // utext_close. ICU calls do nothing once `status` holds a failure, so the one check below
    // covers both the iterator and the text.
    UText* in = utext_openUChars(nullptr, reinterpret_cast<const UChar*>(text.utf16()),
                                 int64_t(text.size()), &status);
    if (U_FAILURE(status) || !it || !in) {
        // Without an iterator, UTF-16 units stand in for characters, limited to the size of the
        // text. utext_close accepts null, so it doesn't matter which of the two calls failed.
        utext_close(in);
        *endOfStop = std::min<qsizetype>(text.size(), stopAfter);
        return int(std::min<qsizetype>(text.size(), stopAfter));
    }
    it->setText(in, status);
    int count = 0;
    int32_t position = it->first();
    // The count is tested first, so the iterator never moves past the last wanted character. For
    // "e" plus a combining accent plus "x" and stopAfter 1, the loop ends with count 1 and
    // endOfStop 2. If nothing is counted, endOfStop keeps the caller's value.
    while (count < stopAfter && (position = it->next()) != icu::BreakIterator::DONE) {
        ++count;
        *endOfStop = position;
    }
    // The iterator reads through the UText, so it is released before the text is closed.
    it.reset();
    utext_close(in);
    return count;
}

// Unit names of file sizes; the English text is the key of the localised strings.
const char* const kUnitNames[] = {"bytes", "KB", "MB", "GB", "TB"};

// Keeps one formatter per digit limit, so a call with 0 digits and one with 2 never reconfigure a
// shared object. If ICU cannot supply one, the number is written by QString::number without
// localisation.
QString localizedNumber(double value, int maxFractionDigits)
{
    return IcuSupport::fromUnicode([&] {
        const icu::NumberFormat* format = IcuSupport::threadCached<icu::NumberFormat>(
            IcuSupport::cacheKey(QStringLiteral("FileSize"), QString::number(maxFractionDigits)),
            [&]() -> std::unique_ptr<icu::NumberFormat> {
                UErrorCode status = U_ZERO_ERROR;
                std::unique_ptr<icu::NumberFormat> f(icu::NumberFormat::createInstance(
                    IcuSupport::currentLocale(), UNUM_DECIMAL, status));
                if (U_FAILURE(status))
                    return nullptr;
                f->setMaximumFractionDigits(maxFractionDigits);
                // Drops trailing zeros: 2.0 is written as "2" even when two fraction digits are
                // allowed.
                f->setMinimumFractionDigits(0);
                return f;
            });
        icu::UnicodeString out;
        if (format)
            format->format(value, out);
        else
            out = IcuSupport::toUnicode(QString::number(value));
        return out;
    }());
}

} // namespace

// The result is null when ICU cannot create the format, so callers have to test it.
const icu::NumberFormat* UtilitiesValueFormatting::numberFormatter()
{
    return IcuSupport::threadCached<icu::NumberFormat>(
        IcuSupport::cacheKey(QStringLiteral("UtilitiesNumber")),
        []() -> std::unique_ptr<icu::NumberFormat> {
            UErrorCode status = U_ZERO_ERROR;
            std::unique_ptr<icu::NumberFormat> format(icu::NumberFormat::createInstance(
                IcuSupport::currentLocale(), UNUM_DECIMAL, status));
            if (U_FAILURE(status))
                return nullptr;
            format->setMaximumFractionDigits(50);
            format->setLenient(true);
            return format;
        });
}

const icu::NumberFormat* UtilitiesValueFormatting::enUSNumberFormatter()
{
    // Not IcuSupport::cacheKey: this one never follows the current locale.
    return IcuSupport::threadCached<icu::NumberFormat>(
        "UtilitiesEnUSNumber", []() -> std::unique_ptr<icu::NumberFormat> {
            UErrorCode status = U_ZERO_ERROR;
            // The pattern "0.##" gives at least one integer digit, so a half is written "0.5" and
            // not ".5". Its limit of two fraction digits is replaced by 50 below.
            auto format = std::make_unique<icu::DecimalFormat>(
                icu::UnicodeString(u"0.##"),
                icu::DecimalFormatSymbols(icu::Locale("en_US"), status), status);
            if (U_FAILURE(status))
                return nullptr;
            format->setGroupingUsed(false);
            format->setMinimumFractionDigits(0);
            format->setMaximumFractionDigits(50);
            format->setLenient(true);
            return format;
        });
}

// The pattern is part of the key, so each distinct pattern has its own formatter. A pattern ICU
// rejects gives null.
const icu::DateFormat* UtilitiesValueFormatting::dateFormatter(const QString& pattern)
{
    return IcuSupport::threadCached<icu::DateFormat>(
        IcuSupport::cacheKey(QStringLiteral("UtilitiesDatePattern"), pattern),
        [&]() -> std::unique_ptr<icu::DateFormat> {
            UErrorCode status = U_ZERO_ERROR;
            auto format = std::make_unique<icu::SimpleDateFormat>(
                IcuSupport::toUnicode(pattern), IcuSupport::currentLocale(), status);
            if (U_FAILURE(status))
                return nullptr;
            format->adoptTimeZone(IcuSupport::currentTimeZone().release());
            return format;
        });
}

// NoStyle for the time part leaves only the date in the text; timeStringFormatters does the
// reverse.
const icu::DateFormat* UtilitiesValueFormatting::dateStringFormatters(int dateStyle)
{
    return styleFormatter(QStringLiteral("UtilitiesDateStyle"), dateStyle, NoStyle);
}

const icu::DateFormat* UtilitiesValueFormatting::timeStringFormatters(int timeStyle)
{
    return styleFormatter(QStringLiteral("UtilitiesTimeStyle"), NoStyle, timeStyle);
}

const icu::DateFormat* UtilitiesValueFormatting::dateTimeStringFormatters(int dateStyle,
                                                                          int timeStyle)
{
    return styleFormatter(QStringLiteral("UtilitiesDateTimeStyle"), dateStyle, timeStyle);
}

// The comparison is exact and case-sensitive: "short" gives NoStyle.
int UtilitiesValueFormatting::styleNamed(const QString& name)
{
    if (name == QLatin1String("Short"))
        return ShortStyle;
    if (name == QLatin1String("Medium"))
        return MediumStyle;
    if (name == QLatin1String("Long"))
        return LongStyle;
    if (name == QLatin1String("Full"))
        return FullStyle;
    return NoStyle;
}

QString UtilitiesValueFormatting::dateStringFromDate(const QDateTime& date, int dateStyle)
{
    return formatWith(dateStringFormatters(dateStyle), date);
}

QString UtilitiesValueFormatting::timeStringFromDate(const QDateTime& date, int timeStyle)
{
    return formatWith(timeStringFormatters(timeStyle), date);
}

QString UtilitiesValueFormatting::dateTimeStringFromDate(const QDateTime& date, int dateStyle,
                                                         int timeStyle)
{
    return formatWith(dateTimeStringFormatters(dateStyle, timeStyle), date);
}

// Tests the whole text first and then drops one UTF-16 unit at a time from the end, so the first
// match is the longest. Each step checks the remaining text again, which makes a long text without
// a leading number costly.
QString UtilitiesValueFormatting::numericStringFromString(const QString& text)
{
    QString candidate = text;
    while (!candidate.isEmpty() && !UtilitiesIdentifiers::stringIsNumber(candidate))
        candidate.chop(1);
    return candidate;
}

// Minutes are not carried into hours: the upper limit 86400 gives "1440:00". Seconds are padded to
// two digits, so 65 gives "1:05".
std::optional<QString> UtilitiesValueFormatting::secondsToMinutesAndSeconds(qint64 seconds)
{
    if (seconds < 0 || seconds > 86400) {
        qInfo("Time in seconds is is out of bounds\n");
        return std::nullopt;
    }
    return QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

// Numbers are not converted: a variant holding 42 gives the empty text.
QString UtilitiesValueFormatting::truncatedString(const QVariant& value, int length)
{
    if (value.metaType().id() != QMetaType::QString)
        return {};
    const QString text = value.toString();
    if (text.isEmpty())
        return {};
    // No more code units than the length: no more characters either, nothing to cut (the
    // common case, and it spares a break iterator per value while a records view is indexed).
    if (length >= 0 && text.size() <= length)
        return text;
    // Asks for one character more than the limit, which is enough to tell whether the text is too
    // long. With length 3, "abcdef" yields a count of 4 and becomes "abcd...". Negative lengths
    // all give keep 0, so a non-empty text becomes just "...".
    const int keep = std::max(length, -1) + 1;
    qsizetype cut = 0;
    // A text can have more units than `length` and still fit: one emoji stored as a surrogate pair
    // is two units but one character, so length 1 returns it whole.
    if (graphemeCount(text, keep, &cut) <= length)
        return text;
    return text.left(cut) + QStringLiteral("...");
}

// The result's length follows the value's: "abc" with the mask "*" gives "***". A mask of two
// characters doubles that, and an empty mask gives an empty text.
QString UtilitiesValueFormatting::maskedString(const QVariant& value, const QString& mask)
{
    if (!value.isValid() || value.isNull())
        return {};
    QString text;
    switch (value.metaType().id()) {
    case QMetaType::QString:
        text = value.toString();
        break;
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Bool:
        text = NumberFormatting::plainText(value);
        break;
    default:
        text = value.toString();
        // Types without a string conversion would otherwise be masked as nothing; their debug text
        // supplies a length instead. The temporary QDebug writes into `text` and is gone by the
        // end of the statement, before the size is read.
        if (text.isEmpty())
            QDebug(&text).noquote() << value;
        break;
    }
    return mask.repeated(text.size());
}

QString UtilitiesValueFormatting::removeNewLines(const QString& text)
{
    QString out = text;
    // The non-const loop detaches `out` from the shared data, so the caller's text stays as it
    // was. Every matched code is a single UTF-16 unit replaced by one space, so length and
    // positions are kept.
    for (QChar& c : out) {
        switch (c.unicode()) {
        case 0x000A:
        case 0x000B:
        case 0x000C:
        case 0x000D:
        case 0x0085:
        case 0x2028:
        case 0x2029:
            c = QLatin1Char(' ');
            break;
        default:
            break;
        }
    }
    return out;
}

QString UtilitiesValueFormatting::starsForRating(qint64 rating)
{
    if (rating <= 0)
        return {};
    // The space follows every star, the last one included: a rating of 2 gives two stars and ends
    // in a space.
    return QStringLiteral("\u2605 ").repeated(rating);
}

QString UtilitiesValueFormatting::stringFromFileSize(quint64 bytes)
{
    if (bytes == 0)
        return qv::localized("Zero KB");
    if (bytes == 1)
        return qv::localized("1 byte");
    if (bytes < 1000)
        return QStringLiteral("%1 %2").arg(localizedNumber(double(bytes), 0),
                                           qv::localized(kUnitNames[0]));
    // Whole kilobytes, one fraction digit of megabytes, two of larger units; a value that
    // rounds up to 1000 moves on to the next unit.
    static const int kFractionDigits[] = {0, 0, 1, 2, 2};
    // For 999,999 bytes the first pass gives 999.999 KB, which rounds to 1000 at zero digits, so
    // the loop goes on; the second gives 0.999999 MB, which rounds to 1.0, and the text is "1 MB".
    // The rounding here only chooses the unit, while `value` stays unrounded for the formatter. TB
    // is the last unit, so larger sizes simply get larger numbers.
    double value = double(bytes);
    int unit = 0;
    while (unit < 4) {
        value /= 1000.0;
        ++unit;
        const double scale = std::pow(10.0, kFractionDigits[unit]);
        if (std::round(value * scale) / scale < 1000.0 || unit == 4)
            break;
    }
    return QStringLiteral("%1 %2").arg(localizedNumber(value, kFractionDigits[unit]),
                                       qv::localized(kUnitNames[unit]));
}

// Works through the text with one index: white space, number, white space, unit. For "1.5 MB" the
// number is 1.5, the unit "MB" is entry 2 of the table, the factor is 1000 squared and the result
// 1,500,000. Without a leading number the value stays 0, and so does the result.
quint64 UtilitiesValueFormatting::bytesFromString(const QString& text)
{
    if (text.isNull())
        return 0;
    const icu::UnicodeString source = IcuSupport::toUnicode(text);
    int32_t index = 0;
    auto skipSpace = [&] {
        while (index < source.length() && u_isUWhiteSpace(source.char32At(index)))
            index = source.moveIndex32(index, 1);
    };
    skipSpace();

    double number = 0;
    const icu::NumberFormat* format = IcuSupport::threadCached<icu::NumberFormat>(
        IcuSupport::cacheKey(QStringLiteral("BytesScanner")),
        []() -> std::unique_ptr<icu::NumberFormat> {
            UErrorCode status = U_ZERO_ERROR;
            std::unique_ptr<icu::NumberFormat> f(icu::NumberFormat::createInstance(
                IcuSupport::currentLocale(), UNUM_DECIMAL, status));
            if (U_FAILURE(status))
                return nullptr;
            f->setGroupingUsed(false);
            return f;
        });
    if (format) {
        icu::Formattable result;
        icu::ParsePosition position(index);
        format->parse(source, result, position);
        // The index moves on only after a successful parse that consumed something; otherwise it
        // stays where the unit is then looked for.
        if (position.getErrorIndex() < 0 && position.getIndex() > index) {
            UErrorCode status = U_ZERO_ERROR;
            number = result.getDouble(status);
            index = position.getIndex();
        }
    }

    skipSpace();
    // The unit runs up to the next digit or the end of the text, so a later number does not become
    // part of it.
    int32_t end = index;
    while (end < source.length() && !u_isdigit(source.char32At(end)))
        end = source.moveIndex32(end, 1);
    const icu::Locale locale = IcuSupport::currentLocale();
    icu::UnicodeString unit = source.tempSubStringBetween(index, end);
    // Both sides are put in upper case under the same locale, so "mb" matches "MB" in languages
    // with their own case rules too.
    const QString unitText = IcuSupport::fromUnicode(unit.toUpper(locale)).trimmed();

    double factor = 1;
    for (int i = 0; i < 5; ++i) {
        icu::UnicodeString name = IcuSupport::toUnicode(qv::localized(kUnitNames[i]));
        if (unitText == IcuSupport::fromUnicode(name.toUpper(locale))) {
            factor = std::pow(1000.0, i);
            break;
        }
    }
    const double total = number * factor;
    // Written as a negation so that NaN also ends here, together with zero and negative totals.
    if (!(total > 0))
        return 0;
    // As a double this literal is 2^64, one above the largest quint64. Converting a double that
    // large would be undefined, so it is clamped before the cast.
    if (total >= 18446744073709551615.0)
        return std::numeric_limits<quint64>::max();
    return static_cast<quint64>(total);
}

const QList<QVariantMap>& UtilitiesValueFormatting::currencies()
{
    // Built on the first call in the locale of that moment; a later change of locale does not
    // rename or re-sort the entries. Initialisation of a function-local static is thread-safe. If
    // ICU cannot list the codes, the list stays empty for the rest of the process.
    static const QList<QVariantMap> list = [] {
        QList<QVariantMap> entries;
        const icu::Locale locale = IcuSupport::currentLocale();
        UErrorCode status = U_ZERO_ERROR;
        UEnumeration* codes = ucurr_openISOCurrencies(UCURR_COMMON | UCURR_NON_DEPRECATED, &status);
        if (U_FAILURE(status))
            return entries;
        const char* code = nullptr;
        while ((code = uenum_next(codes, nullptr, &status)) && U_SUCCESS(status)) {
            const QString isoCode = QString::fromLatin1(code);
            // Room for a three-letter code and the terminating zero that ucurr_getName needs.
            char16_t isoBuffer[4] = {};
            for (int i = 0; i < 3 && i < isoCode.size(); ++i)
                isoBuffer[i] = isoCode.at(i).unicode();
            UErrorCode nameStatus = U_ZERO_ERROR;
            UBool isChoice = false;
            int32_t length = 0;
            const char16_t* name = ucurr_getName(isoBuffer, locale.getName(), UCURR_LONG_NAME,
                                                 &isChoice, &length, &nameStatus);
            QString displayName = U_SUCCESS(nameStatus) && name
                                      ? QString(reinterpret_cast<const QChar*>(name), length)
                                      : isoCode;
            // Besides giving a usable name, this ensures there is a first character for at(0)
            // below.
            if (displayName.isEmpty())
                displayName = isoCode;
            // Takes both halves of a surrogate pair, so the index entry is never half a character.
            const int headLength = displayName.at(0).isHighSurrogate() ? 2 : 1;
            entries << QVariantMap{{QStringLiteral("code"), isoCode},
                                   {QStringLiteral("name"), displayName},
                                   {QStringLiteral("index"), displayName.left(headLength)}};
        }
        uenum_close(codes);
        // QString's operator< compares UTF-16 values and not by the language's rules, so a name
        // starting with "Å" comes after one with "Z". Entries with equal names keep ICU's order.
        std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
            return a.value(QStringLiteral("name")).toString() <
                   b.value(QStringLiteral("name")).toString();
        });
        return entries;
    }();
    return list;
}

// The code is inserted as given, without a look-up in currencies().
QString UtilitiesValueFormatting::localeForCurrencyCode(const QString& currencyCode)
{
    if (currencyCode.isEmpty())
        return {};
    return QStringLiteral("@currency=") + currencyCode;
}
