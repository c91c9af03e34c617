#pragma once

#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QVariant>

#include <memory>

// A named, reversible conversion of values that bindings and display code look up by name.
//
// The registry is filled by the application at start-up and read from any thread: lookups
// and registrations are serialised, and a transformer handed out stays alive while its
// caller holds it, even if the name is registered anew meanwhile.
class ValueTransformer
{
public:
    virtual ~ValueTransformer();

    // The value converted forward; an invalid QVariant for "nothing".
    virtual QVariant transformedValue(const QVariant& value) const = 0;
    // The value converted back; the default gives nothing.
    virtual QVariant reverseTransformedValue(const QVariant& value) const;
    virtual bool allowsReverseTransformation() const { return false; }

    // Registers `transformer` under `name`, replacing an earlier one; a null transformer
    // removes the name.
    static void setValueTransformerForName(std::shared_ptr<ValueTransformer> transformer,
                                           const QString& name);
    // Null when nothing is registered under the name.
    static std::shared_ptr<ValueTransformer> valueTransformerForName(const QString& name);
    static QStringList valueTransformerNames();

    // Registers one new instance of each date, time, duration, size and colour transformer, and
    // of the display transformers (DisplayValueTransformers.h), under its class name
    // ("QVDateValueTransformer", "NumberToHHMMTransformer", "NumberToPhoneTransformer", ...).
    static void registerStandardValueTransformers();

protected:
    ValueTransformer() = default;
};
