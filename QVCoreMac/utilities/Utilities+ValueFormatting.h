#pragma once

#include <QtCore/QDateTime>
#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QVariant>
#include <QtCore/QVariantMap>

#include <unicode/datefmt.h>
#include <unicode/numfmt.h>

#include <optional>

// Value formatting operations of `Utilities`: shared formatters, date and time texts by
// style, minutes and seconds, truncated and masked text, rating stars, file sizes, and the
// list of currencies. `Utilities` derives from this class, so every operation is called as
// `Utilities::truncatedString(...)`.
//
// The formatters handed out belong to the calling thread (one per configuration, made on
// first use, never reconfigured): use them on that thread only and do not change them.
class UtilitiesValueFormatting
{
public:
    // Date and time styles as stored numbers.
    enum Style
    {
        NoStyle = 0,
        ShortStyle = 1,
        MediumStyle = 2,
        LongStyle = 3,
        FullStyle = 4
    };
    // The style a style name ("Short", "Medium", "Long", "Full") stands for; NoStyle for any
    // other text, such as a format pattern.
    static int styleNamed(const QString& name);

    // Decimal style, current locale, at most 50 fraction digits, lenient parsing.
    static const icu::NumberFormat* numberFormatter();
    // Locale "en_US", no grouping or style, at most 50 fraction digits, lenient parsing.
    static const icu::NumberFormat* enUSNumberFormatter();
    // A date formatter for one UTS #35 pattern in the current locale and time zone. Replaces
    // a shared formatter whose pattern callers would change before each use.
    static const icu::DateFormat* dateFormatter(const QString& pattern);

    static const icu::DateFormat* dateStringFormatters(int dateStyle);
    static const icu::DateFormat* timeStringFormatters(int timeStyle);
    static const icu::DateFormat* dateTimeStringFormatters(int dateStyle, int timeStyle);
    static QString dateStringFromDate(const QDateTime& date, int dateStyle);
    static QString timeStringFromDate(const QDateTime& date, int timeStyle);
    static QString dateTimeStringFromDate(const QDateTime& date, int dateStyle, int timeStyle);

    // The longest leading part of the text that reads as a number ("12.5kg" gives "12.5"),
    // or the empty text.
    static QString numericStringFromString(const QString& text);
    // "62:05" for 3725; none (and a log line) outside 0 ... 86400.
    static std::optional<QString> secondsToMinutesAndSeconds(qint64 seconds);
    // Non-text and empty values give the empty text; a text of at most `length` characters
    // is returned unchanged; a longer one gives its first length + 1 characters and "...".
    // Characters are user-perceived characters (grapheme clusters), never split.
    static QString truncatedString(const QVariant& value, int length);
    // The mask repeated once per UTF-16 unit of the value's text; empty for no value.
    static QString maskedString(const QVariant& value, const QString& mask);
    // Every line-break character replaced by one space (CR LF gives two spaces).
    static QString removeNewLines(const QString& text);
    // "★ " per point of the rating; empty for zero or less.
    static QString starsForRating(qint64 rating);
    // A file size for display: "Zero KB", "1 byte", "512 bytes", "2 KB", "1.5 MB", "1.23 GB"
    // (decimal multiples, digits in the current locale).
    static QString stringFromFileSize(quint64 bytes);
    // A byte count from "1.5 MB", "10", "2 KB": the leading number in the current locale
    // times the unit (1000-based; no or an unknown unit counts as bytes). Clamped to the
    // range of the result.
    static quint64 bytesFromString(const QString& text);

    // Entries {"code", "name", "index"} of the common ISO currencies, sorted by "name"; built
    // once and the same list on every call.
    static const QList<QVariantMap>& currencies();
    // A locale identifier with only that currency set ("@currency=EUR"); empty for no code.
    // Usable as the locale of NumberFormatting's currency styles.
    static QString localeForCurrencyCode(const QString& currencyCode);

protected:
    UtilitiesValueFormatting() = default;
};
