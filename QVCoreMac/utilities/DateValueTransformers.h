#pragma once

#include "utilities/ValueTransformer.h"

#include <QtCore/QDateTime>

#include <mutex>

// The transformers of date, time and date-and-time fields: a date (QDateTime) to text by the
// field's pattern, and typed text back to a date.
//
// Pattern keys are a style name ("Short", "Medium", "Long", "Full"), a format pattern of the
// date or time table of QVConstants, "Excel" (dates only), or unset/empty for the medium
// style. The registered instances are shared: display code sets the patterns and then
// transforms. The patterns are guarded, so concurrent use cannot corrupt them, but a caller
// on another thread could still change them between another caller's set and transform;
// code off the main thread calls the static "WithPattern" forms instead, which take the
// patterns as arguments and touch no shared state.
class QVDateValueTransformer : public ValueTransformer
{
public:
    QString datePattern() const;
    void setDatePattern(const QString& pattern);

    QVariant transformedValue(const QVariant& value) const override;
    // Text naming a date anywhere in it (DateRecogniser) gives that date, whatever the
    // pattern; otherwise the text is read with the pattern. The result is the start of its
    // day.
    QVariant reverseTransformedValue(const QVariant& value) const override;
    bool allowsReverseTransformation() const override { return true; }

    static QVariant transformedValueWithPattern(const QVariant& value, const QString& datePattern);
    static QVariant reverseTransformedValueWithPattern(const QVariant& value,
                                                       const QString& datePattern);

private:
    mutable std::mutex m_mutex;
    QString m_datePattern;
};

class QVDateTimeValueTransformer : public ValueTransformer
{
public:
    QString datePattern() const;
    void setDatePattern(const QString& pattern);
    QString timePattern() const;
    void setTimePattern(const QString& pattern);

    // A style-name date pattern writes both parts in styles (the time pattern's style, or
    // short); a format date pattern with a time pattern writes through the date-and-time
    // table; without a time pattern, the date alone.
    QVariant transformedValue(const QVariant& value) const override;
    // A date found in the text (DateRecogniser) as found; otherwise, with both patterns set,
    // the text read with the date-and-time key of the two.
    QVariant reverseTransformedValue(const QVariant& value) const override;
    bool allowsReverseTransformation() const override { return true; }

    static QVariant transformedValueWithPatterns(const QVariant& value, const QString& datePattern,
                                                 const QString& timePattern);
    static QVariant reverseTransformedValueWithPatterns(const QVariant& value,
                                                        const QString& datePattern,
                                                        const QString& timePattern);

private:
    mutable std::mutex m_mutex;
    QString m_datePattern;
    QString m_timePattern;
};

class QVTimeValueTransformer : public ValueTransformer
{
public:
    QString timePattern() const;
    void setTimePattern(const QString& pattern);

    QVariant transformedValue(const QVariant& value) const override;
    // The free reading of a typed time ("9.30"), whatever the pattern; the result lies on
    // 1 January 1970.
    QVariant reverseTransformedValue(const QVariant& value) const override;
    bool allowsReverseTransformation() const override { return true; }

    static QVariant transformedValueWithPattern(const QVariant& value, const QString& timePattern);

private:
    mutable std::mutex m_mutex;
    QString m_timePattern;
};
