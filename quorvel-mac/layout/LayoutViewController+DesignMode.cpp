// Record mode and design mode, rulers and tab orders of a layout view.
#include "layout/LayoutViewController.h"

#include "app/QVDatabaseDocument.h"
#include "app/QVSelection.h"
#include "layout/LayoutDisplayView.h"
#include "layout/LayoutItemViewList.h"
#include "layout/LayoutRuler.h"
#include "layout/QVBorderView.h"
#include "layoutitems/LayoutNotifications.h"
#include "layoutitems/LayoutItemFactory.h"
#include "mainwindow/MainWindowController.h"
#include "mainwindow/workspace/WorkspaceNotifications.h"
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

// Reads the mode from the document's defaults instead of taking it as an argument, so it can be
// called again after a default changes. Comparing with m_wasDesigning makes the leaving steps run
// once, on the first call after designing ends.
void LayoutViewController::readDesignMode()
{
    const auto document = this->document();
    const auto defaults = document ? document->documentDefaults() : nullptr;
    const bool designing = defaults && defaults->boolForKey(kLayoutInspectorVisible);
    const bool leaving = m_wasDesigning && !designing;
    // Stored before the leaving steps, so that a nested call set off by them would not count as
    // leaving again.
    m_wasDesigning = designing;
    if (leaving) {
        stopEditing();
        m_canvas->changeSelectionIndexes({});
        // Tab orders are a designer's aid: they are off when the designer is next opened.
        defaults->setBool(false, kTabOrdersVisible);
        // With the edit button shown, the record waits for it; without the button, editing is on
        // at once.
        m_isEditing = !defaults->boolForKey(kShowEditButton);
    }
    if (designing)
        stopEditing();
    m_canvas->setDesignMode(designing);
    m_canvas->setIsShowingTabOrders(designing && defaults->integerForKey(kTabOrdersVisible) != 0);
    // Leaving the designer gives the items the editability of a shown record, never more.
    updateLayoutItemsEditState(!designing);
    // Has to follow setDesignMode(), because readRulers() asks the canvas for its mode.
    readRulers();
    adjustLayoutAreaForItems();
}

// Rulers need both design mode and their own default, and without a document they are hidden.
void LayoutViewController::readRulers()
{
    const auto document = this->document();
    const auto defaults = document ? document->documentDefaults() : nullptr;
    const bool visible = m_canvas->isDesignMode() && defaults && defaults->boolForKey(kRulersVisible);
    m_horizontalRuler->setVisible(visible);
    m_verticalRuler->setVisible(visible);
}

// Flips nothing itself: the default holds the state, and this only applies it.
void LayoutViewController::toggleRulers()
{
    readRulers();
}

void LayoutViewController::toggleTabOrders()
{
    // The tab order display is worked out together with the mode, so the whole mode is read again.
    readDesignMode();
}

bool LayoutViewController::canPerformItemCommand(const QString& action) const
{
    Q_UNUSED(action);
    return false;
}
