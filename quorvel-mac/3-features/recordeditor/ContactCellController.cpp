/*
 * Shows a contact stored in a field, opens the address book to choose one, and stores or removes
 * the choice. The field's value is a map holding the name and, when there is a picture, the name
 * of the attachment with that picture. Value and attachment therefore change together, followed by
 * a save and a reload of the row. The accessory button needs access to the contacts and merely
 * opens the popover; storePickedContact does the writing.
 */
#include "recordeditor/ContactCellController.h"

#include "base/AlertPresenter.h"
#include "base/QVDatabaseDocument.h"
#include "model/QVField.h"
#include "model/QVFormEntry.h"
#include "recordeditor/ContactPresenter.h"
#include "recordeditor/RecordEditViewController.h"
#include "utilities/ImageScaling.h"
#include "widgets/QVButton.h"

#include "contacts/ContactStore.h"
#include "foundation/DispatchQueue.h"
#include "foundation/Localization.h"
#include "foundation/QVError.h"

#include <QtCore/QBuffer>
#include <QtCore/QTimer>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QToolButton>

namespace {

// Keys inside the stored map, shared by the code that writes it and the code that reads it;
// changing them would leave contacts already saved without a name or picture.
const QString kContactNameKey = QStringLiteral("name");
const QString kContactIconKey = QStringLiteral("icon");

} // namespace

ContactCellController::ContactCellController(const RowControllerArguments& arguments)
    : QVBaseCellController(arguments)
    , m_contactStore(qv::ContactStore::shared())
{
}

// The name depends on the field alone, so a record has one picture per contact field and a newly
// picked contact reuses it. Field ID "abc" gives "contact-abc.png".
QString ContactCellController::iconAttachmentName(const QString& fieldID)
{
    return QStringLiteral("contact-%1.png").arg(fieldID);
}

QWidget* ContactCellController::viewForTableColumn(QTableView* table, const QString& column, int row)
{
    QVBaseCellController::viewForTableColumn(table, column, row);
    if (!m_field)
        return nullptr;
    if (column == kLabelColumn)
        return makeLabelCell(false);
    if (column != kDataColumn)
        return nullptr;
    auto* cell = makeDataCell(QStringLiteral("ContactCell"));
    auto* picture = new QLabel(cell);
    picture->setObjectName(QStringLiteral("contactImage"));
    picture->setFixedSize(24, 24);
    cell->dropImageLabel = picture;
    auto* name = new QLabel(cell);
    name->setObjectName(QStringLiteral("contactName"));
    name->setFont(m_descriptionFont);
    name->setTextInteractionFlags(Qt::TextSelectableByMouse);
    cell->detailTextLabel = name;
    cell->layout()->addWidget(picture);
    cell->layout()->addWidget(name);
    static_cast<QHBoxLayout*>(cell->layout())->addStretch(1);
    auto* remove = new QToolButton(cell);
    remove->setObjectName(QStringLiteral("deleteButton"));
    remove->setText(QStringLiteral("\u2715"));
    remove->setAutoRaise(true);
    remove->setToolTip(qv::localized("Remove Contact"));
    remove->setAccessibleName(remove->toolTip());
    remove->setFocusPolicy(Qt::NoFocus);
    cell->deleteButton = remove;
    // Added after the stretch, so the remove button sits at the far end while picture and name
    // stay at the start.
    cell->layout()->addWidget(remove);
    addAccessoryButton(cell, QStringLiteral("\u263A"), qv::localized("Show the contact"));
    cell->accessoryButton->show();
    QObject::connect(cell->accessoryButton.data(), &QAbstractButton::clicked, this,
                     [this] { accessoryButtonAction(); });
    QObject::connect(remove, &QAbstractButton::clicked, this, [this] { deleteAction(); });

    QImage image;
    const QVariant value = m_formEntry ? m_formEntry->valueForField(m_field) : QVariant();
    // Anything but a map is not taken for a contact: the name stays blank, the default icon is
    // used and the remove button is hidden. A map can only have come from m_formEntry, so the
    // pointer needs no further test inside.
    if (value.typeId() == QMetaType::QVariantMap) {
        const QVariantMap contact = value.toMap();
        name->setText(contact.value(kContactNameKey).toString());
        const QString icon = contact.value(kContactIconKey).toString();
        if (!icon.isEmpty() && m_formEntry->hasAttachment(icon))
            image = ImageScaling::imageFromData(m_formEntry->attachmentContent(icon));
    }
    remove->setVisible(value.typeId() == QMetaType::QVariantMap);
    // Covers a contact without a picture as well as an attachment that is missing or cannot be
    // decoded.
    if (image.isNull())
        image = ContactPresenter::defaultContactIcon(48);
    // Scaled in two steps, both keeping the proportions: a picture of 96 by 64 becomes 48 by 32
    // and then 24 by 16.
    picture->setPixmap(QPixmap::fromImage(
        image.scaled(48, 48, Qt::KeepAspectRatio, Qt::SmoothTransformation)).scaled(
        24, 24, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    const QColor colour = colourFromText(m_field->valueColour());
    // A field without a usable colour keeps the label's own palette.
    if (colour.isValid()) {
        QPalette palette = name->palette();
        palette.setColor(QPalette::WindowText, colour);
        name->setPalette(palette);
    }
    return cell;
}

void ContactCellController::accessoryButtonAction()
{
    if (!m_contactStore || !m_field)
        return;
    // Without access the click does no more than ask for it. If it is granted nothing opens by
    // itself, and the user clicks again.
    if (m_contactStore->authorizationStatus() != qv::ContactAuthorization::Authorized) {
        const auto store = m_contactStore;
        QPointer<ContactCellController> self(this);
        store->requestAccess([self](bool granted) {
            if (granted)
                return;
            // The alert is queued to the main thread, where Qt requires widgets to be used,
            // whichever thread the answer arrives on.
            qv::DispatchQueue::main().async([] {
                AlertRequest request;
                request.style = AlertRequest::Warning;
                request.messageText = qv::localized("Contact Access Denied");
                request.informativeText = qv::localized(
                    "You have denied Quorvel access to your contacts. Please allow Quorvel to read "
                    "your contacts folder before using this feature.");
                request.buttons = {qv::localized("OK")};
                AlertPresenter::shared()->present(request, {});
            });
        });
        return;
    }
    if (m_parentViewController)
        m_parentViewController->setActiveCellController(this);
    const QVariant value = m_formEntry ? m_formEntry->valueForField(m_field) : QVariant();
    // An empty field may go on to pick a contact and a map to show one. A value of another type
    // stops here, so the popover cannot replace it.
    if (value.isValid() && !value.isNull() && value.typeId() != QMetaType::QVariantMap)
        return;
    QVariantMap request = popoverRequest(m_currentCellView ? m_currentCellView->accessoryButton.data() : nullptr);
    request.insert(QStringLiteral("fieldValue"), QString());
    const QString name = value.toMap().value(kContactNameKey).toString();
    if (!name.isEmpty()) {
        // The search result is checked again for an exact full name, and the first match wins. Two
        // contacts of the same name are not told apart, as the stored identifier is not used here.
        // With no match the request keeps its empty fieldValue and has no person.
        for (const qv::Contact& contact : m_contactStore->contactsWithFullName(name))
            if (contact.fullName() == name) {
                request.insert(QStringLiteral("person"), QVariant::fromValue(contact));
                request.insert(QStringLiteral("fieldValue"), name);
                break;
            }
    }
    if (m_parentViewController)
        m_parentViewController->showAddressbookPopover(request);
}

void ContactCellController::deleteAction()
{
    // The guarded pointer covers the time the question is open, during which this controller may
    // go away.
    QPointer<ContactCellController> self(this);
    confirmDeletion(qv::localized("Remove Contact?"),
                    qv::localized("This operation will not delete your contact. It will simply remove "
                                  "it from the field."),
                    {qv::localized("Remove Contact"), qv::localized("Cancel")}, 0,
                    QStringLiteral("RemoveContactAlertSuppress"), [self] {
                        if (self)
                            self->removeContact();
                    });
}

void ContactCellController::removeContact()
{
    if (!m_formEntry || !m_field)
        return;
    const QVariant value = m_formEntry->valueForField(m_field);
    if (value.typeId() == QMetaType::QVariantMap) {
        // The picture's name is known only from the value, so the attachment goes first and the
        // value is cleared after it.
        const QString icon = value.toMap().value(kContactIconKey).toString();
        if (!icon.isEmpty())
            m_formEntry->removeAttachment(icon);
    }
    m_formEntry->setValue(QVariant(), m_field);
    QVError error;
    // The removal is kept through a later cancel only once it has been saved; a failed save is
    // reported instead.
    if (!m_formEntry->save(&error))
        reportFailure(qv::localized("The contact could not be removed from the record."), error.description());
    else
        keepValueThroughCancel();
    // The queued reload works with copies of the editor pointer and the row, not with this
    // controller, which may be gone by then. It runs after a failed save too, and does nothing if
    // the editor has closed.
    QPointer<RecordEditViewController> editor = m_parentViewController;
    const int row = m_tableCellIndex;
    qv::DispatchQueue::main().async([editor, row] {
        if (editor)
            editor->reloadDataForRow(row);
    });
}

// Returns whether the record was saved; without a record or field it returns false and reports
// nothing.
bool ContactCellController::storePickedContact(const qv::Contact& contact)
{
    if (!m_formEntry || !m_field)
        return false;
    QVariantMap value{{QStringLiteral("id"), contact.identifier},
                      {kContactNameKey, contact.fullName()},
                      {QStringLiteral("isCompany"), contact.isCompany}};
    const QString icon = iconAttachmentName(m_field->documentID());
    QByteArray png;
    // The bytes stay empty when the contact has no picture or it cannot be written as PNG. Both
    // cases are treated as "no picture" below.
    if (!contact.thumbnail.isNull()) {
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        contact.thumbnail.save(&buffer, "PNG");
    }
    // With a picture, the attachment is set and the value points to it. Without one, the picture
    // of a previously picked contact is removed and the map gets no icon key, so the cell falls
    // back to the default icon.
    if (!png.isEmpty()) {
        m_formEntry->setAttachment(icon, QStringLiteral("image/png"), png);
        value.insert(kContactIconKey, icon);
    } else if (m_formEntry->hasAttachment(icon)) {
        m_formEntry->removeAttachment(icon);
    }
    m_formEntry->setValue(value, m_field);
    // Done after the new value is set and before the save, so calculations based on this field are
    // stored with it.
    m_formEntry->updateCalculationResultForField(m_field);
    QVError error;
    const bool saved = m_formEntry->save(&error);
    // Again the value is kept through a cancel only after a successful save.
    if (!saved)
        reportSaveFailure(error);
    else
        keepValueThroughCancel();
    // The row is reloaded at once, whatever the save gave, so it shows the contact now held by the
    // record.
    if (m_parentViewController)
        m_parentViewController->reloadDataForRow(m_tableCellIndex);
    return saved;
}
