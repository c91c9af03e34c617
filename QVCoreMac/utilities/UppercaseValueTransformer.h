#pragma once

#include "utilities/ValueTransformer.h"

// Captions in capitals: a text value becomes rich text of its upper-case form (by the current
// locale) in bold Helvetica at the regular control size. Nothing for a value without text.
// The light shadow under the caption is the label's to draw: rich text has no shadows.
class UppercaseValueTransformer : public ValueTransformer
{
public:
    QVariant transformedValue(const QVariant& value) const override;
    // The upper-case text itself, without styling; empty for a value without text.
    static QString uppercaseText(const QVariant& value);
};
