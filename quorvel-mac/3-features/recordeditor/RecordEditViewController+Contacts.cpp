// The record editor's contact popovers: a linked contact's card, or the picker that links one.
#include "recordeditor/RecordEditViewController.h"

#include "recordeditor/ContactCellController.h"
#include "recordeditor/ContactPresenter.h"
#include "widgets/QVPopover.h"

#include "contacts/ContactStore.h"

// With a "person" entry the popover shows that contact's card; without one it offers the picker,
// and the choice goes to the row passed as "object". A request that names no button widget opens
// nothing.
void RecordEditViewController::showAddressbookPopover(const QVariantMap& request)
{
    takeRequest(request, shownRecord());
    auto* anchor = qobject_cast<QWidget*>(request.value(QStringLiteral("button")).value<QObject*>());
    if (!anchor)
        return;
    if (m_contactPopover)
        m_contactPopover->close();
    if (request.contains(QStringLiteral("person"))) {
        m_contactPopover = ContactPresenter::showCard(anchor, request.value(QStringLiteral("person")).value<qv::Contact>());
        return;
    }
    // The row can be remade while the picker is open, so the callback holds a guarded pointer and
    // drops the choice once the row has gone.
    QPointer<ContactCellController> row =
        qobject_cast<ContactCellController*>(request.value(QStringLiteral("object")).value<QObject*>());
    const auto store = row && row->contactStore() ? row->contactStore() : qv::ContactStore::shared();
    m_contactPopover = ContactPresenter::showPicker(anchor, *store, [row](const qv::Contact& contact) {
        if (row)
            row->storePickedContact(contact);
    });
}
