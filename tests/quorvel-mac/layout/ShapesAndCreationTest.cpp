/*
 * Drives a design-mode canvas and single shape items, then compares what the canvas shows, what
 * the layout lists, what the store holds and what the undo stack recorded. Most tests add items
 * through the fixture, save them, build a canvas from the layout, perform one action and check all
 * four places again after undo and redo. New items go in front, at row 0 onwards, so the rows of
 * older items and their stored sort orders move back. The last fixture class rebuilds drops and
 * pastes model by model and demands equal stored bodies. Two tests make the store refuse a write
 * mid-transaction, and a third rewrites a pasted document during the commit.
 */
#include "LayoutFixture.h"

#include "layout/LayoutDisplayView.h"
#include "layout/LayoutItemViewList.h"
#include "layoutitems/ButtonLayoutItem.h"
#include "layoutitems/DateFieldLayoutItem.h"
#include "layoutitems/ImageLayoutItem.h"
#include "layoutitems/LineLayoutItem.h"
#include "layoutitems/ShapeLayoutItems.h"
#include "layoutitems/TextLayoutItem.h"
#include "model/QVNewLayoutItems.h"
#include "model/QVPasteboard.h"

#include "docstore/Statement.h"
#include "foundation/PropertyList.h"

#include <QtCore/QBuffer>
#include <QtCore/QMimeData>
#include <QtCore/QUrl>
#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
#include <QtGui/QImage>
#include <QtGui/QDropEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QTextCursor>
#include <QtGui/QTextDocument>
#include <QtGui/QUndoStack>
#include <QtWidgets/QApplication>

// The shape objects, and items coming onto the canvas and leaving it: the create tool, field
// drops, deletion, the clipboard and their undo.
class ShapesAndCreationTest : public LayoutFixture
{
protected:
    // Wraps the items the layout holds at this moment, in their order, so tests add their items
    // before calling it. The canvas keeps working on the shared layout: items one canvas adds are
    // there for the next canvas built from it.
    std::unique_ptr<LayoutDisplayView> makeCanvas()
    {
        auto canvas = std::make_unique<LayoutDisplayView>();
        canvas->setTheLayout(layout);
        canvas->setPageSize(QSizeF(400, 300));
        QList<LayoutItemViewPtr> views;
        for (const auto& item : layout->layoutItems())
            views.append(LayoutItemFactory::createLayoutItemViewForLayoutItem(item, nullptr));
        canvas->setLayoutItemViews(views);
        canvas->setDesignMode(true);
        return canvas;
    }

    // Takes page coordinates and converts them with the canvas's own transform, so tests can state
    // positions in the units of item bounds. The button fields follow Qt's convention: a move has
    // no causing button but reports the left one as held, and a release names the left button as
    // its cause while none is held any more.
    static void mouse(LayoutDisplayView& canvas, QEvent::Type type, const QPointF& page)
    {
        const QPointF at = canvas.canvasTransform().pageToWidget(page);
        const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
        const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent event(type, at, canvas.mapToGlobal(at), button, held, Qt::NoModifier);
        QCoreApplication::sendEvent(&canvas, &event);
    }

    // A deleted document may still be found by its identifier, so being found is not enough; it
    // must also say that it exists. A null document gives false without being dereferenced.
    bool isStored(const QString& id) { return db->document(id) && db->document(id)->exists(); }

    // Makes a line over a new, unsaved model with no begin or end point set. The item is returned
    // as a temporary built in place, which matters because a QObject can be neither copied nor
    // moved.
    LineLayoutItem line(const QRectF& bounds, double strokeWidth = 1)
    {
        auto model = newModel<QVLayoutItem>();
        model->setBounds(bounds);
        model->setStrokeWidth(strokeWidth);
        return LineLayoutItem(model);
    }
};

TEST_F(ShapesAndCreationTest, ALineRunsBackwardsUntilItsPointsAreSetAndFollowsItsHandles)
{
    auto item = line({30, 40, 20, 0});
    // With no stored points the line starts at the right edge of its bounds, 30 + 20 = 50, and
    // ends at the left edge, 30.
    EXPECT_EQ(item.beginPoint(), QPointF(50, 40));
    EXPECT_EQ(item.endPoint(), QPointF(30, 40));
    EXPECT_EQ(item.layoutItem()->name(), u"Line");
    EXPECT_FALSE(item.canSetDrawingFill());

    // Handle 2 is the end point; the line turns to run from left to right.
    item.resizeByMovingHandle(2, Qt::NoModifier, QPointF(90, 70));
    EXPECT_EQ(item.beginPoint(), QPointF(50, 40));
    EXPECT_EQ(item.endPoint(), QPointF(90, 70));
    // The bounds are derived from the two points: from (50, 40) to (90, 70) gives 40 by 30.
    EXPECT_EQ(item.bounds(), QRectF(50, 40, 40, 30));
    // The moved end is written to the model in its string form, which is what a later view of the
    // same model starts from.
    EXPECT_EQ(item.layoutItem()->lineEndPoint(), QVLayoutItem::stringFromPoint({90, 70}));
    // Handles are caught with some slack: both probes here are one point off in x and in y.
    EXPECT_EQ(item.handleUnderPoint(QPointF(89, 71)), 2);
    EXPECT_EQ(item.handleUnderPoint(QPointF(51, 39)), 1);

    // Shift on a line 50 wide and 5 tall keeps the end on the begin point's height.
    auto flat = line({0, 0, 0, 0});
    // The two arguments are the begin and end points, not a corner and a size. The line is
    // therefore 50 wide and 5 tall, flat enough for Shift to take it as horizontal: x follows the
    // mouse to 80 while y stays at 10 instead of 33.
    flat.setInitialBounds({10, 10}, {60, 15});
    flat.resizeByMovingHandle(2, Qt::ShiftModifier, QPointF(80, 33));
    EXPECT_EQ(flat.endPoint(), QPointF(80, 10));

    // A move rewrites both stored points; a stored line comes back running the same way.
    LayoutItemView::translateItems({&item}, 10, 5);
    // 50 + 10 and 40 + 5 for the beginning; the end goes from (90, 70) to (100, 75). Moving the
    // bounds alone would leave these strings pointing at the old place.
    EXPECT_EQ(item.layoutItem()->lineBeginPoint(), QVLayoutItem::stringFromPoint({60, 45}));
    EXPECT_EQ(item.layoutItem()->lineEndPoint(), QVLayoutItem::stringFromPoint({100, 75}));
    // A second view on the same model must read the stored points. Falling back on the bounds
    // would start it at the right edge too, but the line would then begin at x = 100 instead of
    // 60.
    LineLayoutItem again(item.layoutItem());
    EXPECT_EQ(again.beginPoint(), QPointF(60, 45));
    EXPECT_EQ(again.endPoint(), QPointF(100, 75));
}

TEST_F(ShapesAndCreationTest, LineHitTestsFollowTheBandAndTheTolerance)
{
    // One probe of one line; `what` is printed when the result differs, so a failing row can be
    // told from the others.
    struct Case
    {
        const char* what;
        QRectF bounds;
        double strokeWidth;
        QPointF point;
        bool hit;
    };
    // The reach depends on the stroke width and is not the same on both sides of a thick line:
    // with 10 points, 13 above still hits while 10 below misses. For the diagonal the distance is
    // measured across the line: (50, 55) is 5 / √2, about 3.5, away and hits, (50, 60) is about
    // 7.1 away and misses. The point (103, 104) is less than 1 from the line's extension but lies
    // past its end. Lines of no width, no height or no length are included because their bounds
    // are empty rectangles.
    const Case cases[] = {
        {"9 above a 2-point line", {0, 100, 100, 0}, 2, {50, 91}, true},
        {"9.5 above a 2-point line", {0, 100, 100, 0}, 2, {50, 90.5}, false},
        {"9 below a 2-point line", {0, 100, 100, 0}, 2, {50, 109}, true},
        {"13 above a 10-point line", {0, 100, 100, 0}, 10, {50, 87}, true},
        {"9.9 below a 10-point line", {0, 100, 100, 0}, 10, {50, 109.9}, true},
        {"10 below a 10-point line: the band ends", {0, 100, 100, 0}, 10, {50, 110}, false},
        {"beside a vertical line", {100, 0, 0, 100}, 1, {108, 50}, true},
        {"on a diagonal", {0, 0, 100, 100}, 1, {50, 55}, true},
        {"off a diagonal", {0, 0, 100, 100}, 1, {50, 60}, false},
        {"near a diagonal but outside its bounds", {0, 0, 100, 100}, 1, {103, 104}, false},
        {"on a line whose ends meet", {40, 40, 0, 0}, 1, {42, 41}, true},
        {"away from a line whose ends meet", {40, 40, 0, 0}, 1, {60, 40}, false},
    };
    for (const Case& c : cases) {
        // Each row gets an item of its own, so no state of an earlier probe can affect the next.
        auto item = line(c.bounds, c.strokeWidth);
        EXPECT_EQ(item.isContentsUnderPoint(c.point), c.hit) << c.what;
    }
}

TEST_F(ShapesAndCreationTest, ShapesPaintInsideTheirBoundsAndAButtonNotOnPaper)
{
    auto rectModel = newModel<QVLayoutItem>();
    rectModel->setBounds({10, 10, 100, 60});
    rectModel->setIsDrawingStroke(true);
    rectModel->setStrokeWidth(2);
    RectangleLayoutItem rect(rectModel);
    EXPECT_EQ(rect.minimumHeight(), 2); // a new one may be drawn flat
    // The outline is inset by 5 on each side: the corner goes from 10 to 15, the width from 100 to
    // 90 and the height from 60 to 50.
    EXPECT_EQ(RectangleLayoutItem::shapeRect(rect.bounds()), QRectF(15, 15, 90, 50));

    QImage image(200, 200, QImage::Format_ARGB32);
    image.fill(Qt::white);
    {
        // The painter lives in a block of its own so that it has finished with the image before
        // the pixels are read.
        QPainter painter(&image);
        rect.paint(painter, {});
    }
    // Painting raised the minimum from 2 to 12, so the check for the flat minimum has to come
    // before the first paint.
    EXPECT_EQ(rect.minimumHeight(), 12);
    // A missing stroke colour strokes black, 5 points in.
    EXPECT_LT(qGray(image.pixel(15, 40)), 128);
    // x = 11 is inside the bounds, which start at 10, but outside the outline at 15. A 2-point
    // stroke centred there covers about 14 to 16, so this pixel stays white.
    EXPECT_EQ(image.pixel(11, 40), qRgb(255, 255, 255));

    auto circleModel = newModel<QVLayoutItem>();
    circleModel->setBounds({0, 0, 100, 100});
    CircleLayoutItem circle(circleModel);
    EXPECT_TRUE(circle.isContentsUnderPoint({50, 50}));
    // The corner belongs to the bounds but not to the circle: (3, 3) is 47 · √2, about 66, from
    // the centre, more than the radius of 50 that the bounds allow.
    EXPECT_FALSE(circle.isContentsUnderPoint({3, 3}));

    auto buttonModel = newModel<QVLayoutItem>();
    buttonModel->setBounds({0, 0, 120, 40});
    ButtonLayoutItem button(buttonModel);
    // The model was given no name; making the view over it filled one in.
    EXPECT_EQ(buttonModel->name(), u"Run Script");
    EXPECT_TRUE(button.isContentsUnderPoint({1, 1})); // its corner is its own
    // The paper is 10 points larger than the button in both directions, so ink spilling over the
    // button's edges would be found as well.
    QImage paper(130, 50, QImage::Format_ARGB32);
    paper.fill(Qt::white);
    {
        QPainter painter(&paper);
        LayoutPaintContext printing;
        // This flag alone tells the item that it is being drawn for paper rather than for the
        // screen.
        printing.printing = true;
        button.paint(painter, printing);
    }
    // Looks at each pixel and stops at the first that is not white, which keeps a failure from
    // being reported thousands of times.
    for (int y = 0; y < paper.height(); ++y)
        for (int x = 0; x < paper.width(); ++x)
            ASSERT_EQ(paper.pixel(x, y), qRgb(255, 255, 255));
    // No script, no run.
    EXPECT_FALSE(button.runScript());
}

TEST_F(ShapesAndCreationTest, ALineIsDrawnOnlyWithItsStrokeOn)
{
    auto model = newModel<QVLayoutItem>();
    model->setBounds({10, 50, 180, 0});
    model->setStrokeWidth(4);
    // Width and colour stay set in both passes, so the stroke switch is the one thing that differs
    // between them.
    model->setStrokeColour(QStringLiteral("0xFF000000"));
    LineLayoutItem rule(model);
    // Holds the item by reference and paints a fresh white image at each call, so the result shows
    // the model as it stands at that moment.
    const auto render = [&rule] {
        QImage image(200, 100, QImage::Format_ARGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        rule.paint(painter, {});
        return image;
    };
    for (const bool stroke : {true, false}) {
        SCOPED_TRACE(stroke ? "stroke on" : "stroke off");
        model->setIsDrawingStroke(stroke);
        const QImage image = render();
        int inked = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                inked += image.pixel(x, y) != qRgb(255, 255, 255);
        // A rule 180 long and 4 thick covers about 180 · 4 = 720 pixels. Asking for more than 540
        // leaves room for how the ends and edges are rasterised, yet rules out a hairline. With
        // the stroke off not one pixel may differ, as a line has no fill to show.
        if (stroke)
            EXPECT_GT(inked, 180 * 3);
        else
            EXPECT_EQ(inked, 0);
    }
}

TEST_F(ShapesAndCreationTest, TheRectangleToolMakesOneUndoableItemAndAZeroSizeLineLeavesNothing)
{
    auto existing = addItem(QStringLiteral("TextLayoutItem"), {200, 200, 80, 30});
    // The existing item is saved first so that its renumbering by the new item can be seen in the
    // store.
    ASSERT_TRUE(saveAll());
    auto canvas = makeCanvas();
    QUndoStack* stack = canvas->undoStack();
    // Counts are compared with this starting value, which makes the checks independent of what
    // building the canvas may have put on the stack.
    const int before = stack->count();

    canvas->setSelectedGraphicClass(QStringLiteral("RectangleLayoutItem"));
    // Press and release at the same point are a click without a drag. The item then gets its
    // default size of 150 by 28 with its top left corner at the press.
    mouse(*canvas, QEvent::MouseButtonPress, {40, 50});
    mouse(*canvas, QEvent::MouseButtonRelease, {40, 50});
    ASSERT_EQ(canvas->layoutItemViews()->count(), 2);
    // New items go in front, which is row 0; the item that was there moves to row 1.
    LayoutItemView* rect = canvas->layoutItemViews()->at(0);
    EXPECT_EQ(rect->className(), u"RectangleLayoutItem");
    EXPECT_EQ(rect->bounds(), QRectF(40, 50, 150, 28));
    EXPECT_EQ(canvas->selectionIndexes(), QList<int>{0});
    EXPECT_EQ(stack->count(), before + 1);
    EXPECT_EQ(stack->undoText(), u"Create Rectangle");
    EXPECT_TRUE(canvas->selectedGraphicClass().isEmpty()); // one item per tool choice
    const QString id = rect->layoutItem()->documentID();
    // The document is written as part of the gesture; the test calls no save of its own.
    EXPECT_TRUE(isStored(id));
    // Making room at the front also rewrites the older item's stored sort order, to its new row 1.
    EXPECT_EQ(stored(existing->documentID()).value(QStringLiteral("sortOrder")).toDouble(), 1);

    // Undo removes the document as well as the view. Redo must bring it back under the same
    // identifier, since anything that refers to the item does so by that identifier.
    stack->undo();
    EXPECT_EQ(canvas->layoutItemViews()->count(), 1);
    EXPECT_FALSE(isStored(id));
    stack->redo();
    ASSERT_EQ(canvas->layoutItemViews()->count(), 2);
    EXPECT_EQ(canvas->layoutItemViews()->at(0)->layoutItem()->documentID(), id);
    EXPECT_TRUE(isStored(id));
    EXPECT_EQ(stored(id).value(QStringLiteral("objectType")).toString(), u"RectangleLayoutItem");

    // A new line runs from its default end back to the press; its end dragged onto its
    // beginning leaves no item and no step.
    const int steps = stack->count();
    canvas->setSelectedGraphicClass(QStringLiteral("LineLayoutItem"));
    // The line made by this press begins 20 points to the right, at (120, 250), and ends at the
    // press. The first move gives it a real extent, the second brings its end onto (120, 250), so
    // the length is zero at the release, which is when the item is judged.
    mouse(*canvas, QEvent::MouseButtonPress, {100, 250});
    mouse(*canvas, QEvent::MouseMove, {150, 270});
    mouse(*canvas, QEvent::MouseMove, {120, 250});
    mouse(*canvas, QEvent::MouseButtonRelease, {120, 250});
    EXPECT_EQ(canvas->layoutItemViews()->count(), 2);
    EXPECT_EQ(stack->count(), steps);
    // The layout's own list must be free of the dropped line too, not just the canvas: the two are
    // separate lists that have to stay in step.
    EXPECT_EQ(layout->layoutItems().size(), 2);
}

TEST_F(ShapesAndCreationTest, DroppedFieldsBringLabelsSkipOtherFormsAndComeBackWithTheirIdentifiers)
{
    auto name = addField(QStringLiteral("text"), QStringLiteral("Name"));
    auto phone = addField(QStringLiteral("text"), QStringLiteral("Phone"));
    auto notes = addField(QStringLiteral("text"), QStringLiteral("Notes"));
    auto section = addField(QStringLiteral("section"), QStringLiteral("Details"));
    auto otherForm = newModel<QVForm>();
    auto foreign = newModel<QVField>();
    // This field hangs on another form than the layout's, which is what makes the drop pass over
    // it without failing as a whole.
    foreign->setForm(otherForm);
    foreign->setFieldType(QStringLiteral("text"));
    // The factory must know the field item classes before a drop asks it for views of fields.
    LayoutItemFactory::registerFieldItems();
    ASSERT_TRUE(saveAll());
    auto canvas = makeCanvas();
    // The widget's width, not the page's 400, decides how long a section's line becomes further
    // down.
    canvas->resize(450, 300);

    const QList<int> made = canvas->createFieldItems(
        {name->documentID(), foreign->documentID(), phone->documentID(), notes->documentID()}, {150, 20});
    // Four identifiers were passed and one is skipped, which leaves three fields with a label
    // each: six items, in the order of the identifiers, at the front.
    ASSERT_EQ(made, (QList<int>{0, 1, 2, 3, 4, 5}));
    auto* list = canvas->layoutItemViews();
    double y = 20;
    QStringList ids;
    // Field and label alternate, the field on the even row and its label right after it.
    for (int i = 0; i < 6; i += 2) {
        LayoutItemView* field = list->at(i);
        LayoutItemView* label = list->at(i + 1);
        EXPECT_TRUE(field->isFieldItem());
        EXPECT_EQ(label->className(), u"TextLayoutItem");
        EXPECT_EQ(field->bounds().topLeft(), QPointF(150, y));
        // The gap is 5: a label starts 100 left of its field and is 95 wide, so for a field at 150
        // it spans 50 to 145.
        EXPECT_EQ(label->bounds().right() + 5, field->bounds().left());
        EXPECT_EQ(label->bounds().top(), y);
        // Fields are stacked without gaps, each one starting where the default height of the one
        // above ends. Heights are asked for because they differ by kind of field.
        y += field->defaultHeight();
        for (LayoutItemView* item : {field, label}) {
            ids.append(item->layoutItem()->documentID());
            // The stored number has to equal the row in the list, or the items would come back in
            // another order when the layout is next loaded.
            EXPECT_EQ(stored(item->layoutItem()->documentID()).value(QStringLiteral("sortOrder")).toInt(), list->indexOf(item));
        }
    }

    // The whole drop is a single step: one undo takes away all six items and their documents.
    QUndoStack* stack = canvas->undoStack();
    stack->undo();
    EXPECT_EQ(list->count(), 0);
    for (const QString& id : ids)
        EXPECT_FALSE(isStored(id));
    stack->redo();
    ASSERT_EQ(list->count(), 6);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(list->at(i)->layoutItem()->documentID(), ids.at(i));
        EXPECT_TRUE(isStored(ids.at(i)));
    }

    // A section is a line one row below, across the canvas less 50, drawn right to left, with
    // a left-aligned label 300 wide on the row under the line.
    const QList<int> sectionMade = canvas->createFieldItems({section->documentID()}, {10, 200});
    ASSERT_EQ(sectionMade.size(), 2);
    // The section went in front of the six earlier items, so its line is row 0 and its title row
    // 1.
    auto* sectionLine = qobject_cast<LineLayoutItem*>(list->at(0));
    ASSERT_TRUE(sectionLine);
    const double h = sectionLine->defaultHeight();
    // 10 + 450 - 50 = 410: the begin point is the right end, as with any line drawn from right to
    // left.
    EXPECT_EQ(sectionLine->beginPoint(), QPointF(10 + 450 - 50, 200 + h));
    EXPECT_EQ(sectionLine->endPoint(), QPointF(10, 200 + h));
    // The title starts 4 points under the line and shares its left edge at 10.
    EXPECT_EQ(list->at(1)->bounds(), QRectF(10, 200 + h + 4, 300, list->at(1)->defaultHeight()));

    // Nothing of another form is placed.
    EXPECT_TRUE(canvas->createFieldItems({foreign->documentID()}, {0, 0}).isEmpty());
}

// A drop near the page's left or top edge is moved in, so the labels (100 points left of
// their fields) and the fields stay on the page; a drop of sections only, whose labels are
// at the drop, stays where it fell.
TEST_F(ShapesAndCreationTest, DroppedFieldsAndTheirLabelsStayOnThePage)
{
    auto name = addField(QStringLiteral("text"), QStringLiteral("Name"));
    auto section = addField(QStringLiteral("section"), QStringLiteral("Details"));
    LayoutItemFactory::registerFieldItems();
    ASSERT_TRUE(saveAll());
    struct Case
    {
        // `firstItemAt` is the corner of the field for a field, but the corner of the title for a
        // section, because a section's title is not shifted to the left.
        QStringList ids;
        QPointF drop;
        QPointF firstItemAt;
    };
    // A field dropped at x = 12 would put its label at 12 - 100 = -88, so the field moves to 100
    // and the label to 0. At (60, -20) both coordinates are corrected, at 180 the label already
    // fits at 80. For the section the expected 204 is 200 + 0 + 4, a line having a default height
    // of 0.
    const QList<Case> cases{
        {{name->documentID()}, {12, 40}, {100, 40}},
        {{name->documentID()}, {60, -20}, {100, 0}},
        {{name->documentID()}, {180, 30}, {180, 30}},
        // A section's title lies on the row under its line.
        {{section->documentID()}, {10, 200}, {10, 204}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "drop at " << c.drop.x() << "," << c.drop.y());
        auto canvas = makeCanvas();
        const QList<int> made = canvas->createFieldItems(c.ids, c.drop);
        ASSERT_EQ(made.size(), 2);
        auto* list = canvas->layoutItemViews();
        // Checks field and label alike, since moving one without the other would pass a check of a
        // single item.
        for (LayoutItemView* item : list->rawItems()) {
            EXPECT_GE(item->bounds().left(), 0) << item->className().toStdString();
            EXPECT_GE(item->bounds().top(), 0) << item->className().toStdString();
        }
        const QRectF label = list->at(1)->bounds();
        EXPECT_EQ(label.topLeft(), c.ids.first() == name->documentID()
                                       ? c.firstItemAt - QPointF(100, 0)
                                       : c.firstItemAt);
        // All cases share one layout, and each new canvas takes over what the layout holds.
        // Undoing here empties it again for the next case.
        canvas->undoStack()->undo();
        EXPECT_EQ(list->count(), 0);
    }
}

// A drop's undo step belongs to its layout: undone while another layout is shown, it leaves
// that layout's items alone.
TEST_F(ShapesAndCreationTest, UndoingADropLeavesAnotherLayoutsItemsAlone)
{
    auto name = addField(QStringLiteral("text"), QStringLiteral("Name"));
    auto other = newModel<QVFormLayout>();
    other->setForm(form);
    LayoutItemFactory::registerFieldItems();
    auto mine =
        addItem(QStringLiteral("RectangleLayoutItem"), {20, 20, 80, 40}, QStringLiteral("Mine"));
    ASSERT_TRUE(saveAll());
    auto canvas = makeCanvas();
    ASSERT_EQ(canvas->createFieldItems({name->documentID()}, {150, 100}).size(), 2);
    // The rectangle plus the dropped field and its label.
    ASSERT_EQ(layout->layoutItems().size(), 3);

    // The other layout, shown as the layout view shows one, with items of its own.
    auto theirs = newModel<QVLayoutItem>();
    theirs->setObjectType(QStringLiteral("RectangleLayoutItem"));
    theirs->setName(QStringLiteral("Theirs"));
    theirs->setBounds({10, 10, 50, 50});
    theirs->setLayout(other);
    // Putting the item in the layout's list is a step apart from telling the item its layout; both
    // are needed for it to count as one of that layout's items.
    other->insertObject(theirs, 0);
    // Two items are needed: the drop had filled rows 0 and 1, and these now occupy exactly those
    // rows. An undo that went by row numbers alone would remove both.
    auto second = newModel<QVLayoutItem>();
    second->setObjectType(QStringLiteral("RectangleLayoutItem"));
    second->setName(QStringLiteral("Second"));
    second->setBounds({80, 10, 50, 50});
    second->setLayout(other);
    other->insertObject(second, 1);
    ASSERT_TRUE(saveAll());
    // The canvas is kept and just shows something else, so its undo stack still holds the drop
    // made on the first layout.
    canvas->setTheLayout(other);
    canvas->setLayoutItemViews(
        {LayoutItemFactory::createLayoutItemViewForLayoutItem(theirs, nullptr),
         LayoutItemFactory::createLayoutItemViewForLayoutItem(second, nullptr)});

    canvas->undoStack()->undo();
    EXPECT_EQ(canvas->layoutItemViews()->count(), 2);
    EXPECT_EQ(other->layoutItems().size(), 2);
    EXPECT_TRUE(isStored(theirs->documentID()));
    EXPECT_TRUE(isStored(second->documentID()));
    // The step does nothing at all here: the first layout keeps the dropped field and label beside
    // the rectangle, which makes three.
    EXPECT_EQ(layout->layoutItems().size(), 3);
    EXPECT_TRUE(isStored(mine->documentID()));
}

// The labels of one drop share their markup: whatever the names, each label's stored text is
// the one its own document would give.
TEST_F(ShapesAndCreationTest, DroppedLabelsHoldTheTextTheirOwnDocumentGives)
{
    // Chosen for what markup treats specially: characters to escape, runs of spaces and spaces at
    // the ends, a tab, a line separator, right-to-left and accented letters, and the same name
    // twice.
    const QStringList names = {
        QStringLiteral("Name"),           QStringLiteral("Field 2"),       QStringLiteral("Straße Ünï 3"),
        QStringLiteral("O'Brien (home)"), QStringLiteral("a<b & \"c\""),   QStringLiteral("  two  spaces "),
        QStringLiteral("שלום"),           QStringLiteral("tab\there"),     QStringLiteral("line\u2028break"),
        QStringLiteral("x"),              QStringLiteral("Name"),
    };
    QStringList ids;
    for (const QString& name : names)
        ids.append(addField(QStringLiteral("text"), name)->documentID());
    // One section stands among the text fields and another at the end, so left-aligned labels come
    // between right-aligned ones and shared markup of one alignment cannot pass for the other. The
    // 11 names and 2 sections make 13 identifiers.
    ids.insert(2, addField(QStringLiteral("section"), QStringLiteral("Details"))->documentID());
    ids.append(addField(QStringLiteral("section"), QStringLiteral("More <b>details</b>"))->documentID());
    LayoutItemFactory::registerFieldItems();
    ASSERT_TRUE(saveAll());
    // Again after the application's font changed: what an earlier drop found of the labels'
    // markup is not taken for labels in another font.
    const QFont applicationFont = QApplication::font();
    QFont larger = applicationFont;
    // A font sized in pixels reports a point size of -1; 13 stands in for it, here and in the
    // expected text below.
    larger.setPointSizeF((applicationFont.pointSizeF() > 0 ? applicationFont.pointSizeF() : 13) + 5);
    for (const QFont& used : {applicationFont, larger}) {
        QApplication::setFont(used);
        auto canvas = makeCanvas();

        // In the second round the canvas already shows the 26 items of the first. New ones are
        // placed in front, so row 2 · i + 1 still finds the label of field i from this round.
        const QList<int> made = canvas->createFieldItems(ids, {150, 20});
        ASSERT_EQ(made.size(), 2 * ids.size());
        QFont font = QApplication::font();
        if (font.pointSizeF() <= 0)
            font.setPointSizeF(13);
        for (int i = 0; i < ids.size(); ++i) {
            const auto field = factory->modelForDocumentID<QVField>(ids[i]);
            SCOPED_TRACE(field->name().toStdString());
            // The expected text is built from an empty document with the block format set first
            // and the words inserted with the font, and then archived. The comparison is by bytes,
            // so even a difference in markup with the same appearance counts.
            QTextDocument text;
            QTextCursor cursor(&text);
            QTextBlockFormat block;
            block.setAlignment(field->fieldType() == u"section" ? Qt::AlignLeft : Qt::AlignRight);
            cursor.setBlockFormat(block);
            QTextCharFormat format;
            format.setFont(font);
            cursor.insertText(field->name(), format);
            const auto& label = canvas->layoutItemViews()->at(2 * i + 1)->layoutItem();
            EXPECT_EQ(label->attributedTextValueData(), QVLayoutItem::archivedStyledText(text));
            EXPECT_EQ(stored(label->documentID()).value(QStringLiteral("name")), field->name());
        }
    }
    // The font belongs to the whole application and would otherwise carry over into later tests.
    QApplication::setFont(applicationFont);
}

TEST_F(ShapesAndCreationTest, PastesCascadeInTheirOwnLayoutOnlyAndCarryTheirPictures)
{
    auto free = addItem(QStringLiteral("RectangleLayoutItem"), {100, 100, 80, 40}, QStringLiteral("Free"));
    auto locked = addItem(QStringLiteral("RectangleLayoutItem"), {20, 20, 80, 40}, QStringLiteral("Locked"));
    locked->setIsPositionLocked(true);
    auto picture = addItem(QStringLiteral("ImageLayoutItem"), {200, 20, 60, 60}, QStringLiteral("Picture"));
    QImage red(8, 8, QImage::Format_RGB32);
    red.fill(Qt::red);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    red.save(&buffer, "PNG");
    // The path on the model is the name of the attachment; the view finds its picture by matching
    // the two.
    picture->setImagePath(QStringLiteral("red.png"));
    picture->setAttachment(QStringLiteral("red.png"), QStringLiteral("image/png"), png);
    ASSERT_TRUE(saveAll());
    auto canvas = makeCanvas();
    // One copy feeds all the pastes below. The offset therefore comes from counting pastes of the
    // same clipboard contents, not from the place of the last pasted item.
    canvas->changeSelectionIndexes({0, 1, 2});
    ASSERT_TRUE(canvas->copySelection());

    for (double offset : {10.0, 20.0, 30.0}) {
        ASSERT_TRUE(canvas->paste());
        auto* list = canvas->layoutItemViews();
        // The offset is added to the copied position: the third paste lands at 130, 130. The
        // pasted items take the front rows in the order in which they were copied.
        EXPECT_EQ(list->at(0)->bounds().topLeft(), QPointF(100 + offset, 100 + offset));
        EXPECT_EQ(list->at(1)->bounds().topLeft(), QPointF(20, 20)); // locked: stays
        EXPECT_EQ(canvas->selectionIndexes(), (QList<int>{0, 1, 2}));
        EXPECT_EQ(canvas->undoStack()->undoText(), u"Paste");
        // The copy of the picture has its picture.
        auto* copy = qobject_cast<ImageLayoutItem*>(list->at(2));
        ASSERT_TRUE(copy);
        // A new document that brings its own attachment; the original keeps its own.
        EXPECT_NE(copy->layoutItem()->documentID(), picture->documentID());
        EXPECT_EQ(copy->picture().pixel(1, 1), qRgb(255, 0, 0));
    }

    // Pasted into another layout: at the copied places, every time.
    auto otherLayout = newModel<QVFormLayout>();
    otherLayout->setForm(form);
    ASSERT_TRUE(saveAll());
    // A second canvas on another layout, reading the same clipboard. The three pastes made so far
    // do not count here, and neither does its own first paste: both land at (100, 100).
    auto other = std::make_unique<LayoutDisplayView>();
    other->setTheLayout(otherLayout);
    other->setDesignMode(true);
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(other->paste());
        EXPECT_EQ(other->layoutItemViews()->at(0)->bounds().topLeft(), QPointF(100, 100));
    }

    // Items of an unknown kind are not pasted.
    auto bogus = newModel<QVLayoutItem>();
    bogus->setObjectType(QStringLiteral("NoSuchLayoutItem"));
    LayoutItemView* raw = nullptr;
    // Writing items to mime data takes views, and the factory has no class for this type, so the
    // model is put in a plain test view just to get it into the data.
    TestFieldItem holder(bogus);
    raw = &holder;
    QMimeData data;
    ASSERT_TRUE(LayoutItemView::writeItemsToMimeData({raw}, data));
    // The model has served its purpose once its values are in the mime data. Dropping its changes
    // keeps it from remaining as an unsaved model.
    bogus->discardChanges();
    const int count = other->layoutItemViews()->count();
    EXPECT_FALSE(other->pasteFromMimeData(data));
    EXPECT_EQ(other->layoutItemViews()->count(), count);
}

TEST_F(ShapesAndCreationTest, APastedPictureFileIsCentredOnFiftyFiftyAndDeleteIsOneStep)
{
    const QString path = temp.path() + QStringLiteral("/photo.png");
    QImage blue(20, 20, QImage::Format_RGB32);
    blue.fill(Qt::blue);
    ASSERT_TRUE(blue.save(path));
    auto canvas = makeCanvas();
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(path)});
    ASSERT_TRUE(canvas->pasteFromMimeData(data));
    ASSERT_EQ(canvas->layoutItemViews()->count(), 1);
    LayoutItemView* image = canvas->layoutItemViews()->at(0);
    // 50 - 150 / 2 = -25. The size is the default one of an image item, not the picture's 20 by
    // 20, and the negative corner is accepted: a pasted file is not moved onto the page.
    EXPECT_EQ(image->bounds(), QRectF(-25, -25, 150, 150));
    const QString id = image->layoutItem()->documentID();
    EXPECT_TRUE(isStored(id));
    // The file's contents are stored with the item under the file's own name, so the item does not
    // depend on the file afterwards.
    EXPECT_TRUE(image->layoutItem()->hasAttachment(QStringLiteral("photo.png")));

    canvas->changeSelectionIndexes({0});
    EXPECT_TRUE(canvas->performCommand(QStringLiteral("delete:")));
    EXPECT_EQ(canvas->layoutItemViews()->count(), 0);
    EXPECT_FALSE(isStored(id));
    EXPECT_EQ(canvas->undoStack()->undoText(), u"Delete");
    canvas->undoStack()->undo();
    ASSERT_EQ(canvas->layoutItemViews()->count(), 1);
    EXPECT_TRUE(isStored(id));
    // Undoing a deletion selects what came back, so the next command acts on the restored items.
    EXPECT_EQ(canvas->selectionIndexes(), QList<int>{0});

    // A file that is no picture makes nothing.
    const QString text = temp.path() + QStringLiteral("/notes.txt");
    QFile file(text);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not a picture");
    file.close();
    QMimeData notPicture;
    notPicture.setUrls({QUrl::fromLocalFile(text)});
    // The file exists and can be read; what stops the paste is that its contents do not decode as
    // a picture, and it must stop before an item is made.
    EXPECT_FALSE(canvas->pasteFromMimeData(notPicture));
    EXPECT_EQ(canvas->layoutItemViews()->count(), 1);
}

TEST_F(ShapesAndCreationTest, ADroppedPictureIsOneUndoStepThatTakesItsDocumentAway)
{
    auto canvas = makeCanvas();
    canvas->resize(450, 300);
    QImage green(12, 12, QImage::Format_RGB32);
    green.fill(Qt::green);
    QMimeData data;
    data.setImageData(green);
    // Drag events carry widget positions, so the page point has to be converted first.
    const QPointF at = canvas->canvasTransform().pageToWidget({200, 150});
    const int stepsBefore = canvas->undoStack()->count();
    // Qt delivers a drop after an accepted enter event, and the test keeps to that order.
    QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(canvas.get(), &enter);
    ASSERT_TRUE(enter.isAccepted());
    QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(canvas.get(), &drop);
    ASSERT_TRUE(drop.isAccepted());
    ASSERT_EQ(canvas->layoutItemViews()->count(), 1);
    const QString id = canvas->layoutItemViews()->at(0)->layoutItem()->documentID();
    EXPECT_TRUE(isStored(id));
    EXPECT_EQ(canvas->undoStack()->count(), stepsBefore + 1);
    EXPECT_TRUE(canvas->undoStack()->undoText().startsWith(u"Create"));

    canvas->undoStack()->undo();
    EXPECT_EQ(canvas->layoutItemViews()->count(), 0);
    EXPECT_FALSE(isStored(id));
    canvas->undoStack()->redo();
    ASSERT_EQ(canvas->layoutItemViews()->count(), 1);
    EXPECT_EQ(canvas->layoutItemViews()->at(0)->layoutItem()->documentID(), id);
    EXPECT_TRUE(isStored(id));

    // Picture data that is no picture makes nothing and no step.
    QMimeData empty;
    // The data announces an image format but the image in it is null, so looking at the formats
    // alone would take it for a picture.
    empty.setImageData(QImage());
    QDragEnterEvent enterAgain(at.toPoint(), Qt::CopyAction, &empty, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(canvas.get(), &enterAgain);
    QDropEvent nothing(at, Qt::CopyAction, &empty, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(canvas.get(), &nothing);
    // Refusing the event tells the drag's source that nothing was taken.
    EXPECT_FALSE(nothing.isAccepted());
    EXPECT_EQ(canvas->layoutItemViews()->count(), 1);
    EXPECT_EQ(canvas->undoStack()->count(), stepsBefore + 1);
}

// A drop the store refuses part-way leaves the canvas, the layout, the store and the numbering
// of the items already there as they were, and one alert; the same drop then succeeds.
TEST_F(ShapesAndCreationTest, ADropWhoseSavingFailsLeavesNothingBehind)
{
    auto front = addItem(QStringLiteral("RectangleLayoutItem"), {10, 10, 40, 40}, QStringLiteral("Front"));
    auto back = addItem(QStringLiteral("RectangleLayoutItem"), {60, 10, 40, 40}, QStringLiteral("Back"));
    QStringList ids;
    for (const char* name : {"Name", "Phone", "Notes"})
        ids.append(addField(QStringLiteral("text"), QString::fromLatin1(name))->documentID());
    LayoutItemFactory::registerFieldItems();
    ASSERT_TRUE(saveAll());
    auto canvas = makeCanvas();
    // Holds the view pointers themselves, so the comparison afterwards would also notice views
    // that had been remade with equal contents.
    const QList<LayoutItemView*> before = canvas->layoutItemViews()->rawItems();
    // Counting the revisions in the store catches writes that a look at the current documents
    // would miss, such as an item renumbered and then set back.
    const qint64 revisions = storedRevisions();
    // The fourth write of the drop's transaction fails.
    ASSERT_TRUE(failRevisionWritesAfter(3));
    {
        // The warning is expected just within this block; the same message later on would not be
        // covered.
        qvtest::ExpectWarning warning(QStringLiteral("could not be placed"));
        EXPECT_TRUE(canvas->createFieldItems(ids, {150, 100}).isEmpty());
    }
    EXPECT_EQ(alerts->messages(), QStringList{QStringLiteral("The fields could not be placed.")});
    EXPECT_EQ(canvas->layoutItemViews()->rawItems(), before);
    EXPECT_EQ(layout->layoutItems(), (QList<std::shared_ptr<QVLayoutItem>>{front, back}));
    EXPECT_EQ(storedRevisions(), revisions);
    EXPECT_EQ(canvas->undoStack()->count(), 0);
    // Making room for six new items renumbers these two. After the failure their values in memory
    // must equal the stored ones again and must not be left as pending changes, or the next save
    // would write positions that no longer apply.
    for (const auto& item : {front, back}) {
        EXPECT_FALSE(item->needsSave()) << item->name().toStdString();
        EXPECT_EQ(item->sortOrder(), stored(item->documentID()).value(QStringLiteral("sortOrder")).toDouble());
    }
    EXPECT_TRUE(factory->unsavedModels().isEmpty());

    // The failure comes from a temporary trigger that the fixture put in the database; dropping it
    // lets writes through again.
    ASSERT_TRUE(db->sql().exec("DROP TRIGGER temp.injected"));
    ASSERT_EQ(canvas->createFieldItems(ids, {150, 100}).size(), 6);
    auto* list = canvas->layoutItemViews();
    ASSERT_EQ(list->count(), 8);
    // The row number, the stored sort order and the position in the layout's list have to agree
    // for all eight items, and the list and the view must hold the same model object.
    for (int row = 0; row < list->count(); ++row) {
        const auto& model = list->at(row)->layoutItem();
        EXPECT_FALSE(model->needsSave()) << row;
        EXPECT_EQ(stored(model->documentID()).value(QStringLiteral("sortOrder")).toInt(), row);
        EXPECT_EQ(layout->layoutItems().at(row), model) << row;
    }
    // The older items end up behind the six new ones, still in their own order.
    EXPECT_EQ(list->at(6)->layoutItem(), front);
    EXPECT_EQ(list->at(7)->layoutItem(), back);
}

TEST_F(ShapesAndCreationTest, ItemsInsertedTogetherLandWhereOneByOneInsertionsPutThem)
{
    // The models are never saved; the list needs nothing but views to hold, and their addresses
    // serve as identity in the comparison.
    auto views = [this](int n) {
        QList<LayoutItemViewPtr> made;
        for (int i = 0; i < n; ++i)
            made.append(std::make_shared<RectangleLayoutItem>(newModel<QVLayoutItem>()));
        return made;
    };
    struct Case
    {
        int existing;
        // Rows are positions in the finished list, in ascending order, so they already allow for
        // the items inserted before them.
        QList<int> rows;
        int insertions; // row insertions announced by the list
    };
    // Neighbouring rows are announced as one insertion. Rows 0, 2, 3, 6 into four items form the
    // runs 0, 2 to 3, and 6, which makes three. Rows 7 and 9 into two items are cut back to 2 and
    // 3, which are neighbours and so form one.
    const Case cases[] = {
        {0, {0, 1, 2, 3}, 1},    // a drop onto an empty page
        {3, {0, 1, 2}, 1},       // a paste in front
        {5, {1, 3}, 2},          // an undone deletion of rows apart
        {2, {7, 9}, 1},          // past the end: appended in order
        {4, {0, 2, 3, 6}, 3},
    };
    for (const Case& c : cases) {
        const QList<LayoutItemViewPtr> before = views(c.existing);
        const QList<LayoutItemViewPtr> added = views(int(c.rows.size()));
        // Both lists hold the same shared views, which lets the results be compared pointer by
        // pointer.
        LayoutItemViewList oneByOne, together;
        oneByOne.setItems(before);
        together.setItems(before);
        for (int i = 0; i < c.rows.size(); ++i)
            oneByOne.insertItem(std::min(c.rows[i], oneByOne.count()), added[i]);
        int insertions = 0;
        QList<LayoutItemView*> announced;
        // Connected after the lists were filled, so the counters see nothing but the insertion
        // under test.
        QObject::connect(&together, &QAbstractItemModel::rowsInserted, [&] { ++insertions; });
        QObject::connect(&together, &LayoutItemViewList::itemAdded, [&](LayoutItemView* item) { announced.append(item); });
        together.insertItems(c.rows, added);
        EXPECT_EQ(together.rawItems(), oneByOne.rawItems()) << c.existing;
        EXPECT_EQ(insertions, c.insertions) << c.existing;
        // Rows are announced by run but items one by one: a listener to `itemAdded` hears of each
        // view.
        EXPECT_EQ(announced.size(), added.size()) << c.existing;
    }

    // On the canvas the layout's list follows the views': deleting rows apart and undoing puts
    // both back in their places.
    for (int i = 0; i < 5; ++i) {
        auto model = newModel<QVLayoutItem>();
        model->setLayout(layout);
        model->setObjectType(QStringLiteral("RectangleLayoutItem"));
        model->setSortOrder(i);
        model->setBounds(QRectF(10 * i, 10, 5, 5));
    }
    ASSERT_TRUE(QVBaseModel::saveAllModelsInDatabase(db));
    // The models name this layout but were not put in its list. Clearing the list makes the layout
    // gather its items again, which the saved sort orders 0 to 4 then put in order.
    layout->clearLayoutItems();
    auto canvas = makeCanvas();
    const QList<LayoutItemView*> original = canvas->layoutItemViews()->rawItems();
    ASSERT_EQ(original.size(), 5);
    // Rows 1 and 3 have a row left standing between them, so the undo must restore two separate
    // runs.
    canvas->changeSelectionIndexes({1, 3});
    ASSERT_TRUE(canvas->performCommand(QStringLiteral("delete:")));
    ASSERT_EQ(canvas->layoutItemViews()->count(), 3);
    canvas->undoStack()->undo();
    // The very same view objects come back, not new ones over the same models.
    EXPECT_EQ(canvas->layoutItemViews()->rawItems(), original);
    ASSERT_EQ(layout->layoutItems().size(), 5);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(layout->layoutItems().at(i), original.at(i)->layoutItem()) << i;
    EXPECT_EQ(canvas->selectionIndexes(), (QList<int>{1, 3}));
}

// Drops and pastes write each new item's document at once, put together without a model. What
// they store must be what the items stored when each was a model set key by key and saved:
// the reference below does it that way, over the same fields and the same copied items, and
// every stored body must match (identifiers aside).
class NewItemDocumentsTest : public ShapesAndCreationTest
{
protected:
    // The base goes first because it sets up what the tests run on. All three groups of item
    // classes are registered, as one test here copies shapes, pictures and field items together.
    void SetUp() override
    {
        ShapesAndCreationTest::SetUp();
        LayoutItemFactory::registerValueItems();
        LayoutItemFactory::registerMediaItems();
        LayoutItemFactory::registerFieldItems();
    }

    // The view a drop or paste made for the item at `row` is the one the factory makes when it
    // chooses the class from the model itself.
    static void expectViewChosenAfresh(LayoutDisplayView& canvas, int row)
    {
        // `ASSERT_` inside a helper leaves just the helper, so the calling test goes on with its
        // next row.
        LayoutItemView* made = canvas.layoutItemViews()->at(row);
        const auto fresh = LayoutItemFactory::createLayoutItemViewForLayoutItem(made->layoutItem(), nullptr);
        ASSERT_TRUE(fresh) << row;
        // Two different names are compared: the C++ class, which shows the view is really of the
        // chosen type, and the name the item reports, which is what is stored as its object type.
        EXPECT_STREQ(made->metaObject()->className(), fresh->metaObject()->className()) << row;
        EXPECT_EQ(made->className(), fresh->className()) << row;
        // Date items are compared further because one class serves several date and time styles;
        // the class alone would not show a wrongly chosen one.
        if (const auto* date = qobject_cast<DateFieldLayoutItem*>(made)) {
            const auto* freshDate = qobject_cast<DateFieldLayoutItem*>(fresh.get());
            ASSERT_TRUE(freshDate) << row;
            EXPECT_EQ(date->dateStyle(), freshDate->dateStyle()) << row;
            EXPECT_EQ(date->timeStyle(), freshDate->timeStyle()) << row;
        }
    }

    // The look a drop or paste handed the new item is the one its stored values give.
    void expectLookAsStored(const QVLayoutItem& item, int row)
    {
        // Reads the stored values into a scratch model and compares the resulting look. The
        // scratch model drops its changes at the end, since the tests go on to demand that the
        // factory has no unsaved models.
        auto holder = newModel<QVLayoutItem>();
        QVNewLayoutItems::holdExactly(*holder, item.storedProperties());
        EXPECT_EQ(item.valueStyle(), holder->valueStyle()) << row;
        holder->discardChanges();
    }

    // A change of the look and place of the item at `row`, undone, leaves it stored as before:
    // its undo started from the values it was made with.
    void expectChangeUndoneToStored(LayoutDisplayView& canvas, int row)
    {
        LayoutItemView* item = canvas.layoutItemViews()->at(row);
        const auto& model = item->layoutItem();
        const QVariantMap before = body(*model);
        // The gesture gathers the changes of bounds, fill, stroke and corners, so the single undo
        // below takes them all back.
        canvas.undoRecorder()->beginGesture();
        item->setBounds(item->bounds().translated(7, 9));
        model->setIsDrawingFill(!model->isDrawingFill());
        model->setFillColour(QStringLiteral("0x00123456"));
        model->setStrokeWidth(3.5);
        model->setCornerRadius(4);
        canvas.undoRecorder()->endGesture();
        // Saving before the undo puts the changed values in the store, so the later comparison
        // cannot succeed merely because nothing had been written.
        ASSERT_TRUE(model->save());
        canvas.undoStack()->undo();
        // The undo itself must have saved the old values; the test does not save after it.
        EXPECT_FALSE(model->needsSave()) << row;
        EXPECT_EQ(body(*model), before) << row;
    }

    QVariantMap body(const QVLayoutItem& item)
    {
        // Leaves out the keys that start with an underscore, which describe the document rather
        // than the item. Two documents made in different ways could not be equal with them.
        QVariantMap properties = stored(item.documentID());
        properties.removeIf([](const auto& it) { return it.key().startsWith(u'_'); });
        return properties;
    }

    // The label text of a field as the drop styles it.
    static QByteArray labelText(const QString& words, bool section, const QFont& font)
    {
        // The alignment is set on the block before the words go in and the font comes with the
        // words; the archived bytes depend on both.
        QTextDocument text;
        QTextCursor cursor(&text);
        QTextBlockFormat block;
        block.setAlignment(section ? Qt::AlignLeft : Qt::AlignRight);
        cursor.setBlockFormat(block);
        QTextCharFormat format;
        format.setFont(font);
        cursor.insertText(words, format);
        return QVLayoutItem::archivedStyledText(text);
    }

    // A drop of `fields` at `start` as models set key by key, numbered as the drop numbers
    // them and saved in one transaction; their bodies in canvas order.
    QList<QVariantMap> dropOneByOne(const LayoutDisplayView& canvas, const QList<std::shared_ptr<QVField>>& fields,
                                    const QPointF& start)
    {
        QFont font = QApplication::font();
        if (font.pointSizeF() <= 0)
            font.setPointSizeF(13);
        QList<std::shared_ptr<QVLayoutItem>> made;
        QList<LayoutItemViewPtr> views;
        QPointF point = start;
        for (const auto& field : fields) {
            auto model = newModel<QVLayoutItem>();
            model->setLayout(layout);
            // The field must be set before the view is asked for: the factory chooses the class
            // from the model, which has no object type yet. The type is then taken from the view
            // it chose.
            model->setField(field);
            model->setValueFontStyle(font.family());
            model->setValueFontSize(float(font.pointSizeF()));
            LayoutItemViewPtr item = LayoutItemFactory::createLayoutItemViewForLayoutItem(model, nullptr);
            EXPECT_TRUE(item) << field->fieldType().toStdString();
            if (!item)
                return {};
            model->setObjectType(item->className());
            const double x = point.x(), y = point.y(), h = item->defaultHeight();
            const bool section = field->fieldType() == u"section";
            if (auto* line = qobject_cast<LineLayoutItem*>(item.get()); line && section) {
                // Turns the widget's width into page units. The lower limit of 0.01 keeps a zoom
                // of zero from being divided by. At zoom 1 a 500 wide canvas gives a line from x +
                // 450 back to x.
                const double w = canvas.width() / std::max(canvas.zoom(), 0.01);
                // Aligned rectangles are rounded outwards to whole points: a top edge at 40.5
                // becomes 40. The two points set afterwards keep their exact values.
                line->setBounds(QRectF(x, y + h, w - 50, h).toAlignedRect());
                line->setBeginPoint(QPointF(x + w - 50, y + h));
                line->setEndPoint(QPointF(x, y + h));
            } else {
                item->setBounds(QRectF(x, y, item->defaultWidth(), h).toAlignedRect());
            }
            made.append(model);
            views.append(item);

            // The label repeats the field's font and has fill and stroke off, so it shows as bare
            // text. Its view is made after these values are set, since its default height is asked
            // for next.
            auto labelModel = newModel<QVLayoutItem>();
            labelModel->setLayout(layout);
            labelModel->setObjectType(QStringLiteral("TextLayoutItem"));
            labelModel->setAttributedTextValueData(labelText(field->name(), section, font));
            labelModel->setName(field->name());
            labelModel->setValueFontSize(float(font.pointSizeF()));
            labelModel->setValueFontStyle(font.family());
            labelModel->setIsDrawingFill(false);
            labelModel->setIsDrawingStroke(false);
            auto label = std::make_shared<TextLayoutItem>(labelModel);
            const double lh = label->defaultHeight();
            // A section's title lies on a row of its own, 4 points under its line.
            label->setBounds(section ? QRectF(x, y + h + 4, 300, lh) : QRectF(x - 100, y, 95, lh));
            made.append(labelModel);
            views.append(label);
            // The next field starts right under this one, or under the title when it was a
            // section: with a line of height 0 at y = 100 that is 104 plus the title's height.
            point.setY(section ? y + h + 4 + lh : y + h);
        }
        QList<QVariantMap> bodies;
        // Returning false rolls the whole transaction back, so a failed save leaves no partial
        // reference in the store.
        const bool saved = db->inTransaction([&] {
            for (int row = 0; row < made.size(); ++row) {
                // A model already at its row is not touched, so no value is set on it that it
                // would not have had anyway.
                if (made[row]->sortOrder() != row)
                    made[row]->setSortOrder(row);
                if (!made[row]->save())
                    return false;
            }
            return true;
        });
        EXPECT_TRUE(saved);
        for (const auto& model : made)
            bodies.append(body(*model));
        return bodies;
    }

    // A paste of `mime` as the items were made from it one by one: the archived models on
    // this layout, their pictures, moved by `shift`, saved in one transaction.
    QList<QVariantMap> pasteOneByOne(const QMimeData& mime, double shift)
    {
        // Decodes the archived items into new models, which is the way the paste under test no
        // longer takes.
        QVError error;
        auto models = LayoutItemView::itemsFromMimeData(mime, *factory, &error);
        EXPECT_TRUE(models) << error.description().toStdString();
        if (!models)
            return {};
        const auto root = QVPasteboard::unarchivedRootObject(
            mime.data(QStringLiteral("application/x-quorvel-layout-items-pictures")));
        // The pictures are a list parallel to the items. Data without it gives an empty list, and
        // looking past its end gives an empty map, so items without a picture need no special
        // case.
        const QVariantList pictures = root ? root->toList() : QVariantList();
        QList<LayoutItemViewPtr> views;
        for (int i = 0; i < models->size(); ++i) {
            const auto& model = models->at(i);
            model->setLayout(layout);
            LayoutItemViewPtr item = LayoutItemFactory::createLayoutItemViewForLayoutItem(model, nullptr);
            EXPECT_TRUE(item) << i;
            if (!item)
                return {};
            // The name has to match the model's image path before the data is attached; an
            // attachment under another name would never be shown.
            const QVariantMap picture = pictures.value(i).toMap();
            if (!picture.isEmpty() && picture.value(QStringLiteral("name")).toString() == model->imagePath())
                model->setAttachment(model->imagePath(), picture.value(QStringLiteral("content_type")).toString(),
                                     picture.value(QStringLiteral("data")).toByteArray());
            // No exception is made here for a locked item. The paste leaves such an item in its
            // place, so the bodies agree only if this call does so too.
            LayoutItemView::translateItems({item.get()}, shift, shift);
            views.append(item);
        }
        EXPECT_TRUE(db->inTransaction([&] {
            for (const auto& model : *models)
                if (!model->save())
                    return false;
            return true;
        }));
        QList<QVariantMap> bodies;
        for (const auto& model : *models)
            bodies.append(body(*model));
        return bodies;
    }
};

TEST_F(NewItemDocumentsTest, DroppedFieldsAndPastedItemsStoreWhatModelsSavedOneByOne)
{
    // Fields of several kinds, one whose item's size follows its field, a section (a line)
    // and one without a name (its label is named by its view).
    QList<std::shared_ptr<QVField>> fields;
    // The first pair is spelled out because the type of the list is deduced from it; the braces
    // after it could not be deduced alone.
    for (const auto& [type, name] : {std::pair{"text", "Name"}, {"number", "Price"}, {"date", "Born"},
                                     {"check_mark", "Done"}, {"note", "Notes"}, {"file", "Files"},
                                     {"section", "Details"}, {"text", ""}})
        fields.append(addField(QString::fromLatin1(type), QString::fromLatin1(name)));
    // Index 5 is the file field. Allowing several files changes the size of its item, so the drop
    // has to ask the field and cannot use one size for the kind.
    ASSERT_TRUE(fields[5]->setValueForKey(QStringLiteral("multiEnabled"), true));
    fields.last()->setName(QString());
    // Shapes, a button, a picture and a locked item to copy with the dropped fields.
    addItem(QStringLiteral("RectangleLayoutItem"), {10, 400, 60, 30}, QStringLiteral("Box"));
    addItem(QStringLiteral("CircleLayoutItem"), {90, 400, 40, 40}, QStringLiteral("Ring"));
    auto line = addItem(QStringLiteral("LineLayoutItem"), {150, 400, 80, 20}, QStringLiteral("Rule"));
    // The points run from the right end down to the left one and span exactly the bounds given
    // above, 150 to 230 and 400 to 420. They show that a copy keeps the direction, which the
    // bounds do not hold.
    line->setLineBeginPoint(QVLayoutItem::stringFromPoint({230, 400}));
    line->setLineEndPoint(QVLayoutItem::stringFromPoint({150, 420}));
    addItem(QStringLiteral("ButtonLayoutItem"), {250, 400, 100, 32}, QStringLiteral("Go"));
    addItem(QStringLiteral("RectangleLayoutItem"), {10, 450, 30, 30}, QStringLiteral("Pinned"))->setIsPositionLocked(true);
    // Added last, the picture stays on the last row whatever is dropped in front, and the checks
    // below find its copies there.
    auto picture = addItem(QStringLiteral("ImageLayoutItem"), {60, 450, 40, 40}, QStringLiteral("Photo"));
    QByteArray png;
    {
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        QImage red(8, 8, QImage::Format_RGB32);
        red.fill(Qt::red);
        red.save(&buffer, "PNG");
    }
    picture->setImagePath(QStringLiteral("red.png"));
    picture->setAttachment(QStringLiteral("red.png"), QStringLiteral("image/png"), png);
    ASSERT_TRUE(saveAll());
    auto canvas = makeCanvas();
    canvas->resize(500, 400);
    const int existing = canvas->layoutItemViews()->count();
    QStringList ids;
    for (const auto& field : fields)
        ids.append(field->documentID());

    const QList<int> rows = canvas->createFieldItems(ids, {150, 40});
    // Eight fields with a label each make 16 items in front of the 6 that were there.
    ASSERT_EQ(rows.size(), 2 * fields.size());
    QList<QVariantMap> dropped;
    for (int row : rows) {
        const auto& model = canvas->layoutItemViews()->at(row)->layoutItem();
        EXPECT_FALSE(model->needsSave()) << row;
        expectViewChosenAfresh(*canvas, row);
        expectLookAsStored(*model, row);
        // The bodies are taken before the change-and-undo checks further down, so they show what
        // the drop itself wrote.
        dropped.append(body(*model));
    }
    EXPECT_TRUE(factory->unsavedModels().isEmpty());
    // Runs after the drop on the same canvas, so both use the same width, zoom and font.
    const QList<QVariantMap> reference = dropOneByOne(*canvas, fields, {150, 40});
    ASSERT_EQ(reference.size(), dropped.size());
    for (int i = 0; i < dropped.size(); ++i)
        EXPECT_EQ(dropped[i], reference[i]) << "dropped item " << i;
    // A dropped field item and its label.
    expectChangeUndoneToStored(*canvas, rows[0]);
    expectChangeUndoneToStored(*canvas, rows[1]);

    // Everything on the page is copied and pasted twice: the second paste cascades.
    canvas->selectAll();
    ASSERT_TRUE(canvas->copySelection());
    const int copied = canvas->layoutItemViews()->count();
    // The reference's documents name this layout but never joined the canvas, so the selection is
    // the 6 older items and the 16 dropped ones.
    ASSERT_EQ(copied, existing + rows.size());
    // The clipboard owns this object. It remains valid through the pastes below because none of
    // them copies anything new.
    const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
    ASSERT_TRUE(mime);
    for (int paste = 1; paste <= 2; ++paste) {
        ASSERT_TRUE(canvas->paste());
        QList<QVariantMap> pasted;
        for (int row = 0; row < copied; ++row) {
            const auto& model = canvas->layoutItemViews()->at(row)->layoutItem();
            EXPECT_FALSE(model->needsSave()) << row;
            expectViewChosenAfresh(*canvas, row);
            expectLookAsStored(*model, row);
            pasted.append(body(*model));
        }
        // Built from the same clipboard data, moved by 10 for the first paste and by 20 for the
        // second, as the cascade does.
        const QList<QVariantMap> expected = pasteOneByOne(*mime, paste * 10.0);
        ASSERT_EQ(expected.size(), pasted.size());
        for (int i = 0; i < pasted.size(); ++i)
            EXPECT_EQ(pasted[i], expected[i]) << "paste " << paste << ", item " << i;
        const auto pastedPicture = canvas->layoutItemViews()->at(copied - 1)->layoutItem();
        EXPECT_EQ(pastedPicture->attachmentContent(QStringLiteral("red.png")), png);
    }

    // Those pastes took the values the copy kept beside its bytes; each is exactly what
    // reading the bytes gives, for every kind of item copied and for the pictures.
    const auto kept = LayoutItemView::keptArchivesFromMimeData(*mime);
    const auto archives = LayoutItemView::archivesFromMimeData(*mime);
    ASSERT_TRUE(kept);
    ASSERT_TRUE(archives);
    ASSERT_EQ(kept->size(), archives->size());
    for (qsizetype i = 0; i < kept->size(); ++i) {
        QVError error;
        const QVariant read = qv::PropertyList::fromData(archives->at(i), &error);
        ASSERT_FALSE(error.isSet()) << i;
        // An empty string means that no difference was found; otherwise it tells where the two
        // part, which a plain comparison would not.
        EXPECT_EQ(qvtest::firstDifference(kept->at(i), read), QString()) << "item " << i;
    }
    const QString picturesType = QStringLiteral("application/x-quorvel-layout-items-pictures");
    const auto keptPictures = QVPasteboardMimeData::keptValue(*mime, picturesType);
    const auto readPictures = QVPasteboard::unarchivedRootObject(mime->data(picturesType));
    ASSERT_TRUE(keptPictures);
    ASSERT_TRUE(readPictures);
    EXPECT_EQ(qvtest::firstDifference(*keptPictures, *readPictures), QString());

    // The same bytes as another process's data are read back, and store the same.
    QMimeData foreign;
    for (const QString& format : mime->formats())
        foreign.setData(format, mime->data(format));
    ASSERT_FALSE(LayoutItemView::keptArchivesFromMimeData(foreign));
    ASSERT_TRUE(canvas->pasteFromMimeData(foreign));
    // The contents are recognised as the same even through this other object: it is the third
    // paste in a row, so the offset goes on to 30.
    const QList<QVariantMap> expected = pasteOneByOne(*mime, 30.0);
    ASSERT_EQ(expected.size(), copied);
    for (int row = 0; row < copied; ++row)
        EXPECT_EQ(body(*canvas->layoutItemViews()->at(row)->layoutItem()), expected[row]) << "read item " << row;
    EXPECT_EQ(canvas->layoutItemViews()->at(copied - 1)->layoutItem()->attachmentContent(QStringLiteral("red.png")),
              png);
    EXPECT_TRUE(factory->unsavedModels().isEmpty());
}

// A pasted item written again as the paste commits (here by a listener of the store's changes)
// gets a model of that newer revision, not of the one the paste wrote, and saves over it.
TEST_F(ShapesAndCreationTest, APastedItemWrittenAgainOnTheCommitIsModelledAsItIsNow)
{
    const auto original = addItem(QStringLiteral("RectangleLayoutItem"), {10, 10, 40, 40}, QStringLiteral("Box"));
    ASSERT_TRUE(saveAll());
    auto canvas = makeCanvas();
    canvas->selectAll();
    ASSERT_TRUE(canvas->copySelection());
    QString rewritten;
    // The listener is called while the paste is still running, when the documents are committed
    // but `paste` has not returned.
    const auto connection = QObject::connect(
        db.get(), &docstore::Database::changed, [&](const QList<docstore::DatabaseChange>& changes, bool) {
            for (const auto& change : changes) {
                // The older item is skipped because the paste renumbers it and so changes it too.
                // The test for an earlier rewrite also ends the recursion, since writing here
                // announces a change of its own.
                if (!rewritten.isEmpty() || change.documentID == original->documentID())
                    continue;
                // Set before the write below, because the nested call relies on it.
                rewritten = change.documentID;
                const auto document = db->document(rewritten);
                QVariantMap properties = document->properties();
                properties.insert(QStringLiteral("name"), QStringLiteral("Renamed"));
                EXPECT_TRUE(document->putProperties(properties));
            }
        });
    const bool pasted = canvas->paste();
    // Disconnected before any further save, so that later writes are the test's own; the listener
    // also refers to local variables of this test.
    QObject::disconnect(connection);
    ASSERT_TRUE(pasted);
    ASSERT_FALSE(rewritten.isEmpty());
    const auto model = canvas->layoutItemViews()->at(0)->layoutItem();
    ASSERT_EQ(model->documentID(), rewritten);
    // A model still holding the revision the paste wrote would show the old name, and its save
    // would be refused as a conflict with the newer revision.
    EXPECT_EQ(model->revisionID(), db->document(rewritten)->currentRevisionID());
    EXPECT_EQ(model->name(), QStringLiteral("Renamed"));
    model->setName(QStringLiteral("Again"));
    QVError error;
    EXPECT_TRUE(model->save(&error)) << error.description().toStdString();
    EXPECT_EQ(stored(rewritten).value(QStringLiteral("name")), QVariant(QStringLiteral("Again")));
}

// A paste the store refuses part-way leaves nothing behind either: no item, no document, no
// step, no unsaved model, and one alert; the same paste then succeeds.
TEST_F(ShapesAndCreationTest, APasteWhoseSavingFailsLeavesNothingBehind)
{
    // Three boxes side by side, at x = 10, 60 and 110.
    for (int i = 0; i < 3; ++i)
        addItem(QStringLiteral("RectangleLayoutItem"), {10.0 + 50 * i, 10, 40, 40}, QStringLiteral("Box"));
    ASSERT_TRUE(saveAll());
    auto canvas = makeCanvas();
    canvas->selectAll();
    ASSERT_TRUE(canvas->copySelection());
    const QList<LayoutItemView*> before = canvas->layoutItemViews()->rawItems();
    // Compared after the failure to show that the two writes that went through were rolled back
    // with the rest.
    const qint64 revisions = storedRevisions();
    // The third write of the paste fails.
    ASSERT_TRUE(failRevisionWritesAfter(2));
    {
        // Covers the one warning expected from the refused paste; the repeated paste below runs
        // outside it.
        qvtest::ExpectWarning warning(QStringLiteral("could not be saved"));
        EXPECT_FALSE(canvas->paste());
    }
    EXPECT_EQ(alerts->messages(), QStringList{QStringLiteral("The pasted items could not be saved.")});
    EXPECT_EQ(canvas->layoutItemViews()->rawItems(), before);
    EXPECT_EQ(layout->layoutItems().size(), 3);
    EXPECT_EQ(storedRevisions(), revisions);
    EXPECT_EQ(canvas->undoStack()->count(), 0);
    EXPECT_TRUE(factory->unsavedModels().isEmpty());

    ASSERT_TRUE(db->sql().exec("DROP TRIGGER temp.injected"));
    // Pastes from the unchanged clipboard without copying again, so the failed attempt must not
    // have used it up.
    ASSERT_TRUE(canvas->paste());
    ASSERT_EQ(canvas->layoutItemViews()->count(), 6);
    // The pasted items are in front, on rows 0 to 2; the three originals follow them.
    for (int row = 0; row < 3; ++row) {
        const auto& model = canvas->layoutItemViews()->at(row)->layoutItem();
        EXPECT_FALSE(model->needsSave()) << row;
        EXPECT_TRUE(isStored(model->documentID())) << row;
    }
    // One step in all: the successful paste added it, and the refused one left none behind.
    EXPECT_EQ(canvas->undoStack()->count(), 1);
}
