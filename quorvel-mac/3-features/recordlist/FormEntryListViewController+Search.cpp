/*
 * Drives a record list's searches, its record picker and its moves between linked lists. A search
 * stores its term or rules first, then reads rows into m_sortedFormEntries, which can also hold
 * section titles, and m_recordsWithoutSections, from which the hit count and the first record
 * come, and then reloads the view. Picking sets m_isSelectingRecords until the chosen records are
 * copied or linked. Linked lists are levels on the document's selection stack: the list adopts the
 * top selection before it reads rows. Throughout, the list's own fields and m_selection carry the
 * same term and form, so they are changed together.
 */
#include "recordlist/FormEntryListViewController.h"

#include "base/QVDatabaseDocument.h"
#include "base/QVSelection.h"
#include "base/QVStack.h"
#include "grid/SGTableGrid.h"
#include "model/QVField.h"
#include "model/QVForm.h"
#include "model/QVFormEntry.h"
#include "model/QVLinkRecord.h"
#include "model/QVSearch.h"
#include "recordlist/FormEntryListQueries.h"
#include "recordlist/RecordListNotifications.h"

#include "docstore/Database.h"
#include "docstore/Query.h"
#include "docstore/model/ModelFactory.h"
#include "foundation/Localization.h"
#include "foundation/QVError.h"
#include "foundation/Scheduler.h"

#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QWidget>

#include <chrono>

namespace RLN = RecordListNotifications;
using qv::localized;
using namespace std::chrono_literals;

namespace {

// A term of spaces counts as blank: "  " trims to "".
bool isBlank(const QString& term)
{
    return term.trimmed().isEmpty();
}

// False for no form. searchAllForms uses it to keep the add-record help hidden when an empty
// search began in favourites or alerts.
bool isPseudoSearch(const std::shared_ptr<QVForm>& form)
{
    return form && (form->documentID() == RLN::favouritesID || form->documentID() == RLN::alertsID);
}

// The search field's text: the field itself (its "text" property) or a plain text.
QString termFromUserInfo(const QVariantMap& userInfo)
{
    const QVariant field = userInfo.value(RLN::searchFieldKey);
    // A missing key, or a null object, falls through to toString() and gives an empty term, which
    // callers treat as blank.
    if (field.canConvert<QObject*>())
        if (QObject* object = field.value<QObject*>())
            return object->property("text").toString();
    return field.toString();
}

// The links of `field` on `form` that name `record` on either side; *ok false when they
// could not be read.
QList<std::shared_ptr<QVLinkRecord>> linksJoining(QVDatabaseDocument& document,
                                                  const std::shared_ptr<QVForm>& form,
                                                  const std::shared_ptr<QVFormEntry>& record,
                                                  const std::shared_ptr<QVField>& field,
                                                  bool* ok)
{
    QVError error;
    // The error stays local; a caller learns of a failed read only through *ok, so an empty result
    // alone does not mean that there are no links.
    auto links = document.linksForForm(form, record, field, &error);
    *ok = !error.isSet();
    return links;
}

void setOn(QPushButton* button, bool on)
{
    if (button) {
        // Qt ignores setChecked() on a button that is not checkable, so this has to come first.
        button->setCheckable(true);
        button->setChecked(on);
    }
}

} // namespace

// --- Quick search ---

void FormEntryListViewController::searchTextChanged(const qv::Notification& notification)
{
    // Typed text replaces a search by rules, so the old rules must be gone before the rows are
    // read.
    m_searchPredicate.reset();
    const QString term = termFromUserInfo(notification.userInfo);
    m_currentSearchTerm = term;
    if (m_selection)
        m_selection->setCurrentSearchTerm(term);
    // With the scope bar shown above, the list leaves its own scope buttons and form name as they
    // are.
    if (!m_scopeBarShownAbove) {
        if (m_searchAllButton)
            m_searchAllButton->show();
        if (m_scopeButtonsCenteringView)
            m_scopeButtonsCenteringView->show();
        if (m_formNameTextField)
            m_formNameTextField->hide();
        if (m_searchSelectedFormButton)
            m_searchSelectedFormButton->setFlat(false);
    }
    // A blank term takes the one-form path even while m_isSearchingAllForms is set. This method
    // does not clear the flag, so the next real term can search all forms again.
    if (m_isSearchingAllForms && !isBlank(term))
        searchAllForms();
    else
        searchForm(term);
}

void FormEntryListViewController::searchForm(const QString& term)
{
    // With a saved search selected the term is not stored here; the callers in this file have
    // already put it in m_currentSearchTerm. They may pass that very member, and assigning a
    // QString to itself is harmless.
    if (m_selection && !m_selection->selectedSearch()) {
        m_currentSearchTerm = term;
        m_selection->setCurrentSearchTerm(term);
    }
    refreshFormEntries();
    reloadListView();
    setOn(m_searchAllButton, false);
    setOn(m_searchSelectedFormButton, true);
    refreshSectionPopup();
    if (!m_selection)
        return;
    // The first hit becomes the selected record, and no hits clear the selection. The ID is taken
    // from the list without sections, because the first row of the other list can be a title.
    m_selection->setSelectedFormEntry(m_recordsWithoutSections.isEmpty()
                                          ? nullptr
                                          : m_recordCache.recordForID(
                                                m_recordsWithoutSections.first().text));
    selectSelectedRecord();
}

void FormEntryListViewController::searchAllForms(const qv::Notification&)
{
    // Heights cached for the rows shown until now must not be applied to the hits, which are
    // different rows.
    m_cachedRowHeights.clear();
    m_isSearchingAllForms = true;
    if (m_addRecordHelpText)
        m_addRecordHelpText->hide();
    // This call also reloads the view, so no separate reload follows before the selection is
    // restored.
    allFormEntriesForSearchTerm(m_currentSearchTerm);
    selectSelectedRecord();
    setOn(m_searchSelectedFormButton, false);
    setOn(m_searchAllButton, true);

    const qint64 hits = m_recordsWithoutSections.size();
    if (m_selection)
        m_selection->setRecordCount(hits);
    const auto original = m_selection ? m_selection->originalSelectedForm() : nullptr;
    updateRecordCount();
    // The help appears only for zero hits outside picking and outside favourites and alerts. The
    // form tested is the one selected originally, not one the search may have moved to.
    if (m_addRecordHelpText)
        m_addRecordHelpText->setVisible(hits == 0 && !m_isSelectingRecords && !isPseudoSearch(original));
    refreshSectionPopup();
}

void FormEntryListViewController::searchAllFormsAction()
{
    searchAllForms();
}

void FormEntryListViewController::searchSelectedFormAction()
{
    // Cleared before the search so that the rows are read for the selected form alone. The term
    // and any rules stay in force.
    m_isSearchingAllForms = false;
    searchForm(m_currentSearchTerm);
}

// Searches the selected form by the rules in the notification or, without rules, by its term. With
// rules the current term is left alone; without them a missing term becomes an empty one.
void FormEntryListViewController::searchSelectedForm(const qv::Notification& notification)
{
    m_isSearchingAllForms = false;
    const QVariant rules = notification.userInfo.value(RLN::searchPredicateKey);
    m_searchPredicate = rules.canConvert<QVPredicate>()
                            ? std::optional<QVPredicate>(rules.value<QVPredicate>())
                            : std::nullopt;
    if (!m_searchPredicate) {
        m_currentSearchTerm = notification.userInfo.value(RLN::searchTermKey).toString();
        if (m_selection)
            m_selection->setCurrentSearchTerm(m_currentSearchTerm);
    }
    searchForm(m_currentSearchTerm);
}

// Undoes what searchTextChanged set up: rules, term, scope and buttons are reset first, because
// formSelectionChanged at the end rebuilds the list from that state.
void FormEntryListViewController::searchTextCleared()
{
    m_searchPredicate.reset();
    m_currentSearchTerm.clear();
    m_isSearchingAllForms = false;
    if (m_searchAllButton)
        m_searchAllButton->hide();
    if (m_scopeButtonsCenteringView)
        m_scopeButtonsCenteringView->hide();
    if (m_formNameTextField)
        m_formNameTextField->show();
    setOn(m_searchSelectedFormButton, false);
    if (m_searchSelectedFormButton)
        m_searchSelectedFormButton->setFlat(true);
    if (!m_selection)
        return;
    m_selection->setCurrentSearchTerm({});
    // The selection may have moved to another form during the search. The original form goes back
    // into both the selection and m_selectedForm, so that the two agree when the list is rebuilt.
    if (const auto original = m_selection->originalSelectedForm()) {
        m_selection->setSelectedForm(original);
        m_selectedForm = original;
    }
    formSelectionChanged(m_selection);
}

// Filters the list without moving the selected record or storing the term in m_selection. A blank
// term changes nothing, except in a picker, where it brings back the unfiltered list.
void FormEntryListViewController::searchDatabase(const QString& term)
{
    if (!isBlank(term)) {
        m_currentSearchTerm = term;
        refreshFormEntries();
        reloadListView();
        if (m_selection)
            m_selection->setRecordCount(m_recordsWithoutSections.size());
        updateRecordCount();
        if (!theTableGrid())
            updateCalculationField();
    } else if (m_isSelectingRecords) {
        m_currentSearchTerm.clear();
        refreshFormEntries();
        reloadListView();
    }
}

// Reads the rows for one form but does not reload the view; that is left to the caller. The
// returned reference is to m_sortedFormEntries, so the next read changes what it shows.
const FormEntryRows& FormEntryListViewController::formEntriesForSearchTerm(const QString& term)
{
    const auto form = m_selection ? m_selection->selectedForm() : m_selectedForm;
    FormEntryListQueries::Result result;
    // Without a form the result stays empty, and the assignments below then empty the list instead
    // of keeping the previous form's rows.
    if (form)
        result = FormEntryListQueries::shared()->formRecordsForSearchTerm(*form, term,
                                                                          m_isHidingSections);
    m_sortedFormEntries = result.rows;
    m_recordsWithoutSections = result.flat;
    m_recordsBeforeLoaded = 0;
    // A picker never offers, as a link back, the record its parent record was reached from.
    if (m_isSelectingRecords && m_linkedFromFormEntry && m_linkedFromField)
        if (const auto from = m_linkedFromFormEntry->linkFromFormEntry()) {
            // Removing the record can leave its section title with nothing under it, so empty
            // titles are dropped afterwards, not before. The list without sections needs only the
            // record removed.
            const FormEntryRows excluded{FormEntryRow::record(from->documentID())};
            m_sortedFormEntries = FormEntryRowList::removingEmptySectionTitles(
                FormEntryRowList::without(m_sortedFormEntries, excluded));
            m_recordsWithoutSections = FormEntryRowList::without(m_recordsWithoutSections, excluded);
        }
    return m_sortedFormEntries;
}

// The counterpart of formEntriesForSearchTerm for all forms; unlike that method it reloads the
// view itself. Without a document the list becomes empty.
const FormEntryRows& FormEntryListViewController::allFormEntriesForSearchTerm(const QString& term)
{
    FormEntryListQueries::Result result;
    if (const auto document = databaseDocument())
        result = FormEntryListQueries::shared()->allFormsRecordsForSearchTerm(*document, term);
    m_sortedFormEntries = result.rows;
    m_recordsWithoutSections = result.flat;
    m_recordsBeforeLoaded = 0;
    reloadListView();
    return m_sortedFormEntries;
}

// --- Record picking ---

void FormEntryListViewController::showPickerBar()
{
    if (!m_selectRecordsView)
        return;
    // The picker's bar takes the whole bottom bar: a picker deletes, adds and rearranges
    // nothing, and it fits the narrow pop-up it is shown in.
    if (QWidget* bottom = m_selectRecordsView->parentWidget())
        for (QWidget* child : bottom->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
            if (child != m_selectRecordsView)
                child->hide();
    m_selectRecordsView->show();
}

void FormEntryListViewController::showLinkableRecords()
{
    // Set before the rows are read, because formEntriesForSearchTerm checks it when deciding
    // whether to leave a record out.
    m_isSelectingRecords = true;
    if (m_addButton)
        m_addButton->hide();
    showPickerBar();
    if (m_selectRecordsButton)
        m_selectRecordsButton->show();
    refreshFormEntries();
    reloadListView();
    refreshSectionPopup();
    // Runs after the reload, so that picking starts with no row selected and the button reading
    // zero.
    selectNoRecordsAction();
    if (m_addRecordHelpText)
        m_addRecordHelpText->hide();
}

void FormEntryListViewController::selectAllRecordsAction()
{
    // Every row of whichever presentation shows the list (the grid, the single-column list);
    // the button then counts the records among the rows actually selected.
    if (m_presentation)
        m_presentation->selectAllRows();
    // Selecting all rows takes in section titles too. With 2 titles and 5 records selected, only
    // the 5 records are counted.
    qsizetype selected = 0;
    if (m_presentation)
        for (const qsizetype row : m_presentation->selectedRows().toList())
            if (row >= 0 && row < m_sortedFormEntries.size() && m_sortedFormEntries[row].isRecord())
                ++selected;
    // The placeholder is part of the localized key and is replaced after the lookup, so a
    // translation can put the number where it likes: 5 records give "Select (5)" in English.
    if (m_selectRecordsButton)
        m_selectRecordsButton->setText(localized("Select (%ld)").replace(
            QStringLiteral("%ld"), QString::number(selected)));
}

void FormEntryListViewController::selectNoRecordsAction()
{
    if (m_presentation)
        m_presentation->clearSelection();
    if (m_selectRecordsButton)
        m_selectRecordsButton->setText(
            localized("Select (%ld)").replace(QStringLiteral("%ld"), QStringLiteral("0")));
}

// Copies or links the picked records and ends picking. It returns false when no record is picked
// or the links could not be saved; the list then stays in picking mode and the delegate is not
// told.
bool FormEntryListViewController::selectRecordsAction()
{
    const qv::IndexSet rows = selectedRowsOfList();
    if (rows.isEmpty())
        return false;
    QList<std::shared_ptr<QVFormEntry>> chosen;
    // Rows that yield no record are skipped, so a selection made up only of such rows ends at the
    // empty check below.
    for (const qsizetype row : rows.toList())
        if (auto record = recordAtRow(row))
            chosen.append(record);
    if (chosen.isEmpty())
        return false;

    const auto document = databaseDocument();
    const auto database = document ? document->currentDatabase() : nullptr;
    const auto factory = document ? document->modelFactory() : nullptr;
    bool postSelectedLinked = false;

    if (m_isCopyingRecords) {
        if (m_tableField && m_tableFieldRecord)
            m_tableField->copyRecords(chosen, m_tableFieldRecord);
    } else if (m_linkedFromField && m_linkedFromFormEntry && database && factory) {
        const auto L = m_linkedFromField;
        const auto P = m_linkedFromFormEntry;
        const auto F = m_selection && m_selection->selectedForm() ? m_selection->selectedForm()
                                                                  : m_selectedForm;
        // A "from_form" field shows a link from its far end. The link itself belongs to the field
        // it points to, so new links run from the chosen record to P; otherwise they run from P to
        // each chosen record.
        const bool reverse = L->fieldType() == u"from_form";
        const auto forward = reverse ? L->linkToField() : L;
        QList<std::shared_ptr<QVLinkRecord>> made;
        QVError error;
        // Old links go and new ones come in one transaction: a failure keeps the old links.
        const auto dropLinks = [&](const std::shared_ptr<QVForm>& form,
                                   const std::shared_ptr<QVFormEntry>& record) {
            // Stays false unless the links were read. A failed read therefore fails the
            // transaction instead of passing for a record without links.
            bool read = false;
            for (const auto& link : linksJoining(*document, form, record, forward, &read))
                if (link && !link->deleteFromDatabase(&error))
                    return false;
            return read;
        };
        const auto addLink = [&](const std::shared_ptr<QVForm>& form,
                                 const std::shared_ptr<QVFormEntry>& from,
                                 const std::shared_ptr<QVFormEntry>& to) {
            auto link = QVLinkRecord::create(*factory, form, forward, from, to, &error);
            // Kept so that a failed transaction can discard each link created so far.
            if (link)
                made.append(link);
            return bool(link);
        };
        const bool reverseToMany = reverse && forward && forward->linkToFormType() == u"toMany";
        const bool saved = database->inTransaction(
            [&] {
                if (reverseToMany) {
                    // A record has one parent through a to-many link: the first choice
                    // replaces the parent's current link.
                    if (!dropLinks(F, P) || !addLink(F, chosen.first(), P))
                        return false;
                } else {
                    // For a to-many link each chosen record first loses its current parent, then
                    // gets P. Choosing two records that belong to another parent moves both to P.
                    // Other link types keep their existing links and gain the new ones.
                    for (const auto& R : chosen) {
                        if (reverse) {
                            if (!addLink(F, R, P))
                                return false;
                        } else {
                            if (L->linkToFormType() == u"toMany" && !dropLinks(P->form(), R))
                                return false;
                            if (!addLink(P->form(), P, R))
                                return false;
                        }
                    }
                }
                // Saving comes last, once the old links are deleted and the new ones created, and
                // its result decides whether the transaction succeeds.
                return QVBaseModel::saveAllModelsInDatabase(database, &error);
            },
            &error);
        if (!saved) {
            // The new links exist in memory although the transaction failed; their changes are
            // dropped so that they do not linger as unsaved edits.
            for (const auto& link : made)
                link->discardChanges();
            reportFailure(localized("The records could not be linked."), error);
            return false;
        }
        // The linked records P holds for this field predate the new links, so they are dropped
        // before the list reloads.
        P->removeLinkedRecordsForFieldID(L->documentID());
        postSelectedLinked = reverseToMany;
    }

    reloadListView();
    m_isSelectingRecords = false;
    if (const auto d = m_delegate.lock())
        d->didSelectRecords();
    auto& center = qv::NotificationCenter::defaultCenter();
    if (postSelectedLinked) {
        // Posted from a later turn of the event loop, after the delegate and the
        // numberValueChanged observers have run. The weak pointer means that a list closed
        // meanwhile posts nothing.
        const std::weak_ptr<FormEntryListViewController> weak = weak_from_this();
        qv::after(0ms, weak, [weak] {
            if (auto list = weak.lock())
                qv::NotificationCenter::defaultCenter().post(RLN::selectedLinkedRecord,
                                                             list->databaseDocument().get());
        });
    }
    center.post(RLN::numberValueChanged, document.get());
    return true;
}

// --- Linked lists ---

void FormEntryListViewController::takeSelectionFromStackTop(const std::shared_ptr<QVSelection>& top)
{
    // Needs both the old and the new selection, so it runs before m_selection is overwritten.
    if (top != m_selection)
        moveSelectionRegistrations(m_selection, top);
    // These four fields describe one stack level and change together; a null top clears them all.
    m_selection = top;
    m_selectedForm = top ? top->selectedForm() : nullptr;
    m_linkedFromField = top ? top->linkFromField() : nullptr;
    m_linkedFromFormEntry = top ? top->linkFromFormEntry() : nullptr;
}

void FormEntryListViewController::showLinkedRecords(const qv::Notification&)
{
    const auto document = databaseDocument();
    const auto top = document ? document->selectionStack()->lastObject() : nullptr;
    if (!top)
        return;
    takeSelectionFromStackTop(top);
    // Observers receive a copy, so the comparison below can tell whether one of them has already
    // given this list the announced selection.
    const auto announced = top->copy();
    qv::NotificationCenter::defaultCenter().post(RLN::formSelectionDidChange,
                                                 mainWindowControllerObject(),
                                                 {{RLN::selectionKey, QVariant::fromValue(announced)}});
    // The workspace showing this list reloads it for the selection just announced (the list
    // then holds that copy); reading the linked records a second time would double the cost.
    if (m_selection == announced)
        return;
    refreshFormEntries();
    reloadListView();
    selectSelectedRecord();
    refreshSectionPopup();
    m_cachedRowHeights.clear();
}

// Opens the linked list on top of the stack and adds a record to it. The rows are read before
// addRecord, so the new record joins the linked list rather than the previous one, and the
// selection is announced only afterwards.
void FormEntryListViewController::addLinkedRecord(const qv::Notification&)
{
    const auto document = databaseDocument();
    const auto top = document ? document->selectionStack()->lastObject() : nullptr;
    if (!top)
        return;
    takeSelectionFromStackTop(top);
    refreshFormEntries();
    reloadListView();
    addRecord();
    refreshSectionPopup();
    auto& center = qv::NotificationCenter::defaultCenter();
    center.post(RLN::formSelectionDidChange, mainWindowControllerObject(),
                {{RLN::selectionKey, QVariant::fromValue(m_selection)}});
    center.post(RLN::showBackButton, this);
    m_cachedRowHeights.clear();
}

void FormEntryListViewController::backOneForm()
{
    const auto document = databaseDocument();
    const auto stack = document ? document->selectionStack() : nullptr;
    // The bottom selection is the sidebar's: going below it would leave the list with none.
    if (!stack || stack->count() < 2)
        return;
    stack->pop();
    const auto top = stack->lastObject();
    takeSelectionFromStackTop(top);
    // Read before the notification and put back after it, since observers reacting to the form
    // change may select another record in the same selection.
    const auto remembered = top->selectedFormEntry();
    qv::NotificationCenter::defaultCenter().post(
        RLN::formSelectionDidChange, mainWindowControllerObject(),
        {{RLN::backOneFormKey, true}, {RLN::selectionKey, QVariant::fromValue(top)}});
    top->setSelectedFormEntry(remembered);
    refreshFormEntries();
    reloadListView();
    selectSelectedRecord();
    refreshSectionPopup();
}

void FormEntryListViewController::handleBackOneFormNotification()
{
    backOneForm();
}

void FormEntryListViewController::switchFormAction(qsizetype index)
{
    const auto document = databaseDocument();
    const auto stack = document ? document->selectionStack() : nullptr;
    // Item 0 is the pop-up's title, not a level.
    if (!stack || index < 1 || index > stack->count())
        return;
    // Menu items count from 1 and stack levels from 0. With three levels, item 1 pops back to the
    // bottom one, while item 3 is the current top and pops nothing.
    const auto top = stack->popToObjectAtIndex(index - 1);
    if (!top)
        return;
    takeSelectionFromStackTop(top);
    refreshFormEntries();
    reloadListView();
    selectSelectedRecord();
    refreshSectionPopup();
}
