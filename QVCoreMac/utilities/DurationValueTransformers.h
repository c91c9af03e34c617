#pragma once

#include "utilities/ValueTransformer.h"

#include <optional>

// Number fields shown as durations (a count of seconds) or as file sizes (a count of bytes).
// Each transformer writes the number as text and reads text back as a number. They hold no
// state, so one registered instance serves every thread.

// The shared behaviour of the six duration forms: forward, a number (or a text, read from
// its leading number) gives the duration text, anything else nothing; backward, a text gives
// its seconds as a double and anything else 0.
class DurationValueTransformer : public ValueTransformer
{
public:
    QVariant transformedValue(const QVariant& value) const override;
    QVariant reverseTransformedValue(const QVariant& value) const override;
    bool allowsReverseTransformation() const override { return true; }

    // The number a value stands for ("12.5 apples" gives 12.5, a text without a leading
    // number 0); none for values that are neither numbers nor texts.
    static std::optional<double> doubleValue(const QVariant& value);

protected:
    using Writer = QString (*)(double);
    using Reader = double (*)(const QString&);
    DurationValueTransformer(Writer writer, Reader reader) : m_writer(writer), m_reader(reader) {}

private:
    Writer m_writer;
    Reader m_reader;
};

// "01:30"
class NumberToHHMMTransformer : public DurationValueTransformer
{
public:
    NumberToHHMMTransformer();
};

// "01:30:00"
class NumberToHHMMSSTransformer : public DurationValueTransformer
{
public:
    NumberToHHMMSSTransformer();
};

// "90:00"
class NumberToMMSSTransformer : public DurationValueTransformer
{
public:
    NumberToMMSSTransformer();
};

// "1 hr, 30 mins"
class NumberToHrsMinsTransformer : public DurationValueTransformer
{
public:
    NumberToHrsMinsTransformer();
};

// "1 hr, 30 mins, 0 secs"
class NumberToHrsMinsSecsTransformer : public DurationValueTransformer
{
public:
    NumberToHrsMinsSecsTransformer();
};

// "1 year, 2 months, 3 days"
class NumberToYYMMDDTransformer : public DurationValueTransformer
{
public:
    NumberToYYMMDDTransformer();
};

// Forward, a number gives its file-size text ("1.5 MB"; negative counts as 0) and anything
// else nothing; backward, a text gives its byte count as a 64-bit integer, anything else 0.
class BytesToStringTransformer : public ValueTransformer
{
public:
    QVariant transformedValue(const QVariant& value) const override;
    QVariant reverseTransformedValue(const QVariant& value) const override;
    bool allowsReverseTransformation() const override { return true; }
};
