#pragma once

#include "layoutitems/AddressFieldLayoutItem.h"

#include <QtCore/QString>
#include <QtCore/QUrl>

// A web-site field: its button opens the address in the browser. Field names in square
// brackets are replaced by the record's values first; an address without a scheme gets
// "http://". Local files and paths are never opened.
class WebsiteLayoutItem : public AddressFieldLayoutItem
{
    Q_OBJECT

public:
    explicit WebsiteLayoutItem(std::shared_ptr<QVLayoutItem> layoutItem);

    // The address for merged text: blank gives none; text without ":" that does not begin
    // with "http" gets "http://"; percent-encoding is undone and done again (so nothing is
    // encoded twice); a file URL or a path on this machine gives none.
    static QUrl webURL(const QString& mergedText);
    bool showsWebButton(bool printing) const { return showsAddressButton(printing); }
    QAbstractButton* websiteButton() const { return addressButton(); }
    // The value with the record's field values merged in.
    QString mergedValue() const;
    QUrl addressURL() const override;
};
