/*
 * Paints a push button with the application's style and runs the item's script on the shown record
 * when asked. No button widget exists: the face is drawn anew from the item's name and editable
 * state at each paint, so a change of either needs a repaint to be seen.
 */
#include "layoutitems/ButtonLayoutItem.h"

#include "base/QVDatabaseDocument.h"
#include "layoutitems/LayoutToolIcons.h"
#include "model/QVFormLayout.h"
#include "model/QVLayoutItem.h"
#include "model/QVScript.h"

#include "foundation/Localization.h"

#include <QtGui/QPainter>
#include <QtWidgets/QApplication>
#include <QtWidgets/QStyle>
#include <QtWidgets/QStyleOptionButton>

ButtonLayoutItem::ButtonLayoutItem(std::shared_ptr<QVLayoutItem> layoutItem)
    : LayoutItemView(std::move(layoutItem))
{
    // Writes the default title into the model itself, and only when the name is empty, so a name
    // already given is kept.
    if (this->layoutItem() && this->layoutItem()->name().isEmpty())
        this->layoutItem()->setName(qv::localized("Run Script"));
    setDefaultWidth(100);
    setDefaultHeight(32);
    setMinimumWidth(80);
    setMinimumHeight(32);
}

QIcon ButtonLayoutItem::icon() const
{
    return LayoutToolIcons::icon(LayoutToolIcons::Button);
}

void ButtonLayoutItem::setIsEditable(bool editable)
{
    LayoutItemView::setIsEditable(editable);
    emit needsDisplay(this);
}

QRectF ButtonLayoutItem::buttonRect() const
{
    // At the default 100 × 32 the face is 98 × 24.
    return bounds().adjusted(0, 4, -2, -4);
}

void ButtonLayoutItem::paint(QPainter& painter, const LayoutPaintContext& context)
{
    if (context.printing || isPrinting())
        return;
    const auto& model = layoutItem();
    QStyleOptionButton option;
    option.rect = buttonRect().toAlignedRect();
    option.text = model ? model->name() : QString();
    // The button stands on the paper, which is light in either theme.
    option.palette = QApplication::style()->standardPalette();
    // Without State_Enabled the style draws the button greyed, as in the designer or on a record
    // that cannot be edited.
    option.state = QStyle::State_Raised;
    if (!context.designMode && isEditable())
        option.state |= QStyle::State_Enabled;
    option.fontMetrics = painter.fontMetrics();
    QApplication::style()->drawControl(QStyle::CE_PushButton, &option, &painter, nullptr);
}

bool ButtonLayoutItem::runScript()
{
    // Emitted before the script and record are looked up, so typing the host ends in response is
    // finished before the script starts. It is emitted even if nothing runs afterwards.
    emit aboutToRunScript();
    const auto& model = layoutItem();
    const auto script = model ? model->buttonScript() : nullptr;
    QVDatabaseDocument* document = databaseDocument();
    const auto layout = model ? model->layout() : nullptr;
    if (!script || !document || !layout)
        return false;
    document->runScript(layout->form(), nullptr, formEntry(), script);
    return true;
}
