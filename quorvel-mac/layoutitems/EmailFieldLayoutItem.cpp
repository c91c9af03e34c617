/*
 * Adds a mail button to a text field in two forms: paint draws a picture of it, and newEditingView
 * lays a real QToolButton over the same spot while a control is open. Both take their place from
 * LayoutAccessoryButton::rectInBounds, so one covers the other exactly. A click leads to
 * openAddress, which turns the field's current value into a URL and opens it.
 */
#include "layoutitems/EmailFieldLayoutItem.h"

#include "layoutitems/LayoutAccessoryButton.h"
#include "model/QVField.h"
#include "model/QVFormLayout.h"
#include "utilities/FieldValueCodec.h"

#include "foundation/Localization.h"
#include "foundation/Workspace.h"

#include <QtWidgets/QToolButton>

EmailFieldLayoutItem::EmailFieldLayoutItem(std::shared_ptr<QVLayoutItem> layoutItem)
    : TextFieldLayoutItem(std::move(layoutItem), true, QStringLiteral("EmailFieldLayoutItem"))
{
    setDefaultWidth(180);
    setDefaultHeight(30);
    setMinimumWidth(100);
    setMinimumHeight(30);
}

EmailFieldLayoutItem::~EmailFieldLayoutItem()
{
    // The base destructor can no longer reach this class's override, so the button has to be
    // deleted here.
    EmailFieldLayoutItem::discardEditingViews();
}

// A blank or non-text value gives an invalid URL, which openAddress takes as nothing to open.
QUrl EmailFieldLayoutItem::mailURL(const QVariant& value)
{
    if (FieldValueCodec::isEmptyValue(value) || !FieldValueCodec::isText(value))
        return {};
    return FieldValueCodec::mailURLFromValue(value.toString());
}

bool EmailFieldLayoutItem::showsMailButton(bool printing) const
{
    const auto layout = this->layout();
    return !printing && layout && layout->showAccessoryControls();
}

TextFieldLayoutItem::Look EmailFieldLayoutItem::look(bool printing) const
{
    Look l = TextFieldLayoutItem::look(printing);
    // Other kinds of control keep the base look. For a 180 x 30 item at the origin the control
    // becomes (4, 4, 150, 22) and the text, 3 further in on each side, (7, 4, 144, 22).
    if (l.control == Control::TextField) {
        l.accessory = Accessory::None;
        const QRectF b = bounds();
        l.controlRect = QRectF(b.x() + 4, b.y() + 4, b.width() - kButtonRoom, b.height() - 8);
        l.textRect = l.controlRect.adjusted(3, 0, -3, 0);
    }
    return l;
}

void EmailFieldLayoutItem::paint(QPainter& painter, const LayoutPaintContext& context)
{
    TextFieldLayoutItem::paint(painter, context);
    // The picture is left out while the real button is visible, so the two are not shown on top of
    // each other.
    if (showsMailButton(context.printing) && !(m_emailButton && m_emailButton->isVisible()))
        LayoutAccessoryButton::paint(painter, LayoutAccessoryButton::rectInBounds(bounds()),
                                     QStringLiteral("acc-email"), QStringLiteral("\u2709"), true);
}

QWidget* EmailFieldLayoutItem::newEditingView(QWidget* host, const QTransform& pageToHost)
{
    QWidget* control = TextFieldLayoutItem::newEditingView(host, pageToHost);
    // The last test keeps a repeated call from making a second button.
    if (control && showsMailButton(false) && !m_emailButton) {
        m_emailButton = LayoutAccessoryButton::make(host, QStringLiteral("emailButton"), QStringLiteral("acc-email"),
                                                    QStringLiteral("\u2709"), qv::localized("Write an e-mail"));
        connect(m_emailButton, &QToolButton::clicked, this, [this] { openAddress(); });
        m_emailButton->show();
        // The button has only just been made, so an earlier placing could not have included it.
        placeEditingViews(pageToHost);
    }
    return control;
}

void EmailFieldLayoutItem::placeEditingViews(const QTransform& pageToHost)
{
    TextFieldLayoutItem::placeEditingViews(pageToHost);
    // The mapped rectangle is widened to whole pixels, so fractions from the zoom do not cut the
    // button's edge.
    if (m_emailButton)
        m_emailButton->setGeometry(pageToHost.mapRect(LayoutAccessoryButton::rectInBounds(bounds())).toAlignedRect());
}

void EmailFieldLayoutItem::setIsEditable(bool editable)
{
    TextFieldLayoutItem::setIsEditable(editable);
    // Writing to the address needs no edit.
    if (m_emailButton)
        m_emailButton->setEnabled(true);
}

QAbstractButton* EmailFieldLayoutItem::emailButton() const
{
    return m_emailButton;
}

bool EmailFieldLayoutItem::openAddress()
{
    const QUrl url = mailURL(fieldValue());
    if (!url.isValid())
        return false;
    return qv::Workspace::shared()->openURL(url);
}

void EmailFieldLayoutItem::discardEditingViews()
{
    // The base class does not know this button. Deleting it also clears the QPointer, which lets
    // newEditingView make a new one next time.
    delete m_emailButton.data();
    TextFieldLayoutItem::discardEditingViews();
}
