/*
 * Changes and opens the rows of a field's sub-grid, and runs the popovers where the user picks
 * records or columns. Adding, deleting and unlinking run inside a database transaction. When one
 * succeeds the rows, the grid and the host are brought up to date; when it fails the rows are read
 * from the store again and an alert is shown. Rows come in three sorts that take different paths:
 * rows of a table field, records tied by stored links, and records joined by an equal value.
 * Popovers are let go before they are closed, so that their closed signal does not start a second
 * round of closing.
 */
#include "recordeditor/subgrid/TableFieldViewController.h"

#include "base/AlertPresenter.h"
#include "base/DocumentWindow.h"
#include "base/QVDatabaseDocument.h"
#include "base/QVSelection.h"
#include "base/QVStack.h"
#include "recordeditor/LinkedRecordNavigation.h"
#include "grid/SGTableGrid.h"
#include "model/QVField.h"
#include "model/QVForm.h"
#include "model/QVFormEntry.h"
#include "model/QVFormLayout.h"
#include "model/QVLinkRecord.h"
#include "recordeditor/subgrid/TableFieldCellController.h"
#include "recordlist/FieldSelectorViewController.h"
#include "recordlist/FormEntrySingleColumnViewController.h"
#include "recordlist/RecordListNotifications.h"
#include "utilities/QVUserDefaults.h"
#include "widgets/QVPopover.h"

#include "docstore/Database.h"
#include "docstore/View.h"
#include "docstore/model/ModelFactory.h"
#include "foundation/DispatchQueue.h"
#include "foundation/Localization.h"
#include "foundation/QVError.h"
#include "foundation/Scheduler.h"

#include <QtCore/QCoreApplication>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QTableView>

namespace {

// One factory serves the whole process. As a function-local static it is built at first use, so it
// can be set before a controller exists, and it stays empty until setTableFieldInspectorFactory is
// called.
TableFieldViewController::TableFieldInspectorFactory& subGridInspectorFactory()
{
    static TableFieldViewController::TableFieldInspectorFactory factory;
    return factory;
}

// The answer is kept in the document's defaults under one key, not one per field, so silencing the
// question in one sub-grid silences it for the document's other sub-grids too.
const QString kSubGridDeleteSuppressKey = QStringLiteral("DeleteChildRecordsAlertSuppress");

// The kind of link a field makes; a reverse field without one has its forward field's.
QString subGridLinkKind(const QVField& field)
{
    QString kind = field.linkToFormType();
    if (kind.isEmpty() && field.fieldType() == u"from_form" && field.linkToField())
        kind = field.linkToField()->linkToFormType();
    return kind;
}

// Refreshes a form's record count from its records view, when the database has one.
void subGridRefreshRecordCount(const std::shared_ptr<docstore::Database>& database,
                               const std::shared_ptr<QVForm>& form)
{
    if (!database || !form)
        return;
    // Without a view the form keeps the count it had. A negative total counts as a failure and
    // leaves the old count as well; the error is dropped, so a stale count does not interrupt the
    // user with an alert.
    if (const auto view = database->existingView(form->recordsViewName())) {
        QVError error;
        const qlonglong total = view->totalRows(&error);
        if (total >= 0)
            form->setRecordCount(total);
    }
}

} // namespace

// How the record picker reports its choice; it holds its delegate weakly.
class TableFieldViewController::PickerDelegate : public RecordSelectionDelegate
{
public:
    // The owner is held weakly because the picker can live a little longer than the controller; a
    // choice reported after that finds no owner and does nothing.
    explicit PickerDelegate(std::weak_ptr<TableFieldViewController> owner) : m_owner(std::move(owner)) {}
    void didSelectRecords() override
    {
        if (const auto owner = m_owner.lock())
            owner->didSelectRecords();
    }

private:
    std::weak_ptr<TableFieldViewController> m_owner;
};

// How the field selector reports a changed choice of columns.
class TableFieldViewController::SelectorDelegate : public FieldSelectorDelegate
{
public:
    explicit SelectorDelegate(std::weak_ptr<TableFieldViewController> owner) : m_owner(std::move(owner)) {}
    void didSelectField(const std::shared_ptr<QVField>&) override
    {
        if (const auto owner = m_owner.lock()) {
            // Setting the same record again is not idle: setRecord rebuilds m_fields from the
            // field, which is how the new choice of columns reaches the grid. It does not fetch
            // rows, so refreshRecords follows.
            owner->setRecord(owner->record());
            owner->refreshRecords();
        }
    }

private:
    std::weak_ptr<TableFieldViewController> m_owner;
};

// The factory is shared, so one call serves all controllers. updateButtons asks for it when it
// runs, so the columns button of a view already on screen changes at its next update.
void TableFieldViewController::setTableFieldInspectorFactory(TableFieldInspectorFactory factory)
{
    subGridInspectorFactory() = std::move(factory);
}

bool TableFieldViewController::hasTableFieldInspector()
{
    return bool(subGridInspectorFactory());
}

// The empty callback means that nothing waits for the answer. Callers put memory and grid back in
// order before they come here, so the alert can stay open without holding anything up.
void TableFieldViewController::reportFailure(const QString& message, const QVError& error)
{
    AlertRequest request;
    request.style = AlertRequest::Warning;
    request.messageText = message;
    request.informativeText = error.description();
    request.sheetParent = windowForAlerts();
    AlertPresenter::shared()->present(request, {});
}

// Inside a table cell the cell controller reloads its rows; elsewhere the m_rowsChanged callback
// is told. reloadGrid calls the same callback when the row count changes, so a listener can hear
// twice of one added row and has to bear that.
void TableFieldViewController::tellHostRowsChanged()
{
    if (auto* host = qobject_cast<TableFieldCellController*>(m_currentCellController.data()))
        host->reloadRecords();
    else if (m_rowsChanged)
        m_rowsChanged();
}

// Waits 50 milliseconds and checks the row again when the time is up, since the list may have
// changed meanwhile. A caller may therefore pass -1, from a failed indexOf or an emptied list, and
// nothing is selected.
void TableFieldViewController::scheduleRowSelection(qsizetype row)
{
    const std::weak_ptr<TableFieldViewController> weak = weak_from_this();
    qv::after(std::chrono::milliseconds(50), weak, [weak, row] {
        const auto self = weak.lock();
        if (!self || !self->m_grid || row < 0 || row >= self->m_records.size())
            return;
        self->m_grid->selectRow(row, 0);
        self->m_grid->setFocus(Qt::OtherFocusReason);
    });
}

// --- Adding ---

std::shared_ptr<QVFormEntry> TableFieldViewController::makeRowRecord(QVError* error)
{
    // The record is built in memory here and stored by addRowRecords, which owns the transaction.
    // Null means no row could be made, and the caller then gives up the whole batch.
    const auto document = databaseDocument();
    const auto factory = document ? document->modelFactory() : nullptr;
    if (!factory || !m_field || !m_record)
        return nullptr;
    const bool table = m_field->fieldType() == u"table";
    // A table's rows take the form selected in the window when there is one, else the parent
    // record's form. A link's rows belong to the form the field links to.
    const auto form = table ? (m_selection && m_selection->selectedForm() ? m_selection->selectedForm()
                                                                          : m_record->form())
                            : m_field->linkToForm();
    if (!form)
        return nullptr;
    auto record = factory->newModel<QVFormEntry>(error);
    if (!record)
        return nullptr;
    record->setForm(form);
    if (table) {
        // The type tells the two sorts of row apart: a table row carries the ID of its field and
        // points to its parent record, while a linked record carries the ID of its form.
        record->setType(m_field->documentID());
        record->setTableField(m_field);
        record->setParentRecord(m_record);
    } else {
        record->setType(form->documentID());
    }
    record->setupDefaultValues();
    // Dated as it is made: rows saved together are stored in another order.
    record->setDateCreated(record->nextCreationDate());

    const QString kind = subGridLinkKind(*m_field);
    // These two kinds are tied to the parent by a stored link record, so one is made along with
    // the row. Table rows are tied by their parent record and joined rows by a value, so neither
    // gets a link.
    if (!table && (kind == u"toMany" || kind == u"manyToMany")) {
        // Links always name the forward side: from the new record when this is the reverse.
        const auto link = m_field->fieldType() == u"from_form"
                              ? QVLinkRecord::create(*factory, form, m_field->linkToField(), record, m_record, error)
                              : QVLinkRecord::create(*factory, m_record->form(), m_field, m_record, record, error);
        if (!link) {
            // The caller has not yet received this record and could not discard it with the
            // others, so it is dropped here. Left pending, it could be stored by a later save of
            // the database.
            record->discardChanges();
            return nullptr;
        }
    }
    for (const auto& column : m_fields)
        if (column && column->fieldType() == u"calc")
            record->updateCalculationResultForField(column);
    // A joined row belongs to the parent because it holds the same value. If the parent's join
    // field holds 42, the new record gets 42 in the joinToField, and recordsForField later finds
    // it by that value. A parent without a value passes nothing on.
    if (kind == u"join") {
        const auto joinTo = std::dynamic_pointer_cast<QVField>(m_field->toOne(QStringLiteral("joinToField")));
        const auto joinFrom = std::dynamic_pointer_cast<QVField>(m_field->toOne(QStringLiteral("joinFromField")));
        if (joinTo && joinFrom) {
            const QVariant value = m_record->valueForField(joinFrom);
            if (value.isValid() && !value.isNull())
                record->setValue(value, joinTo);
        }
    }
    return record;
}

// Makes count rows or none, and returns those made. If three are asked for and the third fails,
// the first two are discarded as well and the list comes back empty, so callers need to test just
// for emptiness.
QList<std::shared_ptr<QVFormEntry>> TableFieldViewController::addRowRecords(qsizetype count)
{
    QList<std::shared_ptr<QVFormEntry>> made;
    const auto document = databaseDocument();
    const auto database = document ? document->currentDatabase() : nullptr;
    if (!database || !m_field || !m_record || count <= 0)
        return made;
    QVError error;
    // The new rows, their links and the parent's recomputed values are stored together, or
    // nothing is.
    const bool saved = database->inTransaction(
        [&] {
            for (qsizetype i = 0; i < count; ++i) {
                auto record = makeRowRecord(&error);
                if (!record)
                    return false;
                made.append(record);
            }
            // The call names no records: it saves what is pending in the database, which takes in
            // the links too. The rows are saved before parentFieldChanged so that the parent is
            // recomputed with them in the store; the second save then stores what that recomputing
            // changed.
            if (!QVBaseModel::saveAllModelsInDatabase(database, &error))
                return false;
            parentFieldChanged();
            return QVBaseModel::saveAllModelsInDatabase(database, &error);
        },
        &error);
    if (!saved) {
        // A failed transaction undoes the store but not the objects in memory. Without the discard
        // the records would stay pending, and the next save of the database could store rows the
        // user was told had failed.
        for (const auto& record : made)
            record->discardChanges();
        made.clear();
        // The store has what it had: the rows and the parent's values are read from it again.
        parentFieldChanged();
        refreshRecords();
        reportFailure(count == 1 ? qv::localized("The record could not be added.")
                                 : qv::localized("The records could not be added."),
                      error);
        return made;
    }
    // The list cannot be empty here: count is above zero, and the transaction succeeds after one
    // record has been appended for each turn of the loop.
    const auto form = made.last()->form();
    subGridRefreshRecordCount(database, form);
    // Appended rather than fetched again, so the new rows stand at the end in the order they were
    // made. The field's own order returns with the next refreshRecords.
    m_records.append(made);
    recomputeHasRecords();
    reloadGrid();
    tellHostRowsChanged();
    qv::NotificationCenter::defaultCenter().post(RecordListNotifications::fieldValueChanged, m_selection.get());
    return made;
}

std::shared_ptr<QVFormEntry> TableFieldViewController::addRecord()
{
    const auto made = addRowRecords(1);
    if (made.isEmpty())
        return nullptr;
    // The row is looked up because the host and the observers told by addRowRecords may have
    // reloaded m_records in the meantime. If the record is no longer in the list the index is -1,
    // and scheduleRowSelection lets it pass.
    scheduleRowSelection(m_records.indexOf(made.last()));
    return made.last();
}

// True means that all the rows asked for exist, since addRowRecords adds the whole count or
// nothing; the grid need not allow for a part of them.
bool TableFieldViewController::addRows(SGTableGrid*, qsizetype count)
{
    const auto made = addRowRecords(count);
    if (made.isEmpty())
        return false;
    scheduleRowSelection(m_records.indexOf(made.last()));
    return true;
}

// Unlike addRecord this adds no row to m_records. The new record is made and shown through the
// window's navigation, which is why a selection stack is required.
void TableFieldViewController::addLinkedRecord()
{
    const auto document = databaseDocument();
    const auto form = m_field ? m_field->linkToForm() : nullptr;
    if (!document || !form || !document->selectionStack() || !m_record)
        return;
    LinkedRecordNavigation::addLinkedRecord(*document, form, m_field, m_record,
                                            m_selection ? m_selection->selectedLayout() : nullptr);
}

// --- Deleting and unlinking ---

void TableFieldViewController::deleteRecord()
{
    if (!m_field)
        return;
    // Table rows have no life outside their parent, and joined rows have no link record to remove,
    // so for both the one choice is to delete. Other linked records can also be unlinked and kept.
    if (m_field->fieldType() == u"table" || subGridLinkKind(*m_field) == u"join")
        deleteTableRecord();
    else
        confirmDeleteLinkedRecord();
}

void TableFieldViewController::deleteTableRecord()
{
    const auto document = databaseDocument();
    AlertRequest request;
    request.style = AlertRequest::Warning;
    request.messageText = (m_field ? m_field->name() : QString()) + QStringLiteral(": ") +
                          qv::localized("Delete Record?");
    request.informativeText = qv::localized("Deleted records cannot be restored.");
    request.buttons = {qv::localized("Delete"), qv::localized("Cancel")};
    request.sheetParent = windowForAlerts();
    const std::weak_ptr<TableFieldViewController> weak = weak_from_this();
    // Only a confirmed deletion silences later questions.
    AlertPresenter::confirmUnlessSuppressed(
        request, document ? document->documentDefaults() : nullptr, kSubGridDeleteSuppressKey,
        [weak] {
            const auto self = weak.lock();
            if (!self)
                return false;
            // A refusal by the store is reported inside performDelete. The value returned below
            // says that the user's confirmation was acted on.
            self->performDelete();
            return true;
        });
}

bool TableFieldViewController::performDelete()
{
    if (!m_grid)
        return false;
    const qv::IndexSet rows = m_grid->selectedRowIndexes();
    // A selection reaching past the list means that grid and records do not match, so nothing is
    // deleted rather than a part. With five records and rows 2 and 5 selected, 5 is out of range
    // and row 2 is kept too.
    if (rows.isEmpty() || rows.lastIndex() >= m_records.size())
        return false;
    const auto document = databaseDocument();
    const auto database = document ? document->currentDatabase() : nullptr;
    if (!database)
        return false;
    // The records are gathered before the first deletion, because row numbers mean something only
    // against the list as it stands now; refreshRecords replaces that list.
    QList<std::shared_ptr<QVFormEntry>> doomed;
    for (const qsizetype row : rows.toList())
        if (const auto record = recordAtRow(row))
            doomed.append(record);
    QVError error;
    const bool deleted = database->inTransaction(
        [&] {
            for (const auto& record : doomed)
                if (!record->deleteFromDatabase(&error))
                    return false;
            return true;
        },
        &error);
    const qsizetype first = rows.firstIndex();
    if (!deleted) {
        refreshRecords();
        reportFailure(qv::localized("The records could not be deleted."), error);
        return false;
    }
    // The parent is recomputed and saved after the deletion has been stored. If that save fails,
    // saveReportingFailure shows it and the rows stay deleted.
    parentFieldChanged();
    saveReportingFailure(m_record);
    if (m_field)
        if (const auto form = m_field->fieldType() == u"table" ? nullptr : m_field->linkToForm())
            subGridRefreshRecordCount(database, form);
    refreshRecords();
    tellHostRowsChanged();
    postNumberValueChanged(false);
    // Selects the row above the first one deleted. After deleting rows 4 and 5 that is row 3;
    // after deleting row 0 it is row 0 again. When no rows remain, the size less one gives -1 and
    // nothing is selected.
    scheduleRowSelection(std::min<qsizetype>(first > 0 ? first - 1 : 0, m_records.size() - 1));
    return true;
}

void TableFieldViewController::confirmDeleteLinkedRecord()
{
    if (!m_grid || m_grid->selectedRowIndexes().isEmpty())
        return;
    AlertRequest request;
    request.style = AlertRequest::Warning;
    request.messageText = (m_field ? m_field->name() : QString()) + QStringLiteral(": ") +
                          qv::localized("Unlink Records?");
    request.informativeText = qv::localized("Unlinked records can always be relinked again later.") +
                              QLatin1Char(' ') + qv::localized("Deleted records cannot be restored.");
    // The order matters: the answer is matched by position below, the first button unlinking and
    // the second deleting. Cancel, or another answer, falls through both tests and changes
    // nothing.
    request.buttons = {qv::localized("Unlink"), qv::localized("Delete"), qv::localized("Cancel")};
    request.sheetParent = windowForAlerts();
    const std::weak_ptr<TableFieldViewController> weak = weak_from_this();
    AlertPresenter::shared()->present(request, [weak](const AlertResponse& response) {
        const auto self = weak.lock();
        if (!self)
            return;
        if (response.response == kAlertFirstButtonReturn)
            self->deleteOrUnlinkRecord(true);
        else if (response.response == kAlertFirstButtonReturn + 1)
            self->deleteOrUnlinkRecord(false);
    });
}

// Serves both answers of the question. The selection is read here, when the answer comes, and an
// empty one ends the call before a transaction is opened.
bool TableFieldViewController::deleteOrUnlinkRecord(bool unlinkOnly)
{
    const auto document = databaseDocument();
    const auto database = document ? document->currentDatabase() : nullptr;
    const auto form = m_field ? m_field->linkToForm() : nullptr;
    if (!database || !m_grid || !m_record || !m_field)
        return false;
    QList<std::shared_ptr<QVFormEntry>> chosen;
    for (const qsizetype row : m_grid->selectedRowIndexes().toList())
        if (const auto record = recordAtRow(row))
            chosen.append(record);
    if (chosen.isEmpty())
        return false;
    QVError error;
    const bool done = database->inTransaction(
        [&] {
            for (const auto& record : chosen) {
                record->removeLinkedRecordsForFieldID(m_field->documentID());
                if (!record->removeFromLinkedForm(form, m_record, m_field, &error))
                    return false;
                // The link goes first and the record second, in one transaction, so that no stored
                // link is left naming a deleted record. One failure takes back the whole
                // selection.
                if (!unlinkOnly && !record->deleteFromDatabase(&error))
                    return false;
            }
            parentFieldChanged();
            return QVBaseModel::saveAllModelsInDatabase(database, &error);
        },
        &error);
    if (!done) {
        // Nothing was unlinked or deleted; the rows are shown as the store has them.
        parentFieldChanged();
        // parentFieldChanged runs a second time above because the first run, inside the
        // transaction, may have computed the parent without these rows. It has to come after the
        // rollback.
        refreshRecords();
        reportFailure(unlinkOnly ? qv::localized("The records could not be unlinked.")
                                 : qv::localized("The records could not be deleted."),
                      error);
        return false;
    }
    subGridRefreshRecordCount(database, form);
    refreshRecords();
    tellHostRowsChanged();
    postNumberValueChanged(false);
    return true;
}

// --- Opening a row's record ---

void TableFieldViewController::viewLinkedRecord()
{
    const auto document = databaseDocument();
    if (!m_field || !m_grid || !document || !document->selectionStack())
        return;
    const QString type = m_field->fieldType();
    if (type != u"form" && type != u"from_form")
        return;
    const qv::IndexSet rows = m_grid->selectedRowIndexes();
    // With several rows selected, the topmost one is opened.
    const auto record = rows.isEmpty() ? nullptr : recordAtRow(rows.firstIndex());
    const auto form = m_field->linkToForm();
    if (!record || !form)
        return;
    if (type == u"from_form" && subGridLinkKind(*m_field) != u"manyToMany")
        record->setForm(form);
    LinkedRecordNavigation::showLinkedRecord(*document, form, m_field, m_record, record);
}

// --- Popovers ---

void TableFieldViewController::closeAllPopovers()
{
    for (QPointer<QVPopover>* popover : {&m_fieldsPopover, &m_recordsListPopover, &m_tableFieldPopover}) {
        // The member is emptied before close() is called. Closing emits the closed signal, and the
        // handler from makePopover acts on popovers still held in a member, so this order keeps it
        // from coming back through popoverDidClose.
        QPointer<QVPopover> closing = std::exchange(*popover, nullptr);
        if (closing)
            closing->close();
    }
    // The picker may be the caller (it reports its choice): it goes at the next turn.
    if (auto picker = std::exchange(m_recordsListViewController, nullptr)) {
        picker->setDelegate({});
        // The function does nothing by itself: its captured pointer keeps the controller alive
        // until the event loop has run it. The delegate was removed first, so that nothing is
        // reported during the wait.
        QMetaObject::invokeMethod(qApp, [picker] { Q_UNUSED(picker); }, Qt::QueuedConnection);
    }
    if (auto selector = std::exchange(m_fieldSelectorController, nullptr))
        QMetaObject::invokeMethod(qApp, [selector] { Q_UNUSED(selector); }, Qt::QueuedConnection);
}

// Reached when the popover closes by itself, not through closeAllPopovers. Rows and columns may
// both have changed, so the rows are read again and setRecord, given the same record, rebuilds the
// columns. The focus goes back to the grid a moment later.
void TableFieldViewController::popoverDidClose()
{
    closeAllPopovers();
    refreshRecords();
    setRecord(m_record);
    const std::weak_ptr<TableFieldViewController> weak = weak_from_this();
    qv::after(std::chrono::milliseconds(50), weak, [weak] {
        if (const auto self = weak.lock(); self && self->m_grid)
            self->m_grid->setFocus(Qt::OtherFocusReason);
    });
}

QVPopover* TableFieldViewController::makePopover(QWidget* anchor, QWidget* content, const QString& name)
{
    auto* popover = new QVPopover(anchor ? anchor->window() : windowForAlerts());
    popover->setObjectName(name);
    // The popover deletes itself when closed, which is why the members and this handler hold it
    // through QPointer and test it before use.
    popover->setAttribute(Qt::WA_DeleteOnClose);
    popover->setContentWidget(content);
    QPointer<QVPopover> guard(popover);
    const std::weak_ptr<TableFieldViewController> weak = weak_from_this();
    connect(popover, &QVPopover::closed, this, [weak, guard] {
        const auto self = weak.lock();
        if (!self)
            return;
        // The sub-field inspector's alert took the focus: the popover stays, and comes back
        // once the alert is answered, so the answer still reaches the inspector.
        if (guard && guard == self->m_tableFieldPopover && self->m_tableFieldInspectorAlerting &&
            self->m_tableFieldInspectorAlerting()) {
            guard->setAttribute(Qt::WA_DeleteOnClose, false);
            QPointer<QWidget> anchor = guard->anchor();
            // Closing is still under way, so the popover is shown again from a later turn of the
            // main queue. Both pointers are tested there, as the window may have gone. Deletion on
            // close is switched back on before showing, so the next real close frees it.
            qv::DispatchQueue::main().async([guard, anchor] {
                if (guard && anchor) {
                    guard->setAttribute(Qt::WA_DeleteOnClose);
                    guard->showRelativeToRect(anchor->rect(), anchor, Qt::TopEdge);
                }
            });
            return;
        }
        // Only a popover still held: closing one that was already let go changes nothing.
        if (guard && (guard == self->m_fieldsPopover || guard == self->m_recordsListPopover ||
                      guard == self->m_tableFieldPopover))
            self->popoverDidClose();
    });
    return popover;
}

void TableFieldViewController::showFieldsPopoverFromButton(QWidget* sender)
{
    // The button works as a toggle. A table opens the inspector's popover and a link the field
    // selector's, so either one being open means this click closes it.
    if (m_fieldsPopover || m_tableFieldPopover) {
        closeAllPopovers();
        return;
    }
    const auto document = databaseDocument();
    if (!m_field || !document)
        return;
    QWidget* anchor = sender ? sender : static_cast<QWidget*>(m_grid.data());
    if (!anchor)
        return;
    if (m_field->fieldType() == u"table") {
        const auto& factory = subGridInspectorFactory();
        const TableFieldInspector inspector = factory ? factory(document, m_field, m_selection) : TableFieldInspector();
        if (!inspector.view)
            return;
        // Stored before the popover is shown, because the closed handler asks it whether an alert
        // took the focus.
        m_tableFieldInspectorAlerting = inspector.isPresentingAlert;
        m_tableFieldPopover = makePopover(anchor, inspector.view, QStringLiteral("tableFieldPopover"));
        if (inspector.contentSize.isValid())
            m_tableFieldPopover->setContentSize(inspector.contentSize);
        m_tableFieldPopover->showRelativeToRect(anchor->rect(), anchor, Qt::TopEdge);
        return;
    }
    const auto form = m_field->linkToForm();
    if (!form)
        return;
    auto selector = std::make_shared<FieldSelectorViewController>();
    if (!m_selectorDelegate)
        m_selectorDelegate = std::make_shared<SelectorDelegate>(weak_from_this());
    selector->setDatabaseDocument(document);
    selector->setDelegate(m_selectorDelegate);
    selector->setLinkToFormField(m_field);
    selector->setForm(form);
    // The member keeps the selector alive while the popover shows its view. The popover is built
    // from that view, so the selector can be told of its popover only afterwards.
    m_fieldSelectorController = selector;
    m_fieldsPopover = makePopover(anchor, selector->view(), QStringLiteral("fieldsPopover"));
    selector->setPopover(m_fieldsPopover);
    m_fieldsPopover->showRelativeToRect(anchor->rect(), anchor, Qt::TopEdge);
}

void TableFieldViewController::selectLinkedRecords(QWidget* sender)
{
    if (m_recordsListPopover) {
        closeAllPopovers();
        return;
    }
    const auto document = databaseDocument();
    if (!m_field || !m_record || !document)
        return;
    const bool table = m_field->fieldType() == u"table";
    // A table copies records from the form named in its own setting, while a link picks among the
    // records of the linked form. Without a form there is nothing to list.
    const auto form = table ? std::dynamic_pointer_cast<QVForm>(m_field->toOne(QStringLiteral("selectRecordsFromForm")))
                            : m_field->linkToForm();
    if (!form)
        return;
    auto picker = FormEntrySingleColumnViewController::create();
    // The member is what keeps the delegate alive, since the picker's hold is weak. It is made
    // once and used again for later pickers.
    if (!m_pickerDelegate)
        m_pickerDelegate = std::make_shared<PickerDelegate>(weak_from_this());
    picker->setDelegate(m_pickerDelegate);
    QStringList linked;
    for (const auto& record : m_records)
        linked.append(record->documentID());
    picker->setLinkedRecords(linked);
    auto selection = std::make_shared<QVSelection>();
    selection->setSelectedForm(form);
    if (table) {
        picker->setIsCopyingRecords(true);
        picker->setTableField(m_field);
        picker->setTableFieldRecord(m_record);
    } else {
        picker->setLinkedFromField(m_field);
        picker->setLinkedFromFormEntry(m_record);
        picker->setIsSelectingRecords(true);
        selection->setLinkFromField(m_field);
        selection->setLinkFromFormEntry(m_record);
    }
    picker->setSelectedForm(form);
    picker->setDatabaseDocument(document);
    picker->setSelection(selection);
    m_recordsListViewController = picker;
    QWidget* anchor = sender ? sender : static_cast<QWidget*>(m_grid.data());
    if (!anchor)
        return;
    // The listed form's own setting decides its sections (for a table, the form copied from).
    m_recordsListPopover = makePopover(anchor, picker->view(), QStringLiteral("recordsListPopover"));
    m_recordsListPopover->setContentSize({250, 480});
    picker->formSelectionChanged(selection);
    picker->showLinkableRecords();
    m_recordsListPopover->showRelativeToRect(anchor->rect(), anchor, Qt::RightEdge);
}

void TableFieldViewController::didSelectRecords()
{
    // The remembered links are dropped before the rows are read, otherwise refreshRecords could
    // show the list from before the choice.
    if (m_record)
        m_record->clearLinkedRecordsByFieldMap();
    refreshRecords();
    if (m_recordsListPopover)
        closeAllPopovers();
    if (m_record && m_field) {
        // Done after the rows are refreshed, so the parent's calculation is made with the new
        // links in place; it is then saved, and a refusal is shown to the user.
        m_record->updateCalculationResultForField(m_field);
        saveReportingFailure(m_record);
    }
    tellHostRowsChanged();
    qv::NotificationCenter::defaultCenter().post(RecordListNotifications::fieldValueChanged, m_selection.get());
}
