/*
 * Supplies what list editors share: a titled root widget, a table set up for dragging rows, a
 * delete shortcut, and saving with an alert on failure. A subclass builds its view with the first
 * helpers and later sends its writes through the saving ones, which return the outcome so the
 * caller can decide whether to announce a change.
 */
#include "formdesigner/lists/ListEditorViewController.h"

#include "base/AlertPresenter.h"
#include "base/QVDatabaseDocument.h"
#include "foundation/Localization.h"
#include "model/QVBaseModel.h"

#include <QtGui/QAction>
#include <QtGui/QFont>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QLabel>
#include <QtWidgets/QTableView>
#include <QtWidgets/QVBoxLayout>

QVBoxLayout* ListEditorViewController::makeTitledRoot(const QString& objectName, const QString& title)
{
    auto* root = new QWidget;
    root->setObjectName(objectName);
    auto* layout = new QVBoxLayout(root);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(8);
    m_titleText = new QLabel(title, root);
    QFont titleFont = m_titleText->font();
    titleFont.setBold(true);
    // Scaled from the label's own font, so the title follows the system size: 10 points become
    // 11.5.
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.15);
    m_titleText->setFont(titleFont);
    layout->addWidget(m_titleText);
    return layout;
}

void ListEditorViewController::showDraggableRows(QTableView* table, QAbstractItemModel* model,
                                                 QAbstractItemView::SelectionMode selectionMode,
                                                 QAbstractItemView::EditTriggers editTriggers)
{
    table->setModel(model);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(selectionMode);
    table->setEditTriggers(editTriggers);
    table->setDragDropMode(QAbstractItemView::DragDrop);
    // With overwriting off, drops are aimed between rows instead of replacing the contents of one.
    table->setDragDropOverwriteMode(false);
    table->setDefaultDropAction(Qt::MoveAction);
    table->setDropIndicatorShown(true);
    table->horizontalHeader()->hide();
    table->verticalHeader()->hide();
    table->horizontalHeader()->setStretchLastSection(true);
}

void ListEditorViewController::addDeleteShortcut(QWidget* table, std::function<void()> remove)
{
    auto* action = new QAction(table);
    // Both keys are needed, since the main delete key on a Mac keyboard sends Backspace.
    action->setShortcuts({QKeySequence(QKeySequence::Delete), QKeySequence(Qt::Key_Backspace)});
    // Limits the keys to when the table itself has the focus, so Backspace in an open name editor
    // deletes text and not the entry.
    action->setShortcutContext(Qt::WidgetShortcut);
    connect(action, &QAction::triggered, this, std::move(remove));
    table->addAction(action);
}

std::shared_ptr<docstore::ModelFactory> ListEditorViewController::modelFactory() const
{
    const auto document = databaseDocument();
    return document ? document->modelFactory() : nullptr;
}

// Needs an open document, as the result of databaseDocument() is used without a test.
void ListEditorViewController::adoptEntry(QVBaseModel& entry, const QString& type) const
{
    entry.setType(type);
    entry.setDocumentDefaults(databaseDocument()->documentDefaults());
}

// Hands `saved` back unchanged, so a caller can save, report and branch in one expression.
bool ListEditorViewController::toldUnlessSaved(bool saved, const QString& failureMessage)
{
    if (!saved)
        presentFailure(failureMessage, qv::localized("Your change is kept on screen but is not stored."));
    return saved;
}

bool ListEditorViewController::saveAllModels(const QString& failureMessage)
{
    const auto document = databaseDocument();
    // Having no document counts as not saved, but no alert is shown.
    if (!document)
        return false;
    QVError error;
    const bool saved = QVBaseModel::saveAllModelsInDatabase(document->currentDatabase(), &error);
    if (!saved)
        presentFailure(failureMessage, error.description());
    return saved;
}

void ListEditorViewController::presentFailure(const QString& message, const QString& detail)
{
    // Before the view is loaded there is no window to attach to, so null is passed.
    AlertPresenter::presentWarning(message, detail, isViewLoaded() ? view()->window() : nullptr);
}
