/*
 * Pins the geometry of layout items in exact numbers: which points hit an item or one of its
 * handles, what dragging a handle does to the bounds, and how groups are measured and moved.
 * Handles are known by number, with 1 at the top left, 2 at the top, 4 and 5 at the left and right
 * sides, 7 at the bottom and 8 at the bottom right; 0 means none. The resize table feeds one loop,
 * and the last test applies a picture's larger minimum through several setters.
 */
#include "LayoutFixture.h"

#include "layoutitems/ImageLayoutItem.h"

namespace {

// One drag. The pointer is an absolute position, not a distance moved, and handleInEffect is the
// number the call returns, which can differ from the handle that was grabbed.
struct ResizeCase
{
    const char* name;
    QRectF start;
    int handle;
    Qt::KeyboardModifiers modifiers;
    QPointF pointer;
    bool horizontalOnly;
    int handleInEffect;
    QRectF result;
};

} // namespace

TEST_F(LayoutFixture, HitTestsCountTheLeftAndTopEdgesOnly)
{
    // Spans x from 10 up to but not including 110, and y from 20 up to but not including 70.
    LayoutItemView item(addItem(QStringLiteral("TextLayoutItem"), {10, 20, 100, 50}));
    EXPECT_TRUE(item.isContentsUnderPoint({10, 20}));
    EXPECT_TRUE(item.isContentsUnderPoint({109.9, 69.9}));
    EXPECT_FALSE(item.isContentsUnderPoint({110, 40}));
    EXPECT_FALSE(item.isContentsUnderPoint({50, 70}));
    EXPECT_FALSE(item.isContentsUnderPoint({9.9, 40}));

    // Handle squares: lower edges inside, upper outside.
    EXPECT_TRUE(LayoutItemView::isHandleAtPoint({10, 20}, {6, 16}));
    // The square around (10, 20) reaches from 6 to 14 across, so 14 itself is already outside.
    EXPECT_FALSE(LayoutItemView::isHandleAtPoint({10, 20}, {14, 20}));
    // This corner lies outside the contents by the rule above, yet it is the centre of handle 8.
    EXPECT_EQ(item.handleUnderPoint({110, 70}), 8);
    EXPECT_EQ(item.handleUnderPoint({60, 20}), 2);
    EXPECT_EQ(item.handleUnderPoint({60, 45}), 0);
}

TEST_F(LayoutFixture, OverlappingHandlesGoToTheLowerNumberAndSideOnlyItemsHaveTwo)
{
    LayoutItemView tiny(addItem(QStringLiteral("TextLayoutItem"), {0, 0, 4, 4}));
    // Handles 1, 2, 3, 4 ... all hold (1, 1): the first wins.
    EXPECT_EQ(tiny.handleUnderPoint({1, 1}), 1);
    // Handle 1 ends at x = 4, while handle 2 is centred on x = 2 and reaches to 6, so it is the
    // lowest number left.
    EXPECT_EQ(tiny.handleUnderPoint({4.5, 1}), 2);

    LayoutItemView sides(addItem(QStringLiteral("TextLayoutItem"), {0, 0, 100, 20}));
    sides.setHorizontalResizeOnly(true);
    EXPECT_EQ(sides.handles(), (QList<int>{4, 5}));
    // Handle 4 is centred on (0, 10) and starts at y = 6, so the corner belongs to no handle here.
    EXPECT_EQ(sides.handleUnderPoint({0, 0}), 0);
    EXPECT_EQ(sides.handleUnderPoint({0, 10}), 4);
    EXPECT_EQ(sides.handleUnderPoint({100, 10}), 5);
}

TEST_F(LayoutFixture, ResizingByHandles)
{
    // With shift on a corner the smaller growth factor counts: from 100 x 50, pointer (300, 100)
    // asks for 3 times the width and 2 times the height, giving 200 x 100. For handle 1 the fixed
    // corner is (100, 50), so the same size puts the origin at (-100, -50).
    const ResizeCase cases[] = {
        {"left edge past the right keeps the minimum width at the pointer", {0, 0, 100, 50}, 4,
         Qt::NoModifier, {150, 25}, false, 4, {150, 0, 50, 50}},
        {"top edge up by 20", {10, 40, 100, 50}, 2, Qt::NoModifier, {60, 20}, false, 2,
         {10, 20, 100, 70}},
        {"shift on a corner keeps the proportions, top left fixed", {0, 0, 100, 50}, 8,
         Qt::ShiftModifier, {300, 100}, false, 8, {0, 0, 200, 100}},
        {"shift on an edge handle resizes freely", {0, 0, 100, 50}, 5, Qt::ShiftModifier,
         {300, 200}, false, 5, {0, 0, 300, 50}},
        {"shift on handle 1 keeps the bottom right corner", {0, 0, 100, 50}, 1,
         Qt::ShiftModifier, {-200, -50}, false, 1, {-100, -50, 200, 100}},
        {"height below the minimum", {0, 0, 100, 50}, 7, Qt::NoModifier, {50, 3}, false, 7,
         {0, 0, 100, 10}},
        {"side-only item: a corner acts as its side and keeps the height", {0, 0, 100, 20}, 8,
         Qt::NoModifier, {180, 90}, true, 5, {0, 0, 180, 20}},
        {"side-only item: top and bottom handles change nothing", {0, 0, 100, 20}, 2,
         Qt::NoModifier, {50, -40}, true, 2, {0, 0, 100, 20}},
    };
    for (const ResizeCase& c : cases) {
        SCOPED_TRACE(c.name);
        LayoutItemView item(addItem(QStringLiteral("TextLayoutItem"), c.start));
        item.setHorizontalResizeOnly(c.horizontalOnly);
        // A value other than zero, so that the reset by a resize can be seen.
        item.setBaseline(12);
        EXPECT_EQ(item.resizeByMovingHandle(c.handle, c.modifiers, c.pointer), c.handleInEffect);
        EXPECT_EQ(item.bounds(), c.result);
        // A top handle on a side-only item resizes nothing, so no baseline reset is demanded
        // there.
        if (!c.horizontalOnly || c.handle != 2) {
            EXPECT_EQ(item.baseline(), 0);
        }
    }
}

TEST_F(LayoutFixture, GroupOperations)
{
    LayoutItemView a(addItem(QStringLiteral("TextLayoutItem"), {0, 0, 50, 20}));
    LayoutItemView b(addItem(QStringLiteral("TextLayoutItem"), {100, 40, 50, 20}));
    // A locked item still counts towards the group's bounds but stays put when the group is
    // translated.
    b.setIsPositionLocked(true);
    EXPECT_EQ(LayoutItemView::boundsOfItems({}), QRectF());
    EXPECT_EQ(LayoutItemView::boundsOfItems({&a, &b}), QRectF(0, 0, 150, 60));
    EXPECT_TRUE(LayoutItemView::drawingBoundsOfItems({&a, &b}).contains(QRectF(0, 0, 150, 60)));
    LayoutItemView::translateItems({&a, &b}, 5, 7);
    EXPECT_EQ(a.bounds(), QRectF(5, 7, 50, 20));
    EXPECT_EQ(b.bounds(), QRectF(100, 40, 50, 20));
    // Moving the view also writes the new bounds to the stored item.
    EXPECT_EQ(a.layoutItem()->bounds(), QRectF(5, 7, 50, 20));
}

TEST_F(LayoutFixture, APictureIsNeverSmallerThanTwentyByAnyRoute)
{
    ImageLayoutItem picture(addItem(QStringLiteral("ImageLayoutItem"), {0, 0, 100, 100}));
    EXPECT_EQ(picture.defaultWidth(), 150);
    EXPECT_FALSE(picture.canSetDrawingFill());
    picture.resizeByMovingHandle(8, Qt::NoModifier, {5, 5});
    EXPECT_EQ(picture.bounds().size(), QSizeF(20, 20));
    picture.setSizeWidth(3);
    picture.setSizeHeight(-4);
    EXPECT_EQ(picture.bounds().size(), QSizeF(20, 20));
    // The minimum applies to each side on its own: width 1 becomes 20 while height 100 is kept.
    picture.setBounds({0, 0, 1, 100});
    EXPECT_EQ(picture.bounds(), QRectF(0, 0, 20, 100));
}
