#pragma once

#include "layoutitems/TextFieldLayoutItem.h"

#include <QtCore/QPointer>
#include <QtCore/QUrl>

class QToolButton;

// A web-site field: a text field with a web button at the right (on screen, when the layout
// shows accessory controls) that opens the address in the browser. Field names in square
// brackets are replaced by the record's values first; an address without a scheme gets
// "http://". Local files and paths are never opened.
class WebsiteLayoutItem : public TextFieldLayoutItem
{
    Q_OBJECT
public:
    explicit WebsiteLayoutItem(std::shared_ptr<QVLayoutItem> layoutItem);
    ~WebsiteLayoutItem() override;

    static constexpr double kButtonRoom = 30;
    // The address for merged text: blank gives none; text without ":" that does not begin
    // with "http" gets "http://"; percent-encoding is undone and done again (so nothing is
    // encoded twice); a file URL or a path on this machine gives none.
    static QUrl webURL(const QString& mergedText);

    bool showsWebButton(bool printing) const;
    Look look(bool printing) const override;
    void paint(QPainter& painter, const LayoutPaintContext& context) override;
    QWidget* newEditingView(QWidget* host, const QTransform& pageToHost) override;
    void placeEditingViews(const QTransform& pageToHost) override;
    void setIsEditable(bool editable) override;
    void controlDidBecomeFirstResponder(const qv::Notification&) override {}
    QAbstractButton* websiteButton() const;
    // The value with the record's field values merged in.
    QString mergedValue() const;
    // Opens the address; false when there is none to open.
    bool openAddress();

protected:
    void discardEditingViews() override;

private:
    QPointer<QToolButton> m_websiteButton;
};
