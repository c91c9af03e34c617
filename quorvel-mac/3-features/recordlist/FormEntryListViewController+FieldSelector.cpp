/*
 * Shows the record list's field chooser, either as a popup under a button or as a separate tool
 * panel, and reloads the list when a field is picked. Popup and panel each have their own
 * selector, built on first use and kept; document, search and form are set again on each request.
 * Dragging the popup's title outside it closes the popup and opens the panel at the pointer. Both
 * selectors report through one delegate to didSelectField, which reads the columns anew.
 */
#include "recordlist/FormEntryListViewController.h"

#include "base/QVSelection.h"
#include "grid/SGTableGrid.h"
#include "grid/SGTableGridHeaderView.h"
#include "model/QVField.h"
#include "model/QVForm.h"
#include "model/QVSearch.h"
#include "recordlist/FieldSelectorViewController.h"

#include "foundation/Localization.h"

#include <QtGui/QMouseEvent>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QDialog>
#include <QtWidgets/QFrame>
#include <QtWidgets/QLabel>

using qv::localized;

namespace {

// The list as the selector's delegate, held weakly.
class ListFieldSelectorDelegate : public FieldSelectorDelegate
{
public:
    explicit ListFieldSelectorDelegate(std::weak_ptr<FormEntryListViewController> list) : m_list(std::move(list)) {}
    void didSelectField(const std::shared_ptr<QVField>& field) override
    {
        if (auto list = m_list.lock())
            list->didSelectField(field);
    }

private:
    // Weak because the list itself holds this delegate in m_fieldSelectorDelegate; a shared
    // pointer here would be a cycle that keeps both alive.
    std::weak_ptr<FormEntryListViewController> m_list;
};

// A popup cannot be dragged off: dragging its title out of it closes it and hands the
// pointer's position to `detach`.
class TitleDragWatcher : public QObject
{
public:
    TitleDragWatcher(QWidget* popup, std::function<void(const QPoint&)> detach, QObject* parent)
        : QObject(parent), m_popup(popup), m_detach(std::move(detach))
    {
    }
    // A press arms the watcher, a release disarms it, and the first move outside the popup's frame
    // fires `detach`. That one move is swallowed; other events go on to the title as usual.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::MouseButtonPress) {
            m_pressed = true;
        } else if (event->type() == QEvent::MouseButtonRelease) {
            m_pressed = false;
        } else if (event->type() == QEvent::MouseMove && m_pressed && m_popup) {
            const QPoint global = static_cast<QMouseEvent*>(event)->globalPosition().toPoint();
            if (!m_popup->frameGeometry().contains(global)) {
                // Disarmed before closing, so that further moves of the same drag cannot detach a
                // second time.
                m_pressed = false;
                m_popup->close();
                m_detach(global);
                return true;
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    // Becomes null by itself if the popup is deleted first, and the move branch then does nothing.
    QPointer<QWidget> m_popup;
    std::function<void(const QPoint&)> m_detach;
    bool m_pressed = false;
};

} // namespace

void FormEntryListViewController::showFieldsPopoverFromButton(QWidget* sender)
{
    // The separate panel, when open, takes the request.
    if (m_selectFieldsDetachedWindow && m_selectFieldsDetachedWindow->isVisible()) {
        // Called for its side effect: it gives the open panel's selector the current document,
        // search and form before the panel comes forward.
        detachableWindowForPopover();
        m_selectFieldsDetachedWindow->raise();
        m_selectFieldsDetachedWindow->activateWindow();
        return;
    }
    // weak_from_this() yields an empty pointer unless a shared_ptr already owns the list, so this
    // must not run from the constructor.
    if (!m_fieldSelectorDelegate)
        m_fieldSelectorDelegate = std::make_shared<ListFieldSelectorDelegate>(weak_from_this());
    if (!m_fieldsPopoverSelector) {
        m_fieldsPopoverSelector = std::make_shared<FieldSelectorViewController>();
        auto* popup = new QFrame(nullptr, Qt::Popup);
        popup->setObjectName(QStringLiteral("fieldsPopover"));
        popup->setFrameShape(QFrame::StyledPanel);
        // Closing only hides the popup. The selector's view lives inside it and is shown again
        // next time, and the title's event filter goes on running after it calls close().
        popup->setAttribute(Qt::WA_DeleteOnClose, false);
        auto* layout = new QVBoxLayout(popup);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(m_fieldsPopoverSelector->view());
        m_fieldsPopover = popup;
        // The popup has no parent widget, so its deletion is tied to the end of the list.
        QObject::connect(this, &QObject::destroyed, popup, &QObject::deleteLater);
        const std::weak_ptr<FormEntryListViewController> weak = weak_from_this();
        if (auto* title = m_fieldsPopoverSelector->view()->findChild<QLabel*>(QStringLiteral("popoverTitleField")))
            title->installEventFilter(new TitleDragWatcher(popup, [weak](const QPoint& at) {
                if (auto list = weak.lock())
                    if (QWidget* panel = list->detachableWindowForPopover()) {
                        // Puts the pointer in the middle of the panel, 10 pixels below its top:
                        // for a drop at (500, 300) and a panel 280 wide, the panel moves to (360,
                        // 290).
                        panel->move(at - QPoint(panel->width() / 2, 10));
                        panel->show();
                        panel->raise();
                        panel->activateWindow();
                    }
            }, title));
    }
    auto& selector = *m_fieldsPopoverSelector;
    // Set on each showing, as the selection may have changed since the selector was built.
    selector.setDatabaseDocument(databaseDocument());
    selector.setDelegate(m_fieldSelectorDelegate);
    selector.setSelectedSearch(m_selection ? m_selection->selectedSearch() : nullptr);
    selector.setPopover(m_fieldsPopover);
    selector.setForm(m_selection && m_selection->selectedForm() ? m_selection->selectedForm() : m_selectedForm);

    // Below the sender, else below the grid's column header.
    QWidget* anchor = sender;
    if (!anchor) {
        if (auto* grid = theTableGrid())
            anchor = grid->columnHeaderView() ? static_cast<QWidget*>(grid->columnHeaderView()) : grid;
    }
    // The anchor's lower left corner in screen coordinates, which a top-level popup needs; (100,
    // 100) serves when there is neither sender nor grid.
    QPoint at = anchor ? anchor->mapToGlobal(QPoint(0, anchor->height())) : QPoint(100, 100);
    m_fieldsPopover->move(at);
    m_fieldsPopover->show();
}

// Builds the panel on first use and refreshes its selector on each call, but does not show it:
// that is left to the caller.
QWidget* FormEntryListViewController::detachableWindowForPopover()
{
    if (!m_fieldSelectorDelegate)
        m_fieldSelectorDelegate = std::make_shared<ListFieldSelectorDelegate>(weak_from_this());
    const bool first = !m_fieldsWindowSelector;
    // The panel needs a selector of its own, because a view can sit in only one parent and the
    // popup keeps its own.
    if (first)
        m_fieldsWindowSelector = std::make_shared<FieldSelectorViewController>();
    auto& selector = *m_fieldsWindowSelector;
    selector.setDatabaseDocument(databaseDocument());
    selector.setDelegate(m_fieldSelectorDelegate);
    selector.setSelectedSearch(m_selection ? m_selection->selectedSearch() : nullptr);
    selector.setPopover(nullptr);
    selector.setForm(m_selection && m_selection->selectedForm() ? m_selection->selectedForm() : m_selectedForm);
    if (!m_selectFieldsDetachedWindow) {
        QWidget* parent = isViewLoaded() ? view()->window() : nullptr;
        auto* panel = new QDialog(parent, Qt::Tool);
        panel->setObjectName(QStringLiteral("selectFieldsDetachedWindow"));
        panel->setWindowTitle(localized("Select Fields"));
        panel->setAttribute(Qt::WA_DeleteOnClose, false);
        auto* layout = new QVBoxLayout(panel);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(selector.view());
        // A panel torn off the popup starts at the popup's size. The size is set only here, so a
        // later resize by the user stays.
        const QSize size = m_fieldsPopover ? m_fieldsPopover->size() : QSize(280, selector.preferredHeight());
        panel->resize(size);
        m_selectFieldsDetachedWindow = panel;
        // With a parent window, Qt deletes the panel along with that window; without one, the end
        // of the list has to do it.
        if (!parent)
            QObject::connect(this, &QObject::destroyed, panel, &QObject::deleteLater);
    }
    return m_selectFieldsDetachedWindow;
}

// Which field was picked does not matter: the whole column list is read again from the form.
void FormEntryListViewController::didSelectField(const std::shared_ptr<QVField>& field)
{
    (void)field;
    if (auto* grid = theTableGrid()) {
        const auto search = m_selection ? m_selection->selectedSearch() : nullptr;
        const auto form = search ? search->form()
                                 : (m_selection && m_selection->selectedForm() ? m_selection->selectedForm()
                                                                               : m_selectedForm);
        // A search keeps its columns under its own document ID, a plain form list under "columns".
        const QString list = search ? search->documentID() : QStringLiteral("columns");
        m_fieldsWithoutSections = form ? form->fieldsForList(list, false, false) : QList<std::shared_ptr<QVField>>();
        // cellForColumn looks cells up by column number, and after a change the same number may
        // stand for another field, so the pick lists kept for the old columns must go before the
        // reload.
        m_columnCells.pickLists.clear();
        grid->reloadData();
        return;
    }
    if (m_presentation)
        m_presentation->reloadData();
}
