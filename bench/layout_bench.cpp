// The layout canvas: a full repaint of 300 filled, stroked items against a QGraphicsView of
// 300 QGraphicsRectItems of the same places and colours, and the repaint after one item's fill
// changed against a full repaint of the canvas.
//
// Run offscreen: QT_QPA_PLATFORM=offscreen ./build/bench/layout_bench

#include "BenchSupport.h"

#include "layout/LayoutDisplayView.h"
#include "layout/LayoutItemViewList.h"
#include "layoutitems/LayoutItemView.h"
#include "model/QVFormLayout.h"
#include "model/QVLayoutItem.h"
#include "model/QVModelClasses.h"

#include "docstore/Database.h"
#include "docstore/Manager.h"
#include "docstore/model/ModelFactory.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QTemporaryDir>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>
#include <QtWidgets/QGraphicsRectItem>
#include <QtWidgets/QGraphicsScene>
#include <QtWidgets/QGraphicsView>

namespace {

// Times two kinds of repaint into one shared image. Both benchmarks paint through paintCanvas,
// which draws from a single Canvas built on first use and backed by a store in a temporary
// directory. The first compares a whole-page paint with QGraphicsScene::render of matching
// rectangles; the second alternates one item's fill and compares painting its drawing bounds with
// painting the page. Each adds up its own nanoseconds inside the benchmark loop and reports
// averages and a ratio as counters.
constexpr int kItems = 300;
const QSizeF kPage(612, 792);

// A filled and stroked box, as the rectangle drawing object paints.
class BoxItem : public LayoutItemView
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

// Lays the items out in 15 columns and 20 rows that neither overlap nor leave the page: 34 by 30
// boxes stepped by 39 and 38. Item 299 falls in column 14, row 19, at (556, 732), and ends at
// (590, 762) inside 612 by 792.
QRectF placeOf(int i)
{
    return QRectF(10 + (i % 15) * 39, 10 + (i / 15) * 38, 34, 30);
}

// 37 shares no factor with 360, so the 300 hues are all different; item 10 gets 370 % 360 = 10.
QColor colourOf(int i)
{
    return QColor::fromHsv((i * 37) % 360, 160, 230);
}

struct Canvas
{
    Canvas()
    {
        manager = std::make_unique<docstore::Manager>(dir.path() + QStringLiteral("/Bench.quorvel"));
        database = manager->databaseNamed(QStringLiteral("db-0123456789abcdef0123456789abcdef"), {});
        factory = docstore::ModelFactory::forDatabase(database);
        registerModelClasses(*factory);
        layout = factory->newModel<QVFormLayout>();
        QList<LayoutItemViewPtr> views;
        for (int i = 0; i < kItems; ++i) {
            auto item = factory->newModel<QVLayoutItem>();
            item->setObjectType(QStringLiteral("RectangleLayoutItem"));
            item->setBounds(placeOf(i));
            // name() gives "#rrggbb"; mid(1) drops the "#" so that the digits can follow the 0xff
            // prefix.
            item->setFillColour(QStringLiteral("0xff") + colourOf(i).name().mid(1));
            item->setStrokeColour(QStringLiteral("0xff333333"));
            item->setStrokeWidth(1);
            item->setLayout(layout);
            views.append(std::make_shared<BoxItem>(item));
        }
        QVBaseModel::saveAllModelsInDatabase(database);
        view.setTheLayout(layout);
        view.setPageSize(kPage);
        view.setLayoutItemViews(views);
    }
    // Declared first so that it is destroyed last: the view, models, database and manager go
    // before the directory holding their file is removed.
    QTemporaryDir dir;
    std::unique_ptr<docstore::Manager> manager;
    std::shared_ptr<docstore::Database> database;
    std::shared_ptr<docstore::ModelFactory> factory;
    std::shared_ptr<QVFormLayout> layout;
    LayoutDisplayView view;
};

Canvas& canvas()
{
    // Built on the first call, which has to come after main has made the QApplication, because the
    // canvas holds a widget.
    static Canvas c;
    return c;
}

QImage& target()
{
    // One pixel per page unit. The pixels start uninitialised and are kept between paints, so each
    // paint fills its area before drawing.
    static QImage image(kPage.toSize(), QImage::Format_ARGB32_Premultiplied);
    return image;
}

void paintCanvas(const QRectF& dirty)
{
    QImage& image = target();
    QPainter painter(&image);
    // The clip keeps the fill and the items from touching pixels outside the dirty area.
    painter.setClipRect(dirty);
    painter.fillRect(dirty, Qt::white);
    canvas().view.paintLayout(painter, dirty, false);
}

// Both in one loop, so the ratio compares like with like under the same machine load.
void BM_FullRepaintAgainstGraphicsView(benchmark::State& state)
{
    QGraphicsScene scene(QRectF(QPointF(0, 0), kPage));
    scene.setItemIndexMethod(QGraphicsScene::BspTreeIndex);
    for (int i = 0; i < kItems; ++i) {
        auto* rect = scene.addRect(placeOf(i), QPen(QColor(0x33, 0x33, 0x33), 1), colourOf(i));
        // Item 0 is stacked highest and item 299 lowest, at -299.
        rect->setZValue(-i);
    }
    QGraphicsView graphics(&scene);
    graphics.setRenderHint(QPainter::Antialiasing, true);
    graphics.resize(kPage.toSize());
    const QRectF page(QPointF(0, 0), kPage);
    // Builds the canvas and saves its models before the loop, outside the timings.
    canvas();
    qint64 canvasNs = 0, graphicsNs = 0;
    QElapsedTimer timer;
    for (auto _ : state) {
        timer.start();
        paintCanvas(page);
        canvasNs += timer.nsecsElapsed();
        timer.start();
        {
            // The inner scope ends this painter before the clock is read, just as paintCanvas ends
            // its own before returning.
            QPainter painter(&target());
            painter.fillRect(page, Qt::white);
            painter.setRenderHint(QPainter::Antialiasing, true);
            scene.render(&painter, page, page);
        }
        graphicsNs += timer.nsecsElapsed();
    }
    // Nanoseconds to microseconds, then per iteration: 3,000,000 ns over 10 iterations gives 300.
    state.counters["canvas_us"] = double(canvasNs) / 1000.0 / double(state.iterations());
    state.counters["graphicsview_us"] = double(graphicsNs) / 1000.0 / double(state.iterations());
    // Both totals cover the same iterations, so they divide directly; below 1 the canvas was
    // quicker.
    state.counters["ratio_canvas_vs_graphicsview"] = double(canvasNs) / double(graphicsNs);
}
BENCHMARK(BM_FullRepaintAgainstGraphicsView)->Unit(benchmark::kMicrosecond);

// One fill changes; the canvas repaints what it invalidated (the item's drawing bounds).
void BM_FillChangeRepaintAgainstFullRepaint(benchmark::State& state)
{
    Canvas& c = canvas();
    LayoutItemView* item = c.view.layoutItemViews()->at(kItems / 2);
    const QRectF page(QPointF(0, 0), kPage);
    qint64 changeNs = 0, fullNs = 0;
    QElapsedTimer timer;
    bool flip = false;
    for (auto _ : state) {
        // The first pass sets 0xffff0000, the next 0xff00ff00, so every pass really changes the
        // fill.
        flip = !flip;
        // The change itself (and its save) is not the repaint being measured.
        item->setFillColour(flip ? QStringLiteral("0xffff0000") : QStringLiteral("0xff00ff00"));
        timer.start();
        paintCanvas(item->drawingBounds());
        changeNs += timer.nsecsElapsed();
        timer.start();
        paintCanvas(page);
        fullNs += timer.nsecsElapsed();
    }
    state.counters["fill_change_us"] = double(changeNs) / 1000.0 / double(state.iterations());
    state.counters["full_us"] = double(fullNs) / 1000.0 / double(state.iterations());
    state.counters["ratio_change_vs_full"] = double(changeNs) / double(fullNs);
}
BENCHMARK(BM_FillChangeRepaintAgainstFullRepaint)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    // Comes before the QApplication, since Qt chooses its platform plugin while that is
    // constructed.
    bench::useOffscreenDefaults();
    QApplication app(argc, argv);
    bench::runBenchmarks(argc, argv);
    return 0;
}
