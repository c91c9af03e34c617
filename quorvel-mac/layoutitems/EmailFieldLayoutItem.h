#pragma once

#include "layoutitems/TextFieldLayoutItem.h"

#include <QtCore/QPointer>
#include <QtCore/QUrl>

class QToolButton;

// An e-mail field: a text field with a mail button at the right (on screen, when the layout
// shows accessory controls) that writes a new message to the address. The text always leaves
// the button's room, so it lines up with or without the button.
class EmailFieldLayoutItem : public TextFieldLayoutItem
{
    Q_OBJECT
public:
    explicit EmailFieldLayoutItem(std::shared_ptr<QVLayoutItem> layoutItem);
    ~EmailFieldLayoutItem() override;

    // The room the button takes at the right of the item.
    static constexpr double kButtonRoom = 30;
    // A "mailto:" address for the value, built by QUrl; invalid for a blank value.
    static QUrl mailURL(const QVariant& value);

    bool showsMailButton(bool printing) const;
    Look look(bool printing) const override;
    void paint(QPainter& painter, const LayoutPaintContext& context) override;
    QWidget* newEditingView(QWidget* host, const QTransform& pageToHost) override;
    void placeEditingViews(const QTransform& pageToHost) override;
    void setIsEditable(bool editable) override;
    void controlDidBecomeFirstResponder(const qv::Notification&) override {}
    QAbstractButton* emailButton() const;
    // Opens the address; false when there is none to open.
    bool openAddress();

protected:
    void discardEditingViews() override;

private:
    QPointer<QToolButton> m_emailButton;
};
