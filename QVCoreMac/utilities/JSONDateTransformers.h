#pragma once

#include "utilities/DateValueTransformers.h"
#include "utilities/ValueTransformer.h"

// Dates kept as the store's date text ("2026-12-12T03:22:18.000Z").

// A date to the store's date text, and back. Any other JSON value is written as its JSON
// text; nothing for no value or a value JSON cannot hold.
class QVJSONDateTimeValueTransformer : public ValueTransformer
{
public:
    QVariant transformedValue(const QVariant& value) const override;
    QVariant reverseTransformedValue(const QVariant& value) const override;
    bool allowsReverseTransformation() const override { return true; }
};

// The store's date text shown by a date and a time pattern. A date pattern naming a style
// ("Short", "Medium", "Long", "Full") writes that date style with the time pattern's style,
// short when the time pattern names none; no date pattern writes medium date and time;
// otherwise the patterns are keys of the framework's format tables (DateUtilities).
//
// Owned by the control that sets its patterns; not registered by name.
class QVJSONToDateTimeStringTransformer : public ValueTransformer, public TransformerPatterns
{
public:
    QVariant transformedValue(const QVariant& value) const override;
    // The date text read into a date; nothing when it reads as none.
    QVariant reverseTransformedValue(const QVariant& value) const override;

    static QVariant transformedValueWithPatterns(const QVariant& value, const QString& datePattern,
                                                 const QString& timePattern);
};
