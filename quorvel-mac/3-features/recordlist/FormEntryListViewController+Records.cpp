#include "recordlist/FormEntryListViewController.h"

#include "base/AlertPresenter.h"
#include "base/QVDatabaseDocument.h"
#include "base/QVSelection.h"
#include "grid/SGTableGrid.h"
#include "model/QVCategory.h"
#include "model/QVField.h"
#include "model/QVForm.h"
#include "model/QVFormEntry.h"
#include "model/QVLinkRecord.h"
#include "queries/QVFormQueries.h"
#include "recordlist/RecordListNotifications.h"
#include "utilities/QVUserDefaults.h"

#include "docstore/Database.h"
#include "docstore/model/ModelFactory.h"
#include "foundation/Localization.h"
#include "foundation/QVError.h"
#include "foundation/Scheduler.h"

#include <QtCore/QDebug>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QWidget>

#include <algorithm>
#include <chrono>

namespace RLN = RecordListNotifications;
using qv::localized;
using namespace std::chrono_literals;

namespace {

bool isReverseSide(const std::shared_ptr<QVField>& field)
{
    return field && field->fieldType() == u"from_form";
}

// The direction in which new records join the list: the group field's, else sort field 1's
// (anything but "desc" is ascending).
bool addsAscending(QVForm& form)
{
    if (form.groupField())
        return QVFormQueries::isAscendingDirection(form.groupFieldDirection());
    return QVFormQueries::isAscendingDirection(form.sortField1Direction());
}

bool isPseudoRecords(const std::shared_ptr<QVForm>& form)
{
    return form && (form->documentID() == RLN::favouritesID || form->documentID() == RLN::alertsID);
}

} // namespace

void FormEntryListViewController::reportFailure(const QString& message, const QVError& error)
{
    AlertRequest request;
    request.style = AlertRequest::Warning;
    request.messageText = message;
    request.informativeText = error.description();
    request.sheetParent = isViewLoaded() ? view()->window() : nullptr;
    AlertPresenter::shared()->present(request, {});
}

qv::IndexSet FormEntryListViewController::selectedRowsOfList() const
{
    return m_presentation ? m_presentation->selectedRows() : qv::IndexSet();
}

void FormEntryListViewController::reloadListView()
{
    if (m_presentation)
        m_presentation->reloadData();
}

// --- Adding ---

std::shared_ptr<QVFormEntry> FormEntryListViewController::makeNewRecord(QVError* error)
{
    const auto document = databaseDocument();
    const auto factory = document ? document->modelFactory() : nullptr;
    const auto form = m_selection && m_selection->selectedForm() ? m_selection->selectedForm()
                                                                 : m_selectedForm;
    if (!factory || !form)
        return nullptr;
    auto record = factory->newModel<QVFormEntry>(error);
    if (!record)
        return nullptr;
    record->setType(form->documentID());
    record->setForm(form);
    record->setupDefaultValues();

    // On the calendar a new record falls on the chosen day (today without one).
    if (const auto defaults = documentDefaults()) {
        const auto dateField = form->arrangeByDateField();
        if (dateField && defaults->objectForKey(QStringLiteral("selected-view-") +
                                                form->documentID())
                                 .toString() == u"calendar") {
            QDateTime day = m_selection ? m_selection->selectedCalendarDate() : QDateTime();
            if (!day.isValid())
                day = qv::Scheduler::current().now();
            record->setValue(day, dateField);
        }
    }

    // In a linked list the new record is linked to the parent record; links always name the
    // forward side.
    const auto linkField = m_selection ? m_selection->linkFromField() : nullptr;
    const auto parent = m_linkedFromFormEntry;
    if (linkField && parent) {
        const bool reverse = isReverseSide(linkField);
        // A reverse field without a kind of its own has its forward field's.
        QString type = linkField->linkToFormType();
        if (type.isEmpty() && reverse && linkField->linkToField())
            type = linkField->linkToField()->linkToFormType();
        std::shared_ptr<QVLinkRecord> link;
        bool wanted = false;
        if (type == u"toMany" || type == u"manyToMany") {
            wanted = true;
            link = reverse ? QVLinkRecord::create(*factory, form, linkField->linkToField(), record,
                                                  parent, error)
                           : QVLinkRecord::create(*factory, parent->form(), linkField, parent,
                                                  record, error);
        } else if (type == u"toOne" && reverse) {
            wanted = true;
            link = QVLinkRecord::create(*factory, form, linkField->linkToField(), record, parent,
                                        error);
        }
        if (wanted && !link) {
            record->discardChanges();
            return nullptr;
        }
    }

    // A join-linked list: the new record takes the parent's join value.
    if (m_linkedFromField && parent && m_linkedFromField->fieldType() != u"table") {
        const auto joinTo =
            std::dynamic_pointer_cast<QVField>(m_linkedFromField->toOne(QStringLiteral("joinToField")));
        const auto joinFrom = std::dynamic_pointer_cast<QVField>(
            m_linkedFromField->toOne(QStringLiteral("joinFromField")));
        if (joinTo && joinFrom) {
            const QVariant value = parent->valueForField(joinFrom);
            if (value.isValid() && !value.isNull())
                record->setValue(value, joinTo);
        }
    }

    for (const auto& field : form->calculationFields())
        record->updateCalculationResultForField(field);
    return record;
}

qsizetype FormEntryListViewController::insertNewRecordRow(const QString& id)
{
    const FormEntryRow row = FormEntryRow::record(id);
    const bool photo =
        m_presentation && m_presentation->mode() == FormEntryListPresentation::Mode::Photo;
    const bool ascending = !photo && m_selectedForm && addsAscending(*m_selectedForm);
    qsizetype index = 0;
    if (ascending) {
        // Above a trailing group summary.
        index = m_sortedFormEntries.size();
        if (index > 0 && m_sortedFormEntries.last().kind == FormEntryRow::Summary)
            --index;
    } else if (!m_sortedFormEntries.isEmpty() && m_sortedFormEntries.first().isSectionTitle()) {
        // Under a leading title (the photo grid's first section).
        index = 1;
    }
    FormEntryRowList::insertNearAnEnd(m_sortedFormEntries, index, row);
    if (ascending)
        m_recordsWithoutSections.append(row);
    else
        m_recordsWithoutSections.prepend(row);
    return index;
}

void FormEntryListViewController::finishAdding(const std::shared_ptr<QVFormEntry>& last,
                                               qsizetype added, qsizetype lastRow,
                                               qsizetype insertedAt)
{
    const auto document = databaseDocument();
    const bool grid = m_presentation && m_presentation->mode() == FormEntryListPresentation::Mode::Grid;

    if (insertedAt >= 0 && m_presentation) {
        // Only the new rows came in: the titles at or below them moved down, and the grid
        // moves the group rows it holds rather than walking a long list again.
        for (qsizetype& titleRow : m_sectionTitleRowNumbers)
            if (titleRow >= insertedAt)
                titleRow += added;
        m_presentation->reloadDataInsertingRows(insertedAt, added);
    } else {
        reloadListView();
    }
    if (auto* table = theTableGrid())
        table->setSelectedColumnIndexes(qv::IndexSet(0));
    const qsizetype row =
        FormEntryRowList::indexOfRecordNear(m_sortedFormEntries, last->documentID(), lastRow);
    if (row >= 0)
        recordSelected(qv::IndexSet(row));

    if (m_selection) {
        m_selection->setSelectedFormEntry(last);
        // Counted on from the count shown: the rows may hold only the first page yet.
        m_selection->setRecordCount(std::max<qint64>(m_selection->recordCount(), 0) + added);
    }
    if (m_selectedForm)
        m_selectedForm->setRecordCount(m_selectedForm->recordCount() + added);
    updateRecordCount();
    if (m_deleteButton)
        m_deleteButton->setEnabled(true);

    // The record editor puts the focus into the first field except beside the grid, where
    // the user goes on typing in the row: the grid takes the keys at once, wherever the focus
    // was (switching to the grid may have left it nowhere).
    if (auto* table = theTableGrid(); grid && table && table->isVisible())
        table->setFocus(Qt::OtherFocusReason);
    qv::NotificationCenter::defaultCenter().post(RLN::recordAdded, mainWindowControllerObject(),
                                                 {{RLN::selectFirstFieldKey, !grid}});

    if (m_selectedForm)
        if (const auto category = m_selectedForm->formCategory()) {
            bool listed = false;
            for (const auto& f : category->formsWithEntries())
                listed = listed || (f && f->documentID() == m_selectedForm->documentID());
            if (!listed)
                category->addFormsWithEntriesObject(m_selectedForm);
        }

    QVError error;
    if (document && !QVBaseModel::saveAllModelsInDatabase(document->currentDatabase(), &error))
        reportSaveFailure(error);
    // The rows were reloaded above and have not changed since.
    selectSelectedRecord(row, false);
}

std::shared_ptr<QVFormEntry> FormEntryListViewController::addRecord()
{
    const auto document = databaseDocument();
    const auto database = document ? document->currentDatabase() : nullptr;
    if (!database || !m_selectedForm || m_isFavourites || m_isAlerts || isPseudoRecords(m_selectedForm))
        return nullptr;
    if (m_addRecordHelpText)
        m_addRecordHelpText->hide();

    std::shared_ptr<QVFormEntry> record;
    QVError error;
    const bool saved = database->inTransaction(
        [&] {
            record = makeNewRecord(&error);
            return record && QVBaseModel::saveAllModelsInDatabase(database, &error);
        },
        &error);
    if (!saved) {
        // Nothing was stored: the record is neither listed nor counted, and a later save
        // must not write it behind the user's back.
        if (record)
            record->discardChanges();
        updateRecordCount();
        reportFailure(localized("The record could not be added."), error);
        return nullptr;
    }
    ensureCalculationTextsFresh();
    m_recordCache.insert(record);
    const qsizetype row = insertNewRecordRow(record->documentID());
    const bool retitled = retitleRecords({record->documentID()}, {row});
    applyToFooterTallies({}, record->mutableValues());
    keepFooterTotalsForCurrentRows();
    finishAdding(record, 1, row, retitled ? -1 : row);
    return record;
}

bool FormEntryListViewController::addRows(SGTableGrid* grid, qsizetype count)
{
    const auto document = databaseDocument();
    const auto database = document ? document->currentDatabase() : nullptr;
    if (count <= 0 || !database || !m_selectedForm || m_isFavourites || m_isAlerts ||
        isPseudoRecords(m_selectedForm))
        return false;
    if (m_addRecordHelpText)
        m_addRecordHelpText->hide();

    // One transaction and one save for all of them: a paste or fill of many rows stores all
    // of its new records or none.
    QList<std::shared_ptr<QVFormEntry>> made;
    QVError error;
    const bool saved = database->inTransaction(
        [&] {
            for (qsizetype i = 0; i < count; ++i) {
                auto record = makeNewRecord(&error);
                if (!record)
                    return false;
                made.append(record);
            }
            return QVBaseModel::saveAllModelsInDatabase(database, &error);
        },
        &error);
    if (!saved) {
        for (const auto& record : made)
            record->discardChanges();
        updateRecordCount();
        reportFailure(localized("The records could not be added."), error);
        return false;
    }
    ensureCalculationTextsFresh();
    QStringList ids;
    QList<qsizetype> rows;
    for (const auto& record : made) {
        m_recordCache.insert(record);
        const qsizetype row = insertNewRecordRow(record->documentID());
        // A record put in above moves the ones put in before it down by one.
        for (qsizetype& earlier : rows)
            if (earlier >= row)
                ++earlier;
        rows.append(row);
        ids.append(record->documentID());
        applyToFooterTallies({}, record->mutableValues());
    }
    const bool retitled = retitleRecords(ids, rows);
    keepFooterTotalsForCurrentRows();
    // The new rows in one run (each added at the same end) are one insertion.
    qsizetype insertedAt =
        retitled || rows.isEmpty() ? -1 : *std::min_element(rows.cbegin(), rows.cend());
    if (insertedAt >= 0 &&
        *std::max_element(rows.cbegin(), rows.cend()) - insertedAt + 1 != rows.size())
        insertedAt = -1;
    finishAdding(made.last(), made.size(), rows.last(), insertedAt);
    if (grid)
        grid->setFocus(Qt::OtherFocusReason);
    return true;
}

// --- Duplicating ---

void FormEntryListViewController::duplicateRecord()
{
    if (m_presentation && m_presentation->widget())
        m_presentation->widget()->setFocus(Qt::OtherFocusReason);
    const auto document = databaseDocument();
    const auto database = document ? document->currentDatabase() : nullptr;
    const qv::IndexSet rows = selectedRowsOfList();
    if (!database || rows.isEmpty())
        return;
    QList<std::shared_ptr<QVFormEntry>> originals;
    for (const qsizetype row : rows.toList())
        if (auto record = recordAtRow(row))
            originals.append(record);
    if (originals.isEmpty())
        return;

    const auto form = m_selection && m_selection->selectedForm() ? m_selection->selectedForm()
                                                                 : m_selectedForm;
    QList<std::shared_ptr<QVFormEntry>> copies;
    QVError error;
    const bool saved = database->inTransaction(
        [&] {
            for (const auto& original : originals) {
                auto copy = original->duplicateFormEntry();
                if (!copy) {
                    error = QVError(QStringLiteral("FormEntryList"), 1,
                                    localized("The record could not be copied."));
                    return false;
                }
                copies.append(copy);
                if (form) {
                    for (const auto& field : form->calculationFields())
                        copy->updateCalculationResultForField(field);
                    for (const auto& field : form->scriptFields())
                        copy->updateCalculationResultForField(field);
                }
            }
            return QVBaseModel::saveAllModelsInDatabase(database, &error);
        },
        &error);
    if (!saved) {
        for (const auto& copy : copies)
            copy->discardChanges();
        reportFailure(localized("The records could not be duplicated."), error);
        refreshFormEntries();
        reloadListView();
        return;
    }
    if (m_selectedForm)
        m_selectedForm->setRecordCount(m_selectedForm->recordCount() + copies.size());
    for (const auto& copy : copies)
        m_recordCache.insert(copy);
    refreshFormEntries();
    reloadListView();

    qv::NotificationCenter::defaultCenter().post(RLN::favouriteUpdated, mainWindowControllerObject());
    if (m_selection)
        m_selection->setSelectedFormEntry(copies.first());
    const std::weak_ptr<FormEntryListViewController> weak = weak_from_this();
    qv::after(300ms, weak, [weak] {
        if (auto list = weak.lock())
            list->selectSelectedRecord();
    });
}

// --- Deleting ---

AlertRequest FormEntryListViewController::deleteRecordsAlertRequest(bool unlinking)
{
    AlertRequest request;
    request.style = AlertRequest::Warning;
    request.showsSuppressionButton = true;
    if (unlinking) {
        request.messageText = localized("Unlink Records?");
        request.informativeText = localized("Unlinked records can always be relinked again later.");
        request.buttons = {localized("Unlink"), localized("Cancel")};
    } else {
        request.messageText = localized("Delete Record?");
        request.informativeText = localized("Deleted records cannot be restored.");
        request.buttons = {localized("Delete"), localized("Cancel")};
    }
    return request;
}

void FormEntryListViewController::confirmDelete()
{
    const auto defaults = documentDefaults();
    if (defaults && defaults->boolForKey(RLN::deleteRecordsAlertSuppress)) {
        deleteRecord();
        return;
    }
    const bool unlinking = m_linkedFromField && m_linkedFromFormEntry &&
                           m_linkedFromField->linkToFormType() == u"manyToMany";
    AlertRequest request = deleteRecordsAlertRequest(unlinking);
    request.sheetParent = isViewLoaded() ? view()->window() : nullptr;
    const std::weak_ptr<FormEntryListViewController> weak = weak_from_this();
    AlertPresenter::shared()->present(request, [weak, defaults](const AlertResponse& response) {
        auto list = weak.lock();
        if (!list || response.response != kAlertFirstButtonReturn)
            return;
        list->deleteRecord();
        if (response.suppressed && defaults)
            defaults->setBool(true, RLN::deleteRecordsAlertSuppress);
    });
}

bool FormEntryListViewController::deleteOneRecord(const std::shared_ptr<QVFormEntry>& record,
                                                  QVError* error)
{
    if (!record)
        return false;
    if (m_linkedFromFormEntry && m_linkedFromField) {
        // The record stays, and so do its reminders.
        return record->removeFromLinkedForm(record->form(), m_linkedFromFormEntry,
                                            m_linkedFromField, error);
    }
    if (!record->deleteFromDatabase(error))
        return false;
    QVBaseViewController::cancelNotificationsForFormEntryId(record->documentID());
    return true;
}

void FormEntryListViewController::deleteRecord()
{
    const auto document = databaseDocument();
    const auto database = document ? document->currentDatabase() : nullptr;
    const qv::IndexSet rows = selectedRowsOfList();
    QList<std::shared_ptr<QVFormEntry>> records;
    for (const qsizetype row : rows.toList())
        if (auto record = recordAtRow(row))
            records.append(record);
    if (!database || records.isEmpty())
        return;
    if (!m_presentation || m_presentation->mode() != FormEntryListPresentation::Mode::Photo)
        m_firstSelectedRow = rows.firstIndex();
    m_isDeletingRecord = true;
    // What the footer's totals hold of these records, taken away once they are gone.
    ensureCalculationTextsFresh();
    m_valuesOfDeletedRecords.clear();
    if (!m_footerTallies.isEmpty())
        for (const auto& record : records)
            m_valuesOfDeletedRecords.insert(record->documentID(), record->mutableValues());

    QStringList deleted;
    bool failed = false;
    QVError firstError;
    // All of them in one go: one transaction, the link view read once, no savepoint per record.
    // Only when that fails are they taken one by one, so that the others still go.
    const bool unlinking = m_linkedFromFormEntry && m_linkedFromField;
    if (!unlinking && records.size() > 1) {
        QVError bulkError;
        if (QVFormEntry::deleteRecordsFromDatabase(records, &bulkError)) {
            for (const auto& record : records) {
                deleted.append(record->documentID());
                QVBaseViewController::cancelNotificationsForFormEntryId(record->documentID());
            }
        }
    }
    // Each record goes whole or not at all (a savepoint of its own), the others still go.
    const bool committed = !deleted.isEmpty() || database->inTransaction(
        [&] {
            for (const auto& record : records) {
                QVError error;
                if (database->inTransaction([&] { return deleteOneRecord(record, &error); },
                                            &error)) {
                    deleted.append(record->documentID());
                } else {
                    failed = true;
                    if (!firstError.isSet())
                        firstError = error;
                }
            }
            return true;
        },
        &firstError);
    if (!committed) {
        deleted.clear();
        failed = true;
    }

    const std::weak_ptr<FormEntryListViewController> weak = weak_from_this();
    qv::after(0ms, weak, [weak, deleted, failed, firstError] {
        if (auto list = weak.lock())
            list->updateListAfterDelete(deleted, failed, firstError);
    });
}

void FormEntryListViewController::updateListAfterDelete(const QStringList& deleted, bool failed,
                                                        const QVError& error)
{
    const auto document = databaseDocument();
    if (m_selection)
        m_selection->setSelectedFormEntry(nullptr);
    ensureCalculationTextsFresh();
    QSet<QString> removed;
    removed.reserve(deleted.size());
    for (const QString& id : deleted) {
        removed.insert(id);
        m_recordCache.remove(id);
        applyToFooterTallies(m_valuesOfDeletedRecords.value(id), {});
    }
    m_valuesOfDeletedRecords.clear();
    const qsizetype listedBefore = m_recordsWithoutSections.size();
    // Both lists in place, in one walk: at a million rows every copy and every look-up counts.
    FormEntryRowList::removeRecords(m_sortedFormEntries, m_recordsWithoutSections, removed);
    if (sectionTitleForm()) {
        // Titles left without records go, and the summary rows close what is left.
        m_sortedFormEntries = FormEntryRowList::removingRepeatedSectionTitles(
            FormEntryRowList::removingEmptySectionTitles(m_sortedFormEntries));
        if (m_includeGroupSummaryRows)
            m_sortedFormEntries = withGroupSummaryRows(m_sortedFormEntries);
        m_sectionTitleRowNumbers.clear();
    }
    keepFooterTotalsForCurrentRows();
    if (m_selection && listsWholeForm())
        m_selection->setRecordCount(std::max<qint64>(
            0, m_selection->recordCount() - (listedBefore - m_recordsWithoutSections.size())));
    updateRecordCount();
    reloadListView();

    if (m_firstSelectedRow >= 2)
        --m_firstSelectedRow;
    if (m_selectedForm)
        m_selectedForm->setRecordCount(
            std::max<qint64>(0, m_selectedForm->recordCount() - qint64(deleted.size())));

    auto& center = qv::NotificationCenter::defaultCenter();
    if (!deleted.isEmpty()) {
        center.post(RLN::recordsNeedRefreshing, document.get(), {{RLN::deletedRecordsKey, deleted}});
        center.post(RLN::favouriteUpdated, mainWindowControllerObject());
        if (m_selectedForm)
            if (const auto dateField = m_selectedForm->arrangeByDateField())
                center.post(RLN::dateValueUpdated, dateField.get(),
                            {{RLN::dateFieldKey, QVariant::fromValue(docstore::ModelPtr(dateField))}});
    }
    if (failed)
        reportFailure(m_linkedFromFormEntry && m_linkedFromField
                          ? localized("Some records could not be unlinked.")
                          : localized("Some records could not be deleted."),
                      error);

    const std::weak_ptr<FormEntryListViewController> weak = weak_from_this();
    qv::after(200ms, weak, [weak] {
        if (auto list = weak.lock())
            list->selectRowAfterDelete();
    });
}

void FormEntryListViewController::selectRowAfterDelete()
{
    m_isDeletingRecord = false;
    // A form's own list already lost the deleted rows (updateListAfterDelete); reading every
    // record of a long form again would cost far more than the delete. Other lists are read
    // again: what they show may follow from the deleted records in other ways.
    if (!listsWholeForm()) {
        refreshFormEntries();
        reloadListView();
    } else if (!theTableGrid()) {
        updateCalculationField();
    }

    const bool photo =
        m_presentation && m_presentation->mode() == FormEntryListPresentation::Mode::Photo;
    const qsizetype n = photo ? 0 : m_sortedFormEntries.size();
    if (n > 0 && FormEntryRowList::recordCount(m_sortedFormEntries) > 0) {
        qsizetype r = std::max<qsizetype>(0, m_firstSelectedRow);
        if (isGroupRow(theTableGrid(), r)) {
            r += 1;
            if (r > n)
                r -= 2;
        } else {
            if (r > n)
                r -= 2;
            if (r == n)
                r -= 1;
        }
        // Summary rows or titles that went with the deleted records may leave r outside the
        // list or on a row that is no record: take the nearest record row, below first.
        r = std::clamp<qsizetype>(r, 0, n - 1);
        for (qsizetype d = 0; d < n; ++d) {
            if (r + d < n && m_sortedFormEntries[r + d].isRecord()) {
                r += d;
                break;
            }
            if (r - d >= 0 && m_sortedFormEntries[r - d].isRecord()) {
                r -= d;
                break;
            }
        }
        m_firstSelectedRow = r;
        if (m_presentation) {
            const qsizetype column = theTableGrid() ? 0 : kSGNotFound;
            // The grid may still hold the deleted row's number: clear it, so selecting the
            // same number reports the new record.
            m_presentation->clearSelection();
            if (theTableGrid() && r > 0)
                m_presentation->selectRow(r - 1, column);
            m_presentation->selectRow(r, column);
        }
        if (m_deleteButton)
            m_deleteButton->setEnabled(true);
        if (m_addRecordHelpText)
            m_addRecordHelpText->hide();
        return;
    }

    // The photo grid always comes here, records or not: it only drops the selection. The
    // empty-list hint and the disabled delete button belong to a list that is really empty.
    if (!photo) {
        if (m_deleteButton)
            m_deleteButton->setEnabled(false);
        const auto original = m_selection ? m_selection->originalSelectedForm() : nullptr;
        if (m_addRecordHelpText)
            m_addRecordHelpText->setVisible(!isPseudoRecords(original) && !m_isFavourites && !m_isAlerts);
    }
    if (!m_linkedFromField && !m_linkedFromFormEntry) {
        if (m_selection)
            m_selection->setSelectedFormEntry(nullptr);
        postNoRecordSelected({});
    }
}
