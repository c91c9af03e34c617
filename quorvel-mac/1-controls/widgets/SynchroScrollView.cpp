/*
 * Copies another scroll area's horizontal position into its own over one connection at a time;
 * setting a new source drops the old link first.
 */
#include "widgets/SynchroScrollView.h"

#include <QtWidgets/QScrollBar>

SynchroScrollView::SynchroScrollView(QWidget* parent) : QScrollArea(parent) {}

void SynchroScrollView::setSynchronizedScrollView(QAbstractScrollArea* other)
{
    stopSynchronizing();
    if (!other)
        return;
    m_other = other;
    m_connection = connect(other->horizontalScrollBar(), &QScrollBar::valueChanged, this,
                           &SynchroScrollView::follow);
    // valueChanged reports only later moves, so the present position is copied once here.
    follow(other->horizontalScrollBar()->value());
}

void SynchroScrollView::stopSynchronizing()
{
    disconnect(m_connection);
    m_other = nullptr;
}

void SynchroScrollView::follow(int x)
{
    if (horizontalScrollBar()->value() != x)
        horizontalScrollBar()->setValue(x);
}
