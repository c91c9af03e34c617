// The column header's reports, the rating cell's gate, following another scroll view
// sideways and the push slide.
#include "widgets/GRPushAnimator.h"
#include "widgets/QVColumnsHeaderView.h"
#include "widgets/QVLevelIndicatorCell.h"
#include "widgets/SynchroScrollView.h"

#include "TestSupport.h"

#include <QtCore/QPropertyAnimation>
#include <QtGui/QStandardItemModel>
#include <QtTest/QTest>
#include <QtWidgets/QLabel>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QTableView>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Keeps the columns in the order they were reported, so a test can check both which column was
// named and how often.
struct HeaderWatcher : QVColumnsHeaderViewDelegate
{
    QList<int> resized, dragged;
    void isResizingTableColumn(QHeaderView*, int column) override { resized << column; }
    void isDraggingTableColumn(QHeaderView*, int column) override { dragged << column; }
};

struct GateHeadersAndFollowers : QVLevelIndicatorCellDelegate
{
    bool answer = false;
    bool levelIndicatorShouldEdit(QVLevelIndicatorCell*) override { return answer; }
};

} // namespace

TEST(ColumnsHeaderView, ReportsResizingAndDragging)
{
    QStandardItemModel model(2, 3);
    QTableView table;
    auto* header = new QVColumnsHeaderView;
    table.setHorizontalHeader(header);
    // The model goes in before the delegate is set, so nothing the header does while laying out
    // its first sections reaches the watcher.
    table.setModel(&model);
    HeaderWatcher watcher;
    header->setDelegate(&watcher);
    header->resizeSection(1, 140);
    header->moveSection(0, 2);
    EXPECT_EQ(watcher.resized, QList<int>{1});
    // Only the moved column is reported, not the two that shift to make room for it.
    EXPECT_EQ(watcher.dragged, QList<int>{0});
    // The watcher is declared after the table and so destroyed before it; detaching it means the
    // header no longer points to it by then.
    header->setDelegate(nullptr);
    header->resizeSection(1, 100);
    EXPECT_EQ(watcher.resized.size(), 1);
}

TEST(LevelIndicatorCell, EditsOnlyWhenAllowed)
{
    QVLevelIndicatorCell cell;
    // Without a delegate there is nobody to refuse, so a hit goes through.
    EXPECT_TRUE(cell.isHighlighted());
    EXPECT_TRUE(cell.hitTest(true));
    GateHeadersAndFollowers gate;
    cell.setDelegate(&gate);
    EXPECT_FALSE(cell.hitTest(true));
    gate.answer = true;
    EXPECT_TRUE(cell.hitTest(true));
    // The delegate can only veto: its yes does not turn a miss into a hit.
    EXPECT_FALSE(cell.hitTest(false));
}

TEST(SynchroScrollView, FollowsSidewaysOnlyAndSurvivesTheOtherGoingAway)
{
    // At 1000 × 1000 inside a 200 × 200 area, the content gives both scroll bars room to move.
    const auto wide = [] {
        auto* label = new QLabel(QStringLiteral("wide"));
        label->setFixedSize(1000, 1000);
        return label;
    };
    auto other = std::make_unique<QScrollArea>();
    other->setWidget(wide());
    other->resize(200, 200);
    SynchroScrollView footer;
    footer.setWidget(wide());
    footer.resize(200, 200);
    // Both are shown before scrolling because a scroll bar clamps its value to its range, which
    // comes from the laid-out content.
    other->show();
    footer.show();
    footer.setSynchronizedScrollView(other.get());
    other->horizontalScrollBar()->setValue(120);
    other->verticalScrollBar()->setValue(300);
    EXPECT_EQ(footer.horizontalScrollBar()->value(), 120);
    EXPECT_EQ(footer.verticalScrollBar()->value(), 0);
    other.reset();
    // The footer must let go of the other view when that is destroyed. Stopping afterwards, with
    // nothing left to follow, must do no harm.
    EXPECT_EQ(footer.synchronizedScrollView(), nullptr);
    footer.stopSynchronizing();
}

TEST(PushAnimator, SlidesInFromTheRightAndOutAgain)
{
    qvtest::ExpectWarning offscreen{QStringLiteral("This plugin does not support")};
    QWidget presenting;
    presenting.resize(300, 200);
    presenting.show();
    QPointer<QWidget> presented = new QWidget;
    QPropertyAnimation* in = GRPushAnimator::animatePresentation(presented, &presenting);
    // The slide starts just outside the right edge, at x = 300 in a parent 300 wide, and already
    // has the parent's size.
    EXPECT_EQ(presented->geometry(), QRect(300, 0, 300, 200));
    EXPECT_EQ(in->duration(), 300);
    // Jumps to the end of the 300 ms, so the test needs no waiting or event loop.
    in->setCurrentTime(300);
    EXPECT_EQ(presented->geometry(), QRect(0, 0, 300, 200));
    QPropertyAnimation* out = GRPushAnimator::animateDismissal(presented, &presenting);
    out->setCurrentTime(300);
    // The dismissed widget is deleted through a deferred delete. No event loop runs here, so the
    // pending deletion is delivered by hand before the pointer is checked.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(presented.isNull());
}
