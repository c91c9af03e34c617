/*
 * Shows the name of a contact held in a record's field, and lets the user look at, choose or
 * remove that contact. The value is a dictionary with "id", "name" and "isCompany"; the name is
 * both the text shown and the key for finding the contact again. On screen a text field and two
 * buttons stand over the item for as long as showResidentViews wants them; otherwise paint draws
 * the same parts in the same places. The contact button leads through the access check and the
 * lookup to a card or a picker, whose choice ends in storeContact. The delete button asks first
 * and ends in removeContact.
 */
#include "layoutitems/ContactLayoutItem.h"

#include "base/AlertPresenter.h"
#include "base/QVDatabaseDocument.h"
#include "contacts/ContactStore.h"
#include "layoutitems/AccessoryGlyphs.h"
#include "layoutitems/LayoutAccessoryButton.h"
#include "model/QVField.h"
#include "model/QVFormEntry.h"
#include "model/QVLayoutItem.h"
#include "recordeditor/ContactPresenter.h"
#include "utilities/QVUserDefaults.h"
#include "widgets/QVPopover.h"

#include "foundation/Localization.h"
#include "foundation/QVError.h"

#include <QtGui/QPainter>
#include <QtWidgets/QToolButton>

ContactLayoutItem::ContactLayoutItem(std::shared_ptr<QVLayoutItem> layoutItem)
    : TextFieldLayoutItem(std::move(layoutItem), true, QStringLiteral("ContactLayoutItem"))
{
    setHorizontalResizeOnly(false);
    setDefaultWidth(180);
    setDefaultHeight(30);
    // A height of 30 leaves 22 for the name, after the 4 that textFrameForBounds takes above and
    // below.
    setMinimumHeight(30);
    // At this width the text frame has no width left, since kButtonsWidth takes all 50.
    setMinimumWidth(50);
}

ContactLayoutItem::~ContactLayoutItem()
{
    // The override is named outright, since a destructor does not dispatch to more derived
    // classes, and the buttons must be deleted while their pointers still exist.
    ContactLayoutItem::discardEditingViews();
}

QString ContactLayoutItem::contactNameForValue(const QVariant& value)
{
    // A dictionary without "name" gives an empty string, as does an invalid value, so an empty
    // field shows no text.
    if (value.typeId() == QMetaType::QVariantMap)
        return value.toMap().value(QStringLiteral("name")).toString();
    return value.toString();
}

QRectF ContactLayoutItem::textFrameForBounds(const QRectF& bounds)
{
    // A 180 by 30 item at (0, 0) gives a frame at (4, 4) of 130 by 22. It ends at 134, 4 short of
    // the contact button, which starts at 180 - 42 = 138.
    return FieldLayoutItem::integralBounds(
        QRectF(bounds.x() + 4, bounds.y() + 4, bounds.width() - kButtonsWidth, bounds.height() - 8));
}

void ContactLayoutItem::paint(QPainter& painter, const LayoutPaintContext& context)
{
    nameAfterFieldIfUnnamed();
    // The text field and the buttons are shown and hidden together, so the field's visibility
    // stands for all three.
    if (!context.printing && m_textField && m_textField->isVisible())
        return;
    const Look l = look(context.printing);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    // The border is a frame, never filled: the glyphs set their own brush, the text needs none.
    painter.setBrush(Qt::NoBrush);
    paintValueLine(painter, textFrameForBounds(bounds()), l, contactName(),
                   l.textColour.value_or(QColor(20, 20, 20)));
    // Paper gets the name alone, because the glyphs stand for buttons that can't be pressed there.
    if (!context.printing) {
        const QRectF b = bounds();
        const QColor glyph = isEditable() ? QColor(60, 60, 60) : QColor(160, 160, 160);
        // The boxes start 42 and 21 in from the right edge, the same rectangles that
        // placeEditingViews gives the live buttons. Change both places together, or the glyphs
        // jump when the buttons appear.
        AccessoryGlyphs::paint(painter, QRectF(b.right() - 42, b.top() + 3, 22, 22), QStringLiteral("acc-contact"),
                               glyph);
        AccessoryGlyphs::paint(painter, QRectF(b.right() - 21, b.top() + 3, 22, 22), QStringLiteral("acc-delete"),
                               glyph);
    }
    painter.restore();
}

void ContactLayoutItem::refresh()
{
    nameAfterFieldIfUnnamed();
    if (m_textField) {
        const QString name = contactName();
        // setText moves the cursor and drops the selection, so it is skipped when the name is
        // unchanged.
        if (m_textField->text() != name)
            m_textField->setText(name);
    }
    // Passing the current state back in looks idle, but it carries that state to the text field
    // and both buttons, which may have just been made.
    setIsEditable(isEditable());
}

void ContactLayoutItem::showResidentViews(QWidget* host, const QTransform& pageToHost, bool shown)
{
    // The widgets are hidden, not deleted, so showing them again on the same host needs no new
    // ones.
    if (!shown || isPrinting() || !host) {
        hideWidgets({m_textField, m_contactButton, m_deleteButton});
        return;
    }
    // The widgets are children of the old host and would stay there, so a change of host discards
    // them and the block below builds new ones. On the first call there is nothing to discard.
    if (m_residentHost != host)
        discardEditingViews();
    m_residentHost = host;
    if (!m_textField) {
        auto* edit = newResidentTextField(host, QStringLiteral("contactNameField"), this);
        edit->setReadOnly(true);
        edit->setFocusPolicy(Qt::ClickFocus);
        const auto& model = layoutItem();
        const Qt::Alignment alignment =
            model ? alignmentForValue(model->valueForKey(QStringLiteral("valueAlignment")).toString()) : Qt::AlignLeft;
        // Justified text means nothing for a single line, so it becomes left-aligned; without a
        // model the alignment is left as well.
        edit->setAlignment(alignment == Qt::AlignJustify ? Qt::AlignLeft : alignment);
        m_textField = edit;
        m_contactButton = LayoutAccessoryButton::makeWithGlyph(host, QStringLiteral("acc-contact"), QSize(18, 18),
                                                               qv::localized("Show the contact"));
        m_deleteButton = LayoutAccessoryButton::makeWithGlyph(host, QStringLiteral("acc-delete"), QSize(18, 18),
                                                              qv::localized("Remove the contact from the field"));
        QObject::connect(m_contactButton.data(), &QAbstractButton::clicked, this, [this] { accessoryClicked(); });
        QObject::connect(m_deleteButton.data(), &QAbstractButton::clicked, this, [this] { deleteAction(); });
    }
    // Runs on each showing, not just after building, because the transform, the value or the right
    // to edit may have changed while the widgets were hidden.
    placeEditingViews(pageToHost);
    refresh();
    for (QWidget* widget : {static_cast<QWidget*>(m_textField.data()), static_cast<QWidget*>(m_contactButton.data()),
                            static_cast<QWidget*>(m_deleteButton.data())})
        widget->show();
}

void ContactLayoutItem::placeEditingViews(const QTransform& pageToHost)
{
    const QRectF b = bounds();
    // Uses the frame that paint uses for the name, so the text keeps its place when the live field
    // takes over.
    placeResidentTextField(textFrameForBounds(b), pageToHost);
    if (m_contactButton)
        m_contactButton->setGeometry(pageToHost.mapRect(QRectF(b.right() - 42, b.top() + 3, 22, 22)).toAlignedRect());
    if (m_deleteButton)
        m_deleteButton->setGeometry(pageToHost.mapRect(QRectF(b.right() - 21, b.top() + 3, 22, 22)).toAlignedRect());
}

void ContactLayoutItem::setIsEditable(bool editable)
{
    FieldLayoutItem::setIsEditable(editable);
    if (m_textField) {
        // Set again after the base call, so the name can't be typed even in an editable field;
        // editable decides just whether the controls are enabled.
        m_textField->setReadOnly(true);
        m_textField->setEnabled(editable);
    }
    if (m_contactButton)
        m_contactButton->setEnabled(editable);
    if (m_deleteButton)
        m_deleteButton->setEnabled(editable);
}

void ContactLayoutItem::accessoryClicked()
{
    const auto field = this->field();
    if (!field)
        return;
    const auto store = qv::ContactStore::shared();
    if (!store)
        return;
    // Without access nothing can be looked up, so this press does no more than ask. The lookup
    // runs on a later press, once the status is Authorized.
    if (store->authorizationStatus() != qv::ContactAuthorization::Authorized) {
        // The answer comes later: the user presses the button again once access is given.
        const QPointer<ContactLayoutItem> weak(this);
        // The reply may arrive after the layout has closed, so the callback holds a weak pointer
        // and does nothing if the item is gone.
        store->requestAccess([weak](bool granted) {
            if (granted || !weak)
                return;
            AlertRequest alert;
            alert.style = AlertRequest::Warning;
            alert.messageText = qv::localized("Contact Access Denied");
            alert.informativeText = qv::localized(
                "You have denied Quorvel access to your contacts. Please use the Security & Privacy System "
                "Preference to allow Quorvel access to your contacts before using this feature.");
            alert.buttons = {qv::localized("OK")};
            alert.sheetParent = weak->documentWindow();
            AlertPresenter::shared()->present(alert, {});
        });
        return;
    }
    const QVariant value = fieldValue();
    // Only a stored contact with a name can be looked up; anything else opens the picker.
    const QString name =
        value.typeId() == QMetaType::QVariantMap ? value.toMap().value(QStringLiteral("name")).toString() : QString();
    std::optional<qv::Contact> person;
    // The store's matches are narrowed to an exact, case-sensitive full name, and the first one
    // wins when two contacts share it. If none is left, person stays empty and the picker opens.
    if (!name.isEmpty()) {
        for (const qv::Contact& contact : store->contactsWithFullName(name)) {
            if (contact.fullName() == name) {
                person = contact;
                break;
            }
        }
    }
    presentAddressbook(person, *store);
}

// Hangs the popover on the contact button, or on the document window when that button is missing
// or hidden. The popover from an earlier press is closed first, so presses don't pile up popovers.
void ContactLayoutItem::presentAddressbook(const std::optional<qv::Contact>& person, const qv::ContactStore& store)
{
    // The same card and picker as the record editor's contact row, beside the button.
    QWidget* anchor = m_contactButton && m_contactButton->isVisible() ? m_contactButton.data() : documentWindow();
    if (m_contactPopover)
        m_contactPopover->close();
    if (person) {
        m_contactPopover = ContactPresenter::showCard(anchor, *person);
        return;
    }
    // The picker can outlive this item, for instance when the layout changes while it is open, so
    // a late choice is dropped.
    const QPointer<ContactLayoutItem> weak(this);
    m_contactPopover = ContactPresenter::showPicker(anchor, store, [weak](const qv::Contact& contact) {
        if (weak)
            weak->storeContact(contact);
    });
}

void ContactLayoutItem::deleteAction()
{
    auto* document = databaseDocument();
    AlertRequest alert;
    alert.style = AlertRequest::Warning;
    alert.messageText = qv::localized("Remove Contact?");
    alert.informativeText =
        qv::localized("This operation will not delete your contact. It will simply remove it from the field.");
    alert.buttons = {qv::localized("Remove Contact"), qv::localized("Cancel")};
    // This document's window: another document's window must not carry the question.
    alert.sheetParent = documentWindow();
    const QPointer<ContactLayoutItem> weak(this);
    // The suppress setting is read from this document's own defaults, so silencing the question
    // here leaves other documents asking. The lambda returns false when the item was destroyed
    // before the answer came.
    AlertPresenter::confirmUnlessSuppressed(
        alert, document ? document->documentDefaults() : nullptr, QString::fromLatin1(kSuppressKey),
        [weak] {
            if (!weak)
                return false;
            weak->removeContact();
            return true;
        });
}

bool ContactLayoutItem::removeContact()
{
    const auto record = formEntry();
    const auto field = this->field();
    if (!record || !field)
        return false;
    // Removing means storing an invalid value, which contactNameForValue reads as an empty name.
    record->setValue(QVariant(), field);
    if (m_textField)
        m_textField->clear();
    QVError error;
    if (!record->save(&error)) {
        reportSaveFailure(qv::localized("The contact could not be removed from “%1”.").arg(field->name()), error);
        return false;
    }
    emit needsDisplay(this);
    return true;
}

bool ContactLayoutItem::storeContact(const qv::Contact& contact)
{
    const auto record = formEntry();
    const auto field = this->field();
    if (!record || !field)
        return false;
    // "name" must be exactly fullName(), because accessoryClicked finds the contact again by
    // comparing the two; a shortened or reformatted name would lead to the picker instead of the
    // card.
    QVariantMap value{{QStringLiteral("id"), contact.identifier},
                      {QStringLiteral("name"), contact.fullName()},
                      {QStringLiteral("isCompany"), contact.isCompany}};
    record->setValue(value, field);
    QVError error;
    const bool saved = record->save(&error);
    if (!saved)
        reportSaveFailure(qv::localized("The contact could not be stored in “%1”.").arg(field->name()), error);
    // Shows the value the record now has, whether or not the save worked.
    refresh();
    emit needsDisplay(this);
    return saved;
}

void ContactLayoutItem::discardEditingViews()
{
    // Both pointers are null before the first showing or after the host has deleted its children,
    // and deleting null does nothing. The text field is left to the base class.
    delete m_contactButton.data();
    delete m_deleteButton.data();
    TextFieldLayoutItem::discardEditingViews();
}
