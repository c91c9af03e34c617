#pragma once

#include "utilities/ValueTransformer.h"

#include <QtCore/QDateTime>

#include <mutex>
#include <utility>

// The date and time patterns a shared transformer is set to, behind one lock: concurrent use
// cannot corrupt them, and a transform reads both as they stood together. The date-and-time
// transformers have its accessors as their own.
class TransformerPatterns
{
public:
    QString datePattern() const { return read(m_datePattern); }
    void setDatePattern(const QString& pattern) { write(m_datePattern, pattern); }
    QString timePattern() const { return read(m_timePattern); }
    void setTimePattern(const QString& pattern) { write(m_timePattern, pattern); }
    // The date pattern and the time pattern, read together.
    std::pair<QString, QString> both() const;

private:
    QString read(const QString& pattern) const;
    void write(QString& pattern, const QString& value);

    mutable std::mutex m_mutex;
    QString m_datePattern;
    QString m_timePattern;
};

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
    QString datePattern() const { return m_patterns.datePattern(); }
    void setDatePattern(const QString& pattern) { m_patterns.setDatePattern(pattern); }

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
    TransformerPatterns m_patterns;
};

class QVDateTimeValueTransformer : public ValueTransformer, public TransformerPatterns
{
public:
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
};

class QVTimeValueTransformer : public ValueTransformer
{
public:
    QString timePattern() const { return m_patterns.timePattern(); }
    void setTimePattern(const QString& pattern) { m_patterns.setTimePattern(pattern); }

    QVariant transformedValue(const QVariant& value) const override;
    // The free reading of a typed time ("9.30"), whatever the pattern; the result lies on
    // 1 January 1970.
    QVariant reverseTransformedValue(const QVariant& value) const override;
    bool allowsReverseTransformation() const override { return true; }

    static QVariant transformedValueWithPattern(const QVariant& value, const QString& timePattern);

private:
    TransformerPatterns m_patterns;
};
