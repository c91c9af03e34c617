/*
 * Draws the rows of the document list and turns Qt's drag events into requests that the controller
 * answers. The row delegate keeps no state: it reads name, subtitle, icon and markers from the
 * model's roles each time a row is painted. Moves and drops share one path, decide, which builds a
 * DropRequest from the pointer's place and passes it to validateDrop while the pointer moves and
 * to acceptDrop when it is released. No file is touched here.
 */
#include "browser/DatabasesTableView.h"

#include "base/DocumentsFolder.h"
#include "browser/DatabasesListModel.h"
#include "browser/DatabasesListViewController.h"
#include "base/MainWindowImages.h"

#include <QtCore/QDir>
#include <QtCore/QMimeData>
#include <QtGui/QDragMoveEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QStyledItemDelegate>

namespace {
// A cloud with a downward arrow: the document is listed in the cloud but its data has not
// arrived on this computer yet.
void drawBrowserCloudDownloadMarker(QPainter* painter, const QRectF& box, const QColor& colour)
{
    // Saved and restored around the drawing, so the round pen, the empty brush and antialiasing do
    // not reach whatever the row paints next.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    QPen pen(colour, 1.6);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    painter->setPen(pen);
    painter->setBrush(Qt::NoBrush);
    const qreal w = box.width(), h = box.height();
    const QPointF o = box.topLeft();
    QPainterPath cloud;
    // All points are fractions of the box, so the marker scales with it. Qt counts angles
    // counter-clockwise from three o'clock, so the negative sweeps run clockwise: up the left
    // bulge, over the top, down the right one. The first and last arcs both meet the line at 0.62
    // of the height, which makes closeSubpath draw a flat base.
    cloud.moveTo(o + QPointF(0.25 * w, 0.62 * h));
    cloud.arcTo(QRectF(o + QPointF(0.02 * w, 0.30 * h), QSizeF(0.34 * w, 0.32 * h)), 270, -180);
    cloud.arcTo(QRectF(o + QPointF(0.20 * w, 0.10 * h), QSizeF(0.50 * w, 0.44 * h)), 160, -150);
    cloud.arcTo(QRectF(o + QPointF(0.62 * w, 0.28 * h), QSizeF(0.34 * w, 0.34 * h)), 90, -180);
    cloud.closeSubpath();
    painter->drawPath(cloud);
    const qreal x = o.x() + 0.5 * w;
    painter->drawLine(QPointF(x, o.y() + 0.42 * h), QPointF(x, o.y() + 0.94 * h));
    painter->drawLine(QPointF(x - 0.16 * w, o.y() + 0.78 * h), QPointF(x, o.y() + 0.94 * h));
    painter->drawLine(QPointF(x + 0.16 * w, o.y() + 0.78 * h), QPointF(x, o.y() + 0.94 * h));
    painter->restore();
}

class RowDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // The enclosing-folder row is 36 high and other rows 60, which is why the view must not assume
    // uniform item sizes.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        Q_UNUSED(option);
        return QSize(200, index.data(DatabasesListModel::ParentRowRole).toBool() ? 36 : 60);
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QStyleOptionViewItem opt(option);
        initStyleOption(&opt, index);
        // Text and icon are emptied after initStyleOption has filled them, so the style draws only
        // the row's background and selection; otherwise its own text would show beneath the text
        // painted below.
        opt.text.clear();
        opt.icon = QIcon();
        opt.widget->style()->drawControl(QStyle::CE_ItemViewItem, &opt, painter, opt.widget);
        const QRect r = option.rect.adjusted(10, 4, -10, -4);
        painter->save();
        if (index.data(DatabasesListModel::ParentRowRole).toBool()) {
            // The drop target for moving items up one folder while a drag runs.
            QPen pen(option.palette.color(QPalette::Mid), 2, Qt::DashLine);
            painter->setPen(pen);
            painter->drawRoundedRect(r.adjusted(2, 2, -2, -2), 4, 4);
            painter->drawText(r, Qt::AlignCenter, QObject::tr("Move to the enclosing folder"));
            painter->restore();
            return;
        }
        const bool selected = option.state & QStyle::State_Selected;
        const QPalette::ColorRole textRole = selected ? QPalette::HighlightedText : QPalette::Text;
        const QIcon icon = index.data(Qt::DecorationRole).value<QIcon>();
        // A 60 high row leaves 52 after the insets, so the 44 high icon starts (52 - 44) / 2 = 4
        // below the inset edge.
        icon.paint(painter, QRect(r.left(), r.top() + (r.height() - 44) / 2, 44, 44));
        const QRect text = r.adjusted(56, 0, 0, 0);
        QFont nameFont = option.font;
        nameFont.setBold(true);
        painter->setFont(nameFont);
        painter->setPen(option.palette.color(textRole));
        const QFontMetrics nameMetrics(nameFont);
        const QString name = index.data(Qt::DisplayRole).toString();
        // An encrypted document's padlock is drawn, not a glyph: not every font has one.
        const bool locked = index.data(DatabasesListModel::LockedRole).toBool();
        const int lockSide = 14;
        // Room for the padlock is taken from the name before it is shortened: 14 for the drawing,
        // 6 for the gap before it and 2 to spare. With a text width of 300, a locked row with a
        // marker leaves 300 - 28 - 22 = 250 for the name.
        const int lockWidth = locked ? lockSide + 8 : 0;
        const bool folder = index.data(DatabasesListModel::IsFolderRole).toBool();
        const bool awaitsStore = index.data(DatabasesListModel::CloudDownloadRole).toBool();
        const int arrowWidth = folder || awaitsStore ? 28 : 0;
        const QString shownName = nameMetrics.elidedText(name, Qt::ElideMiddle, text.width() - arrowWidth - lockWidth);
        const QRect nameBox(text.left(), text.top() + 6, text.width() - arrowWidth - lockWidth, nameMetrics.height());
        painter->drawText(nameBox, Qt::AlignLeft | Qt::AlignVCenter, shownName);
        if (locked) {
            // Measured on the shortened name with the bold font's metrics, so the padlock sits
            // right after the visible text and not at the end of the box.
            const int x = nameBox.left() + nameMetrics.horizontalAdvance(shownName) + 6;
            MainWindowImages::icon(QStringLiteral("lock-app"), option.palette.color(textRole))
                .paint(painter, QRect(x, nameBox.top() + (nameBox.height() - lockSide) / 2, lockSide, lockSide));
        }
        QFont small = option.font;
        small.setPointSizeF(option.font.pointSizeF() * 0.9);
        painter->setFont(small);
        painter->setPen(selected ? option.palette.color(QPalette::HighlightedText)
                                 : option.palette.color(QPalette::PlaceholderText));
        painter->drawText(QRect(text.left(), text.top() + 8 + nameMetrics.height(), text.width() - arrowWidth,
                                QFontMetrics(small).height()),
                          Qt::AlignLeft | Qt::AlignVCenter, index.data(DatabasesListModel::SubtitleRole).toString());
        if (awaitsStore)
            drawBrowserCloudDownloadMarker(painter, QRectF(text.right() - 24, text.center().y() - 11, 24, 22),
                                           option.palette.color(textRole));
        if (folder) {
            const bool rtl = option.direction == Qt::RightToLeft;
            painter->setFont(nameFont);
            painter->drawText(QRect(text.right() - 16, text.top(), 16, text.height()), Qt::AlignCenter,
                              rtl ? QStringLiteral("‹") : QStringLiteral("›"));
        }
        painter->restore();
    }
};
} // namespace

DatabasesTableView::DatabasesTableView(DatabasesListViewController* controller, QWidget* parent)
    : QListView(parent), m_controller(controller)
{
    // The view does not take ownership of an item delegate; making the view its parent is what
    // deletes it.
    setItemDelegate(new RowDelegate(this));
    setSelectionMode(QAbstractItemView::SingleSelection);
    setDragEnabled(true);
    setAcceptDrops(true);
    setDropIndicatorShown(true);
    setDragDropMode(QAbstractItemView::DragDrop);
    setDefaultDropAction(Qt::MoveAction);
    setUniformItemSizes(false);
    setMinimumSize(360, 240);
}

void DatabasesTableView::startDrag(Qt::DropActions supportedActions)
{
    // Inside a sub-folder the parent-folder row becomes a drop target for the drag's length.
    const bool inSubfolder = m_controller && QDir::cleanPath(m_controller->folderURL().toLocalFile()) !=
                                                 QDir::cleanPath(DocumentsFolder::path());
    if (inSubfolder)
        m_controller->setDropToParentVisible(true);
    // The base call runs the whole drag and returns when it has ended, so the row shown before it
    // can be hidden after it. The controller is tested again because events are handled meanwhile
    // and it may be gone by then. The mask leaves moving as the only action offered.
    QListView::startDrag(supportedActions & Qt::MoveAction);
    if (inSubfolder && m_controller)
        m_controller->setDropToParentVisible(false);
}

// With `perform` false this only asks and can run at each pointer move; with true it carries the
// drop out. The result says whether the event is to be accepted.
bool DatabasesTableView::decide(QDropEvent* event, bool perform)
{
    if (!m_controller || !event->mimeData()->hasUrls())
        return false;
    const QModelIndex index = indexAt(event->position().toPoint());
    DatabasesListLogic::DropRequest request;
    request.fromThisList = event->source() == this;
    request.urls = event->mimeData()->urls();
    if (index.isValid()) {
        const QRect rect = visualRect(index);
        // For a 60 high row at top 120, a quarter is 15 and QRect's bottom is 179, so y from 136
        // to 163 is onto the row and the rest is between rows.
        const int y = event->position().toPoint().y();
        // The middle of a row is "onto" it; its edges are "between" rows.
        request.onRow = y > rect.top() + rect.height() / 4 && y < rect.bottom() - rect.height() / 4;
        request.row = index.row();
    } else {
        request.onRow = false;
        // Below the last row the request names the last row, with onRow false; an empty list or a
        // missing model gives -1.
        request.row = model() ? model()->rowCount() - 1 : -1;
    }
    if (!perform)
        return m_controller->validateDrop(request).accept;
    return m_controller->acceptDrop(request);
}

void DatabasesTableView::dragEnterEvent(QDragEnterEvent* event)
{
    // Whether the place suits is left to dragMoveEvent: a drag ignored on entry would get no move
    // events, so rows further down could never accept it.
    if (event->mimeData()->hasUrls()) {
        event->setDropAction(Qt::MoveAction);
        event->accept();
    } else {
        event->ignore();
    }
}

void DatabasesTableView::dragMoveEvent(QDragMoveEvent* event)
{
    if (decide(event, false)) {
        event->setDropAction(Qt::MoveAction);
        event->accept();
    } else {
        // Refuses only this position; the drag goes on and the next move is judged afresh.
        event->ignore();
    }
}

void DatabasesTableView::dropEvent(QDropEvent* event)
{
    // The base class is not called, so Qt does not also insert the dropped data into the model;
    // the controller's acceptDrop is the one place that acts on it.
    if (decide(event, true)) {
        event->setDropAction(Qt::MoveAction);
        event->accept();
    } else {
        event->ignore();
    }
}
