// Record mode and design mode, rulers and tab orders of a layout view.
#include "layout/LayoutViewController.h"

#include "base/QVDatabaseDocument.h"
#include "base/QVSelection.h"
#include "layout/LayoutDisplayView.h"
#include "layout/LayoutItemViewList.h"
#include "layout/LayoutRuler.h"
#include "layout/QVBorderView.h"
#include "layout/TextInspectorViewController.h"
#include "layoutitems/LayoutNotifications.h"
#include "layoutitems/LayoutItemFactory.h"
#include "base/WorkspaceNotifications.h"
#include "model/QVFormEntry.h"
#include "model/QVFormLayout.h"
#include "model/QVLayoutItem.h"
#include "utilities/QVUserDefaults.h"

#include "foundation/NotificationCenter.h"

#include <QtCore/QEvent>
#include <QtGui/QUndoStack>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>

namespace W = QVWorkspaceNotifications;

// Works by transition: the steps for leaving run only when the last call saw the designer open and
// this one does not, so calling again with nothing changed is possible, as toggleTabOrders does.
// Without a document or its defaults the designer counts as closed.
void LayoutViewController::readDesignMode()
{
    const auto document = this->document();
    const auto defaults = document ? document->documentDefaults() : nullptr;
    const bool designing = defaults && defaults->boolForKey(kLayoutInspectorVisible);
    const bool leaving = m_wasDesigning && !designing;
    m_wasDesigning = designing;
    // The pin has to be taken before readRulers below hides the rulers, because it holds the
    // screen height at which the scroll area stands now.
    if (designing)
        unpinPage();
    else if (leaving && m_view && m_view->isVisible())
        pinPageTop(m_scrollArea->mapToGlobal(QPoint()).y());
    if (leaving) {
        stopEditing();
        m_canvas->changeSelectionIndexes({});
        // Tab orders are a designer's aid: they are off when the designer is next opened.
        defaults->setBool(false, kTabOrdersVisible);
        // With no Edit button there is no way to start editing by hand, so the record is editable
        // at once; with one it starts read-only.
        m_isEditing = !defaults->boolForKey(kShowEditButton);
    }
    if (designing)
        stopEditing();
    m_canvas->setDesignMode(designing);
    if (m_textInspector)
        m_textInspector->showAlignmentTools(designing);
    // `designing` is true only when the defaults exist, so testing it first also guards the
    // pointer.
    m_canvas->setIsShowingTabOrders(designing && defaults->integerForKey(kTabOrdersVisible) != 0);
    // Leaving the designer gives the items the editability of a shown record, never more.
    updateLayoutItemsEditState(!designing);
    // readRulers and applyEditButtonsState ask the canvas for its mode, so both come after
    // setDesignMode. The pin is evaluated last, once they have changed what is shown.
    readRulers();
    adjustLayoutAreaForItems();
    applyEditButtonsState();
    keepPagePinned();
}

void LayoutViewController::pinPageTop(int globalTop)
{
    // A screen coordinate; a negative value means that nothing is pinned.
    m_pinnedPageTop = globalTop;
    // The pane moves when the window's strips above it change; the window's own resize ends
    // the pin.
    m_view->installEventFilter(this);
    // The view may have moved to another window since the last pin: the filter then leaves the old
    // window. Installing it again on the same view adds no second call, as Qt keeps one entry per
    // filter.
    if (m_pinnedWindow != m_view->window()) {
        if (m_pinnedWindow)
            m_pinnedWindow->removeEventFilter(this);
        m_pinnedWindow = m_view->window();
        m_pinnedWindow->installEventFilter(this);
    }
}

void LayoutViewController::keepPagePinned()
{
    auto* grid = m_view ? qobject_cast<QGridLayout*>(m_view->layout()) : nullptr;
    if (m_pinnedPageTop < 0 || !grid || !m_view->isVisible())
        return;
    // The room lies in the row of the horizontal ruler, which is hidden outside the designer.
    const int now = m_scrollArea->mapToGlobal(QPoint()).y();
    // The present gap is part of the measured position, so it is added back. With no gap, a pin at
    // 200 and the page at 180, the gap becomes 20; measured again at 200 it stays 20+200-200 = 20.
    // If the strips above grow by 30, the result is -10, held at 0, and the page moves down.
    const int gap = std::max(0, grid->rowMinimumHeight(1) + m_pinnedPageTop - now);
    // Setting only a changed height lets repeated calls settle without a new layout; activate()
    // applies it now rather than on a later event.
    if (gap != grid->rowMinimumHeight(1)) {
        grid->setRowMinimumHeight(1, gap);
        grid->activate();
    }
}

void LayoutViewController::unpinPage()
{
    // Event filters stay installed; the negative pin is what makes keepPagePinned return early.
    m_pinnedPageTop = -1;
    if (auto* grid = m_view ? qobject_cast<QGridLayout*>(m_view->layout()) : nullptr)
        grid->setRowMinimumHeight(1, 0);
}

void LayoutViewController::readRulers()
{
    const auto document = this->document();
    const auto defaults = document ? document->documentDefaults() : nullptr;
    // The mode comes from the canvas, not from the defaults, so a caller changing it must do that
    // first.
    const bool visible = m_canvas->isDesignMode() && defaults && defaults->boolForKey(kRulersVisible);
    m_horizontalRuler->setVisible(visible);
    m_verticalRuler->setVisible(visible);
}

void LayoutViewController::toggleRulers()
{
    // The stored flag is not flipped here, only shown as it stands.
    readRulers();
}

void LayoutViewController::toggleTabOrders()
{
    readDesignMode();
}

void LayoutViewController::readTextInspectorVisible()
{
    const auto document = this->document();
    const auto defaults = document ? document->documentDefaults() : nullptr;
    m_textInspector->view()->setVisible(defaults && defaults->boolForKey(kTextInspectorVisible));
}

void LayoutViewController::canvasSelectionChanged()
{
    const QList<LayoutItemView*> selected = m_canvas->selectedItems();
    // Kept in the order of selecting: the first item selected stays the reference.
    QList<QPointer<LayoutItemView>> order;
    // Items deselected or deleted since drop out, and the rest keep their places: with A, B, C
    // remembered and C, A, D selected, this leaves A, C, and the next loop appends D.
    for (const auto& item : std::as_const(m_selectionOrder)) {
        if (item && selected.contains(item.data()))
            order.append(item);
    }
    for (LayoutItemView* item : selected) {
        bool known = false;
        for (const auto& kept : std::as_const(order))
            known = known || kept.data() == item;
        if (!known)
            order.append(item);
    }
    m_selectionOrder = order;
    QList<LayoutItemView*> items;
    for (const auto& item : std::as_const(order))
        items.append(item.data());
    m_textInspector->setAllLayoutItems(m_canvas->layoutItemViews()->rawItems());
    m_textInspector->setFormEntry(m_canvas->record());
    // An empty selection is still passed on after the controls are disabled.
    if (items.isEmpty())
        m_textInspector->disableControls();
    m_textInspector->setSelectedLayoutItems(items);
}

void LayoutViewController::performItemCommand(const QString& action)
{
    // Checked again here, so a command arriving outside design mode does nothing.
    if (canPerformItemCommand(action))
        m_textInspector->performItemCommand(action);
}

bool LayoutViewController::canPerformItemCommand(const QString& action) const
{
    return m_canvas->isDesignMode() && m_textInspector->canPerformItemCommand(action);
}
