// Editing a record through a layout: Edit/Save with the required-field check, Cancel, a new
// record, the first field by tab order, scrolling a focused field into sight, recalculating.
#include "layout/LayoutViewController.h"

#include "base/AlertPresenter.h"
#include "base/QVDatabaseDocument.h"
#include "base/QVSelection.h"
#include "layout/LayoutDisplayView.h"
#include "layout/LayoutItemViewList.h"
#include "layout/QVBorderView.h"
#include "layoutitems/FieldLayoutItem.h"
#include "layoutitems/LayoutNotifications.h"
#include "layoutitems/TextFieldLayoutItem.h"
#include "base/DocumentWindow.h"
#include "base/MainWindowNotifications.h"
#include "model/QVBaseModel.h"
#include "model/QVField.h"
#include "model/QVForm.h"
#include "model/QVFormEntry.h"
#include "model/QVLayoutItem.h"
#include "recordeditor/FormulaRecalculation.h"
#include "recordeditor/RecordEditorLogic.h"
#include "recordlist/RecordListNotifications.h"
#include "utilities/QVUserDefaults.h"

#include "foundation/Localization.h"
#include "foundation/NotificationCenter.h"
#include "foundation/QVError.h"

#include <QtWidgets/QApplication>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>

#include <algorithm>
#include <limits>

namespace {

void layoutEditingReportFailure(QWidget* window, const QString& message, const QVError& error)
{
    AlertRequest request;
    request.style = AlertRequest::Warning;
    request.messageText = message;
    request.informativeText = error.description();
    request.sheetParent = window;
    AlertPresenter::shared()->present(request, {});
}

} // namespace

QWidget* LayoutViewController::documentWindow() const
{
    if (auto* controller = qobject_cast<DocumentWindow*>(m_windowController.data()))
        if (QWidget* window = controller->window())
            return window;
    return m_view ? m_view->window() : nullptr;
}

QWidget* LayoutViewController::makeEditButtons()
{
    auto* bar = new QWidget;
    bar->setObjectName(QStringLiteral("layoutEditButtons"));
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(8, 4, 8, 6);
    row->addStretch(1);
    m_progressIndicator = new QProgressBar(bar);
    m_progressIndicator->setRange(0, 0);
    m_progressIndicator->setFixedWidth(60);
    m_progressIndicator->setTextVisible(false);
    m_progressIndicator->hide();
    row->addWidget(m_progressIndicator);
    m_recalculateButton = new QPushButton(qv::localized("Recalculate"), bar);
    m_recalculateButton->setObjectName(QStringLiteral("recalculateButton"));
    m_recalculateButton->setToolTip(qv::localized("Compute every calculation of this record again"));
    row->addWidget(m_recalculateButton);
    auto* cancel = new QPushButton(qv::localized("Cancel"), bar);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    row->addWidget(cancel);
    auto* editSave = new QPushButton(qv::localized("Edit"), bar);
    editSave->setObjectName(QStringLiteral("editSaveButton"));
    editSave->setCheckable(true);
    row->addWidget(editSave);
    m_cancelButton = cancel;
    m_editSaveButton = editSave;
    connect(editSave, &QPushButton::clicked, this, [this] { saveEditRecord(); });
    connect(cancel, &QPushButton::clicked, this, [this] { cancelEditRecord(); });
    connect(m_recalculateButton, &QPushButton::clicked, this, [this] { refreshCalculations(); });
    m_editButtonBar = bar;
    return bar;
}

void LayoutViewController::applyEditButtonsState()
{
    const auto document = this->document();
    const auto defaults = document ? document->documentDefaults() : nullptr;
    const bool showEditButton = defaults && defaults->boolForKey(kShowEditButton);
    const bool designing = m_canvas && m_canvas->isDesignMode();
    if (m_editButtonBar)
        m_editButtonBar->setVisible(!designing);
    if (m_editSaveButton) {
        m_editSaveButton->setVisible(showEditButton && !designing);
        m_editSaveButton->setChecked(m_isEditing);
        m_editSaveButton->setText(m_isEditing ? qv::localized("Save") : qv::localized("Edit"));
    }
    if (m_cancelButton)
        m_cancelButton->setVisible(showEditButton && m_isEditing && !designing);
}

void LayoutViewController::observeEditingNotifications()
{
    auto& center = qv::NotificationCenter::defaultCenter();
    // Only the pane on screen acts on the window's commands; the record editor has its own.
    auto shown = [this] { return m_layout && m_view && !m_view->isHidden(); };
    if (m_windowController) {
        center.addObserver(this, RecordListNotifications::recordAdded, m_windowController.data(),
                           [this, shown](const qv::Notification& n) {
                               if (shown())
                                   recordAdded(n.userInfo);
                           });
        center.addObserver(this, QVMainWindowNotifications::saveEditRecord, m_windowController.data(),
                           [this, shown](const qv::Notification&) {
                               if (shown())
                                   saveEditRecord();
                           });
    }
    if (const auto document = m_document.lock()) {
        // The text views post it with the document, the other styled controls with themselves:
        // every one is heard, and only a handles view of this canvas acts.
        center.addObserver(this, QStringLiteral("MyControlDidBecomeFirstResponderNotification"), nullptr,
                           [this](const qv::Notification& n) { handleTextFieldFocus(n); });
    }
    if (!m_followsFocus) {
        m_followsFocus = true;
        connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) { focusMovedTo(now); });
    }
}

void LayoutViewController::saveEditRecord()
{
    // The window takes the keyboard: a field being typed into writes its text back first.
    stopEditing();
    if (QWidget* focused = QApplication::focusWidget(); focused && m_canvas->isAncestorOf(focused))
        m_canvas->setFocus(Qt::OtherFocusReason);
    const auto record = m_selection ? m_selection->selectedFormEntry() : nullptr;
    if (!m_isEditing) {
        m_isEditing = true;
        if (record) {
            // Cancel goes back to what the record held when editing began.
            setPreviousValues(record->mutableValues());
            m_previousValuesRecord = record;
        }
        recordSelected(m_selection);
        applyEditButtonsState();
        return;
    }
    const auto form = m_selection && m_selection->selectedForm() ? m_selection->selectedForm()
                      : record                                   ? record->form()
                                                                 : nullptr;
    if (record && form && RecordEditorLogic::firstMissingRequiredField(*form, *record)) {
        AlertRequest request;
        request.style = AlertRequest::Warning;
        request.messageText = qv::localized("Missing Values");
        request.informativeText = qv::localized("Please provide values for all required fields.");
        request.sheetParent = documentWindow();
        AlertPresenter::shared()->present(request, {});
        // Still editing; the copy Cancel goes back to stays the one taken when editing began.
        recordSelected(m_selection);
        applyEditButtonsState();
        return;
    }
    const auto document = this->document();
    QVError error;
    const auto database = document ? document->couchDatabase() : record ? record->database() : nullptr;
    if (database && !QVBaseModel::saveAllModelsInDatabase(database, &error)) {
        // The edits stay in memory and the record stays in editing, so nothing is lost.
        layoutEditingReportFailure(documentWindow(), qv::localized("The record could not be saved."), error);
        applyEditButtonsState();
        return;
    }
    m_isEditing = false;
    if (record) {
        setPreviousValues(record->mutableValues());
        m_previousValuesRecord = record;
    }
    recordSelected(m_selection);
    applyEditButtonsState();
}

void LayoutViewController::cancelEditRecord()
{
    stopEditing();
    const auto record = m_selection ? m_selection->selectedFormEntry() : nullptr;
    const auto defaults = document() ? document()->documentDefaults() : nullptr;
    m_isEditing = !(defaults && defaults->boolForKey(kShowEditButton));
    if (record) {
        // Each edit was saved as it was made, so going back is stored too.
        record->setMutableValues(previousValues());
        QVError error;
        if (record->needsSave() && !record->save(&error))
            layoutEditingReportFailure(documentWindow(), qv::localized("The record could not be saved."), error);
    }
    recordSelected(m_selection);
    applyEditButtonsState();
}

void LayoutViewController::recordAdded(const QVariantMap& userInfo)
{
    // A new record is made to be filled in, and no item takes typing in the designer: the
    // designer closes first, so the keys typed straight after reach the record's first field
    // and a record opened for editing stays so.
    if (m_canvas && m_canvas->isDesignMode())
        if (auto* window = qobject_cast<DocumentWindow*>(m_windowController.data()))
            window->endLayoutDesign();
    const auto defaults = document() ? document()->documentDefaults() : nullptr;
    if (defaults && defaults->boolForKey(kShowEditButton))
        saveEditRecord();
    if (userInfo.value(RecordListNotifications::selectFirstFieldKey).toBool())
        selectFirstField();
}

void LayoutViewController::selectFirstField()
{
    // The list showed the new record before telling it was added: its first field takes the
    // focus now, before the next key is read, so the keys typed straight after New Record land
    // in it in the order typed.
    if (m_canvas)
        focusFirstField();
}

void LayoutViewController::focusFirstField()
{
    const QList<LayoutItemView*> items = m_canvas->layoutItemViews()->rawItems();
    // The first stop in tab order that takes typed text: by the tab order the user gave, the
    // items without one (every item a drop made) after those as the page reads, whatever order
    // they were dropped in. A check mark, a pop-up, a grid of boxes or stars before it are
    // passed over: what the user types straight after New Record is meant for a field that
    // takes text, and with none focused it would be lost.
    for (const int i : LayoutDisplayView::tabChain(items)) {
        auto* field = qobject_cast<FieldLayoutItem*>(items.at(i));
        if (field && field->takesTypedText() && LayoutDisplayView::isTabCandidate(field) &&
            m_canvas->focusFieldItem(field, Qt::OtherFocusReason))
            return;
    }
}

void LayoutViewController::handleTextFieldFocus(const qv::Notification& notification)
{
    auto* view = notification.userInfo.value(QStringLiteral("handlesView")).value<QObject*>();
    auto* handles = qobject_cast<QWidget*>(view);
    if (!handles || !m_scrollArea || !m_canvas->isAncestorOf(handles))
        return;
    scrollIntoView(handles);
    if (const auto document = this->document())
        qv::NotificationCenter::defaultCenter().post(QVLayoutNotifications::textStoppedEditing,
                                                     static_cast<QObject*>(document.get()));
}

void LayoutViewController::focusMovedTo(QWidget* now)
{
    // Every way the focus comes to an item (New Record, Tab, Shift+Tab, a click, a field's own
    // move) shows that item whole where it fits, never leaves it typed into out of sight.
    if (!now || !m_view || !m_canvas || !m_scrollArea || m_canvas->isDesignMode() || !m_canvas->isAncestorOf(now))
        return;
    if (LayoutItemView* item = m_canvas->itemOwningWidget(now)) {
        // With room for the ring the canvas draws round a focused item.
        const QRect onCanvas =
            m_canvas->canvasTransform().pageToWidget().mapRect(item->bounds()).toAlignedRect().adjusted(-6, -6, 6, 6);
        scrollIntoView(m_canvas, onCanvas);
    } else {
        scrollIntoView(now);
    }
}

void LayoutViewController::scrollIntoView(QWidget* view, QRect rect)
{
    if (!m_scrollArea || !m_scrollArea->widget() || !view)
        return;
    if (rect.isNull())
        rect = view->rect();
    const QRect inArea(view->mapTo(m_scrollArea->widget(), rect.topLeft()), rect.size());
    // A part larger than the view shows its top left.
    const QSize room = m_scrollArea->viewport()->size();
    const int xMargin = std::min(inArea.width(), room.width()) / 2;
    const int yMargin = std::min(inArea.height(), room.height()) / 2;
    m_scrollArea->ensureVisible(inArea.left() + xMargin, inArea.top() + yMargin, xMargin, yMargin);
}

void LayoutViewController::refreshCalculations()
{
    const auto record = m_selection ? m_selection->selectedFormEntry() : nullptr;
    const auto form = FormulaRecalculation::formForRecord(m_selection.get(), record);
    if (!record || !form)
        return;
    const QPointer<LayoutViewController> self(this);
    FormulaRecalculation::recalculate(
        document(), documentWindow(), record, form, m_progressIndicator, m_recalculateButton,
        [self](const QString& failure) {
            if (!self)
                return;
            if (!failure.isEmpty())
                layoutEditingReportFailure(
                    self->documentWindow(),
                    qv::localized("The calculated values could not be saved."),
                    QVError(QStringLiteral("Layout"), 1, failure));
            if (!self->m_canvas)
                return;
            for (const auto& item : self->m_canvas->layoutItemViews()->items())
                item->refresh();
            self->m_canvas->update();
        });
}
