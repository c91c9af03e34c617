#include "LayoutFixture.h"

#include "DarkPalette.h"
#include "base/QVResponder.h"
#include "layout/LayoutDisplayView.h"
#include "layout/LayoutItemViewList.h"
#include "layout/LayoutRuler.h"
#include "layout/LayoutUndoRecorder.h"
#include "layoutitems/ImageLayoutItem.h"
#include "layoutitems/TextLayoutItem.h"

#include <QtCore/QBuffer>
#include <QtCore/QItemSelectionModel>
#include <QtGui/QPaintEvent>
#include <QtGui/QTextDocument>
#include <QtGui/QUndoStack>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLineEdit>

#include <limits>

namespace {

// Collects the regions of the paint events a widget gets.
class PaintSpy : public QObject
{
public:
    explicit PaintSpy(QWidget* w) { w->installEventFilter(this); }
    QRegion painted;
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::Paint)
            painted += static_cast<QPaintEvent*>(e)->region();
        return false;
    }
};

} // namespace

class CanvasFixture : public LayoutFixture
{
protected:
    void SetUp() override
    {
        LayoutFixture::SetUp();
        LayoutItemFactory::registerMaker(QStringLiteral("TextFieldLayoutItem"),
                                         [](const auto& item, const LayoutItemFactory::Choice&) {
                                             return std::make_unique<TestFieldItem>(item);
                                         });
    }

    std::shared_ptr<QVLayoutItem> addText(const QString& words, const QRectF& bounds)
    {
        auto item = addItem(QStringLiteral("TextLayoutItem"), bounds, words);
        QTextDocument text;
        text.setPlainText(words);
        item->setAttributedTextValue(&text);
        return item;
    }

    // The canvas over the layout's items as they are now, designing.
    std::unique_ptr<LayoutDisplayView> makeCanvas()
    {
        auto canvas = std::make_unique<LayoutDisplayView>();
        canvas->setTheLayout(layout);
        canvas->setPageSize(QSizeF(400, 300));
        QList<LayoutItemViewPtr> views;
        for (const auto& item : layout->layoutItems()) {
            auto view = LayoutItemFactory::createLayoutItemViewForLayoutItem(item, nullptr);
            EXPECT_TRUE(view);
            views.append(view);
        }
        canvas->setLayoutItemViews(views);
        canvas->setDesignMode(true);
        return canvas;
    }

    static bool perform(LayoutDisplayView& canvas, const QString& command)
    {
        return ResponderChain::perform(ResponderChain::chainFor(&canvas, nullptr), command);
    }
};

TEST_F(CanvasFixture, PropertyChangesUndoPerGestureThroughTheCommands)
{
    auto a = addText(QStringLiteral("First"), {10, 10, 120, 30});
    auto b = addText(QStringLiteral("Second"), {10, 60, 120, 30});
    ASSERT_TRUE(saveAll());
    auto canvas = makeCanvas();
    LayoutUndoRecorder* undo = canvas->undoRecorder();
    QUndoStack* stack = canvas->undoStack();
    LayoutItemView* first = canvas->layoutItemViews()->at(0);
    LayoutItemView* second = canvas->layoutItemViews()->at(1);
    const QString fill = a->fillColour();

    // Two moves of one item in one drag: one step back to where it started.
    undo->beginGesture();
    first->setBounds({20, 20, 120, 30});
    first->setBounds({40, 30, 120, 30});
    undo->endGesture();
    ASSERT_EQ(stack->count(), 1);
    EXPECT_EQ(stack->undoText(), u"Change of Bounds");
    CommandState state = ResponderChain::validate(ResponderChain::chainFor(canvas.get(), nullptr),
                                                  QStringLiteral("undo:"));
    EXPECT_TRUE(state.enabled);
    EXPECT_EQ(state.title, u"Undo Change of Bounds");
    ASSERT_TRUE(saveAll());
    ASSERT_TRUE(perform(*canvas, QStringLiteral("undo:")));
    EXPECT_EQ(a->bounds(), QRectF(10, 10, 120, 30));
    // Undo saved what it set, every item in one go.
    EXPECT_FALSE(a->needsSave());
    EXPECT_EQ(stored(a->documentID()).value(QStringLiteral("originX")).toDouble(), 10);
    ASSERT_TRUE(perform(*canvas, QStringLiteral("redo:")));
    EXPECT_EQ(a->bounds(), QRectF(40, 30, 120, 30));
    EXPECT_EQ(stored(a->documentID()).value(QStringLiteral("originX")).toDouble(), 40);
    EXPECT_EQ(stack->count(), 1); // undo and redo name no new step

    // Two properties outside a gesture: one step, closed on the next turn; a third keeps it.
    first->setFillColour(QStringLiteral("0xffff0000"));
    first->setStrokeWidth(3);
    EXPECT_EQ(undo->pendingActionName(), u"Change of Multiple Item Properties");
    first->setCornerRadius(4);
    EXPECT_EQ(undo->pendingActionName(), u"Change of Multiple Item Properties");
    EXPECT_EQ(stack->count(), 1);
    drain();
    ASSERT_EQ(stack->count(), 2);
    ASSERT_TRUE(perform(*canvas, QStringLiteral("undo:")));
    EXPECT_EQ(a->fillColour(), fill);
    EXPECT_EQ(a->strokeWidth(), 1);
    EXPECT_EQ(a->cornerRadius(), 0);

    // One key of two items: one step restores both.
    undo->beginGesture();
    first->setFillColour(QStringLiteral("0xff00ff00"));
    second->setFillColour(QStringLiteral("0xff0000ff"));
    undo->endGesture();
    EXPECT_EQ(stack->undoText(), u"Change of Fill Color");
    ASSERT_TRUE(perform(*canvas, QStringLiteral("undo:")));
    EXPECT_EQ(a->fillColour(), fill);
    EXPECT_EQ(b->fillColour(), fill);

    // A gesture that ends where it began pushes nothing.
    const int steps = stack->count();
    undo->beginGesture();
    first->setFillColour(QStringLiteral("0xff123456"));
    first->setFillColour(fill);
    undo->endGesture();
    EXPECT_EQ(stack->count(), steps);
    EXPECT_TRUE(alerts->requests().isEmpty());

    // Once its items have left the canvas a step can do nothing: it leaves the stack.
    ASSERT_TRUE(perform(*canvas, QStringLiteral("redo:")));
    canvas->setLayoutItemViews({});
    const int before = stack->count();
    ASSERT_TRUE(perform(*canvas, QStringLiteral("undo:")));
    EXPECT_EQ(stack->count(), before - 1);
}

TEST_F(CanvasFixture, AFailedSaveAfterUndoIsReportedOnce)
{
    auto a = addText(QStringLiteral("First"), {10, 10, 120, 30});
    auto b = addText(QStringLiteral("Second"), {10, 60, 120, 30});
    ASSERT_TRUE(saveAll());
    auto canvas = makeCanvas();
    LayoutUndoRecorder* undo = canvas->undoRecorder();
    qvtest::ExpectWarning warning(QStringLiteral("could not be saved"));
    undo->beginGesture();
    canvas->layoutItemViews()->at(0)->setFillColour(QStringLiteral("0xffff0000"));
    canvas->layoutItemViews()->at(1)->setFillColour(QStringLiteral("0xffff0000"));
    undo->endGesture();
    ASSERT_TRUE(saveAll());
    // The store went away (a disk unplugged): every save of the undo fails, one alert.
    db->close();
    ASSERT_TRUE(perform(*canvas, QStringLiteral("undo:")));
    EXPECT_EQ(alerts->messages(), QStringList{QStringLiteral("The undone change could not be saved.")});
}

// The undo recorder starts from the bounds an item keeps with its drawing style rather than
// reading the four stored parts again. For items of several kinds whose parts are stored as
// whole numbers, as fractions single precision cannot hold, as text or not at all, the kept
// bounds are what the model reads, and a move's undo puts back exactly those bounds.
TEST_F(CanvasFixture, AMovesUndoRestoresTheBoundsTheModelReadsWhateverFormThePartsAreStoredIn)
{
    struct Case
    {
        const char* objectType;
        QVariantMap parts;
    };
    const Case cases[] = {
        {"RectangleLayoutItem", {{"originX", qlonglong(10)}, {"originY", qlonglong(20)},
                                 {"sizeWidth", qlonglong(60)}, {"sizeHeight", qlonglong(30)}}},
        {"CircleLayoutItem", {{"originX", 10.1}, {"originY", 20.3}, {"sizeWidth", 40.7}, {"sizeHeight", 33.3}}},
        {"LineLayoutItem", {{"originX", QStringLiteral("12.5")}, {"originY", QStringLiteral(" 7 ")},
                            {"sizeWidth", 80.0}, {"sizeHeight", QStringLiteral("20.2")}}},
        {"TextLayoutItem", {{"originX", 5.0}, {"sizeWidth", 95.25}, {"sizeHeight", true}}},
        {"ButtonLayoutItem", {}},
    };
    QList<std::shared_ptr<QVLayoutItem>> models;
    QList<LayoutItemViewPtr> views;
    QList<QRectF> before;
    for (const Case& c : cases) {
        // Written as another program or an older version may have left it, then read.
        QVariantMap body{{QStringLiteral("type"), QStringLiteral("QVLayoutItem")},
                         {QStringLiteral("objectType"), QString::fromLatin1(c.objectType)},
                         {QStringLiteral("layout"), layout->documentID()},
                         {QStringLiteral("name"), QString::fromLatin1(c.objectType)}};
        body.insert(c.parts);
        const auto document = db->createDocument();
        ASSERT_TRUE(document->putProperties(body)) << c.objectType;
        const auto model = factory->modelForDocumentID<QVLayoutItem>(document->documentID());
        ASSERT_TRUE(model) << c.objectType;
        views.append(LayoutItemFactory::createLayoutItemViewForLayoutItem(model, nullptr));
        ASSERT_TRUE(views.last()) << c.objectType;
        EXPECT_EQ(LayoutUndoRecorder::valueForUndoKey(*model, QStringLiteral("bounds")),
                  QVariant(model->valueStyle().bounds))
            << c.objectType;
        before.append(model->bounds());
        models.append(model);
    }
    ASSERT_TRUE(layout->save());
    auto canvas = std::make_unique<LayoutDisplayView>();
    canvas->setTheLayout(layout);
    canvas->setPageSize(QSizeF(400, 300));
    canvas->setLayoutItemViews(views);
    canvas->setDesignMode(true);
    LayoutUndoRecorder* undo = canvas->undoRecorder();
    QUndoStack* stack = canvas->undoStack();
    for (qsizetype i = 0; i < views.size(); ++i) {
        undo->beginGesture();
        views[i]->setBounds(before[i].translated(7, 9));
        undo->endGesture();
        ASSERT_EQ(stack->count(), 1) << cases[i].objectType;
        stack->undo();
        EXPECT_EQ(models[i]->bounds(), before[i]) << cases[i].objectType;
        EXPECT_EQ(stored(models[i]->documentID()).value(QStringLiteral("originX")).toDouble(), before[i].x())
            << cases[i].objectType;
        stack->clear();
    }
}

TEST_F(CanvasFixture, AnUndoKeyWithoutANameIsAFaultShownAsTheKey)
{
    qvtest::ExpectWarning warning(QStringLiteral("gives no presentable name"));
    EXPECT_DEBUG_DEATH(
        EXPECT_EQ(LayoutUndoRecorder::presentableNameForKey(QStringLiteral("wobble")), u"wobble"),
        "presentable");
    EXPECT_EQ(LayoutUndoRecorder::presentableNameForKey(QStringLiteral("strokeWidth")), u"Stroke Width");
}

TEST_F(CanvasFixture, ASelectionChangeRepaintsOnlyTheItemsItChanged)
{
    addText(QStringLiteral("Left"), {10, 10, 100, 30});
    addText(QStringLiteral("Right"), {250, 200, 100, 30});
    auto canvas = makeCanvas();
    canvas->setZoom(2);
    canvas->show();
    drain();
    PaintSpy spy(canvas.get());
    canvas->changeSelectionIndexes({1});
    drain();
    const auto& t = canvas->canvasTransform();
    const QRect right = t.widgetRectForPage(canvas->layoutItemViews()->at(1)->drawingBounds());
    const QRect left = t.widgetRectForPage(canvas->layoutItemViews()->at(0)->drawingBounds());
    EXPECT_TRUE(spy.painted.contains(right));
    EXPECT_FALSE(spy.painted.intersects(left));
    EXPECT_EQ(canvas->selectedItems(), QList<LayoutItemView*>{canvas->layoutItemViews()->at(1)});

    // Selecting the other one repaints both, nothing else.
    spy.painted = QRegion();
    canvas->changeSelectionIndexes({0});
    drain();
    EXPECT_TRUE(spy.painted.contains(left));
    EXPECT_TRUE(spy.painted.contains(right));
    EXPECT_FALSE(spy.painted.contains(QPoint(t.widgetSize().width() / 2, t.widgetSize().height() / 2)));

    // A fill change repaints its item only.
    spy.painted = QRegion();
    canvas->layoutItemViews()->at(1)->setFillColour(QStringLiteral("0xff00ff00"));
    drain();
    EXPECT_TRUE(spy.painted.contains(right));
    EXPECT_FALSE(spy.painted.intersects(left));
}

TEST_F(CanvasFixture, SelectAllOnlyWhileDesigning)
{
    addText(QStringLiteral("One"), {10, 10, 100, 30});
    addText(QStringLiteral("Two"), {10, 50, 100, 30});
    auto canvas = makeCanvas();
    canvas->setDesignMode(false);
    EXPECT_FALSE(perform(*canvas, QStringLiteral("selectAll:")));
    canvas->selectAll();
    EXPECT_TRUE(canvas->selectionIndexes().isEmpty());
    canvas->setDesignMode(true);
    EXPECT_TRUE(perform(*canvas, QStringLiteral("selectAll:")));
    EXPECT_EQ(canvas->selectionIndexes(), (QList<int>{0, 1}));
    // Cut and Delete need a selection.
    for (const char* command : {"cut:", "delete:"}) {
        EXPECT_TRUE(ResponderChain::validate(ResponderChain::chainFor(canvas.get(), nullptr),
                                             QString::fromLatin1(command)).enabled);
        canvas->changeSelectionIndexes({});
        EXPECT_FALSE(ResponderChain::validate(ResponderChain::chainFor(canvas.get(), nullptr),
                                              QString::fromLatin1(command)).enabled);
        canvas->selectAll();
    }
}

TEST_F(CanvasFixture, PaperGetsWhatTheScreenShowsLessHandles)
{
    auto text = addText(QStringLiteral("Printed words"), {20, 20, 200, 40});
    text->setIsDrawingStroke(true);
    text->setIsDrawingFill(true);
    text->setFillColour(QStringLiteral("0xffeeeeff"));
    auto picture = addItem(QStringLiteral("ImageLayoutItem"), {220, 100, 120, 120});
    QImage red(30, 30, QImage::Format_ARGB32);
    red.fill(Qt::red);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    red.save(&buffer, "PNG");
    picture->setAttachment(QStringLiteral("red.png"), QStringLiteral("image/png"), png);
    picture->setImagePath(QStringLiteral("red.png"));
    auto canvas = makeCanvas();

    // The page's default light grey is for the screen only: paper stays white there.
    const auto whitened = [](QImage image) {
        image = image.convertToFormat(QImage::Format_ARGB32);
        for (int y = 0; y < image.height(); ++y) {
            auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
            for (int x = 0; x < image.width(); ++x)
                if (line[x] == qRgb(0xf9, 0xf9, 0xf9))
                    line[x] = qRgb(0xff, 0xff, 0xff);
        }
        return image;
    };
    const QImage screen = canvas->renderPage(2, false);
    const QImage paper = canvas->renderPage(2, true);
    EXPECT_EQ(whitened(screen), paper.convertToFormat(QImage::Format_ARGB32));
    EXPECT_EQ(paper.pixelColor(2 * 280, 2 * 160), QColor(Qt::red));

    // Selected, the screen adds handles and a guide inside the item's drawing area only.
    canvas->changeSelectionIndexes({0});
    const QImage selected = whitened(canvas->renderPage(2, false));
    EXPECT_NE(selected, paper);
    const QRect area = CanvasTransform(canvas->pageSize(), 2)
                           .widgetRectForPage(canvas->layoutItemViews()->at(0)->drawingBounds());
    for (int y = 0; y < paper.height(); y += 3) {
        for (int x = 0; x < paper.width(); x += 3) {
            if (!area.adjusted(-2, -2, 2, 2).contains(x, y)) {
                ASSERT_EQ(selected.pixel(x, y), paper.pixel(x, y)) << x << "," << y;
            }
        }
    }
}

TEST_F(CanvasFixture, TabMovesBetweenFieldItemsInTabOrder)
{
    // Index: tab order, kind.
    struct Case
    {
        qint64 tabOrder;
        bool field;
        bool enabled;
    };
    const Case rows[] = {{3, true, true}, {1, true, true}, {2, false, true}, {2, true, false},
                          {5, true, true}};
    QWidget window;
    QList<LayoutItemViewPtr> views;
    QList<LayoutItemView*> items;
    for (const Case& c : rows) {
        auto stored = addItem(QStringLiteral("TextFieldLayoutItem"), {0, 0, 100, 20});
        stored->setTabOrder(c.tabOrder);
        LayoutItemViewPtr view;
        if (c.field) {
            stored->setField(addField(QStringLiteral("text")));
            view = std::make_shared<TestFieldItem>(stored);
            auto* edit = new QLineEdit(&window);
            edit->setEnabled(c.enabled);
            view->setPrimaryControl(edit);
        } else {
            view = std::make_shared<TextLayoutItem>(stored);
        }
        views.append(view);
        items.append(view.get());
    }
    const std::tuple<int, bool, int> cases[] = {
        {1, true, 0},   // the next candidate, past a disabled one
        {4, true, 1},   // from the last: the first
        {2, true, -1},  // an item without a field has no place in the forward order
        {1, false, 4},  // back from the first: the last
        {0, false, 1},  // back past the text object and the disabled field
        {2, false, 1},  // back from a text object still moves
    };
    for (const auto& [from, forward, target] : cases) {
        SCOPED_TRACE(testing::Message() << from << (forward ? " forward" : " back"));
        EXPECT_EQ(LayoutDisplayView::tabTarget(items, from, forward), target);
    }
    EXPECT_EQ(LayoutDisplayView::tabTarget(items, -1, true), -1);

    // No candidate at all: the focus stays where it was.
    for (LayoutItemView* item : items) {
        if (item->primaryControl())
            item->primaryControl()->setEnabled(false);
    }
    auto* keep = new QLineEdit(&window);
    window.show();
    QApplication::setActiveWindow(&window);
    keep->setFocus();
    drain();
    LayoutDisplayView canvas;
    canvas.setLayoutItemViews(views);
    canvas.handleForwardTab(items.at(0));
    canvas.handleBackTab(items.at(0));
    drain();
    EXPECT_EQ(QApplication::focusWidget(), keep);
}

// A layout made by dropping fields one at a time lists them front-most first, the last dropped
// first: items without a tab order are visited as the page reads instead, row by row from the
// top and each row from the left (an item a few points lower still in its row), after the items
// the user gave a tab order, which keep it.
TEST_F(CanvasFixture, ItemsWithoutATabOrderFollowThePagesReadingOrder)
{
    struct Item
    {
        QRectF bounds;
        qint64 tabOrder;
    };
    const Item rows[] = {
        {{0, 200, 100, 20}, 0},                               // 0: bottom row
        {{300, 104, 100, 20}, 0},                             // 1: middle row, right, a little lower
        {{0, 100, 100, 20}, 0},                               // 2: middle row, left
        {{200, 0, 100, 20}, std::numeric_limits<int>::max()}, // 3: top row, right: never given one
        {{0, 0, 100, 20}, 0},                                 // 4: top row, left
        {{0, 300, 100, 20}, 2},                               // 5: tab order 2
        {{300, 300, 100, 20}, 1},                             // 6: tab order 1
    };
    QWidget window;
    QList<LayoutItemViewPtr> views;
    QList<LayoutItemView*> items;
    for (const Item& row : rows) {
        auto stored = addItem(QStringLiteral("TextFieldLayoutItem"), row.bounds);
        // Set directly: this checks the ordering rule alone, a user's tab order (given in the
        // inspector) and a store's "never given one" marker beside dropped items' zero; the
        // real-display rows make their layouts by the designer's drops.
        stored->setTabOrder(row.tabOrder);
        stored->setField(addField(QStringLiteral("text")));
        auto view = std::make_shared<TestFieldItem>(stored);
        view->setPrimaryControl(new QLineEdit(&window));
        views.append(view);
        items.append(view.get());
    }
    EXPECT_EQ(LayoutDisplayView::tabChain(items), (QList<int>{6, 5, 4, 3, 2, 1, 0}));
    const std::tuple<int, bool, int> cases[] = {
        {4, true, 3}, {1, true, 0}, {0, true, 6}, {6, true, 5}, {6, false, 0}, {2, false, 3},
    };
    for (const auto& [from, forward, target] : cases) {
        SCOPED_TRACE(testing::Message() << from << (forward ? " forward" : " back"));
        EXPECT_EQ(LayoutDisplayView::tabTarget(items, from, forward), target);
    }
}

TEST_F(CanvasFixture, RulersEchoTheDraggedRectangle)
{
    auto canvas = makeCanvas();
    LayoutRuler horizontal(Qt::Horizontal), vertical(Qt::Vertical);
    canvas->setRulers(&horizontal, &vertical);
    canvas->beginEchoingMoveToRulers({10, 20, 100, 40});
    EXPECT_EQ(horizontal.markers(), (QList<double>{10, 60, 110}));
    EXPECT_EQ(vertical.markers(), (QList<double>{20, 40, 60}));
    canvas->continueEchoingMoveToRulers({30, 20, 100, 40});
    EXPECT_EQ(horizontal.markers(), (QList<double>{30, 80, 130}));
    canvas->stopEchoingMoveToRulers();
    EXPECT_TRUE(horizontal.markers().isEmpty());
    EXPECT_TRUE(vertical.markers().isEmpty());
    EXPECT_EQ(canvas->rulerEchoedBounds(), QRectF());
}

TEST_F(CanvasFixture, ScreensOfTheCanvas)
{
    auto title = addText(QStringLiteral("Quarterly Report"), {20, 10, 230, 44});
    title->setIsDrawingStroke(false);
    QTextDocument big;
    big.setHtml(QStringLiteral("<span style=\"font-size:16pt; font-weight:bold\">Quarterly Report</span>"));
    title->setAttributedTextValue(&big);
    auto note = addText(QStringLiteral("Prepared for the board"), {20, 64, 220, 30});
    note->setIsDrawingStroke(true);
    note->setStrokeColour(QStringLiteral("0xff777777"));
    auto picture = addItem(QStringLiteral("ImageLayoutItem"), {260, 16, 120, 100});
    QImage image(90, 60, QImage::Format_ARGB32);
    image.fill(QColor(70, 130, 180));
    QPainter p(&image);
    p.fillRect(QRect(10, 10, 30, 30), QColor(250, 200, 60));
    p.end();
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    picture->setAttachment(QStringLiteral("chart.png"), QStringLiteral("image/png"), png);
    picture->setImagePath(QStringLiteral("chart.png"));
    auto field = addItem(QStringLiteral("TextFieldLayoutItem"), {20, 140, 200, 26}, QStringLiteral("Author"));
    field->setField(addField(QStringLiteral("text"), QStringLiteral("Author")));
    field->setTabOrder(1);
    auto second = addItem(QStringLiteral("TextFieldLayoutItem"), {20, 180, 200, 26}, QStringLiteral("Year"));
    second->setField(addField(QStringLiteral("text"), QStringLiteral("Year")));
    second->setTabOrder(std::numeric_limits<qint64>::max());

    auto canvas = makeCanvas();
    canvas->setIsShowingTabOrders(true);
    canvas->changeSelectionIndexes({1, 2});
    LayoutDisplayView::SnapGuides guides;
    guides.middleHorizontal = true;
    guides.leftEdgeToOther = true;
    guides.snappedToItemView = canvas->layoutItemViews()->at(0);
    canvas->setSnapGuides(guides);
    canvas->setMarqueeSelectionBounds({250, 150, 110, 80});
    for (double zoom : {1.0, 2.0}) {
        canvas->setZoom(zoom);
        saveLightAndDarkScreenshots(canvas.get(), QStringLiteral("layout-canvas-zoom%1").arg(zoom));
    }
    // Selected items stand apart: their handles are painted, the others have none.
    const QImage shot = canvas->grab().toImage();
    const QPointF handle = LayoutItemView::handleCentre(canvas->layoutItemViews()->at(1)->bounds(), 8) * 2;
    const QPointF none = LayoutItemView::handleCentre(canvas->layoutItemViews()->at(3)->bounds(), 8) * 2;
    const QColor paper = shot.pixelColor(shot.width() - 3, shot.height() - 3);
    EXPECT_NE(shot.pixelColor(handle.toPoint()), paper);
    EXPECT_EQ(shot.pixelColor(none.toPoint() + QPoint(3, 3)), paper);
}

TEST_F(CanvasFixture, AFieldStoredWithoutItsFormIsRepairedWhenItsItemIsMade)
{
    auto orphan = newModel<QVField>();
    orphan->setName(QStringLiteral("old"));
    auto typed = addItem(QStringLiteral("TextFieldLayoutItem"), {0, 0, 100, 20}, QStringLiteral("Phone"));
    typed->setField(orphan);
    ASSERT_TRUE(saveAll());
    ASSERT_FALSE(orphan->storedProperties().contains(QStringLiteral("form")));
    auto canvas = makeCanvas();
    EXPECT_EQ(orphan->form(), form);
    EXPECT_EQ(orphan->name(), u"Phone");
    // An object type the map does not know gives a text field.
    EXPECT_EQ(orphan->fieldType(),
              QVField::layoutObjectTypeFieldTypeMap().value(QStringLiteral("TextFieldLayoutItem"),
                                                           QStringLiteral("text")));
    EXPECT_FALSE(orphan->needsSave());
    EXPECT_EQ(stored(orphan->documentID()).value(QStringLiteral("form")).toString(), form->documentID());
}

TEST_F(CanvasFixture, ThePaperIsPaintedOnlyWhileTheCanvasPaintsIt)
{
    auto canvas = makeCanvas();
    // Painting the paper, the canvas covers every pixel: under it stays nothing of the window.
    const auto cornerAfterRender = [&] {
        QImage image(canvas->size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        canvas->render(&image, {}, {}, QWidget::DrawChildren);
        return QColor::fromRgba(image.pixel(image.width() - 2, image.height() - 2));
    };
    EXPECT_TRUE(canvas->testAttribute(Qt::WA_OpaquePaintEvent));
    EXPECT_EQ(cornerAfterRender().alpha(), 255);
    // Over a paper view the page shows through.
    canvas->setPaintsPaper(false);
    EXPECT_FALSE(canvas->testAttribute(Qt::WA_OpaquePaintEvent));
    EXPECT_EQ(cornerAfterRender().alpha(), 0);
    canvas->setPaintsPaper(true);
    EXPECT_TRUE(canvas->testAttribute(Qt::WA_OpaquePaintEvent));
}
