#pragma once

#include "utilities/ValueTransformer.h"

// Stored colour text to a QColor and back. Forward: "clear", nothing and short texts give the
// transparent colour; "0xAARRGGBB" gives the opaque colour of its red, green and blue bytes.
// Backward: "0xFF" and the bytes, or "clear" for a transparent colour, so that a cleared
// colour stays cleared instead of coming back as black.
class NSColorToHexTransformer : public ValueTransformer
{
public:
    QVariant transformedValue(const QVariant& value) const override;
    QVariant reverseTransformedValue(const QVariant& value) const override;
    bool allowsReverseTransformation() const override { return true; }
};
