#pragma once

#include "utilities/ValueTransformer.h"

// Stored settings shown as the index of a segmented control or pop-up menu, and back. None
// keeps no state: one instance serves every binding on any thread.

// Thumbnail size in points to segment: 42 → 0, 64 → 1, anything else → 2 (128).
class ThumbnailSizeSegmentIndexTransformer : public ValueTransformer
{
public:
    QVariant transformedValue(const QVariant& value) const override;
    QVariant reverseTransformedValue(const QVariant& value) const override;
    bool allowsReverseTransformation() const override { return true; }
};

// Longest photo side in pixels to segment: 0 (original), 512, 1024, 1536, anything else 2048.
class PhotoSizeSegmentIndexTransformer : public ValueTransformer
{
public:
    QVariant transformedValue(const QVariant& value) const override;
    QVariant reverseTransformedValue(const QVariant& value) const override;
    bool allowsReverseTransformation() const override { return true; }
};

// A calendar unit as the alert repeat interval stores it (hour 32, day 16, weekday 512, week
// of year 8192, month 8, year 4) to its pop-up index 1 ... 6; 0 is "never".
class RepeatIntervalTransformer : public ValueTransformer
{
public:
    QVariant transformedValue(const QVariant& value) const override;
    QVariant reverseTransformedValue(const QVariant& value) const override;
    bool allowsReverseTransformation() const override { return true; }
};

// "asc" → 0, anything else (none too) → 1; back 0 → "asc", anything else → "desc".
class SortDirectionToIndexTransformer : public ValueTransformer
{
public:
    QVariant transformedValue(const QVariant& value) const override;
    QVariant reverseTransformedValue(const QVariant& value) const override;
    bool allowsReverseTransformation() const override { return true; }
};

// A count of list columns shown as the index of its menu item: n → n − 1 and back. Nothing
// for a value that is no number.
class ListViewFieldsCountTransformer : public ValueTransformer
{
public:
    QVariant transformedValue(const QVariant& value) const override;
    QVariant reverseTransformedValue(const QVariant& value) const override;
    bool allowsReverseTransformation() const override { return true; }
};
