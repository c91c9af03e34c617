#pragma once

#include <QtCore/QPersistentModelIndex>
#include <QtWidgets/QTreeView>

#include <functional>
#include <memory>

class QMenu;
class QTimer;
class QVUserDefaults;

// The sidebar's outline. It announces every change of its selection before it happens
// ("QVOutlineViewSelectionIsAboutToChange", object: the view), draws its disclosure triangles
// in the sidebar theme (2 points further right than the style places them), lets the row
// delegate draw the rows, and shows a context menu only on a selected row.
//
// Clicks never empty the selection by accident: a click on a category row, or a right click
// anywhere, leaves the selection as it is. A row's name is edited in place only where the
// user asks for it: F2 or Return on the selected row, or a second, slow click on it that is
// still the last thing done when the double-click interval has passed with the pointer on the
// row, the outline having had the focus before that click. Any key, click or move of the focus meanwhile drops that rename, so keys meant for
// another view never land in the name.
class QVOutlineView : public QTreeView
{
    Q_OBJECT
public:
    explicit QVOutlineView(QWidget* parent = nullptr);

    void setModel(QAbstractItemModel* model) override;

    std::shared_ptr<QVUserDefaults> documentDefaults() const { return m_documentDefaults; }
    void setDocumentDefaults(const std::shared_ptr<QVUserDefaults>& defaults)
    {
        m_documentDefaults = defaults;
    }
    // "sidebar-theme" is "dark".
    bool isDarkTheme() const;
    // The image names of the disclosure triangle: collapsed and expanded.
    QString disclosureImageName(bool expanded) const;

    // The menu of a selected row (the caller's), shown by the context-menu rule.
    std::function<QMenu*(const QModelIndex&)> rowMenu;
    // The view's own menu below the rows; none by default.
    std::function<QMenu*()> viewMenu;
    std::function<void(const QModelIndex&)> doubleClicked;
    // The identifiers of the rows a drag from this view carries; empty when the drag ended.
    std::function<void(const QStringList& ids)> dragStateChanged;

    // The rectangle of the disclosure triangle of the row at `index`.
    QRect disclosureRect(const QModelIndex& index) const;
    // The menu the context-menu rule picks at a point of the viewport (for tests).
    QMenu* menuAt(const QPoint& viewportPos) const;

signals:
    void itemExpandedByUser(const QModelIndex& index);
    void itemCollapsedByUser(const QModelIndex& index);

protected:
    void drawBranches(QPainter* painter, const QRect& rect, const QModelIndex& index) const override;
    void drawRow(QPainter* painter, const QStyleOptionViewItem& option,
                 const QModelIndex& index) const override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void startDrag(Qt::DropActions supportedActions) override;
    void closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) override;

private:
    // The one selected row when it may be renamed in place; invalid otherwise.
    QModelIndex renamableSelectedRow() const;
    void startPendingRename(const QModelIndex& index);
    void cancelPendingRename();
    void pendingRenameDue();

    std::shared_ptr<QVUserDefaults> m_documentDefaults;
    // The row a press on the already selected row found, until its release.
    QPersistentModelIndex m_pressedSelectedRow;
    // Set while the press that just gave the outline the focus is delivered: a click that
    // brings the user back to the sidebar chooses, it does not rename.
    bool m_focusCameWithPress = false;
    QPersistentModelIndex m_pendingRename;
    QTimer* m_renameTimer = nullptr;
    // Installed on the application while a rename waits.
    QObject* m_renameWatch = nullptr;
};
