#include "utilities/DateUtilities.h"

#include "utilities/IcuSupport.h"
#include "utilities/QVConstants.h"
#include "utilities/Utilities+ValueFormatting.h"

#include <cmath>

// Pattern texts of dates and times, the free reading of a typed time, and spreadsheet serial
// dates.

namespace {

const QString kExcel = QStringLiteral("Excel");

// Days since 1970-01-01 of a proleptic Gregorian date (month 1-12).
qint64 daysFromCivil(qint64 year, int month, int day)
{
    year -= month <= 2;
    const qint64 era = (year >= 0 ? year : year - 399) / 400;
    const qint64 yearOfEra = year - era * 400;
    const qint64 dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const qint64 dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra - 719468;
}

void civilFromDays(qint64 days, qint64* year, int* month, int* day)
{
    days += 719468;
    const qint64 era = (days >= 0 ? days : days - 146096) / 146097;
    const qint64 dayOfEra = days - era * 146097;
    const qint64 yearOfEra =
        (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const qint64 dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const qint64 mp = (5 * dayOfYear + 2) / 153;
    *day = int(dayOfYear - (153 * mp + 2) / 5 + 1);
    *month = int(mp < 10 ? mp + 3 : mp - 9);
    *year = yearOfEra + era * 400 + (*month <= 2);
}

constexpr qint64 kMillisPerDay = 86400000;
const qint64 kExcelBaseDay = daysFromCivil(1899, 12, 30);

// The number at the start of the text: leading white space skipped, an optional sign,
// digits with "." as the decimal point (or "," when the text holds no "."). No number
// reads as 0.
double leadingNumber(const QString& text)
{
    const QString trimmed = text.trimmed();
    const QChar point = trimmed.contains(QLatin1Char('.')) ? QLatin1Char('.') : QLatin1Char(',');
    QString number;
    bool seenPoint = false;
    for (int i = 0; i < trimmed.size(); ++i) {
        const QChar c = trimmed.at(i);
        if (i == 0 && (c == QLatin1Char('-') || c == QLatin1Char('+')))
            number += c;
        else if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            number += c;
        else if (c == point && !seenPoint)
            number += QLatin1Char('.'), seenPoint = true;
        else
            break;
    }
    bool ok = false;
    const double value = number.toDouble(&ok);
    return ok ? value : 0;
}

// Reads the whole text into a calendar that refuses out-of-range fields, so that "9:75" or
// 30 February are not rolled over into another time or date; the text itself is still read
// leniently (white space, case, fewer digits than the pattern shows).
std::optional<QDateTime> parse(const icu::DateFormat* format, const QString& text)
{
    if (!format || text.isEmpty() || !format->getCalendar())
        return std::nullopt;
    std::unique_ptr<icu::Calendar> calendar(format->getCalendar()->clone());
    calendar->clear();
    calendar->setLenient(false);
    const icu::UnicodeString source = IcuSupport::toUnicode(text);
    icu::ParsePosition position(0);
    format->parse(source, *calendar, position);
    if (position.getErrorIndex() >= 0 || position.getIndex() != source.length())
        return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    const UDate date = calendar->getTime(status);
    if (U_FAILURE(status))
        return std::nullopt;
    return IcuSupport::fromUDate(date);
}

// The date side of a date-and-time key that is a complete pattern by itself or "Excel"
// ("yyyy-MM-dd'T'HH:mm:ss HH:mm" gives "yyyy-MM-dd'T'HH:mm:ss"); otherwise the key.
QString standaloneDateTimeKey(const QString& key)
{
    if (key.startsWith(kExcel + QLatin1Char(' ')))
        return kExcel;
    const QStringList& keys = QVConstants::supportedDateTimeFormatKeys();
    for (const QString& dateKey : QVConstants::supportedDateFormatStrings()) {
        if (key.size() > dateKey.size() && key.startsWith(dateKey + QLatin1Char(' ')) &&
            keys.contains(dateKey))
            return dateKey;
    }
    return key;
}

} // namespace

QString DateUtilities::dateTimeKey(const QString& datePattern, const QString& timePattern)
{
    if (timePattern.isEmpty())
        return datePattern;
    return standaloneDateTimeKey(datePattern + QLatin1Char(' ') + timePattern);
}

QDateTime DateUtilities::dateFromString(const QString& text, const QString& pattern)
{
    if (pattern == kExcel)
        return dateFromExcelSerialDate(leadingNumber(text));
    const icu::DateFormat* format = QVConstants::supportedDateFormatter(pattern);
    if (!format)
        format = UtilitiesValueFormatting::dateFormatter(pattern);
    return parse(format, text).value_or(QDateTime());
}

QString DateUtilities::stringFromDate(const QVariant& value, const QString& pattern)
{
    if (value.metaType().id() != QMetaType::QDateTime)
        return {};
    const QDateTime date = value.toDateTime();
    if (!date.isValid())
        return {};
    if (pattern == kExcel)
        return excelSerialDateFromDate(date);
    const icu::DateFormat* format = QVConstants::supportedDateFormatter(pattern);
    return format ? IcuSupport::formatDate(*format, date) : QString();
}

QDateTime DateUtilities::dateTimeFromString(const QString& text, const QString& pattern)
{
    if (text.isEmpty())
        return {};
    const QString key = standaloneDateTimeKey(pattern);
    if (key == kExcel)
        return dateFromExcelSerialDate(leadingNumber(text));
    if (const icu::DateFormat* format = QVConstants::supportedDateTimeFormatter(key))
        return parse(format, text).value_or(QDateTime());
    if (const icu::DateFormat* format = QVConstants::supportedDateFormatter(key))
        return parse(format, text).value_or(QDateTime());
    if (const icu::DateFormat* format = QVConstants::supportedTimeFormatter(key)) {
        const auto date = parse(format, text);
        return date ? exactTimeOnlyFromDate(*date) : QDateTime();
    }
    return parse(UtilitiesValueFormatting::dateFormatter(key), text).value_or(QDateTime());
}

QString DateUtilities::stringFromDateTime(const QDateTime& date, const QString& pattern)
{
    if (!date.isValid())
        return {};
    const QString key = standaloneDateTimeKey(pattern);
    if (key == kExcel)
        return excelSerialDateFromDate(date);
    const icu::DateFormat* format = QVConstants::supportedDateTimeFormatter(key);
    return format ? IcuSupport::formatDate(*format, date) : QString();
}

QDateTime DateUtilities::timeFromString(const QString& text, const QString& pattern)
{
    return parse(QVConstants::supportedTimeFormatter(pattern), text).value_or(QDateTime());
}

QString DateUtilities::stringFromTime(const QDateTime& date, const QString& pattern)
{
    if (!date.isValid())
        return {};
    const icu::DateFormat* format = QVConstants::supportedTimeFormatter(pattern);
    return format ? IcuSupport::formatDate(*format, exactTimeOnlyFromDate(date)) : QString();
}

QDateTime DateUtilities::timeFromString(const QString& typed)
{
    if (typed.isEmpty())
        return {};
    QString text = typed;
    if (text.contains(QLatin1Char(',')))
        text.replace(QLatin1Char(','), QLatin1Char(':'));
    else if (text.contains(QLatin1Char('.')))
        text.replace(QLatin1Char('.'), QLatin1Char(':'));
    else if (!text.contains(QLatin1Char(':')))
        text += QLatin1String(":00");
    if (text.endsWith(QLatin1Char(':')))
        text += QLatin1String("00");
    // The table's listed order, so that the same text always reads the same way.
    for (const QString& key : QVConstants::supportedTimeFormatStrings()) {
        if (const auto date = parse(QVConstants::supportedTimeFormatter(key), text))
            return exactTimeOnlyFromDate(*date);
    }
    return {};
}

// ---- Spreadsheet serial dates ---------------------------------------------------------------

QDateTime DateUtilities::dateFromExcelSerialDate(double serial)
{
    // Beyond a few million days no calendar date makes sense (the spreadsheet stops at
    // 9999-12-31, serial 2958465); refusing them keeps the arithmetic in range.
    if (serial == 0 || !std::isfinite(serial) || std::fabs(serial) > 1e8)
        return {};
    // The serial counts wall-clock days and time from the base, as the spreadsheet shows
    // it; only then is the local time zone applied. Its day is the one at or before it, so a
    // negative serial's fraction is still the time of that day, as it was written.
    const double whole = std::floor(serial);
    qint64 millis = qint64(whole) * kMillisPerDay;
    // The time of day to the nearest second: six decimals resolve 0.0864 s, so a written
    // 18:30:00 reads back as 18:30:00 and not as 18:29:59.971.
    millis += std::llround((serial - whole) * kSecondsPerDay) * 1000;
    const qint64 wall = kExcelBaseDay * kMillisPerDay + millis;
    const qint64 day =
        wall >= 0 ? wall / kMillisPerDay : -((-wall + kMillisPerDay - 1) / kMillisPerDay);
    const qint64 msOfDay = wall - day * kMillisPerDay;
    qint64 year = 0;
    int month = 0, dayOfMonth = 0;
    civilFromDays(day, &year, &month, &dayOfMonth);

    auto calendar = gregorianCalendar();
    if (!calendar)
        return {};
    calendar->clear();
    calendar->set(UCAL_EXTENDED_YEAR, int(year));
    calendar->set(UCAL_MONTH, month - 1);
    calendar->set(UCAL_DATE, dayOfMonth);
    calendar->set(UCAL_HOUR_OF_DAY, int(msOfDay / 3600000));
    calendar->set(UCAL_MINUTE, int(msOfDay / 60000 % 60));
    calendar->set(UCAL_SECOND, int(msOfDay / 1000 % 60));
    calendar->set(UCAL_MILLISECOND, int(msOfDay % 1000));
    UErrorCode status = U_ZERO_ERROR;
    const UDate time = calendar->getTime(status);
    return U_SUCCESS(status) ? IcuSupport::fromUDate(time) : QDateTime();
}

QString DateUtilities::excelSerialDateFromDate(const QDateTime& date)
{
    const auto millis = excelBaseMillisFromDate(date);
    if (!millis)
        return {};
    // QString::asprintf ignores the locale: always "." as the decimal separator.
    return QString::asprintf("%f", double(*millis) / double(kMillisPerDay));
}

std::optional<double> DateUtilities::spreadsheetSerialFromDate(const QDateTime& date)
{
    auto millis = excelBaseMillisFromDate(date);
    if (!millis || *millis < 2 * kMillisPerDay)
        return std::nullopt;
    if (*millis < 61 * kMillisPerDay)
        *millis -= kMillisPerDay;
    return double(*millis) / double(kMillisPerDay);
}

QDateTime DateUtilities::dateFromSpreadsheetSerial(const QString& text)
{
    const double serial = leadingNumber(text);
    return dateFromExcelSerialDate(serial >= 1 && serial < 60 ? serial + 1 : serial);
}

std::optional<qint64> DateUtilities::excelBaseMillisFromDate(const QDateTime& date)
{
    auto calendar = gregorianCalendar();
    if (!date.isValid() || !calendar)
        return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    calendar->setTime(IcuSupport::toUDate(date), status);
    auto get = [&](UCalendarDateFields f) { return calendar->get(f, status); };
    const qint64 day = daysFromCivil(get(UCAL_EXTENDED_YEAR), get(UCAL_MONTH) + 1, get(UCAL_DATE));
    const qint64 msOfDay = qint64(get(UCAL_HOUR_OF_DAY)) * 3600000 + get(UCAL_MINUTE) * 60000 +
                           get(UCAL_SECOND) * 1000 + get(UCAL_MILLISECOND);
    if (U_FAILURE(status))
        return std::nullopt;
    return (day - kExcelBaseDay) * kMillisPerDay + msOfDay;
}
