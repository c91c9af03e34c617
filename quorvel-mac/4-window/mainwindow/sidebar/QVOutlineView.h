#pragma once

#include <QtWidgets/QTreeView>

#include <functional>
#include <memory>

class QMenu;
class QVUserDefaults;

// The sidebar's outline. It announces every change of its selection before it happens
// ("QVOutlineViewSelectionIsAboutToChange", object: the view), draws its disclosure triangles
// in the sidebar theme (2 points further right than the style places them), lets the row
// delegate draw the rows, and shows a context menu only on a selected row.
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
    void startDrag(Qt::DropActions supportedActions) override;

private:
    std::shared_ptr<QVUserDefaults> m_documentDefaults;
};
