// Reordering columns and rows by dragging them from the headers, and drops of other data.

#include "SGTableGrid.h"

#include "SGTableGridContentView.h"
#include "SGTableGridNotifications.h"

#include "foundation/NotificationCenter.h"

#include <QtCore/QDataStream>
#include <QtCore/QIODevice>
#include <QtCore/QMimeData>
#include <QtGui/QCursor>
#include <QtGui/QDrag>
#include <QtGui/QDragEnterEvent>
#include <QtGui/QPainter>
#include <QtGui/QPixmap>

namespace {

constexpr quint32 kPayloadMagic = 0x53474958; // "SGIX"
// Must change whenever the layout written by encodeDraggedIndexes changes, since the decoder's
// size check is tied to that layout.
constexpr quint8 kPayloadVersion = 1;
// More ranges than any real selection has; a larger count is a forged payload.
constexpr quint32 kMaximumRanges = 1u << 20;

// One runner for all grids in the process, created on first use. It is empty until setDragRunner
// is called, and startDrag then uses QDrag::exec.
SGTableGrid::DragRunner& dragRunner()
{
    static SGTableGrid::DragRunner runner;
    return runner;
}

// The dragged headers' picture, faded so the grid shows through it.
QPixmap translucentDragImage(const QPixmap& shot)
{
    // The size is in device pixels, so the ratio must be copied before painting. At ratio 2 a shot
    // of 200 by 60 pixels covers 100 by 30 units, and drawing it at 0, 0 then fills the picture
    // exactly.
    QPixmap image(shot.size());
    image.setDevicePixelRatio(shot.devicePixelRatio());
    // A new pixmap has undefined contents, and this fill also gives it an alpha channel. Painting
    // over it at opacity 0.7 leaves an opaque pixel with an alpha of about 178 out of 255.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.setOpacity(0.7);
    painter.drawPixmap(0, 0, shot);
    return image;
}

} // namespace

// Replaces the runner for every grid. Passing an empty one brings back the normal QDrag::exec.
void SGTableGrid::setDragRunner(DragRunner runner)
{
    dragRunner() = std::move(runner);
}

// Writes a header of 17 bytes (magic 4, version 1, token 8, range count 4) and then 16 bytes for
// each range. Two ranges, such as 2 to 4 and 7 alone, make 17 + 32 = 49 bytes.
QByteArray SGTableGrid::encodeDraggedIndexes(const qv::IndexSet& indexes) const
{
    QByteArray data;
    QDataStream out(&data, QIODevice::WriteOnly);
    // Pins the stream format, so both ends agree whichever Qt release the program runs with. The
    // decoder must name the same version.
    out.setVersion(QDataStream::Qt_6_4);
    out << kPayloadMagic << kPayloadVersion << m_dragToken << quint32(indexes.ranges().size());
    for (const qv::IndexSet::Range& range : indexes.ranges())
        out << qint64(range.first) << qint64(range.count);
    return data;
}

// Accepts only a payload that carries this grid's token and whose indexes all lie in 0 to limit -
// 1. On failure *out is left untouched.
bool SGTableGrid::decodeDraggedIndexes(const QByteArray& data, qsizetype limit,
                                       qv::IndexSet* out) const
{
    QDataStream in(data);
    in.setVersion(QDataStream::Qt_6_4);
    quint32 magic = 0, ranges = 0;
    quint8 version = 0;
    quint64 token = 0;
    in >> magic >> version >> token >> ranges;
    // The count is checked against the actual byte size before the loop, so a wrong count is
    // refused without reading a single range.
    if (in.status() != QDataStream::Ok || magic != kPayloadMagic || version != kPayloadVersion ||
        token != m_dragToken || ranges == 0 || ranges > kMaximumRanges ||
        qint64(ranges) * 16 != qint64(data.size()) - 17)
        return false;
    qv::IndexSet set;
    for (quint32 i = 0; i < ranges; ++i) {
        qint64 first = -1, count = 0;
        in >> first >> count;
        // Compares with limit - first and not first + count with limit, because that sum could
        // overflow. With a limit of 10 and first at 8, a count of 2 passes and 3 is refused.
        if (in.status() != QDataStream::Ok || first < 0 || count <= 0 || first >= limit ||
            count > limit - first)
            return false;
        set.addRange(qsizetype(first), qsizetype(count));
    }
    if (!in.atEnd())
        return false;
    // A caller that only wants the payload checked may pass null.
    if (out)
        *out = set;
    return true;
}

// Covers everything from the first to the last selected column, including unselected ones between
// them, plus one pixel on the left. With the first at x 100 and the last at x 250, 80 wide, the
// area starts at 99 and is 231 wide, ending at 330.
QPixmap SGTableGrid::_imageForSelectedColumns()
{
    if (m_selectedColumns.isEmpty())
        return {};
    const QRectF first = rectOfColumn(m_selectedColumns.firstIndex());
    const QRectF last = rectOfColumn(m_selectedColumns.lastIndex());
    const QRectF area(first.x() - 1, first.y(), last.x() + last.width() - first.x() + 1,
                      first.height());
    return translucentDragImage(grab(area.toAlignedRect()));
}

QPixmap SGTableGrid::_imageForSelectedRows()
{
    if (m_selectedRows.isEmpty())
        return {};
    const QRectF first = rectOfRow(m_selectedRows.firstIndex());
    const QRectF last = rectOfRow(m_selectedRows.lastIndex());
    const QRectF area(first.x(), first.y() - 1, first.width(),
                      last.y() + last.height() - first.y() + 1);
    // Selected rows can reach far beyond the visible part, so the picture is cut to the widget and
    // cannot grow with the selection.
    return translucentDragImage(grab(area.toAlignedRect().intersected(rect())));
}

// Shared by column and row drags; the type is what tells them apart at the drop. The QDrag takes
// ownership of the mime data.
void SGTableGrid::startDrag(const QString& type, const qv::IndexSet& indexes,
                            const QPixmap& image, const QRectF& firstRect)
{
    auto* data = new QMimeData();
    data->setData(type, encodeDraggedIndexes(indexes));
    auto* drag = new QDrag(this);
    drag->setMimeData(data);
    if (!image.isNull()) {
        drag->setPixmap(image);
        // Keeps the picture under the pointer where it was grabbed: with the pointer at 130, 10
        // and the first header at 100, 0 the hot spot is 30, 10.
        const QPoint hot = mapFromGlobal(QCursor::pos()) - firstRect.topLeft().toPoint();
        drag->setHotSpot(hot);
    }
    // Moves only, and only inside this program: no other application knows the type.
    if (dragRunner())
        dragRunner()(drag);
    else
        drag->exec(Qt::MoveAction, Qt::MoveAction);
    // Also runs after a custom runner, which therefore must not delete the drag itself.
    drag->deleteLater();
    // A drag can end elsewhere or be cancelled, so the marker is removed here whatever the
    // outcome.
    clearDropPosition();
}

void SGTableGrid::_dragColumnsWithEvent()
{
    // The rectangle of the first selected column is needed below, and an empty selection has none.
    if (m_selectedColumns.isEmpty())
        return;
    startDrag(kColumnPasteboardType, m_selectedColumns, _imageForSelectedColumns(),
              rectOfColumn(m_selectedColumns.firstIndex()));
}

void SGTableGrid::_dragRowsWithEvent()
{
    if (m_selectedRows.isEmpty())
        return;
    startDrag(kRowPasteboardType, m_selectedRows, _imageForSelectedRows(),
              rectOfRow(m_selectedRows.firstIndex()));
}

// The result is a gap between columns, not a column: n means before column n. For column 3 at x
// 200, 100 wide, x 240 gives 3 and x 260 gives 4. The right half of the last column gives the
// column count, which is the end.
qsizetype SGTableGrid::_dropColumnForPoint(const QPointF& point) const
{
    const qsizetype column = columnAtPoint(point);
    if (column == kSGNotFound)
        return kSGNotFound;
    const QRectF r = rectOfColumn(column);
    return point.x() < r.x() + r.width() * 0.5 ? column : column + 1;
}

qsizetype SGTableGrid::_dropRowForPoint(const QPointF& point) const
{
    const qsizetype row = rowAtPoint(point);
    // A hit past the last data row is refused, so the gap returned lies between 0 and
    // m_numberOfRows.
    if (row == kSGNotFound || row >= m_numberOfRows)
        return kSGNotFound;
    const QRectF r = rectOfRow(row);
    return point.y() < r.y() + r.height() * 0.5 ? row : row + 1;
}

void SGTableGrid::clearDropPosition()
{
    for (SGTableGridContentView* view : {m_contentView, m_frozenContentView}) {
        view->_setDropColumn(kSGNotFound);
        view->_setDropRow(kSGNotFound);
    }
}

// Runs on each enter and move, and besides answering it updates the drop marker. No data is
// changed here; that is left to performDrop.
Qt::DropAction SGTableGrid::dragOperationForDrop(const QMimeData* data, const QPointF& point,
                                                 const QObject* source)
{
    if (!data)
        return Qt::IgnoreAction;
    const bool columns = data->hasFormat(kColumnPasteboardType);
    const bool rows = !columns && data->hasFormat(kRowPasteboardType);
    const auto ds = dataSource();
    if (columns || rows) {
        // Another grid's (or process's) columns and rows are never taken.
        if (source != this)
            return Qt::IgnoreAction;
        const qsizetype position = columns ? _dropColumnForPoint(point) : _dropRowForPoint(point);
        if (position == kSGNotFound)
            return Qt::IgnoreAction;
        qv::IndexSet dragged;
        const bool valid = decodeDraggedIndexes(
            data->data(columns ? kColumnPasteboardType : kRowPasteboardType),
            columns ? m_numberOfColumns : m_numberOfRows, &dragged);
        // The source is asked only about indexes that decoded properly, and it has to implement
        // the matching check: without one, moving is not allowed.
        bool allowed = false;
        if (valid && ds) {
            if (columns)
                allowed = ds->implements(SGTableGridDataSource::CanMoveColumns) &&
                          ds->canMoveColumns(this, dragged, position);
            else
                allowed = ds->implements(SGTableGridDataSource::CanMoveRows) &&
                          ds->canMoveRows(this, dragged, position);
        }
        // The frozen and the scrolling view are updated together, and the marker of the other axis
        // is removed, so a column line and a row line are not shown at once.
        for (SGTableGridContentView* view : {m_contentView, m_frozenContentView}) {
            view->_setDraggingColumnOrRow(true);
            if (columns) {
                view->_setDropRow(kSGNotFound);
                view->_setDropColumn(allowed ? position : kSGNotFound);
            } else {
                view->_setDropColumn(kSGNotFound);
                view->_setDropRow(allowed ? position : kSGNotFound);
            }
        }
        return allowed ? Qt::MoveAction : Qt::IgnoreAction;
    }
    if (!ds || !ds->implements(SGTableGridDataSource::ValidateDrop))
        return Qt::IgnoreAction;
    const qsizetype column = columnAtPoint(point);
    const qsizetype row = rowAtPoint(point);
    m_contentView->_setDraggingColumnOrRow(false);
    m_frozenContentView->_setDraggingColumnOrRow(false);
    // A bit mask of Qt::DropAction values. If several are set, move is preferred to copy and copy
    // to link, so copy with link gives copy.
    const uint actions = ds->validateDrop(this, data, column, row);
    if (actions != 0) {
        SGTableGridContentView* view = contentViewForColumn(column);
        view->_setDropColumn(column);
        view->_setDropRow(row);
    }
    if (actions & Qt::MoveAction)
        return Qt::MoveAction;
    if (actions & Qt::CopyAction)
        return Qt::CopyAction;
    if (actions & Qt::LinkAction)
        return Qt::LinkAction;
    return Qt::IgnoreAction;
}

// Checks everything again and does not rely on the last move event: the payload, the position and
// the source's consent are all taken afresh at the moment of the drop.
bool SGTableGrid::performDrop(const QMimeData* data, const QPointF& point, const QObject* source)
{
    if (!data)
        return false;
    const bool columns = data->hasFormat(kColumnPasteboardType);
    const bool rows = !columns && data->hasFormat(kRowPasteboardType);
    const auto ds = dataSource();
    if (columns || rows) {
        if (source != this || !ds)
            return false;
        const auto move = columns ? SGTableGridDataSource::MoveColumns
                                  : SGTableGridDataSource::MoveRows;
        const auto canMove = columns ? SGTableGridDataSource::CanMoveColumns
                                     : SGTableGridDataSource::CanMoveRows;
        // Both the check and the move itself must be implemented, otherwise nothing is touched.
        if (!ds->implements(move) || !ds->implements(canMove))
            return false;
        qv::IndexSet dragged;
        if (!decodeDraggedIndexes(data->data(columns ? kColumnPasteboardType : kRowPasteboardType),
                                  columns ? m_numberOfColumns : m_numberOfRows, &dragged))
            return false;
        qsizetype position = columns ? _dropColumnForPoint(point) : _dropRowForPoint(point);
        if (position == kSGNotFound)
            return false;
        const bool allowed = columns ? ds->canMoveColumns(this, dragged, position)
                                     : ds->canMoveRows(this, dragged, position);
        if (!allowed)
            return false;
        const bool moved = columns ? ds->moveColumns(this, dragged, position)
                                   : ds->moveRows(this, dragged, position);
        if (!moved)
            return false;
        const qsizetype count = dragged.count();
        // The position was counted with the dragged items still in place. Columns 1 and 2 dropped
        // at gap 5 leave two places free before it, so they land at 3 and 4. Dragging column 4 to
        // gap 1 needs no correction.
        if (dragged.firstIndex() < position)
            position -= count;
        const qv::IndexSet placed = qv::IndexSet::withRange(position, count);
        const QVariantMap info =
            columns ? QVariantMap{{SGTableGridOldColumnsKey, QVariant::fromValue(dragged)},
                                  {SGTableGridNewColumnsKey, QVariant::fromValue(placed)}}
                    : QVariantMap{{SGTableGridOldRowsKey, QVariant::fromValue(dragged)},
                                  {SGTableGridNewRowsKey, QVariant::fromValue(placed)}};
        // Posted after the source has moved its data but before the selection follows, so an
        // observer called at once still sees the old selection; the old and new indexes are in the
        // info map. The delegate's own callbacks arrive by this route too.
        qv::NotificationCenter::defaultCenter().post(columns ? SGTableGridDidMoveColumnsNotification
                                                             : SGTableGridDidMoveRowsNotification,
                                                     static_cast<const QObject*>(this), info);
        if (columns)
            setSelectedColumnIndexes(placed);
        else
            setSelectedRowIndexes(placed);
        return true;
    }
    if (!ds || !ds->implements(SGTableGridDataSource::AcceptDrop))
        return false;
    // Either index may be kSGNotFound when the point is outside the cells; it is passed on as it
    // is, and the source decides.
    return ds->acceptDrop(this, data, columnAtPoint(point), rowAtPoint(point));
}

void SGTableGrid::dragEnterEvent(QDragEnterEvent* event)
{
    const Qt::DropAction action = dragOperationForDrop(event->mimeData(), event->position(),
                                                       event->source());
    // Accept the enter even when this spot refuses: the drag may reach an allowed one.
    const bool ours = event->mimeData()->hasFormat(kColumnPasteboardType) ||
                      event->mimeData()->hasFormat(kRowPasteboardType);
    // Qt sends no move events to a widget that ignored the enter, so for our own drag a move is
    // proposed even while the answer is IgnoreAction.
    if (action != Qt::IgnoreAction || (ours && event->source() == this)) {
        event->setDropAction(action == Qt::IgnoreAction ? Qt::MoveAction : action);
        event->accept();
    } else {
        event->ignore();
    }
}

void SGTableGrid::dragMoveEvent(QDragMoveEvent* event)
{
    const Qt::DropAction action = dragOperationForDrop(event->mimeData(), event->position(),
                                                       event->source());
    // Refuses only this spot; the next move event is judged anew.
    if (action == Qt::IgnoreAction) {
        event->ignore();
        return;
    }
    event->setDropAction(action);
    event->accept();
}

void SGTableGrid::dragLeaveEvent(QDragLeaveEvent* event)
{
    clearDropPosition();
    event->accept();
}

void SGTableGrid::dropEvent(QDropEvent* event)
{
    const bool done = performDrop(event->mimeData(), event->position(), event->source());
    // Clears the marker after a refused drop as well, since no leave event follows a drop.
    clearDropPosition();
    if (done) {
        event->setDropAction(Qt::MoveAction);
        event->accept();
    } else {
        event->ignore();
    }
}
