// The sub-grid of a table field in the record editor: 5,000 sub-records of 10 columns, one of
// them photos whose thumbnails the document already keeps, three numbers with a total in the
// footer row.
// ratio_open: selecting the record in an open record editor until its first screen, the
// sub-grid's rows included, has painted, against QVField::recordsForRecord alone (goal at most
// 1.5).
// ratio_scroll: paging the sub-grid of a 900 x 400 view (headers and footer) through its rows,
// painting each frame, against a QTableView of the grid's size over the same display values
// (goal at most 1); footer aggregates computed during 100 such frames (goal 0).
//
// Run offscreen: QV_KEYCHAIN=memory ./build/bench/table_subgrid_bench
#include "BenchSupport.h"

#include "base/QVDatabaseDocument.h"
#include "base/QVSelection.h"
#include "docstore/Database.h"
#include "docstore/Document.h"
#include "docstore/model/ModelFactory.h"
#include "foundation/QVError.h"
#include "grid/SGTableGrid.h"
#include "grid/SGTableGridContentView.h"
#include "grid/SGTableGridFormatter.h"
#include "model/QVBaseModel.h"
#include "model/QVField.h"
#include "model/QVForm.h"
#include "model/QVFormEntry.h"
#include "recordeditor/RecordEditViewController.h"
#include "recordeditor/subgrid/TableFieldViewController.h"
#include "utilities/QVUserDefaults.h"

#include <QtCore/QAbstractTableModel>
#include <QtCore/QBuffer>
#include <QtCore/QDateTime>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QElapsedTimer>
#include <QtCore/QTemporaryDir>
#include <QtCore/QUrl>
#include <QtGui/QImage>
#include <QtWidgets/QApplication>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QTableView>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>

namespace {

constexpr int kSubGridBenchRows = 5000;
constexpr int kSubGridBenchFrames = 100;
const QSize kSubGridEditorSize(900, 700);
const QSize kSubGridViewportSize(900, 400);

std::map<std::string, double> g_subGridRatios;

QString subGridRecordID(int index)
{
    return QStringLiteral("rec-%1").arg(index, 32, 16, QLatin1Char('0'));
}

// A document whose form "Bench" has one table field "Lines" of ten columns and two records:
// one with 5,000 sub-records, one with none. Written straight to the store in one transaction.
struct SubGridDocument
{
    SubGridDocument()
    {
        const QUrl url = QUrl::fromLocalFile(dir.filePath(QStringLiteral("SubGrid.quorvel")));
        document = QVDatabaseDocument::initWithFileURL(url);
        QVError error;
        document->saveToURL(url, [&](const QVError& e) { error = e; });
        const auto factory = document->modelFactory();
        form = factory->newModel<QVForm>();
        form->setName(QStringLiteral("Bench"));
        table = factory->newModel<QVField>();
        table->setFieldType(QStringLiteral("table"));
        table->setName(QStringLiteral("Lines"));
        table->setForm(form);
        table->setSortOrder(0);
        form->addField(table);
        const struct
        {
            const char* type;
            const char* name;
            const char* calcType;
        } columns[] = {
            {"text", "Item", nullptr},     {"number", "Qty", "total"},   {"number", "Price", "avg"},
            {"text", "Note", nullptr},     {"check_mark", "Done", nullptr}, {"photo", "Photo", nullptr},
            {"text", "City", nullptr},     {"text", "Code", nullptr},    {"number", "Amount", "total"},
            {"text", "Memo", nullptr},
        };
        for (const auto& column : columns) {
            auto field = factory->newModel<QVField>();
            field->setFieldType(QString::fromLatin1(column.type));
            field->setName(QString::fromLatin1(column.name));
            field->setForm(form);
            field->setToOne(QStringLiteral("tableField"), table);
            field->setSortOrder(double(subFields.size()));
            if (column.calcType)
                field->setValueForKey(QStringLiteral("calcType"), QString::fromLatin1(column.calcType));
            table->insertObjectInTableFieldsAtIndex(field, table->tableFields().size());
            subFields.append(field);
        }
        QVBaseModel::saveAllModelsInDatabase(document->currentDatabase());

        // The thumbnails the cache already keeps, one per photo, as a previous showing left them.
        QImage thumbnail(48, 36, QImage::Format_RGB32);
        thumbnail.fill(Qt::darkCyan);
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        thumbnail.save(&buffer, "PNG");

        const auto db = document->currentDatabase();
        const QString formID = form->documentID();
        const QString tableID = table->documentID();
        const QString thumbnails = QVDatabaseDocument::thumbnailsFolderPath();
        QDir().mkpath(thumbnails);
        const QDateTime start = QDateTime(QDate(2026, 1, 1), QTime(8, 0), Qt::UTC);
        db->inTransaction([&] {
            for (int parent = 0; parent < 2; ++parent)
                db->document(subGridRecordID(parent))
                    ->putProperties({{QStringLiteral("type"), formID},
                                     {QStringLiteral("form"), formID},
                                     {QStringLiteral("values"), QVariantMap()}});
            for (int i = 0; i < kSubGridBenchRows; ++i) {
                const QString photo = QStringLiteral("photo-%1.jpg").arg(i);
                const QVariant cells[] = {
                    QStringLiteral("Item %1").arg(i),
                    double(i % 97),
                    double(i % 13) + 0.25,
                    QStringLiteral("A note on line %1").arg(i),
                    i % 2 == 0,
                    QVariantList{photo},
                    QStringLiteral("City %1").arg(i % 40),
                    QStringLiteral("C-%1").arg(i, 5, 10, QLatin1Char('0')),
                    double(i) * 1.5,
                    QStringLiteral("Memo %1").arg(i % 7),
                };
                QVariantMap values;
                for (int c = 0; c < subFields.size(); ++c)
                    values.insert(subFields[c]->documentID(), cells[c]);
                const QString date = start.addSecs(i).toString(Qt::ISODateWithMs);
                db->document(subGridRecordID(i + 2))
                    ->putProperties({{QStringLiteral("type"), tableID},
                                     {QStringLiteral("tableField"), tableID},
                                     {QStringLiteral("parentRecord"), subGridRecordID(0)},
                                     {QStringLiteral("dateCreated"), date},
                                     {QStringLiteral("dateModified"), date},
                                     {QStringLiteral("values"), values}});
                // Written as the cache leaves its files, without a flush to disk per file.
                QFile file(QDir(thumbnails).filePath(QVDatabaseDocument::thumbnailFileName(photo, 0)));
                if (file.open(QIODevice::WriteOnly))
                    file.write(png);
            }
            return true;
        });
        // The footer row shows, as its user left it.
        document->documentDefaults()->setBool(true, QStringLiteral("calcs-row-visible-%1").arg(tableID));
    }
    ~SubGridDocument() { document->close(); }

    std::shared_ptr<QVFormEntry> recordAt(int index) const
    {
        return QVFormEntry::recordForDocumentID(*document->modelFactory(), subGridRecordID(index));
    }

    std::shared_ptr<QVSelection> selectionOf(const std::shared_ptr<QVFormEntry>& record) const
    {
        auto selection = std::make_shared<QVSelection>();
        selection->setSelectedForm(form);
        selection->setOriginalSelectedForm(form);
        selection->setSelectedFormEntry(record);
        return selection;
    }

    QTemporaryDir dir;
    std::shared_ptr<QVDatabaseDocument> document;
    std::shared_ptr<QVForm> form;
    std::shared_ptr<QVField> table;
    QList<std::shared_ptr<QVField>> subFields;
};

SubGridDocument& subGridDocument()
{
    static SubGridDocument fixture;
    return fixture;
}

void subGridPaint(QWidget* widget, QImage& image)
{
    if (image.size() != widget->size())
        image = QImage(widget->size(), QImage::Format_ARGB32_Premultiplied);
    widget->render(&image);
    benchmark::DoNotOptimize(image.constBits());
}

// Record to first painted rows in the shipped editor, against the sub-record query alone. The
// editor is open on the record without rows, as after browsing; the two alternate in one loop
// so that both see the same machine load and the same live models.
void BM_RecordToFirstPaintedRow(benchmark::State& state)
{
    auto& fixture = subGridDocument();
    const auto empty = fixture.recordAt(1);
    const auto parent = fixture.recordAt(0);
    RecordEditViewController editor;
    editor.setDatabaseDocument(fixture.document);
    editor.view()->resize(kSubGridEditorSize);
    editor.view()->show();
    QImage image;
    // Once untimed: the view index is built and the live models exist for both sides.
    benchmark::DoNotOptimize(fixture.table->recordsForRecord(parent).size());
    editor.recordSelected(fixture.selectionOf(parent));
    subGridPaint(editor.view(), image);

    qint64 queryNs = 0, editorNs = 0;
    qsizetype shownRows = 0;
    QElapsedTimer timer;
    for (auto _ : state) {
        editor.recordSelected(fixture.selectionOf(empty));
        subGridPaint(editor.view(), image);

        {
            timer.start();
            const auto rows = fixture.table->recordsForRecord(parent);
            benchmark::DoNotOptimize(rows.size());
            queryNs += timer.nsecsElapsed();
        }

        timer.start();
        editor.recordSelected(fixture.selectionOf(parent));
        subGridPaint(editor.view(), image);
        editorNs += timer.nsecsElapsed();

        const auto grids = editor.view()->findChildren<SGTableGrid*>();
        shownRows = grids.isEmpty() ? 0 : grids.first()->numberOfRows();
    }
    if (shownRows != kSubGridBenchRows)
        state.SkipWithError("the editor's sub-grid does not show every sub-record");
    const double n = double(state.iterations());
    state.counters["query_ms"] = double(queryNs) / 1e6 / n;
    state.counters["editor_ms"] = double(editorNs) / 1e6 / n;
    state.counters["ratio_open"] = double(editorNs) / double(queryNs);
    g_subGridRatios["open"] = double(editorNs) / double(queryNs);
}

// The sub-grid's own controller, keeping every footer value the grid asked for while painting.
class FooterWatchingController : public TableFieldViewController
{
public:
    QVariant footerValueForColumn(SGTableGrid* grid, qsizetype column) override
    {
        QVariant value = TableFieldViewController::footerValueForColumn(grid, column);
        asked.append({column, value.toString()});
        return value;
    }
    QList<std::pair<qsizetype, QString>> asked;
};

// The same display values as the sub-grid: formatted texts, check marks as texts, the photo
// column's thumbnails as decorations.
class SubGridValuesModel : public QAbstractTableModel
{
public:
    SubGridValuesModel(TableFieldViewController& controller, SGTableGrid* grid)
        : m_rows(int(controller.numberOfRowsInTableGrid(grid))),
          m_columns(int(controller.numberOfColumnsInTableGrid(grid)))
    {
        m_cells.reserve(qsizetype(m_rows) * m_columns);
        for (int c = 0; c < m_columns; ++c)
            m_headers.append(controller.headerStringForColumn(grid, c));
        for (int r = 0; r < m_rows; ++r)
            for (int c = 0; c < m_columns; ++c) {
                const QVariant value = controller.objectValueForColumn(grid, c, r);
                if (value.typeId() == QMetaType::QImage) {
                    m_cells.append(value);
                    continue;
                }
                const auto formatter = controller.formatterForColumn(grid, c);
                m_cells.append(formatter ? formatter->stringForObjectValue(value) : value.toString());
            }
    }
    qsizetype imageCount() const
    {
        return std::count_if(m_cells.cbegin(), m_cells.cend(),
                             [](const QVariant& cell) { return cell.typeId() == QMetaType::QImage; });
    }
    int rowCount(const QModelIndex& = {}) const override { return m_rows; }
    int columnCount(const QModelIndex& = {}) const override { return m_columns; }
    QVariant data(const QModelIndex& index, int role) const override
    {
        const QVariant& cell = m_cells[qsizetype(index.row()) * m_columns + index.column()];
        const bool image = cell.typeId() == QMetaType::QImage;
        if (role == Qt::DisplayRole && !image)
            return cell;
        if (role == Qt::DecorationRole && image)
            return cell;
        return {};
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (orientation == Qt::Horizontal && role == Qt::DisplayRole)
            return m_headers.value(section);
        return QAbstractTableModel::headerData(section, orientation, role);
    }

private:
    int m_rows;
    int m_columns;
    QStringList m_headers;
    QVariantList m_cells;
};

// Paging through the rows a frame at a time, the sub-grid with its headers and footer against
// a QTableView with both headers, both drawing the same thumbnails and texts.
void BM_ScrollSubGridViewport(benchmark::State& state)
{
    auto& fixture = subGridDocument();
    const auto parent = fixture.recordAt(0);
    auto controller = std::make_shared<FooterWatchingController>();
    controller->setDatabaseDocument(fixture.document);
    controller->setField(fixture.table);
    controller->setSelection(fixture.selectionOf(parent));
    controller->setRecords(TableFieldViewController::recordsForField(fixture.table, parent));
    controller->setRecord(parent);
    QWidget* view = controller->view();
    view->resize(kSubGridViewportSize);
    view->show();
    SGTableGrid* grid = controller->theTableGrid();
    QImage gridImage;
    subGridPaint(grid, gridImage);
    // Every row's thumbnail read once from the document's cache, so the baseline can show the
    // same images and neither side reads files while scrolling.
    SubGridValuesModel model(*controller, grid);
    // The totals as the first paint computed them.
    QHash<qsizetype, QString> totals;
    for (const auto& [column, text] : controller->asked)
        totals.insert(column, text);

    QTableView table;
    table.resize(grid->size());
    table.setFont(grid->defaultCellFont());
    table.setModel(&model);
    table.verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    table.verticalHeader()->setDefaultSectionSize(int(grid->contentView()->cellRowHeight()));
    table.horizontalHeader()->setDefaultSectionSize(150);
    table.setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    table.show();
    QImage tableImage;
    subGridPaint(&table, tableImage);

    // The probe: the first row's numbers change underneath the grid, with no reload. A total
    // computed again while scrolling would differ from the first paint's.
    const auto probed = controller->recordAtRow(0);
    QList<std::pair<std::shared_ptr<QVField>, QVariant>> kept;
    for (const auto& field : fixture.subFields)
        if (field->fieldType() == u"number") {
            const QVariant value = probed->valueForField(field);
            kept.append({field, value});
            probed->setValue(value.toDouble() + 1000.0, field);
        }

    qint64 gridNs = 0, tableNs = 0, frames = 0;
    qsizetype computedFooters = 0;
    QElapsedTimer timer;
    for (auto _ : state) {
        controller->asked.clear();
        QScrollBar* gridBar = grid->verticalScrollBar();
        QScrollBar* tableBar = table.verticalScrollBar();
        for (int frame = 1; frame <= kSubGridBenchFrames; ++frame) {
            const int gridValue = (frame * gridBar->pageStep()) % std::max(1, gridBar->maximum());
            const int tableValue = (frame * tableBar->pageStep()) % std::max(1, tableBar->maximum());
            timer.start();
            gridBar->setValue(gridValue);
            subGridPaint(grid, gridImage);
            gridNs += timer.nsecsElapsed();
            timer.start();
            tableBar->setValue(tableValue);
            subGridPaint(&table, tableImage);
            tableNs += timer.nsecsElapsed();
            ++frames;
        }
        for (const auto& [column, text] : controller->asked)
            if (text != totals.value(column))
                ++computedFooters;
    }
    // The probe can see a computation: a reload computes the changed totals.
    controller->asked.clear();
    controller->reloadGrid();
    subGridPaint(grid, gridImage);
    bool probeSees = false;
    for (const auto& [column, text] : controller->asked)
        probeSees = probeSees || (totals.contains(column) && text != totals.value(column));
    for (const auto& [field, value] : kept)
        probed->setValue(value, field);
    if (!probeSees)
        state.SkipWithError("the footer totals do not follow the rows' values");
    // Every photo cell showed the cached thumbnail; none was decoded.
    if (model.imageCount() != kSubGridBenchRows)
        state.SkipWithError("the cached thumbnails were not shown");
    const double n = double(state.iterations());
    state.counters["grid_frame_us"] = double(gridNs) / 1e3 / double(frames);
    state.counters["tableview_frame_us"] = double(tableNs) / 1e3 / double(frames);
    state.counters["ratio_scroll"] = double(gridNs) / double(tableNs);
    state.counters["footers_computed_per_100_frames"] = double(computedFooters) / n;
    g_subGridRatios["scroll"] = double(gridNs) / double(tableNs);
    g_subGridRatios["computed"] = double(computedFooters) / n;
}

} // namespace

BENCHMARK(BM_RecordToFirstPaintedRow)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ScrollSubGridViewport)->Unit(benchmark::kMillisecond)->Iterations(5);

int main(int argc, char** argv)
{
    bench::useOffscreenDefaults();
    // The thumbnail cache lives under the caches folder: a temporary one, never the user's.
    QTemporaryDir caches;
    qputenv("XDG_CACHE_HOME", caches.path().toUtf8());
    QApplication app(argc, argv);
    RecordEditViewController::registerRecordEditor();
    QElapsedTimer setUp;
    setUp.start();
    subGridDocument();
    std::printf("document of %d sub-records made in %lld ms\n", kSubGridBenchRows, setUp.elapsed());
    bench::runBenchmarks(argc, argv);
    if (g_subGridRatios.count("open"))
        std::printf("%d sub-records: record to first painted row / QVField::recordsForRecord = %.2f "
                    "(goal <= 1.5)\n",
                    kSubGridBenchRows, g_subGridRatios["open"]);
    if (g_subGridRatios.count("scroll")) {
        std::printf("scrolling the sub-grid / QTableView over the same values = %.2f (goal <= 1)\n",
                    g_subGridRatios["scroll"]);
        std::printf("footer aggregates computed while painting %d frames = %.1f (goal 0)\n",
                    kSubGridBenchFrames, g_subGridRatios["computed"]);
    }
    std::fflush(stdout);
    return 0;
}
