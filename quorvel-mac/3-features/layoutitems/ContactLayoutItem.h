#pragma once

#include "contacts/Contact.h"
#include "layoutitems/TextFieldLayoutItem.h"
#include "widgets/QVPopover.h"

#include <QtCore/QPointer>
#include <QtWidgets/QAbstractButton>

#include <memory>
#include <optional>

namespace qv {
class ContactStore;
}

// A contact field on a layout: the contact's name, read-only, with a button that shows the
// contact's card (or the contact picker when there is no card to show) and one that removes
// the contact from the field after asking. The contact itself is chosen by the picker, never
// typed.

class ContactLayoutItem : public TextFieldLayoutItem
{
    Q_OBJECT
public:
    static constexpr const char* kSuppressKey = "RemoveContactAlertSuppress";
    // The room the two buttons take at the right.
    static constexpr double kButtonsWidth = 50;

    explicit ContactLayoutItem(std::shared_ptr<QVLayoutItem> layoutItem);
    ~ContactLayoutItem() override;

    QString className() const override { return QStringLiteral("ContactLayoutItem"); }
    // The name is never typed; the buttons are the way in.
    bool takesKeyboard() const override { return false; }

    // A contact dictionary's "name"; any other value as it is.
    static QString contactNameForValue(const QVariant& value);
    QString contactName() const { return contactNameForValue(fieldValue()); }
    // The name's frame inside the item: (4, 4) on, 50 narrower and 8 lower than the item.
    static QRectF textFrameForBounds(const QRectF& bounds);

    void paint(QPainter& painter, const LayoutPaintContext& context) override;
    void refresh() override;
    void showResidentViews(QWidget* host, const QTransform& pageToHost, bool shown) override;
    void placeEditingViews(const QTransform& pageToHost) override;
    void setIsEditable(bool editable) override;

    QAbstractButton* contactButton() const { return m_contactButton; }
    QAbstractButton* deleteButton() const { return m_deleteButton; }

    // The contact button: the card of the stored contact, or the picker.
    void accessoryClicked();
    // The card or picker the contact button opened, while it is open.
    QVPopover* contactPopover() const { return m_contactPopover; }
    // The delete button: asks (unless the document says not to), then removes.
    void deleteAction();
    // Clears the field and saves the record; a failed save is reported. The contact in the
    // address book is not touched.
    bool removeContact();
    // The picker chose `contact`: stored as the field's value and saved.
    bool storeContact(const qv::Contact& contact);

protected:
    void discardEditingViews() override;

private:
    void presentAddressbook(const std::optional<qv::Contact>& person, const qv::ContactStore& store);
    QPointer<QAbstractButton> m_contactButton;
    QPointer<QAbstractButton> m_deleteButton;
    QPointer<QWidget> m_residentHost;
    QPointer<QVPopover> m_contactPopover;
};
