// The layout designer's pointer work on a 300-item layout: hit-testing points against
// QGraphicsScene::items(point) over 300 QGraphicsRectItems; dragging 50 selected items through
// 100 pointer steps (snapping, translation, repainting what changed) against moving 50 selected
// QGraphicsRectItems by the same steps and rendering the same area; undoing that drag against
// setting the 50 bounds back directly and saving them.
//
// Run offscreen: QT_QPA_PLATFORM=offscreen ./build/bench/layout_designer_bench

#include "BenchSupport.h"

#include "layout/LayoutDisplayView.h"
#include "layout/LayoutGesture.h"
#include "layout/LayoutItemViewList.h"
#include "layoutitems/LayoutItemView.h"
#include "model/QVFormLayout.h"
#include "model/QVLayoutItem.h"
#include "model/QVModelClasses.h"

#include "docstore/Database.h"
#include "docstore/Manager.h"
#include "docstore/model/ModelFactory.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QTemporaryDir>
#include <QtGui/QImage>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QUndoStack>
#include <QtWidgets/QApplication>
#include <QtWidgets/QGraphicsRectItem>
#include <QtWidgets/QGraphicsScene>

namespace {

constexpr int kDesignerItems = 300;
constexpr int kDraggedItems = 50;
constexpr int kSteps = 100;
const QSizeF kDesignerPage(612, 792);

class DesignerBox : public LayoutItemView
{
public:
    using LayoutItemView::LayoutItemView;
    QPainterPath bezierPathForDrawing() const override
    {
        QPainterPath path;
        path.addRect(bounds());
        return path;
    }
};

QRectF designerPlaceOf(int i)
{
    return QRectF(10 + (i % 15) * 39, 10 + (i / 15) * 38, 34, 30);
}

struct DesignerCanvas
{
    DesignerCanvas()
    {
        manager = std::make_unique<docstore::Manager>(dir.path() + QStringLiteral("/Bench.quorvel"));
        database = manager->databaseNamed(QStringLiteral("db-0123456789abcdef0123456789abcdef"), {});
        factory = docstore::ModelFactory::forDatabase(database);
        registerModelClasses(*factory);
        layout = factory->newModel<QVFormLayout>();
        QList<LayoutItemViewPtr> views;
        for (int i = 0; i < kDesignerItems; ++i) {
            auto item = factory->newModel<QVLayoutItem>();
            item->setObjectType(QStringLiteral("RectangleLayoutItem"));
            item->setBounds(designerPlaceOf(i));
            item->setLayout(layout);
            views.append(std::make_shared<DesignerBox>(item));
        }
        QVBaseModel::saveAllModelsInDatabase(database);
        view.setTheLayout(layout);
        view.setPageSize(kDesignerPage);
        view.setLayoutItemViews(views);
        view.setDesignMode(true);
        for (int i = 0; i < kDesignerItems; ++i)
            scene.addRect(designerPlaceOf(i), QPen(Qt::black, 1), Qt::white)->setZValue(-i);
        scene.setSceneRect(QRectF(QPointF(0, 0), kDesignerPage));
    }
    QTemporaryDir dir;
    std::unique_ptr<docstore::Manager> manager;
    std::shared_ptr<docstore::Database> database;
    std::shared_ptr<docstore::ModelFactory> factory;
    std::shared_ptr<QVFormLayout> layout;
    LayoutDisplayView view;
    QGraphicsScene scene;
};

DesignerCanvas& designer()
{
    static DesignerCanvas c;
    return c;
}

QImage& designerTarget()
{
    static QImage image(kDesignerPage.toSize(), QImage::Format_ARGB32_Premultiplied);
    return image;
}

void designerMouse(LayoutDisplayView& view, QEvent::Type type, const QPointF& p)
{
    QMouseEvent e(type, p, p, type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                  type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&view, &e);
}

void BM_HitTestAgainstGraphicsScene(benchmark::State& state)
{
    DesignerCanvas& c = designer();
    const QList<LayoutItemView*> items = c.view.layoutItemViews()->rawItems();
    // The canvas hit-tests against the drawing bounds it keeps, as the scene does its index.
    QList<QRectF> areas;
    for (LayoutItemView* item : items)
        areas.append(item->drawingBounds());
    QList<QPointF> points;
    for (int i = 0; i < 10000; ++i)
        points.append(QPointF((i * 37) % 612, (i * 53) % 792));
    qint64 canvasNs = 0, sceneNs = 0;
    QElapsedTimer timer;
    int hits = 0;
    for (auto _ : state) {
        timer.start();
        for (const QPointF& p : points)
            hits += LayoutGesture::itemUnderPoint(items, {}, p, true, &areas).item != nullptr;
        canvasNs += timer.nsecsElapsed();
        timer.start();
        for (const QPointF& p : points)
            hits += !c.scene.items(p).isEmpty();
        sceneNs += timer.nsecsElapsed();
    }
    benchmark::DoNotOptimize(hits);
    state.counters["ratio_hit_test_vs_scene"] = double(canvasNs) / double(sceneNs);
}
BENCHMARK(BM_HitTestAgainstGraphicsScene)->Unit(benchmark::kMillisecond);

// The 50 front-most items, dragged right and down by one point per step and back.
void BM_DragAndUndoAgainstGraphicsItems(benchmark::State& state)
{
    DesignerCanvas& c = designer();
    QList<int> selected;
    for (int i = 0; i < kDraggedItems; ++i)
        selected.append(i);
    QList<QGraphicsItem*> rects;
    const QList<QGraphicsItem*> all = c.scene.items(Qt::DescendingOrder);
    for (int i = 0; i < kDraggedItems; ++i)
        rects.append(all.at(i));
    // What the drag repaints: the carried items from where they start to where they end. The
    // selection is set first; an empty one would leave a corner of the page to repaint.
    c.view.changeSelectionIndexes(selected);
    const QRectF area = LayoutItemView::boundsOfItems(c.view.selectedItems()).adjusted(-5, -5, kSteps + 5, kSteps + 5);
    QList<QRectF> start;
    qint64 pressNs = 0, movesNs = 0, dragNs = 0, releaseNs = 0, sceneNs = 0, undoNs = 0, directNs = 0;
    qint64 firstPaintNs = 0, restPaintNs = 0;
    QElapsedTimer timer;
    for (auto _ : state) {
        // The scene first: the undo below starts where the drag's release left the items, as
        // a user's would, not after a large render has taken the caches.
        timer.start();
        for (int s = 1; s <= kSteps; ++s) {
            for (QGraphicsItem* r : rects)
                r->moveBy(0.7, 0.5);
            QPainter painter(&designerTarget());
            painter.setClipRect(area);
            painter.fillRect(area, Qt::white);
            c.scene.render(&painter, area, area);
        }
        sceneNs += timer.nsecsElapsed();
        for (QGraphicsItem* r : rects)
            r->setPos(0, 0);

        c.view.changeSelectionIndexes(selected);
        start.clear();
        for (LayoutItemView* item : c.view.selectedItems())
            start.append(item->bounds());
        const QPointF press = c.view.layoutItemViews()->at(0)->bounds().center();
        timer.start();
        designerMouse(c.view, QEvent::MouseButtonPress, press);
        pressNs += timer.nsecsElapsed();
        for (int s = 1; s <= kSteps; ++s) {
            // The pointer's share of each step, apart from the repaint after it.
            const qint64 t0 = timer.nsecsElapsed();
            designerMouse(c.view, QEvent::MouseMove, press + QPointF(s * 0.7 + 3, s * 0.5 + 3));
            movesNs += timer.nsecsElapsed() - t0;
            // The first repaint draws the drag's layers; the others blit them.
            const qint64 p0 = timer.nsecsElapsed();
            {
                QPainter painter(&designerTarget());
                painter.setClipRect(area);
                painter.fillRect(area, Qt::white);
                c.view.paintLayout(painter, area, false);
            }
            (s == 1 ? firstPaintNs : restPaintNs) += timer.nsecsElapsed() - p0;
        }
        const qint64 beforeRelease = timer.nsecsElapsed();
        designerMouse(c.view, QEvent::MouseButtonRelease, press + QPointF(kSteps * 0.7 + 3, kSteps * 0.5 + 3));
        dragNs += timer.nsecsElapsed();
        releaseNs += timer.nsecsElapsed() - beforeRelease;

        timer.start();
        c.view.undoStack()->undo();
        undoNs += timer.nsecsElapsed();
        // The baseline: the same 50 bounds set back by hand and saved in one transaction.
        c.view.undoStack()->redo();
        const QList<LayoutItemView*> moved = c.view.selectedItems();
        timer.start();
        c.database->inTransaction([&] {
            for (int i = 0; i < moved.size(); ++i) {
                moved[i]->setBounds(start[i]);
                moved[i]->layoutItem()->save();
            }
            return true;
        });
        directNs += timer.nsecsElapsed();
        c.view.undoStack()->clear();
    }
    const double runs = double(state.iterations());
    state.counters["drag_us"] = double(dragNs) / 1000.0 / runs;
    state.counters["first_paint_us"] = double(firstPaintNs) / 1000.0 / runs;
    state.counters["rest_paint_us"] = double(restPaintNs) / 1000.0 / runs;
    state.counters["press_us"] = double(pressNs) / 1000.0 / runs;
    state.counters["moves_us"] = double(movesNs) / 1000.0 / runs;
    state.counters["undo_us"] = double(undoNs) / 1000.0 / runs;
    state.counters["direct_us"] = double(directNs) / 1000.0 / runs;
    state.counters["release_us"] = double(releaseNs) / 1000.0 / runs;
    state.counters["graphicsitems_us"] = double(sceneNs) / 1000.0 / runs;
    state.counters["ratio_drag_vs_graphicsitems"] = double(dragNs) / double(sceneNs);
    state.counters["ratio_undo_vs_direct"] = double(undoNs) / double(directNs);
}
BENCHMARK(BM_DragAndUndoAgainstGraphicsItems)->Unit(benchmark::kMillisecond)->Iterations(10);

} // namespace

int main(int argc, char** argv)
{
    bench::useOffscreenDefaults();
    QApplication app(argc, argv);
    bench::runBenchmarks(argc, argv);
    return 0;
}
