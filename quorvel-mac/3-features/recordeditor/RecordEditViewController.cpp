/*
 * Builds the record editor's table and button bar and ties them to the selection, the document's
 * settings and the notifications. A new selection enters at recordSelected, which ends the old
 * record's typing, resets the caches and the editing state and reloads the rows; later
 * notifications lead to a remake of the rows or a new size label. Row factories, the photo
 * previewer and the note editor are supplied through registries shared by the editors. Row
 * resizing and size counting are queued behind pending flags, so a burst of events costs one pass.
 */
#include "recordeditor/RecordEditViewController.h"
#include "widgets/FilteredObject.h"

#include "media/QuickPhotoPreview.h"

#include "widgets/CWColorWell.h"

#include "base/QVDatabaseDocument.h"
#include "base/QVSelection.h"
#include "base/MainWindowNotifications.h"
#include "model/QVField.h"
#include "model/QVForm.h"
#include "model/QVFormEntry.h"
#include "recordeditor/QVBaseCellController.h"
#include "recordlist/RecordListNotifications.h"
#include "utilities/QVUserDefaults.h"

#include "foundation/DispatchQueue.h"
#include "foundation/Localization.h"
#include "foundation/NotificationCenter.h"

#include <QtCore/QEvent>
#include <QtCore/QHash>
#include <QtGui/QPainter>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QLabel>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QVBoxLayout>

namespace RLN = RecordListNotifications;
namespace MWN = QVMainWindowNotifications;

namespace {

// Created on first use, so a factory registered while other static objects are still being set up
// finds the table ready.
QHash<QString, RecordEditViewController::RowFactory>& rowFactories()
{
    static QHash<QString, RecordEditViewController::RowFactory> factories;
    return factories;
}

QList<QPointer<RecordEditViewController>>& liveEditors()
{
    static QList<QPointer<RecordEditViewController>> editors;
    return editors;
}

RecordEditViewController::PhotoPreviewer& photoPreviewer()
{
    static RecordEditViewController::PhotoPreviewer previewer;
    return previewer;
}

RecordEditViewController::NoteEditorPresenter& notePresenter()
{
    static RecordEditViewController::NoteEditorPresenter presenter;
    return presenter;
}

} // namespace

// --- Registries ---

void RecordEditViewController::registerRowFactory(const QString& name, RowFactory factory)
{
    // An empty factory takes the name out again. Looking up an unknown name gives an empty
    // function, which constructCellController treats as a field without a row.
    if (factory)
        rowFactories().insert(name, std::move(factory));
    else
        rowFactories().remove(name);
}

RecordEditViewController::RowFactory RecordEditViewController::rowFactory(const QString& name)
{
    return rowFactories().value(name);
}

RecordEditViewController* RecordEditViewController::editorForWindow(const QObject* window)
{
    // Refused first because an editor whose window controller has been destroyed holds null, and
    // would otherwise match a null window.
    if (!window)
        return nullptr;
    for (const auto& editor : liveEditors())
        if (editor && editor->m_mainWindowController == window)
            return editor;
    return nullptr;
}

void RecordEditViewController::setPhotoPreviewer(PhotoPreviewer previewer)
{
    photoPreviewer() = std::move(previewer);
}

void RecordEditViewController::setNoteEditorPresenter(NoteEditorPresenter presenter)
{
    notePresenter() = std::move(presenter);
}

// --- Table ---

RecordEditTableView::RecordEditTableView(RecordEditViewController* editor, QWidget* parent)
    : QVTableView(parent), m_editor(editor)
{}

void RecordEditTableView::paintEvent(QPaintEvent* event)
{
    if (!m_editor || !model()) {
        QVTableView::paintEvent(event);
        return;
    }
    QPainter painter(viewport());
    const QPalette& pal = palette();
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    const QRect area = viewport()->rect();
    painter.fillRect(area, pal.color(QPalette::Base));
    // Painting never builds rows: it shows the ones the table was last told of.
    QList<std::shared_ptr<QVBaseCellController>> rows;
    if (const auto list = m_editor->cellControllers())
        for (const auto& controller : *list)
            rows.append(std::dynamic_pointer_cast<QVBaseCellController>(controller));
    // The controller list can be longer than what the table has been told of. Rows the header does
    // not know have no position or height to paint by.
    rows = rows.mid(0, verticalHeader()->count());
    const int first = qMax(0, rowAt(0));
    int last = rowAt(area.height() - 1);
    // No row reaches the bottom edge, so painting goes on to the last one there is.
    if (last < 0)
        last = int(rows.size()) - 1;
    const QRect labelColumn(columnViewportPosition(0), 0, columnWidth(0), 0);
    for (int row = first; row <= last && row < rows.size(); ++row) {
        const QRect bounds(0, rowViewportPosition(row), area.width(), rowHeight(row));
        const QRect label(columnViewportPosition(0), bounds.y(), columnWidth(0), bounds.height());
        const QRect value(columnViewportPosition(1), bounds.y(), columnWidth(1), bounds.height());
        if (!rows[row])
            continue;
        const bool group = rows[row]->isGroupRow(this, row);
        const QVCustomRecordTableRowView look = rows[row]->recordRowView();
        // Group rows, layout direction and label area are passed in, so the row look needs no
        // knowledge of the table.
        look.drawBackground(&painter, bounds, label, group, rtl, pal);
        look.drawSeparator(&painter, bounds, label, value, group, rtl, m_editor->isEditing(), pal);
    }
    // Below the last row the label column's shade carries on to the bottom.
    const int end = rows.isEmpty() ? 0 : rowViewportPosition(int(rows.size()) - 1) + rowHeight(int(rows.size()) - 1);
    if (end < area.height() && columnWidth(0) > 0) {
        QVCustomRecordTableRowView look;
        look.drawBackground(&painter, QRect(0, end, area.width(), area.height() - end),
                            QRect(labelColumn.x(), end + 1, labelColumn.width(), area.height() - end),
                            false, rtl, pal);
    }
    // Must end before the base class opens its own painter on the same viewport, as a device takes
    // one painter at a time. QTableView is called directly, and its cells are drawn over the
    // backgrounds laid down here.
    painter.end();
    QTableView::paintEvent(event);
}

// --- Life ---

RecordEditViewController::RecordEditViewController(QObject* mainWindowController, QObject* parent)
    : RecordEditCommonViewController(parent), m_mainWindowController(mainWindowController)
{
    // Lets editorForWindow find this editor; the destructor takes the entry out again.
    liveEditors().append(this);
}

RecordEditViewController::~RecordEditViewController()
{
    m_isDeallocating = true;
    // Done while a guarded pointer to this object can still be made and compared. The second call
    // sweeps out entries whose editors are already gone.
    liveEditors().removeAll(QPointer<RecordEditViewController>(this));
    liveEditors().removeAll(QPointer<RecordEditViewController>());
    // The observers' callbacks hold a plain pointer to this editor, so they must not outlast it.
    // They were added under the same QObject pointer.
    qv::NotificationCenter::defaultCenter().removeObserver(static_cast<const QObject*>(this));
    if (m_headerView)
        m_headerView->setRecordDelegate(nullptr);
    setCellControllers(std::nullopt);
    setATableView(nullptr);
}

QWidget* RecordEditViewController::loadView()
{
    auto* view = new QWidget;
    view->setObjectName(QStringLiteral("RecordEditView"));
    auto* column = new QVBoxLayout(view);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    m_table = new RecordEditTableView(this, view);
    m_table->setObjectName(QStringLiteral("RecordEditTable"));
    m_headerView = new QVRecordTableHeaderView(m_table);
    m_table->setHorizontalHeader(m_headerView);
    m_headerView->setFixedHeight(14);
    // The last column, which holds the values, takes up the width that the label column leaves.
    m_headerView->setStretchLastSection(true);
    m_headerView->setMinimumSectionSize(60);
    m_table->verticalHeader()->hide();
    m_table->verticalHeader()->setDefaultSectionSize(28);
    m_table->setSelectionMode(QAbstractItemView::NoSelection);
    // The keyboard belongs to the controls inside the cells, not to the table itself.
    m_table->setFocusPolicy(Qt::NoFocus);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setShowGrid(false);
    m_table->setWordWrap(true);
    // The scroll bar then counts in pixels, which the sums in scrollRowToVisible rely on.
    m_table->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_table->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_table->setShowCustomLeftColumnDivider(true);
    column->addWidget(m_table, 1);

    auto* bar = new QWidget(view);
    bar->setObjectName(QStringLiteral("RecordEditButtonBar"));
    auto* buttons = new QHBoxLayout(bar);
    buttons->setContentsMargins(8, 4, 8, 6);
    m_recordSizeLabel = new QLabel(bar);
    m_recordSizeLabel->setObjectName(QStringLiteral("recordSizeTextField"));
    QPalette dim = m_recordSizeLabel->palette();
    dim.setColor(QPalette::WindowText, dim.color(QPalette::PlaceholderText));
    m_recordSizeLabel->setPalette(dim);
    buttons->addWidget(m_recordSizeLabel);
    buttons->addWidget(makeColourWell(bar));
    buttons->addStretch(1);
    m_progressIndicator = new QProgressBar(bar);
    // An empty range makes the bar show a busy state rather than a share of work done.
    m_progressIndicator->setRange(0, 0);
    m_progressIndicator->setFixedWidth(60);
    m_progressIndicator->setTextVisible(false);
    m_progressIndicator->hide();
    buttons->addWidget(m_progressIndicator);
    m_recalculateButton = new QPushButton(qv::localized("Recalculate"), bar);
    m_recalculateButton->setObjectName(QStringLiteral("recalculateButton"));
    m_recalculateButton->setToolTip(qv::localized("Compute every calculation of this record again"));
    buttons->addWidget(m_recalculateButton);
    auto* cancel = new QPushButton(qv::localized("Cancel"), bar);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    buttons->addWidget(cancel);
    auto* editSave = new QPushButton(qv::localized("Edit"), bar);
    editSave->setObjectName(QStringLiteral("editSaveButton"));
    // The button flips its checked state on each click by itself, so whatever handles the click
    // must end with applyEditStateToView to show the true state.
    editSave->setCheckable(true);
    buttons->addWidget(editSave);
    m_cancelButton = cancel;
    m_editSaveButton = editSave;
    column->addWidget(bar);

    QObject::connect(editSave, &QPushButton::clicked, this, [this] { saveEditRecord(); });
    QObject::connect(cancel, &QPushButton::clicked, this, [this] { cancelEditRecord(); });
    QObject::connect(m_recalculateButton, &QPushButton::clicked, this,
                     [this] { refreshCalculations(); });
    return view;
}

void RecordEditViewController::viewDidLoad()
{
    const auto document = databaseDocument();
    const auto settings = document ? document->documentDefaults() : nullptr;
    // Registered before the first read below, so that a document where these were never set still
    // gives the intended values.
    if (settings)
        settings->registerDefaults({{QStringLiteral("show-edit-button"), false},
                                    {QStringLiteral("show-empty-fields"), true}});
    const bool showEditButton = settings && settings->boolForKey(QStringLiteral("show-edit-button"));
    // Without an Edit button there is no press to start editing with, so the editor is in editing
    // from the start.
    m_isEditing = !showEditButton;
    m_headerView->setRecordDelegate(this);
    setATableView(m_table);
    m_table->setColumnWidth(0, 150);
    // Rows get their widgets only as they come into view, so each scroll has to fill in the newly
    // uncovered ones.
    QObject::connect(m_table->verticalScrollBar(), &QScrollBar::valueChanged, this,
                     [this] { installVisibleRowWidgets(); });
    // Column widths change the wrapped heights.
    QObject::connect(m_headerView, &QHeaderView::sectionResized, this, [this] { scheduleResizeRows(); });
    // A change in the viewport's size can alter the width of the value column and so the height of
    // wrapped text; eventFilter picks it up.
    m_table->viewport()->installEventFilter(this);
    applyEditStateToView();
    observeNotifications();
}

void RecordEditViewController::observeNotifications()
{
    auto& center = qv::NotificationCenter::defaultCenter();
    const QObject* owner = this;
    const auto document = databaseDocument();
    QObject* window = m_mainWindowController;
    // Tied to this window's controller as the sender, so that adding or saving in one window does
    // not set off the editor of another.
    if (window) {
        center.addObserver(owner, MWN::recordAdded, window,
                           [this](const qv::Notification& n) { recordAdded(n.userInfo); });
        center.addObserver(owner, MWN::saveEditRecord, window,
                           [this](const qv::Notification&) { saveEditRecord(); });
        center.addObserver(owner, RLN::layoutViewNeedsDisplay, window,
                           [this](const qv::Notification&) {
                               // The reload replaces the cell widgets, so it goes through the
                               // helper that gives the focus and caret back.
                               remakeRowsKeepingTyping([this] { reloadTable(); });
                           });
    }
    if (document) {
        center.addObserver(owner, RLN::fieldUpdated, document.get(),
                           [this](const qv::Notification&) { handleFieldUpdated(); });
        // Every edit tells one of these once written; the size is read after the save that
        // may follow the notice, once per turn however many come.
        center.addObserver(owner, RLN::numberValueChanged, document.get(),
                           [this](const qv::Notification&) { scheduleRecordSizeUpdate(); });
        // Heard from whatever sender. A change in some other record costs no more than one extra
        // count, since the updates are gathered.
        center.addObserver(owner, RLN::fieldValueChanged, {},
                           [this](const qv::Notification&) { scheduleRecordSizeUpdate(); });
        // Only this document's forms: another window's recalculation leaves this one alone.
        center.addObserver(owner, RLN::formulaValuesUpdated, {}, [this](const qv::Notification& n) {
            const auto doc = databaseDocument();
            const auto record = m_selectedRecord;
            const auto form = record ? record->form() : nullptr;
            if (!doc || !form || !n.object.qobject())
                return;
            // Only a form can be traced to a database; a notice from another kind of sender is
            // ignored.
            const auto* sender = qobject_cast<const QVForm*>(n.object.qobject());
            if (sender && sender->database() == form->database())
                handleFieldUpdated();
        });
    }
}

void RecordEditViewController::scheduleRecordSizeUpdate()
{
    if (m_recordSizeUpdatePending || !m_recordSizeLabel)
        return;
    m_recordSizeUpdatePending = true;
    const QPointer<RecordEditViewController> self(this);
    qv::DispatchQueue::main().async([self] {
        if (!self)
            return;
        // Cleared before the count, so a later change can queue another. The record is read now
        // and not when the update was asked for, so after a change of selection the label shows
        // the new record's size.
        self->m_recordSizeUpdatePending = false;
        if (self->m_recordSizeLabel)
            self->m_recordSizeLabel->setText(self->m_selectedRecord ? self->m_selectedRecord->recordSize() : QString());
    });
}

// Sets the buttons from m_isEditing and the document's settings, and can be called at any time,
// before the view is loaded too. Cancel needs both the setting and editing to be on, since without
// the Edit button there is no viewing state to go back to.
void RecordEditViewController::applyEditStateToView()
{
    if (!isViewLoaded())
        return;
    const auto document = databaseDocument();
    const auto settings = document ? document->documentDefaults() : nullptr;
    const bool showEditButton = settings && settings->boolForKey(QStringLiteral("show-edit-button"));
    if (m_editSaveButton) {
        m_editSaveButton->setVisible(showEditButton);
        // setChecked does not emit clicked, so this does not run saveEditRecord again.
        m_editSaveButton->setChecked(m_isEditing);
        m_editSaveButton->setText(m_isEditing ? qv::localized("Save") : qv::localized("Edit"));
    }
    if (m_cancelButton)
        m_cancelButton->setVisible(showEditButton && m_isEditing);
    if (m_recalculateButton)
        m_recalculateButton->setEnabled(bool(m_selectedRecord));
    if (m_table)
        m_table->viewport()->update();
}

void RecordEditViewController::setIsEditing(bool editing)
{
    if (m_isEditing == editing)
        return;
    m_isEditing = editing;
    if (isViewLoaded()) {
        reloadTable();
        applyEditStateToView();
    }
}

void RecordEditViewController::recordSelected(const std::shared_ptr<QVSelection>& selection)
{
    view();
    const auto record = selection ? selection->selectedFormEntry() : nullptr;
    // The same record selected again keeps its rows, its editing state and any text being typed;
    // only the selection object is replaced.
    if (record && record == m_selectedRecord) {
        m_selection = selection;
        return;
    }
    // Text typed but not yet ended belongs to the record shown so far. A change of record
    // that takes no keyboard focus (a navigation button or shortcut) would otherwise drop
    // it with the row.
    endFieldEditing();
    const int scrolled = m_table ? m_table->verticalScrollBar()->value() : 0;
    m_fields.reset();
    m_selection = selection;
    m_selectedRecord = record;
    // The values that cancelEditRecord goes back to, taken here because without the Edit button
    // editing begins with the selection itself. They must be those of the new record, or a cancel
    // would write the old one's values into it.
    m_previousValues = record ? record->mutableValues() : QVariantMap();
    const auto document = databaseDocument();
    const auto settings = document ? document->documentDefaults() : nullptr;
    // Each newly shown record starts in the state the setting asks for, whatever state the last
    // one was left in.
    m_isEditing = !(settings && settings->boolForKey(QStringLiteral("show-edit-button")));
    // The active controller belonged to a row of the previous record.
    if (m_activeCellController)
        m_activeCellController = nullptr;
    if (record)
        record->updateAlertStatusIfNeeded();
    refreshCellControllerObjects();
    reloadTable();
    // Stepping through records keeps the same part of the form in view. The bar clamps the value,
    // so 300 becomes 120 where the new rows allow no more than 120.
    if (m_table)
        m_table->verticalScrollBar()->setValue(scrolled);
    // Counting the size of a record of megabytes takes a while: the record shows first.
    if (m_recordSizeLabel) {
        m_recordSizeLabel->clear();
        scheduleRecordSizeUpdate();
    }
    if (m_colourWell) {
        m_colourWell->setInitialColour(record ? record->recordColour() : QColor(Qt::transparent));
        m_colourWell->setEnabled(bool(record));
    }
    applyEditStateToView();
}

void RecordEditViewController::cleanupCellControllers()
{
    // The table is told at once: rows it still showed would name controllers that are gone.
    if (isViewLoaded())
        reloadTable();
    else
        setCellControllers(std::nullopt);
}

void RecordEditViewController::showDatePopover(const QVariantMap& request)
{
    m_actionedDateRequest = request;
    showDatePopoverForRequest(request);
}

void RecordEditViewController::showNoteFieldEditor(const std::shared_ptr<QVFormEntry>& record,
                                                   const std::shared_ptr<QVField>& field)
{
    // Nothing happens until a presenter has been set.
    if (const auto& presenter = notePresenter())
        presenter(this, record, field);
}

void RecordEditViewController::previewPhotoAtURL(const QUrl& url, const QByteArray& data,
                                                 const QString& name, QWidget* fromCell)
{
    if (const auto& previewer = photoPreviewer()) {
        // The active row supplies the record and field that the picture belongs to; without one
        // the previewer gets null for both.
        const auto* row = qobject_cast<QVBaseCellController*>(activeCellController());
        previewer(url, data, name, fromCell, row ? row->formEntry() : nullptr, row ? row->field() : nullptr);
    } else {
        // Without the preview window (editors made on their own), a plain one shows the picture.
        QuickPhotoPreview::show(url, data, name, fromCell);
    }
}

QAbstractButton* RecordEditViewController::recalculateButton() const
{
    return m_recalculateButton;
}

bool RecordEditViewController::eventFilter(QObject* watched, QEvent* event)
{
    // The resize is only noted here; the event still goes on to the base class, which decides
    // whether it is consumed.
    if (qv::isFilteredViewport(watched, m_table) && event->type() == QEvent::Resize)
        scheduleResizeRows();
    return RecordEditCommonViewController::eventFilter(watched, event);
}

void RecordEditViewController::scheduleResizeRows()
{
    if (m_resizePending)
        return;
    // Dragging a divider or the window's edge sends many events in a row, and the flag folds them
    // into one queued pass. It is cleared before resizeRows runs, so a size change caused by that
    // pass can queue another. With the editor as context, the queued call is dropped if the editor
    // is destroyed first.
    m_resizePending = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_resizePending = false;
            resizeRows();
        },
        Qt::QueuedConnection);
}

void RecordEditViewController::isResizingTableColumn(QTableView* table, int)
{
    if (!table)
        return;
    // The shaded label column follows the divider while it moves.
    table->viewport()->update();
}
