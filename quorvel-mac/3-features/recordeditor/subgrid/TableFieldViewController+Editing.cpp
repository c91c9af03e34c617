/*
 * Takes changes to the sub-grid's cells, whether typed, pasted, undone or chosen in a popover, and
 * handles clicks on the accessory buttons. Typed and undone values pass through setTypedValue,
 * which reads the text and refuses what it cannot read, while popover answers are set directly.
 * Grid edits and popover answers then meet in didStoreValueInRecord, which recalculates, saves,
 * updates the parent and tells the change. Undo has its own route through
 * writeValueForUndoIdentity, because it finds its record by identity in the document and not by a
 * row of this grid. The date popover answers later, so the record and field it was opened for are
 * remembered in m_dateRequestRecord and m_dateRequestField.
 */
#include "recordeditor/subgrid/TableFieldViewController.h"

#include "base/AlertPresenter.h"
#include "base/DocumentWindow.h"
#include "base/QVDatabaseDocument.h"
#include "grid/SGTableGrid.h"
#include "model/QVField.h"
#include "model/QVForm.h"
#include "model/QVFormEntry.h"
#include "recordeditor/RecordEditCommonViewController.h"
#include "recordlist/FormEntryListViewController.h"
#include "recordlist/FormEntryRecordPane.h"
#include "recordlist/ListGrid.h"
#include "recordlist/RecordListNotifications.h"
#include "utilities/AppKitUtilities.h"
#include "utilities/FieldValueCodec.h"

#include "docstore/model/Model.h"

#include "foundation/DispatchQueue.h"
#include "foundation/Localization.h"
#include "foundation/QVError.h"
#include "foundation/Workspace.h"

#include <QtCore/QSet>
#include <QtGui/QTextDocument>
#include <QtGui/QUndoStack>

bool TableFieldViewController::isTypedColumnField(const QVField* field)
{
    return ListGrid::takesTypedValues(field);
}

// Depends on the column alone, so the answer is the same for each row.
bool TableFieldViewController::shouldEditColumn(SGTableGrid*, qsizetype column, qsizetype)
{
    return isTypedColumnField(columnField(column).get());
}

void TableFieldViewController::setObjectValue(SGTableGrid*, const QVariant& value, qsizetype column,
                                              qsizetype row)
{
    const auto record = recordAtRow(row);
    const auto field = columnField(column);
    if (!record || !field)
        return;
    saveValueWithObject(value, field, record);
    record->setSectionTitle({});
}

namespace {

// Reads `value` as a value of `field` (the column's own patterns read dates, and a location
// keeps its coordinates) and sets it into the record. Text that cannot be read keeps the old
// value and is told unless `quiet`; false then.
bool setTypedValue(const QVariant& value, const std::shared_ptr<QVField>& field,
                   QVFormEntry& record, QWidget* sheetParent, bool quiet)
{
    // The present value goes along as the third argument because some types, such as a location,
    // keep parts of it that the typed text does not contain.
    const FieldValueCodec::ReadResult read =
        FieldValueCodec::valueFromTypedText(*field, value, record.valueForField(field));
    if (read.unreadable) {
        if (quiet)
            return false;
        AlertPresenter::presentInvalidEntry(
            qv::localized("“%1” cannot be read as a value of the field “%2”. The field keeps its value.")
                .arg(value.toString(), field->name()),
            sheetParent);
        return false;
    }
    // A note is stored as rich text, so the plain text is wrapped in a text document first. An
    // invalid value becomes an empty note.
    if (field->fieldType() == u"note") {
        QTextDocument text;
        text.setPlainText(read.value.isValid() ? read.value.toString() : QString());
        record.setAttributedText(&text, field);
    } else {
        record.setValue(read.value, field);
    }
    return true;
}

} // namespace

// Returns false when the field or record is missing, when the text cannot be read, or when saving
// fails. During a paste unreadable text is refused without an alert, so that a block of many cells
// does not raise one alert after another, and true then means stored but not yet saved.
bool TableFieldViewController::saveValueWithObject(const QVariant& value,
                                                   const std::shared_ptr<QVField>& field,
                                                   const std::shared_ptr<QVFormEntry>& record)
{
    if (!field || !record)
        return false;
    if (!setTypedValue(value, field, *record, windowForAlerts(), m_isPasting))
        return false;
    return didStoreValueInRecord(field, record);
}

bool TableFieldViewController::didStoreValueInRecord(const std::shared_ptr<QVField>& field,
                                                     const std::shared_ptr<QVFormEntry>& record)
{
    // Runs before the paste check, so a pasted row already has its own formulas up to date when
    // the paste saves it at the end.
    record->updateCalculationResultForField(field);
    // A paste saves its rows, recomputes the parent and tells the change once, at its end.
    if (m_isPasting)
        return true;
    // A failed save does not stop the steps below: the value is already in the record, so the
    // parent and the caches must follow it. The result is handed back at the end.
    const bool saved = saveReportingFailure(record);
    // The parent's totals and formulas over the rows follow; its values go with the next save
    // of all changed models.
    parentFieldChanged();
    // Both caches are derived from the rows' values and would go on showing the state before the
    // edit.
    m_footerTextCache.clear();
    m_cachedAutoCompleteValuesForField.reset();

    const std::weak_ptr<TableFieldViewController> weak = weak_from_this();
    // Put off to a later turn of the main queue, so the notification and the focus change happen
    // after the grid's current edit call has returned. The controller may be gone by then, hence
    // the weak pointer.
    qv::DispatchQueue::main().async([weak] {
        const auto self = weak.lock();
        if (!self)
            return;
        self->postNumberValueChanged(true);
        if (self->m_grid)
            self->m_grid->setFocus(Qt::OtherFocusReason);
    });
    return saved;
}

void TableFieldViewController::parentFieldChanged()
{
    if (!m_record || !m_field)
        return;
    // The linked records held for the table field are dropped first, so the calculation that
    // follows does not work from the old set. The parent is not saved here, unlike in
    // writeValueForUndoIdentity.
    m_record->removeLinkedRecordsForFieldID(m_field->documentID());
    m_record->updateCalculationResultForField(m_field);
}

// The document is the sender, and "field" names the table field, not the edited column. Without a
// field the info map stays empty.
void TableFieldViewController::postNumberValueChanged(bool withField)
{
    const auto document = databaseDocument();
    QVariantMap info;
    if (withField && m_field)
        info.insert(QStringLiteral("field"), QVariant::fromValue(docstore::ModelPtr(m_field)));
    qv::NotificationCenter::defaultCenter().post(RecordListNotifications::numberValueChanged,
                                                 document.get(), info);
}

QUndoStack* TableFieldViewController::undoManagerForTableGrid(SGTableGrid* grid)
{
    // Without a grid the window comes from the view, which is asked for only if it has been
    // loaded.
    QWidget* window = grid ? grid->window() : (isViewLoaded() ? view()->window() : nullptr);
    return window ? SGTableGrid::undoStackOfWindow(window) : nullptr;
}

// An undo step remembers the record and the field instead of a row and a column, because positions
// change when rows are sorted, added or removed.
QVariant TableFieldViewController::undoIdentityForColumn(SGTableGrid*, qsizetype column,
                                                         qsizetype row)
{
    return ListGrid::undoIdentity(recordAtRow(row).get(), columnField(column).get());
}

// Turns an identity back into the present position. If a record was in row 2 when edited and is
// now in row 5, the row given is 5. The outputs are written only when both the column and the row
// are found; otherwise they keep what the caller put in them.
bool TableFieldViewController::locateUndoIdentity(SGTableGrid*, const QVariant& identity,
                                                  qsizetype* column, qsizetype* row)
{
    QString recordID;
    QString fieldID;
    if (!ListGrid::undoIdentityParts(identity, &recordID, &fieldID))
        return false;
    const qsizetype fieldColumn = ListGrid::columnOfField(m_fields, fieldID);
    qsizetype recordRow = -1;
    for (qsizetype i = 0; i < m_records.size() && recordRow < 0; ++i)
        if (m_records[i] && m_records[i]->documentID() == recordID)
            recordRow = i;
    if (fieldColumn < 0 || recordRow < 0)
        return false;
    *column = fieldColumn;
    *row = recordRow;
    return true;
}

bool TableFieldViewController::setObjectValueForUndoIdentity(SGTableGrid*, const QVariant& value,
                                                             const QVariant& identity)
{
    // True means that the record and field were found, even if the value was refused, so the
    // caches may be dropped without need. That costs no more than computing them again.
    if (!writeValueForUndoIdentity(databaseDocument(), identity, value, windowForAlerts()))
        return false;
    m_footerTextCache.clear();
    m_cachedAutoCompleteValuesForField.reset();
    return true;
}

SGTableGridDataSource::UndoTarget
TableFieldViewController::undoTargetForIdentity(SGTableGrid*, const QVariant& identity)
{
    // The write function gets the document, the identity and the window as arguments and does not
    // use this controller's rows or columns, so a step does not depend on the record being among
    // the rows shown now.
    return ListGrid::undoTarget(databaseDocument(), windowForAlerts(), identity,
                                &TableFieldViewController::writeValueForUndoIdentity);
}

// Returns false only if the identity leads to no record and field in the document. A refused value
// or a failed save still returns true, since both are told to the user along the way.
bool TableFieldViewController::writeValueForUndoIdentity(
    const std::shared_ptr<QVDatabaseDocument>& document, const QVariant& identity,
    const QVariant& value, QWidget* sheetParent)
{
    std::shared_ptr<QVFormEntry> record;
    std::shared_ptr<QVField> field;
    if (!ListGrid::recordAndFieldOfUndoIdentity(document, identity, &record, &field))
        return false;
    // A value that cannot be stored is told here; the step found its record all the same.
    if (!setTypedValue(value, field, *record, sheetParent, false))
        return true;
    record->setSectionTitle({});
    record->updateCalculationResultForField(field);
    saveReportingFailure(record, sheetParent);
    // A sub-record's parent holds totals and formulas over its rows.
    const auto table = record->tableField();
    // The parent is reached through the record itself, because m_record may be a different record
    // when the step runs. A record outside a table has no parent to update, and a deleted parent
    // is left alone.
    if (const auto parent = table ? record->parentRecord() : nullptr;
        parent && !parent->isDocumentDeleted()) {
        parent->removeLinkedRecordsForFieldID(table->documentID());
        parent->updateCalculationResultForField(table);
        // The parent is saved at once here, whereas a normal edit leaves it to the next save of
        // changed models.
        saveReportingFailure(parent, sheetParent);
    }
    // The editor reads its rows again once the undo has run: it may be showing this very
    // sub-grid, whose grid is still at work.
    const std::weak_ptr<QVDatabaseDocument> weakDocument = document;
    // The document is held weakly, so a document closed in the meantime ends the block without a
    // notification. For a record outside a table the info map stays empty.
    qv::DispatchQueue::main().async([weakDocument, table] {
        const auto document = weakDocument.lock();
        if (!document)
            return;
        QVariantMap info;
        if (table)
            info.insert(QStringLiteral("field"), QVariant::fromValue(docstore::ModelPtr(table)));
        auto& center = qv::NotificationCenter::defaultCenter();
        center.post(RecordListNotifications::numberValueChanged, document.get(), info);
        center.post(RecordListNotifications::layoutViewNeedsDisplay,
                    static_cast<QObject*>(document->mainWindowController()));
    });
    return true;
}

// --- Accessories ---

QImage TableFieldViewController::accessoryButtonImageForColumn(SGTableGrid*, qsizetype column, qsizetype row)
{
    if (!m_isEditable || !m_grid)
        return {};
    // The button appears only in the row that is the whole selection. With rows 2 and 3 selected
    // neither of them shows one.
    const qv::IndexSet rows = m_grid->selectedRowIndexes();
    if (rows.count() != 1 || rows.firstIndex() != row)
        return {};
    const auto field = columnField(column);
    if (!field)
        return {};
    return FormEntryListViewController::accessoryImageForFieldType(field->fieldType());
}

void TableFieldViewController::accessoryButtonClicked(SGTableGrid* grid, qsizetype column, qsizetype row)
{
    if (!m_grid)
        return;
    const qv::IndexSet rows = m_grid->selectedRowIndexes();
    const auto record = recordAtRow(row);
    const auto field = columnField(column);
    // Repeats the selection test of accessoryButtonImageForColumn, because the selection can have
    // changed since the image was drawn.
    if (rows.count() != 1 || rows.firstIndex() != row || !record || !field)
        return;
    const QString type = field->fieldType();
    const QVariant value = record->valueForField(field);
    // Text made of spaces alone counts as empty, so an e-mail, web site or phone button does
    // nothing for it.
    const bool hasText = FieldValueCodec::isText(value) && !value.toString().trimmed().isEmpty();
    if (type == u"note") {
        showNoteFieldEditor(record, field);
    } else if (type == u"email") {
        // Only plain addresses: typed text never adds headers or opens anything else.
        if (const QUrl url = hasText ? FieldValueCodec::mailURLFromValue(value.toString()) : QUrl();
            url.isValid())
            qv::Workspace::shared()->openURL(url);
    } else if (type == u"web_site") {
        QString address = hasText ? value.toString() : QString();
        // "[Field]" places take the row's values of the table's sub-fields.
        if (!address.isEmpty() && m_field && m_field->fieldType() == u"table")
            if (const auto form = m_field->form())
                address = form->mergeString(address, m_field->tableFields(), record);
        // The address is turned into a URL after the merge, so the check covers the row values
        // that were filled in and not just the typed template.
        if (const QUrl url = address.isEmpty() ? QUrl() : FieldValueCodec::webURLFromValue(address);
            url.isValid())
            qv::Workspace::shared()->openURL(url);
    } else if (type == u"photo") {
        viewPhotoForField(field);
    } else if (type == u"date" || type == u"date_time" || type == u"time") {
        // The record editor takes it as a record pane; a custom layout's view opens it itself.
        auto* pane = dynamic_cast<FormEntryRecordPane*>(m_parentViewController.data());
        auto* host = qobject_cast<RecordEditCommonViewController*>(m_parentViewController.data());
        // With neither kind of host there is nobody to show the popover, so no request is
        // remembered.
        if (!pane && !host)
            return;
        QVariantMap request;
        request.insert(QStringLiteral("button"), QVariant::fromValue(static_cast<QObject*>(grid)));
        request.insert(QStringLiteral("buttonRect"), grid ? grid->frameOfCellAtColumn(column, row) : QRectF());
        request.insert(QStringLiteral("field"), field->documentID());
        request.insert(QStringLiteral("record"), record->documentID());
        // An empty field opens the popover at the present moment, given in UTC. Nothing is stored
        // until the popover answers.
        request.insert(QStringLiteral("fieldValue"),
                       value.isValid() && !value.isNull()
                           ? value
                           : QVariant(QVariantMap{{QStringLiteral("date"), QDateTime::currentDateTimeUtc()}}));
        request.insert(QStringLiteral("tableCellIndex"), qint64(column));
        request.insert(QStringLiteral("object"), QVariant::fromValue(static_cast<QObject*>(this)));
        // Set before the popover is shown, since updateFieldValueForDate and
        // updateFieldValueForText find their target here. Both are weak references, so an answer
        // for a record or field that has gone is ignored. A newer request replaces the older one.
        m_dateRequestRecord = record;
        m_dateRequestField = field;
        if (pane)
            pane->showDatePopover(request);
        else
            host->showDatePopoverForRequest(request);
    } else if (type == u"phone") {
        if (hasText)
            AppKitUtilities::dialPhoneNumber(value.toString());
    }
}

// The values map alone decides what is stored, and the plain date is not used. No map means that
// the field is cleared. The value is already structured, so it skips the text reading of
// setTypedValue.
void TableFieldViewController::updateFieldValueForDate(const std::optional<QDateTime>& date,
                                                       const std::optional<QVariantMap>& values)
{
    Q_UNUSED(date);
    const auto record = m_dateRequestRecord.lock();
    const auto field = m_dateRequestField.lock();
    if (!record || !field || record->isDocumentDeleted())
        return;
    // The popover completed the value ("date" and, for a date and time, the alert's keys);
    // Clear leaves none.
    record->setValue(values ? QVariant(*values) : QVariant(), field);
    record->setSectionTitle({});
    didStoreValueInRecord(field, record);
    reloadGrid();
}

// Stores the value as given, without reading it as typed text. False means that the requested
// record or field is gone or deleted, or that the save failed.
bool TableFieldViewController::updateFieldValueForText(const QVariant& value)
{
    const auto record = m_dateRequestRecord.lock();
    const auto field = m_dateRequestField.lock();
    if (!record || !field || record->isDocumentDeleted())
        return false;
    record->setValue(value, field);
    const bool saved = didStoreValueInRecord(field, record);
    reloadGrid();
    return saved;
}

void TableFieldViewController::showNoteFieldEditor(const std::shared_ptr<QVFormEntry>& record,
                                                   const std::shared_ptr<QVField>& field)
{
    // The host keeps one note window per record and field, above its own window.
    if (auto* pane = dynamic_cast<FormEntryRecordPane*>(m_parentViewController.data()); pane && record && field)
        pane->showNoteFieldEditor(record, field);
}

void TableFieldViewController::viewPhotoForField(const std::shared_ptr<QVField>& field)
{
    if (!m_grid || !field)
        return;
    // Takes the first selected row. When called from accessoryButtonClicked this is the clicked
    // row, since that method insists on a single selected row.
    const qv::IndexSet rows = m_grid->selectedRowIndexes();
    const auto record = rows.isEmpty() ? nullptr : recordAtRow(rows.firstIndex());
    if (!record)
        return;
    // A second click for the same record and field brings the open viewer forward instead of
    // building another one.
    if (m_mediaViewer && m_mediaViewer->record() == record && m_mediaViewer->field() == field) {
        m_mediaViewer->makeKeyAndOrderFront();
        return;
    }
    const auto& factory = FormEntryListViewController::mediaViewerFactory();
    // The viewer is made by a factory set from outside; while none is set, the click has no
    // effect.
    if (!factory)
        return;
    const auto document = databaseDocument();
    const QVariantList items = FormEntryListViewController::imageItemsForRecord(
        record, field, FormEntryListViewController::thumbnailFolderForDocument(document.get()));
    const std::weak_ptr<TableFieldViewController> weak = weak_from_this();
    // One browser at a time; it is let go when its window closes.
    m_mediaViewer = factory(record, field, items, [weak] {
        // The viewer belongs to this controller, so a strong reference in its own close callback
        // would keep both alive. If the controller is already gone there is nothing left to reset.
        if (const auto self = weak.lock())
            self->m_mediaViewer.reset();
    });
    if (m_mediaViewer)
        m_mediaViewer->makeKeyAndOrderFront();
}
