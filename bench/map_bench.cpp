// The map mode with 10,000 pins on a 1280 × 800 map, against the same points drawn as 18-point
// discs with QPainter on a plain ground into an image of the same size, in the same run:
// - a frame after a pan of 40 pixels (the pins' groups are kept; goal at most 1.0);
// - a frame after a zoom step, the pins grouped again and, once the region has settled, the
//   list beside the map narrowed to the records in sight (goal at most 1.5).
// The map's frame is the whole view rendered: sea, coastlines, graticule, pins, badges and its
// zoom buttons.
//
// Run offscreen: QV_KEYCHAIN=memory ./build/bench/map_bench
#include "BenchDocuments.h"
#include "BenchSupport.h"

#include "base/QVSelection.h"
#include "calendarmap/map/MapViewController.h"
#include "calendarmap/map/QVMapView.h"
#include "grid/SGTableGrid.h" // the list's header needs the grid complete
#include "base/WorkspacePanes.h"
#include "model/QVField.h"
#include "model/QVForm.h"
#include "recordlist/FormEntryListViewController.h"

#include "docstore/Database.h"
#include "docstore/Document.h"
#include "foundation/Scheduler.h"
#include "location/LocationManager.h"

#include <QtCore/QElapsedTimer>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <random>

namespace {

constexpr int kMapBenchPins = 10000;
constexpr int kMapBenchWidth = 1280;
constexpr int kMapBenchHeight = 800;
constexpr double kMapBenchDisc = 18;

// Accumulated over every iteration of both benchmarks, for the closing ratios.
qint64 g_mapBenchPanNs = 0;
qint64 g_mapBenchPanDiscNs = 0;
qint64 g_mapBenchZoomNs = 0;
qint64 g_mapBenchZoomDiscNs = 0;

// A form with a name and a place, its 10,000 records scattered over a continent (a fixed seed,
// so every run draws the same map), the map mode open on it at 1280 × 800 with the area filter
// on. The region settles on a clock the benchmark moves.
struct MapBenchFixture
{
    MapBenchFixture()
        : documentFixture(1, 0, [](int, int) { return QString(); })
    {
        qv::LocationManager::setFactory([] { return std::make_unique<qv::FakeLocationManager>(); });
        const auto& fixture = documentFixture;
        const auto factory = fixture.document->modelFactory();
        place = factory->newModel<QVField>();
        place->setFieldType(QStringLiteral("location"));
        place->setName(QStringLiteral("Place"));
        place->setForm(fixture.form);
        place->setSortOrder(1);
        fixture.form->addField(place);
        fixture.form->setToOne(QStringLiteral("arrangeByLocationField"), place);
        QVBaseModel::saveAllModelsInDatabase(fixture.document->currentDatabase());

        std::mt19937 random(80);
        std::uniform_real_distribution<double> lat(36, 60);
        std::uniform_real_distribution<double> lon(-10, 30);
        const auto db = fixture.document->currentDatabase();
        const QString nameID = fixture.fields.first()->documentID();
        db->inTransaction([&] {
            for (int i = 0; i < kMapBenchPins; ++i) {
                const MapCoordinate at{lat(random), lon(random)};
                points.append(at);
                const QVariantMap values{
                    {nameID, QStringLiteral("Place %1").arg(i)},
                    {place->documentID(), QVariantMap{{QStringLiteral("lat"), at.latitude},
                                                      {QStringLiteral("lon"), at.longitude}}}};
                db->document(QStringLiteral("rec-%1").arg(i, 32, 16, QLatin1Char('0')))
                    ->putProperties({{QStringLiteral("type"), fixture.form->documentID()},
                                     {QStringLiteral("form"), fixture.form->documentID()},
                                     {QStringLiteral("values"), values}});
            }
            return true;
        });

        WorkspacePaneContext context;
        context.mode = QVViewMode::Map;
        context.document = fixture.document;
        map = std::make_shared<MapViewController>(context);
        auto selection = std::make_shared<QVSelection>();
        selection->setSelectedForm(fixture.form);
        selection->setOriginalSelectedForm(fixture.form);
        map->setSelectedForm(fixture.form);
        map->setSelection(selection);
        map->paneView()->resize(kMapBenchWidth + 320, kMapBenchHeight + 60);
        map->paneView()->show();
        QCoreApplication::processEvents();
        scheduler.advance(std::chrono::milliseconds(0));
        // The map itself at 1280 × 800, the list and the bar around it.
        for (int round = 0; round < 12; ++round) {
            const QSize off = QSize(kMapBenchWidth, kMapBenchHeight) - map->mapView()->size();
            if (off.isNull())
                break;
            map->paneView()->resize(map->paneView()->size() + off);
            QCoreApplication::processEvents();
        }
        map->mapView()->setRegion({{48, 10}, {24, 40}});
        map->filterRecordsByArea(true);
        scheduler.advance(QVMapView::kRegionSettleDelay);
    }
    ~MapBenchFixture()
    {
        map.reset();
        qv::LocationManager::setFactory({});
    }

    QVMapView& view() const { return *map->mapView(); }

    // The map's frame, as the screen would get it.
    void renderMap(QImage& image) const
    {
        image.fill(Qt::transparent);
        view().render(&image);
    }

    // The same points at the same places as plain discs.
    void renderDiscs(QImage& image) const
    {
        const MapViewport& viewport = view().viewport();
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillRect(image.rect(), QColor(0xC6, 0xDC, 0xEC));
        painter.setPen(QPen(Qt::white, 1));
        painter.setBrush(QColor(0xE0, 0x4F, 0x3F));
        const double r = kMapBenchDisc / 2;
        for (const MapCoordinate& point : points) {
            const QPointF at = viewport.pointForCoordinate(point);
            if (at.x() < -r || at.y() < -r || at.x() > image.width() + r || at.y() > image.height() + r)
                continue;
            painter.drawEllipse(at, r, r);
        }
    }

    bench::TextFormDocument documentFixture;
    qv::ManualScheduler scheduler;
    qv::SchedulerOverride schedulerOverride{scheduler};
    std::shared_ptr<QVField> place;
    QList<MapCoordinate> points;
    std::shared_ptr<MapViewController> map;
};

std::unique_ptr<MapBenchFixture> g_mapBenchFixture;

MapBenchFixture& mapBenchFixture()
{
    if (!g_mapBenchFixture)
        g_mapBenchFixture = std::make_unique<MapBenchFixture>();
    return *g_mapBenchFixture;
}

void reportMapBenchSetup(benchmark::State& state, MapBenchFixture& fixture)
{
    state.counters["pins"] = double(fixture.view().annotations().size());
    state.counters["items_in_view"] = double(fixture.view().itemsInVisibleMapRect().size());
    state.counters["listed"] = double(fixture.map->recordsListViewController()->sortedFormEntries().size());
    state.counters["map_w"] = fixture.view().width();
    state.counters["map_h"] = fixture.view().height();
    state.counters["coastlines"] = fixture.view().hasCoastlines() ? 1 : 0;
}

void BM_MapFrameAfterPan(benchmark::State& state)
{
    auto& fixture = mapBenchFixture();
    QVMapView& view = fixture.view();
    QImage mapImage(view.size(), QImage::Format_ARGB32_Premultiplied);
    QImage discImage(view.size(), QImage::Format_ARGB32_Premultiplied);
    fixture.renderMap(mapImage); // the pins' pictures and the groups at this zoom made once
    qint64 mapNs = 0;
    qint64 discNs = 0;
    int step = 0;
    for (auto _ : state) {
        // Back and forth, so every frame shows about as many pins.
        const double dx = (step++ / 4) % 2 == 0 ? 40 : -40;
        const MapCoordinate next = view.viewport().coordinateForPoint(
            QPointF(view.width() / 2.0 + dx, view.height() / 2.0));
        QElapsedTimer timer;
        timer.start();
        view.setCenterCoordinate(next);
        fixture.renderMap(mapImage);
        mapNs += timer.nsecsElapsed();

        timer.start();
        fixture.renderDiscs(discImage);
        discNs += timer.nsecsElapsed();
        benchmark::DoNotOptimize(mapImage);
        benchmark::DoNotOptimize(discImage);
    }
    // A pan keeps the groups; only the frame is measured.
    fixture.scheduler.advance(QVMapView::kRegionSettleDelay);
    g_mapBenchPanNs += mapNs;
    g_mapBenchPanDiscNs += discNs;
    const double n = double(state.iterations());
    state.counters["map_ms"] = double(mapNs) / 1e6 / n;
    state.counters["discs_ms"] = double(discNs) / 1e6 / n;
    state.counters["ratio_pan"] = double(mapNs) / double(discNs);
    reportMapBenchSetup(state, fixture);
}

void BM_MapFrameAfterZoomStep(benchmark::State& state)
{
    auto& fixture = mapBenchFixture();
    QVMapView& view = fixture.view();
    QImage mapImage(view.size(), QImage::Format_ARGB32_Premultiplied);
    QImage discImage(view.size(), QImage::Format_ARGB32_Premultiplied);
    fixture.renderMap(mapImage);
    qint64 mapNs = 0;
    qint64 discNs = 0;
    int step = 0;
    for (auto _ : state) {
        // In and out again: each step is a zoom the groups were not made for.
        QElapsedTimer timer;
        timer.start();
        if (step++ % 2 == 0)
            view.zoomIn();
        else
            view.zoomOut();
        // The gesture settles: the region is kept and the list narrowed to what is in sight.
        fixture.scheduler.advance(QVMapView::kRegionSettleDelay);
        fixture.renderMap(mapImage);
        mapNs += timer.nsecsElapsed();

        timer.start();
        fixture.renderDiscs(discImage);
        discNs += timer.nsecsElapsed();
        benchmark::DoNotOptimize(mapImage);
        benchmark::DoNotOptimize(discImage);
    }
    g_mapBenchZoomNs += mapNs;
    g_mapBenchZoomDiscNs += discNs;
    const double n = double(state.iterations());
    state.counters["map_ms"] = double(mapNs) / 1e6 / n;
    state.counters["discs_ms"] = double(discNs) / 1e6 / n;
    state.counters["ratio_zoom"] = double(mapNs) / double(discNs);
    reportMapBenchSetup(state, fixture);
}

} // namespace

BENCHMARK(BM_MapFrameAfterPan)->Unit(benchmark::kMillisecond)->Iterations(40);
BENCHMARK(BM_MapFrameAfterZoomStep)->Unit(benchmark::kMillisecond)->Iterations(20);

int main(int argc, char** argv)
{
    bench::useOffscreenDefaults();
    QApplication app(argc, argv);
    bench::prepareDocumentWindows();
    bench::runBenchmarks(argc, argv);
    if (g_mapBenchPanDiscNs > 0)
        std::printf("10,000 pins, frame after a pan: ours / 18-point discs = %.2f (goal <= 1.0)\n",
                    double(g_mapBenchPanNs) / double(g_mapBenchPanDiscNs));
    if (g_mapBenchZoomDiscNs > 0)
        std::printf("10,000 pins, frame after a zoom step with re-clustering and the area filter: "
                    "ours / 18-point discs = %.2f (goal <= 1.5)\n",
                    double(g_mapBenchZoomNs) / double(g_mapBenchZoomDiscNs));
    std::fflush(stdout);
    g_mapBenchFixture.reset();
    return 0;
}
