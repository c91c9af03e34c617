#include "utilities/JSONDateTransformers.h"

#include "utilities/DateUtilities.h"
#include "utilities/Utilities.h"

#include "docstore/CanonicalJSON.h"
#include "docstore/model/JSONDate.h"

#include <QtCore/QDateTime>

namespace {

QDateTime dateFromJSONText(const QVariant& value)
{
    if (value.typeId() == QMetaType::QDateTime)
        return value.toDateTime();
    if (value.typeId() != QMetaType::QString)
        return {};
    return docstore::JSONDate::fromText(value.toString());
}

int styleOfPattern(const QString& pattern)
{
    if (pattern == QLatin1String("Short"))
        return 1;
    if (pattern == QLatin1String("Medium"))
        return 2;
    if (pattern == QLatin1String("Long"))
        return 3;
    if (pattern == QLatin1String("Full"))
        return 4;
    return 0;
}

} // namespace

QVariant QVJSONDateTimeValueTransformer::transformedValue(const QVariant& value) const
{
    if (!value.isValid() || value.isNull())
        return {};
    if (value.typeId() == QMetaType::QDateTime) {
        const QString text = docstore::JSONDate::toText(value.toDateTime());
        return text.isEmpty() ? QVariant() : QVariant(text);
    }
    bool ok = false;
    const QByteArray json = docstore::CanonicalJSON::encode(value, &ok);
    return ok ? QVariant(QString::fromUtf8(json)) : QVariant();
}

QVariant QVJSONDateTimeValueTransformer::reverseTransformedValue(const QVariant& value) const
{
    const QDateTime date = dateFromJSONText(value);
    return date.isValid() ? QVariant(date) : QVariant();
}

QString QVJSONToDateTimeStringTransformer::datePattern() const
{
    std::lock_guard lock(m_mutex);
    return m_datePattern;
}

void QVJSONToDateTimeStringTransformer::setDatePattern(const QString& pattern)
{
    std::lock_guard lock(m_mutex);
    m_datePattern = pattern;
}

QString QVJSONToDateTimeStringTransformer::timePattern() const
{
    std::lock_guard lock(m_mutex);
    return m_timePattern;
}

void QVJSONToDateTimeStringTransformer::setTimePattern(const QString& pattern)
{
    std::lock_guard lock(m_mutex);
    m_timePattern = pattern;
}

QVariant QVJSONToDateTimeStringTransformer::transformedValue(const QVariant& value) const
{
    QString date, time;
    {
        std::lock_guard lock(m_mutex);
        date = m_datePattern;
        time = m_timePattern;
    }
    return transformedValueWithPatterns(value, date, time);
}

QVariant QVJSONToDateTimeStringTransformer::reverseTransformedValue(const QVariant& value) const
{
    const QDateTime date = dateFromJSONText(value);
    return date.isValid() ? QVariant(date) : QVariant();
}

QVariant QVJSONToDateTimeStringTransformer::transformedValueWithPatterns(const QVariant& value,
                                                                         const QString& datePattern,
                                                                         const QString& timePattern)
{
    const QDateTime date = dateFromJSONText(value);
    if (!date.isValid())
        return {};
    if (datePattern.isEmpty())
        return Utilities::dateTimeStringFromDate(date, 2, 2);
    const int dateStyle = styleOfPattern(datePattern);
    if (dateStyle > 0) {
        const int timeStyle = styleOfPattern(timePattern);
        return Utilities::dateTimeStringFromDate(date, dateStyle, timeStyle > 0 ? timeStyle : 1);
    }
    const QString text = timePattern.isEmpty()
                             ? DateUtilities::stringFromDate(date, datePattern)
                             : DateUtilities::stringFromDateTime(
                                   date, QStringLiteral("%1 %2").arg(datePattern, timePattern));
    return text.isNull() ? QVariant() : QVariant(text);
}
