// A record shown through a 300-field layout: showing another record (new values, repainted)
// against 300 QLineEdits given new texts and repainted, and the first showing of the layout
// (item views made, record set, painted) against creating and painting those 300 QLineEdits.
//
// Run offscreen: QT_QPA_PLATFORM=offscreen ./build/bench/layout_view_bench

#include "BenchSupport.h"

#include "layout/LayoutDisplayView.h"
#include "layout/LayoutItemViewList.h"
#include "layoutitems/LayoutItemFactory.h"
#include "layoutitems/TextFieldLayoutItem.h"
#include "model/QVField.h"
#include "model/QVForm.h"
#include "model/QVFormEntry.h"
#include "model/QVFormLayout.h"
#include "model/QVLayoutItem.h"
#include "model/QVModelClasses.h"

#include "docstore/Database.h"
#include "docstore/Manager.h"
#include "docstore/model/ModelFactory.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QTemporaryDir>
#include <QtGui/QImage>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLineEdit>

#include <memory>
#include <vector>

namespace {

// Used for the form's fields, the layout's items and the line edits alike, so that index i means
// the same place and the same text on both sides.
constexpr int kFields = 300;
const QSizeF kPage(1220, 1550);

// Five columns, filled row by row: i = 299 is column 4 of row 59, at x = 978 and y = 1485, and
// still ends inside kPage.
QRectF placeOfField(int i)
{
    return QRectF(10 + (i % 5) * 242, 10 + (i / 5) * 25, 236, 22);
}

struct Document
{
    Document()
    {
        LayoutItemFactory::registerFieldItems();
        manager = std::make_unique<docstore::Manager>(dir.path() + QStringLiteral("/Bench.quorvel"));
        database = manager->databaseNamed(QStringLiteral("db-0123456789abcdef0123456789abcdef"), {});
        factory = docstore::ModelFactory::forDatabase(database);
        // The model classes are registered before the first newModel() call asks the factory for
        // one of them.
        registerModelClasses(*factory);
        form = factory->newModel<QVForm>();
        layout = factory->newModel<QVFormLayout>();
        layout->setForm(form);
        layout->setLayoutTarget(QStringLiteral("screen"));
        for (int i = 0; i < kFields; ++i) {
            auto field = factory->newModel<QVField>();
            field->setFieldType(QStringLiteral("text"));
            field->setName(QStringLiteral("Field %1").arg(i));
            // The link is made from both ends: the field is told its form, and the form is given
            // the field.
            field->setForm(form);
            form->addField(field);
            fields.push_back(field);
            auto item = factory->newModel<QVLayoutItem>();
            item->setObjectType(QStringLiteral("TextFieldLayoutItem"));
            item->setField(field);
            item->setBounds(placeOfField(i));
            item->setLayout(layout);
            item->setSortOrder(i);
        }
        // Two records are enough to give every field a new text at each switch. Their texts differ
        // in one digit, "Record 0 value 17" against "Record 1 value 17", so the amount of text
        // painted stays nearly the same.
        for (int r = 0; r < 2; ++r) {
            auto record = factory->newModel<QVFormEntry>();
            record->setType(form->documentID());
            record->setForm(form);
            for (int i = 0; i < kFields; ++i)
                record->setValue(QStringLiteral("Record %1 value %2").arg(r).arg(i), fields[size_t(i)]);
            records.push_back(record);
        }
        QVBaseModel::saveAllModelsInDatabase(database);
        layout->clearLayoutItems();
    }

    // Declared first and so destroyed last: the temporary directory is removed only after the
    // models, the database and the manager are gone.
    QTemporaryDir dir;
    std::unique_ptr<docstore::Manager> manager;
    std::shared_ptr<docstore::Database> database;
    std::shared_ptr<docstore::ModelFactory> factory;
    std::shared_ptr<QVForm> form;
    std::shared_ptr<QVFormLayout> layout;
    std::vector<std::shared_ptr<QVField>> fields;
    std::vector<std::shared_ptr<QVFormEntry>> records;
};

Document& document()
{
    // Built once, on first use, and shared by both benchmarks. A benchmark has to call this before
    // it starts its timer, or the building of 300 fields is counted too.
    static Document d;
    return d;
}

QImage& surface()
{
    // Both sides paint into this one image, so size and pixel format cost them the same.
    // Premultiplied ARGB32 is a format Qt's raster painting handles quickly.
    static QImage image(kPage.toSize(), QImage::Format_ARGB32_Premultiplied);
    return image;
}

// The layout shown for its first record: item views made, record set, the page painted.
std::unique_ptr<LayoutDisplayView> showLayout()
{
    Document& d = document();
    auto view = std::make_unique<LayoutDisplayView>();
    view->setTheLayout(d.layout);
    view->setPageSize(kPage);
    // Items for which the factory makes no view are skipped. The rest are moved into the view,
    // which has to have them before the record is set and the page painted.
    QList<LayoutItemViewPtr> items;
    for (const auto& item : d.layout->layoutItems())
        if (auto made = LayoutItemFactory::createLayoutItemViewForLayoutItem(item, nullptr))
            items.append(std::move(made));
    view->setLayoutItemViews(std::move(items));
    view->setRecord(d.records[0]);
    view->updateLayoutItemsEditState(true);
    // render() paints straight into the image, so the view is never shown as a window.
    view->render(&surface());
    return view;
}

// The constructor only makes and places the edits; show() gives them their texts and paints them.
// host owns the edits as its children.
struct LineEdits
{
    LineEdits()
    {
        host.resize(kPage.toSize());
        for (int i = 0; i < kFields; ++i) {
            auto* edit = new QLineEdit(&host);
            edit->setGeometry(placeOfField(i).toRect());
            edits.push_back(edit);
        }
    }
    void show(int record)
    {
        for (int i = 0; i < kFields; ++i)
            edits[size_t(i)]->setText(QStringLiteral("Record %1 value %2").arg(record).arg(i));
        host.render(&surface());
    }
    QWidget host;
    std::vector<QLineEdit*> edits;
};

void BM_AnotherRecordAgainstLineEdits(benchmark::State& state)
{
    Document& d = document();
    auto view = showLayout();
    LineEdits edits;
    qint64 layoutNs = 0, editsNs = 0;
    QElapsedTimer timer;
    int record = 0;
    for (auto _ : state) {
        // showLayout() has already set record 0, so the first iteration shows record 1 and each
        // later one switches back. No iteration sets the record that is already showing.
        record = 1 - record;
        timer.start();
        view->setRecord(d.records[size_t(record)]);
        view->render(&surface());
        layoutNs += timer.nsecsElapsed();
        timer.start();
        edits.show(record);
        editsNs += timer.nsecsElapsed();
    }
    // Nanoseconds become microseconds per iteration: 6,000,000 ns over 4 iterations is 1500. The
    // ratio needs no such division, because both sums cover the same iterations.
    state.counters["layout_us"] = double(layoutNs) / 1000.0 / double(state.iterations());
    state.counters["lineedits_us"] = double(editsNs) / 1000.0 / double(state.iterations());
    state.counters["ratio_layout_vs_lineedits"] = double(layoutNs) / double(editsNs);
}
BENCHMARK(BM_AnotherRecordAgainstLineEdits)->Unit(benchmark::kMillisecond);

void BM_FirstShowingAgainstCreatingLineEdits(benchmark::State& state)
{
    // Called only to have the document built before the timing starts.
    document();
    qint64 layoutNs = 0, editsNs = 0;
    QElapsedTimer timer;
    for (auto _ : state) {
        timer.start();
        {
            auto view = showLayout();
            // Read while the view still exists, so tearing it down is left out of the sum; the
            // inner block then destroys it before the timer is restarted for the line edits.
            layoutNs += timer.nsecsElapsed();
        }
        timer.start();
        {
            LineEdits edits;
            edits.show(0);
            editsNs += timer.nsecsElapsed();
        }
    }
    state.counters["layout_us"] = double(layoutNs) / 1000.0 / double(state.iterations());
    state.counters["lineedits_us"] = double(editsNs) / 1000.0 / double(state.iterations());
    state.counters["ratio_layout_vs_lineedits"] = double(layoutNs) / double(editsNs);
}
BENCHMARK(BM_FirstShowingAgainstCreatingLineEdits)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    // Runs ahead of the QApplication constructor, where the platform is chosen. The field items
    // need no call here, since Document registers them when it is first built.
    bench::useOffscreenDefaults();
    QApplication app(argc, argv);
    bench::runBenchmarks(argc, argv);
    return 0;
}
