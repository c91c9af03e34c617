/*
 * Turns the text of an address field into a URL the button can open. addressURL passes the field's
 * value, with the record's values merged in, to webURL, which yields an empty QUrl for whatever it
 * refuses. The button's captions and symbol go to the base class in the constructor.
 */
#include "layoutitems/WebsiteLayoutItem.h"

#include "model/QVField.h"
#include "model/QVForm.h"
#include "model/QVFormEntry.h"
#include "utilities/FieldValueCodec.h"

#include "foundation/Localization.h"

WebsiteLayoutItem::WebsiteLayoutItem(std::shared_ptr<QVLayoutItem> layoutItem)
    : AddressFieldLayoutItem(std::move(layoutItem), QStringLiteral("WebsiteLayoutItem"),
                             {QStringLiteral("websiteButton"), QStringLiteral("acc-web"),
                              QStringLiteral("\U0001F310"), qv::localized("Open the web site")})
{
    setDefaultWidth(250);
    setDefaultHeight(30);
    setMinimumWidth(50);
    setMinimumHeight(10);
}

QUrl WebsiteLayoutItem::webURL(const QString& mergedText)
{
    QString text = mergedText.trimmed();
    if (text.isEmpty())
        return {};
    // A path on this machine is never an address to open, whatever it is dressed as.
    if (text.startsWith(u'/') || text.startsWith(u'~') || text.startsWith(u'.') || text.startsWith(u'\\'))
        return {};
    if (!text.contains(u':') && !text.startsWith(QStringLiteral("http")))
        text = QStringLiteral("http://") + text;
    // Decoded first, so an address already encoded is not encoded twice; then everything a
    // query may not hold is encoded, "#" kept.
    const QString decoded = QUrl::fromPercentEncoding(text.toUtf8());
    // "%" is not among the kept characters, so "a%20b" decodes to "a b" and comes back as "a%20b",
    // and "100%25" returns as "100%25".
    const QByteArray encoded = QUrl::toPercentEncoding(decoded, QByteArrayLiteral("!$&'()*+,/:;=?@#"));
    const QUrl url = QUrl::fromEncoded(encoded, QUrl::TolerantMode);
    if (!url.isValid() || url.isLocalFile() || url.scheme().compare(u"file", Qt::CaseInsensitive) == 0)
        return {};
    return url;
}

QString WebsiteLayoutItem::mergedValue() const
{
    const QVariant value = fieldValue();
    if (!FieldValueCodec::isText(value))
        return {};
    const auto field = this->field();
    const auto form = field ? field->form() : nullptr;
    const auto record = formEntry();
    // Without a form or a record there is nothing to merge from, so bracketed names stay as typed.
    if (!form || !record)
        return value.toString();
    return form->mergeString(value.toString(), form->fields(), record);
}

QUrl WebsiteLayoutItem::addressURL() const
{
    return webURL(mergedValue());
}
