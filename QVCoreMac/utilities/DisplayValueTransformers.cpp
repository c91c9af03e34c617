/*
 * Converts stored values to what is displayed and, for some kinds, back: numbers, modification
 * dates, image bytes, phone numbers and field type names. The registration function at the end
 * files one instance of each, and of several transformers defined elsewhere, under its class name,
 * so it has to run before they are looked up by name. Both number directions share one formatter
 * per thread. Input of an unsuitable type mostly gives an invalid QVariant, but reading a number
 * gives 0 instead.
 */
#include "utilities/DisplayValueTransformers.h"

#include "utilities/DateUtilities.h"
#include "utilities/Field.h"
#include "utilities/IcuSupport.h"
#include "utilities/JSONDateTransformers.h"
#include "utilities/PhoneNumberFormatter.h"
#include "utilities/SegmentIndexTransformers.h"

#include "docstore/NumberTypes.h"
#include "foundation/Localization.h"

#include <QtCore/QBuffer>
#include <QtCore/QByteArray>
#include <QtCore/QDateTime>
#include <QtGui/QImage>

#include <unicode/decimfmt.h>
#include <unicode/fmtable.h>
#include <unicode/numfmt.h>
#include <unicode/parsepos.h>

namespace {

// The calling thread's plain decimal format of the current locale: no grouping, so the text
// it writes is the text it reads back.
icu::NumberFormat* plainNumberFormat()
{
    // The cache owns the formatter, so callers must neither delete it nor hand it to another
    // thread. The result is null when ICU cannot create one, and both callers check for that.
    return IcuSupport::threadCached<icu::NumberFormat>(
        IcuSupport::cacheKey(QStringLiteral("plain-decimal")),
        []() -> std::unique_ptr<icu::NumberFormat> {
            UErrorCode status = U_ZERO_ERROR;
            std::unique_ptr<icu::NumberFormat> format(
                icu::NumberFormat::createInstance(IcuSupport::currentLocale(), status));
            if (U_FAILURE(status) || !format)
                return nullptr;
            format->setGroupingUsed(false);
            // ICU's default for a decimal format is three fraction digits, which would write
            // 0.12345 as 0.123.
            format->setMaximumFractionDigits(50);
            format->setParseIntegerOnly(false);
            return format;
        });
}

} // namespace

QVariant NumberToStringValueTransformer::transformedValue(const QVariant& value) const
{
    // Text passes through unchanged, so a field already holding a string still shows it; other
    // non-numbers give nothing.
    if (!docstore::isNumberType(value))
        return value.typeId() == QMetaType::QString ? value : QVariant();
    icu::NumberFormat* format = plainNumberFormat();
    if (!format)
        return QString::number(value.toDouble());
    icu::UnicodeString text;
    // Whole numbers take the 64-bit route because a double is exact only up to 2^53:
    // 9007199254740993 would otherwise be written as 9007199254740992.
    if (value.typeId() == QMetaType::Double || value.typeId() == QMetaType::Float)
        format->format(value.toDouble(), text);
    else
        format->format(int64_t(value.toLongLong()), text);
    return IcuSupport::fromUnicode(text);
}

// Each path returns a float, with 0 for empty or unreadable text, so the caller cannot tell a
// typed 0 from a failed reading.
QVariant NumberToStringValueTransformer::reverseTransformedValue(const QVariant& value) const
{
    if (docstore::isNumberType(value))
        return float(value.toDouble());
    const QString text = value.toString().trimmed();
    icu::NumberFormat* format = plainNumberFormat();
    if (!format || text.isEmpty())
        return 0.0f;
    icu::Formattable result;
    icu::ParsePosition position(0);
    format->parse(IcuSupport::toUnicode(text), result, position);
    // The position stays at 0 when nothing could be read. Parsing stops at the first character
    // that does not fit, so "12 kg" reads as 12. The decimal separator is the locale's: "12,5" is
    // 12.5 in German.
    if (position.getIndex() == 0)
        return 0.0f;
    UErrorCode status = U_ZERO_ERROR;
    // Text such as "12" may parse to an integer Formattable; this getDouble converts that as well
    // and reports a failure through the status.
    const double number = result.getDouble(status);
    return U_SUCCESS(status) ? float(number) : 0.0f;
}

QVariant QVDateToStringValueTransformer::transformedValue(const QVariant& value) const
{
    if (value.typeId() != QMetaType::QDateTime || !value.toDateTime().isValid())
        return {};
    const QDateTime date = value.toDateTime();
    // The two-argument arg fills both places in one pass, so a percent sign within the date text
    // is not taken for a placeholder.
    const QString when = QStringLiteral("%1, %2").arg(DateUtilities::formatFullDate(date),
                                                      DateUtilities::formatShortTime(date));
    // The date is put in after the lookup, so a translation can place "%@" wherever its word order
    // needs it.
    QString text = qv::localized("Modified: %@");
    return text.replace(QLatin1String("%@"), when);
}

QVariant DataImageTransformer::transformedValue(const QVariant& value) const
{
    if (value.typeId() != QMetaType::QByteArray)
        return {};
    // The image format is detected from the bytes themselves; data that cannot be decoded gives a
    // null image and so no value.
    const QImage image = QImage::fromData(value.toByteArray());
    return image.isNull() ? QVariant() : QVariant(image);
}

QVariant DataImageTransformer::reverseTransformedValue(const QVariant& value) const
{
    if (value.typeId() != QMetaType::QImage)
        return {};
    const QImage image = value.value<QImage>();
    if (image.isNull())
        return {};
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // The image is encoded anew as PNG, which is lossless, but an image first read from JPEG bytes
    // comes back as PNG bytes, not the original ones.
    if (!image.save(&buffer, "PNG"))
        return {};
    return bytes;
}

QVariant NumberToPhoneTransformer::transformedValue(const QVariant& value) const
{
    if (!value.isValid() || value.isNull())
        return {};
    const QString text = value.toString();
    if (text.isEmpty())
        return {};
    return PhoneNumberFormatter::sharedFormatter().format(text);
}

QString NumberToPhoneTransformer::strip(const QString& text)
{
    if (text.isNull())
        return {};
    // Only ASCII digits and the dialling signs stay, in their order: "+49 (30) 123-45" becomes
    // "+493012345".
    static const QString kept = QStringLiteral("0123456789+*#");
    QString result;
    result.reserve(text.size());
    for (QChar c : text)
        if (kept.contains(c))
            result.append(c);
    return result;
}

QVariant FieldTypeToNameTransformer::transformedValue(const QVariant& value) const
{
    if (value.typeId() != QMetaType::QString)
        return {};
    const auto& names = Field::fieldTypeNames();
    const auto found = names.constFind(value.toString());
    return found == names.constEnd() ? QVariant() : QVariant(*found);
}

QVariant FieldTypeToNameTransformer::reverseTransformedValue(const QVariant& value) const
{
    if (value.typeId() != QMetaType::QString)
        return {};
    const auto& names = Field::fieldTypeNames();
    // The table is keyed by type, so the way back is a scan over its values. Should two types
    // share a name, the first one met is returned.
    for (auto it = names.constBegin(); it != names.constEnd(); ++it)
        if (it.value() == value.toString())
            return it.key();
    return {};
}

void registerDisplayValueTransformers()
{
    // The name is the lookup key and must match what callers ask for exactly; renaming a class
    // here without its string, or the reverse, does not fail to compile.
    const auto add = [](std::shared_ptr<ValueTransformer> transformer, const char* name) {
        ValueTransformer::setValueTransformerForName(std::move(transformer),
                                                     QString::fromLatin1(name));
    };
    add(std::make_shared<QVDateToStringValueTransformer>(), "QVDateToStringValueTransformer");
    add(std::make_shared<ThumbnailSizeSegmentIndexTransformer>(),
        "ThumbnailSizeSegmentIndexTransformer");
    add(std::make_shared<PhotoSizeSegmentIndexTransformer>(), "PhotoSizeSegmentIndexTransformer");
    add(std::make_shared<RepeatIntervalTransformer>(), "RepeatIntervalTransformer");
    add(std::make_shared<SortDirectionToIndexTransformer>(), "SortDirectionToIndexTransformer");
    add(std::make_shared<ListViewFieldsCountTransformer>(), "ListViewFieldsCountTransformer");
    add(std::make_shared<NumberToStringValueTransformer>(), "NumberToStringValueTransformer");
    add(std::make_shared<DataImageTransformer>(), "DataImageTransformer");
    add(std::make_shared<QVJSONDateTimeValueTransformer>(), "QVJSONDateTimeValueTransformer");
    add(std::make_shared<NumberToPhoneTransformer>(), "NumberToPhoneTransformer");
    add(std::make_shared<FieldTypeToNameTransformer>(), "FieldTypeToNameTransformer");
}
