// Layouts and records through a layout view: item views kept from record to record, and who may edit.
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

#include <QtCore/QEvent>
#include <QtWidgets/QApplication>
#include <QtGui/QUndoStack>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>

namespace W = QVWorkspaceNotifications;

void LayoutViewController::setTheLayout(const std::shared_ptr<QVFormLayout>& layout)
{
    if (layout == m_layout)
        return;
    cleanupLayoutItems();
    m_layout = layout;
    m_canvas->setTheLayout(layout);
    m_page.setLayout(layout);
    if (!layout)
        return;
    m_page.load();
    const auto document = this->document();
    QList<LayoutItemViewPtr> views;
    // Item views are made once per layout; a class without a maker shows nothing yet.
    for (const auto& item : layout->layoutItems()) {
        if (auto view = LayoutItemFactory::createLayoutItemViewForLayoutItem(item, document.get()))
            views.append(std::move(view));
    }
    m_canvas->setLayoutItemViews(std::move(views));
    m_borderView->setViewShape(m_page.viewShape());
    // The layout's own colour is its paper's.
    m_borderView->setBackgroundColour(layout->selectedTheme().isEmpty()
                                          ? QColor::fromRgbF(0.98f, 0.98f, 0.98f, 1.0f)
                                          : layout->selectedThemeColor());
    adjustLayoutAreaForItems();
}

void LayoutViewController::setSelection(const std::shared_ptr<QVSelection>& selection)
{
    m_selection = selection;
    m_canvas->setSelection(selection);
}

bool LayoutViewController::itemIsEditable(const LayoutItemView& item) const
{
    if (m_canvas->isDesignMode())
        return false;
    // Linked records and check-box grids edit without the Edit button.
    const QString kind = item.className();
    if (kind == u"FormFieldLayoutItem" || kind == u"PickListGridLayoutItem")
        return true;
    return m_isEditing;
}

void LayoutViewController::recordSelected(const std::shared_ptr<QVSelection>& selection)
{
    stopEditing();
    m_selection = selection;
    m_canvas->setSelection(selection);
    const auto defaults = document() ? document()->documentDefaults() : nullptr;
    if (!(defaults && defaults->boolForKey(kShowEditButton)))
        m_isEditing = true;
    const auto record = selection ? selection->selectedFormEntry() : nullptr;
    // Cancel goes back to the values the record had when it was shown. Showing the same record
    // again (after a refused save, say) keeps that copy rather than taking the edited values.
    if (!record || m_previousValuesRecord.lock() != record) {
        setPreviousValues(record ? record->mutableValues() : QVariantMap());
        m_previousValuesRecord = record;
    }
    if (record)
        record->updateAlertStatusIfNeeded();
    if (!m_layout) {
        m_canvas->setRecord(record);
        return;
    }
    // Each layout item's view, the last one for it winning; views are kept across records and
    // only an item the canvas has no view for yet gets one.
    QList<LayoutItemViewPtr> views = m_canvas->layoutItemViews()->items();
    QHash<const QVLayoutItem*, LayoutItemView*> byItem;
    for (const auto& view : views)
        byItem.insert(view->layoutItem().get(), view.get());
    bool added = false;
    const auto document = this->document();
    for (const auto& item : m_layout->layoutItems()) {
        if (byItem.contains(item.get()))
            continue;
        if (auto view = LayoutItemFactory::createLayoutItemViewForLayoutItem(item, document.get())) {
            byItem.insert(item.get(), view.get());
            views.append(std::move(view));
            added = true;
        }
    }
    if (added)
        m_canvas->setLayoutItemViews(views);
    for (const auto& item : m_layout->layoutItems()) {
        LayoutItemView* view = byItem.value(item.get());
        if (!view)
            continue;
        if (view->isFieldItem()) {
            view->setLinkFromField(selection ? selection->linkFromField() : nullptr);
            view->setLinkFromFormEntry(selection ? selection->linkFromFormEntry() : nullptr);
        }
        view->setIsEditable(itemIsEditable(*view));
        view->setParentViewController(this);
    }
    m_canvas->setRecord(record);
}

void LayoutViewController::setIsEditing(bool editing)
{
    const auto defaults = document() ? document()->documentDefaults() : nullptr;
    m_isEditing = editing || !(defaults && defaults->boolForKey(kShowEditButton));
    updateLayoutItemsEditState(true);
    applyEditButtonsState();
}

void LayoutViewController::stopEditing()
{
    // The designer's editor first: it hands its text back to its item.
    m_canvas->stopEditing();
    // A field being typed into keeps what was typed for the record it was typed for.
    for (const auto& item : m_canvas->layoutItemViews()->items()) {
        QWidget* control = item->primaryControl();
        QWidget* focus = QApplication::focusWidget();
        if (control && focus && (focus == control || control->isAncestorOf(focus)))
            item->finalizeEditingView(control);
    }
}

void LayoutViewController::updateLayoutItemsEditState(bool editable)
{
    // Never more than showing a record allows: with "show-edit-button" on, only Edit opens it.
    for (const auto& item : m_canvas->layoutItemViews()->items()) {
        item->setIsEditable(editable && itemIsEditable(*item));
        item->refresh();
    }
    m_canvas->update();
}

void LayoutViewController::cleanupLayoutItems()
{
    stopEditing();
    m_canvas->setLayoutItemViews({});
    m_layout.reset();
}
