/*
 * Upper-cases a value's text by the default locale, and for labels wraps it in a styled HTML span.
 */
#include "utilities/UppercaseValueTransformer.h"

#include <QtCore/QLocale>

QString UppercaseValueTransformer::uppercaseText(const QVariant& value)
{
    if (!value.isValid() || value.isNull() || !value.canConvert<QString>())
        return {};
    if (value.typeId() == QMetaType::QVariantMap || value.typeId() == QMetaType::QVariantList)
        return {};
    return QLocale().toUpper(value.toString());
}

QVariant UppercaseValueTransformer::transformedValue(const QVariant& value) const
{
    // Tested again here because uppercaseText answers with an empty string, which would still be
    // wrapped in a span instead of giving an invalid value.
    if (!value.isValid() || value.isNull() || value.typeId() == QMetaType::QVariantMap
        || value.typeId() == QMetaType::QVariantList || !value.canConvert<QString>())
        return {};
    // Escaping comes after upper-casing: "a&b" becomes "A&amp;B", while the other order would
    // capitalise the entity too.
    return QStringLiteral("<span style=\"font-family:'Helvetica'; font-weight:bold; "
                          "font-size:13px\">%1</span>")
        .arg(uppercaseText(value).toHtmlEscaped());
}
