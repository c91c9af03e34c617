// Tables (Space, context menus, keyboard reordering, mirrored label strip), printed page
// breaks, the swipe of the swipable scroll view and the centring clip rectangle.
#include "widgets/PageBreaks.h"
#include "widgets/QVCenteredClipView.h"
#include "widgets/QVDraggingTableDelegate.h"
#include "widgets/QVDraggingTableView.h"
#include "widgets/QVSwipableScrollView.h"
#include "widgets/QVTableView.h"
#include "widgets/QVBorderedScrollView.h"
#include "widgets/QVListTableView.h"

#include "foundation/NotificationCenter.h"
#include "TestSupport.h"

#include <QtGui/QStandardItemModel>
#include <QtGui/QWheelEvent>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenu>
#include <QtWidgets/QScrollBar>

#include <gtest/gtest.h>

namespace {

// Tests table views, page breaking, swipe tracking, clip centring and focus rings with simulated
// keys, wheel and menu events and with fixed numbers. The table tests share a model of three rows
// and two columns, whose first column can carry check boxes. The caller owns that model and
// declares it before the view, so it outlives the view that points to it. Widget tests set the
// model, size and show the view, then send events and count the callbacks; the plain calculations
// run through lists of cases instead.
std::unique_ptr<QStandardItemModel> makeModel(bool checkable)
{
    auto model = std::make_unique<QStandardItemModel>(3, 2);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 2; ++c) {
            auto* item = new QStandardItem(QStringLiteral("%1,%2").arg(r).arg(c));
            if (checkable && c == 0) {
                item->setCheckable(true);
                item->setCheckState(Qt::Unchecked);
            }
            // The model takes ownership of the item, so nothing else has to delete it.
            model->setItem(r, c, item);
        }
    return model;
}

// Writes down the direction and the number of rows, such as "up 1" for one selected row, and moves
// nothing in the model.
struct Mover : QVDraggingTableDelegate
{
    QStringList calls;
    void didMoveRowsUp(QVDraggingTableView*, const QList<int>& rows) override
    {
        calls << QStringLiteral("up %1").arg(rows.size());
    }
    void didMoveRowsDown(QVDraggingTableView*, const QList<int>& rows) override
    {
        calls << QStringLiteral("down %1").arg(rows.size());
    }
};

} // namespace

TEST(TableView, SpaceTogglesACheckBoxColumnOrSendsTheDoubleAction)
{
    for (bool checkable : {true, false}) {
        SCOPED_TRACE(checkable);
        auto model = makeModel(checkable);
        QVTableView table;
        table.setModel(model.get());
        QSignalSpy actions(&table, &QVTableView::doubleAction);
        // The current cell is in column 1, yet the box that Space has to toggle is in column 0:
        // the key acts on the row, whichever of its cells is current.
        table.setCurrentIndex(model->index(1, 1));
        QTest::keyClick(&table, Qt::Key_Space);
        if (checkable) {
            EXPECT_EQ(model->item(1, 0)->checkState(), Qt::Checked);
            EXPECT_EQ(actions.count(), 0);
        } else {
            ASSERT_EQ(actions.count(), 1);
            EXPECT_EQ(actions.at(0).at(0).toModelIndex().row(), 1);
        }
    }
}

TEST(TableView, LabelStripIsMirroredAndColumnsReverse)
{
    auto model = makeModel(false);
    QVTableView table;
    table.setModel(model.get());
    table.setColumnWidth(0, 80);
    EXPECT_EQ(table.labelStripRange(300), qMakePair(0, 83));
    table.setLayoutDirection(Qt::RightToLeft);
    // The strip is 83 points wide, so mirrored in a width of 300 it starts at 300 - 83 = 217 and
    // ends at the right edge.
    EXPECT_EQ(table.labelStripRange(300), qMakePair(217, 300));

    table.reverseColumnOrder();
    EXPECT_EQ(table.horizontalHeader()->logicalIndex(0), 1);
    EXPECT_EQ(table.horizontalHeader()->logicalIndex(1), 0);
}

TEST(TableView, ContextMenuOnlyOnSelectedRows)
{
    auto model = makeModel(false);
    QVTableView table;
    table.setModel(model.get());
    table.resize(300, 300);
    table.show();
    int rowMenus = 0, viewMenus = 0;
    table.rowMenu = [&](const QModelIndex&) {
        ++rowMenus;
        return static_cast<QMenu*>(nullptr); // nothing to show, nothing to block on
    };
    table.viewMenu = [&] {
        ++viewMenus;
        return static_cast<QMenu*>(nullptr);
    };
    const QPoint onRow1 = table.visualRect(model->index(1, 0)).center();
    QContextMenuEvent unselected(QContextMenuEvent::Mouse, onRow1, table.viewport()->mapToGlobal(onRow1));
    QApplication::sendEvent(table.viewport(), &unselected);
    // A click on an unselected row opens neither menu: it must not fall back to the view's menu
    // either. The same point gives the row menu once the row is selected.
    EXPECT_EQ(rowMenus, 0);
    EXPECT_EQ(viewMenus, 0);

    table.selectRow(1);
    QContextMenuEvent selected(QContextMenuEvent::Mouse, onRow1, table.viewport()->mapToGlobal(onRow1));
    QApplication::sendEvent(table.viewport(), &selected);
    EXPECT_EQ(rowMenus, 1);

    QContextMenuEvent below(QContextMenuEvent::Mouse, QPoint(10, 280), table.viewport()->mapToGlobal(QPoint(10, 280)));
    QApplication::sendEvent(table.viewport(), &below);
    EXPECT_GE(viewMenus, 1);
}

TEST(DraggingTableView, CtrlUpAndDownGoToTheDelegate)
{
    auto model = makeModel(false);
    QVDraggingTableView table;
    table.setModel(model.get());
    table.setSelectionBehavior(QAbstractItemView::SelectRows);
    table.setSelectionMode(QAbstractItemView::ExtendedSelection);
    table.selectRow(1);
    QTest::keyClick(&table, Qt::Key_Up, Qt::ControlModifier); // no delegate: nothing
    Mover mover;
    table.setDragDelegate(&mover);
    QTest::keyClick(&table, Qt::Key_Up, Qt::ControlModifier);
    QTest::keyClick(&table, Qt::Key_Down, Qt::ControlModifier);
    EXPECT_EQ(mover.calls, QStringList({QStringLiteral("up 1"), QStringLiteral("down 1")}));
    // The delegate only records the calls, so the selection has to be where it was: the keys must
    // not move it themselves.
    EXPECT_EQ(table.selectedRows(), QList<int>{1});
}

TEST(PageBreaks, RowsAreNeverSplit)
{
    // Rows 20 points tall from y = 0.
    const auto rowAt = [](double y) { return y >= 0 && y < 200 ? int(y / 20) : -1; };
    // Ten rows cover y from 0 up to 200, and rowAt answers -1 outside them. A y on an edge belongs
    // to the row below it, so 60 gives row 3, whose top is exactly 60.
    const auto rowRect = [](int row) { return QRectF(0, row * 20, 100, 20); };
    PageBreaks breaks;
    EXPECT_EQ(breaks.adjustPageBottom(60, rowAt, rowRect), 60); // on a row edge
    EXPECT_FALSE(breaks.hasBreaks());
    // 75 / 20 gives row 3, which spans 60 to 80 and would be cut. The page therefore ends at 60,
    // row 3 opens the next page and row 2 closes this one.
    EXPECT_EQ(breaks.adjustPageBottom(75, rowAt, rowRect), 60); // inside row 3
    EXPECT_TRUE(breaks.isTopBorderRow(3));
    EXPECT_TRUE(breaks.isBottomBorderRow(2));
    EXPECT_EQ(breaks.adjustPageBottom(75, rowAt, rowRect), 60); // asked again: kept once
    EXPECT_EQ(breaks.topBorderRows(), QList<int>{3});
    EXPECT_EQ(breaks.adjustPageBottom(250, rowAt, rowRect), 250); // below the rows
    // 150 falls in row 7, whose top is 140. The border rows add up over the calls on the same
    // object, so 7 and 6 join the earlier 3 and 2.
    EXPECT_EQ(breaks.adjustPageBottom(150, rowAt, rowRect), 140);
    EXPECT_EQ(breaks.topBorderRows(), QList<int>({3, 7}));
    EXPECT_EQ(breaks.bottomBorderRows(), QList<int>({2, 6}));
}

TEST(SwipeTracker, DirectionAndSpeed)
{
    struct Case
    {
        const char* name;
        QList<double> offsets; // the content's y at each update
        double finalAmount;
        const char* direction;
        bool fast;
    };
    // A positive final amount goes with "up", a negative one with "down" and zero with "neutral".
    // Steps of 10 or less are not fast. In the last case the steps are 50, 5 and 1, and the swipe
    // still counts as fast, so a slow finish must not wipe out an earlier burst.
    const Case cases[] = {
        {"slow up", {0, 10, 20, 30}, 0.4, "up", false},
        {"down", {0, -10, -20}, -0.3, "down", false},
        {"neutral", {0, 5, 0}, 0, "neutral", false},
        {"fast then slow", {0, 50, 55, 56}, 0.5, "up", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SwipeTracker tracker;
        // The swipe starts at (3, 0). An amount of 0.5 over a height of 200 gives 0.5 * 200 = 100,
        // so each update has to answer (3, 100), whatever content position is passed in.
        tracker.began(QPointF(3, 0));
        QPointF to;
        for (double y : c.offsets)
            to = tracker.changed(0.5, 200, QPointF(3, y));
        EXPECT_EQ(to, QPointF(3, 100)); // from the start, not the last position
        const SwipeTracker::Result result = tracker.ended(c.finalAmount);
        EXPECT_EQ(result.direction, QString::fromLatin1(c.direction));
        EXPECT_EQ(result.fast, c.fast);
    }
}

TEST(SwipableScrollView, OnlyPhasedVerticalGesturesScroll)
{
    QVSwipableScrollView view;
    auto* content = new QLabel(QStringLiteral("pages"));
    content->setFixedSize(200, 2000);
    view.setWidget(content);
    view.resize(200, 200);
    view.show();
    QObject owner;
    QList<QVariantMap> ends;
    qv::NotificationCenter::defaultCenter().addObserver(
        &owner, QVSwipableScrollView::didEndLiveScrollNotification, &view,
        [&](const qv::Notification& note) { ends << note.userInfo; });

    // Sends one wheel event to the viewport, with the same numbers as pixel and angle delta. A
    // gesture is made of a begin, some updates and an end, in that order.
    const auto wheel = [&](QPoint pixels, Qt::ScrollPhase phase) {
        QWheelEvent event(QPointF(50, 50), view.mapToGlobal(QPointF(50, 50)), pixels, pixels,
                          Qt::NoButton, Qt::NoModifier, phase, false);
        QApplication::sendEvent(view.viewport(), &event);
    };
    // A mouse wheel has no phases: nothing moves.
    wheel(QPoint(0, -120), Qt::NoScrollPhase);
    EXPECT_EQ(view.verticalScrollBar()->value(), 0);
    // A sideways gesture does nothing either.
    wheel(QPoint(), Qt::ScrollBegin);
    wheel(QPoint(-30, -5), Qt::ScrollUpdate);
    EXPECT_EQ(view.verticalScrollBar()->value(), 0);
    wheel(QPoint(), Qt::ScrollEnd);
    // The gesture that scrolled nothing still reports its end, as neutral. There is just one
    // report, so the wheel turn without phases made none.
    ASSERT_EQ(ends.size(), 1);
    EXPECT_EQ(ends.last().value(QStringLiteral("direction")).toString(), QStringLiteral("neutral"));

    // Swiping up fast moves the content forward and says so.
    wheel(QPoint(), Qt::ScrollBegin);
    // Negative deltas move the view towards the end of the content. The three updates add up to 60
    // + 60 + 2 = 122 points, which a content of 2000 points in a view of 200 has room for. The
    // last step is small, but the gesture still has to be reported as fast.
    wheel(QPoint(0, -60), Qt::ScrollUpdate);
    wheel(QPoint(0, -60), Qt::ScrollUpdate);
    wheel(QPoint(0, -2), Qt::ScrollUpdate);
    EXPECT_GT(view.verticalScrollBar()->value(), 100);
    wheel(QPoint(), Qt::ScrollEnd);
    ASSERT_EQ(ends.size(), 2);
    EXPECT_EQ(ends.last().value(QStringLiteral("direction")).toString(), QStringLiteral("up"));
    EXPECT_TRUE(ends.last().value(QStringLiteral("fast")).toBool());
}

TEST(CenteredClipView, CentresSmallContentAndClampsLargeContent)
{
    struct Case
    {
        const char* name;
        QRectF proposed, document;
        QMarginsF insets;
        QRectF expected;
    };
    // Content smaller than the view gets a negative origin that leaves equal space on both sides:
    // (100 - 200) / 2 = -50 and (50 - 100) / 2 = -25. Equal insets left and right do not shift
    // that centre. Larger content is clamped instead: 350 becomes 400 - 100 = 300, and -20 becomes
    // 0. In the last case (100 - 101) / 2 = -0.5 stays a half and is not rounded to a whole point.
    const Case cases[] = {
        {"small content centred", {0, 0, 200, 100}, {0, 0, 100, 50}, {}, {-50, -25, 200, 100}},
        {"with insets", {0, 0, 200, 100}, {0, 0, 100, 50}, {10, 0, 10, 0}, {-50, -25, 200, 100}},
        {"large content past the end", {350, 10, 100, 100}, {0, 0, 400, 400}, {}, {300, 10, 100, 100}},
        {"large content before the start", {-20, -5, 100, 100}, {0, 0, 400, 400}, {}, {0, 0, 100, 100}},
        {"inside stays", {30, 40, 100, 100}, {0, 0, 400, 400}, {}, {30, 40, 100, 100}},
        {"pixel rounding", {0, 0, 101, 100}, {0, 0, 100, 100}, {}, {-0.5, 0, 101, 100}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(QVCenteredClipView::constrainBoundsRect(c.proposed, c.document, c.insets,
                                                          c.proposed.width(), 2),
                  c.expected);
    }
}

TEST(BorderedScrollView, RingLastsWhileFocusIsInsideTheCurrentDocumentView)
{
    qvtest::ExpectWarning offscreen{QStringLiteral("This plugin does not support")};
    QWidget window;
    auto* outside = new QLineEdit(&window);
    auto* scroll = new QVBorderedScrollView(&window);
    scroll->setGeometry(0, 40, 200, 100);
    auto* first = new QLineEdit;
    scroll->setWidget(first);
    window.show();
    // Qt gives a widget the keyboard focus only in the active window, so the window is shown and
    // activated before the first setFocus.
    QApplication::setActiveWindow(&window);

    first->setFocus(Qt::OtherFocusReason);
    EXPECT_TRUE(scroll->textViewHasFocus());
    const QImage a = scroll->grab().toImage();
    const QImage b = scroll->grab().toImage(); // a second repaint keeps the ring
    // The ring reaches the outermost corner of the scroll view, so the pixel at (0, 0) is enough
    // to tell whether it is drawn.
    EXPECT_EQ(a.pixelColor(0, 0), scroll->palette().color(QPalette::Highlight));
    EXPECT_EQ(b.pixelColor(0, 0), scroll->palette().color(QPalette::Highlight));
    outside->setFocus(Qt::OtherFocusReason);
    EXPECT_FALSE(scroll->textViewHasFocus());

    // A document view set later is followed.
    auto* second = new QLineEdit;
    scroll->setWidget(second); // deletes the first
    second->setFocus(Qt::OtherFocusReason);
    EXPECT_TRUE(scroll->textViewHasFocus());
}

TEST(ListTableView, NoGridAndTheSameMenuRule)
{
    auto model = makeModel(false);
    QVListTableView table;
    EXPECT_EQ(table.yPositionPastLastRow(), 0);
    table.setModel(model.get());
    table.resize(300, 300);
    table.show();
    EXPECT_FALSE(table.showGrid());
    // The three rows are equally high here, so the end of the last one is three times the height
    // of row 0; without a model the answer was 0.
    EXPECT_EQ(table.yPositionPastLastRow(), 3 * table.rowHeight(0));
    int rowMenus = 0;
    table.rowMenu = [&](const QModelIndex&) {
        ++rowMenus;
        return static_cast<QMenu*>(nullptr);
    };
    const QPoint onRow0 = table.visualRect(model->index(0, 0)).center();
    QContextMenuEvent unselected(QContextMenuEvent::Mouse, onRow0, table.mapToGlobal(onRow0));
    QApplication::sendEvent(table.viewport(), &unselected);
    EXPECT_EQ(rowMenus, 0);
    table.selectRow(0);
    QContextMenuEvent selected(QContextMenuEvent::Mouse, onRow0, table.mapToGlobal(onRow0));
    QApplication::sendEvent(table.viewport(), &selected);
    EXPECT_EQ(rowMenus, 1);
}
