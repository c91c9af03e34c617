#include "recordlist/FormEntryListViewController.h"

#include "base/MainWindowNotifications.h"
#include "base/QVDatabaseDocument.h"
#include "base/QVSelection.h"
#include "base/QVStack.h"
#include "grid/SGTableGrid.h"
#include "model/QVField.h"
#include "model/QVForm.h"
#include "model/QVFormEntry.h"
#include "model/QVSearch.h"
#include "recordlist/FormEntryListQueries.h"
#include "recordlist/RecordListNotifications.h"
#include "utilities/QVUserDefaults.h"

#include "docstore/Database.h"
#include "docstore/Document.h"
#include "foundation/Localization.h"

#include <QtCore/QDebug>
#include <QtCore/QFileInfo>
#include <QtCore/QTimer>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QWidget>

#include <unicode/numfmt.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <utility>

namespace RLN = RecordListNotifications;
using qv::localized;

namespace {

// The count in the user's number format (grouping and digits of the locale).
QString localizedCount(qint64 count)
{
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::NumberFormat> format(icu::NumberFormat::createInstance(status));
    if (U_FAILURE(status) || !format)
        return QString::number(count);
    icu::UnicodeString text;
    format->format(int64_t(count), text);
    return QString(reinterpret_cast<const QChar*>(text.getBuffer()), text.length());
}

bool isPseudoFormLoading(const std::shared_ptr<QVForm>& form, const QString& id)
{
    return form && form->documentID() == id;
}

// Starts reading the rest of a list a moment after it opened, when the window has shown and
// painted, or at the first scrolling, then reads it a slice at a time (`slice` says whether
// more remain) between the application's events, so the window goes on painting and
// scrolling. A command's input (a key, a click or a drop anywhere but on a scroll bar) has
// the rest read at once (`finish`) before it reaches its object, so no command meets a
// partial list.
class RestOfRecordsWatcher : public QObject
{
public:
    RestOfRecordsWatcher(QObject* parent, std::function<bool()> slice, std::function<void()> finish)
        : QObject(parent), m_slice(std::move(slice)), m_finish(std::move(finish))
    {
        qApp->installEventFilter(this);
        m_start.setSingleShot(true);
        connect(&m_start, &QTimer::timeout, this, [this] { startSlices(); });
        m_start.start(std::chrono::milliseconds(100));
        // A zero interval: the next slice once the events that came meanwhile were handled.
        m_slices.setInterval(0);
        connect(&m_slices, &QTimer::timeout, this, [this] {
            if (!m_slice || !m_slice())
                stop();
        });
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
            // The window hands the click on to the widget under it: decided there.
            if (watched->isWindowType())
                break;
            if (qobject_cast<QScrollBar*>(watched))
                startSlices();
            else
                finish();
            break;
        case QEvent::KeyPress:
        case QEvent::ShortcutOverride:
        case QEvent::ContextMenu:
        case QEvent::DragEnter:
        case QEvent::Drop:
            finish();
            break;
        case QEvent::Wheel:
            startSlices();
            break;
        default:
            break;
        }
        return false;
    }

private:
    void startSlices()
    {
        m_start.stop();
        if (m_slice && !m_slices.isActive())
            m_slices.start();
    }
    void stop()
    {
        qApp->removeEventFilter(this);
        m_start.stop();
        m_slices.stop();
        m_slice = nullptr;
    }
    void finish()
    {
        if (!m_finish)
            return;
        stop();
        // Reading deletes this watcher (later).
        const auto finish = std::move(m_finish);
        m_finish = nullptr;
        finish();
    }
    QTimer m_start;
    QTimer m_slices;
    std::function<bool()> m_slice;
    std::function<void()> m_finish;
};

} // namespace

QString FormEntryListViewController::settingsIdentifier() const
{
    if (!m_selection)
        return {};
    if (const auto search = m_selection->selectedSearch())
        return search->documentID();
    if (const auto form = m_selection->selectedForm())
        return form->documentID();
    return {};
}

QString FormEntryListViewController::selectedRecordSettingsKey() const
{
    const QString id = settingsIdentifier();
    return id.isEmpty() ? QString() : QStringLiteral("selected-record-") + id;
}

void FormEntryListViewController::applyStoredSelectedRecord(std::shared_ptr<QVFormEntry>* found)
{
    *found = nullptr;
    const QString key = selectedRecordSettingsKey();
    const auto defaults = documentDefaults();
    const auto document = databaseDocument();
    if (key.isEmpty() || !defaults || !document)
        return;
    const QString id = defaults->objectForKey(key).toString();
    const auto database = document->currentDatabase();
    if (id.isEmpty() || !database || !database->existingDocument(id))
        return;
    *found = m_recordCache.recordForID(id);
}

void FormEntryListViewController::postNoRecordSelected(const QVariantMap& userInfo)
{
    qv::NotificationCenter::defaultCenter().post(RLN::noRecordSelected, databaseDocument().get(),
                                                 userInfo);
}

void FormEntryListViewController::formSelectionChanged(const std::shared_ptr<QVSelection>& given)
{
    // 1.
    m_isSearchingAllForms = false;
    m_cachedRowHeights.clear();
    m_columnCells.pickLists.clear();
    m_cachedAutoCompleteValues.reset();
    m_recordCache.clear();

    // 2.
    if (given) {
        moveSelectionRegistrations(m_selection, given);
        m_selection = given;
        m_linkedFromField = given->linkFromField();
        m_linkedFromFormEntry = given->linkFromFormEntry();
    } else if (const auto document = databaseDocument()) {
        if (const auto top = document->selectionStack()->lastObject())
            m_selection = top;
    }
    if (!m_selection)
        return;

    // 3.–5.
    m_selectedForm = m_selection->selectedForm();
    const auto search = m_selection->selectedSearch();
    // A new selection is narrowed by its own saved search's rules, never by rules applied to
    // the list it replaces.
    m_searchPredicate = search ? search->searchPredicate() : std::nullopt;
    // A search chosen anew lists from its rules as they are now (its rules may have been
    // edited and saved since its list was built); edits while it stays chosen keep the list.
    if (search)
        search->setRecords(std::nullopt);
    if (search && !search->searchTerm().isEmpty())
        m_currentSearchTerm = search->searchTerm();
    else if (!m_selection->currentSearchTerm().isEmpty())
        m_currentSearchTerm = m_selection->currentSearchTerm();
    else
        m_currentSearchTerm.clear();
    m_recordColourField = m_selectedForm ? m_selectedForm->recordColourField() : nullptr;

    // 6. Sections and group summaries.
    const auto defaults = documentDefaults();
    const QString id = settingsIdentifier();
    if (defaults && !id.isEmpty()) {
        m_isHidingSections = defaults->boolForKey(QStringLiteral("hide-sections-") + id);
        m_includeGroupSummaryRows = defaults->boolForKey(QStringLiteral("show-group-summaries-") + id);
        if (m_includeGroupSummaryRows && m_isHidingSections) {
            m_isHidingSections = false;
            defaults->setBool(false, QStringLiteral("hide-sections-") + id);
        }
    }
    if (auto* grid = theTableGrid())
        grid->setIncludeGroupSummaryRows(m_includeGroupSummaryRows);

    // 7.
    if (m_selectedForm)
        m_selectedForm->clearListViewFields();

    // 8. The stored choice is looked up first: beyond the first page, the page around it is
    // read in the first page's place.
    std::shared_ptr<QVFormEntry> stored;
    applyStoredSelectedRecord(&stored);
    m_firstPageOnly = true;
    m_firstPageAroundID = stored ? stored->documentID() : QString();
    refreshFormEntries();
    m_firstPageAroundID.clear();
    m_firstPageOnly = false;

    // 9. A stored choice beyond the first page is shown in its place: the rows around it now,
    // where the form's order can count its place, else the whole list.
    if (stored && m_restOfRecordsPending &&
        FormEntryRowList::indexOfRecord(m_recordsWithoutSections, stored->documentID()) < 0 &&
        !loadRecordsAround(stored->documentID()))
        refreshFormEntries();

    // 10.
    m_selection->setSelectedRecordNumber(0);
    if (const auto pane = recordPane())
        pane->cleanupCellControllers();

    // 11.
    if (m_sortedFormEntries.isEmpty()) {
        const auto original = m_selection->originalSelectedForm();
        if (isPseudoFormLoading(original, RLN::favouritesID) || isPseudoFormLoading(m_selectedForm, RLN::alertsID))
            postNoRecordSelected({{RLN::primaryKeyKey, original ? original->documentID() : QString()}});
        else
            postNoRecordSelected({});
    }

    // 12.
    if (m_addButton)
        m_addButton->setEnabled(!m_isFavourites && !m_isAlerts);

    // 13.–15. The grid's selection is cleared, kept over the reload and set again: the
    // record chosen at the end is remembered once, not at every step on the way. Favourites
    // may switch the form as they select: the one write names the record finally selected,
    // under its form, as the last step would have. Alerts and all-forms lists still remember
    // at each step, under the form chosen then.
    const bool deferring = std::exchange(
        m_defersRememberedRecord,
        m_defersRememberedRecord || (!m_isAlerts && !m_isSearchingAllForms));
    if (auto* grid = theTableGrid()) {
        if (m_selectedForm)
            grid->setAutosaveName(QStringLiteral("SGTableGrid Columns records-table-") +
                                  m_selectedForm->documentID());
        grid->setSelectedRowIndexes({});
        grid->setSelectedColumnIndexes({});
        if (defaults && !id.isEmpty()) {
            // A count kept from when the list had more columns freezes no more than it has.
            grid->setNumberOfFrozenColumns(
                std::clamp<qint64>(defaults->integerForKey(QStringLiteral("header-columns-") + id),
                                   0, m_fieldsWithoutSections.size()));
            grid->setFreezeColumns(defaults->boolForKey(QStringLiteral("freeze-columns-") + id));
        }
    }
    if (m_presentation)
        m_presentation->reloadData();
    if (theTableGrid())
        applyStoredCalculationsRow();
    refreshSectionPopup();

    // 15.
    if (!m_sortedFormEntries.isEmpty()) {
        if (stored &&
            FormEntryRowList::indexOfRecord(m_recordsWithoutSections, stored->documentID()) >= 0)
            m_selection->setSelectedFormEntry(stored);
        selectSelectedRecord();
    }
    m_defersRememberedRecord = deferring;
    if (!deferring && m_rememberedRecordPending)
        rememberSelectedRecord();

    // 17.
    if (const auto document = databaseDocument()) {
        const QString title = windowTitleForDocumentDisplayName(document->displayName());
        if (isViewLoaded() && view()->window() != view())
            view()->window()->setWindowTitle(title);
    }

    // 18.
    qv::NotificationCenter::defaultCenter().post(RLN::updateScriptsMenu);
}

bool FormEntryListViewController::listsPagesAround() const
{
    // As refreshFormEntries lists a plain form's first page: no term, no rules, no whole
    // sections for group summaries.
    const auto original = m_selection ? m_selection->originalSelectedForm() : nullptr;
    return m_selection && m_selectedForm && !m_selection->selectedSearch() && !m_searchPredicate &&
           m_currentSearchTerm.isEmpty() && !m_isFilteringByDate && !m_isSelectingRecords &&
           !m_linkedFromField && !m_linkedFromFormEntry && !m_isSearchingAllForms &&
           !isPseudoFormLoading(original, RLN::favouritesID) &&
           !isPseudoFormLoading(original, RLN::alertsID) &&
           !(m_includeGroupSummaryRows && !m_isHidingSections);
}

bool FormEntryListViewController::loadRecordsAround(const QString& id, qint64 onlyFrom)
{
    if (!listsPagesAround())
        return false;
    qint64 before = -1;
    auto result = FormEntryListQueries::shared()->formRecordsAround(
        *m_selectedForm, m_isHidingSections, id, kFirstRecordsPage, &before, onlyFrom);
    if (before < 0 || FormEntryRowList::indexOfRecord(result.flat, id) < 0)
        return false;
    m_sortedFormEntries = std::move(result.rows);
    m_recordsWithoutSections = std::move(result.flat);
    m_recordsBeforeLoaded = before;
    return true;
}

void FormEntryListViewController::refreshFilteredFormEntries()
{
    m_recordsBeforeLoaded = 0;
    const auto document = databaseDocument();
    const auto database = document ? document->currentDatabase() : nullptr;
    const auto exists = [&](const FormEntryRow& row) {
        return !row.isRecord() || !database || database->existingDocument(row.text);
    };
    FormEntryRows rows;
    for (const FormEntryRow& row : std::as_const(m_sortedFormEntries))
        if (exists(row))
            rows.append(row);
    FormEntryRows flat;
    for (const FormEntryRow& row : std::as_const(m_recordsWithoutSections))
        if (exists(row))
            flat.append(row);
    m_sortedFormEntries = FormEntryRowList::removingEmptySectionTitles(rows);
    m_recordsWithoutSections = flat;
    listedWholeRecords();
}

void FormEntryListViewController::listedWholeRecords()
{
    if (m_selection)
        m_selection->setRecordCount(m_recordsWithoutSections.size());
    updateRecordCount();
    if (!theTableGrid())
        updateCalculationField();
    if (m_deleteButton)
        m_deleteButton->setEnabled(!m_recordsWithoutSections.isEmpty());
    armRestOfRecords(false);
}

const FormEntryRows& FormEntryListViewController::refreshFormEntries()
{
    if (m_isFilteringByDate) {
        refreshFilteredFormEntries();
        return m_sortedFormEntries;
    }
    m_recordsBeforeLoaded = 0;
    auto queries = FormEntryListQueries::shared();
    const auto document = databaseDocument();
    const auto original = m_selection ? m_selection->originalSelectedForm() : nullptr;
    const bool hasTerm = !m_currentSearchTerm.isEmpty();
    qint64 count = 0;
    bool restPending = false;

    const auto columnsOf = [](const std::shared_ptr<QVForm>& form, const QString& list) {
        return form ? form->fieldsForList(list, false, false) : QList<std::shared_ptr<QVField>>();
    };

    if (document && document->buildingViews()) {
        // The indexes are being built on the store's background connection: reading the rows
        // here would build them again on this thread, the window frozen meanwhile. The list
        // is read when the build ends (customizedForm).
        m_sortedFormEntries.clear();
        m_recordsWithoutSections.clear();
        m_fieldsWithoutSections = columnsOf(m_selectedForm, QStringLiteral("columns"));
        armRestOfRecords(false);
        if (m_addRecordHelpText)
            m_addRecordHelpText->setVisible(false);
        if (m_recordsCountTextField)
            m_recordsCountTextField->setText(localized("Indexing records…"));
        if (m_deleteButton)
            m_deleteButton->setEnabled(false);
        return m_sortedFormEntries;
    }

    if (isPseudoFormLoading(original, RLN::favouritesID) || isPseudoFormLoading(original, RLN::alertsID)) {
        // 1., 2. The document builds both lists.
        m_isFavourites = isPseudoFormLoading(original, RLN::favouritesID);
        m_isAlerts = !m_isFavourites;
        FormEntryListQueries::Result result;
        if (document)
            result = m_isFavourites ? queries->favouriteRecords(*document)
                                    : queries->alertsRecords(*document);
        m_sortedFormEntries = result.rows;
        m_recordsWithoutSections = result.flat;
        count = m_recordsWithoutSections.size();
    } else if (m_isSelectingRecords && !m_isCopyingRecords) {
        // 3. A link picker: the linked form's records not yet linked.
        m_isFavourites = m_isAlerts = false;
        if (m_linkedFromField && m_linkedFromFormEntry) {
            const auto target = m_linkedFromField->linkToForm();
            FormEntryRows linked;
            for (const QString& id : m_linkedRecords)
                linked.append(FormEntryRow::record(id));
            // Nor is the record the parent was itself reached from offered as a link back.
            if (const auto from = m_linkedFromFormEntry->linkFromFormEntry())
                linked.append(FormEntryRow::record(from->documentID()));
            FormEntryListQueries::Result all;
            if (target)
                all = m_currentSearchTerm.isNull()
                          ? queries->formRecords(*target, false)
                          : queries->formRecordsForSearchTerm(*target, m_currentSearchTerm, false);
            const FormEntryRows candidates = FormEntryRowList::removingEmptySectionTitles(
                FormEntryRowList::without(all.rows, linked));
            m_sortedFormEntries = candidates;
            m_recordsWithoutSections = all.flat;
            m_fieldsWithoutSections = columnsOf(target, QStringLiteral("columns"));
            count = FormEntryRowList::recordCount(candidates);
        }
    } else if (m_linkedFromField && m_linkedFromFormEntry) {
        // 4. A linked list.
        m_isFavourites = m_isAlerts = false;
        const auto field = m_linkedFromField;
        const auto target = field->linkToForm();
        if (field->linkToFormType() == u"join") {
            const auto joinFrom =
                std::dynamic_pointer_cast<QVField>(field->toOne(QStringLiteral("joinFromField")));
            const auto joinTo =
                std::dynamic_pointer_cast<QVField>(field->toOne(QStringLiteral("joinToField")));
            const QVariant value = joinFrom ? m_linkedFromFormEntry->valueForField(joinFrom) : QVariant();
            // Without a join value nothing is joined: the list is empty, never the rows of
            // whatever was listed before.
            FormEntryRows rows;
            if (target && joinTo && !(value.isNull() || !value.isValid() ||
                                      (value.typeId() == QMetaType::QString &&
                                       value.toString().trimmed().isEmpty())))
                rows = queries->joinRecords(*target, joinTo, value);
            m_sortedFormEntries = rows;
            m_recordsWithoutSections = rows;
        } else {
            const auto result = queries->linkedRecords(m_linkedFromFormEntry, field);
            m_sortedFormEntries = result.rows;
            m_recordsWithoutSections = result.flat;
        }
        m_fieldsWithoutSections = columnsOf(target, QStringLiteral("columns"));
        if (hasTerm && m_selectedForm) {
            const auto matches =
                queries->formRecordsForSearchTerm(*m_selectedForm, m_currentSearchTerm, false);
            m_sortedFormEntries =
                FormEntryRowList::orderedIntersection(m_sortedFormEntries, matches.rows);
            m_recordsWithoutSections =
                FormEntryRowList::orderedIntersection(m_recordsWithoutSections, matches.flat);
        }
        count = m_recordsWithoutSections.size();
    } else if (const auto search = m_selection ? m_selection->selectedSearch() : nullptr) {
        // 5.1 A saved search: its own list, or the form's records that pass the rules the rule
        // editor applied in its place.
        m_isFavourites = m_isAlerts = false;
        const auto searchForm = search->form();
        const bool ownRules = !m_searchPredicate || m_searchPredicate == search->searchPredicate();
        // As for a form: the first page now, the rest a moment later, unless group summaries
        // need whole sections.
        const int limit = ownRules && m_firstPageOnly && !hasTerm &&
                                  !(m_includeGroupSummaryRows && !m_isHidingSections)
                              ? kFirstRecordsPage
                              : 0;
        auto result =
            ownRules ? queries->searchRecords(*search, m_isHidingSections, limit)
            : searchForm
                ? queries->formRecordsMatching(*searchForm, *m_searchPredicate, m_isHidingSections)
                : FormEntryListQueries::Result{};
        qint64 total = result.flat.size();
        if (limit > 0 && total >= limit) {
            // The search's stored count, which reads no row; unknown, the whole list now.
            const auto stored = queries->searchRecordCount(*search);
            if (!stored)
                result = queries->searchRecords(*search, m_isHidingSections);
            else if (*stored > total)
                restPending = true;
            total = restPending ? *stored : result.flat.size();
        }
        m_sortedFormEntries = result.rows;
        m_recordsWithoutSections = result.flat;
        if (hasTerm && m_selectedForm) {
            const auto matches =
                queries->formRecordsForSearchTerm(*m_selectedForm, m_currentSearchTerm, false);
            m_sortedFormEntries = FormEntryRowList::removingEmptySectionTitles(
                FormEntryRowList::orderedIntersection(m_sortedFormEntries, matches.rows));
            m_recordsWithoutSections =
                FormEntryRowList::orderedIntersection(m_recordsWithoutSections, matches.flat);
            total = m_recordsWithoutSections.size();
        }
        count = total;
        m_fieldsWithoutSections = columnsOf(search->form(), search->documentID());
    } else if (m_selectedForm) {
        // 5.2, 5.3 A plain form, with or without a term, narrowed by the rule editor's rules
        // when it applied some.
        m_isFavourites = m_isAlerts = false;
        if (m_searchPredicate) {
            auto result = queries->formRecordsMatching(*m_selectedForm, *m_searchPredicate,
                                                       m_isHidingSections);
            if (hasTerm) {
                const auto matches = queries->formRecordsForSearchTerm(
                    *m_selectedForm, m_currentSearchTerm, m_isHidingSections);
                result.rows = FormEntryRowList::removingEmptySectionTitles(
                    FormEntryRowList::orderedIntersection(result.rows, matches.rows));
                result.flat = FormEntryRowList::orderedIntersection(result.flat, matches.flat);
            }
            count = result.flat.size();
            m_sortedFormEntries = std::move(result.rows);
            m_recordsWithoutSections = std::move(result.flat);
            m_fieldsWithoutSections = columnsOf(m_selectedForm, QStringLiteral("columns"));
        } else {
        // Group summaries sum whole sections: they need every record.
        const int limit = m_firstPageOnly && !hasTerm &&
                                  !(m_includeGroupSummaryRows && !m_isHidingSections)
                              ? kFirstRecordsPage
                              : 0;
        // A stored record beyond the first page: the page around it is read in place of a
        // first page that would only be replaced by it. The rows are those the first page
        // and then loadRecordsAround would leave.
        std::optional<qint64> aroundTotal;
        if (limit > 0 && !m_firstPageAroundID.isEmpty() &&
            loadRecordsAround(m_firstPageAroundID, limit)) {
            QVError error;
            aroundTotal = m_selectedForm->recordCountFromQuery(&error);
            if (!aroundTotal)
                m_recordsBeforeLoaded = 0;
        }
        if (aroundTotal) {
            // Standing beyond the first page, the record leaves more records to read.
            count = *aroundTotal;
            restPending = true;
            m_fieldsWithoutSections = columnsOf(m_selectedForm, QStringLiteral("columns"));
        } else {
            auto result =
                hasTerm ? queries->formRecordsForSearchTerm(*m_selectedForm, m_currentSearchTerm,
                                                            m_isHidingSections)
                        : queries->formRecords(*m_selectedForm, m_isHidingSections, limit);
            count = result.flat.size();
            if (limit > 0 && count >= limit) {
                // The store's count, which reads no record; unknown, the whole list is read now.
                QVError error;
                const auto total = m_selectedForm->recordCountFromQuery(&error);
                if (!total)
                    result = queries->formRecords(*m_selectedForm, m_isHidingSections);
                else if (*total > count)
                    restPending = true;
                count = restPending ? *total : result.flat.size();
            }
            m_sortedFormEntries = std::move(result.rows);
            m_recordsWithoutSections = std::move(result.flat);
            m_fieldsWithoutSections = columnsOf(m_selectedForm, QStringLiteral("columns"));
        }
        // The whole form listed: its count is the one the sidebar shows beside it, also
        // when records came into the store from elsewhere since it was last counted.
        if (!hasTerm)
            m_selectedForm->setRecordCount(count);
        }
    }
    if (m_includeGroupSummaryRows && !m_isHidingSections && !m_isSearchingAllForms)
        m_sortedFormEntries = withGroupSummaryRows(m_sortedFormEntries);
    if (m_selection)
        m_selection->setRecordCount(count);

    // 6.
    updateRecordCount();
    if (!theTableGrid())
        updateCalculationField();
    if (m_deleteButton)
        m_deleteButton->setEnabled(!m_recordsWithoutSections.isEmpty());
    armRestOfRecords(restPending);
    return m_sortedFormEntries;
}

void FormEntryListViewController::armRestOfRecords(bool pending)
{
    m_restOfRecordsPending = pending;
    // A reading in progress was of the list just replaced.
    m_restReader.reset();
    m_restAppends = false;
    m_restAppendedOnce = false;
    m_restRestarts = 0;
    if (!pending && m_restOfRecordsWatcher) {
        m_restOfRecordsWatcher->deleteLater();
        m_restOfRecordsWatcher = nullptr;
    } else if (pending && !m_restOfRecordsWatcher) {
        m_restOfRecordsWatcher = new RestOfRecordsWatcher(
            this, [this] { return readRestOfRecordsSlice(); }, [this] { loadRestOfRecords(); });
    }
}

void FormEntryListViewController::loadRestOfRecords()
{
    if (!m_restOfRecordsPending) {
        armRestOfRecords(false);
        return;
    }
    // What was read so far is kept; the rest is read now, in one go.
    while (readRestOfRecordsSlice(std::chrono::milliseconds(0))) {
    }
}

bool FormEntryListViewController::readRestOfRecordsSlice(std::chrono::milliseconds budget)
{
    if (!m_restOfRecordsPending)
        return false;
    if (!m_restReader) {
        const auto queries = FormEntryListQueries::shared();
        const auto search = m_selection ? m_selection->selectedSearch() : nullptr;
        m_restReader = search ? queries->searchRecordsReader(search, m_isHidingSections)
                              : queries->formRecordsReader(m_selectedForm, m_isHidingSections);
        if (!m_restReader) {
            reloadWholeList();
            return false;
        }
        // Rows go onto the end of the shown ones only where those are the list's top, and in
        // the grid: a one-column view starts afresh at each reload, which would lose its place.
        m_restAppends = m_recordsBeforeLoaded == 0 && m_presentation &&
                        m_presentation->mode() == FormEntryListPresentation::Mode::Grid;
        m_restAppendedOnce = false;
    }
    if (m_restReader->storeChanged()) {
        // Rows read before a write may be gone or out of place: read from the top again, and
        // let the whole list replace the shown one at the end. A store written again and again
        // meanwhile would never let a reading in slices end: the third time, it is read now.
        m_restReader->restart();
        m_restAppends = false;
        if (++m_restRestarts >= 3)
            budget = std::chrono::milliseconds(0);
    }
    const auto step = m_restReader->readFor(budget);
    if (step == FormEntryListReader::Step::Failed) {
        // Told in the log; the list is read whole instead, as it was before slices.
        m_restReader.reset();
        reloadWholeList();
        return false;
    }
    if (m_restAppends)
        appendRestRead();
    if (step == FormEntryListReader::Step::Done) {
        finishRestOfRecords();
        return false;
    }
    return true;
}

void FormEntryListViewController::appendRestRead()
{
    const auto& read = m_restReader->result();
    const qsizetype shown = m_sortedFormEntries.size();
    if (!m_restAppendedOnce) {
        // The first rows read must be the shown ones (the first page, read before this
        // reading began); else the whole list replaces them at the end. They take the shown
        // ones' place, with room made for the whole list.
        const qsizetype shownFlat = m_recordsWithoutSections.size();
        if (read.rows.size() <= shown || read.flat.size() < shownFlat)
            return;
        if (!std::equal(m_sortedFormEntries.cbegin(), m_sortedFormEntries.cend(), read.rows.cbegin()) ||
            !std::equal(m_recordsWithoutSections.cbegin(), m_recordsWithoutSections.cend(),
                        read.flat.cbegin())) {
            m_restAppends = false;
            return;
        }
        FormEntryListQueries::Result taken = m_restReader->takeRowsSoFar();
        m_sortedFormEntries = std::move(taken.rows);
        m_recordsWithoutSections = std::move(taken.flat);
        m_restAppendedOnce = true;
    } else {
        if (read.rows.isEmpty())
            return;
        FormEntryListQueries::Result taken = m_restReader->takeRowsSoFar();
        m_sortedFormEntries.append(std::move(taken.rows));
        m_recordsWithoutSections.append(std::move(taken.flat));
    }
    if (m_presentation && m_sortedFormEntries.size() > shown)
        m_presentation->reloadDataInsertingRows(shown, m_sortedFormEntries.size() - shown);
}

void FormEntryListViewController::finishRestOfRecords()
{
    // Appending, every row read is in the shown list by now.
    FormEntryListQueries::Result read = m_restReader->takeRowsSoFar();
    const bool inPlace = m_restAppends && m_restAppendedOnce;
    showWholeList(!inPlace, [&] {
        if (!inPlace) {
            m_sortedFormEntries = std::move(read.rows);
            m_recordsWithoutSections = std::move(read.flat);
        }
        m_recordsBeforeLoaded = 0;
        listedWholeRecords();
    });
}

void FormEntryListViewController::reloadWholeList()
{
    showWholeList(true, [this] { refreshFormEntries(); });
}

void FormEntryListViewController::showWholeList(bool replaced, const std::function<void()>& list)
{
    const auto selected = m_selection ? m_selection->selectedFormEntry() : nullptr;
    list();
    if (replaced && m_presentation)
        m_presentation->reloadData();
    if (theTableGrid())
        applyStoredCalculationsRow();
    refreshSectionPopup();
    if (replaced && selected &&
        FormEntryRowList::indexOfRecord(m_recordsWithoutSections, selected->documentID()) >= 0) {
        m_selection->setSelectedFormEntry(selected);
        selectSelectedRecord();
    }
}

void FormEntryListViewController::reloadKeepingShownRecord()
{
    const auto shown = m_selection ? m_selection->selectedFormEntry() : nullptr;
    const QString id = shown ? shown->documentID() : QString();
    // The new order's first screen at once, around the shown record when it stands further
    // down; the rest follows as after opening the form.
    m_firstPageOnly = true;
    m_firstPageAroundID = id;
    refreshFormEntries();
    m_firstPageAroundID.clear();
    m_firstPageOnly = false;
    if (!id.isEmpty() && m_restOfRecordsPending &&
        FormEntryRowList::indexOfRecord(m_recordsWithoutSections, id) < 0 && !loadRecordsAround(id))
        refreshFormEntries();
    keepShownRecordListed(shown);
    invalidateCalculationTexts();
    refreshSectionPopup();
    reloadMarkingRecord(shown);
}

void FormEntryListViewController::keepShownRecordListed(const std::shared_ptr<QVFormEntry>& shown)
{
    // A record the user is working in stays listed while it is shown, also once its values no
    // longer pass the search or the term that lists it (a new record's first typed field):
    // dropped, the list would mark another record while the pane still showed this one, and
    // the next keys typed in the list would go into that other record. It leaves the list
    // when the user lists the records afresh.
    if (!shown || shown->isDocumentDeleted() || !m_selectedForm || !shown->form() ||
        shown->form()->documentID() != m_selectedForm->documentID() || m_isFavourites ||
        m_isAlerts || m_linkedFromField || m_linkedFromFormEntry ||
        FormEntryRowList::indexOfRecord(m_recordsWithoutSections, shown->documentID()) >= 0)
        return;
    m_recordCache.insert(shown);
    insertNewRecordRow(shown->documentID());
    if (m_selection)
        m_selection->setRecordCount(std::max<qint64>(m_selection->recordCount(), 0) + 1);
    updateRecordCount();
    if (m_deleteButton)
        m_deleteButton->setEnabled(true);
}

void FormEntryListViewController::reloadMarkingRecord(const std::shared_ptr<QVFormEntry>& shown)
{
    if (m_presentation) {
        const bool reordering = std::exchange(m_isReorderingRows, true);
        m_presentation->reloadData();
        m_isReorderingRows = reordering;
    }
    // A record no longer listed gives way to the first one, which the pane then shows.
    if (m_selection)
        m_selection->setSelectedFormEntry(shown);
    selectSelectedRecord(-1, false);
}

void FormEntryListViewController::updateRecordCount()
{
    const qint64 count = m_selection ? m_selection->recordCount() : 0;
    QString text;
    bool showHint = false;
    if (count == 1) {
        text = localized("1 record");
    } else if (count < 1) {
        text = localized("no records");
        const auto original = m_selection ? m_selection->originalSelectedForm() : nullptr;
        showHint = !isPseudoFormLoading(original, RLN::favouritesID) && !isPseudoFormLoading(original, RLN::alertsID);
    } else {
        text = localized("%i records");
        text.replace(QStringLiteral("%i"), localizedCount(count));
    }
    if (m_addRecordHelpText)
        m_addRecordHelpText->setVisible(showHint);
    if (m_recordsCountTextField) {
        m_recordsCountTextField->setText(text);
        // At least as wide as "no records" and "1 record", the texts a chosen day of a calendar
        // or an area of a map switches between: a list beside them would otherwise widen when
        // its day empties and narrow the pane beside it. A longer count still gets its room.
        const QFontMetrics metrics = m_recordsCountTextField->fontMetrics();
        int width = metrics.horizontalAdvance(text);
        for (const QString& steady : {localized("no records"), localized("1 record")})
            width = std::max(width, metrics.horizontalAdvance(steady));
        m_recordsCountTextField->setMinimumWidth(width + 4);
    }
}

QString FormEntryListViewController::windowTitleForDocumentDisplayName(const QString&) const
{
    const auto document = databaseDocument();
    // The name as the browser lists it: a slash the user typed is a colon on disk.
    const QString name = document ? document->displayName() : QString();
    const auto search = m_selection ? m_selection->selectedSearch() : nullptr;
    const auto form = m_selection ? m_selection->selectedForm() : nullptr;
    if (search && !search->name().isEmpty())
        return name + QStringLiteral(" - %1").arg(search->name());
    if (form && !form->name().isEmpty())
        return name + QStringLiteral(" - %1").arg(form->name());
    return name;
}

void FormEntryListViewController::formStructureChanged()
{
    m_formStructureChanged = true;
    formSelectionChanged(nullptr);
}

void FormEntryListViewController::refreshFromFormUpdate()
{
    formStructureChanged();
    selectSelectedRecord();
}

void FormEntryListViewController::showAlertsRecord(const std::shared_ptr<QVFormEntry>& record)
{
    if (!m_selection || !record)
        return;
    m_selection->setSelectedFormEntry(record);
    selectSelectedRecord();
    // The record's alert count stays as its alerts are: it counts the alerts still on, which
    // is what the Alerts list and its badge show. Seeing the record switches off the alerts
    // whose time has passed (the record pane did so just now), and the badge is told.
    qv::NotificationCenter::defaultCenter().post(QVMainWindowNotifications::alertsUpdated,
                                                 mainWindowControllerObject());
}

std::shared_ptr<QVFormEntry> FormEntryListViewController::recordAtRow(qsizetype row)
{
    if (row < 0 || row >= m_sortedFormEntries.size() || !m_sortedFormEntries[row].isRecord())
        return nullptr;
    return m_recordCache.recordForID(m_sortedFormEntries[row].text);
}
