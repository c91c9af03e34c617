#include "LayoutFixture.h"

#include "layout/LayoutGesture.h"
#include "layout/PageEdges.h"

namespace LG = LayoutGesture;

namespace {

struct GestureItemSetup
{
    QRectF bounds;
    bool field = false;
    double baseline = 0;
    bool selected = false;
};

} // namespace

// Item views straight over stored items: the gesture reads only geometry, baselines and kinds.
class LayoutGestureTest : public LayoutFixture
{
protected:
    void make(const QList<GestureItemSetup>& setups)
    {
        views.clear();
        all.clear();
        selected.clear();
        for (const GestureItemSetup& setup : setups) {
            auto model = addItem(QStringLiteral("RectangleLayoutItem"), setup.bounds);
            std::shared_ptr<LayoutItemView> view;
            if (setup.field)
                view = std::make_shared<TestFieldItem>(model);
            else
                view = std::make_shared<LayoutItemView>(model);
            view->setBaseline(setup.baseline);
            views.append(view);
            all.append(view.get());
            if (setup.selected)
                selected.append(view.get());
        }
    }

    // Presses at `press`, drags to `to` and moves the selection by what the gesture answers.
    LayoutSnapGuides drag(const QPointF& press, const QPointF& to, bool grid = false, bool others = true)
    {
        LG::Move move(all, selected, press, grid, others);
        if (const auto delta = move.dragTo(to, canvas))
            LayoutItemView::translateItems(selected, delta->x(), delta->y());
        return move.guides();
    }

    QRectF canvas{0, 0, 400, 300};
    QList<std::shared_ptr<LayoutItemView>> views;
    QList<LayoutItemView*> all;
    QList<LayoutItemView*> selected;
};

TEST_F(LayoutGestureTest, TheGridRoundsToTheNearestTenHalvesUp)
{
    const struct
    {
        QPointF in, out;
    } cases[] = {{{12, 25}, {10, 30}}, {{14.9, 5}, {10, 10}}, {{-4, -6}, {0, -10}}, {{15, -15}, {20, -10}}};
    for (const auto& c : cases)
        EXPECT_EQ(LG::constrainedPoint(c.in), c.out) << c.in.x() << "," << c.in.y();
    EXPECT_EQ(LG::roundedUp({10.2, -3.7}), QPointF(11, -3));
}

TEST_F(LayoutGestureTest, ASmallDragDoesNothingAndTheGridAppliesToTheProposedOrigin)
{
    make({{{50, 100, 100, 30}, false, 0, true}});
    LG::Move move(all, selected, {60, 110}, false, true);
    EXPECT_FALSE(move.dragTo({61, 111}, canvas));
    EXPECT_FALSE(move.hasStarted());
    EXPECT_FALSE(move.hasMoved());
    // From 2 points on it starts.
    ASSERT_TRUE(move.dragTo({62, 110}, canvas));
    EXPECT_TRUE(move.hasStarted());

    // With the grid the origin lands on it: (72, 103) proposed goes to (70, 100).
    EXPECT_EQ(drag({60, 110}, {82, 113}, true).anyFlag(), false);
    EXPECT_EQ(all[0]->bounds().topLeft(), QPointF(70, 100));
}

TEST_F(LayoutGestureTest, PageEdgesAndCentreSnapWithinSixPoints)
{
    const struct
    {
        double pointerX;
        double expectedX;
    } edges[] = {{14, 0}, {17, 7}, {16, 0}};
    for (const auto& c : edges) {
        make({{{50, 100, 100, 30}, false, 0, true}});
        drag({60, 110}, {c.pointerX, 110});
        EXPECT_EQ(all[0]->bounds().x(), c.expectedX) << c.pointerX;
    }
    // The far edge: 100 wide, its right edge 5 points from the page's.
    make({{{50, 100, 100, 30}, false, 0, true}});
    drag({60, 110}, {305, 110});
    EXPECT_EQ(all[0]->bounds().right(), 400);

    // The centre both ways: both yellow guides, the selection centred.
    make({{{10, 10, 100, 30}, false, 0, true}});
    const LayoutSnapGuides g = drag({20, 20}, {163, 148});
    EXPECT_TRUE(g.middleHorizontal);
    EXPECT_TRUE(g.middleVertical);
    EXPECT_EQ(all[0]->bounds(), QRectF(150, 135, 100, 30));
}

TEST_F(LayoutGestureTest, ItemSnapsBaselineWithTheFieldCorrectionAndEdgesLaterPassWinning)
{
    // One text-like item dragged so its baseline comes 0 points from a field's: the field's
    // value sits 5 points lower, the top-edge pass (which would also match) is skipped.
    make({{{10, 200, 100, 30}, false, 20, true}, {{200, 50, 150, 30}, true, 18, false}});
    LayoutSnapGuides g = drag({20, 210}, {110, 60});
    EXPECT_TRUE(g.baselineToOther);
    EXPECT_FALSE(g.topEdgeToOther);
    EXPECT_EQ(g.snappedToItemView, all[1]);
    EXPECT_EQ(all[0]->bounds().y(), 43);
    EXPECT_EQ(g.snappedToOriginY, 43 + 20 + 8);
    EXPECT_TRUE(all[1]->isDrawingBaseline());

    // The same drag with two items selected: no baseline, the top edge instead.
    make({{{10, 200, 100, 30}, false, 20, true},
          {{200, 50, 150, 30}, true, 18, false},
          {{10, 240, 100, 20}, false, 15, true}});
    g = drag({20, 210}, {110, 60});
    EXPECT_FALSE(g.baselineToOther);
    EXPECT_TRUE(g.topEdgeToOther);
    EXPECT_EQ(all[0]->bounds().y(), 50);

    // Left edge 4 points from one item, right edge 3 from another: the right-edge pass wins.
    make({{{10, 200, 100, 30}, false, 0, true}, {{104, 10, 80, 30}}, {{53, 10, 150, 30}}});
    g = drag({20, 210}, {110, 210});
    EXPECT_TRUE(g.leftEdgeToOther);
    EXPECT_TRUE(g.rightEdgeToOther);
    EXPECT_EQ(g.snappedToItemView, all[2]);
    EXPECT_EQ(all[0]->bounds().right(), 203);

    // Without "snap to others" nothing but the page applies.
    make({{{10, 200, 100, 30}, false, 0, true}, {{104, 10, 80, 30}}});
    g = drag({20, 210}, {110, 210}, false, false);
    EXPECT_FALSE(g.anyFlag());
    EXPECT_EQ(all[0]->bounds().x(), 100);
}

TEST_F(LayoutGestureTest, AResizeSnapsThePointerToOtherItemsEdgesOnly)
{
    make({{{10, 10, 100, 30}, false, 0, true}, {{150, 100, 100, 50}}});
    LG::Resize resize(all, selected, {110, 40}, false, true);
    EXPECT_FALSE(resize.dragTo({111, 41}));
    // x 147 is 3 from the other's left edge, y 96 is 4 from its top.
    const auto target = resize.dragTo({147, 96});
    ASSERT_TRUE(target);
    EXPECT_EQ(*target, QPointF(150, 100));
    EXPECT_TRUE(resize.guides().leftEdgeToOther);
    EXPECT_TRUE(resize.guides().topEdgeToOther);
    // The same target again changes nothing; near the page centre nothing snaps.
    EXPECT_FALSE(resize.dragTo({147.5, 96}));
    EXPECT_EQ(resize.dragTo({198, 130}), QPointF(198, 130));
    EXPECT_TRUE(resize.hasChanged());
}

TEST_F(LayoutGestureTest, HitsSelectionAndTheRubberBand)
{
    make({{{10, 10, 100, 30}}, {{50, 20, 100, 30}}, {{200, 200, 50, 50}}});
    all[2]->setIsPositionLocked(true);
    // Handles of selected items come first, even under a front item.
    LG::Hit hit = LG::itemUnderPoint(all, {1}, {150, 35});
    EXPECT_EQ(hit.item, all[1]);
    EXPECT_EQ(hit.handle, 5);
    hit = LG::itemUnderPoint(all, {}, {60, 25});
    EXPECT_EQ(hit.item, all[0]);
    EXPECT_EQ(hit.index, 0);
    EXPECT_FALSE(hit.isSelected);
    EXPECT_EQ(LG::itemUnderPoint(all, {}, {300, 10}).item, nullptr);

    // The band takes unlocked items only; with shift it toggles against the earlier selection.
    EXPECT_EQ(LG::indexesOfGraphicsIntersectingRect(all, {0, 0, 400, 300}), (QList<int>{0, 1}));
    EXPECT_EQ(LG::toggledSelection({0}, {0, 1}), (QList<int>{1}));
    EXPECT_EQ(LG::toggledSelection({}, {1, 0}), (QList<int>{0, 1}));

    const struct
    {
        QList<int> before;
        int hit;
        bool shift;
        QList<int> after;
        bool tracks;
    } presses[] = {
        {{0}, 1, false, {1}, true},      // a plain press selects the item alone
        {{0, 1}, 1, false, {0, 1}, true}, // on a selected item the selection stays to move
        {{0}, 1, true, {0, 1}, true},     // shift adds
        {{0, 1}, 1, true, {0}, false},    // shift on a selected item deselects and does not move
    };
    for (const auto& p : presses) {
        bool tracks = !p.tracks;
        EXPECT_EQ(LG::selectionAfterPress(p.before, p.hit, p.shift, &tracks), p.after);
        EXPECT_EQ(tracks, p.tracks);
    }
    EXPECT_EQ(LG::nudgeDelta(-1, 0, true), QPointF(-10, 0));
    EXPECT_EQ(LG::nudgeDelta(0, 1, false), QPointF(0, 1));
}

// Nudges stop at the page's edges; a selection already past one may come back whole but go no
// further out.
TEST_F(LayoutGestureTest, NudgesStopAtThePagesEdges)
{
    const QRectF page(0, 0, 400, 300);
    const struct
    {
        const char* what;
        QRectF selection;
        QPointF delta;
        QPointF kept;
    } cases[] = {
        {"inside, far from the edges", {50, 50, 100, 30}, {-10, 10}, {-10, 10}},
        {"4 points from the left edge", {4, 50, 100, 30}, {-10, 0}, {-4, 0}},
        {"on the left edge", {0, 50, 100, 30}, {-1, 0}, {0, 0}},
        {"3 points from the bottom", {50, 267, 100, 30}, {0, 10}, {0, 3}},
        {"on the right edge", {300, 50, 100, 30}, {10, 0}, {0, 0}},
        {"on the top edge, moving along it", {50, 0, 100, 30}, {10, -10}, {10, 0}},
        {"past the left edge, moving back", {-130, 50, 100, 30}, {10, 0}, {10, 0}},
        {"past the left edge, moving out", {-130, 50, 100, 30}, {-10, 0}, {0, 0}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PageEdges::deltaKeptOnPage(c.selection, c.delta, page), c.kept) << c.what;
}

// A drag past an edge leaves the selection on the edge, snapping or not.
TEST_F(LayoutGestureTest, ADragStopsAtThePagesEdges)
{
    for (const bool others : {true, false}) {
        SCOPED_TRACE(others ? "snapping to others" : "no snapping");
        make({{{100, 100, 50, 20}, false, 0, true}});
        drag({110, 110}, {-200, 500}, false, others);
        EXPECT_EQ(all.first()->bounds(), QRectF(0, 280, 50, 20));
        drag({10, 290}, {900, -60}, false, others);
        EXPECT_EQ(all.first()->bounds(), QRectF(350, 0, 50, 20));
    }
}

// An item lined up by its text line with one item and by its edge with another: the first draws
// its baseline only while the snap holds, and never after the drag ends.
TEST_F(LayoutGestureTest, TheBaselineMarkGoesWhenTheSnapLetsGoOrTheDragEnds)
{
    const auto setUp = [this] {
        // The moved item; a field whose text line it meets; an item whose left edge it meets.
        make({{{10, 200, 100, 30}, false, 20, true},
              {{200, 50, 150, 30}, true, 18, false},
              {{103, 250, 50, 20}, false, 0, false}});
    };
    struct Case
    {
        const char* what;
        std::optional<QPointF> then; // a further drag before the end, or none
    };
    for (const Case& c : {Case{"the drag ends on both snaps", std::nullopt},
                          Case{"the drag leaves the text line", QPointF(110, 150)}}) {
        SCOPED_TRACE(c.what);
        setUp();
        LG::Move move(all, selected, {20, 210}, false, true);
        ASSERT_TRUE(move.dragTo({110, 60}, canvas));
        ASSERT_TRUE(move.guides().baselineToOther);
        ASSERT_TRUE(move.guides().leftEdgeToOther);
        EXPECT_EQ(move.guides().snappedToItemView, all[2]) << "the edge pass came later";
        EXPECT_EQ(move.guides().baselineItemView, all[1]);
        EXPECT_TRUE(all[1]->isDrawingBaseline());
        EXPECT_FALSE(all[2]->isDrawingBaseline());
        if (c.then) {
            move.dragTo(*c.then, canvas);
            EXPECT_FALSE(move.guides().baselineToOther);
            EXPECT_FALSE(all[1]->isDrawingBaseline()) << "the snap let go";
        }
        move.finish();
        for (LayoutItemView* item : all)
            EXPECT_FALSE(item->isDrawingBaseline());
        EXPECT_FALSE(move.guides().anyFlag());
    }
}
