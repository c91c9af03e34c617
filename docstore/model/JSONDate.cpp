#include "docstore/model/JSONDate.h"

#include <QtCore/QTimeZone>

namespace docstore::JSONDate {

QString toText(const QDateTime& date)
{
    if (!date.isValid())
        return {};
    const QDateTime utc = date.toUTC();
    const QDate day = utc.date();
    const QTime time = utc.time();
    const int year = day.year();
    if (year < 0 || year > 9999)
        return {};
    // Written digit by digit: every stored date passes here, and formatting through a pattern
    // costs far more than the text is worth.
    QString text(24, Qt::Uninitialized);
    QChar* out = text.data();
    const auto put = [&out](int value, int digits) {
        for (int i = digits - 1; i >= 0; --i, value /= 10)
            out[i] = QLatin1Char(char('0' + value % 10));
        out += digits;
    };
    const auto mark = [&out](char c) { *out++ = QLatin1Char(c); };
    put(year, 4);
    mark('-');
    put(day.month(), 2);
    mark('-');
    put(day.day(), 2);
    mark('T');
    put(time.hour(), 2);
    mark(':');
    put(time.minute(), 2);
    mark(':');
    put(time.second(), 2);
    mark('.');
    put(time.msec(), 3);
    mark('Z');
    return text;
}

QDateTime fromText(const QString& text)
{
    // A text without a zone would be read as local time, which differs between machines.
    const bool hasZone = text.endsWith(QLatin1Char('Z')) ||
                         (text.size() > 6 && (text.at(text.size() - 6) == QLatin1Char('+') ||
                                              text.at(text.size() - 6) == QLatin1Char('-')));
    if (!hasZone || text.size() < 20)
        return {};
    QDateTime date = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!date.isValid())
        return {};
    return date.toUTC();
}

} // namespace docstore::JSONDate
