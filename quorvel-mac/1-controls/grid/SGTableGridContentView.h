#pragma once

#include "SGAutoSelectDelegate.h"
#include "SGTableGridTypes.h"

#include "foundation/Scheduler.h"

#include <QtGui/QFont>
#include <QtWidgets/QWidget>

#include <QtCore/QPointer>
#include <QtCore/QStringList>

#include <functional>
#include <memory>

class QAction;
class QLineEdit;
class QMenu;
class SGAutoCompleteWindow;
class SGTableGrid;
class SGTableGridCell;

// A cell area of the grid: the scrolling one (the grid's viewport) or the frozen columns laid
// over its left edge. It draws the cells of the rows and columns its dirty rectangle meets, the
// group rows, the selection with its fill handle and the drop indicators, reading everything
// through the grid's wrappers. Its coordinates are the grid's content coordinates moved by the
// grid's scroll offset (the frozen view only follows the vertical offset).
//
// Mouse handling, editing and dragging set the state below (`isFilling`, `shouldDrawFillPart`,
// the edited and drop cells) and this view draws it.
class SGTableGridContentView : public QWidget, public SGAutoSelectDelegate
{
    Q_OBJECT

public:
    SGTableGridContentView(SGTableGrid* grid, bool frozen, QWidget* parent = nullptr);
    ~SGTableGridContentView() override;

    SGTableGrid* tableGrid() const { return m_grid; }
    bool isFrozen() const { return m_frozen; }

    void setDefaultCellFont(const QFont& font);
    QFont defaultCellFont() const { return m_defaultCellFont; }
    bool hasDefaultCellFont() const { return m_hasDefaultCellFont; }
    double cellRowHeight() const { return m_cellRowHeight; }
    // The row height of a font: the height of "ABCWjxyz1230" rounded up, plus 4.
    static double rowHeightForFont(const QFont& font);
    QFont groupRowFont() const { return m_groupRowFont; }
    bool isEditable() const { return m_isEditable; }
    void setIsEditable(bool on) { m_isEditable = on; }

    // The view's scroll offset: content point drawn at the view's (0, 0).
    QPointF offset() const;
    // Content coordinates of this view (frozen: no horizontal offset).
    QPointF mapToContent(const QPointF& viewPoint) const;
    QRectF mapFromContent(const QRectF& contentRect) const;

    // Geometry in content coordinates.
    QRectF rectOfColumn(qsizetype column) const;
    QRectF rectOfRow(qsizetype row) const;
    QRectF frameOfCellAtColumn(qsizetype column, qsizetype row) const;
    qsizetype columnAtPoint(const QPointF& contentPoint) const;
    qsizetype rowAtPoint(const QPointF& contentPoint) const;
    QRectF selectionRect() const;
    // After a sideways scroll: the group heading rows in view are drawn again, as their titles
    // keep to the visible left edge rather than moving with the columns.
    void redisplayHeadingRowsInView();

    // State set by mouse handling, editing and dragging.
    qsizetype mouseDownColumn() const { return m_mouseDownColumn; }
    qsizetype mouseDownRow() const { return m_mouseDownRow; }
    void setMouseDownCell(qsizetype column, qsizetype row);
    void setEditedCell(qsizetype column, qsizetype row);
    qsizetype editedColumn() const { return m_editedColumn; }
    qsizetype editedRow() const { return m_editedRow; }
    // Where the cell being edited stands now. The list may re-sort or reload while its editor
    // is open; the edit belongs to the record and field shown when it began. False when that
    // record is no longer shown.
    bool locateEditedCell(qsizetype* column, qsizetype* row) const;
    // After a reload: the open cell editor moves to where its record now stands, so what the
    // user types stays drawn over the record it goes to; a record no longer shown takes its
    // editor away without storing anything.
    void followEditedCell();
    bool isFilling() const { return m_isFilling; }
    void setFilling(bool on);
    // 0 no fill handle, 1 on the selection's top edge, 2 on its bottom edge.
    int shouldDrawFillPart() const { return m_shouldDrawFillPart; }
    void setShouldDrawFillPart(int part);
    QRectF grabHandleRect() const { return m_grabHandleRect; }
    void _setDraggingColumnOrRow(bool on);
    void _setDropColumn(qsizetype column);
    void _setDropRow(qsizetype row);

    // The text cell that draws group heading rows and columns without a cell of their own.
    SGTableGridCell* defaultCell() const { return m_defaultCell.get(); }

    void didSelectValue(const QString& value) override;

    // In-place editing. Starts an edit of the first selected cell: a check box toggles, a
    // rating steps (a space cycles, a digit sets), a pick list pops its menu, text opens the
    // field editor over the cell. `text` is what the user typed; null when the mouse started
    // the edit.
    void editSelectedCell(QObject* sender, const QString& text);
    // The edit was started by typing; the field editor already holds the typed text.
    void textDidBeginEditingWithEditor(QLineEdit* editor);
    void textDidBeginEditing(QLineEdit* editor);
    void textDidChange(QLineEdit* editor);
    // How the user left the field editor.
    enum class TextMovement { Other, Return, Tab, Backtab, Up };
    // Ends the edit, always committing through the column's formatter, then moves the
    // selection (Return down, Shift-Return up, Tab right, Back-tab left).
    void textDidEndEditing(TextMovement movement, bool shift);
    // The field editor's commands while a completion list is open; true when handled.
    enum class EditorCommand { MoveUp, MoveDown, InsertTab, InsertNewline };
    bool doCommand(EditorCommand command);
    // The editor's completion command (Escape): the completions for the whole text, with the
    // row to preselect (-1, or 0 when the first completion is exactly the text).
    QStringList completionsForPartialWord(int* indexOfSelectedItem) const;
    void complete();
    // Escape in the field editor: closes an open completion list and the edit goes on. With
    // no list open it offers the completions, unless Escape has just closed them or there are
    // none: then it ends the edit as every other end does, keeping what was typed.
    void cancelOperation();
    void showCompletionsForTextView(QLineEdit* editor);
    void closeCompletions();
    void cellPopupMenuItemSelected(const QString& title);
    // A rating drag step.
    void updateLevelIndicator(const QVariant& value);

    QLineEdit* fieldEditor() const { return m_fieldEditor; }
    bool isEditingText() const;
    SGAutoCompleteWindow* autoCompleteWindow() const;
    bool isAutoEditing() const { return m_isAutoEditing; }
    qsizetype completionsCount() const { return m_completionsCount; }
    qsizetype fieldEditorLength() const { return m_fieldEditorLength; }
    // Runs a pick-list menu so that `at` lies at `globalPos`; returns the chosen action or
    // null. Replaceable so tests need not run a modal menu.
    using MenuRunner = std::function<QAction*(QMenu* menu, const QPoint& globalPos, QAction* at)>;
    static void setMenuRunner(MenuRunner runner);
    // Runs a menu through the installed runner, else modally; the footer uses it too.
    static QAction* runMenu(QMenu* menu, const QPoint& globalPos, QAction* at);

    // Mouse handling. A press selects, extends with Shift, starts a fill on the fill handle,
    // or edits / fires the accessory / tracks the rating of the cell already selected; a drag
    // selects a range or previews the fill; the release performs the fill.
    qsizetype numberOfRowsWhenStartingFilling() const { return m_numberOfRowsWhenStartingFilling; }
    // The fill handle for the current selection and fill part (empty when none is shown).
    QRectF computeGrabHandleRect() const;
    // Hover: puts the fill handle on the top or bottom edge of a single fillable column.
    void updateFillPartForPoint(const QPointF& viewPoint);
    // The cursor for a pointer position (view coordinates), following the cursor areas.
    QCursor cursorForPoint(const QPointF& viewPoint) const;
    // One autoscroll step: scrolls towards the last drag position when it lies outside the
    // view and extends the drag there.
    void _timerAutoscrollCallback();
    bool isAutoscrolling() const { return m_autoscrollTask.isPending(); }
    static QImage _cellSelectionCursorImage();
    static QCursor _cellSelectionCursor();
    static QCursor _cellFillCursor();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    void drawCell(QPainter* painter, const QRectF& dirty, qsizetype column, qsizetype row,
                  bool summaryRow, qsizetype lastColumnDrawn);
    void drawSelection(QPainter* painter, const QRectF& selectionPath);
    void drawDropIndicators(QPainter* painter);
    void mouseDownAt(const QPointF& viewPoint, int clickCount, Qt::KeyboardModifiers modifiers);
    void mouseDraggedTo(const QPointF& viewPoint, Qt::KeyboardModifiers modifiers);
    void mouseUpAt(const QPointF& viewPoint);
    void startAutoscroll();
    void stopAutoscroll();

    SGTableGrid* m_grid;
    bool m_frozen;
    QFont m_defaultCellFont;
    bool m_hasDefaultCellFont = false;
    double m_cellRowHeight = 20.0;
    QFont m_groupRowFont;
    bool m_isEditable = true;
    std::unique_ptr<SGTableGridCell> m_defaultCell;

    qsizetype m_mouseDownColumn = kSGNotFound;
    qsizetype m_mouseDownRow = kSGNotFound;
    // What the first click of a possible double click pressed on: the cell and its record.
    qsizetype m_firstClickColumn = kSGNotFound;
    qsizetype m_firstClickRow = kSGNotFound;
    QVariant m_firstClickIdentity;
    qsizetype m_editedColumn = kSGNotFound;
    qsizetype m_editedRow = kSGNotFound;
    QVariant m_editedIdentity;
    qsizetype m_dropColumn = kSGNotFound;
    qsizetype m_dropRow = kSGNotFound;
    bool m_isDraggingColumnOrRow = false;
    bool m_isFilling = false;
    int m_shouldDrawFillPart = 0;
    QRectF m_grabHandleRect;
    QImage m_grabHandleImage;
    QImage m_cursorFillImage;
    qsizetype m_numberOfRowsWhenStartingFilling = 0;
    qv::ScheduledTask m_autoscrollTask;
    bool m_leftButtonDown = false;
    QPointF m_lastDragPoint;
    Qt::KeyboardModifiers m_lastDragModifiers;
    // The rating cell a press is tracking, and its frame in content coordinates.
    std::shared_ptr<SGTableGridCell> m_trackedRatingCell;

    QLineEdit* m_fieldEditor = nullptr;
    QPointer<SGAutoCompleteWindow> m_autoCompleteWindow;
    bool m_isAutoEditing = false;
    bool m_isCompleting = false;
    bool m_endingEdit = false;
    // Escape closed the completion list and nothing was typed since: the next Escape ends.
    bool m_escapeClosedCompletions = false;
    qsizetype m_completionsCount = 0;
    qsizetype m_fieldEditorLength = 0;
    // The text the field editor opened with: an edit that ends with it unchanged writes
    // nothing, so a value changed elsewhere meanwhile is not put back.
    QString m_editingStartText;
};
