// The page under a layout view: its size from the layout, the paper view and the zoom.
#include "layout/LayoutViewController.h"

#include "base/QVDatabaseDocument.h"
#include "base/QVSelection.h"
#include "layout/LayoutDisplayView.h"
#include "layout/LayoutItemViewList.h"
#include "layout/LayoutRuler.h"
#include "layout/QVBorderView.h"
#include "layoutitems/LayoutNotifications.h"
#include "layoutitems/LayoutItemFactory.h"
#include "base/WorkspaceNotifications.h"
#include "model/QVFormEntry.h"
#include "model/QVFormLayout.h"
#include "model/QVLayoutItem.h"
#include "utilities/QVUserDefaults.h"

#include "foundation/NotificationCenter.h"
#include "widgets/FilteredObject.h"

#include <QtCore/QEvent>
#include <QtGui/QResizeEvent>
#include <QtGui/QUndoStack>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>

namespace W = QVWorkspaceNotifications;

// Sizes the page and keeps the paper and rulers in step with it. Zoom changes, pane resizes and
// moved items lead to adjustLayoutAreaForItems, which picks a size in page points and hands it to
// applyPageSize. The event filter watches the widgets between page and pane, so that the ruler
// offsets follow their moves.
void LayoutViewController::applyPageSize(const QSizeF& page)
{
    m_canvas->setPageSize(page);
    m_canvas->move(0, 0);
    // Must come after setPageSize, as the paper copies whatever size the canvas ends up with.
    m_borderView->resize(m_canvas->size());
}

void LayoutViewController::adjustLayoutAreaForItems()
{
    if (!m_layout)
        return;
    // Paper and labels have a fixed size, so neither the items nor the pane count for them.
    if (!m_page.isScreen()) {
        applyPageSize(m_page.pageSize());
        return;
    }
    QList<LayoutItemView*> items;
    for (const auto& item : m_canvas->layoutItemViews()->items())
        items.append(item.get());
    const auto defaults = document() ? document()->documentDefaults() : nullptr;
    const bool inspector = defaults && (defaults->boolForKey(kFormInspectorVisible) ||
                                        defaults->boolForKey(kLayoutInspectorVisible));
    // The pane in page points; the frame's own 2 points are the page's extra width.
    const double zoom = m_canvas->zoom() > 0 ? m_canvas->zoom() : 1;
    const QSize viewport = m_scrollArea->viewport()->size();
    // Dividing by the zoom turns pixels into page points: a viewport of 802 by 600 at zoom 2 gives
    // 400 by 300.
    const QSizeF view((viewport.width() - 2) / zoom, viewport.height() / zoom);
    const LayoutPage::Fit fit =
        LayoutPage::fitScreenLayout(view, LayoutItemView::drawingBoundsOfItems(items), inspector, 0);
    applyPageSize(fit.size);
}

void LayoutViewController::setMagnification(double factor)
{
    // Set before the page is sized, because adjustLayoutAreaForItems reads the zoom back from the
    // canvas.
    m_canvas->setZoom(factor > 0 ? factor : 1.0);
    adjustLayoutAreaForItems();
    // Without a layout the call above returns early, so the paper is matched to the canvas here
    // too.
    m_borderView->resize(m_canvas->size());
    m_horizontalRuler->setZoom(m_canvas->zoom());
    m_verticalRuler->setZoom(m_canvas->zoom());
    updateRulerOffsets();
}

bool LayoutViewController::eventFilter(QObject* watched, QEvent* event)
{
    if (qv::isFilteredViewport(watched, m_scrollArea) && event->type() == QEvent::Resize && m_page.isScreen())
        adjustLayoutAreaForItems();
    const QEvent::Type type = event->type();
    // A resize with no valid old size, or with an unchanged one, leaves the pin in place.
    if (m_pinnedPageTop >= 0 && type == QEvent::Resize && watched == m_pinnedWindow.data() && watched->isWidgetType() &&
        static_cast<QResizeEvent*>(event)->oldSize().isValid() &&
        static_cast<QResizeEvent*>(event)->oldSize() != static_cast<QResizeEvent*>(event)->size())
        unpinPage();
    if (m_pinnedPageTop >= 0 && (type == QEvent::Move || type == QEvent::Resize) &&
        (watched == m_view.data() || qv::isFilteredObject(watched, m_scrollArea)))
        keepPagePinned();
    if ((type == QEvent::Move || type == QEvent::Resize || type == QEvent::Show) &&
        (qv::isFilteredViewport(watched, m_scrollArea) || qv::isFilteredObject(watched, m_canvas) ||
         qv::isFilteredObject(watched, m_borderView) || qv::isFilteredObject(watched, m_scrollArea) ||
         qv::isFilteredObject(watched, m_horizontalRuler) || qv::isFilteredObject(watched, m_verticalRuler)))
        updateRulerOffsets();
    // The event is passed on, so the watched widget still handles it.
    return QObject::eventFilter(watched, event);
}

void LayoutViewController::updateRulerOffsets()
{
    if (!m_view)
        return;
    const QPoint origin = m_canvas->mapTo(m_view, QPoint(0, 0));
    // With the ruler at x 20 and the page at 120 the offset is -100; scrolled until the page
    // starts at -30, it is 50.
    m_horizontalRuler->setOffset(m_horizontalRuler->x() - origin.x());
    m_verticalRuler->setOffset(m_verticalRuler->y() - origin.y());
}
