/*
 * Turns stored settings into control indexes and back, by position in small constant tables or,
 * for the sort direction and the column count, by a comparison or simple arithmetic. Both
 * directions read the same table, so its order must match the order of the segments or menu items.
 * The last thumbnail and photo sizes are left out of their tables and take the index just past the
 * end.
 */
#include "utilities/SegmentIndexTransformers.h"

#include "docstore/NumberTypes.h"

#include <QtCore/QMetaType>

#include <array>
#include <utility>

namespace {

// toLongLong() gives 0 for a value it cannot convert, so an invalid QVariant acts as 0 unless the
// caller checks the type first.
qint64 integerOf(const QVariant& value)
{
    return value.toLongLong();
}

// Bool counts as a number whatever isNumberType() says of it, so false reads back as "asc".
bool isNumberSegmentIndexTransformers(const QVariant& value)
{
    return value.typeId() == QMetaType::Bool || docstore::isNumberType(value);
}

// The position of `value` in `table`, or `fallback`.
template <std::size_t N>
qint64 indexIn(const std::array<qint64, N>& table, qint64 value, qint64 fallback)
{
    for (std::size_t i = 0; i < N; ++i)
        if (table[i] == value)
            return qint64(i);
    return fallback;
}

constexpr std::array<qint64, 2> kThumbnailSizes = {42, 64};
constexpr std::array<qint64, 4> kPhotoSizes = {0, 512, 1024, 1536};
// Index 0 is "never"; the units follow from index 1.
constexpr std::array<qint64, 7> kRepeatUnits = {0, 32, 16, 512, 8192, 8, 4};

} // namespace

QVariant ThumbnailSizeSegmentIndexTransformer::transformedValue(const QVariant& value) const
{
    // The fallback 2 is the table's size. A stored 100 lands there too, and then reads back as
    // 128.
    return indexIn(kThumbnailSizes, integerOf(value), 2);
}

QVariant ThumbnailSizeSegmentIndexTransformer::reverseTransformedValue(const QVariant& value) const
{
    const qint64 index = integerOf(value);
    return index >= 0 && index < qint64(kThumbnailSizes.size()) ? kThumbnailSizes[index] : 128;
}

QVariant PhotoSizeSegmentIndexTransformer::transformedValue(const QVariant& value) const
{
    return indexIn(kPhotoSizes, integerOf(value), 4);
}

QVariant PhotoSizeSegmentIndexTransformer::reverseTransformedValue(const QVariant& value) const
{
    const qint64 index = integerOf(value);
    // Index 2 gives 1024; index 4 gives 2048, as does any index outside the table, negative ones
    // included.
    return index >= 0 && index < qint64(kPhotoSizes.size()) ? kPhotoSizes[index] : 2048;
}

QVariant RepeatIntervalTransformer::transformedValue(const QVariant& value) const
{
    return indexIn(kRepeatUnits, integerOf(value), 0);
}

QVariant RepeatIntervalTransformer::reverseTransformedValue(const QVariant& value) const
{
    const qint64 index = integerOf(value);
    // Index 3 gives 512, while index 0 and indexes out of range give 0, which maps to "never"
    // again.
    return index > 0 && index < qint64(kRepeatUnits.size()) ? kRepeatUnits[index] : qint64(0);
}

QVariant SortDirectionToIndexTransformer::transformedValue(const QVariant& value) const
{
    return value.typeId() == QMetaType::QString && value.toString() == QLatin1String("asc") ? 0 : 1;
}

QVariant SortDirectionToIndexTransformer::reverseTransformedValue(const QVariant& value) const
{
    // The type check comes first because an invalid value would convert to 0 and be taken for
    // "asc".
    return isNumberSegmentIndexTransformers(value) && integerOf(value) == 0 ? QStringLiteral("asc")
                                                    : QStringLiteral("desc");
}

QVariant ListViewFieldsCountTransformer::transformedValue(const QVariant& value) const
{
    return isNumberSegmentIndexTransformers(value) ? QVariant(integerOf(value) - 1) : QVariant();
}

QVariant ListViewFieldsCountTransformer::reverseTransformedValue(const QVariant& value) const
{
    return isNumberSegmentIndexTransformers(value) ? QVariant(integerOf(value) + 1) : QVariant();
}
