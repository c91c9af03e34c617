/*
 * Shows an icon in a centred label and draws the box around it in one stored border colour.
 * Selection and drag highlight both write that colour, and selection wins: while the item is
 * selected, highlight changes are ignored.
 */
#include "widgets/FormIconItem.h"

#include <QtGui/QPainter>
#include <QtGui/QPixmap>
#include <QtWidgets/QLabel>
#include <QtWidgets/QVBoxLayout>

FormIconItem::FormIconItem(QWidget* parent) : QFrame(parent), m_iconView(new QLabel(this))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    m_iconView->setAlignment(Qt::AlignCenter);
    layout->addWidget(m_iconView);
}

void FormIconItem::setRepresentedObject(const QImage& icon)
{
    m_icon = icon;
    m_iconView->setPixmap(QPixmap::fromImage(icon));
}

void FormIconItem::setSelected(bool selected)
{
    m_selected = selected;
    m_borderColour = selected ? selectedBorderColour() : QColor(Qt::white);
    update();
}

void FormIconItem::setHighlightState(HighlightState state)
{
    if (m_selected)
        return;
    // HighlightForDeselection matches neither branch, so the border keeps its colour.
    if (state == HighlightNone)
        m_borderColour = Qt::white;
    else if (state == HighlightForSelection)
        m_borderColour = selectedBorderColour();
    update();
}

void FormIconItem::prepareForReuse()
{
    m_icon = QImage();
    m_iconView->clear();
}

void FormIconItem::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setPen(QPen(m_borderColour, 1));
    painter.setBrush(Qt::NoBrush);
    // Half a point in, the 1-point line lies inside the widget instead of being half cut off.
    painter.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
}
