// Headers, footer, column resizing and autosave, and row and column dragging.

#include "GridTestSupport.h"

#include "grid/SGFooterPopupButtonCell.h"
#include "grid/SGFooterTextCell.h"
#include "grid/SGPopupButtonCell.h"
#include "grid/SGTableGridContentView.h"
#include "grid/SGTableGridFooterView.h"
#include "grid/SGTableGridHeaderView.h"
#include "grid/SGTableGridNotifications.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QtCore/QDir>
#include <QtCore/QMimeData>
#include <QtGui/QAction>
#include <QtGui/QDrag>
#include <QtGui/QFontDatabase>
#include <QtGui/QFontMetricsF>
#include <QtGui/QPainter>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMenu>
#include <QtWidgets/QVBoxLayout>

#include <vector>

using namespace gridtest;

namespace {

// Pictures go to QV_TEST_PNG_DIR when it is set, otherwise to a folder under the temp directory.
// The folder is created here because QImage::save does not create missing directories.
QString pngPath(const QString& name)
{
    QString dir = qEnvironmentVariable("QV_TEST_PNG_DIR");
    if (dir.isEmpty())
        dir = QDir::temp().filePath(QStringLiteral("quorvel-grid-tests"));
    QDir().mkpath(dir);
    return QDir(dir).filePath(name + QStringLiteral(".png"));
}

// Later tests depend on the size and colour: the 9-point width is part of the expected minimum
// column width, and the strong red is what the grab test counts to find a sort indicator.
QImage triangle(bool up)
{
    QImage image(9, 8, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(QColor(200, 30, 30));
    painter.setPen(Qt::NoPen);
    const QPolygonF shape = up ? QPolygonF{{0, 8}, {9, 8}, {4.5, 0}}
                               : QPolygonF{{0, 0}, {9, 0}, {4.5, 8}};
    painter.drawPolygon(shape);
    return image;
}

// Data source for 12 rows and 8 columns that records what the grid asks of it. The bits in
// operations say which optional methods the grid may call, so a test switches a method on by
// adding its bit. Moves and footer writes are appended to lists, and the data itself stays in
// place.
class HeaderSource : public TableDataSource
{
public:
    HeaderSource() : TableDataSource(12, 8)
    {
        // ValidateDrop and AcceptDrop are not among these bits although both methods are
        // overridden below; the drop test adds them.
        operations |= SortDirection | HeaderStringForColumn | TagColour | IsGroupRow |
                      FooterCell | FooterValue | SetFooterValue | CanMoveColumns | MoveColumns |
                      CanMoveRows | MoveRows;
        popup->addItem(QStringLiteral("Total"), QStringLiteral("sum"));
        popup->addItem(QStringLiteral("Average"), QStringLiteral("avg"));
        // Column 1 holds the item title Total, not the represented object sum: the value is
        // matched against titles when the menu opens, while a choice writes back the represented
        // object.
        footerValues = {{0, QStringLiteral("Count 12")}, {1, QStringLiteral("Total")}};
    }
    // Columns without an entry count as sortable, ascending; a test has to store None to turn
    // sorting off.
    SGSortDirection sortDirectionForColumn(SGTableGrid*, qsizetype column) override
    {
        return directions.value(column, SGSortDirection::Ascending);
    }
    QString headerStringForColumn(SGTableGrid*, qsizetype column) override
    {
        return QStringLiteral("Field %1").arg(column);
    }
    QColor tagColorForRow(SGTableGrid*, qsizetype row) override
    {
        return row == 2 ? QColor(20, 160, 60) : QColor();
    }
    std::shared_ptr<SGTableGridCell> footerCellForColumn(SGTableGrid*, qsizetype column) override
    {
        if (column == 1)
            return popup;
        return column == 0 ? text : nullptr;
    }
    QVariant footerValueForColumn(SGTableGrid*, qsizetype column) override
    {
        return footerValues.value(column);
    }
    // The new value is recorded but not put into footerValues, so the footer goes on reading Total
    // after a choice.
    void setFooterValue(SGTableGrid*, const QVariant& value, qsizetype column) override
    {
        footerWrites.append({column, value});
    }
    bool canMoveColumns(SGTableGrid*, const qv::IndexSet&, qsizetype) override { return canMove; }
    bool canMoveRows(SGTableGrid*, const qv::IndexSet&, qsizetype) override { return canMove; }
    // Returning true reports the move as done, which lets the grid announce it and reselect
    // although no column has moved here.
    bool moveColumns(SGTableGrid*, const qv::IndexSet& set, qsizetype to) override
    {
        moves.append({set, to});
        return true;
    }
    bool moveRows(SGTableGrid*, const qv::IndexSet& set, qsizetype to) override
    {
        moves.append({set, to});
        return true;
    }

    QHash<qsizetype, SGSortDirection> directions;
    QHash<qsizetype, QVariant> footerValues;
    QList<std::pair<qsizetype, QVariant>> footerWrites;
    std::shared_ptr<SGFooterPopupButtonCell> popup = std::make_shared<SGFooterPopupButtonCell>();
    std::shared_ptr<SGFooterTextCell> text = std::make_shared<SGFooterTextCell>();
    // Text is offered a copy; 0 refuses other data and reaches the caller as Qt::IgnoreAction.
    uint validateDrop(SGTableGrid*, const QMimeData* data, qsizetype column, qsizetype row) override
    {
        validated.append({column, row});
        return data->hasText() ? uint(Qt::CopyAction) : 0u;
    }
    bool acceptDrop(SGTableGrid*, const QMimeData* data, qsizetype column, qsizetype row) override
    {
        accepted.append({data->text(), QPoint(int(column), int(row))});
        return true;
    }

    bool canMove = true;
    QList<std::pair<qv::IndexSet, qsizetype>> moves;
    QList<std::pair<qsizetype, qsizetype>> validated;
    QList<std::pair<QString, QPoint>> accepted;
};

// Delegate that records clicks and autosaves. DidDoubleClickSeparator and DidResizeColumn are not
// added here, so tests can check the behaviour without them first and then set the bit.
class HeaderDelegate : public CountingDelegate
{
public:
    HeaderDelegate()
    {
        operations |= DidSortColumn | DidDoubleClickColumn | DidDoubleClickRow |
                      AutosavedColumnProperties | DidAutosaveColumnProperties;
    }
    void didSortColumn(SGTableGrid*, qsizetype column) override { sorted.push_back(column); }
    void didDoubleClickColumn(SGTableGrid*, qsizetype column) override
    {
        doubleClicked.append(column);
    }
    void didDoubleClickRow(SGTableGrid*, qsizetype row) override { doubleClickedRows.append(row); }
    void didDoubleClickSeparatorForColumn(SGTableGrid*, qsizetype column) override
    {
        separators.append(column);
    }
    // Column 40 does not exist in an eight-column grid, so finding C-40 in a later save shows that
    // the header merges its entries into these instead of replacing them.
    QVariantMap tableGridAutosavedColumnProperties(SGTableGrid*) override
    {
        return {{QStringLiteral("C-40"), QVariantMap{{QStringLiteral("AutosavedColumnWidth"), 99.0}}}};
    }
    void didAutosaveColumnProperties(SGTableGrid*, const QVariantMap& properties) override
    {
        saved = properties;
    }

    // A standard vector where the test compares an empty list: Qt 6.4 compares two empty lists
    // of numbers by passing null to memcmp.
    std::vector<qsizetype> sorted;
    QList<qsizetype> doubleClicked, doubleClickedRows, separators;
    QVariantMap saved;
};

// Shows a grid in a small window with a source and a delegate, and collects the resize and move
// notifications it posts. The window is the grid's parent and deletes it. Members are destroyed in
// reverse order, so window and grid go before the expected-warning guard and the pinned locale,
// which cover their destruction too.
struct HeaderFixture : testing::Test
{
    qvtest::PinnedLocale locale;
    qvtest::ExpectWarning sizeHints{QStringLiteral("propagateSizeHints")};
    QWidget window;
    SGTableGrid* grid = new SGTableGrid(&window);
    std::shared_ptr<HeaderSource> source = std::make_shared<HeaderSource>();
    std::shared_ptr<HeaderDelegate> delegate = std::make_shared<HeaderDelegate>();
    QList<qv::Notification> posted;

    // Activation arrives through the event loop, so it is waited for before a test sends events.
    // The observers are added last, which keeps anything posted during set-up out of the posted
    // list.
    void SetUp() override
    {
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(grid);
        window.resize(640, 330);
        grid->setSortAscendingImage(triangle(true), triangle(false), triangle(true));
        grid->setDataSource(source);
        grid->setDelegate(delegate);
        grid->reloadData();
        window.show();
        QApplication::setActiveWindow(&window);
        grid->setFocus();
        QTRY_VERIFY(grid->isActive());
        for (const QString& name :
             {SGTableGridDidResizeColumnNotification, SGTableGridDidMoveColumnsNotification})
            qv::NotificationCenter::defaultCenter().addObserver(
                static_cast<const QObject*>(&window), name, static_cast<const QObject*>(grid),
                [this](const qv::Notification& n) { posted.append(n); });
    }
    // The notification centre and the two runners outlive the fixture. Their callbacks capture
    // this or locals of a test, so one left behind would let a later test call into dead objects.
    void TearDown() override
    {
        qv::NotificationCenter::defaultCenter().removeObserver(static_cast<QObject*>(&window));
        SGTableGridContentView::setMenuRunner({});
        SGTableGrid::setDragRunner({});
    }

    SGTableGridHeaderView* columns() { return grid->columnHeaderView(); }
    SGTableGridHeaderView* rowHeader() { return grid->rowHeaderView(); }
    // Ten points left of the middle, well away from the separator and the sort button at the right
    // end.
    QPointF titlePoint(qsizetype column) { return columns()->headerRectOfColumn(column).center() - QPointF(10, 0); }
    // One point inside the column's own right edge, within the band where a press starts resizing
    // that column.
    QPointF edgePoint(qsizetype column)
    {
        const QRectF r = columns()->headerRectOfColumn(column);
        return QPointF(r.right() - 1, r.center().y());
    }
    // Delivers the event directly and synchronously, so its effects can be checked on return. A
    // move names no button but reports it as held, and a release names the button but no longer
    // holds it, as Qt does for real input; a move sent here is therefore a drag.
    void send(QWidget* target, QEvent::Type type, const QPointF& point,
              Qt::KeyboardModifiers modifiers = Qt::NoModifier,
              Qt::MouseButton button = Qt::LeftButton)
    {
        const Qt::MouseButtons buttons =
            type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button);
        QMouseEvent event(type, point, target->mapToGlobal(point),
                          type == QEvent::MouseMove ? Qt::NoButton : button, buttons, modifiers);
        QApplication::sendEvent(target, &event);
    }
    void click(QWidget* target, const QPointF& point,
               Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        send(target, QEvent::MouseButtonPress, point, modifiers);
        send(target, QEvent::MouseButtonRelease, point, modifiers);
    }
    // Qt's sequence for a double click: the second press arrives as MouseButtonDblClick. The
    // target thus handles one ordinary click first.
    void doubleClick(QWidget* target, const QPointF& point)
    {
        click(target, point);
        send(target, QEvent::MouseButtonDblClick, point);
        send(target, QEvent::MouseButtonRelease, point);
    }
    qv::IndexSet allRows() { return qv::IndexSet::withRange(0, grid->numberOfRows()); }
};

} // namespace

// A click on the title selects the column and one on the sort button sorts without selecting. With
// direction None, a click in either place does neither.
TEST_F(HeaderFixture, ColumnClicksSortSelectOrDoNothing)
{
    struct Case
    {
        const char* name;
        SGSortDirection direction;
        bool onSortButton;
        bool sorts;
        bool selects;
    };
    const Case cases[] = {
        {"title of a sortable column", SGSortDirection::Ascending, false, false, true},
        {"sort button", SGSortDirection::Descending, true, true, false},
        {"sort direction 0", SGSortDirection::None, false, false, false},
        {"sort button, direction 0", SGSortDirection::None, true, false, false},
    };
    source->operations |= SGTableGridDataSource::IsGroupRow;
    source->headings = {3};
    grid->reloadData();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        grid->setSelectedColumnIndexes({});
        grid->setSelectedRowIndexes({});
        delegate->sorted.clear();
        source->directions[2] = c.direction;
        const QRectF r = columns()->headerRectOfColumn(2);
        // Right - 10 is the middle of the band, 16 to 4 points from the right end, where the grab
        // test looks for the indicator.
        const QPointF point = c.onSortButton ? QPointF(r.right() - 10, r.top() + 8) : titlePoint(2);
        click(columns(), point);
        EXPECT_EQ(delegate->sorted, c.sorts ? std::vector<qsizetype>{2} : std::vector<qsizetype>{});
        if (c.selects) {
            EXPECT_EQ(grid->selectedColumnIndexes(), qv::IndexSet(2));
            qv::IndexSet expected = allRows();
            expected.removeIndex(3); // the heading row
            EXPECT_EQ(grid->selectedRowIndexes(), expected);
        } else {
            EXPECT_TRUE(grid->selectedColumnIndexes().isEmpty());
        }
    }
}

// A Shift click moves one end of the selection and holds the other, column 2 throughout. The
// sticky value names the held end: 0 the first column, 1 the last. From 2 to 3, clicking 6 gives 2
// to 6; clicking 1 crosses the held column, so the range flips to 1 to 2 with sticky 1; clicking 4
// flips it back to 2 to 4.
TEST_F(HeaderFixture, ShiftClicksExtendFromTheStickyEdge)
{
    grid->setSelectedColumnIndexes(qv::IndexSet::withRange(2, 2));
    grid->setSelectedRowIndexes(qv::IndexSet(0));
    grid->_setStickyColumn(0, 3);
    struct Step
    {
        qsizetype clicked;
        qsizetype first;
        qsizetype last;
        int sticky;
    };
    for (const Step& step : {Step{6, 2, 6, 0}, Step{1, 1, 2, 1}, Step{4, 2, 4, 0}}) {
        SCOPED_TRACE(step.clicked);
        click(columns(), titlePoint(step.clicked), Qt::ShiftModifier);
        EXPECT_EQ(grid->selectedColumnIndexes(),
                  qv::IndexSet::withRange(step.first, step.last - step.first + 1));
        EXPECT_EQ(grid->selectedRowIndexes(), allRows());
        EXPECT_EQ(grid->_stickyColumn(), step.sticky);
    }
}

TEST_F(HeaderFixture, ADragStartsAfterFivePointsAndEndsCleanly)
{
    QStringList dragged;
    // Takes the place of running the drag, which would block until a real pointer let go.
    // IgnoreAction reports that nothing was dropped.
    SGTableGrid::setDragRunner([&](QDrag* drag) {
        dragged.append(drag->mimeData()->formats());
        return Qt::IgnoreAction;
    });
    click(columns(), titlePoint(2)); // selects the whole column
    const QPointF start = titlePoint(2);
    // The column is wholly selected by now, so this press prepares to drag it instead of starting
    // a new range.
    send(columns(), QEvent::MouseButtonPress, start);
    EXPECT_TRUE(columns()->shouldDragItems());
    // (4, 4) is about 5.7 points away yet starts nothing, while (5, 0) does: the limit applies to
    // each axis, not to the distance.
    send(columns(), QEvent::MouseMove, start + QPointF(4, 4));
    EXPECT_TRUE(dragged.isEmpty());
    send(columns(), QEvent::MouseMove, start + QPointF(5, 0));
    EXPECT_EQ(dragged, QStringList{SGTableGrid::kColumnPasteboardType});
    // The drag took the mouse-up: the header is idle again, not stuck in a drag.
    EXPECT_FALSE(columns()->isInDrag());
    EXPECT_EQ(columns()->mouseDownItem(), -1);

    // So the next press-and-drag across titles selects a range.
    send(columns(), QEvent::MouseButtonPress, titlePoint(4));
    send(columns(), QEvent::MouseMove, titlePoint(6));
    send(columns(), QEvent::MouseButtonRelease, titlePoint(6));
    EXPECT_EQ(grid->selectedColumnIndexes(), qv::IndexSet::withRange(4, 3));

    // A plain click on a wholly selected column narrows the selection to it.
    click(columns(), titlePoint(5));
    EXPECT_EQ(grid->selectedColumnIndexes(), qv::IndexSet(5));

    // A right click selects as a left click does, then opens the header's menu.
    // The offscreen platform cannot raise a pop-up or give it the keyboard.
    qvtest::ExpectWarning raise{QStringLiteral("raise()")};
    qvtest::ExpectWarning keyboard{QStringLiteral("grabbing the keyboard")};
    QMenu menu;
    menu.addAction(QStringLiteral("Hide"));
    rowHeader()->setContextMenu(&menu);
    const QPointF row3 = rowHeader()->headerRectOfRow(3).center();
    send(rowHeader(), QEvent::MouseButtonPress, row3, Qt::NoModifier, Qt::RightButton);
    send(rowHeader(), QEvent::MouseButtonRelease, row3, Qt::NoModifier, Qt::RightButton);
    EXPECT_EQ(grid->selectedRowIndexes(), qv::IndexSet(3));
    EXPECT_TRUE(menu.isVisible());
    menu.close();

    // Rows: a drag across the row header selects the rows with every column.
    const QPointF row2 = rowHeader()->headerRectOfRow(2).center();
    const QPointF row7 = rowHeader()->headerRectOfRow(7).center();
    // The right click left row 3 selected and not row 2, so this press starts a range and not a
    // drag of rows. Rows 2 to 7 make six.
    send(rowHeader(), QEvent::MouseButtonPress, row2);
    send(rowHeader(), QEvent::MouseMove, row7);
    send(rowHeader(), QEvent::MouseButtonRelease, row7);
    EXPECT_EQ(grid->selectedRowIndexes(), qv::IndexSet::withRange(2, 6));
    EXPECT_EQ(grid->selectedColumnIndexes().count(), grid->numberOfColumns());
}

// Without the separator bit, a double click on a separator is reported as one on the title. With
// it the two are kept apart: the second double click on column 3 goes to separators and adds
// nothing to doubleClicked.
TEST_F(HeaderFixture, DoubleClicksOnSeparatorsTitlesAndRows)
{
    doubleClick(columns(), edgePoint(3));
    EXPECT_EQ(delegate->doubleClicked, QList<qsizetype>{3}); // no separator method: a title
    delegate->operations |= SGTableGridDelegate::DidDoubleClickSeparator;
    doubleClick(columns(), edgePoint(3));
    EXPECT_EQ(delegate->separators, QList<qsizetype>{3});
    doubleClick(columns(), titlePoint(1));
    EXPECT_EQ(delegate->doubleClicked, (QList<qsizetype>{3, 1}));
    doubleClick(rowHeader(), rowHeader()->headerRectOfRow(4).center());
    EXPECT_EQ(delegate->doubleClickedRows, QList<qsizetype>{4});
}

// The end of a resize always updates the header's own dictionary. An autosave name also sends it
// to the delegate, and the DidResizeColumn bit decides whether a notification is posted.
TEST_F(HeaderFixture, ResizingKeepsTheMinimumAutosavesAndNotifiesOnlyWhenAsked)
{
    // Without an autosave name the dictionary stays in the header.
    click(columns(), edgePoint(0));
    EXPECT_TRUE(delegate->saved.isEmpty());
    EXPECT_TRUE(columns()->columnAutoSaveProperties().contains(QStringLiteral("C-0")));

    grid->setAutosaveName(QStringLiteral("records"));
    const double minimum = grid->minimumColumnWidth();
    EXPECT_DOUBLE_EQ(minimum, 32.0 + 9.0); // 30 + 2 + the sort image
    const QPointF edge = edgePoint(2);
    send(columns(), QEvent::MouseButtonPress, edge);
    EXPECT_TRUE(columns()->isResizing());
    send(columns(), QEvent::MouseMove, edge + QPointF(-100, 0));
    EXPECT_DOUBLE_EQ(grid->geometryModel().columnWidth(2), minimum);
    // Back towards the edge: nothing grows until the pointer passes the column's edge again.
    send(columns(), QEvent::MouseMove, edge + QPointF(-60, 0));
    EXPECT_DOUBLE_EQ(grid->geometryModel().columnWidth(2), minimum);
    // Offsets count from the press point, so this is 20 points to its right, past the edge of the
    // narrowed column.
    send(columns(), QEvent::MouseMove, edge + QPointF(-60 + 80, 0));
    EXPECT_GT(grid->geometryModel().columnWidth(2), minimum);
    send(columns(), QEvent::MouseButtonRelease, edge + QPointF(20, 0));
    EXPECT_FALSE(columns()->isResizing());

    const QVariantMap& saved = delegate->saved;
    for (int c = 0; c < 8; ++c)
        EXPECT_TRUE(saved.contains(QStringLiteral("C-%1").arg(c))) << c;
    EXPECT_TRUE(saved.contains(QStringLiteral("C-40"))); // the delegate's own entry is kept
    const QVariantMap entry = saved.value(QStringLiteral("C-2")).toMap();
    EXPECT_DOUBLE_EQ(entry.value(QStringLiteral("AutosavedColumnWidth")).toDouble(),
                     grid->geometryModel().columnWidth(2));
    EXPECT_EQ(entry.value(QStringLiteral("AutosavedColumnHidden")), QVariant(false));
    EXPECT_TRUE(posted.isEmpty()); // the delegate does not implement the resize method

    delegate->operations |= SGTableGridDelegate::DidResizeColumn;
    // Nothing moves between press and release, so the width stays 60, yet the end of a resize
    // still runs and posts one notification.
    click(columns(), edgePoint(1)); // a click inside the band counts as a resize
    ASSERT_EQ(posted.size(), 1);
    EXPECT_EQ(posted.at(0).userInfo.value(SGTableGridColumnIndexKey).toULongLong(), 1u);
    EXPECT_DOUBLE_EQ(posted.at(0).userInfo.value(SGTableGridWidthKey).toDouble(), 60.0);
}

// The drop point gives an insertion position in the old numbering: the left half of column 5 means
// 5, the right half 6. The data source receives that position unchanged. Taking out columns 1 and
// 2 shifts it by two, 5 - 2 = 3, so the pair ends at 3 and 4, which the notification and the new
// selection report.
TEST_F(HeaderFixture, ColumnDropsMoveAnnounceAndReselect)
{
    grid->setSelectedColumnIndexes({1, 2});
    QMimeData data;
    data.setData(SGTableGrid::kColumnPasteboardType, grid->encodeDraggedIndexes({1, 2}));
    const QRectF five = grid->rectOfColumn(5);
    const QPointF leftHalf(five.x() + 5, five.center().y());
    EXPECT_EQ(grid->_dropColumnForPoint(leftHalf), 5);
    EXPECT_EQ(grid->_dropColumnForPoint(QPointF(five.right() - 5, five.center().y())), 6);
    // The last argument is the object the drag came from. Index data must come from this grid,
    // whereas the text drop further down passes null and is still taken.
    EXPECT_EQ(grid->dragOperationForDrop(&data, leftHalf, grid), Qt::MoveAction);
    ASSERT_TRUE(grid->performDrop(&data, leftHalf, grid));
    ASSERT_EQ(source->moves.size(), 1);
    EXPECT_EQ(source->moves.at(0).first, qv::IndexSet({1, 2}));
    EXPECT_EQ(source->moves.at(0).second, 5);
    ASSERT_EQ(posted.size(), 1);
    EXPECT_EQ(posted.at(0).userInfo.value(SGTableGridOldColumnsKey).value<qv::IndexSet>(),
              qv::IndexSet({1, 2}));
    EXPECT_EQ(posted.at(0).userInfo.value(SGTableGridNewColumnsKey).value<qv::IndexSet>(),
              qv::IndexSet({3, 4}));
    EXPECT_EQ(grid->selectedColumnIndexes(), qv::IndexSet({3, 4}));

    // Other data goes to the data source, which chooses the operation and takes the drop.
    source->operations |= SGTableGridDataSource::ValidateDrop | SGTableGridDataSource::AcceptDrop;
    QMimeData text;
    text.setText(QStringLiteral("Pear"));
    const QPointF cell = grid->frameOfCellAtColumn(2, 3).center();
    EXPECT_EQ(grid->dragOperationForDrop(&text, cell, nullptr), Qt::CopyAction);
    EXPECT_EQ(source->validated.last(), (std::pair<qsizetype, qsizetype>{2, 3}));
    EXPECT_TRUE(grid->performDrop(&text, cell, nullptr));
    ASSERT_EQ(source->accepted.size(), 1);
    EXPECT_EQ(source->accepted.at(0).second, QPoint(2, 3));
    QMimeData other;
    other.setData(QStringLiteral("application/x-other"), "x");
    EXPECT_EQ(grid->dragOperationForDrop(&other, cell, nullptr), Qt::IgnoreAction);

    // Rows by halves.
    const QRectF row4 = grid->rectOfRow(4);
    EXPECT_EQ(grid->_dropRowForPoint(QPointF(100, row4.top() + 2)), 4);
    EXPECT_EQ(grid->_dropRowForPoint(QPointF(100, row4.bottom() - 2)), 5);
}

// A column drop needs a payload encoded by this grid, this grid as the drag source, bytes that
// decode whole and indexes that exist; failing one of these is enough to refuse it. The data
// source can still say no after that.
TEST_F(HeaderFixture, RefusedForeignAndForgedDropsReachNoMove)
{
    const QRectF five = grid->rectOfColumn(5);
    const QPointF point(five.x() + 5, five.center().y());
    auto columnsData = [](const QByteArray& bytes) {
        auto* data = new QMimeData();
        data->setData(SGTableGrid::kColumnPasteboardType, bytes);
        return std::unique_ptr<QMimeData>(data);
    };
    SGTableGrid other;
    // In a grid of eight columns 1 exists and 50 does not; one bad index refuses the whole set.
    QByteArray forged = grid->encodeDraggedIndexes({1, 50});
    QByteArray truncated = grid->encodeDraggedIndexes({1, 2});
    truncated.chop(3);
    struct Case
    {
        const char* name;
        QByteArray bytes;
        const QObject* source;
    };
    const Case cases[] = {
        {"another grid's payload", other.encodeDraggedIndexes({1, 2}), grid},
        {"our payload from another source", grid->encodeDraggedIndexes({1, 2}), &other},
        {"from another process", grid->encodeDraggedIndexes({1, 2}), nullptr},
        {"index beyond the columns", forged, grid},
        {"truncated", truncated, grid},
        {"garbage", QByteArray("not an index set"), grid},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto data = columnsData(c.bytes);
        // Hover and drop are asked separately, because performDrop has to refuse by itself and not
        // rely on the earlier answer.
        EXPECT_EQ(grid->dragOperationForDrop(data.get(), point, c.source), Qt::IgnoreAction);
        EXPECT_FALSE(grid->performDrop(data.get(), point, c.source));
    }
    // The payload and source are the ones that succeed in the drop test, so this refusal comes
    // from canMoveColumns alone.
    source->canMove = false;
    const auto refused = columnsData(grid->encodeDraggedIndexes({1, 2}));
    EXPECT_EQ(grid->dragOperationForDrop(refused.get(), point, grid), Qt::IgnoreAction);
    EXPECT_FALSE(grid->performDrop(refused.get(), point, grid));
    EXPECT_TRUE(source->moves.isEmpty());
    EXPECT_TRUE(posted.isEmpty());
}

// A click on a pop-up footer cell opens a menu, checks the item whose title equals the footer
// value and hands the chosen item's represented object to the data source.
TEST_F(HeaderFixture, FooterPopupShowsTheMatchingItemAndWritesTheRepresentedObject)
{
    QPoint menuAt;
    QStringList checked;
    // Runs in place of the real menu, and returning the second action counts as choosing Average.
    // The action passed in as at is the checked one, Total, which is also the first.
    SGTableGridContentView::setMenuRunner([&](QMenu* menu, const QPoint& pos, QAction* at) {
        menuAt = pos;
        for (QAction* action : menu->actions())
            if (action->isChecked())
                checked.append(action->text());
        EXPECT_EQ(at, menu->actions().first());
        // The menu is not shown, so it is polished and sized by hand before it is grabbed.
        menu->ensurePolished();
        menu->adjustSize();
        EXPECT_TRUE(menu->grab().toImage().save(pngPath(QStringLiteral("grid-footer-menu"))));
        return menu->actions().at(1);
    });
    SGTableGridFooterView* footer = grid->footerView();
    const QRectF rect = footer->footerRectOfColumn(1);
    EXPECT_EQ(footer->footerColumnAtPoint(rect.center()), 1);
    click(footer, rect.center());
    EXPECT_EQ(checked, QStringList{QStringLiteral("Total")});
    ASSERT_EQ(source->footerWrites.size(), 1);
    EXPECT_EQ(source->footerWrites.at(0).first, 1);
    EXPECT_EQ(source->footerWrites.at(0).second, QVariant(QStringLiteral("avg")));
    // Editing ends with the choice; a column number here would mean that the edit was still open.
    EXPECT_EQ(footer->editedColumn(), kSGNotFound);
    // The menu's top is the footer's top.
    EXPECT_EQ(menuAt.y(), footer->mapToGlobal(QPoint(0, 0)).y());

    // A text footer only takes the click.
    click(footer, footer->footerRectOfColumn(0).center());
    EXPECT_EQ(source->footerWrites.size(), 1);
}

// Checks the order in which a title gives way: the full text, then the figure after its label,
// then a cut with an ellipsis. Whatever is shown has to fit beside the arrow.
TEST(FooterPopupTitle, FitsBesideTheArrowInANarrowColumn)
{
    SGFooterPopupButtonCell cell;
    QFont bold = QFontDatabase::systemFont(QFontDatabase::SmallestReadableFont);
    bold.setBold(true);
    cell.setFont(bold);
    const QFontMetricsF metrics(bold);
    const QRectF narrow(0, 0, 80, SGTableGrid::kFooterHeight);
    const QString total = QStringLiteral("Total: 4977");
    // With a very narrow font the whole title would fit in the 80-point column and the cases below
    // would no longer exercise shortening, so the test stops here instead.
    ASSERT_GT(metrics.horizontalAdvance(total), 50.0) << "the font is too small to show the fault";

    // The title ends before the arrow, never under it.
    const QRectF popup(0, 0, narrow.width() - 4, narrow.height());
    const QRectF title = SGFooterPopupButtonCell::titleRect(popup, metrics.height());
    EXPECT_LE(title.right(), SGPopupButtonCell::arrowRect(popup).left());

    struct Case
    {
        QString title;
        double width;
        QString shown; // empty: cut short with an ellipsis
    };
    const QList<Case> cases{
        {total, 200, total},                                     // room for all of it
        {total, 80, QStringLiteral("4977")},                     // the figure without its label
        {QStringLiteral("Average: 123456789.125"), 80, {}},      // not even the figure fits
        {QStringLiteral("A long title without a label"), 80, {}},
    };
    for (const Case& c : cases) {
        const QRectF frame(0, 0, c.width, narrow.height());
        const QString shown = cell.shownTitle(c.title, frame);
        if (c.shown.isEmpty())
            EXPECT_TRUE(shown.endsWith(QChar(0x2026))) << shown.toStdString();
        else
            EXPECT_EQ(shown, c.shown);
        const QRectF room = SGFooterPopupButtonCell::titleRect(
            QRectF(0, 0, c.width - 4, narrow.height()), metrics.height());
        EXPECT_LE(metrics.horizontalAdvance(shown), room.width()) << shown.toStdString();
    }
}

// Headings and summaries get an empty title and use up no number, so row 2 is titled 2 and row 5
// is titled 3. Row 0 is ordinary although a heading follows it.
TEST_F(HeaderFixture, RowTitlesNumberOnlyOrdinaryRows)
{
    source->rows = 7;
    source->headings = {1, 4};
    grid->reloadData();
    // 0 ordinary, 1 heading, 2 ordinary, 3 summary, 4 heading, 5 ordinary, 6 summary.
    QStringList titles;
    for (qsizetype row = 0; row < 7; ++row)
        titles.append(rowHeader()->titleForRow(row));
    EXPECT_EQ(titles, (QStringList{"1", "", "2", "", "", "3", ""}));
}

// Renders the window twice, the second time with a dark palette, then saves the pictures and
// samples pixels. The samples use widget points as pixel coordinates, which matches at a device
// pixel ratio of 1.
TEST_F(HeaderFixture, GrabOfHeadersFooterAndDropLineLightAndDark)
{
    source->directions[3] = SGSortDirection::Descending;
    source->directions[4] = SGSortDirection::None;
    grid->setSelectedColumnIndexes(qv::IndexSet(2));
    grid->setSelectedRowIndexes(qv::IndexSet::withRange(4, 2));
    // Puts the content view in the state of a drag with its drop position at column 5, so the drop
    // line can be painted without a real drag.
    grid->contentView()->_setDraggingColumnOrRow(true);
    grid->contentView()->_setDropColumn(5);
    for (bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        if (dark) {
            QPalette palette;
            palette.setColor(QPalette::Window, QColor(45, 45, 45));
            palette.setColor(QPalette::WindowText, QColor(230, 230, 230));
            palette.setColor(QPalette::Base, QColor(30, 30, 30));
            palette.setColor(QPalette::Text, QColor(230, 230, 230));
            palette.setColor(QPalette::Highlight, QColor(40, 110, 220));
            window.setPalette(palette);
        }
        const QImage picture = window.grab().toImage();
        ASSERT_TRUE(picture.save(pngPath(dark ? QStringLiteral("grid-headers-dark")
                                              : QStringLiteral("grid-headers-light"))));
        const QImage header = columns()->grab().toImage();
        // The selected column's title is tinted, its neighbour is not.
        const QRectF two = columns()->headerRectOfColumn(2);
        const QRectF one = columns()->headerRectOfColumn(1);
        EXPECT_NE(header.pixelColor(QPoint(int(two.x()) + 2, 3)),
                  header.pixelColor(QPoint(int(one.x()) + 2, 3)));
        // A sort indicator sits 6 points from the right end; direction 0 has none.
        auto redPixels = [&](const QRectF& r) {
            int count = 0;
            const QRect area = QRectF(r.right() - 16, 0, 12, r.height()).toAlignedRect();
            for (int y = area.top(); y < area.bottom(); ++y)
                for (int x = area.left(); x < area.right(); ++x) {
                    const QColor c = header.pixelColor(x, y);
                    // The thresholds fit the indicator's red of 200, 30, 30. Antialiased edges
                    // blend with the background, so the check asks for more than 5 pixels and not
                    // an exact count.
                    if (c.red() > 150 && c.green() < 90)
                        ++count;
                }
            return count;
        };
        EXPECT_GT(redPixels(columns()->headerRectOfColumn(3)), 5);
        EXPECT_EQ(redPixels(columns()->headerRectOfColumn(4)), 0);
        // Row 2's tag: a 4-point bar 2 points from the left.
        const QImage rows = rowHeader()->grab().toImage();
        const QRectF row2 = rowHeader()->headerRectOfRow(2);
        // x = 3 lies in the bar, which spans 2 to 6, and x = 8 lies beyond it.
        EXPECT_EQ(rows.pixelColor(QPoint(3, int(row2.center().y()))), QColor(20, 160, 60));
        EXPECT_NE(rows.pixelColor(QPoint(8, int(row2.center().y()))), QColor(20, 160, 60));
        // The footer shows its pop-up's chosen title and the text footer.
        const QImage footer = grid->footerView()->grab().toImage();
        const QRectF foot1 = grid->footerView()->footerRectOfColumn(1);
        // Ink is a pixel whose grey differs by more than 80 from the background sampled 3 points
        // into the cell; the relative test works for light and dark alike. The last 14 points, at
        // the arrow's end, are left out.
        int ink = 0;
        for (int x = int(foot1.x()) + 4; x < int(foot1.right()) - 14; ++x)
            for (int y = 3; y < 16; ++y)
                if (std::abs(qGray(footer.pixel(x, y)) - qGray(footer.pixel(int(foot1.x()) + 3, 10))) > 80)
                    ++ink;
        EXPECT_GT(ink, 10);
    }
}
