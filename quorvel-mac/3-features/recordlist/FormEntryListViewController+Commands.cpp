/*
 * Carries out the record list's commands: recolouring and e-mailing the selected records, filling
 * grid cells, toggling the side panes, and deciding which menu commands are enabled. Commands
 * arrive as selector-like strings; validateCommand claims an identifier and sets its enabled
 * state, while performCommand maps it to a method. Both work on the current presentation, so many
 * branches first ask whether a table grid exists and otherwise fall back to the rows selected in
 * the list. Pane changes are posted as notifications with the main window controller as the
 * object, not made here directly.
 */
#include "recordlist/FormEntryListViewController.h"

#include <QtPrintSupport/QPrinterInfo>

#include "base/AlertPresenter.h"
#include "base/QVDatabaseDocument.h"
#include "base/QVSelection.h"
#include "base/QVStack.h"
#include "grid/SGTableGrid.h"
#include "model/QVField.h"
#include "model/QVForm.h"
#include "model/QVFormEntry.h"
#include "recordlist/RecordListNotifications.h"

#include "docstore/Database.h"
#include "foundation/Localization.h"
#include "foundation/QVError.h"
#include "foundation/Workspace.h"

#include <QtCore/QDebug>
#include <QtCore/QUrl>
#include <QtCore/QUrlQuery>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QWidget>

namespace RLN = RecordListNotifications;
using qv::localized;

namespace {

// Tells the favourites and alerts lists apart from ordinary forms by document identifier. A null
// form counts as ordinary, so callers that need a form must test for one themselves.
bool isPseudo(const std::shared_ptr<QVForm>& form)
{
    return form && (form->documentID() == RLN::favouritesID || form->documentID() == RLN::alertsID);
}

} // namespace

// --- Colour ---

void FormEntryListViewController::recordColourChanged(const qv::Notification& notification)
{
    // A notification without the colour key is ignored entirely, which differs from the value
    // "clear": that one removes the colour from the selected records.
    if (!notification.userInfo.contains(RLN::colourKey))
        return;
    const QString colour = notification.userInfo.value(RLN::colourKey).toString();
    // The selection is read once, before anything changes, and its first row is kept in
    // m_firstSelectedRow ahead of the reload at the end. With rows 4, 5 and 9 selected, the stored
    // value is 4; with nothing selected the old value stays.
    const qv::IndexSet rows = selectedRowsOfList();
    if (!rows.isEmpty())
        m_firstSelectedRow = rows.firstIndex();
    for (const qsizetype row : rows.toList()) {
        // A selected row need not stand for a record; such rows are skipped and the rest are still
        // coloured.
        const auto record = recordAtRow(row);
        if (!record)
            continue;
        // Clearing stores an invalid QVariant under the key, so the property ends up without a
        // value instead of holding the text "clear".
        if (colour == u"clear")
            record->setValueForKey(QStringLiteral("recordColourHex"), QVariant());
        else
            record->setRecordColourHex(colour);
    }
    // The setters above change the models only; this single call writes them together after the
    // loop. A failed save is logged and the list is reloaded all the same.
    const auto document = databaseDocument();
    QVError error;
    if (document && !QVBaseModel::saveAllModelsInDatabase(document->currentDatabase(), &error))
        qWarning().noquote() << "Record list: the record colours were not saved:"
                             << error.description();
    reloadListView();
}

// --- E-mail ---

void FormEntryListViewController::gatherEmails(QStringList& emails,
                                               const std::shared_ptr<QVField>& field,
                                               const qv::IndexSet& rows)
{
    // Callers may pass whatever field a column maps to, including none: anything but an e-mail
    // field adds nothing. Results are appended, so one list can collect several columns, and an
    // address that occurs twice is kept twice.
    if (!field || field->fieldType() != u"email")
        return;
    for (const qsizetype row : rows.toList()) {
        const auto record = recordAtRow(row);
        if (!record)
            continue;
        const QVariant value = record->valueForField(field);
        if (value.isValid() && !value.isNull())
            emails.append(value.toString());
    }
}

// Builds a link with an empty path: the recipients travel in the query under the given header
// name, so "to" is handled exactly like "cc" and "bcc". A subject of "Q & A" is encoded as
// Q%20%26%20A, which keeps its ampersand from starting a new query item.
QUrl FormEntryListViewController::mailtoURL(const QString& subject, const QString& header,
                                            const QStringList& emails)
{
    // Every part is percent-encoded: an address holding "&", "?", "=" or a space must neither
    // add a header nor break the link.
    const auto encoded = [](const QString& text, const QByteArray& keep = {}) {
        return QString::fromLatin1(QUrl::toPercentEncoding(text, keep));
    };
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("subject"), encoded(subject));
    // Comma and @ are exempted from encoding here because the comma separates the joined
    // recipients and @ belongs to each address.
    query.addQueryItem(encoded(header), encoded(emails.join(QLatin1Char(',')), ",@"));
    QUrl url;
    url.setScheme(QStringLiteral("mailto"));
    url.setQuery(query);
    return url;
}

void FormEntryListViewController::sendEmailToAddresses()
{
    QStringList emails;
    // With a grid, the addresses come from the crossing of selected columns and selected rows, so
    // an e-mail column outside the selection contributes nothing. Without a grid there are no
    // columns to choose, and each e-mail field of the form is read for the selected rows.
    if (auto* grid = theTableGrid()) {
        const qv::IndexSet rows = grid->selectedRowIndexes();
        for (const qsizetype column : grid->selectedColumnIndexes().toList())
            gatherEmails(emails, columnField(column), rows);
    } else if (const auto form = m_selection ? m_selection->selectedForm() : m_selectedForm) {
        const qv::IndexSet rows = selectedRowsOfList();
        for (const auto& field : form->fieldsForType(QStringLiteral("email")))
            gatherEmails(emails, field, rows);
    }
    const QString subject = m_selectedForm ? m_selectedForm->name() : QString();

    AlertRequest request;
    request.style = AlertRequest::Informational;
    request.messageText =
        localized("Choose which field you would like to put the selected email addresses into.");
    // The button order must match the headers array in the handler below, which is indexed by
    // button position.
    request.buttons = {localized("Bcc:"), localized("Cc:"), localized("To:"), localized("Cancel")};
    request.sheetParent = isViewLoaded() ? view()->window() : nullptr;
    // The handler captures the addresses and subject by value and does not capture the list, so it
    // needs neither this call's locals nor the controller when the answer comes.
    AlertPresenter::shared()->present(request, [emails, subject](const AlertResponse& response) {
        static const char* const headers[] = {"bcc", "cc", "to"};
        const int index = response.response - kAlertFirstButtonReturn;
        // Buttons count from kAlertFirstButtonReturn: Bcc gives 0, Cc 1, To 2. Cancel gives 3 and
        // leaves here, as does a response below the first button.
        if (index < 0 || index > 2)
            return;
        const QUrl url = mailtoURL(subject, QString::fromLatin1(headers[index]), emails);
        if (url.isValid())
            qv::Workspace::shared()->openURL(url);
    });
}

// --- Fill and panes ---

void FormEntryListViewController::fillDown()
{
    if (auto* grid = theTableGrid())
        grid->fillDown();
}

void FormEntryListViewController::fillUp()
{
    if (auto* grid = theTableGrid())
        grid->fillUp();
}

void FormEntryListViewController::collapseOrExpandView()
{
    qv::NotificationCenter::defaultCenter().post(RLN::expandOrCollapseDetailSplitView,
                                                 mainWindowControllerObject());
}

void FormEntryListViewController::expandSourceList()
{
    // The button and its leading offset are updated before the notification goes out, so observers
    // that respond to it find the expanded state already in place.
    handleSplitViewExpand();
    qv::NotificationCenter::defaultCenter().post(RLN::expandOrCollapseMainSplitView,
                                                 mainWindowControllerObject());
}

// Counterpart of handleSplitViewExpand: it shows the button and sets the offset that the other
// hides and resets. Both must skip the same case, the column table with a live grid, or the pair
// would fall out of step.
void FormEntryListViewController::handleSplitViewCollapse()
{
    if (m_showColumnTableView && theTableGrid())
        return;
    if (m_expandSourceListButton)
        m_expandSourceListButton->show();
    m_showFormsButtonLeading = 8;
}

void FormEntryListViewController::handleSplitViewExpand()
{
    if (m_showColumnTableView && theTableGrid())
        return;
    if (m_expandSourceListButton)
        m_expandSourceListButton->hide();
    m_showFormsButtonLeading = -28;
}

// --- Validation ---

namespace {

// The set of identifiers that validateCommand claims. A new command needs an entry here as well as
// a branch in performCommand; without the entry validation returns false before any rule is tried.
const QStringList& listCommands()
{
    static const QStringList commands = {
        QStringLiteral("fillDown:"),        QStringLiteral("fillUp:"),
        QStringLiteral("sendEmailToAddresses:"), QStringLiteral("addRecord:"),
        QStringLiteral("deleteRecord"),     QStringLiteral("delete:"),
        QStringLiteral("deleteRecord:"),    QStringLiteral("duplicateRecord:"),
        QStringLiteral("printRecord:"),     QStringLiteral("nextRecord:"),
        QStringLiteral("previousRecord:"),  QStringLiteral("firstRecord:"),
        QStringLiteral("lastRecord:"),      QStringLiteral("backOneForm:"),
        QStringLiteral("toggleCalculations:"), QStringLiteral("editForm:"),
        QStringLiteral("duplicateForm:"),   QStringLiteral("deleteForm:"),
        QStringLiteral("collapseOrExpandView:"), QStringLiteral("expandSourceList:"),
        QStringLiteral("selectRecordsAction:"), QStringLiteral("selectAllRecordsAction:"),
        QStringLiteral("selectNoRecordsAction:"), QStringLiteral("searchAllFormsAction:"),
        QStringLiteral("searchSelectedFormAction:"), QStringLiteral("cellPopupMenuItemSelected:"),
        QStringLiteral("pageSetup:"),
    };
    return commands;
}

} // namespace

// The return value says whether the list knows the command, not whether it may run: a disabled
// command still returns true, with state.enabled set to false. For an unknown identifier the state
// is left untouched. Rules are tried in order and the first that settles the command returns, so
// their sequence matters.
bool FormEntryListViewController::validateCommand(const QString& id, CommandState& state)
{
    if (!listCommands().contains(id))
        return false;
    SGTableGrid* grid = theTableGrid();
    const auto original = m_selection ? m_selection->originalSelectedForm() : nullptr;
    state.enabled = true;

    // 1.
    if ((id == u"fillDown:" || id == u"fillUp:") && !grid) {
        state.enabled = false;
        return true;
    }
    // 2. Only while an e-mail column is part of the selection.
    if (id == u"sendEmailToAddresses:" && grid) {
        bool email = false;
        for (const qsizetype column : grid->selectedColumnIndexes().toList()) {
            const auto field = columnField(column);
            email = email || (field && field->fieldType() == u"email");
        }
        state.enabled = email;
        return true;
    }
    // 3.
    if (id == u"addRecord:") {
        // With no original form selected isPseudo is false, so adding stays enabled; favourites
        // and alerts disable it.
        state.enabled = !isPseudo(original);
        return true;
    }
    // 4. The photo grid (neither grid nor table) with nothing selected.
    static const QStringList needSelection = {
        QStringLiteral("deleteRecord"),   QStringLiteral("delete:"),
        QStringLiteral("deleteRecord:"),  QStringLiteral("duplicateRecord:"),
        QStringLiteral("printRecord:"),   QStringLiteral("nextRecord:"),
        QStringLiteral("previousRecord:"), QStringLiteral("firstRecord:"),
        QStringLiteral("lastRecord:"),    QStringLiteral("sendEmailToAddresses:"),
        QStringLiteral("backOneForm:"),
    };
    // Print prints the list, a selection or none: only the photo grid needs a chosen item.
    const bool photoGrid =
        m_presentation && m_presentation->mode() == FormEntryListPresentation::Mode::Photo;
    // Runs before the rule for going back, so in this state "backOneForm:" is disabled even when
    // the stack holds earlier forms. Printing is exempt unless the presentation is in photo mode.
    if (!grid && !aTableView() && selectedRowsOfList().isEmpty() && needSelection.contains(id) &&
        (photoGrid || id != u"printRecord:")) {
        state.enabled = false;
        return true;
    }
    // The page set-up dialog works only with a printer of the printing system.
    if (id == u"pageSetup:") {
        state.enabled = !QPrinterInfo::availablePrinterNames().isEmpty();
        if (!state.enabled)
            state.reason = localized("No printer is set up; choose the paper in the print panel.");
        return true;
    }
    // 5.
    if (id == u"backOneForm:") {
        const auto document = databaseDocument();
        // The count must exceed one: with a single entry on the stack there is nothing to go back
        // to, with two there is.
        state.enabled = document && document->selectionStack()->count() > 1;
        return true;
    }
    // 6.
    if (id == u"toggleCalculations:" && !(m_showColumnTableView && grid)) {
        state.enabled = false;
        return true;
    }
    // 7.
    if (id == u"editForm:" || id == u"duplicateForm:" || id == u"deleteForm:") {
        // Two forms are consulted: selectedForm must exist, while the favourites and alerts test
        // looks at the originally selected form.
        state.enabled = m_selection && m_selection->selectedForm() && !isPseudo(original);
        return true;
    }
    // 8.
    return true;
}

// Runs the command without consulting validateCommand, so callers must check the enabled state
// first. False means not handled: "editForm:", "duplicateForm:" and "deleteForm:" are validated
// above yet fall through to the final branch.
bool FormEntryListViewController::performCommand(const QString& id)
{
    if (id == u"fillDown:")
        fillDown();
    else if (id == u"fillUp:")
        fillUp();
    else if (id == u"sendEmailToAddresses:")
        sendEmailToAddresses();
    else if (id == u"addRecord:")
        addRecord();
    else if (id == u"deleteRecord" || id == u"delete:" || id == u"deleteRecord:")
        confirmDelete();
    else if (id == u"duplicateRecord:")
        duplicateRecord();
    else if (id == u"backOneForm:")
        backOneForm();
    else if (id == u"collapseOrExpandView:")
        collapseOrExpandView();
    else if (id == u"expandSourceList:")
        expandSourceList();
    else if (id == u"selectRecordsAction:")
        selectRecordsAction();
    else if (id == u"selectAllRecordsAction:")
        selectAllRecordsAction();
    else if (id == u"selectNoRecordsAction:")
        selectNoRecordsAction();
    else if (id == u"searchAllFormsAction:")
        searchAllFormsAction();
    else if (id == u"searchSelectedFormAction:")
        searchSelectedFormAction();
    else if (id == u"printRecord:")
        printTheRecord();
    else if (id == u"pageSetup:")
        pageSetup();
    else if (id == u"nextRecord:")
        nextRecord();
    else if (id == u"previousRecord:")
        previousRecord();
    else if (id == u"firstRecord:")
        firstRecord();
    else if (id == u"lastRecord:")
        lastRecord();
    else if (id == u"toggleCalculations:")
        toggleCalculations();
    else if (id == u"cellPopupMenuItemSelected:")
        cellPopupMenuItemSelected();
    else
        return false; // the form commands are the window's
    return true;
}
