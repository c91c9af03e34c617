/*
 * Adds a button that opens an address to the right of an ordinary text field, leaving the text,
 * its editor and its painting to TextFieldLayoutItem. On screen the button takes two forms:
 * painted while no live button is visible, and a real tool button made along with the editing
 * control. Both are placed by rectInBounds() on the item's bounds, so swapping one for the other
 * does not move it. A subclass supplies the address through addressURL().
 */
#include "layoutitems/AddressFieldLayoutItem.h"

#include "layoutitems/LayoutAccessoryButton.h"
#include "model/QVFormLayout.h"

#include "foundation/Workspace.h"

#include <QtWidgets/QToolButton>

AddressFieldLayoutItem::AddressFieldLayoutItem(std::shared_ptr<QVLayoutItem> layoutItem,
                                               const QString& className, ButtonLook button)
    : TextFieldLayoutItem(std::move(layoutItem), true, className), m_buttonLook(std::move(button))
{
}

AddressFieldLayoutItem::~AddressFieldLayoutItem()
{
    // The qualified name states which override runs: a virtual call made in a destructor no longer
    // reaches a subclass.
    AddressFieldLayoutItem::discardEditingViews();
}

bool AddressFieldLayoutItem::showsAddressButton(bool printing) const
{
    const auto layout = this->layout();
    return !printing && layout && layout->showAccessoryControls();
}

TextFieldLayoutItem::Look AddressFieldLayoutItem::look(bool printing) const
{
    Look l = TextFieldLayoutItem::look(printing);
    if (l.control == Control::TextField) {
        l.accessory = Accessory::None;
        const QRectF b = bounds();
        // For an item 200 wide the control runs from 4 to 174, leaving 26 free at the right, and
        // the text from 7 to 171.
        l.controlRect = QRectF(b.x() + 4, b.y() + 4, b.width() - kButtonRoom, b.height() - 8);
        l.textRect = l.controlRect.adjusted(3, 0, -3, 0);
    }
    return l;
}

void AddressFieldLayoutItem::paint(QPainter& painter, const LayoutPaintContext& context)
{
    TextFieldLayoutItem::paint(painter, context);
    if (showsAddressButton(context.printing) && !(m_addressButton && m_addressButton->isVisible()))
        LayoutAccessoryButton::paint(painter, LayoutAccessoryButton::rectInBounds(bounds()),
                                     m_buttonLook.iconName, m_buttonLook.glyph, true);
}

QWidget* AddressFieldLayoutItem::newEditingView(QWidget* host, const QTransform& pageToHost)
{
    QWidget* control = TextFieldLayoutItem::newEditingView(host, pageToHost);
    if (control && showsAddressButton(false) && !m_addressButton) {
        m_addressButton = LayoutAccessoryButton::make(host, m_buttonLook.objectName, m_buttonLook.iconName,
                                                      m_buttonLook.glyph, m_buttonLook.toolTip);
        connect(m_addressButton, &QToolButton::clicked, this, [this] { openAddress(); });
        m_addressButton->show();
        // Any placing done by the base call above came before the button existed, so the views are
        // placed once more to give it its geometry.
        placeEditingViews(pageToHost);
    }
    return control;
}

void AddressFieldLayoutItem::placeEditingViews(const QTransform& pageToHost)
{
    TextFieldLayoutItem::placeEditingViews(pageToHost);
    if (m_addressButton)
        m_addressButton->setGeometry(
            pageToHost.mapRect(LayoutAccessoryButton::rectInBounds(bounds())).toAlignedRect());
}

void AddressFieldLayoutItem::setIsEditable(bool editable)
{
    TextFieldLayoutItem::setIsEditable(editable);
    // Writing to or visiting the address needs no edit.
    if (m_addressButton)
        m_addressButton->setEnabled(true);
}

QAbstractButton* AddressFieldLayoutItem::addressButton() const
{
    return m_addressButton;
}

bool AddressFieldLayoutItem::openAddress()
{
    const QUrl url = addressURL();
    if (!url.isValid())
        return false;
    return qv::Workspace::shared()->openURL(url);
}

void AddressFieldLayoutItem::discardEditingViews()
{
    // Deleting the button empties the QPointer, so a second discard does nothing and the next
    // editing view makes a new one.
    delete m_addressButton.data();
    TextFieldLayoutItem::discardEditingViews();
}
