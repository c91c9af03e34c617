/*
 * Opens the find and replace sheet for the list and hands it the current form, search, selected
 * records and, when the list is narrowed, the IDs of the listed records. The controller is held in
 * a member while the sheet is up, which also blocks a second sheet, and is released after the
 * sheet ends.
 */
#include "recordlist/FormEntryListViewController.h"

#include "base/QVSelection.h"
#include "grid/SGTableGrid.h"
#include "model/QVForm.h"
#include "model/QVFormEntry.h"
#include "model/QVSearch.h"
#include "recordlist/FindAndReplaceWindowController.h"

#include <QtWidgets/QDialog>
#include <QtWidgets/QWidget>

// Follows the order of selectedRows(); rows without a record are skipped.
QList<std::shared_ptr<QVFormEntry>> FormEntryListViewController::selectedRecordsForFindAndReplace()
{
    QList<std::shared_ptr<QVFormEntry>> records;
    if (!m_presentation)
        return records;
    // Every selected row that holds a record: with all rows selected, all records.
    for (const qsizetype row : m_presentation->selectedRows().toList())
        if (auto record = recordAtRow(row))
            records.append(record);
    return records;
}

void FormEntryListViewController::handleAdvancedFindAndReplace()
{
    if (m_findAndReplaceWindowController || !m_selection)
        return;
    QWidget* window = isViewLoaded() ? view()->window() : nullptr;
    auto controller = std::make_shared<FindAndReplaceWindowController>(window);
    controller->setDatabaseDocument(databaseDocument());
    const auto search = m_selection->selectedSearch();
    controller->setSelectedForm(search && search->form() ? search->form()
                                                         : m_selection->selectedForm());
    controller->setSelectedSearch(search);
    controller->setSelectedRecords(selectedRecordsForFindAndReplace());
    // IDs are handed over only while some search is in force.
    if (search || m_searchPredicate || !m_currentSearchTerm.isEmpty() || m_isSearchingAllForms) {
        QStringList ids;
        for (const FormEntryRow& row : m_recordsWithoutSections)
            ids.append(row.text);
        controller->setSearchRecordIDs(ids);
    }
    // Stored before the sheet begins, so that the controller stays alive and the check at the top
    // already holds.
    m_findAndReplaceWindowController = controller;
    const std::weak_ptr<FormEntryListViewController> weak = weak_from_this();
    controller->beginSheet([weak] {
        // Dropped on a later turn: the sheet's own handler is still running.
        if (const auto list = weak.lock())
            QMetaObject::invokeMethod(
                list.get(), [weak] {
                    // Locked anew, since the list may have gone between the sheet's end and this
                    // turn.
                    if (const auto l = weak.lock())
                        l->m_findAndReplaceWindowController.reset();
                },
                Qt::QueuedConnection);
    });
}
