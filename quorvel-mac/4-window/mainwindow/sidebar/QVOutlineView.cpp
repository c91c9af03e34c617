#include "mainwindow/sidebar/QVOutlineView.h"

#include "foundation/NotificationCenter.h"
#include "base/MainWindowImages.h"
#include "base/MainWindowNotifications.h"
#include "mainwindow/sidebar/SourceListModel.h"
#include "mainwindow/sidebar/SourceListSelectionModel.h"
#include "utilities/QVUserDefaults.h"
#include "widgets/QVContextMenu.h"

#include <QtGui/QContextMenuEvent>
#include <QtGui/QGuiApplication>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QMenu>

QVOutlineView::QVOutlineView(QWidget* parent) : QTreeView(parent)
{
    setHeaderHidden(true);
    setUniformRowHeights(false);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::EditKeyPressed | QAbstractItemView::SelectedClicked);
    setDragDropMode(QAbstractItemView::DragDrop);
    setDefaultDropAction(Qt::MoveAction);
    setDropIndicatorShown(true);
    setAnimated(false);
    setIndentation(14);
    setFrameShape(QFrame::NoFrame);
    setExpandsOnDoubleClick(false);
    header()->setStretchLastSection(true);
    connect(this, &QTreeView::expanded, this, &QVOutlineView::itemExpandedByUser);
    connect(this, &QTreeView::collapsed, this, &QVOutlineView::itemCollapsedByUser);
}

void QVOutlineView::setModel(QAbstractItemModel* model)
{
    QItemSelectionModel* old = selectionModel();
    QTreeView::setModel(model);
    auto* selection = new SourceListSelectionModel(model, this);
    selection->aboutToChange = [this] {
        qv::NotificationCenter::defaultCenter().post(
            QVMainWindowNotifications::outlineSelectionIsAboutToChange, this);
    };
    setSelectionModel(selection);
    if (old && old != selection)
        old->deleteLater();
}

bool QVOutlineView::isDarkTheme() const
{
    return m_documentDefaults
           && m_documentDefaults->objectForKey(QStringLiteral("sidebar-theme")).toString()
                  == QLatin1String("dark");
}

QString QVOutlineView::disclosureImageName(bool expanded) const
{
    const QString suffix = isDarkTheme() ? QStringLiteral("-white") : QString();
    if (expanded)
        return QStringLiteral("disclosure-down") + suffix;
    const bool rtl = QGuiApplication::layoutDirection() == Qt::RightToLeft;
    return (rtl ? QStringLiteral("disclosure-left") : QStringLiteral("disclosure-right")) + suffix;
}

QRect QVOutlineView::disclosureRect(const QModelIndex& index) const
{
    const QRect row = visualRect(index);
    int depth = 0;
    for (QModelIndex p = index.parent(); p.isValid(); p = p.parent())
        ++depth;
    const int size = 12;
    // The style's place for the triangle, moved 2 points towards the text.
    int x = depth * indentation() + (indentation() - size) / 2 + 2;
    if (isRightToLeft())
        x = viewport()->width() - x - size;
    return QRect(x, row.top() + (row.height() - size) / 2, size, size);
}

void QVOutlineView::drawBranches(QPainter* painter, const QRect& rect, const QModelIndex& index) const
{
    Q_UNUSED(rect);
    if (!model() || !model()->hasChildren(index))
        return;
    const QRect target = disclosureRect(index);
    const QColor ink = palette().color(QPalette::PlaceholderText);
    const QPixmap image = MainWindowImages::pixmap(disclosureImageName(isExpanded(index)),
                                                   target.width(), ink,
                                                   devicePixelRatioF());
    painter->drawPixmap(target.topLeft(), image);
}

void QVOutlineView::drawRow(QPainter* painter, const QStyleOptionViewItem& option,
                            const QModelIndex& index) const
{
    const int kind = index.data(SourceListModel::KindRole).toInt();
    const bool category = kind == int(SourceListItem::Kind::Category);
    const bool selected = selectionModel() && selectionModel()->isSelected(index);
    QRect full = option.rect;
    full.setLeft(0);
    full.setRight(viewport()->width());
    if (isDarkTheme()) {
        if (category)
            painter->fillRect(full, QColor(47, 60, 76));
        else if (selected)
            painter->fillRect(full, isActiveWindow() ? QColor(126, 137, 151) : QColor(145, 155, 167));
    } else if (selected) {
        QColor highlight = palette().color(isActiveWindow() ? QPalette::Active : QPalette::Inactive,
                                           QPalette::Highlight);
        if (!isActiveWindow())
            highlight.setAlphaF(0.45f);
        painter->fillRect(full, highlight);
    }
    QStyleOptionViewItem plain = option;
    // The row background is ours; the delegate draws the content without its own selection.
    plain.state &= ~QStyle::State_Selected;
    plain.state |= selected ? QStyle::State_On : QStyle::State_Off;
    if (isDarkTheme() && selected) {
        // The tree view works the selection out again itself and paints its highlight over
        // the row: give it the dark theme's colours to paint with.
        plain.palette.setColor(QPalette::Active, QPalette::Highlight, QColor(126, 137, 151));
        plain.palette.setColor(QPalette::Inactive, QPalette::Highlight, QColor(145, 155, 167));
    }
    QTreeView::drawRow(painter, plain, index);
}

QMenu* QVOutlineView::menuAt(const QPoint& viewportPos) const
{
    return QVContextMenu::menuFor(this, viewportPos, rowMenu, viewMenu);
}

void QVOutlineView::contextMenuEvent(QContextMenuEvent* event)
{
    QMenu* menu = menuAt(event->pos());
    if (!menu)
        return;
    menu->exec(event->globalPos());
    menu->deleteLater();
}

void QVOutlineView::mouseDoubleClickEvent(QMouseEvent* event)
{
    const QModelIndex index = indexAt(event->position().toPoint());
    if (doubleClicked && index.isValid()) {
        doubleClicked(index);
        return;
    }
    QTreeView::mouseDoubleClickEvent(event);
}

void QVOutlineView::mousePressEvent(QMouseEvent* event)
{
    const QModelIndex index = indexAt(event->position().toPoint());
    if (index.isValid() && model()->hasChildren(index)
        && disclosureRect(index).adjusted(-3, -3, 3, 3).contains(event->position().toPoint())) {
        setExpanded(index, !isExpanded(index));
        return;
    }
    // A right click below the rows opens the sidebar's own menu: the form shown stays chosen,
    // rather than the window emptying and the record commands losing their form.
    if (!index.isValid() && event->button() == Qt::RightButton)
        return;
    QTreeView::mousePressEvent(event);
}

void QVOutlineView::startDrag(Qt::DropActions supportedActions)
{
    QStringList ids;
    for (const QModelIndex& index : selectionModel()->selectedRows())
        if (index.flags() & Qt::ItemIsDragEnabled)
            ids << index.data(SourceListModel::IdRole).toString();
    if (ids.isEmpty())
        return;
    if (dragStateChanged)
        dragStateChanged(ids);
    QTreeView::startDrag(supportedActions);
    if (dragStateChanged)
        dragStateChanged({});
}
