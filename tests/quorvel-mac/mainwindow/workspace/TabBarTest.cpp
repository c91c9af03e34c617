/*
 * Checks how tab cells are drawn, pixel by pixel, and how a shown tab bar behaves under dragging,
 * clicking and narrow widths. The drawing test paints cells into an image with a palette of
 * distinct colours. The bar tests share a fixture that shows three tabs and connects them to a
 * delegate, which applies index rules and records what the bar reports. Layout settles in the
 * event loop, so tests resize the bar, process events and only then read rects or send clicks.
 */
#include "DarkPalette.h"
#include "Screenshots.h"
#include "TestSupport.h"
#include "widgets/QVTabBar.h"
#include "widgets/QVTabStyle.h"

#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QToolButton>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// The five roles have five different opaque colours, so one pixel tells which role painted it.
QPalette flatPalette()
{
    QPalette p;
    p.setColor(QPalette::Window, QColor(240, 240, 240));
    p.setColor(QPalette::Base, QColor(255, 255, 255));
    p.setColor(QPalette::Mid, QColor(128, 128, 128));
    p.setColor(QPalette::Highlight, QColor(0, 100, 200));
    p.setColor(QPalette::Light, QColor(250, 250, 250));
    return p;
}

QImage paintCell(bool selected, bool hovered, bool overflow)
{
    QImage image(40, 20, QImage::Format_ARGB32);
    // Black is not in flatPalette, so a pixel the style leaves unpainted matches none of the
    // expected colours.
    image.fill(Qt::black);
    QPainter painter(&image);
    QVTabStyle::drawBezelOfTabCell(&painter, QRect(0, 0, 40, 20), selected, hovered, overflow, flatPalette());
    return image;
}

TEST(TabStyle, SelectedAndPlainTabsAndTheOverflowButton)
{
    const QPalette p = flatPalette();
    const QImage selected = paintCell(true, false, false);
    // (10, 10) lies inside the 40 by 20 cell, clear of the separator in column 39 and the bottom
    // line in row 19.
    EXPECT_EQ(selected.pixelColor(10, 10), p.color(QPalette::Highlight));
    EXPECT_EQ(selected.pixelColor(39, 5), p.color(QPalette::Mid));       // right separator
    EXPECT_EQ(selected.pixelColor(10, 19), p.color(QPalette::Mid));      // bottom line …
    EXPECT_EQ(selected.pixelColor(39, 19), p.color(QPalette::Mid));      // … one short, the separator
    EXPECT_EQ(paintCell(true, true, false).pixelColor(10, 10), p.color(QPalette::Highlight)); // no hover change

    EXPECT_EQ(paintCell(false, false, false).pixelColor(10, 10), p.color(QPalette::Base));
    EXPECT_EQ(paintCell(false, true, false).pixelColor(10, 10), p.color(QPalette::Window));
    const QImage overflow = paintCell(false, false, true);
    EXPECT_EQ(overflow.pixelColor(39, 5), p.color(QPalette::Base)); // no right separator
    // With column 39 free of a separator, Mid in this corner can only come from the bottom line,
    // which here runs the full width.
    EXPECT_EQ(overflow.pixelColor(39, 19), p.color(QPalette::Mid));

    QVTabStyle style;
    EXPECT_EQ(QVTabStyle::name(), QStringLiteral("Aqua"));
    for (int type = 0; type < 6; ++type)
        EXPECT_FALSE(style.closeButtonImageOfType(type).isNull());
}

// Refuses moves to index 0 and any move of tab 0, like the workspace's layout tabs.
struct Rules : QVTabBarDelegate
{
    bool shouldDragTab(QVTabBar*, int index) override { return index != 0; }
    bool validateDrop(QVTabBar*, int index) override { return index != 0; }
    bool disableTabClose(QVTabBar*, int index) override { return index == 0; }
    // Records each reported move as a (from, to) pair, so a test can count how often one drag
    // reports.
    void didMoveTab(QVTabBar*, int from, int to) override { moves << QPair<int, int>(from, to); }
    void addNewTabToTabView(QVTabBar*) override { ++adds; }
    QList<QPair<int, int>> moves;
    int adds = 0;
};

class TabBarTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // Set before the tabs are added, so the index rules already hold for the first of them.
        bar.setDelegate(&rules);
        for (const char* title : {"Default Layout", "A", "B"})
            bar.addTabWithIdentifier(QString::fromLatin1(title), QString());
        bar.resize(500, 30);
        bar.show();
        QApplication::processEvents();
    }
    QStringList titles() const
    {
        QStringList list;
        for (int i = 0; i < bar.count(); ++i)
            list << bar.tabText(i);
        return list;
    }
    // Presses on the centre of tab `from`, moves to `to` in ten steps with the button held, and
    // releases there. The start point is read before the press, since tabs can shift during the
    // drag.
    void drag(int from, QPoint to)
    {
        const QPoint start = bar.tabRect(from).center();
        QTest::mousePress(&bar, Qt::LeftButton, {}, start);
        for (int step = 1; step <= 10; ++step) {
            // Multiplying before dividing keeps the steps even: over 95 pixels, step 5 is 475 /
            // 10, not five times a rounded tenth. Step 10 gives exactly `to`, so the release lands
            // where the last move did.
            const QPoint p = start + (to - start) * step / 10;
            // A move event has no button that caused it, hence NoButton, but it must list the left
            // button as held or it would not count as dragging.
            QMouseEvent move(QEvent::MouseMove, p, bar.mapToGlobal(p), Qt::NoButton, Qt::LeftButton, {});
            QApplication::sendEvent(&bar, &move);
        }
        QTest::mouseRelease(&bar, Qt::LeftButton, {}, to);
        QApplication::processEvents();
    }
    // Declared ahead of the bar, so it is in place while the bar is built and until after it is
    // destroyed. The delegate likewise outlives the bar that points to it.
    qvtest::ExpectWarning offscreen{QStringLiteral("This plugin does not support")};
    Rules rules;
    QVTabBar bar;
};

TEST_F(TabBarTest, DraggingKeepsTheFirstTabFirst)
{
    // The target is 10 pixels left of the centre of "A", far enough for "B" to take its place.
    drag(2, bar.tabRect(1).center() - QPoint(10, 0));
    EXPECT_EQ(titles(), (QStringList{"Default Layout", "B", "A"}));
    EXPECT_EQ(rules.moves.size(), 1); // the delegate renumbers from the new order

    // Dragged as far left as it goes, a tab still stops after the first.
    drag(2, QPoint(2, 15));
    // Only the first title is checked; the order of the other two after this drag is left open.
    EXPECT_EQ(titles().first(), QStringLiteral("Default Layout"));
    // The first tab itself does not move.
    drag(0, bar.tabRect(2).center());
    EXPECT_EQ(titles().first(), QStringLiteral("Default Layout"));
}

TEST_F(TabBarTest, CloseButtonsFollowTheDelegateAndTheAddButtonAsksIt)
{
    EXPECT_FALSE(bar.isCloseButtonShown(0));
    EXPECT_TRUE(bar.isCloseButtonShown(1));
    bar.addTabButton()->click();
    // The delegate only counts the request, so the bar still has three tabs afterwards.
    EXPECT_EQ(rules.adds, 1);
    bar.setShowAddTabButton(false);
    EXPECT_TRUE(bar.addTabButton()->isHidden());
}

} // namespace

namespace {

TEST_F(TabBarTest, OverflowingTabsKeepTheirArrowsClearOfTheAddButton)
{
    for (int i = 0; i < 12; ++i)
        bar.addTabWithIdentifier(QStringLiteral("Layout %1").arg(i), QString());
    bar.resize(320, 30);
    QApplication::processEvents();
    QList<QToolButton*> arrows;
    // Takes every visible direct tool button except the add button as a scroll arrow. The count
    // below confirms this and also guards the later use of arrows[0] and arrows[1].
    for (QToolButton* b : bar.findChildren<QToolButton*>(QString(), Qt::FindDirectChildrenOnly))
        if (b != bar.addTabButton() && !b->isHidden())
            arrows.append(b);
    ASSERT_EQ(arrows.size(), 2) << "the tabs should overflow";
    const QRect add = bar.addTabButton()->geometry();
    EXPECT_TRUE(bar.rect().contains(add));
    for (QToolButton* arrow : arrows) {
        EXPECT_FALSE(arrow->geometry().intersects(add));
        EXPECT_TRUE(bar.rect().contains(arrow->geometry()));
    }
    qvtest::saveScreenshot(bar.grab().toImage(), QStringLiteral("tabbar-overflow"));

    // Nothing of the tabs scrolled under it shows around the button: the bar's end is plain.
    const QImage image = bar.grab().toImage();
    // QRect::right() is the last column inside the rect, so the scan below starts one column after
    // it.
    const int rightArrowEnd = std::max(arrows[0]->geometry().right(), arrows[1]->geometry().right());
    const QColor plain = image.pixelColor(bar.width() - 1, 3);
    // A 13 by 13 square around the button's centre, where its plus may be drawn. With the centre
    // at (300, 15) it covers columns 294 to 306 and rows 9 to 21.
    const QRect glyph(add.center() - QPoint(6, 6), QSize(13, 13));
    int marked = 0;
    // Counts pixels that differ from the sample in the bar's last column. At height 30 the rows
    // run from 1 to 27, leaving out the top row and the bottom two, where edge lines may be.
    for (int x = rightArrowEnd + 1; x < bar.width(); ++x)
        for (int y = 1; y < bar.height() - 2; ++y)
            marked += !glyph.contains(x, y) && image.pixelColor(x, y) != plain;
    EXPECT_EQ(marked, 0);

    // Without the button the arrows go back to the bar's end.
    bar.setShowAddTabButton(false);
    QApplication::processEvents();
    EXPECT_EQ(bar.trailingReserve(), 0);
    // At width 320 the last column is 319, so the outer arrow must reach at least column 318.
    EXPECT_GE(std::max(arrows[0]->geometry().right(), arrows[1]->geometry().right()), bar.width() - 2);
}

TEST_F(TabBarTest, TitlesStayClearOfTheCloseButton)
{
    const int index = 1;
    const QWidget* close = bar.tabButton(index, QTabBar::RightSide);
    ASSERT_TRUE(close && !close->isHidden());
    const QRect tab = bar.tabRect(index);
    // The third argument is the width from the close button's left edge to the tab's right edge,
    // both included. For a tab ending at 199 and a button starting at 180 that is 20.
    const QRect label = QVTabStyle::titleRectForFrame(
        QVTabStyle::labelFrameForTab(tab, 0, tab.right() - close->geometry().left() + 1));
    EXPECT_LT(label.right(), close->geometry().left());
    // Without a button the title has the whole tab.
    EXPECT_EQ(QVTabStyle::labelFrameForTab(tab, 0, 0), tab);
}

} // namespace

namespace {

// Visible direct children that are scroll arrows.
bool overflowing(const QVTabBar& bar)
{
    // Checks the arrow type as well as visibility, so other tool buttons directly in the bar do
    // not count as overflow.
    for (QToolButton* b : bar.findChildren<QToolButton*>(QString(), Qt::FindDirectChildrenOnly))
        if (b != bar.addTabButton() && b->arrowType() != Qt::NoArrow && !b->isHidden())
            return true;
    return false;
}

TEST_F(TabBarTest, TabsGiveWayToTheAddButtonAroundTheThreshold)
{
    const int fits = bar.sizeHint().width();
    const int reserve = bar.trailingReserve();
    ASSERT_GT(reserve, 0);
    // Taken at the fixture's width of 500, before any resizing, as the natural width to compare
    // with.
    const int lastWidth = bar.tabFrame(2).width();
    // From overflowing, through squeezed titles, to everything at its natural width.
    for (int width = fits - 3 * reserve; width <= fits + 10; ++width) {
        // Goes through the widths one pixel at a time, so a wrong step at the exact threshold
        // cannot fall between two samples. With a reserve of 30 and a fit of 400 it covers 310 to
        // 410.
        bar.resize(width, 30);
        QApplication::processEvents();
        const QRect add = bar.addTabButton()->geometry();
        EXPECT_TRUE(bar.rect().contains(add)) << width;
        if (overflowing(bar))
            continue; // the arrows and the cover keep scrolled tabs clear of it
        for (int i = 0; i < bar.count(); ++i) {
            EXPECT_FALSE(bar.tabFrame(i).intersects(add)) << "tab " << i << " at width " << width;
            if (const QWidget* close = bar.tabButton(i, QTabBar::RightSide); close && !close->isHidden()) {
                EXPECT_TRUE(bar.tabFrame(i).contains(close->geometry())) << "tab " << i << " at width " << width;
            }
        }
        EXPECT_LT(bar.tabFrame(2).right(), add.left()) << width;
        // Once the button fits beside them, the tabs are not squeezed.
        if (width >= fits) {
            EXPECT_EQ(bar.tabFrame(2).width(), lastWidth) << width;
        }
    }
    // A press beside the button, in the room the last tab's slot keeps, selects nothing.
    bar.resize(fits, 30);
    QApplication::processEvents();
    // Starts on another tab, so a press that did select tab 2 would show.
    bar.setCurrentIndex(0);
    const QPoint beside(bar.tabFrame(2).right() + 1, bar.height() / 2);
    // The point must be in the last tab's slot but outside its frame and off the button; otherwise
    // the click below would prove nothing.
    ASSERT_EQ(bar.tabAt(beside), 2);
    ASSERT_NE(bar.childAt(beside), bar.addTabButton());
    QTest::mouseClick(&bar, Qt::LeftButton, {}, beside);
    EXPECT_EQ(bar.currentIndex(), 0);
    // The same kind of click inside the frame does select, so the result above is not due to
    // clicks being lost.
    QTest::mouseClick(&bar, Qt::LeftButton, {}, bar.tabFrame(2).center());
    EXPECT_EQ(bar.currentIndex(), 2);

    // Too narrow for every tab even with its title shortened, the tabs scroll rather than run
    // under the button.
    bar.resize(reserve + 60, 30);
    QApplication::processEvents();
    EXPECT_TRUE(overflowing(bar));

    // Squeezed, in both palettes.
    bar.resize(fits - reserve, 30);
    QApplication::processEvents();
    saveLightAndDarkScreenshots(&bar, QStringLiteral("tabbar-threshold"));
}

TEST_F(TabBarTest, AButtonInTheOwnersLayoutLeavesTheLastTabItsOwnWidth)
{
    const int withRoom = bar.tabRect(2).width();
    QWidget owner;
    auto* layout = new QHBoxLayout(&owner);
    layout->addWidget(&bar);
    // Adding it to the layout makes the button a child of `owner`, beside the bar instead of
    // inside it, so the bar no longer reserves room.
    layout->addWidget(bar.addTabButton());
    QApplication::processEvents();
    EXPECT_EQ(bar.trailingReserve(), 0);
    // The slot loses the button's hinted width plus 4 pixels: with a slot of 120 and a button of
    // 22 it becomes 94.
    EXPECT_EQ(bar.tabRect(2).width(), withRoom - bar.addTabButton()->sizeHint().width() - 4);
    EXPECT_EQ(bar.tabFrame(2), bar.tabRect(2));

    // Handed back, the button's room is back in the last tab's slot.
    layout->removeWidget(bar.addTabButton());
    layout->removeWidget(&bar);
    bar.addTabButton()->setParent(&bar);
    // The bar is a member of the fixture, while `owner` deletes its children when it goes out of
    // scope. The bar must therefore leave `owner` first, and the button must already be back in
    // the bar.
    bar.setParent(nullptr);
    QApplication::processEvents();
    EXPECT_EQ(bar.tabRect(2).width(), withRoom);
}

} // namespace
