#pragma once

#include "SGTableGridTypes.h"

#include "foundation/NotificationCenter.h"

#include <QtCore/QFlags>
#include <QtCore/QVariantMap>

class QUndoStack;
class SGTableGrid;

// Told of selection changes, moves, resizes, clicks, copy and paste; every operation optional.
// The grid holds it weakly and calls only the operations listed in `implementedOperations()`
// (see SGTableGridDataSource for why flags). The six observer operations are registered on
// qv::NotificationCenter by `SGTableGrid::setDelegate`.
class SGTableGridDelegate
{
public:
    enum Operation : quint32 {
        WillSelectColumns = 1u << 1,
        WillSelectRows = 1u << 2,
        DidChangeSelection = 1u << 3,
        DidChangeColumnSelection = 1u << 4,
        DidChangeRowSelection = 1u << 5,
        DidDoubleClickColumn = 1u << 6,
        DidDoubleClickRow = 1u << 7,
        DidDoubleClickSeparator = 1u << 8,
        DidSortColumn = 1u << 9,
        DidMoveColumns = 1u << 10,
        DidMoveRows = 1u << 11,
        DidResizeColumn = 1u << 12,
        ShouldEdit = 1u << 13,
        ShouldFill = 1u << 14,
        UserDidEnterInvalidString = 1u << 15,
        AccessoryButtonClicked = 1u << 16,
        CopyCells = 1u << 17,
        PasteCells = 1u << 18,
        DidAddRows = 1u << 19,
        UndoManager = 1u << 20,
        AutosavedColumnProperties = 1u << 21,
        DidAutosaveColumnProperties = 1u << 22,
        UndoStepGone = 1u << 23,
    };
    Q_DECLARE_FLAGS(Operations, Operation)

    virtual ~SGTableGridDelegate() = default;

    virtual Operations implementedOperations() const { return {}; }
    bool implements(Operation op) const { return implementedOperations().testFlag(op); }

    // The sets to select instead of the proposed ones.
    virtual qv::IndexSet willSelectColumnsAtIndexPath(SGTableGrid*, const qv::IndexSet& proposed)
    {
        return proposed;
    }
    virtual qv::IndexSet willSelectRowsAtIndexPath(SGTableGrid*, const qv::IndexSet& proposed)
    {
        return proposed;
    }
    // Observers of the grid's notifications (object: the grid), on the posting (main) thread.
    virtual void tableGridDidChangeSelection(const qv::Notification&) {}
    virtual void tableGridDidChangeColumnSelection(const qv::Notification&) {}
    virtual void tableGridDidChangeRowSelection(const qv::Notification&) {}
    virtual void didDoubleClickColumn(SGTableGrid*, qsizetype) {}
    virtual void didDoubleClickRow(SGTableGrid*, qsizetype) {}
    virtual void didDoubleClickSeparatorForColumn(SGTableGrid*, qsizetype) {}
    virtual void didSortColumn(SGTableGrid*, qsizetype) {}
    virtual void tableGridDidMoveColumns(const qv::Notification&) {}
    virtual void tableGridDidMoveRows(const qv::Notification&) {}
    virtual void tableGridDidResizeColumn(const qv::Notification&) {}
    virtual bool shouldEditColumn(SGTableGrid*, qsizetype, qsizetype) { return true; }
    virtual bool shouldFillColumn(SGTableGrid*, qsizetype, qsizetype) { return true; }
    virtual void userDidEnterInvalidStringInColumn(SGTableGrid*, qsizetype, qsizetype,
                                                   const QString&)
    {}
    virtual void accessoryButtonClicked(SGTableGrid*, qsizetype, qsizetype) {}
    virtual void copyCellsAtColumns(SGTableGrid*, const qv::IndexSet&, const qv::IndexSet&) {}
    virtual void pasteCellsAtColumns(SGTableGrid*, const qv::IndexSet&, const qv::IndexSet&) {}
    virtual void didAddRows(SGTableGrid*, const qv::IndexSet&) {}
    // The stack the grid's writes go on; a non-null reply is kept for the grid's life.
    virtual QUndoStack* undoManagerForTableGrid(SGTableGrid*) { return nullptr; }
    virtual QVariantMap tableGridAutosavedColumnProperties(SGTableGrid*) { return {}; }
    virtual void didAutosaveColumnProperties(SGTableGrid*, const QVariantMap&) {}
    // An undo (or redo, `redo`) of the step named `actionName` found the record or field it
    // was made in gone, and wrote nothing there. Told once per undo or redo.
    virtual void undoStepGone(SGTableGrid*, const QString&, bool) {}
};
Q_DECLARE_OPERATORS_FOR_FLAGS(SGTableGridDelegate::Operations)
