#pragma once

#include "utilities/ValueTransformer.h"

// Stored colour text to a one-character rich text: a black diamond (U+25C6) in that colour.
// Nothing for blank text, "clear" or a value that is not text.
class NSColorToTextTransformer : public ValueTransformer
{
public:
    QVariant transformedValue(const QVariant& value) const override;
};
