#pragma once

#include "layoutitems/TextFieldLayoutItem.h"

#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtCore/QUrl>

class QToolButton;

// A text field with a button at the right (on screen, when the layout shows accessory controls)
// that opens the address the value gives: an e-mail or a web site. The text always leaves the
// button's room, so it lines up with or without the button; opening needs no edit.
class AddressFieldLayoutItem : public TextFieldLayoutItem
{
    Q_OBJECT

public:
    struct ButtonLook
    {
        QString objectName;
        QString iconName;
        QString glyph;
        QString toolTip;
    };

    AddressFieldLayoutItem(std::shared_ptr<QVLayoutItem> layoutItem, const QString& className,
                           ButtonLook button);
    ~AddressFieldLayoutItem() override;

    // The room the button takes at the right of the item.
    static constexpr double kButtonRoom = 30;

    bool showsAddressButton(bool printing) const;
    Look look(bool printing) const override;
    void paint(QPainter& painter, const LayoutPaintContext& context) override;
    QWidget* newEditingView(QWidget* host, const QTransform& pageToHost) override;
    void placeEditingViews(const QTransform& pageToHost) override;
    void setIsEditable(bool editable) override;
    void controlDidBecomeFirstResponder(const qv::Notification&) override {}

    QAbstractButton* addressButton() const;
    // The address of the value shown; invalid when there is none to open.
    virtual QUrl addressURL() const = 0;
    // Opens the address; false when there is none to open.
    bool openAddress();

protected:
    void discardEditingViews() override;

private:
    ButtonLook m_buttonLook;
    QPointer<QToolButton> m_addressButton;
};
