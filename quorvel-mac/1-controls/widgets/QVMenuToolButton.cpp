#include "widgets/QVMenuToolButton.h"

#include <QtWidgets/QStyle>
#include <QtWidgets/QStyleOptionToolButton>

QVMenuToolButton::QVMenuToolButton(QWidget* parent) : QToolButton(parent)
{
    setPopupMode(QToolButton::InstantPopup);
}

int QVMenuToolButton::arrowRoom() const
{
    if (popupMode() != QToolButton::InstantPopup || !menu())
        return 0;
    QStyleOptionToolButton option;
    initStyleOption(&option);
    // The title stays centred: the room is shared by both sides, the arrow's half enough for it.
    return style()->pixelMetric(QStyle::PM_MenuButtonIndicator, &option, this);
}

QSize QVMenuToolButton::sizeHint() const
{
    return QToolButton::sizeHint() + QSize(arrowRoom(), 0);
}

QSize QVMenuToolButton::minimumSizeHint() const
{
    return QToolButton::minimumSizeHint() + QSize(arrowRoom(), 0);
}
