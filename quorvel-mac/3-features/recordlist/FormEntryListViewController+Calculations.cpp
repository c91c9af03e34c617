/*
 * Fills the record list's calculation bar with aggregates over its records, and recomputes the
 * stored values of calculation and script fields. The bar's field and type are stored on the
 * selected search, or on the form when no search is selected; choosing a popup entry writes them
 * there and updateCalculationField reads them back. A recalculation runs in the background or in
 * place, and both ways end by posting formulaValuesUpdated for the form. The handler of that name
 * then rebuilds the list and puts the selection back.
 */
#include "recordlist/FormEntryListViewController.h"

#include "base/QVDatabaseDocument.h"
#include "base/QVSelection.h"
#include "grid/SGTableGrid.h"
#include "model/QVField.h"
#include "model/QVForm.h"
#include "model/QVFormEntry.h"
#include "model/QVSearch.h"
#include "queries/QVFormQueries.h"
#include "recordlist/BackgroundRecalculation.h"
#include "recordlist/FormEntryListQueries.h"
#include "recordlist/RecordListNotifications.h"
#include "scripting/QVScriptContext.h"

#include "docstore/Database.h"
#include "foundation/Localization.h"
#include "foundation/QVError.h"
#include "foundation/Scheduler.h"

#include <QtCore/QDebug>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QWidget>

#include <chrono>

namespace RLN = RecordListNotifications;
using qv::localized;
using namespace std::chrono_literals;

namespace {

// Null when there is no owner, when its calcField is unset, or when the linked object is not a
// QVField.
std::shared_ptr<QVField> fieldOf(const std::shared_ptr<docstore::Model>& owner)
{
    return owner ? std::dynamic_pointer_cast<QVField>(owner->toOne(QStringLiteral("calcField")))
                 : nullptr;
}

QString calcTypeOf(const std::shared_ptr<docstore::Model>& owner)
{
    return owner ? owner->valueForKey(QStringLiteral("calcType")).toString() : QString();
}

} // namespace

// Gives the records to aggregate. Rows the record cache cannot resolve are left out, so the result
// can be shorter than the list: 5 rows with 2 unresolved give 3 records.
QList<std::shared_ptr<QVFormEntry>> FormEntryListViewController::calculationRecords()
{
    // A linked list aggregates the parent's linked records (cached on the parent), not the
    // rows narrowed by a quick search.
    if (m_linkedFromFormEntry && m_linkedFromField) {
        const auto linked = m_linkedFromFormEntry->linkedRecordsForField(m_linkedFromField);
        // A missing or empty linked list does not end the search for records: the rows the list
        // holds are used instead.
        if (linked && !linked->isEmpty())
            return *linked;
    }
    QList<std::shared_ptr<QVFormEntry>> records;
    records.reserve(m_recordsWithoutSections.size());
    for (const FormEntryRow& row : m_recordsWithoutSections)
        if (auto record = m_recordCache.recordForID(row.text))
            records.append(record);
    return records;
}

// Rebuilds the popup with one entry for each number field that has an aggregate and a result to
// display. The entry's data is the field's document ID, because positions here need not match
// those in fieldsWithAggregateCalculation: of three fields A, B and C where B has no text, C sits
// at index 1.
void FormEntryListViewController::setupCalculationFieldPopup()
{
    if (!m_calcResultPopupButton)
        return;
    // Cleared ahead of the early returns, so that a list without a form or without fields to
    // aggregate keeps no entries from an earlier one.
    m_calcResultPopupButton->clear();
    const auto form = m_selection ? m_selection->selectedForm() : m_selectedForm;
    if (!form)
        return;
    const auto numberFields = form->unlockedNumberFields();
    QList<std::shared_ptr<QVField>> fields;
    for (const auto& field : form->fieldsWithAggregateCalculation())
        if (numberFields.contains(field))
            fields.append(field);
    // Loading every listed record is only worth it for a field to aggregate.
    if (fields.isEmpty())
        return;
    // Built once, outside the loop, so that the fields share one set of record entries.
    const QVariantList records = QVFormQueries::recordEntries(calculationRecords());
    for (const auto& field : fields) {
        const auto text = QVFormQueries::calculationDisplay(*form, field, true, records);
        if (text)
            m_calcResultPopupButton->addItem(*text, field->documentID());
    }
}

// The popup is rebuilt first, because the displayed text is looked up among its entries further
// down.
void FormEntryListViewController::updateCalculationField()
{
    setupCalculationFieldPopup();
    const auto form = m_selection ? m_selection->selectedForm() : m_selectedForm;
    const auto search = m_selection ? m_selection->selectedSearch() : nullptr;
    bool shown = false;
    if (form) {
        // The form's own choice of field and type shows the bar, except in favourites and alerts.
        // There, and when the choice is incomplete, the bar shows if the form has at least one
        // field with an aggregate.
        if (form->calcField() && !form->calcType().isEmpty() && !m_isFavourites && !m_isAlerts)
            shown = true;
        else
            shown = !form->fieldsWithAggregateCalculation().isEmpty();
    }
    if (!shown) {
        if (m_calculationView)
            m_calculationView->hide();
        return;
    }
    // A selected search has its own calculation field and type, which take the place of the
    // form's. The form is known to be set here, since the bar is not shown without one.
    const std::shared_ptr<docstore::Model> owner =
        search ? std::static_pointer_cast<docstore::Model>(search)
               : std::static_pointer_cast<docstore::Model>(form);
    const auto text = QVFormQueries::calculationDisplay(*form, fieldOf(owner), calcTypeOf(owner),
                                                        true, true,
                                                        QVFormQueries::recordEntries(
                                                            calculationRecords()));
    if (m_calcResultTextField)
        m_calcResultTextField->setText(text.value_or(QString()));
    // Entries are matched by their displayed text, so of two fields with the same text the first
    // is selected. When nothing matches, the text becomes an entry only in an empty popup;
    // otherwise the popup's current entry stays.
    if (text && m_calcResultPopupButton) {
        const int index = m_calcResultPopupButton->findText(*text);
        if (index >= 0)
            m_calcResultPopupButton->setCurrentIndex(index);
        else if (m_calcResultPopupButton->count() == 0)
            m_calcResultPopupButton->addItem(*text);
    }
    if (m_calculationView)
        m_calculationView->show();
}

// Stores the field behind a popup entry as the bar's field, then refreshes the list. An index out
// of range stores nothing, but the refresh still takes place.
void FormEntryListViewController::selectCalculationField(qsizetype index)
{
    const auto form = m_selection ? m_selection->selectedForm() : m_selectedForm;
    const auto search = m_selection ? m_selection->selectedSearch() : nullptr;
    if (form && m_calcResultPopupButton && index >= 0 &&
        index < form->fieldsWithAggregateCalculation().size() &&
        index < m_calcResultPopupButton->count()) {
        // Found through the ID kept in the entry, not through the index, since the popup can leave
        // out fields that the form's list contains.
        const auto field =
            form->fieldWithId(m_calcResultPopupButton->itemData(int(index)).toString());
        const std::shared_ptr<docstore::Model> owner =
            search ? std::static_pointer_cast<docstore::Model>(search)
                   : std::static_pointer_cast<docstore::Model>(form);
        if (field) {
            // Field and type are set together because updateCalculationField reads both from the
            // same owner; the type is copied from the field, so a later change to the field's type
            // does not reach it from here.
            owner->setToOne(QStringLiteral("calcField"), field);
            owner->setValueForKey(QStringLiteral("calcType"), field->calcType());
            QVError error;
            // A failed save is logged and does not stop the refresh below.
            if (!std::static_pointer_cast<QVBaseModel>(owner)->save(&error))
                qWarning().noquote() << "Record list: the calculation bar's field was not saved:"
                                     << error.description();
        }
    }
    refreshFormEntries();
    reloadListView();
    if (theTableGrid())
        updateCalculationField();
}

void FormEntryListViewController::recalculatingFieldFormulas()
{
    if (m_recordsCountTextField) {
        m_recordsCountTextField->setText(localized("Recalculating..."));
        // The recomputation that follows holds the main thread: paint the label now.
        m_recordsCountTextField->repaint();
    }
}

// Recomputes the records of the selected search, or of the whole form, whatever quick search
// narrows the visible rows. With script fields and a window it tries the background first; if that
// does not start, the same records are recomputed here, before the call returns.
void FormEntryListViewController::updateCalculations()
{
    const auto document = databaseDocument();
    const auto database = document ? document->currentDatabase() : nullptr;
    const auto form = m_selectedForm;
    if (!database || !form)
        return;
    if (m_progressIndicator)
        m_progressIndicator->show();
    if (m_refreshRecordsButton)
        m_refreshRecordsButton->hide();

    auto& center = qv::NotificationCenter::defaultCenter();
    center.post(RLN::recalculatingFieldFormulas, form.get());
    // A list that does not observe this form calls its handler directly, so that its label changes
    // too.
    if (m_observedForm != form.get())
        recalculatingFieldFormulas();

    // Script fields run in the document's script context of this thread.
    form->setJavascriptContext(QVScriptContext::contextForDocument(form->databaseDocument()));

    const auto search = m_selection ? m_selection->selectedSearch() : nullptr;
    auto queries = FormEntryListQueries::shared();
    // The flat rows are records without section titles, so each row's text is a record ID.
    const FormEntryRows rows = search ? queries->searchRecords(*search, true).flat
                                      : queries->formRecords(*form, true).flat;
    // The completions run later, when the list or the form may be gone; weak pointers let them
    // find that out without keeping either alive.
    const std::weak_ptr<FormEntryListViewController> weak = weak_from_this();
    const std::weak_ptr<QVForm> weakForm = form;

    // A script may run long, or for ever: the work goes to the background connection, where
    // the progress sheet's Cancel can stop it.
    BackgroundRecalculation::Request request;
    request.formID = form->documentID();
    for (const FormEntryRow& row : rows)
        if (row.isRecord())
            request.recordIDs.append(row.text);
    QWidget* window = view() ? view()->window() : nullptr;
    // When start returns false, control falls through to the recomputation in place.
    if (window && !form->scriptFields().isEmpty() &&
        BackgroundRecalculation::start(
            document, window, request,
            [weak, weakForm](const BackgroundRecalculation::Outcome& outcome) {
                auto list = weak.lock();
                if (!list)
                    return;
                // A failure is reported and the rest still runs, so the progress indicator does
                // not stay visible.
                if (!outcome.ok)
                    list->reportFailure(localized("The recalculated values could not be saved."),
                                        QVError(QStringLiteral("RecordList"), 1, outcome.error));
                // Row heights were measured with the old values, and new ones can need a different
                // height.
                list->m_cachedRowHeights.clear();
                if (const auto f = weakForm.lock())
                    qv::NotificationCenter::defaultCenter().post(RLN::formulaValuesUpdated,
                                                                 f.get());
                if (list->m_progressIndicator)
                    list->m_progressIndicator->hide();
                if (list->m_refreshRecordsButton && !list->showsPickerBar())
                    list->m_refreshRecordsButton->show();
            }))
        return;

    const auto calculations = form->calculationFields();
    const auto scripts = form->scriptFields();
    QList<std::shared_ptr<QVFormEntry>> recomputed;
    for (const FormEntryRow& row : rows) {
        const auto record = m_recordCache.recordForID(row.text);
        if (!record)
            continue;
        // Calculation fields come before script fields, so a record's scripts run once its
        // calculation results have been updated.
        for (const auto& field : calculations)
            record->updateCalculationResultForField(field);
        for (const auto& field : scripts)
            record->updateCalculationResultForField(field);
        recomputed.append(record);
    }
    QVError error;
    // The recomputed records are saved in one call after the loop; an error is reported and the
    // list is still brought up to date.
    if (!BackgroundRecalculation::saveKeepingDates(database, recomputed, &error))
        reportFailure(localized("The recalculated values could not be saved."), error);
    m_cachedRowHeights.clear();

    // Deferred so that observers rebuild their lists after this call has returned, not from inside
    // it.
    qv::after(0ms, weak, [weak, weakForm] {
        auto list = weak.lock();
        if (!list)
            return;
        if (const auto f = weakForm.lock())
            qv::NotificationCenter::defaultCenter().post(RLN::formulaValuesUpdated, f.get());
        if (list->m_progressIndicator)
            list->m_progressIndicator->hide();
        if (list->m_refreshRecordsButton && !list->showsPickerBar())
            list->m_refreshRecordsButton->show();
    });
}

// Rebuilds the list after values have changed, since they can alter both the order and the rows.
// It also resets the progress indicator and the refresh button, which does no harm if the
// recalculation's completion has done so already.
void FormEntryListViewController::formulaValuesUpdated()
{
    m_sortedFormEntries.clear();
    // Taken before the refresh, which may change the selection. The deferred block holds the
    // record strongly, so it is still there to be selected again.
    const auto remembered = m_selection ? m_selection->selectedFormEntry() : nullptr;
    refreshFormEntries();
    const std::weak_ptr<FormEntryListViewController> weak = weak_from_this();
    qv::after(0ms, weak, [weak, remembered] {
        auto list = weak.lock();
        if (!list)
            return;
        list->reloadListView();
        if (list->m_selection)
            list->m_selection->setSelectedFormEntry(remembered);
        // Must follow the reload and the restored selection, so that it works on the new rows and
        // the remembered record.
        list->selectSelectedRecord();
        if (list->m_progressIndicator)
            list->m_progressIndicator->hide();
        if (list->m_refreshRecordsButton && !list->showsPickerBar())
            list->m_refreshRecordsButton->show();
    });
}
