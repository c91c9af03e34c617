#pragma once

#include "recordeditor/QVBaseCellController.h"

#include "contacts/Contact.h"

#include <memory>

namespace qv {
class ContactStore;
}

// The row of contact fields: the linked person's or company's name and picture, a button that
// shows the contact's card (or, with no contact found, the contact picker) and a button that
// removes the link (the contact itself stays in the address book).
class ContactCellController : public QVBaseCellController
{
    Q_OBJECT
public:
    explicit ContactCellController(const RowControllerArguments& arguments);

    QWidget* viewForTableColumn(QTableView* table, const QString& column, int row) override;
    bool acceptsTabFocus() const override { return false; }
    std::shared_ptr<qv::ContactStore> contactStore() const { return m_contactStore; }

    // Shows the contact found under the stored name, else the picker; a stored value that is
    // no contact does nothing. Without access, access is asked for (a refusal is explained).
    void accessoryButtonAction();
    // Asks (unless "RemoveContactAlertSuppress"), then removes the contact from the field.
    void deleteAction();
    // Removes the value and its picture, saves (a failure is reported) and shows the row again.
    void removeContact();
    // Writes a contact picked for this row: "id", "name", "isCompany" and, with a picture, "icon"
    // naming a PNG attachment of the record. Saved at once (kept through Cancel); false when
    // the save failed (reported).
    bool storePickedContact(const qv::Contact& contact);
    // The attachment a contact field's picture is stored in.
    static QString iconAttachmentName(const QString& fieldID);

private:
    std::shared_ptr<qv::ContactStore> m_contactStore;
};
