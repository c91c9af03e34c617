#include "LayoutFixture.h"

#include "layout/LayoutDisplayView.h"
#include "layout/LayoutItemViewList.h"
#include "layoutitems/ImageLayoutItem.h"

#include <functional>
#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtGui/QImage>
#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainterPath>
#include <QtGui/QTextDocument>
#include <QtGui/QUndoStack>

// The designer's canvas driven by pointer and key events as a user gives them.
class DesignerCanvasTest : public LayoutFixture
{
protected:
    std::shared_ptr<QVLayoutItem> addText(const QString& words, const QRectF& bounds)
    {
        auto item = addItem(QStringLiteral("TextLayoutItem"), bounds, words);
        QTextDocument text;
        text.setPlainText(words);
        item->setAttributedTextValue(&text);
        return item;
    }

    // `replaceViews` may swap some item views for test doubles before the canvas gets them.
    std::unique_ptr<LayoutDisplayView> makeCanvas(
        const std::function<void(QList<LayoutItemViewPtr>&)>& replaceViews = {})
    {
        auto canvas = std::make_unique<LayoutDisplayView>();
        canvas->setTheLayout(layout);
        canvas->setPageSize(QSizeF(400, 300));
        QList<LayoutItemViewPtr> views;
        for (const auto& item : layout->layoutItems())
            views.append(LayoutItemFactory::createLayoutItemViewForLayoutItem(item, nullptr));
        if (replaceViews)
            replaceViews(views);
        canvas->setLayoutItemViews(views);
        canvas->setDesignMode(true);
        return canvas;
    }

    static void mouse(LayoutDisplayView& canvas, QEvent::Type type, const QPointF& page,
                      Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        const QPointF at = canvas.canvasTransform().pageToWidget(page);
        const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
        const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent event(type, at, canvas.mapToGlobal(at), button, held, modifiers);
        QCoreApplication::sendEvent(&canvas, &event);
    }

    // A press at `from`, moves through `steps`, a release at the last.
    static void dragPath(LayoutDisplayView& canvas, const QPointF& from, const QList<QPointF>& steps,
                         Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        mouse(canvas, QEvent::MouseButtonPress, from, modifiers);
        for (const QPointF& p : steps)
            mouse(canvas, QEvent::MouseMove, p, modifiers);
        mouse(canvas, QEvent::MouseButtonRelease, steps.isEmpty() ? from : steps.last(), modifiers);
    }

    static void key(LayoutDisplayView& canvas, QEvent::Type type, int code, Qt::KeyboardModifiers modifiers)
    {
        QKeyEvent event(type, code, modifiers);
        QCoreApplication::sendEvent(&canvas, &event);
    }

    double storedX(const std::shared_ptr<QVLayoutItem>& item)
    {
        return stored(item->documentID()).value(QStringLiteral("originX")).toDouble();
    }
};

TEST_F(DesignerCanvasTest, ADragOfThreeItemsIsSavedTogetherAndUndoneInOneStep)
{
    auto a = addText(QStringLiteral("One"), {100, 100, 60, 30});
    auto b = addText(QStringLiteral("Two"), {100, 150, 60, 30});
    auto c = addText(QStringLiteral("Three"), {200, 100, 60, 30});
    ASSERT_TRUE(saveAll());
    auto canvas = makeCanvas();
    canvas->changeSelectionIndexes({0, 1, 2});
    QUndoStack* stack = canvas->undoStack();

    // A press and a 1-point wobble moves nothing and names nothing.
    dragPath(*canvas, {110, 110}, {{111, 110}});
    EXPECT_EQ(a->bounds(), QRectF(100, 100, 60, 30));
    EXPECT_EQ(stack->count(), 0);

    dragPath(*canvas, {110, 110}, {{115, 115}, {120, 125}, {123, 131}});
    EXPECT_EQ(a->bounds(), QRectF(113, 121, 60, 30));
    EXPECT_EQ(b->bounds(), QRectF(113, 171, 60, 30));
    EXPECT_EQ(c->bounds(), QRectF(213, 121, 60, 30));
    for (const auto& item : {a, b, c})
        EXPECT_FALSE(item->needsSave());
    EXPECT_EQ(storedX(c), 213);
    ASSERT_EQ(stack->count(), 1);
    EXPECT_EQ(stack->undoText(), u"Move");
    EXPECT_FALSE(canvas->snapGuides().anyFlag());

    stack->undo();
    EXPECT_EQ(a->bounds(), QRectF(100, 100, 60, 30));
    EXPECT_EQ(b->bounds(), QRectF(100, 150, 60, 30));
    EXPECT_EQ(c->bounds(), QRectF(200, 100, 60, 30));
    // Undo and redo store every item they set, in one step each.
    const auto expectStored = [&](const char* when, double ax, double bx, double cx) {
        SCOPED_TRACE(when);
        EXPECT_EQ(storedX(a), ax);
        EXPECT_EQ(storedX(b), bx);
        EXPECT_EQ(storedX(c), cx);
        for (const auto& item : {a, b, c})
            EXPECT_FALSE(item->needsSave());
    };
    expectStored("undone", 100, 100, 200);
    stack->redo();
    EXPECT_EQ(b->bounds(), QRectF(113, 171, 60, 30));
    expectStored("redone", 113, 113, 213);
    EXPECT_EQ(stack->count(), 1);
    EXPECT_TRUE(alerts->requests().isEmpty());
}

TEST_F(DesignerCanvasTest, AMoveThatCannotBeSavedIsReportedOnceAndPutBack)
{
    auto a = addText(QStringLiteral("One"), {100, 100, 60, 30});
    auto b = addText(QStringLiteral("Two"), {100, 150, 60, 30});
    ASSERT_TRUE(saveAll());
    auto canvas = makeCanvas();
    canvas->changeSelectionIndexes({0, 1});
    qvtest::ExpectWarning warning(QStringLiteral("could not be saved"));
    mouse(*canvas, QEvent::MouseButtonPress, {110, 110});
    mouse(*canvas, QEvent::MouseMove, {130, 120});
    db->close(); // the store went away while dragging
    mouse(*canvas, QEvent::MouseButtonRelease, {130, 120});
    EXPECT_EQ(alerts->messages(), QStringList{QStringLiteral("The moved items could not be saved.")});
    // Screen and store agree: the items are where the store has them.
    EXPECT_EQ(a->bounds(), QRectF(100, 100, 60, 30));
    EXPECT_EQ(b->bounds(), QRectF(100, 150, 60, 30));
}

TEST_F(DesignerCanvasTest, AMoveWhoseSecondWriteFailsKeepsNothingAndTheNextMoveSaves)
{
    auto a = addText(QStringLiteral("One"), {100, 100, 60, 30});
    auto b = addText(QStringLiteral("Two"), {100, 150, 60, 30});
    auto c = addText(QStringLiteral("Three"), {200, 100, 60, 30});
    ASSERT_TRUE(saveAll());
    auto canvas = makeCanvas();
    canvas->changeSelectionIndexes({0, 1, 2});
    const qint64 revisions = storedRevisions();
    // The first item's revision is written, the second's is refused.
    ASSERT_TRUE(failRevisionWritesAfter(1));
    {
        qvtest::ExpectWarning warning(QStringLiteral("could not be saved"));
        dragPath(*canvas, {110, 110}, {{115, 115}, {120, 125}});
    }
    EXPECT_EQ(alerts->messages(), QStringList{QStringLiteral("The moved items could not be saved.")});
    EXPECT_EQ(storedRevisions(), revisions);
    EXPECT_EQ(a->bounds(), QRectF(100, 100, 60, 30));
    EXPECT_EQ(b->bounds(), QRectF(100, 150, 60, 30));
    EXPECT_EQ(c->bounds(), QRectF(200, 100, 60, 30));
    for (const auto& item : {a, b, c}) {
        EXPECT_FALSE(item->needsSave());
        EXPECT_EQ(storedX(item), item->bounds().x());
    }

    // The models took their former revisions back: the next move writes over them.
    ASSERT_TRUE(db->sql().exec("DROP TRIGGER temp.injected"));
    dragPath(*canvas, {110, 110}, {{115, 115}, {120, 125}});
    EXPECT_EQ(alerts->messages().size(), 1);
    EXPECT_EQ(storedRevisions(), revisions + 3);
    for (const auto& item : {a, b, c}) {
        EXPECT_FALSE(item->needsSave());
        EXPECT_EQ(storedX(item), item->bounds().x());
    }
    EXPECT_EQ(storedX(c), 210);
}

TEST_F(DesignerCanvasTest, ShiftClicksTheRubberBandAndLockedItems)
{
    addText(QStringLiteral("Left"), {20, 20, 80, 30});
    auto right = addText(QStringLiteral("Right"), {150, 20, 80, 30});
    addText(QStringLiteral("Locked"), {20, 200, 80, 30})->setIsPositionLocked(true);
    ASSERT_TRUE(saveAll());
    auto canvas = makeCanvas();

    // A click selects; shift-click on another adds it; shift-click on a selected one
    // deselects it and a drag afterwards moves nothing.
    dragPath(*canvas, {30, 30}, {});
    EXPECT_EQ(canvas->selectionIndexes(), (QList<int>{0}));
    dragPath(*canvas, {160, 30}, {}, Qt::ShiftModifier);
    EXPECT_EQ(canvas->selectionIndexes(), (QList<int>{0, 1}));
    dragPath(*canvas, {160, 30}, {{190, 60}}, Qt::ShiftModifier);
    EXPECT_EQ(canvas->selectionIndexes(), (QList<int>{0}));
    EXPECT_EQ(right->bounds(), QRectF(150, 20, 80, 30));

    // Shift-band over the selected and the unselected item swaps them.
    dragPath(*canvas, {10, 10}, {{120, 40}, {240, 60}}, Qt::ShiftModifier);
    EXPECT_EQ(canvas->selectionIndexes(), (QList<int>{1}));
    EXPECT_TRUE(canvas->marqueeSelectionBounds().isNull());

    // A locked item is never selected, by a click or by the band; a click on it empties the
    // selection and starts a band.
    dragPath(*canvas, {30, 210}, {});
    EXPECT_TRUE(canvas->selectionIndexes().isEmpty());
    dragPath(*canvas, {5, 5}, {{390, 290}});
    EXPECT_EQ(canvas->selectionIndexes(), (QList<int>{0, 1}));
}

TEST_F(DesignerCanvasTest, ArrowKeysNudgeAndTheReleaseSaves)
{
    auto a = addText(QStringLiteral("One"), {100, 100, 60, 30});
    ASSERT_TRUE(saveAll());
    auto canvas = makeCanvas();
    canvas->changeSelectionIndexes({0});
    QUndoStack* stack = canvas->undoStack();

    key(*canvas, QEvent::KeyPress, Qt::Key_Right, Qt::ShiftModifier);
    EXPECT_EQ(a->bounds().x(), 110);
    EXPECT_EQ(storedX(a), 100); // not yet: the key is still down
    key(*canvas, QEvent::KeyRelease, Qt::Key_Right, Qt::ShiftModifier);
    EXPECT_EQ(storedX(a), 110);
    key(*canvas, QEvent::KeyPress, Qt::Key_Up, Qt::NoModifier);
    key(*canvas, QEvent::KeyRelease, Qt::Key_Up, Qt::NoModifier);
    EXPECT_EQ(a->bounds().topLeft(), QPointF(110, 99));
    ASSERT_EQ(stack->count(), 2);
    EXPECT_EQ(stack->undoText(), u"Nudge");

    // Nothing selected: the arrows are not the canvas's.
    canvas->changeSelectionIndexes({});
    key(*canvas, QEvent::KeyPress, Qt::Key_Left, Qt::NoModifier);
    EXPECT_EQ(a->bounds().x(), 110);

    // Record mode: no nudging.
    canvas->changeSelectionIndexes({0});
    canvas->setDesignMode(false);
    key(*canvas, QEvent::KeyPress, Qt::Key_Left, Qt::NoModifier);
    EXPECT_EQ(a->bounds().x(), 110);
}

TEST_F(DesignerCanvasTest, AHandleDragResizesAsOneSavedStep)
{
    auto a = addText(QStringLiteral("One"), {100, 100, 60, 30});
    ASSERT_TRUE(saveAll());
    auto canvas = makeCanvas();
    canvas->changeSelectionIndexes({0});
    // The bottom-right handle, dragged 40 right and 20 down.
    dragPath(*canvas, {160, 130}, {{180, 140}, {200, 150}});
    EXPECT_EQ(a->bounds().right(), 200);
    EXPECT_EQ(canvas->undoStack()->undoText(), u"Resize");
    EXPECT_EQ(stored(a->documentID()).value(QStringLiteral("sizeWidth")).toDouble(), 100);
    canvas->undoStack()->undo();
    EXPECT_EQ(a->bounds().width(), 60);
}

// While the pointer moves only the views move; the release stores exactly what writing every
// step to the models would have stored, snapping and each kind's own rounding included.
TEST_F(DesignerCanvasTest, ADragStoresWhatStepByStepMovesWouldHave)
{
    LayoutItemFactory::registerFieldItems();
    struct Unregister
    {
        ~Unregister()
        {
            for (const QString& name : LayoutItemFactory::fieldItemClassNames())
                LayoutItemFactory::registerMaker(name, {});
        }
    } unregister;
    const QList<QRectF> start = {{100.5, 100.25, 60, 30},
                                 {100, 150, 61, 30},
                                 {200, 100, 60, 30},
                                 {20, 240, 40, 20},
                                 {300, 40, 50, 20}};
    QList<std::shared_ptr<QVLayoutItem>> models = {addText(QStringLiteral("One"), start[0])};
    auto field = addField(QStringLiteral("text"), QStringLiteral("Name"));
    models.append(addItem(QStringLiteral("TextFieldLayoutItem"), start[1], QStringLiteral("Name")));
    models[1]->setField(field);
    models.append(addText(QStringLiteral("Three"), start[2]));
    models.append(addText(QStringLiteral("Locked"), start[3]));
    models[3]->setIsPositionLocked(true);
    models.append(addText(QStringLiteral("Target"), start[4]));
    ASSERT_TRUE(saveAll());
    auto canvas = makeCanvas();
    ASSERT_TRUE(canvas->layoutItemViews()->at(1)->isFieldItem());
    QUndoStack* stack = canvas->undoStack();

    struct Case
    {
        const char* name;
        QList<int> selection;
        QPointF press;
        QList<QPointF> path;
        bool snaps;
    };
    const Case cases[] = {
        {"fractional steps past a guide", {0, 1, 2}, {110, 110}, {{112.4, 113.7}, {130.2, 121.9}, {151.7, 140.1}}, true},
        {"right edge to another item", {0, 1, 2}, {110, 110}, {{150, 110}, {198, 108}}, true},
        {"page edge and centre, a locked item stays", {0, 1, 2, 3}, {110, 110}, {{100, 100}, {93, 80}}, true},
        {"one field alone, to the edges of another", {1}, {110, 160}, {{180, 140}, {215, 115.5}}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        canvas->changeSelectionIndexes(c.selection);
        dragPath(*canvas, c.press, c.path);
        QList<QRectF> dragged;
        for (const auto& model : models)
            dragged.append(model->bounds());
        EXPECT_EQ(dragged[3], start[3]);
        EXPECT_EQ(dragged[4], start[4]);
        ASSERT_EQ(stack->count(), 1);
        stack->undo();
        for (int i = 0; i < models.size(); ++i)
            EXPECT_EQ(models[i]->bounds(), start[i]) << i;

        // The same pointer path, each step written to the models as it comes.
        const QList<LayoutItemView*> selected = canvas->selectedItems();
        LayoutGesture::Move move(canvas->layoutItemViews()->rawItems(), selected, c.press, false, true);
        bool snapped = false;
        for (const QPointF& p : c.path) {
            if (const auto delta = move.dragTo(p, QRectF(QPointF(0, 0), canvas->pageSize())))
                LayoutItemView::translateItems(selected, delta->x(), delta->y());
            snapped = snapped || move.guides().anyFlag();
        }
        move.finish();
        EXPECT_EQ(snapped, c.snaps);
        for (int i = 0; i < models.size(); ++i) {
            EXPECT_EQ(dragged[i], models[i]->bounds()) << i;
            models[i]->setBounds(start[i]);
        }
        drain();
        stack->clear();
    }
    EXPECT_TRUE(alerts->requests().isEmpty());
}

// Fifty items dragged: nothing reaches the models or the undo stack until the release, the
// page shows them where the pointer took them, and one undo puts all fifty back.
TEST_F(DesignerCanvasTest, ADragWritesOnlyOnReleaseAndUndoesAsOneStep)
{
    QList<std::shared_ptr<QVLayoutItem>> models;
    for (int i = 0; i < 60; ++i)
        models.append(addItem(QStringLiteral("RectangleLayoutItem"),
                              QRectF(40 + (i % 10) * 30, 20 + (i / 10) * 30, 20, 20)));
    ASSERT_TRUE(saveAll());
    auto canvas = makeCanvas();
    QList<int> fifty;
    for (int i = 0; i < 50; ++i)
        fifty.append(i);
    canvas->changeSelectionIndexes(fifty);
    int writes = 0;
    for (const auto& model : models)
        QObject::connect(model.get(), &QVLayoutItem::propertyChanged, canvas.get(), [&writes] { ++writes; });
    QUndoStack* stack = canvas->undoStack();

    // Placed so nothing snaps: a plain move by (-15, 12).
    mouse(*canvas, QEvent::MouseButtonPress, {50, 30});
    mouse(*canvas, QEvent::MouseMove, {45, 36});
    mouse(*canvas, QEvent::MouseMove, {35, 42});
    EXPECT_EQ(writes, 0);
    EXPECT_EQ(stack->count(), 0);
    EXPECT_TRUE(canvas->isCarryingItems());
    EXPECT_FALSE(canvas->snapGuides().anyFlag());
    LayoutItemView* first = canvas->layoutItemViews()->at(0);
    EXPECT_EQ(first->bounds(), QRectF(40, 20, 20, 20));
    EXPECT_EQ(canvas->displayedBounds(first), QRectF(25, 32, 20, 20));
    EXPECT_EQ(canvas->displayedBounds(canvas->layoutItemViews()->at(55)), models[55]->bounds());
    const QImage carried = canvas->renderPage(1, false);

    mouse(*canvas, QEvent::MouseButtonRelease, {35, 42});
    EXPECT_FALSE(canvas->isCarryingItems());
    for (int i = 0; i < 60; ++i) {
        const QRectF was(40 + (i % 10) * 30, 20 + (i / 10) * 30, 20, 20);
        EXPECT_EQ(models[i]->bounds(), i < 50 ? was.translated(-15, 12) : was) << i;
        EXPECT_FALSE(models[i]->needsSave()) << i;
    }
    EXPECT_EQ(stored(models[49]->documentID()).value(QStringLiteral("originY")).toDouble(), 152);
    // What the drag showed is what the page shows now that the models have it.
    EXPECT_EQ(canvas->renderPage(1, false), carried);
    ASSERT_EQ(stack->count(), 1);
    EXPECT_EQ(stack->undoText(), u"Move");

    stack->undo();
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ(models[i]->bounds(), QRectF(40 + (i % 10) * 30, 20 + (i / 10) * 30, 20, 20)) << i;
    EXPECT_EQ(stored(models[49]->documentID()).value(QStringLiteral("originY")).toDouble(), 140);
}

namespace {

// A shape that counts how often it is painted.
class DesignerCanvasCountedBox : public LayoutItemView
{
public:
    using LayoutItemView::LayoutItemView;
    QPainterPath bezierPathForDrawing() const override
    {
        QPainterPath path;
        path.addRect(bounds());
        return path;
    }
    void paint(QPainter& painter, const LayoutPaintContext& context) override
    {
        ++paints;
        LayoutItemView::paint(painter, context);
        if (asksForRepaint)
            emit needsDisplay(this);
    }
    int paints = 0;
    // Asks for a repaint while being painted, as an item loading its content may.
    bool asksForRepaint = false;
};

// The largest difference of a colour channel between two pictures of the page.
int designerCanvasDifference(const QImage& a, const QImage& b)
{
    if (a.size() != b.size())
        return 256;
    int most = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            most = std::max({most, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                             std::abs(qBlue(p) - qBlue(q)), std::abs(qAlpha(p) - qAlpha(q))});
        }
    }
    return most;
}

} // namespace

// While a drag carries items the page is composed from pictures of the items left in place and
// of the carried ones. What it shows must be what painting every item at the same places shows,
// at a whole and at a fractional zoom, with items behind, in front of and among the carried
// ones; the items left in place are not painted again, and at a whole zoom neither are the
// carried ones. A translucent or antialiased pixel composed from a picture may round one step
// of a channel away from the same pixel painted directly: nothing more.
TEST_F(DesignerCanvasTest, ADragShowsWhatPaintingEachItemWhereItIsShows)
{
    auto filled = [this](const char* type, const QRectF& bounds, const char* fill) {
        auto item = addItem(QString::fromLatin1(type), bounds);
        item->setIsDrawingFill(true);
        item->setFillColour(QString::fromLatin1(fill));
        return item;
    };
    // Front-most first: a translucent box in front, two carried items with text among them,
    // a box behind them on a large backdrop, and a line.
    filled("RectangleLayoutItem", {150, 70, 70, 50}, "0x80c03020");
    addText(QStringLiteral("Carried words"), {60, 40, 90, 30});
    filled("CircleLayoutItem", {70, 80, 40, 40}, "0xff3080c0")->setStrokeWidth(3);
    filled("RectangleLayoutItem", {40, 130, 30, 20}, "0xff20a040");
    filled("RectangleLayoutItem", {130, 150, 30, 30}, "0xffd0d0d0");
    auto backdrop = filled("RectangleLayoutItem", {20, 20, 300, 200}, "0xffeeeecc");
    addItem(QStringLiteral("LineLayoutItem"), {10, 250, 200, 10});
    ASSERT_TRUE(saveAll());
    auto carriedBox = std::make_shared<DesignerCanvasCountedBox>(layout->layoutItems().at(3));
    auto restingBox = std::make_shared<DesignerCanvasCountedBox>(layout->layoutItems().at(4));
    auto canvas = makeCanvas([&](QList<LayoutItemViewPtr>& views) {
        views[3] = carriedBox;
        views[4] = restingBox;
    });
    QUndoStack* stack = canvas->undoStack();

    struct Case
    {
        const char* name;
        double zoom;
        QList<int> selection;
        QList<QPointF> path; // from a press at (90, 100)
        bool carriedPaintedOnce;
    };
    const Case cases[] = {
        {"whole zoom, whole steps", 1, {1, 2, 3}, {{96, 104}, {121, 131}, {160, 170}}, true},
        {"zoom 1.5, steps of half a pixel", 1.5, {1, 2, 3}, {{95, 105}, {118, 127}, {141, 160}}, false},
        {"zoom 1.5, onto the page edge", 1.5, {1, 2, 3}, {{80, 90}, {40, 60}, {22, 58}}, false},
        {"an item left among the carried", 1, {1, 3}, {{96, 104}, {131, 121}}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        canvas->setZoom(c.zoom);
        canvas->changeSelectionIndexes(c.selection);
        mouse(*canvas, QEvent::MouseButtonPress, {90, 100});
        mouse(*canvas, QEvent::MouseMove, c.path.first());
        canvas->renderPage(c.zoom, false);
        const int carriedPaints = carriedBox->paints, restingPaints = restingBox->paints;
        QImage shown;
        for (const QPointF& p : c.path.mid(1)) {
            mouse(*canvas, QEvent::MouseMove, p);
            // The snap guides go at the release: compared without them.
            canvas->setSnapGuides({});
            shown = canvas->renderPage(c.zoom, false);
        }
        if (c.selection.size() == 3) {
            EXPECT_EQ(restingBox->paints, restingPaints);
            if (c.carriedPaintedOnce) {
                EXPECT_EQ(carriedBox->paints, carriedPaints);
            }
        }
        mouse(*canvas, QEvent::MouseButtonRelease, c.path.last());
        ASSERT_FALSE(canvas->isCarryingItems());
        canvas->setSnapGuides({});
        EXPECT_LE(designerCanvasDifference(shown, canvas->renderPage(c.zoom, false)), 1);
        ASSERT_EQ(stack->count(), 1);
        stack->undo();
        stack->clear();
    }

    // A change to an item left in place during the drag shows at once.
    canvas->setZoom(1);
    canvas->changeSelectionIndexes({1, 2, 3});
    mouse(*canvas, QEvent::MouseButtonPress, {90, 100});
    mouse(*canvas, QEvent::MouseMove, {96, 104});
    canvas->renderPage(1, false);
    backdrop->setFillColour(QStringLiteral("0xff202060"));
    mouse(*canvas, QEvent::MouseMove, {110, 120});
    canvas->setSnapGuides({});
    const QImage shown = canvas->renderPage(1, false);
    mouse(*canvas, QEvent::MouseButtonRelease, {110, 120});
    canvas->setSnapGuides({});
    EXPECT_LE(designerCanvasDifference(shown, canvas->renderPage(1, false)), 1);

    // An item left in place that asks for a repaint while painted: the page is painted as ever.
    stack->clear();
    restingBox->asksForRepaint = true;
    mouse(*canvas, QEvent::MouseButtonPress, {110, 120});
    mouse(*canvas, QEvent::MouseMove, {118, 126});
    canvas->renderPage(1, false);
    mouse(*canvas, QEvent::MouseMove, {125, 131});
    canvas->setSnapGuides({});
    const QImage asked = canvas->renderPage(1, false);
    mouse(*canvas, QEvent::MouseButtonRelease, {125, 131});
    restingBox->asksForRepaint = false;
    canvas->setSnapGuides({});
    EXPECT_LE(designerCanvasDifference(asked, canvas->renderPage(1, false)), 1);
    EXPECT_EQ(stack->count(), 1);
}

// A drag draws its layers on the pictures an earlier drag left, where sizes agree: nothing of
// what the earlier drag drew may show through. Two boxes of one size are dragged one after the
// other over a backdrop, under a translucent box, at a whole and a fractional zoom.
TEST_F(DesignerCanvasTest, ADragAfterAnotherShowsNothingOfTheFirst)
{
    auto filled = [this](const QRectF& bounds, const char* fill) {
        auto item = addItem(QStringLiteral("RectangleLayoutItem"), bounds);
        item->setIsDrawingFill(true);
        item->setFillColour(QString::fromLatin1(fill));
    };
    filled({120, 50, 60, 60}, "0x80c03020");
    filled({40, 40, 60, 40}, "0xffd02020");
    filled({160, 60, 60, 40}, "0xff2040d0");
    filled({20, 20, 300, 200}, "0xffeeeecc");
    ASSERT_TRUE(saveAll());
    auto canvas = makeCanvas();
    for (double zoom : {1.0, 1.5}) {
        SCOPED_TRACE(zoom);
        canvas->setZoom(zoom);
        struct Drag
        {
            int item;
            QPointF press;
            QList<QPointF> path;
        };
        const Drag drags[] = {
            {1, {70, 60}, {{76, 66}, {90, 80}, {100, 92}}},
            {2, {190, 80}, {{196, 86}, {170, 100}, {150, 112}}},
            {1, {100, 92}, {{94, 86}, {60, 70}, {50, 64}}},
        };
        for (const Drag& d : drags) {
            canvas->changeSelectionIndexes({d.item});
            mouse(*canvas, QEvent::MouseButtonPress, d.press);
            QImage shown;
            for (const QPointF& p : d.path) {
                mouse(*canvas, QEvent::MouseMove, p);
                canvas->setSnapGuides({});
                shown = canvas->renderPage(zoom, false);
            }
            mouse(*canvas, QEvent::MouseButtonRelease, d.path.last());
            ASSERT_FALSE(canvas->isCarryingItems());
            canvas->setSnapGuides({});
            EXPECT_LE(designerCanvasDifference(shown, canvas->renderPage(zoom, false)), 1);
        }
        canvas->undoStack()->clear();
    }
}

TEST_F(DesignerCanvasTest, EscapeDuringADragPutsTheItemsBackUnwritten)
{
    auto a = addText(QStringLiteral("One"), {100, 100, 60, 30});
    auto b = addText(QStringLiteral("Two"), {100, 150, 60, 30});
    ASSERT_TRUE(saveAll());
    auto canvas = makeCanvas();
    canvas->changeSelectionIndexes({0, 1});
    int writes = 0;
    for (const auto& model : {a, b})
        QObject::connect(model.get(), &QVLayoutItem::propertyChanged, canvas.get(), [&writes] { ++writes; });

    // Dragged onto the page's left edge, so a guide shows; then Escape.
    mouse(*canvas, QEvent::MouseButtonPress, {110, 110});
    mouse(*canvas, QEvent::MouseMove, {40, 120});
    mouse(*canvas, QEvent::MouseMove, {13, 125});
    EXPECT_TRUE(canvas->snapGuides().anyFlag());
    key(*canvas, QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    EXPECT_FALSE(canvas->isCarryingItems());
    EXPECT_FALSE(canvas->snapGuides().anyFlag());
    EXPECT_EQ(canvas->displayedBounds(canvas->layoutItemViews()->at(0)), QRectF(100, 100, 60, 30));
    // The rest of the drag does nothing.
    mouse(*canvas, QEvent::MouseMove, {60, 140});
    mouse(*canvas, QEvent::MouseButtonRelease, {60, 140});
    EXPECT_EQ(writes, 0);
    EXPECT_EQ(a->bounds(), QRectF(100, 100, 60, 30));
    EXPECT_EQ(b->bounds(), QRectF(100, 150, 60, 30));
    EXPECT_EQ(canvas->undoStack()->count(), 0);
    EXPECT_FALSE(canvas->isTracking());

    // The next drag works as ever.
    dragPath(*canvas, {110, 110}, {{120, 135}});
    EXPECT_EQ(a->bounds(), QRectF(110, 125, 60, 30));
    EXPECT_EQ(canvas->undoStack()->count(), 1);
}

// Choosing a picture is one undo step, also when the new file has the name of the picture it
// replaces: undo shows the earlier picture again and redo the new one; the same file chosen
// again keeps its one name.
TEST_F(DesignerCanvasTest, UndoingAPictureChoiceBringsBackTheSameNamedPictureBefore)
{
    const auto picture = [&](const QString& folder, QSize size, QColor colour) {
        QDir(temp.path()).mkpath(folder);
        QImage image(size, QImage::Format_RGB32);
        image.fill(colour);
        const QString path = QDir(temp.filePath(folder)).filePath(QStringLiteral("Logo.png"));
        EXPECT_TRUE(image.save(path, "PNG"));
        return path;
    };
    const QString first = picture(QStringLiteral("old"), {40, 20}, Qt::red);
    const QString second = picture(QStringLiteral("new"), {60, 30}, Qt::blue);
    auto stored = addItem(QStringLiteral("ImageLayoutItem"), {0, 0, 150, 150}, QString());
    ASSERT_TRUE(saveAll());
    auto canvas = makeCanvas();
    auto* view = qobject_cast<ImageLayoutItem*>(canvas->layoutItemViews()->at(0));
    ASSERT_TRUE(view);
    QUndoStack* stack = canvas->undoStack();
    const auto choose = [&](const QString& path) {
        chooser->enqueue({QUrl::fromLocalFile(path)});
        canvas->startEditingItem(view);
    };
    const auto shown = [&] {
        const QImage image = view->picture();
        return std::make_pair(image.size(), image.isNull() ? QColor() : QColor(image.pixel(0, 0)));
    };

    choose(first);
    ASSERT_EQ(stored->imagePath(), u"Logo.png");
    choose(second);
    EXPECT_EQ(shown(), std::make_pair(QSize(60, 30), QColor(Qt::blue)));
    EXPECT_NE(stored->imagePath(), u"Logo.png") << "the earlier Logo.png is not written over";
    EXPECT_EQ(stored->name(), u"Logo.png") << "the item is still called after its file";
    ASSERT_EQ(stack->count(), 2);

    stack->undo();
    EXPECT_EQ(stored->imagePath(), u"Logo.png");
    EXPECT_EQ(shown(), std::make_pair(QSize(40, 20), QColor(Qt::red)));
    EXPECT_FALSE(stored->needsSave());
    stack->redo();
    EXPECT_EQ(shown(), std::make_pair(QSize(60, 30), QColor(Qt::blue)));

    // The file already shown, chosen again: no second copy.
    const QStringList names = stored->attachmentNames();
    choose(second);
    EXPECT_EQ(stored->attachmentNames(), names);
    EXPECT_EQ(shown(), std::make_pair(QSize(60, 30), QColor(Qt::blue)));
    EXPECT_TRUE(alerts->requests().isEmpty());
}
