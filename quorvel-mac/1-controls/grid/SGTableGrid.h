#pragma once

#include "SGTableGridDataSource.h"
#include "SGTableGridDelegate.h"
#include "SGTableGridGeometry.h"
#include "SGTableGridGroupRows.h"
#include "SGTableGridSelection.h"
#include "SGTableGridTypes.h"

#include <QtCore/QPointer>
#include <QtGui/QFont>
#include <QtGui/QUndoStack>
#include <QtWidgets/QAbstractScrollArea>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

class QDrag;
class QMimeData;
class QVariantAnimation;
class SGTableGridCell;
class SGTableGridContentView;
class SGTableGridFooterView;
class SGTableGridHeaderView;
class SGTableGridShadowView;

// The spreadsheet grid: a data source's rows and columns as cells under column headers, beside
// row headers and above a footer row, with frozen left columns and group heading and summary
// rows. It owns no data: everything comes from its data source and goes to its delegate, both
// held weakly and set by the host, which then calls `reloadData`.
//
// Layout: the viewport is the scrolling cell area; the row header, column header and footer sit
// in the viewport margins; the frozen columns are a second cell area laid over the viewport's
// left edge that scrolls vertically only. One scroll offset (the scroll bars' values, in points)
// drives all of them. Only the visible cells are drawn, and only they are asked for values.
//
// The grid answers the Edit menu's copy, paste, select-all and fill commands while the focus
// is in it; the responder chain reaches them through the foundation's grid responder.
//
// Main thread only.
class SGTableGrid : public QAbstractScrollArea
{
    Q_OBJECT

public:
    static constexpr int kRowHeaderWidth = 50;
    static constexpr int kColumnHeaderHeight = 19;
    static constexpr int kFooterHeight = 19;
    static constexpr int kShadowThickness = 5;
    // The narrowest column, before the sort image's width is added.
    static constexpr double kMinimumColumnWidth = 30.0;

    explicit SGTableGrid(QWidget* parent = nullptr);
    ~SGTableGrid() override;

    // Data source and delegate, both weak. Nothing is read before `reloadData`.
    std::shared_ptr<SGTableGridDataSource> dataSource() const { return m_dataSource.lock(); }
    void setDataSource(const std::weak_ptr<SGTableGridDataSource>& dataSource);
    std::shared_ptr<SGTableGridDelegate> delegate() const { return m_delegate.lock(); }
    // Registers the delegate for the grid notifications it implements (this grid as object) and
    // unregisters a replaced delegate from this grid's notifications only.
    void setDelegate(const std::weak_ptr<SGTableGridDelegate>& delegate);

    // Reads the counts again, clamps the selections, drops the width and group-row caches and
    // lays the grid out.
    void reloadData();
    // As `reloadData`, after `count` rows were put in at `row` and nothing else changed: the
    // group rows held are moved down instead of asked for again row by row (only the inserted
    // rows are asked whether they are headings). Without group rows held, or when the counts
    // do not add up, it is the full reload.
    void reloadDataInsertingRows(qsizetype row, qsizetype count);

    qsizetype numberOfRows() const { return m_numberOfRows; }
    qsizetype numberOfColumns() const { return m_numberOfColumns; }
    bool allowsMultipleSelection() const { return m_allowsMultipleSelection; }
    void setAllowsMultipleSelection(bool on) { m_allowsMultipleSelection = on; }
    bool isEditable() const { return m_isEditable; }
    void setIsEditable(bool on);
    // Font of the cells and column headers; sets the row height. Reloads when there are columns.
    QFont defaultCellFont() const { return m_defaultCellFont; }
    void setDefaultCellFont(const QFont& font);
    QString autosaveName() const { return m_autosaveName; }
    void setAutosaveName(const QString& name) { m_autosaveName = name; }
    bool isFooterHidden() const { return m_footerHidden; }
    void setFooterHidden(bool hidden);
    // Take effect at the next reload.
    qsizetype numberOfFrozenColumns() const { return m_numberOfFrozenColumns; }
    void setNumberOfFrozenColumns(qsizetype count);
    bool freezeColumns() const { return m_freezeColumns; }
    void setFreezeColumns(bool on);
    bool includeGroupSummaryRows() const { return m_includeGroupSummaryRows; }
    void setIncludeGroupSummaryRows(bool on);
    bool includeOnlyGroupSummaryRows() const { return m_includeOnlyGroupSummaryRows; }
    void setIncludeOnlyGroupSummaryRows(bool on) { m_includeOnlyGroupSummaryRows = on; }
    void setSortAscendingImage(const QImage& ascending, const QImage& descending,
                               const QImage& undetermined);
    QImage sortImage(SGSortDirection direction) const;

    // Selection. Indexes at or past the counts are dropped; the delegate may substitute sets.
    const qv::IndexSet& selectedColumnIndexes() const { return m_selectedColumns; }
    const qv::IndexSet& selectedRowIndexes() const { return m_selectedRows; }
    void setSelectedColumnIndexes(const qv::IndexSet& columns);
    void setSelectedRowIndexes(const qv::IndexSet& rows);
    // Selects exactly `row` and scrolls to it; kSGNotFound does nothing.
    void selectRow(qsizetype row);
    // Scrolls to the set's first row, then selects the set.
    void selectRowIndexes(const qv::IndexSet& rows);
    // Exactly that row and / or column (kSGNotFound leaves that axis alone); with both, scrolls
    // to the cell.
    void selectRow(qsizetype row, qsizetype column);
    void selectAll();
    // Sticky edges: column 0 left, 1 right; row 3 top, 4 bottom. Set by mouse selection.
    void _setStickyColumn(int columnEdge, int rowEdge);
    int _stickyColumn() const { return m_selectionState.stickyColumnEdge(); }
    int _stickyRow() const { return m_selectionState.stickyRowEdge(); }
    // The anchor row of keyboard extension: the last row selected on its own.
    qsizetype firstSelectedRow() const { return m_selectionState.firstSelectedRow(); }
    bool shouldOverrideModifiers() const { return m_selectionState.shouldOverrideModifiers(); }
    // The selection with its sticky edges and anchor, as a value.
    SGTableGridSelection currentSelection() const;
    SGTableGridSelection::Context selectionContext() const;

    // Keyboard commands; `keyPressEvent` maps keys onto them.
    void moveUp();
    void moveDown();
    void moveLeft();
    void moveRight();
    void moveUpAndModifySelection();
    void moveDownAndModifySelection();
    void moveLeftAndModifySelection();
    void moveRightAndModifySelection();
    void insertTab();
    void insertBacktab();
    // Return: down; with Shift, up (and the next Shift+Up moves plainly).
    void insertNewline(bool shift);
    // Keypad Enter: edits the selected cell keeping its text.
    void insertNewlineIgnoringFieldEditor();
    // Type to edit: starts editing the selected cell with `text`, or reports the accessory
    // button for cells that cannot be edited in place.
    void insertText(const QString& text);
    // Clears the selected editable cells as one "Clear" step.
    void deleteBackward();
    // Fill the first selected column's selected rows from the first / last selected row.
    void fillDown();
    void fillUp();
    // Hand the selected columns and rows to the delegate.
    void copy();
    void paste();

    // The Edit menu's commands. While a cell's text is being edited, copy, paste and select-all
    // belong to the field editor; the fills wait until the edit ends.
    enum class EditCommand
    {
        Copy,
        Paste,
        SelectAll,
        FillDown,
        FillUp
    };
    bool isEditCommandEnabled(EditCommand command);
    void performEditCommand(EditCommand command);

    // A mouse-down anywhere in the grid: ends the text editing of both cell areas (committing)
    // and takes the keyboard focus.
    void mouseDown();
    // Writes copies of (column, fromRow) into every selected row of the column as one "Fill"
    // step; rows past `numberOfRowsWhenStarting` were appended by the fill, and its undo
    // removes them again where the data source can (true when it did).
    void _fillInColumn(qsizetype column, qsizetype fromRow, qsizetype numberOfRowsWhenStarting);
    bool _undoFillInColumn(qsizetype column, const qv::IndexSet& filledRows,
                           const qv::IndexSet& addedRows);
    void _redoFillInColumn(qsizetype column, const qv::IndexSet& filledRows,
                           const qv::IndexSet& addedRows);

    // Geometry in the grid's own coordinates.
    QRectF rectOfColumn(qsizetype column) const;
    QRectF rectOfRow(qsizetype row) const;
    QRectF frameOfCellAtColumn(qsizetype column, qsizetype row) const;
    QRectF headerRectOfColumn(qsizetype column) const;
    QRectF headerRectOfRow(qsizetype row) const;
    QRectF headerRectOfCorner() const;
    QRectF footerRectOfCorner() const;
    qsizetype columnAtPoint(const QPointF& point) const;
    // Just below the last row gives numberOfRows.
    qsizetype rowAtPoint(const QPointF& point) const;
    // The nearest group heading row at or above `row`, or kSGNotFound.
    qsizetype groupHeadingRowForRow(qsizetype row) const;

    // Columns, frozen columns and scrolling.
    double minimumColumnWidth() const;
    // Widens or narrows a column by `distance` while its header edge is dragged; returns the
    // correction the header adds to its remembered pointer position.
    double resizeColumnWithIndex(qsizetype column, double distance, double location);
    bool isFrozenColumn(qsizetype column) const;
    SGTableGridContentView* contentViewForColumn(qsizetype column) const;
    double frozenColumnsWidth() const { return m_frozenWidth; }
    bool scrollForFrozenColumnsFromColumn(qsizetype column, bool right);
    // Not animated: puts the area's top-left at the top-left of the cell area. Animated: scrolls
    // as little as shows the area.
    void scrollToArea(const QRectF& area, bool animate);
    void scrollToRow(qsizetype row, bool animate);
    void scrollToRow(qsizetype row, qsizetype column, bool animate);
    QPointF leastScrollOffsetForArea(const QRectF& area) const;
    void updateShadows();
    // The cell area's scroll offset in points.
    QPointF contentOffset() const;
    void setContentOffset(const QPointF& offset);
    QSizeF contentSize() const { return m_contentSize; }

    // Forwarded user actions (header views).
    void sortButtonClickedOnColumn(qsizetype column);
    void doubleClickColumn(qsizetype column);
    void doubleClickRow(qsizetype row);

    // Row and column dragging. A drag carries the selected indexes under one of these types in
    // the grid's own encoding, which names the grid it came from; only that grid accepts it.
    static inline const QString kColumnPasteboardType =
        QStringLiteral("sgtablegrid.pasteboard.column");
    static inline const QString kRowPasteboardType = QStringLiteral("sgtablegrid.pasteboard.row");
    // Start a drag of the selected columns (rows); return when it ended.
    void _dragColumnsWithEvent();
    void _dragRowsWithEvent();
    // The selected columns (rows) as drawn, at 70 % opacity.
    QPixmap _imageForSelectedColumns();
    QPixmap _imageForSelectedRows();
    // Insertion positions for a point in grid coordinates: the column (row) under it when the
    // point is in its left (upper) half, else the next; kSGNotFound outside every column (row).
    qsizetype _dropColumnForPoint(const QPointF& point) const;
    qsizetype _dropRowForPoint(const QPointF& point) const;
    QByteArray encodeDraggedIndexes(const qv::IndexSet& indexes) const;
    // False for data of another grid or process, malformed data, and any index at or past
    // `limit`.
    bool decodeDraggedIndexes(const QByteArray& data, qsizetype limit, qv::IndexSet* out) const;
    // What a drag over `point` (grid coordinates) may do, showing the drop position; `source` is
    // the drag's source object (null from another process).
    Qt::DropAction dragOperationForDrop(const QMimeData* data, const QPointF& point,
                                        const QObject* source);
    bool performDrop(const QMimeData* data, const QPointF& point, const QObject* source);
    void clearDropPosition();
    // Runs a drag and returns its result; replaceable so tests need not run the platform's
    // modal drag loop.
    using DragRunner = std::function<Qt::DropAction(QDrag* drag)>;
    static void setDragRunner(DragRunner runner);

    SGTableGridContentView* contentView() const { return m_contentView; }
    SGTableGridContentView* frozenContentView() const { return m_frozenContentView; }
    SGTableGridHeaderView* columnHeaderView() const { return m_columnHeaderView; }
    SGTableGridHeaderView* rowHeaderView() const { return m_rowHeaderView; }
    SGTableGridFooterView* footerView() const { return m_footerView; }
    SGTableGridShadowView* columnShadowView() const { return m_columnShadowView; }
    SGTableGridShadowView* rowShadowView() const { return m_rowShadowView; }
    const SGTableGridGeometry& geometryModel() const { return m_geometry; }
    // The group heading and summary rows of this reload, built on first use.
    const SGTableGridGroupRows& groupRows() const;
    // Whether the keyboard focus is in the grid and its window is active.
    bool isActive() const;

    // The data source through the grid: each wrapper asks whether the operation is implemented
    // and otherwise supplies the default. The grid's own views use nothing else.
    QVariant _objectValueForColumn(qsizetype column, qsizetype row) const;
    std::shared_ptr<SGTableGridFormatter> _formatterForColumn(qsizetype column) const;
    std::shared_ptr<SGTableGridCell> _cellForColumn(qsizetype column) const;
    // The row's own cell and formatter where the data source gives one, else the column's.
    std::shared_ptr<SGTableGridCell> _cellForColumn(qsizetype column, qsizetype row) const;
    std::shared_ptr<SGTableGridFormatter> _formatterForColumn(qsizetype column, qsizetype row) const;
    QImage _accessoryButtonImageForColumn(qsizetype column, qsizetype row) const;
    QVariantList _availableObjectValuesForColumn(qsizetype column) const;
    QStringList _autocompleteValuesForEditString(const QString& text, qsizetype column,
                                                 qsizetype row) const;
    QColor _backgroundColorForColumn(qsizetype column, qsizetype row) const;
    QColor _frozenBackgroundColorForColumn(qsizetype column, qsizetype row) const;
    QColor _groupSummaryBackgroundColorForColumn(qsizetype column, qsizetype row) const;
    QColor _textColorForColumn(qsizetype column, qsizetype row) const;
    // Every write: records the old value on the undo stack under `undoTitle`, then writes.
    void _setObjectValue(const QVariant& value, qsizetype column, qsizetype row,
                         const QString& undoTitle);
    double _widthForColumn(qsizetype column) const;
    double _setWidthForColumn(qsizetype column) const;
    QColor _tagColorForRow(qsizetype row) const;
    bool _isGroupHeadingRow(qsizetype row) const;
    bool _isGroupSummaryRow(qsizetype row) const;
    bool _isGroupRow(qsizetype row) const;
    std::shared_ptr<SGTableGridCell> _groupSummaryCellForColumn(qsizetype column,
                                                                qsizetype row) const;
    void _updateGroupSummaryCell(SGTableGridCell* cell, qsizetype column, qsizetype row) const;
    QVariant _groupSummaryValueForColumn(qsizetype column, qsizetype row) const;
    QString _headerStringForColumn(qsizetype column) const;
    QString _headerStringForRow(qsizetype row) const;
    SGSortDirection _sortDirectionForColumn(qsizetype column) const;
    std::shared_ptr<SGTableGridCell> _footerCellForColumn(qsizetype column) const;
    QVariant _footerValueForColumn(qsizetype column) const;
    void _setFooterValue(const QVariant& value, qsizetype column);
    bool _canEditCellAtColumn(qsizetype column, qsizetype row) const;
    bool _canFillCellAtColumn(qsizetype column, qsizetype row) const;
    void _userDidEnterInvalidStringInColumn(qsizetype column, qsizetype row,
                                            const QString& error);
    void _accessoryButtonClicked(qsizetype column, qsizetype row);
    // The delegate's undo stack, else the window's; kept once found.
    QUndoStack* _undoManager();
    // A window's undo stack: its "undoStack" property, else a QUndoStack it owns directly.
    static QUndoStack* undoStackOfWindow(const QWidget* window);
    QUndoStack* cachedUndoManager() const { return m_cachedUndoManager.data(); }

    // The record and field behind a cell, and where they stand now (false: gone).
    QVariant _undoIdentityForColumn(qsizetype column, qsizetype row) const;
    bool _locateUndoIdentity(const QVariant& identity, qsizetype* column, qsizetype* row) const;

    // The undo command's writes; not for other callers. The first writes at the cell given;
    // the second at wherever `identity` stands now, and notes a step whose record is gone.
    void writeObjectValueForUndo(const QVariant& value, qsizetype column, qsizetype row);
    void writeObjectValueForUndoStep(const QVariant& value, qsizetype column, qsizetype row,
                                     const QVariant& identity, const QString& title, bool redo);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    bool focusNextPrevChild(bool next) override;
    bool viewportEvent(QEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void layOutSubviews();
    void updateScrollBars();
    void updateContentSize();
    void postSelectionNotifications(bool columnsChanged, bool rowsChanged);
    void registerDelegateObservers(const std::shared_ptr<SGTableGridDelegate>& delegate);
    void unregisterDelegateObservers();
    void setUndoManager(QUndoStack* stack);
    QRectF contentRectToGrid(const QRectF& rect, bool frozen) const;
    void redrawAll();
    // Applies a move's sets through the setters, keeps its sticky edges and flag, scrolls.
    void applySelection(const SGTableGridSelection& selection,
                        const SGTableGridSelection::Move& move);
    void scrollToShow(const SGTableGridSelection::Move& move);
    bool isCellVisible(qsizetype column, qsizetype row) const;

    std::weak_ptr<SGTableGridDataSource> m_dataSource;
    std::weak_ptr<SGTableGridDelegate> m_delegate;
    const void* m_delegateIdentity = nullptr;

    SGTableGridContentView* m_contentView = nullptr;
    SGTableGridContentView* m_frozenContentView = nullptr;
    SGTableGridHeaderView* m_columnHeaderView = nullptr;
    SGTableGridHeaderView* m_rowHeaderView = nullptr;
    SGTableGridFooterView* m_footerView = nullptr;
    SGTableGridShadowView* m_columnShadowView = nullptr;
    SGTableGridShadowView* m_rowShadowView = nullptr;
    QVariantAnimation* m_scrollAnimation = nullptr;

    qsizetype m_numberOfRows = 0;
    qsizetype m_numberOfColumns = 0;
    qv::IndexSet m_selectedColumns;
    qv::IndexSet m_selectedRows;
    SGTableGridSelection m_selectionState;
    // The key that sent the current command was Return or a non-keypad Enter.
    bool m_lastKeyWasReturn = false;
    bool m_allowsMultipleSelection = true;
    bool m_isEditable = true;
    QFont m_defaultCellFont;
    bool m_hasDefaultCellFont = false;
    QString m_autosaveName;
    bool m_footerHidden = false;
    qsizetype m_numberOfFrozenColumns = 0;
    bool m_freezeColumns = false;
    bool m_includeGroupSummaryRows = true;
    bool m_includeOnlyGroupSummaryRows = false;
    QImage m_sortImages[3];

    mutable SGTableGridGeometry m_geometry;
    mutable std::optional<SGTableGridGroupRows> m_groupRows;
    // The reload itself; `groupRows`, when given, is held instead of being built again.
    void reloadDataKeeping(std::optional<SGTableGridGroupRows> groupRows);
    QSizeF m_contentSize;
    double m_frozenWidth = 0.0;
    mutable bool m_warnedMissingObjectValue = false;

    // Names this grid in its drag payloads.
    quint64 m_dragToken = 0;
    void startDrag(const QString& type, const qv::IndexSet& indexes, const QPixmap& image,
                   const QRectF& firstRect);

    QPointer<QUndoStack> m_cachedUndoManager;
    bool m_pushingUndo = false;
    // The step of the running undo or redo whose record was gone: its name, and whether redo.
    std::optional<std::pair<QString, bool>> m_goneUndoStep;
};
