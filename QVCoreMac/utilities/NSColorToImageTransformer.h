#pragma once

#include "utilities/ValueTransformer.h"

// Stored colour text to a small vertical bar of that colour (a QImage of 4 × 22 points, drawn
// at twice the pixels). Nothing for blank text, "clear" or a value that is not text.
class NSColorToImageTransformer : public ValueTransformer
{
public:
    QVariant transformedValue(const QVariant& value) const override;
};
