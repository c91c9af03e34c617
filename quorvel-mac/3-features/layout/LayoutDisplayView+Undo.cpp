// The canvas's undo: the window's stack, and the saves that follow undo and redo.
#include "layout/LayoutDisplayView.h"

#include "layout/LayoutItemViewList.h"
#include "layout/LayoutUndoRecorder.h"
#include "model/QVLayoutItem.h"

#include "docstore/Database.h"
#include "foundation/QVError.h"

#include <QtGui/QUndoStack>

// Connects the canvas to its undo recorder and stores item changes as a group. The recorder calls
// back into the canvas to find a model's view, to save items and to report failures, and each time
// it applies values the canvas repaints. Both save methods end in one database transaction.
void LayoutDisplayView::setupUndo()
{
    m_undo = new LayoutUndoRecorder(this);
    m_undo->setResolver(
        [this](const QVLayoutItem* item) { return m_items->viewForLayoutItem(item); });
    m_undo->setSaveItems(
        [this](const QList<LayoutItemView*>& items, QVError* error) { return saveItems(items, error); });
    m_undo->setFailureReporter(
        [this](const QString& message, const QVError& error) { reportFailure(message, error); });
    connect(m_undo, &LayoutUndoRecorder::valuesApplied, this, [this] { update(); });
    m_undo->setUndoStack(undoStack());
}

QUndoStack* LayoutDisplayView::undoStack() const
{
    // A guarded pointer: once the window's stack is destroyed it reads null and the canvas's own
    // stack is used.
    if (m_windowUndoStack)
        return m_windowUndoStack;
    if (!m_ownUndoStack) {
        // A canvas outside a document window (printing previews, tests) keeps its own.
        auto* self = const_cast<LayoutDisplayView*>(this);
        self->m_ownUndoStack = new QUndoStack(self);
    }
    return m_ownUndoStack;
}

void LayoutDisplayView::setUndoStack(QUndoStack* stack)
{
    m_windowUndoStack = stack;
    // Passes the resolved stack, so a null argument puts the recorder on the canvas's own stack.
    m_undo->setUndoStack(undoStack());
}

bool LayoutDisplayView::saveAllItems(QVError* error)
{
    return saveItems(m_items->rawItems(), error);
}

bool LayoutDisplayView::saveItems(const QList<LayoutItemView*>& items, QVError* error)
{
    std::shared_ptr<docstore::Database> database;
    for (LayoutItemView* item : items) {
        // The first item that has a database supplies it for the whole list.
        if (item->layoutItem() && (database = item->layoutItem()->database()))
            break;
    }
    // With no database there is nothing to store, which counts as success.
    if (!database)
        return true;
    QVError failure;
    const bool ok = database->inTransaction(
        [&items, &failure] {
            for (LayoutItemView* item : items) {
                if (item->layoutItem() && !item->layoutItem()->save(&failure))
                    return false;
            }
            return true;
        },
        error);
    // The failing save's error replaces the transaction's; without one, the transaction's own
    // error stands.
    if (!ok && error && !failure.message().isEmpty())
        *error = failure;
    return ok;
}
