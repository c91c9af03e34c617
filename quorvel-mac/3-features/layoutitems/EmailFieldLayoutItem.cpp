/*
 * Gives an address field its e-mail form: the sizes, the button's details and, through
 * addressURL(), the mail URL of the record's current value.
 */
#include "layoutitems/EmailFieldLayoutItem.h"

#include "utilities/FieldValueCodec.h"

#include "foundation/Localization.h"

EmailFieldLayoutItem::EmailFieldLayoutItem(std::shared_ptr<QVLayoutItem> layoutItem)
    : AddressFieldLayoutItem(std::move(layoutItem), QStringLiteral("EmailFieldLayoutItem"),
                             {QStringLiteral("emailButton"), QStringLiteral("acc-email"),
                              QStringLiteral("\u2709"), qv::localized("Write an e-mail")})
{
    setDefaultWidth(180);
    setDefaultHeight(30);
    setMinimumWidth(100);
    setMinimumHeight(30);
}

QUrl EmailFieldLayoutItem::mailURL(const QVariant& value)
{
    // Blank values and those isText() rejects end here with an invalid QUrl, so only text reaches
    // the codec.
    if (FieldValueCodec::isEmptyValue(value) || !FieldValueCodec::isText(value))
        return {};
    return FieldValueCodec::mailURLFromValue(value.toString());
}

QUrl EmailFieldLayoutItem::addressURL() const
{
    return mailURL(fieldValue());
}
