// Adding, duplicating, deleting and moving fields.
#include "formdesigner/inspector/FieldPropertiesTabViewController.h"

#include "base/AlertPresenter.h"
#include "base/QVDatabaseDocument.h"
#include "base/QVSelection.h"
#include "formdesigner/inspector/FieldListModel.h"
#include "formdesigner/inspector/panes/FieldPropertiesPane.h"
#include "formdesigner/inspector/panes/FieldTypePanes.h"
#include "model/QVField.h"
#include "model/QVForm.h"
#include "model/QVLinkRecord.h"
#include "widgets/DNDArrayController.h"
#include "widgets/QVAnnouncement.h"
#include "widgets/QVDraggingTableView.h"

#include "docstore/Database.h"
#include "docstore/Document.h"
#include "docstore/Query.h"
#include "docstore/model/ModelFactory.h"
#include "foundation/DispatchQueue.h"
#include "foundation/Localization.h"
#include "foundation/QVError.h"
#include "widgets/FilteredObject.h"

#include <QtCore/QScopedValueRollback>
#include <QtCore/QMimeData>

#include <algorithm>
#include <QtCore/QSet>
#include <QtGui/QDropEvent>
#include <QtWidgets/QLineEdit>

using qv::localized;

namespace {

// Returns a reference to one function-static deleter, so setFieldDeleterForTesting() can assign
// through it and deleteFieldsAtRows() reads the same object, whichever inspector asks. It starts
// empty, and an empty deleter means deleteFieldAndDependents().
FieldPropertiesTabViewController::FieldDeleter& fieldDeleter()
{
    static FieldPropertiesTabViewController::FieldDeleter deleter;
    return deleter;
}

// Deletes the documents of `rows` once each; a live model is deleted through itself so it
// knows.
bool deleteRowDocuments(const QList<docstore::QueryRow>& rows, docstore::ModelFactory& factory,
                        QVError* error)
{
    // A query can give several rows for one document, as a link record is found from both of its
    // sides. Remembering the IDs keeps a second row from trying to delete the document again.
    QSet<QString> done;
    for (const auto& row : rows) {
        if (row.documentID.isEmpty() || done.contains(row.documentID))
            continue;
        done.insert(row.documentID);
        if (const auto model = factory.existingModel(row.documentID)) {
            // The first failure ends the loop with the earlier documents already deleted; undoing
            // those is left to the transaction that deleteFieldsAtRows() runs around it.
            if (!model->isDocumentDeleted() && !model->deleteDocument(error))
                return false;
            continue;
        }
        const auto document = row.document();
        // A row whose document cannot be had or no longer exists counts as done, not as a failure.
        if (document && document->exists() && !document->deleteDocument(error))
            return false;
    }
    return true;
}

// Runs `query` and replaces `rows` with its result, leaving `rows` alone on failure. A null query
// is reported as an error with `what` as its text, so callers may pass the pointer of a query they
// could not get without testing it first.
bool runQuery(docstore::Query* query, QList<docstore::QueryRow>& rows, const QString& what, QVError* error)
{
    if (!query)
        return QVError::set(error, QStringLiteral("QVField"), 500, what);
    auto result = query->run(error);
    if (!result)
        return false;
    rows = std::move(*result);
    return true;
}

// Relations of a model as they were before a deletion cleared some in memory, to put back
// when the deletion's transaction rolls back.
struct ReferenceSnapshot
{
    // Shared ownership of the owner and of the targets keeps them alive until restore(), even if
    // the deletion drops the last other reference.
    std::shared_ptr<docstore::Model> owner;
    QList<std::pair<QString, std::shared_ptr<docstore::Model>>> targets;

    // The targets are read here, so the snapshot has to be built before anything is deleted. A
    // relation without a target is recorded as null and goes back to null.
    ReferenceSnapshot(const std::shared_ptr<docstore::Model>& model, std::initializer_list<const char*> keys)
        : owner(model)
    {
        for (const char* key : keys)
            targets.append({QString::fromLatin1(key), model->toOne(QString::fromLatin1(key))});
    }
    // Sets only the relations that now differ, so those the deletion left alone are not written
    // again.
    void restore() const
    {
        for (const auto& [key, target] : targets)
            if (owner->toOne(key) != target)
                owner->setToOne(key, target);
    }
};

// A list of field pointers does not convert to the list of base-model pointers that setToMany() is
// given, so the pointers are converted one by one, in the same order.
QList<std::shared_ptr<docstore::Model>> asModels(const QList<std::shared_ptr<QVField>>& fields)
{
    QList<std::shared_ptr<docstore::Model>> models;
    models.reserve(fields.size());
    for (const auto& field : fields)
        models.append(field);
    return models;
}

} // namespace

// The replacement applies to every inspector in the process until another is set; an empty deleter
// brings back the normal deletion.
void FieldPropertiesTabViewController::setFieldDeleterForTesting(FieldDeleter deleter)
{
    fieldDeleter() = std::move(deleter);
}

// Deletes what depends on the field first and the field itself last. It stops at the first failure
// and undoes nothing itself, so it needs a surrounding transaction to be all or nothing. Without a
// database or factory just the field is deleted.
bool FieldPropertiesTabViewController::deleteFieldAndDependents(const std::shared_ptr<QVField>& field,
                                                                QVError* error)
{
    const auto db = field->database();
    const auto factory = field->factory();
    if (!db || !factory)
        return field->deleteFromDatabase(error);
    QList<docstore::QueryRow> rows;
    if (field->fieldType() == u"table") {
        // Its sub-records and sub-fields would otherwise stay behind where nothing reaches them.
        auto subRecords = field->recordsQuery();
        if (subRecords) {
            // In CouchDB key order a map sorts after null, numbers, strings and arrays, so the
            // range from [id] to [id, {}] takes in the longer keys that begin with this field's
            // ID, whatever plain value follows.
            subRecords->setStartKey(QVariantList{field->documentID()});
            subRecords->setEndKey(QVariantList{field->documentID(), QVariantMap()});
        }
        if (!runQuery(subRecords.get(), rows, QStringLiteral("The sub-records cannot be listed"), error) ||
            !deleteRowDocuments(rows, *factory, error))
            return false;
        // Empty entries are passed over, and so is a sub-field already deleted, which also covers
        // one that is listed twice.
        for (const auto& subField : field->tableFields())
            if (subField && !subField->isDocumentDeleted() && !subField->deleteFromDatabase(error))
                return false;
    } else if (field->fieldType() == u"form") {
        // The link records made through this field, found from either side under its form.
        if (const auto form = field->form()) {
            auto links = QVLinkRecord::linkRecordsQuery(db);
            if (links) {
                // The rows themselves are needed, not a reduced value, because
                // deleteRowDocuments() works from the document ID of a row and skips rows without
                // one.
                links->setMapOnly(true);
                links->setStartKey(QVariantList{form->documentID()});
                links->setEndKey(QVariantList{form->documentID(), QVariantMap()});
            }
            if (!runQuery(links.get(), rows, QStringLiteral("The links cannot be listed"), error))
                return false;
            // The key range narrows the rows only to the form; the field's ID is the third part of
            // the key and is compared here. For field F1, a row keyed [form, x, F2] leaves the
            // list, so its link record is kept. A key with fewer than three parts reads as an
            // empty ID.
            rows.removeIf([&](const docstore::QueryRow& row) {
                return row.key.toList().value(2).toString() != field->documentID();
            });
            if (!deleteRowDocuments(rows, *factory, error))
                return false;
        }
    }
    return field->deleteFromDatabase(error);
}

// Hands the inspector's list to its owner in memory: the table field when sub-fields are shown,
// otherwise the form. Nothing is saved here, so newField(), duplicateFieldAction() and moveRows()
// call it before saveAllModels().
void FieldPropertiesTabViewController::writeBackFields()
{
    if (m_tableField) {
        m_tableField->setToMany(QStringLiteral("tableFields"), asModels(fields()));
        // Setting null drops the sorted list held beside `tableFields`, which would otherwise
        // still reflect the former entries and order.
        m_tableField->setSortedTableFields(nullptr);
    } else if (const auto form = selectedForm()) {
        form->setFields(fields());
    }
}

void FieldPropertiesTabViewController::announce(const QString& text)
{
    m_lastAnnouncement = text;
    QVAnnounce(m_fieldsTableView, text);
}

// The segments are told apart by position alone, and any number other than 0 or 1 duplicates, so a
// change in the order of the buttons has to be made here too.
void FieldPropertiesTabViewController::fieldActionButton(int segment)
{
    if (segment == 0)
        newField();
    else if (segment == 1)
        deleteField();
    else
        duplicateFieldAction();
}

// --- Adding ---

void FieldPropertiesTabViewController::newField()
{
    const auto document = databaseDocument();
    const auto database = document ? document->couchDatabase() : nullptr;
    const auto factory = document ? document->modelFactory() : nullptr;
    const auto form = selectedForm();
    // Either owner is enough: a sub-field goes to the table field, any other field to the form.
    if (!database || !factory || (!form && !m_tableField))
        return;
    QVError error;
    const auto field = factory->newModel<QVField>(&error);
    if (!field) {
        presentFailure(localized("The field could not be added."), error.description());
        return;
    }
    field->setType(QStringLiteral("QVField"));
    field->setValueForKey(QStringLiteral("isNewField"), true);
    if (m_tableField)
        field->setToOne(QStringLiteral("tableField"), m_tableField);
    else
        field->setForm(form);
    field->setDocumentDefaults(document->documentDefaults());
    // The field is saved alone before it enters the list. If that fails, neither the list nor the
    // form has changed, and discarding the field's own changes is enough to back out.
    if (!field->save(&error)) {
        field->discardChanges();
        presentFailure(localized("The field could not be added."), error.description());
        return;
    }

    // A new field hidden by the filter could not be named next: the filter goes.
    if (m_fieldsArrayController->isFiltered()) {
        if (m_searchField) {
            // Clearing the box would otherwise signal a text change; the filter is removed
            // directly below instead.
            const QSignalBlocker block(m_searchField);
            m_searchField->clear();
        }
        m_fieldsArrayController->setFilterText(QString());
    }
    // Read after the filter has gone, because row numbers refer to the displayed list: row 0 under
    // a filter may be row 7 without it. With no selection, -1 puts the field at the end.
    const QList<int> selected = selectedRows();
    const int row = m_fieldsArrayController->insertFieldAfterRow(field, selected.isEmpty() ? -1 : selected.first());
    m_fieldsArrayController->renumber();
    // Follows renumber() because the column's `sort` is taken from the new sortOrder. A field
    // inserted after row 2 of the unfiltered list lands on row 3 and gets 3 for both.
    field->setViewSettingsInfo({{QStringLiteral("columns"),
                                 QVariantMap{{QStringLiteral("sort"), qint64(field->sortOrder())},
                                             {QStringLiteral("show"), true}}}});
    writeBackFields();
    // A sub-field is no field of the form: only a top-level inspector gives the form its
    // first sort field, and only one the records can be sorted by.
    if (!m_tableField && form && !form->sortField1() && form->sortableFields().contains(field))
        form->setToOne(QStringLiteral("sortField1"), field);
    const bool saved = saveAllModels(localized("The field could not be added."));
    if (form)
        form->clearListViewFields();
    postFieldUpdated();
    selectRows({row});
    if (m_fieldsTableView && row >= 0)
        m_fieldsTableView->scrollTo(m_fieldsArrayController->index(row, 0));
    // With the name selected, the first key typed replaces it. The focus stays where it was when
    // saving failed.
    if (saved && m_fieldNameTextField) {
        m_fieldNameTextField->setFocus();
        m_fieldNameTextField->selectAll();
    }
    invalidateFieldLists();
    updateFieldsCountLabel();
}

// --- Duplicating ---

void FieldPropertiesTabViewController::duplicateFieldAction()
{
    const auto form = selectedForm();
    const QList<int> rows = selectedRows();
    QList<int> inserted;
    int after = rows.isEmpty() ? -1 : rows.first();
    const auto document = databaseDocument();
    // The sources are collected before anything is inserted, since an insertion shifts the rows
    // below it: with rows 1 and 3 selected, the first duplicate takes row 2 and the old row 3
    // becomes row 4.
    FieldList sources;
    for (const int row : rows)
        sources.append(m_fieldsArrayController->fieldAtRow(row));
    for (const auto& source : sources) {
        // A source that is missing or cannot be duplicated is passed over, and the others still go
        // ahead.
        const auto duplicate = source ? source->duplicateField() : nullptr;
        if (!duplicate)
            continue;
        if (m_tableField)
            duplicate->setToOne(QStringLiteral("tableField"), m_tableField);
        else
            duplicate->setForm(form);
        if (document)
            duplicate->setDocumentDefaults(document->documentDefaults());
        // Each duplicate follows the previous one, all right after the first selected row.
        after = m_fieldsArrayController->insertFieldAfterRow(duplicate, after);
        // Later duplicates go in below this one, so the rows already noted stay right. For rows 1
        // and 3 of an unfiltered list the duplicates end up on rows 2 and 3.
        inserted.append(m_fieldsArrayController->rowOfField(duplicate));
    }
    // Once after the loop is enough, as an insertion makes the next call number the whole list
    // anyway.
    m_fieldsArrayController->renumber();
    writeBackFields();
    const bool saved = saveAllModels(localized("The fields could not be duplicated."));
    postFieldUpdated();
    if (!inserted.isEmpty()) {
        selectRows(inserted);
        if (m_fieldsTableView)
            m_fieldsTableView->scrollTo(m_fieldsArrayController->index(inserted.last(), 0));
    }
    if (saved && m_fieldNameTextField)
        m_fieldNameTextField->setFocus();
    updateFieldsCountLabel();
}

// --- Deleting ---

void FieldPropertiesTabViewController::deleteField()
{
    const QList<int> rows = selectedRows();
    AlertRequest request;
    request.style = AlertRequest::Warning;
    if (rows.size() == 1) {
        request.messageText = QStringLiteral("%1: %2").arg(localized("Delete Field"),
                                                           m_fieldsArrayController->fieldAtRow(rows.first())->name());
        request.informativeText = localized(
            "Are you sure you wish to delete this field from your form? This cannot be undone.");
    } else {
        request.messageText = localized("Delete Selected Fields");
        request.informativeText = localized(
            "Are you sure you wish to delete the selected fields from your form? This cannot be undone.");
    }
    request.buttons = {localized("Delete"), localized("Cancel")};
    // Holding the fields keeps them alive until the answer and gives it something to compare the
    // rows with.
    FieldList asked;
    for (const int row : rows)
        asked.append(m_fieldsArrayController->fieldAtRow(row));
    // A sheet answers later: the answer applies to the fields asked about, wherever their rows
    // are by then. `confirm` keeps a nested inspector's popover from taking the alert with it.
    QPointer<FieldPropertiesTabViewController> self(this);
    confirm(request, [self, rows, asked](bool confirmed) {
        // The inspector may have been closed while the alert was open.
        if (!self)
            return;
        if (confirmed && !rows.isEmpty()) {
            // The rows are kept as they are while they still show the fields asked about. Looking
            // them up by field would pick the wrong entry of a sub-field listed twice: chosen on
            // row 4 but also on row 1, it would be found on row 1.
            QList<int> current = rows;
            for (qsizetype i = 0; i < rows.size(); ++i)
                if (self->m_fieldsArrayController->fieldAtRow(rows[i]) != asked[i]) {
                    current.clear();
                    // A field that has left the list or is hidden by the filter by now has no row
                    // and is not deleted.
                    for (const auto& field : asked)
                        if (const int row = self->m_fieldsArrayController->rowOfField(field); row >= 0)
                            current.append(row);
                    break;
                }
            self->deleteFieldsAtRows(current);
        }
        self->updateFieldsCountLabel();
        self->fieldSelectionChanged();
    });
}

// Works out the remaining list, deletes in one transaction, and changes the displayed list only
// once that has committed. On failure the relations and lists in memory are put back and the
// displayed list was not touched.
void FieldPropertiesTabViewController::deleteFieldsAtRows(const QList<int>& rows)
{
    const auto document = databaseDocument();
    const auto database = document ? document->couchDatabase() : nullptr;
    const auto form = selectedForm();
    if (!database || rows.isEmpty())
        return;
    FieldList collected;
    for (const int row : rows)
        collected.append(m_fieldsArrayController->fieldAtRow(row));

    // The list as it will be, written inside the transaction with everything else.
    FieldList remaining = fields();
    {
        // A scratch model with the same fields and the same filter gives `rows` the same meaning
        // as in the real list. If the filter shows just the fields at places 2 and 5, row 1 is
        // place 5 here too, so the filter has to be set before the removal.
        FieldListModel after;
        after.setFields(fields());
        after.setFilterText(m_fieldsArrayController->filterText());
        after.removeDisplayedRows(rows);
        remaining = after.fields();
    }

    // What the deletions change in memory, put back should the transaction roll back.
    QList<ReferenceSnapshot> snapshots;
    // These relations of the form can point at a field being deleted, so they are noted before the
    // transaction starts. A relation that deletion may clear has to be named here to be put back.
    if (form)
        snapshots.append(ReferenceSnapshot(form, {"sortField1", "sortField2", "sortField3", "groupField",
                                                  "calcField", "recordColourField", "arrangeByDateField",
                                                  "arrangeByLocationField", "arrangeByPhotoField"}));
    if (m_tableField)
        snapshots.append(ReferenceSnapshot(m_tableField, {"sortField1", "sortField2", "sortField3"}));
    // Both lists are copied before the transaction, which replaces the table field's own list.
    const FieldList tableFieldsBefore = m_tableField ? m_tableField->tableFields() : FieldList();
    const FieldList formFieldsBefore = fields();

    const FieldDeleter deleter = fieldDeleter() ? fieldDeleter() : &deleteFieldAndDependents;
    QVError failure;
    QString failedField;
    // Returning false from the function gives up the whole transaction, including fields that were
    // deleted successfully before the failing one.
    const bool committed = database->inTransaction(
        [&] {
            FieldList deleted;
            QSet<QString> seen;
            for (const auto& field : collected) {
                // A sub-field listed more than once loses this entry only while another stays.
                if (m_tableField && std::any_of(remaining.cbegin(), remaining.cend(), [&](const auto& f) {
                        // With a sub-field on rows 1 and 4, deleting row 4 leaves it in
                        // `remaining` and its document is kept. Deleting both rows leaves no
                        // entry, so the document is deleted the first time round and `seen` skips
                        // the second.
                        return f && f->documentID() == field->documentID();
                    }))
                    continue;
                if (seen.contains(field->documentID()))
                    continue;
                seen.insert(field->documentID());
                if (!deleter(field, &failure)) {
                    // Noted for the alert. If it stays empty, the failure came from clearing
                    // values, saving or the transaction itself, and the message names no field.
                    failedField = field->name();
                    return false;
                }
                deleted.append(field);
            }
            if (m_tableField) {
                // `deleted` holds just the fields whose deletion succeeded, so a sub-field that
                // keeps another entry keeps its values as well.
                m_tableField->deleteFieldValuesForFields(deleted);
                m_tableField->setToMany(QStringLiteral("tableFields"), asModels(remaining));
                m_tableField->setSortedTableFields(nullptr);
            } else if (form && !form->deleteFieldValuesForFields(deleted, &failure)) {
                return false;
            }
            // Saving inside the transaction makes the changed relations and lists commit or fail
            // together with the deletions.
            return QVBaseModel::saveAllModelsInDatabase(database, &failure);
        },
        &failure);

    if (!committed) {
        // The rollback covers the database but not the models in memory, which are put back by
        // hand.
        for (const auto& snapshot : snapshots)
            snapshot.restore();
        if (m_tableField) {
            m_tableField->setToMany(QStringLiteral("tableFields"), asModels(tableFieldsBefore));
            m_tableField->setSortedTableFields(nullptr);
        } else if (form) {
            form->setFields(formFieldsBefore);
        }
        presentFailure(failedField.isEmpty()
                           ? localized("The fields could not be deleted.")
                           : localized("The field “%1” could not be deleted.").arg(failedField),
                       failure.description());
        return;
    }
    // `rows` still fits, because the displayed list has not been changed since they were passed
    // in.
    m_fieldsArrayController->removeDisplayedRows(rows);
    writeBackFields();
    if (form)
        form->clearListViewFields();
    postFieldUpdated();
}

// --- Moving ---

void FieldPropertiesTabViewController::moveRows(const QList<int>& rows, int target)
{
    // Counted with the same validRows() rule by which repeats and rows outside the list are
    // ignored, so the moved fields fill `count` rows from `at` on. Moving rows 1 and 3 of six to
    // target 5 gives 3 for `at`, and rows 3 and 4 are selected.
    const int count = int(m_fieldsArrayController->validRows(rows).size());
    {
        // A move changes no field's properties: the area keeps showing the moved field, unless
        // its pane lists the form's fields, whose order is changing.
        const bool paneListsFields = qobject_cast<CalculationPropertiesPane*>(m_shownTypePane.data()) ||
                                     qobject_cast<LinkToFormPropertiesPane*>(m_shownTypePane.data());
        // The flag goes back to its former value at the end of this block, also on the early
        // return below, so it is in force just while the rows are moved and selected again.
        const QScopedValueRollback<bool> reselecting(m_reselectingShownField, !paneListsFields);
        const int at = m_fieldsArrayController->moveRows(rows, target);
        // Nothing moved, so there is nothing to number, save or announce to others.
        if (at < 0)
            return;
        QList<int> moved;
        for (int i = 0; i < count; ++i)
            moved.append(at + i);
        selectRows(moved);
        showPropertiesViewUnlessShown(m_fieldsArrayController->fieldAtRow(at));
    }
    // Has to come before the save below, so that the new places are stored with the fields.
    m_fieldsArrayController->renumber();
    const auto form = selectedForm();
    if (!m_tableField && form)
        form->clearListViewFields();
    writeBackFields();
    saveAllModels(localized("The new order of the fields could not be saved."));
    QPointer<FieldPropertiesTabViewController> self(this);
    // Runs after the present drop or key press has been dealt with, by which time the inspector
    // may be gone.
    qv::DispatchQueue::main().async([self] {
        if (!self)
            return;
        self->postFieldUpdated();
        // Further Ctrl+Up or Ctrl+Down presses keep moving the same rows.
        if (self->m_fieldsTableView)
            self->m_fieldsTableView->setFocus();
    });
}

void FieldPropertiesTabViewController::didMoveRowsUp(QVDraggingTableView* table, const QList<int>& rows)
{
    Q_UNUSED(table);
    const QList<int> valid = m_fieldsArrayController->validRows(rows);
    if (valid.isEmpty())
        return;
    const int first = valid.first();
    if (first >= 1) {
        // The gap before the row above the first one. Rows with gaps between them close up: 3 and
        // 5 go to target 2 and end on rows 2 and 3.
        moveRows(valid, first - 1);
        if (m_fieldsTableView)
            m_fieldsTableView->scrollTo(m_fieldsArrayController->index(first - 1, 0));
        announce(localized("Moved up"));
    } else {
        // Row 0 is among the rows, so none of them moves, even if others further down could.
        announce(localized("Top of list"));
    }
}

void FieldPropertiesTabViewController::didMoveRowsDown(QVDraggingTableView* table, const QList<int>& rows)
{
    Q_UNUSED(table);
    const QList<int> valid = m_fieldsArrayController->validRows(rows);
    if (valid.isEmpty())
        return;
    const int last = valid.last();
    if (last + 1 < m_fieldsArrayController->displayedCount()) {
        // The row below the last one must end up above the moved rows, so the target is the gap
        // after it. Rows 2 and 4 go to target 6 and end on rows 4 and 5, which makes last + 1 the
        // row to scroll to. The test above keeps last + 2 within the displayed count.
        moveRows(valid, last + 2);
        if (m_fieldsTableView)
            m_fieldsTableView->scrollTo(m_fieldsArrayController->index(last + 1, 0));
        announce(localized("Moved down"));
    } else {
        announce(localized("Bottom of list"));
    }
}

bool FieldPropertiesTabViewController::acceptDrop(const QMimeData* data, int row, const QObject* source)
{
    // Only the list's own rows: the record list's column chooser drags the same type.
    if (!data || !m_fieldsTableView || source != m_fieldsTableView || !data->hasFormat(FieldListModel::fieldDataType))
        return false;
    // The numbers come from the drag data, so rows that are not in the displayed list now are
    // dropped along with repeats.
    const QList<int> rows = m_fieldsArrayController->validRows(FieldListModel::decodeRows(data->data(FieldListModel::fieldDataType)));
    if (rows.isEmpty())
        return false;
    // A target is a gap, not a row, so the displayed count itself is allowed and means below the
    // last row; a negative row becomes 0.
    moveRows(rows, std::clamp(row, 0, m_fieldsArrayController->displayedCount()));
    return true;
}

// Passes drag events over the field table's viewport to the shared row-drag handling, and leaves
// the rest to the base class.
bool FieldPropertiesTabViewController::eventFilter(QObject* watched, QEvent* event)
{
    if (!qv::isFilteredViewport(watched, m_fieldsTableView))
        return QVBaseViewController::eventFilter(watched, event);
    // The result is optional: a value is the final answer for the event, while an empty one means
    // the event was not handled here and goes on to the base class. The row count is a callback so
    // that it is read when needed.
    const auto handled = DNDArrayController::filterRowDragEvent(
        event, m_fieldsTableView, [this] { return m_fieldsArrayController->displayedCount(); },
        [this](const QDropEvent& drag) {
            // The same source and format test as in acceptDrop(), asked about the drag itself,
            // before its data is decoded.
            return drag.source() == m_fieldsTableView &&
                   drag.mimeData()->hasFormat(FieldListModel::fieldDataType);
        },
        [this](const QMimeData* data, int row, const QObject* source) {
            return acceptDrop(data, row, source);
        });
    return handled ? *handled : QVBaseViewController::eventFilter(watched, event);
}
