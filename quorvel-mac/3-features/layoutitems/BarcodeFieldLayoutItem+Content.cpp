// What a barcode item encodes and opens: the value's text, placeholders filled for web sites,
// and the web address with its escapes put right. No widgets.
#include "layoutitems/BarcodeFieldLayoutItem.h"

#include "model/QVField.h"
#include "model/QVForm.h"
#include "model/QVFormEntry.h"
#include "utilities/FieldValueCodec.h"

#include <cmath>

namespace {

QString barcodeMerged(const QVField& field, const QString& text, const std::shared_ptr<QVFormEntry>& record)
{
    const auto form = field.form();
    return form ? form->mergeString(text, form->fields(), record) : text;
}

} // namespace

std::optional<QString> BarcodeFieldLayoutItem::textForValue(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::QString:
        return value.toString();
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return QString::number(value.toLongLong());
    case QMetaType::Double:
    case QMetaType::Float: {
        const double number = value.toDouble();
        if (!std::isfinite(number))
            return std::nullopt;
        // Whole numbers without a decimal point or exponent, as a scanner expects them.
        if (std::floor(number) == number && std::fabs(number) < 1e15)
            return QString::number(qint64(number));
        return QString::number(number, 'g', 15);
    }
    default:
        return std::nullopt;
    }
}

QString BarcodeFieldLayoutItem::reescapedForURL(const QString& text)
{
    const QString plain = QUrl::fromPercentEncoding(text.toUtf8());
    // What a URL query may hold unescaped, and the fragment's "#".
    return QString::fromUtf8(QUrl::toPercentEncoding(plain, QByteArrayLiteral("!$&'()*+,-./:;=?@_~#")));
}

QString BarcodeFieldLayoutItem::contentForText(const QVField& field, const QString& text,
                                               const std::shared_ptr<QVFormEntry>& record)
{
    if (field.fieldType() != u"web_site")
        return text;
    return reescapedForURL(barcodeMerged(field, text, record));
}

QUrl BarcodeFieldLayoutItem::webAddressForText(const QVField& field, const QString& text,
                                               const std::shared_ptr<QVFormEntry>& record)
{
    if (text.trimmed().isEmpty())
        return {};
    QString address = text.trimmed();
    if (!address.contains(u':') && !address.startsWith(QStringLiteral("http")))
        address = QStringLiteral("http://%1").arg(address);
    address = reescapedForURL(barcodeMerged(field, address, record));
    // Only web addresses: a merged value must not open a file or a program on this machine.
    return FieldValueCodec::webURLFromValue(address);
}

QRectF BarcodeFieldLayoutItem::barcodeArea(const QRectF& bounds, bool printing)
{
    return FieldLayoutItem::integralBounds(
        QRectF(bounds.x() + 4, bounds.y() + 4, bounds.width() - 8, bounds.height() - (printing ? 0 : 32)));
}
