#pragma once

#include "layoutitems/AddressFieldLayoutItem.h"

#include <QtCore/QUrl>
#include <QtCore/QVariant>

// An e-mail field: its button writes a new message to the address.
class EmailFieldLayoutItem : public AddressFieldLayoutItem
{
    Q_OBJECT

public:
    explicit EmailFieldLayoutItem(std::shared_ptr<QVLayoutItem> layoutItem);

    // A "mailto:" address for the value, built by QUrl; invalid for a blank value.
    static QUrl mailURL(const QVariant& value);
    bool showsMailButton(bool printing) const { return showsAddressButton(printing); }
    QAbstractButton* emailButton() const { return addressButton(); }
    QUrl addressURL() const override;
};
