#include "docstore/model/JSONDate.h"

#include <QtCore/QTimeZone>

namespace docstore::JSONDate {

QString toText(const QDateTime& date)
{
    if (!date.isValid())
        return {};
    const QDateTime utc = date.toUTC();
    const int year = utc.date().year();
    if (year < 0 || year > 9999)
        return {};
    return utc.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")) + QLatin1Char('Z');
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
