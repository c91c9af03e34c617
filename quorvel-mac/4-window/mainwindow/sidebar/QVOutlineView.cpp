#include "mainwindow/sidebar/QVOutlineView.h"

#include "foundation/NotificationCenter.h"
#include "base/MainWindowImages.h"
#include "base/MainWindowNotifications.h"
#include "mainwindow/sidebar/SourceListModel.h"
#include "mainwindow/sidebar/SourceListSelectionModel.h"
#include "utilities/QVUserDefaults.h"
#include "widgets/QVContextMenu.h"

#include <QtCore/QTimer>
#include <QtGui/QContextMenuEvent>
#include <QtGui/QCursor>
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
    // The slow second click is this view's own (see startPendingRename): Qt's would open the
    // editor even after the user went on elsewhere.
    setEditTriggers(QAbstractItemView::EditKeyPressed);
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
    // The second press of a double click is no slow second click: it renames nothing.
    m_pressedSelectedRow = QPersistentModelIndex();
    cancelPendingRename();
    const QModelIndex index = indexAt(event->position().toPoint());
    // Neither a right double click nor one on a category acts on the row chosen.
    if (event->button() != Qt::LeftButton || (index.isValid() && !(index.flags() & Qt::ItemIsSelectable))) {
        event->accept();
        return;
    }
    if (doubleClicked && index.isValid()) {
        doubleClicked(index);
        return;
    }
    QTreeView::mouseDoubleClickEvent(event);
}

void QVOutlineView::mousePressEvent(QMouseEvent* event)
{
    m_pressedSelectedRow = QPersistentModelIndex();
    const QPoint pos = event->position().toPoint();
    const QModelIndex index = indexAt(pos);
    if (event->button() == Qt::LeftButton && index.isValid() && model()->hasChildren(index)
        && disclosureRect(index).adjusted(-3, -3, 3, 3).contains(pos)) {
        setExpanded(index, !isExpanded(index));
        return;
    }
    // A right click chooses nothing: its menu belongs to the row already selected, and any
    // other row has none. Below the rows it opens the sidebar's own menu while the form shown
    // stays chosen, rather than the window emptying and the record commands losing their form.
    if (event->button() == Qt::RightButton) {
        event->accept();
        return;
    }
    // A category is never selected: a click on its row keeps the form or search shown.
    if (index.isValid() && !(index.flags() & Qt::ItemIsSelectable)) {
        event->accept();
        return;
    }
    // The focus is given before the press arrives: a press that brought it from the record
    // list (or the window back from elsewhere) is the user's way back here, not a rename.
    const bool hadFocus = hasFocus() && !std::exchange(m_focusCameWithPress, false);
    if (event->button() == Qt::LeftButton && event->modifiers() == Qt::NoModifier
        && index.isValid() && index == renamableSelectedRow() && hadFocus)
        m_pressedSelectedRow = index;
    QTreeView::mousePressEvent(event);
}

void QVOutlineView::focusInEvent(QFocusEvent* event)
{
    if (QGuiApplication::mouseButtons() != Qt::NoButton) {
        m_focusCameWithPress = true;
        // Only the press being delivered now; a press elsewhere (the scroll bar) leaves it.
        QTimer::singleShot(0, this, [this] { m_focusCameWithPress = false; });
    }
    QTreeView::focusInEvent(event);
}

void QVOutlineView::mouseReleaseEvent(QMouseEvent* event)
{
    const QPersistentModelIndex pressed = m_pressedSelectedRow;
    m_pressedSelectedRow = QPersistentModelIndex();
    QTreeView::mouseReleaseEvent(event);
    if (pressed.isValid() && event->button() == Qt::LeftButton
        && indexAt(event->position().toPoint()) == pressed && pressed == renamableSelectedRow())
        startPendingRename(pressed);
}

void QVOutlineView::keyPressEvent(QKeyEvent* event)
{
    // Return renames the selected row, as F2 does. While an editor is open the key is the
    // editor's, passed on after it ended the rename.
    const bool plain = (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && plain
        && state() != EditingState) {
        const QModelIndex row = renamableSelectedRow();
        if (row.isValid() && edit(row, EditKeyPressed, nullptr)) {
            event->accept();
            return;
        }
    }
    QTreeView::keyPressEvent(event);
}

void QVOutlineView::closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint)
{
    // Tab ends the rename here: it neither chooses nor renames the next row.
    if (hint == QAbstractItemDelegate::EditNextItem || hint == QAbstractItemDelegate::EditPreviousItem)
        hint = QAbstractItemDelegate::NoHint;
    QTreeView::closeEditor(editor, hint);
}

QModelIndex QVOutlineView::renamableSelectedRow() const
{
    if (!selectionModel())
        return {};
    const QModelIndexList rows = selectionModel()->selectedRows();
    if (rows.size() != 1 || !(rows.first().flags() & Qt::ItemIsEditable))
        return {};
    return rows.first();
}

// --- The slow second click ---

namespace {

// Watches everything the application receives while a rename waits: whatever the user does
// meanwhile, anywhere, drops it.
class PendingRenameWatch : public QObject
{
public:
    PendingRenameWatch(QObject* parent, std::function<void()> cancel)
        : QObject(parent), m_cancel(std::move(cancel))
    {}

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::KeyPress:
        case QEvent::ShortcutOverride:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
        case QEvent::Wheel:
        case QEvent::FocusIn:
        case QEvent::FocusOut:
        case QEvent::WindowDeactivate:
        case QEvent::ApplicationDeactivate:
        case QEvent::DragEnter:
            m_cancel();
            break;
        default:
            break;
        }
        return false;
    }

private:
    std::function<void()> m_cancel;
};

} // namespace

void QVOutlineView::startPendingRename(const QModelIndex& index)
{
    cancelPendingRename();
    if (!m_renameTimer) {
        m_renameTimer = new QTimer(this);
        m_renameTimer->setSingleShot(true);
        connect(m_renameTimer, &QTimer::timeout, this, &QVOutlineView::pendingRenameDue);
        m_renameWatch = new PendingRenameWatch(this, [this] { cancelPendingRename(); });
    }
    m_pendingRename = index;
    // A double click's second press comes within this time; only a slower one renames.
    m_renameTimer->start(QApplication::doubleClickInterval());
    qApp->installEventFilter(m_renameWatch);
}

void QVOutlineView::cancelPendingRename()
{
    if (!m_pendingRename.isValid() && !(m_renameTimer && m_renameTimer->isActive()))
        return;
    m_pendingRename = QPersistentModelIndex();
    m_renameTimer->stop();
    qApp->removeEventFilter(m_renameWatch);
}

void QVOutlineView::pendingRenameDue()
{
    const QPersistentModelIndex row = m_pendingRename;
    cancelPendingRename();
    // Still the one selected row, the outline still where the user works, nothing open over
    // it, and the pointer still on the row.
    if (!row.isValid() || row != renamableSelectedRow() || state() != NoState || !hasFocus()
        || !isVisible() || !isActiveWindow() || QApplication::activePopupWidget()
        || QApplication::activeModalWidget())
        return;
    const QPoint at = viewport()->mapFromGlobal(QCursor::pos());
    if (!viewport()->rect().contains(at) || indexAt(at) != row)
        return;
    edit(row, AllEditTriggers, nullptr);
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
