#include "widgets/QVDoubleClickImageView.h"

#include <QtGui/QMouseEvent>

QVDoubleClickImageView::QVDoubleClickImageView(QWidget* parent) : QLabel(parent)
{
    setAlignment(Qt::AlignCenter);
}

void QVDoubleClickImageView::mousePressEvent(QMouseEvent* event)
{
    event->accept(); // swallowed, as the parent must not act on it either
}

void QVDoubleClickImageView::mouseDoubleClickEvent(QMouseEvent* event)
{
    event->accept();
    if (event->button() == Qt::LeftButton)
        emit doubleClicked();
}
