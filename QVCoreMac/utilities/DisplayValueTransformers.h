#pragma once

#include "utilities/ValueTransformer.h"

// Transformers that show stored values as text or pictures. None keeps state, so one
// instance serves every binding on any thread.

// A number as text in the user's locale, without grouping ("1,5" in German), and typed text
// back to the 32-bit float its leading number reads as in the same locale (0 when it starts
// with no number).
class NumberToStringValueTransformer : public ValueTransformer
{
public:
    QVariant transformedValue(const QVariant& value) const override;
    QVariant reverseTransformedValue(const QVariant& value) const override;
    bool allowsReverseTransformation() const override { return true; }
};

// A modification date as "Modified: <full date>, <short time>"; nothing for a value that is
// no date.
class QVDateToStringValueTransformer : public ValueTransformer
{
public:
    QVariant transformedValue(const QVariant& value) const override;
};

// Picture bytes (QByteArray) to a QImage; nothing for bytes that hold no picture. Back, a
// picture becomes PNG bytes, so a binding that writes back never replaces stored bytes with
// nothing.
class DataImageTransformer : public ValueTransformer
{
public:
    QVariant transformedValue(const QVariant& value) const override;
    QVariant reverseTransformedValue(const QVariant& value) const override;
    bool allowsReverseTransformation() const override { return true; }
};

// A phone number as the user reads it (PhoneNumberFormatter); nothing for no value.
class NumberToPhoneTransformer : public ValueTransformer
{
public:
    QVariant transformedValue(const QVariant& value) const override;
    // The characters that can be dialled, "0123456789+*#", in their order; a null text for
    // a null text.
    static QString strip(const QString& text);
};

// A field type key of the previous version to its display name (Field::fieldTypeNames);
// nothing for a key it lacks. Back, a display name to its key, nothing for any other text.
class FieldTypeToNameTransformer : public ValueTransformer
{
public:
    QVariant transformedValue(const QVariant& value) const override;
    QVariant reverseTransformedValue(const QVariant& value) const override;
    bool allowsReverseTransformation() const override { return true; }
};

// Registers one instance of each transformer of display and settings controls (these, the
// segment index ones and the JSON date ones) under its class name.
void registerDisplayValueTransformers();
