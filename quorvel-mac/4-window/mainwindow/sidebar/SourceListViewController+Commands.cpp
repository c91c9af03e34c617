/*
 * Carries out the sidebar's commands on forms, saved searches and search folders. validateCommand
 * sets a command's visibility, state and title, and performCommand runs the matching action, which
 * works on m_selection or the selected rows. Most edits change the models first and then go
 * through commitChanges; on failure that shows an alert, undoes the unsaved changes and refreshes
 * the outline. On success the usual order is to rebuild the tree, restore the open rows and select
 * by identifier, since older indexes no longer hold. Alerts and file panels answer through
 * callbacks, which check that the controller still exists.
 */
#include "mainwindow/sidebar/SourceListViewController.h"

#include "base/AlertPresenter.h"
#include "base/FileChooser.h"
#include "base/QVDatabaseDocument.h"
#include "base/QVSelection.h"
#include "base/QVStack.h"
#include "foundation/Localization.h"
#include "mainwindow/MainWindowController.h"
#include "base/MainWindowImages.h"
#include "base/MainWindowNotifications.h"
#include "mainwindow/sidebar/QVOutlineView.h"
#include "mainwindow/sidebar/SidebarCommands.h"
#include "mainwindow/sidebar/SidebarDocumentSource.h"
#include "mainwindow/sidebar/SourceListModel.h"
#include "model/QVBaseModel.h"
#include "model/QVCategory.h"
#include "model/QVField.h"
#include "model/QVForm.h"
#include "model/QVFormEntry.h"
#include "model/QVSearch.h"
#include "utilities/QVUserDefaults.h"

#include "formats/QVRecordSerializer.h"

#include "docstore/Database.h"
#include "docstore/model/ModelFactory.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QLoggingCategory>
#include <QtCore/QSaveFile>
#include <QtWidgets/QMenu>
#include <QtWidgets/QToolButton>

namespace MWN = QVMainWindowNotifications;

Q_LOGGING_CATEGORY(lcSidebarExport, "quorvel.sidebar.export")

namespace {

// A function-local static shared by all controllers in the process. While it is empty, saveChanges
// uses the real store.
SourceListViewController::SaveFunction& saveOverrideCommands()
{
    static SourceListViewController::SaveFunction save;
    return save;
}

} // namespace

void SourceListViewController::setSaveFunctionForTesting(SaveFunction save)
{
    // Passing an empty function brings back normal saving.
    saveOverrideCommands() = std::move(save);
}

// --- Committing ---

void SourceListViewController::alertError(const QString& message, const QVError& error)
{
    AlertRequest request;
    request.style = AlertRequest::Critical;
    request.messageText = message;
    request.informativeText = error.description();
    request.sheetParent = view()->window();
    AlertPresenter::shared()->present(request, [](const AlertResponse&) {});
}

void SourceListViewController::rollBackUnsavedChanges()
{
    // The document is held weakly, so it may already be gone; then there is nothing to undo.
    auto document = m_document.lock();
    auto factory = document ? document->modelFactory() : nullptr;
    if (!factory)
        return;
    for (const auto& model : factory->unsavedModels()) {
        if (model->isNew())
            model->deleteDocument(); // never stored: only forgotten
        else
            model->discardChanges();
    }
}

bool SourceListViewController::saveChanges(QVError* error)
{
    auto db = database();
    // Without a database the result is false and the error is left as the caller passed it.
    if (!db)
        return false;
    return saveOverrideCommands() ? saveOverrideCommands()(db, error) : QVBaseModel::saveAllModelsInDatabase(db, error);
}

void SourceListViewController::reportFailedCommit(const QString& failureMessage, const QVError& error)
{
    // The models are rolled back before the refresh; otherwise the outline would be redrawn from
    // the changes that failed to save.
    alertError(failureMessage, error);
    // What the sidebar shows must be what the store holds.
    rollBackUnsavedChanges();
    refreshOutlineFromSync();
}

bool SourceListViewController::commitChanges(const QString& failureMessage)
{
    // When this returns false the user has been told and the changes are undone, so callers only
    // need to return.
    QVError error;
    if (saveChanges(&error))
        return true;
    reportFailedCommit(failureMessage, error);
    return false;
}

void SourceListViewController::postNoFormSelected()
{
    qv::NotificationCenter::defaultCenter().post(MWN::noFormSelected, this);
}

// --- New form ---

void SourceListViewController::addFormAction()
{
    auto document = m_document.lock();
    auto factory = document ? document->modelFactory() : nullptr;
    // A form needs a database to be saved in, so nothing is created without one.
    if (!factory || !document->currentDatabase())
        return;
    auto form = factory->newModel<QVForm>();
    if (!form)
        return;
    form->setType(QStringLiteral("QVForm"));
    form->setDocumentDefaults(document->documentDefaults());
    // The starting text field is both the form's first field and the one its records are sorted
    // by. If it cannot be made, the form is still created without it.
    auto field = factory->newModel<QVField>();
    if (field) {
        field->setType(QStringLiteral("QVField"));
        field->setFieldType(QStringLiteral("text"));
        field->setForm(form);
        form->setToOne(QStringLiteral("sortField1"), field);
        form->insertObjectInFieldsAtIndex(field, 0);
    }
    const QByteArray icon = MainWindowImages::pngData(QStringLiteral("1"), 64);
    form->setAttachment(QStringLiteral("icon"), QStringLiteral("image/png"), icon);
    form->setIcon(icon);
    // One empty record, so the new form opens ready for typing.
    auto record = factory->newModel<QVFormEntry>();
    if (record) {
        // A record's type is the identifier of its form, whereas the form and the field use fixed
        // type names. The type can thus be set only once the form exists.
        record->setType(form->documentID());
        record->setForm(form);
        form->setRecords({QVariant::fromValue(record)});
        form->setRecordsWithoutSections({QVariant::fromValue(record)});
        // Set by hand to match the single record above.
        form->setRecordCount(1);
    }
    std::shared_ptr<QVCategory> category;
    // The new form joins the category of the selected form. With nothing selected, a pseudo form
    // selected or a form without a category, it goes to the uncategorized one.
    auto selected = m_selection ? m_selection->selectedForm() : nullptr;
    if (selected && !QVBaseModel::isPseudoIdentifier(selected->documentID()))
        category = selected->formCategory();
    if (!category)
        category = m_source->uncategorized();
    if (category) {
        // Being uncategorized is not written on the form; the form is only added to that
        // category's lists.
        if (category->documentID() != SourceListItem::kUncategorizedID)
            form->setFormCategory(category);
        // The form already has a record, so it belongs in the list of forms with entries as well
        // as in the full list.
        category->addFormsWithEntriesObject(form);
        category->addForm(form);
    }
    m_source->insertForm(form, 0);
    const QString formId = form->documentID();
    const QString categoryId = category ? category->documentID() : QString();
    // On failure the selection and its stack have not been touched yet, so the rollback in
    // commitChanges is enough.
    if (!commitChanges(qv::localized("The new form could not be saved.")))
        return;

    if (auto stack = document->selectionStack())
        stack->clear();
    // A fresh selection object replaces the old one, and the cleared stack holds only this one, so
    // nothing of the earlier selection remains.
    auto selection = std::make_shared<QVSelection>();
    selection->setSelectedForm(form);
    selection->setOriginalSelectedForm(form);
    if (auto stack = document->selectionStack())
        stack->push(selection);
    m_selection = selection;
    m_selectedSearchId.clear();

    // The new form has no index until the reload. Its category is then opened before the row is
    // selected by identifier.
    m_model->reload();
    resetExpandedOutlineItems();
    const QModelIndex categoryIndex = m_model->indexForId(categoryId);
    if (categoryIndex.isValid())
        m_outline->expand(categoryIndex);
    selectObjectInOutlineViewWithId(formId);
    updateFormsCount();
    auto& center = qv::NotificationCenter::defaultCenter();
    center.post(MWN::addForm, windowController());
    // Sent in addition to addForm because the form comes with its first record.
    center.post(MWN::recordAdded, windowController());
}

// --- Deleting ---

void SourceListViewController::deleteFormAction()
{
    const auto items = selectedItems();
    const int n = int(items.size());
    if (n == 0)
        return;
    // The answer may arrive after the controller is gone, and the guarded pointer then makes run
    // do nothing.
    QPointer<SourceListViewController> self(this);
    auto run = [self] {
        if (self) {
            // Copied only when the deletion goes ahead, so a cancelled question leaves the earlier
            // value alone.
            self->m_deletedRowIndex = self->m_clickedItemIndex;
            self->deleteForm();
        }
    };
    AlertRequest request;
    // The order matters: Delete is the first button, and the callback below compares the answer
    // with kAlertFirstButtonReturn.
    request.buttons = {qv::localized("Delete"), qv::localized("Cancel")};
    request.sheetParent = view()->window();
    if (n < 2) {
        m_clickedItemIndex = selectedRow();
        const SourceListItem* item = items.first();
        QString key, message, info;
        // Folders, searches and forms have separate suppress settings, because deleting each one
        // takes different things with it.
        if (item->kind == SourceListItem::Kind::Folder) {
            key = QStringLiteral("DeleteSearchFolderAlertSuppress");
            message = qv::localized("Delete the selected folder: %1?").arg(item->name);
            info = qv::localized("Deleted folders cannot be restored. All searches and sub-folders "
                                 "within this folder will also be deleted.");
        } else if (item->kind == SourceListItem::Kind::Search) {
            key = QStringLiteral("DeleteSearchAlertSuppress");
            message = qv::localized("Delete the search: %1?").arg(item->name);
            info = qv::localized("Deleted searches cannot be restored.");
        } else {
            key = QStringLiteral("DeleteFormAlertSuppress");
            message = qv::localized("Delete the form: %1?").arg(item->name);
            info = qv::localized("Deleted forms cannot be restored.") + QStringLiteral("\r\r")
                   + qv::localized("This will also delete any records and layouts that have "
                                   "been created with this form.");
        }
        // With the matching setting on, a single row is deleted at once without a question.
        // Several rows are confirmed in every case.
        if (auto settings = defaults(); settings && settings->boolForKey(key)) {
            run();
            return;
        }
        request.style = AlertRequest::Critical;
        request.messageText = message;
        request.informativeText = info;
    } else {
        // Several rows: reselect from above the first of them, not from an older deletion.
        m_clickedItemIndex = visibleRowOf(items.first());
        request.style = AlertRequest::Warning;
        request.messageText = qv::localized("Are you sure you'd like to delete the %1 selected items?").arg(n);
        request.informativeText = qv::localized("This operation cannot be undone.");
    }
    AlertPresenter::shared()->present(request, [run](const AlertResponse& response) {
        if (response.response == kAlertFirstButtonReturn)
            run();
    });
}

void SourceListViewController::deleteForm()
{
    auto document = m_document.lock();
    if (!document)
        return;
    // Read again here, so what goes is what is selected when the deletion runs. The item pointers
    // lead into the model's nodes, so the objects are kept by shared pointer before anything is
    // rebuilt.
    const auto items = selectedItems();
    QList<std::shared_ptr<QVBaseModel>> objects;
    for (const SourceListItem* item : items)
        if (item->object && !item->isPseudo())
            objects.append(item->object);
    QVError error;
    bool failed = false;
    for (const auto& object : objects) {
        if (auto form = std::dynamic_pointer_cast<QVForm>(object)) {
            m_source->removeForm(form);
            if (!form->deleteFromDatabase(&error))
                failed = true;
        } else if (auto search = std::dynamic_pointer_cast<QVSearch>(object)) {
            // A search inside a folder is listed by that folder, otherwise by its form. It has to
            // leave the list that holds it, or the parent would still refer to a deleted search.
            if (auto folder = search->parentSearch()) {
                auto children = folder->formSearches();
                children.removeAll(search);
                folder->setFormSearches(children);
            } else if (auto form = search->form()) {
                form->removeSearch(search);
            }
            if (!search->deleteFromDatabase(&error))
                failed = true;
        }
        // Stops at the first failure, so the error shown below belongs to the deletion that failed
        // and is not overwritten by a later one.
        if (failed)
            break;
    }
    if (failed) {
        alertError(qv::localized("The selected items could not be deleted."), error);
        rollBackUnsavedChanges();
        refreshOutlineFromSync();
        return;
    }
    m_source->reload();
    m_rebuilding = true;
    m_model->reload();
    resetExpandedOutlineItems();
    m_rebuilding = false;
    updateFormsCount();

    int rows = 0;
    // indexBelow visits only rows that are visible, so the children of closed rows are not
    // counted.
    for (QModelIndex i = m_model->index(0, 0); i.isValid(); i = m_outline->indexBelow(i))
        ++rows;
    bool selected = false;
    if (rows > 0) {
        // Aims at the row above the deleted one. With row 3 deleted and 5 rows left, r becomes 2.
        // An index past the end is pulled back first: 7 with 5 rows left becomes 5 and then 4, the
        // last row.
        int r = m_deletedRowIndex;
        if (r > rows)
            r -= 2;
        r -= 1;
        QModelIndex target;
        int row = 0;
        for (QModelIndex i = m_model->index(0, 0); i.isValid(); i = m_outline->indexBelow(i), ++row)
            if (row == r)
                target = i;
        // A category cannot be selected, so the target moves one row further up: a category at row
        // 2 gives row 1. Opening the category adds rows only below it, so that number still holds
        // in the second walk.
        if (target.isValid() && m_model->itemForIndex(target)->kind == SourceListItem::Kind::Category) {
            r -= 1;
            m_outline->expand(target);
            row = 0;
            target = {};
            for (QModelIndex i = m_model->index(0, 0); i.isValid(); i = m_outline->indexBelow(i), ++row)
                if (row == r)
                    target = i;
        }
        m_deletedRowIndex = r;
        // Row 0 is not accepted as a target, and an r that is still out of range has found no row.
        if (r > 0 && r < rows && target.isValid()) {
            selectRow(target);
            selected = true;
        }
    }
    // No row was selected, so the handler is called directly to bring the rest of the controller
    // up to date.
    if (!selected)
        outlineViewSelectionDidChange();
    if (m_source->forms().isEmpty())
        postNoFormSelected();
}

// --- Duplicating and exporting ---

QString SourceListViewController::unavailableReason(const QString& id)
{
    Q_UNUSED(id);
    return {};
}

void SourceListViewController::duplicateForm()
{
    // A selected search takes precedence: the form is duplicated only when no search is selected.
    auto search = m_selection ? m_selection->selectedSearch() : nullptr;
    if (!search) {
        duplicateSelectedForm();
        return;
    }
    const QModelIndex sourceIndex = m_model->indexForId(search->documentID());
    // Read now because the reload further down replaces all indexes, and the open state with them.
    const bool expandedFolder = search->isFolder() && m_outline->isExpanded(sourceIndex);
    auto copy = search->duplicateSearch();
    if (!copy)
        return;
    if (auto folder = search->parentSearch()) {
        auto list = folder->formSearches();
        const qsizetype i = list.indexOf(search);
        for (qsizetype k = 0; k < list.size(); ++k)
            list[k]->setSortOrder(double(k));
        // The copy goes right after its source: a source at position 1 of 3 puts it at 2. A source
        // not found in the list gives -1, so the copy goes to the front.
        list.insert(std::clamp<qsizetype>(i + 1, 0, list.size()), copy);
        folder->setFormSearches(list);
    } else if (auto form = search->form()) {
        const auto list = form->formSearches();
        const qsizetype i = list.indexOf(search);
        for (qsizetype k = 0; k < list.size(); ++k)
            list[k]->setSortOrder(double(k));
        form->insertObjectInFormSearchesAtIndex(copy, std::clamp<qsizetype>(i + 1, 0, list.size()));
    }
    const QString copyId = copy->documentID();
    // The selection moves to the copy only after the save, so a failed save leaves the original
    // selected.
    if (!commitChanges(qv::localized("The copy could not be saved.")))
        return;
    m_selection->setSelectedSearch(copy);
    reloadOutlineView();
    selectObjectInOutlineViewWithId(copyId);
    // The copy of an open folder is opened as well, through an index looked up after the reload.
    if (expandedFolder) {
        const QModelIndex index = m_model->indexForId(copyId);
        if (index.isValid())
            m_outline->expand(index);
    }
}

void SourceListViewController::duplicateSelectedForm()
{
    auto form = m_selection ? m_selection->selectedForm() : nullptr;
    if (!form || QVBaseModel::isPseudoIdentifier(form->documentID()))
        return;
    // The copy is written whole in one transaction, or nothing of it is.
    QVError error;
    auto copy = form->duplicateForm(&error);
    if (!copy) {
        // No copy and no error ends silently; an alert would have nothing to report.
        if (error.isSet())
            alertError(qv::localized("The copy could not be saved."), error);
        return;
    }
    // The copy is inserted at the original's own position. If the original is not in the list, -1
    // skips the insertion.
    const qsizetype at = m_source->forms().indexOf(form);
    m_selection->setSelectedForm(copy);
    if (at >= 0)
        m_source->insertForm(copy, at);
    const QString copyId = copy->documentID();
    // The copy has no records yet: only the all-forms view lists it.
    viewAllForms();
    reloadOutlineView();
    const QModelIndex index = m_model->indexForId(copyId);
    // The category may be closed, and the copy's row could not be seen until its parents are open.
    expandParentsOf(index);
    selectObjectInOutlineViewWithId(copyId);
}

void SourceListViewController::exportForm()
{
    auto form = m_selection ? m_selection->selectedForm() : nullptr;
    if (!form || QVBaseModel::isPseudoIdentifier(form->documentID()))
        return;
    // Made before the panel opens: the form may change while the panel is up.
    QVError error;
    const QByteArray data = QVRecordSerializer::formToData(form, &error);
    // Empty data counts as failure, so the panel never opens for a template that could not be
    // made.
    if (data.isEmpty()) {
        alertError(qv::localized("The form template could not be made."), error);
        return;
    }
    FileChooserRequest request;
    request.prompt = qv::localized("Export");
    request.canCreateDirectories = true;
    request.showsHiddenFiles = false;
    request.allowedTypes = {QStringLiteral("qvf")};
    // A slash in a form's name would name a folder, not a file.
    QString name = form->name().trimmed();
    name.replace(QLatin1Char('/'), QLatin1Char('-'));
    // "Cars/Vans" suggests "Cars-Vans.qvf", and a blank name suggests "Unknown.qvf".
    request.nameFieldStringValue = (name.isEmpty() ? qv::localized("Unknown") : name) + QStringLiteral(".qvf");
    const auto settings = defaults();
    const QString folder = settings ? settings->objectForKey(kLastExportFolder).toString() : QString();
    // Before the first export no folder is stored, and the request is left without a starting
    // directory.
    if (!folder.isEmpty())
        request.directoryURL = QUrl::fromLocalFile(folder);
    request.parent = view()->window();
    QPointer<SourceListViewController> self(this);
    // The bytes are captured by value, so the callback does not need the form any more. An empty
    // list means no file was chosen.
    FileChooser::shared()->beginSavePanel(request, [self, data](const QList<QUrl>& urls) {
        if (!self || urls.isEmpty())
            return;
        const QString path =
            QDir::cleanPath(urls.first().adjusted(QUrl::NormalizePathSegments | QUrl::StripTrailingSlash).toLocalFile());
        if (path.isEmpty())
            return;
        // Remembered before writing, so the next panel opens in this folder even if the write
        // fails.
        if (const auto settings = self->defaults())
            settings->setObject(QFileInfo(path).absolutePath(), kLastExportFolder);
        qCInfo(lcSidebarExport).noquote() << "file selected:" << path;
        // Written whole or not at all: an existing template is never left half replaced.
        QSaveFile file(path);
        // The chain reaches commit() only after the file has opened and all bytes were accepted.
        // Without a commit QSaveFile drops its temporary file and the old one stays.
        const bool written = file.open(QIODevice::WriteOnly) && file.write(data) == data.size() && file.commit();
        if (!written)
            self->alertError(qv::localized("The form template could not be saved."),
                             QVError(QStringLiteral("SourceListViewController"), 1,
                                     qv::localized("“%1” could not be written. %2")
                                         .arg(QFileInfo(path).fileName(), file.errorString())));
    });
}

// --- Editing ---

void SourceListViewController::editForm()
{
    auto search = m_selection ? m_selection->selectedSearch() : nullptr;
    if (search) {
        // A folder has no search to edit, so nothing is posted for it, and the return below keeps
        // its form from being opened instead.
        if (!search->isFolder())
            qv::NotificationCenter::defaultCenter().post(
                MWN::searchButtonClicked, windowController(),
                {{QStringLiteral("searchButton"), QVariant::fromValue<QObject*>(m_editButton)}});
        return;
    }
    editSelectedForm();
}

void SourceListViewController::editSelectedForm()
{
    // Posts the same notification that follows a newly added form, but creates nothing itself.
    qv::NotificationCenter::defaultCenter().post(MWN::addForm, windowController());
}

void SourceListViewController::outlineDoubleClickAction()
{
    auto search = m_selection ? m_selection->selectedSearch() : nullptr;
    // Acts on saved searches only; a double click on a form or a folder posts nothing. The outline
    // is passed where editForm passes the edit button.
    if (search && !search->isFolder())
        qv::NotificationCenter::defaultCenter().post(
            MWN::searchButtonClicked, windowController(),
            {{QStringLiteral("searchButton"), QVariant::fromValue<QObject*>(m_outline)}});
}

void SourceListViewController::collapseView()
{
    qv::NotificationCenter::defaultCenter().post(MWN::expandOrCollapseMainSplitView, windowController());
}

// --- Search folders ---

void SourceListViewController::createSearchFolder()
{
    auto form = m_selection ? m_selection->selectedForm() : nullptr;
    auto document = m_document.lock();
    if (!form || !document || !document->modelFactory())
        return;
    AlertRequest request;
    request.messageText = qv::localized("Enter a name for your new search folder");
    request.buttons = {qv::localized("Save"), qv::localized("Cancel")};
    request.hasTextField = true;
    request.sheetParent = view()->window();
    QPointer<SourceListViewController> self(this);
    // The form is captured, so the folder goes to the form selected when the question opened, even
    // if the selection changes meanwhile. Document and controller are checked again because either
    // may be gone by then.
    AlertPresenter::shared()->present(request, [self, form](const AlertResponse& response) {
        if (!self || response.response != kAlertFirstButtonReturn)
            return;
        const QString name = response.text.trimmed();
        auto document = self->m_document.lock();
        // A blank name is treated like Cancel, with no alert.
        if (name.isEmpty() || !document)
            return;
        auto folder = document->modelFactory()->newModel<QVSearch>();
        if (!folder)
            return;
        folder->setType(QStringLiteral("QVSearch"));
        folder->setDocumentDefaults(document->documentDefaults());
        folder->setForm(form);
        folder->setIsFolder(true);
        folder->setName(name);
        // The selected search decides the place: next to it in its folder, next to it directly
        // under the form, or, with no search selected, wherever the form adds new searches. A
        // selected folder gets the new one beside it, not inside it.
        auto selectedSearch = self->m_selection ? self->m_selection->selectedSearch() : nullptr;
        if (selectedSearch && selectedSearch->parentSearch()) {
            auto parent = selectedSearch->parentSearch();
            folder->setParentSearch(parent);
            auto list = parent->formSearches();
            list.insert(list.indexOf(selectedSearch) + 1, folder);
            // Numbered after the insertion, so the new folder is included: with A selected in A, B
            // the list becomes A, new, B with orders 0, 1, 2.
            for (qsizetype k = 0; k < list.size(); ++k)
                list[k]->setSortOrder(double(k));
            parent->setFormSearches(list);
        } else if (selectedSearch) {
            const auto list = form->formSearches();
            form->insertObjectInFormSearchesAtIndex(folder, list.indexOf(selectedSearch) + 1);
            // Read again because the list above was taken before the insertion and lacks the new
            // folder.
            const auto now = form->formSearches();
            for (qsizetype k = 0; k < now.size(); ++k)
                now[k]->setSortOrder(double(k));
        } else {
            form->addNewSearch(folder);
            const auto now = form->formSearches();
            for (qsizetype k = 0; k < now.size(); ++k)
                now[k]->setSortOrder(double(k));
        }
        if (!self->commitChanges(qv::localized("The search folder could not be saved.")))
            return;
        self->m_model->reload();
        self->resetExpandedOutlineItems();
        // Looked up after the reload, which replaced the older indexes. The form is opened so that
        // the new folder's row can be seen and selected.
        const QModelIndex formIndex = self->m_model->indexForId(form->documentID());
        self->expandParentsOf(formIndex);
        self->m_outline->expand(formIndex);
        if (self->m_selection)
            self->m_selection->setSelectedSearch(folder);
        self->selectObjectInOutlineView(folder);
    });
}

void SourceListViewController::clearAllAlerts()
{
    AlertRequest request;
    request.style = AlertRequest::Critical;
    request.messageText = qv::localized("Clear all alerts?");
    request.informativeText = qv::localized(
        "Are you sure you wish to clear all the alerts? This operation cannot be undone.");
    request.buttons = {qv::localized("Clear All Alerts"), qv::localized("Cancel")};
    request.sheetParent = view()->window();
    QPointer<SourceListViewController> self(this);
    AlertPresenter::shared()->present(request, [self](const AlertResponse& response) {
        if (!self || response.response != kAlertFirstButtonReturn)
            return;
        const auto document = self->m_document.lock();
        if (!document)
            return;
        // The scheduled notifications of every alert record go first, then the flags.
        document->alertsRecords();
        // Runs before the flags are cleared, because the records to cancel are found through the
        // alert list.
        for (const QVariant& entry : document->recordsWithoutSections())
            if (const auto model = entry.value<docstore::ModelPtr>())
                cancelNotificationsForFormEntryId(model->documentID());
        QVError error;
        if (!document->clearAlertRecords(&error)) {
            // Uses the same path as a failed save: alert, rollback, refresh.
            self->reportFailedCommit(qv::localized("The alerts could not be cleared."), error);
            return;
        }
        self->reloadOutlineView();
        if (self->m_alertsForm)
            self->selectObjectInOutlineView(self->m_alertsForm);
    });
}

void SourceListViewController::handleSearchSaved(const qv::Notification& note)
{
    auto search = note.userInfo.value(QStringLiteral("search")).value<std::shared_ptr<QVSearch>>();
    // A notification without a search, or with another type under that key, gives null and is
    // ignored.
    if (!search)
        return;
    m_model->reload();
    resetExpandedOutlineItems();
    const QModelIndex index = m_model->indexForId(search->documentID());
    expandParentsOf(index);
    selectObjectInOutlineView(search);
    // Opens the name for typing once the row is visible and selected. The index is looked up
    // afresh rather than reused from before the selection changed.
    if (index.isValid())
        m_outline->edit(m_model->indexForId(search->documentID()));
}

// --- Menu validation ---

bool SourceListViewController::validateCommand(const QString& id, CommandState& state)
{
    using namespace SidebarCommands;
    static const QStringList mine{kAddForm,  kDeleteForm,         kDuplicateForm,  kExportForm,
                                  kEditForm, kCreateSearchFolder, kClearAllAlerts};
    // False means the command is not one of these and state is untouched, so the caller can ask
    // another handler.
    if (!mine.contains(id))
        return false;
    const auto original = m_selection ? m_selection->originalSelectedForm() : nullptr;
    const QString o = original ? original->documentID() : QString();
    const auto search = m_selection ? m_selection->selectedSearch() : nullptr;
    const bool searchSelected = bool(search);
    const bool formSelected = m_selection && m_selection->selectedForm();
    const int rows = int(selectedItems().size());
    // The result is true whatever is set: it says the command was recognised, not that it is
    // enabled. An empty title leaves state.title alone.
    auto set = [&](bool shown, bool enabled, const QString& title = {}) {
        state.hidden = !shown;
        state.enabled = enabled;
        if (!title.isEmpty())
            state.title = title;
        return true;
    };
    if (id == kAddForm)
        return set(true, bool(database()));
    // From here on the order of the tests matters. With the favourites form as the original
    // selection, everything except adding a form is hidden.
    if (o == SourceListItem::kFavouritesID)
        return set(false, false); // 2
    if (o == SourceListItem::kAlertsID && id == kClearAllAlerts)
        return set(true, true); // 3
    // Together with the test above this settles Clear All Alerts, so the later branches need not
    // consider it.
    if (o != SourceListItem::kAlertsID && id == kClearAllAlerts)
        return set(false, false); // 4
    if (id == kCreateSearchFolder) {
        if (searchSelected)
            return set(true, true); // 5
        if (o == SourceListItem::kAlertsID)
            return set(false, false); // 6
        if (formSelected)
            return set(true, true); // 7
        // With neither a form nor a search selected, the command stays visible but disabled.
        return set(true, false);
    }
    auto kindTitle = [&](const QString& folder, const QString& searchText, const QString& form) {
        if (search && search->isFolder())
            return folder;
        return searchSelected ? searchText : form;
    };
    if (id == kDeleteForm) {
        if (o == SourceListItem::kAlertsID)
            return set(false, false); // 8
        // The row count takes precedence over the kind: three selected rows give "Delete 3
        // items...", while a single folder gives "Delete Folder...".
        const QString title = rows >= 2 ? qv::localized("Delete %1 items...").arg(rows)
                                        : kindTitle(qv::localized("Delete Folder..."),
                                                    qv::localized("Delete Search..."),
                                                    qv::localized("Delete Form..."));
        return set(true, rows > 0 || formSelected, title); // 9
    }
    if (id == kDuplicateForm) {
        if (o == SourceListItem::kAlertsID)
            return set(false, false); // 10
        const QString title = kindTitle(qv::localized("Duplicate Folder"),
                                        qv::localized("Duplicate Search"),
                                        qv::localized("Duplicate Form"));
        return set(true, searchSelected || formSelected, title); // 11
    }
    if (id == kEditForm) {
        // Hidden rather than disabled for the alerts form and for folders, matching editForm,
        // which does nothing for a folder.
        if (o == SourceListItem::kAlertsID || (search && search->isFolder()))
            return set(false, false); // 12
        return set(true, formSelected || searchSelected,
                   searchSelected ? qv::localized("Edit Search...") : qv::localized("Edit Form...")); // 13
    }
    if (id == kExportForm) // a pseudo form has no design to export
        return set(true, formSelected && !QVBaseModel::isPseudoIdentifier(o));
    return set(true, true); // 14
}

bool SourceListViewController::performCommand(const QString& id)
{
    using namespace SidebarCommands;
    // Does not look at the enabled state; that is for callers to check through validateCommand.
    // True means the identifier was known, not that the action succeeded.
    if (id == kAddForm)
        addFormAction();
    else if (id == kDeleteForm)
        deleteFormAction();
    else if (id == kDuplicateForm)
        duplicateForm();
    else if (id == kExportForm)
        exportForm();
    else if (id == kEditForm)
        editForm();
    else if (id == kCreateSearchFolder)
        createSearchFolder();
    else if (id == kClearAllAlerts)
        clearAllAlerts();
    else
        return false;
    return true;
}

QMenu* SourceListViewController::makeRowMenu()
{
    using namespace SidebarCommands;
    auto* menu = new QMenu(m_outline);
    for (const QString& id : {kEditForm, kDuplicateForm, kDeleteForm, kCreateSearchFolder, kClearAllAlerts}) {
        CommandState state;
        // The menu takes its entries from the same rules as validateCommand. With the alerts form
        // as the original selection and no search selected, only Clear All Alerts is left.
        validateCommand(id, state);
        if (state.hidden)
            continue;
        QString title = state.title;
        // validateCommand sets no title for these two commands, so the menu supplies its own.
        if (title.isEmpty()) {
            if (id == kCreateSearchFolder)
                title = qv::localized("New Search Folder...");
            else if (id == kClearAllAlerts)
                title = qv::localized("Clear All Alerts...");
        }
        QAction* action = menu->addAction(title);
        action->setEnabled(state.enabled);
        QPointer<SourceListViewController> self(this);
        QObject::connect(action, &QAction::triggered, this, [self, id] {
            if (self)
                self->performCommand(id);
        });
    }
    // With the favourites form as the original selection all five commands are hidden. The caller
    // then gets null instead of an empty menu and must check for it.
    if (menu->isEmpty()) {
        delete menu;
        return nullptr;
    }
    return menu;
}
