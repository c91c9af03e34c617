#pragma once

#include "SGTableGridTypes.h"

#include <QtCore/QStringList>
#include <QtCore/QVariant>
#include <QtGui/QColor>
#include <QtGui/QImage>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QMimeData;
class SGTableGrid;
class SGTableGridCell;
class SGTableGridFormatter;

// What the grid reads from and writes to its user. The grid holds it weakly.
//
// Optional operations: C++ cannot ask whether a virtual is overridden, so a data source lists the
// operations it implements in `implementedOperations()`. The grid never calls an operation whose
// flag is missing; it supplies the default of "not implemented" instead (a read-only grid without
// `setObjectValue`, width 60 without `setWidthForColumn`, and so on). The three counts-and-values
// operations are listed by default; a source that cannot supply values clears their flags.
class SGTableGridDataSource
{
public:
    enum Operation : quint64 {
        NumberOfRows = 1ull << 1,
        NumberOfColumns = 1ull << 2,
        ObjectValue = 1ull << 3,
        Formatter = 1ull << 4,
        Cell = 1ull << 5,
        AccessoryButtonImage = 1ull << 6,
        AvailableObjectValues = 1ull << 7,
        AutocompleteValues = 1ull << 8,
        BackgroundColour = 1ull << 9,
        FrozenBackgroundColour = 1ull << 10,
        GroupSummaryBackgroundColour = 1ull << 11,
        TextColour = 1ull << 12,
        SetObjectValue = 1ull << 13,
        SetWidth = 1ull << 15,
        TagColour = 1ull << 16,
        IsGroupRow = 1ull << 17,
        GroupSummaryCell = 1ull << 18,
        UpdateGroupSummaryCell = 1ull << 19,
        GroupSummaryValue = 1ull << 20,
        HeaderStringForColumn = 1ull << 21,
        HeaderStringForRow = 1ull << 22,
        SortDirection = 1ull << 23,
        FooterCell = 1ull << 24,
        FooterValue = 1ull << 25,
        SetFooterValue = 1ull << 26,
        CanMoveColumns = 1ull << 28,
        MoveColumns = 1ull << 29,
        CanMoveRows = 1ull << 31,
        MoveRows = 1ull << 32,
        ValidateDrop = 1ull << 33,
        AcceptDrop = 1ull << 34,
        AddRows = 1ull << 35,
        RemoveRows = 1ull << 36,
        GroupRowList = 1ull << 37,
        RowCell = 1ull << 38,
        UndoIdentity = 1ull << 39,
    };
    // A set of Operation bits (more than QFlags' 32 fit).
    using Operations = quint64;
    static constexpr Operations RequiredOperations = NumberOfRows | NumberOfColumns | ObjectValue;

    virtual ~SGTableGridDataSource() = default;

    virtual Operations implementedOperations() const { return RequiredOperations; }
    bool implements(Operation op) const { return (implementedOperations() & op) != 0; }

    // Required.
    virtual qsizetype numberOfRowsInTableGrid(SGTableGrid* grid) = 0;
    virtual qsizetype numberOfColumnsInTableGrid(SGTableGrid* grid) = 0;
    // The value of a cell; an invalid QVariant is empty.
    virtual QVariant objectValueForColumn(SGTableGrid* grid, qsizetype column, qsizetype row) = 0;

    // Optional; the bodies are never reached unless the flag is set.
    virtual std::shared_ptr<SGTableGridFormatter> formatterForColumn(SGTableGrid*, qsizetype)
    {
        return {};
    }
    // The cell that draws and edits the column; it must stay alive while the grid shows it.
    virtual std::shared_ptr<SGTableGridCell> cellForColumn(SGTableGrid*, qsizetype) { return {}; }
    // A row whose column holds another kind of value than the column's other rows (a list of
    // several forms' records) draws with its own cell and formatter; null means the column's.
    virtual std::shared_ptr<SGTableGridCell> cellForColumnRow(SGTableGrid*, qsizetype, qsizetype)
    {
        return {};
    }
    virtual std::shared_ptr<SGTableGridFormatter> formatterForColumnRow(SGTableGrid*, qsizetype,
                                                                        qsizetype)
    {
        return {};
    }
    virtual QImage accessoryButtonImageForColumn(SGTableGrid*, qsizetype, qsizetype) { return {}; }
    virtual QVariantList availableObjectValuesForColumn(SGTableGrid*, qsizetype) { return {}; }
    virtual QStringList autocompleteValuesForEditString(SGTableGrid*, const QString&, qsizetype,
                                                        qsizetype)
    {
        return {};
    }
    // Colours: an invalid QColor means none.
    virtual QColor backgroundColorForColumn(SGTableGrid*, qsizetype, qsizetype) { return {}; }
    virtual QColor frozenBackgroundColorForColumn(SGTableGrid*, qsizetype, qsizetype) { return {}; }
    virtual QColor groupSummaryBackgroundColorForColumn(SGTableGrid*, qsizetype, qsizetype)
    {
        return {};
    }
    virtual QColor textColorForColumn(SGTableGrid*, qsizetype, qsizetype) { return {}; }
    // Writes a value (invalid clears). Only ever called through the grid's undoable write.
    virtual void setObjectValue(SGTableGrid*, const QVariant&, qsizetype, qsizetype) {}
    // Despite the name a query: the width of a column in points.
    virtual double setWidthForColumn(SGTableGrid*, qsizetype) { return 60.0; }
    virtual QColor tagColorForRow(SGTableGrid*, qsizetype) { return {}; }
    // Whether the row is a group heading row.
    virtual bool isGroupRow(SGTableGrid*, qsizetype) { return false; }
    // Every group heading row at once, ascending: the same rows `isGroupRow` names, without
    // the grid asking a long list row by row. Preferred over `isGroupRow` where implemented.
    virtual std::vector<qsizetype> groupRowsInTableGrid(SGTableGrid*) { return {}; }
    virtual std::shared_ptr<SGTableGridCell> groupSummaryCellForColumn(SGTableGrid*, qsizetype,
                                                                       qsizetype)
    {
        return {};
    }
    virtual void updateGroupSummaryCell(SGTableGrid*, SGTableGridCell*, qsizetype, qsizetype) {}
    virtual QVariant groupSummaryValueForColumn(SGTableGrid*, qsizetype, qsizetype) { return {}; }
    virtual QString headerStringForColumn(SGTableGrid*, qsizetype) { return {}; }
    virtual QString headerStringForRow(SGTableGrid*, qsizetype) { return {}; }
    virtual SGSortDirection sortDirectionForColumn(SGTableGrid*, qsizetype)
    {
        return SGSortDirection::None;
    }
    virtual std::shared_ptr<SGTableGridCell> footerCellForColumn(SGTableGrid*, qsizetype)
    {
        return {};
    }
    virtual QVariant footerValueForColumn(SGTableGrid*, qsizetype) { return {}; }
    virtual void setFooterValue(SGTableGrid*, const QVariant&, qsizetype) {}
    virtual bool canMoveColumns(SGTableGrid*, const qv::IndexSet&, qsizetype) { return false; }
    virtual bool moveColumns(SGTableGrid*, const qv::IndexSet&, qsizetype) { return false; }
    virtual bool canMoveRows(SGTableGrid*, const qv::IndexSet&, qsizetype) { return false; }
    virtual bool moveRows(SGTableGrid*, const qv::IndexSet&, qsizetype) { return false; }
    // A drag from outside the grid: the drop actions allowed (Qt::DropActions bits).
    virtual uint validateDrop(SGTableGrid*, const QMimeData*, qsizetype, qsizetype) { return 0; }
    virtual bool acceptDrop(SGTableGrid*, const QMimeData*, qsizetype, qsizetype) { return false; }
    virtual bool addRows(SGTableGrid*, qsizetype) { return false; }
    virtual bool removeRows(SGTableGrid*, const qv::IndexSet&) { return false; }
    // What a cell's undo step writes back to, kept while rows are sorted, deleted or added and
    // columns move: the record and the field, not the place they stood. Invalid for a cell that
    // holds nothing of its own (a heading row); its undo step then writes nothing.
    virtual QVariant undoIdentityForColumn(SGTableGrid*, qsizetype, qsizetype) { return {}; }
    // Where `identity` stands now; false when its record or field is no longer shown.
    virtual bool locateUndoIdentity(SGTableGrid*, const QVariant&, qsizetype*, qsizetype*)
    {
        return false;
    }
    // Writes an undo step's value into `identity`'s record and field where no row shows them
    // (a search or another list hides the record); false when they are gone.
    virtual bool setObjectValueForUndoIdentity(SGTableGrid*, const QVariant&, const QVariant&)
    {
        return false;
    }
    // What an undo step of `identity` reaches without this grid; it holds nothing of the grid
    // or the source, as the step outlives both (the window makes the view again).
    struct UndoTarget
    {
        // Writes the value (the second argument tells redo from undo) into the record and
        // field, or tells the user the change can no longer be undone. Used once the grid is
        // gone.
        std::function<void(const QVariant&, bool)> write;
        // The value the field stores now, none when the record or field is gone: a step acts
        // only while its field still holds what the step wrote, so it never takes back a
        // later edit made anywhere else (the record editor, a layout, another list).
        std::function<std::optional<QVariant>()> read;
        // Tells the user a step (redo or undo) found its field changed since and left it.
        std::function<void(bool)> tellChangedSince;
    };
    virtual UndoTarget undoTargetForIdentity(SGTableGrid*, const QVariant&) { return {}; }
};
