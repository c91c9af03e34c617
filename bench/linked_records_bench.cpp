// The record editor's row of a record with 10,000 linked records, listed in five columns (a
// title the linked form sorts by, an amount totalled in the footer, a check mark, a photo
// whose thumbnails are cached, a note), every seventh row in the record's colour.
// BM_OpenRow: making the row and its list until the first paint, against the plain way to
// the same screen: querying the link view for the key, loading the 10,000 documents, sorting
// them by the title's collation key and showing their texts in a QTableView over a
// QStandardItemModel (goal at most 1.5).
// BM_ScrollViewport: scrolling the open list down 300 steps of three rows, each step painted,
// against the same scroll of that QTableView (goal at most 1.2).
// BM_ResizeAndToggleFooter: resizing a column and toggling the footer, which must not load
// the records again, reset the list or recompute its totals (checked, and timed).
//
// Run offscreen: QV_KEYCHAIN=memory ./build/bench/linked_records_bench

#include "BenchDocuments.h"
#include "BenchSupport.h"

#include "docstore/Query.h"
#include "model/QVLinkRecord.h"
#include "model/QVFormEntry.h"
#include "recordeditor/QVBaseCellController.h"
#include "recordeditor/links/FormCellController.h"
#include "recordeditor/links/LinkedFormTableModel.h"
#include "recordeditor/links/LinkedFormViewController.h"
#include "utilities/AppKitUtilities.h"
#include "widgets/QVTableView.h"

#include <QtCore/QBuffer>
#include <QtCore/QCollator>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QElapsedTimer>
#include <QtCore/QLocale>
#include <QtCore/QStandardPaths>
#include <QtCore/QTemporaryDir>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtGui/QStandardItemModel>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QApplication>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QTableView>

#include <algorithm>
#include <cstdio>

namespace {

constexpr int kLinkedRecords = 10000;
constexpr int kScrollSteps = 300;
constexpr int kRowsPerStep = 3;
// The value column of the record editor's row; a list of 10,000 records is at its tallest.
const QSize kLinkedRowSize(460, int(FormCellController::listRowHeight(kLinkedRecords)));

QString linkedBenchID(const char* prefix, int i)
{
    return QStringLiteral("%1-%2").arg(QLatin1String(prefix)).arg(i, 32, 16, QLatin1Char('0'));
}

// A store with "Targets" (one record, "T") and "Items" (10,000 records, each linked to T
// through the item's to-one field "Target"); T sees its items through the reverse field
// "Items", shown in the row as a list.
struct LinkedBenchDocument
{
    LinkedBenchDocument()
    {
        const QUrl url = QUrl::fromLocalFile(dir.filePath(QStringLiteral("Links.quorvel")));
        document = QVDatabaseDocument::initWithFileURL(url);
        QVError error;
        document->saveToURL(url, [&](const QVError& e) { error = e; });
        const auto factory = document->modelFactory();
        const auto db = document->currentDatabase();
        targets = makeForm(QStringLiteral("Targets"));
        items = makeForm(QStringLiteral("Items"));
        auto name = makeField(targets, QStringLiteral("text"), QStringLiteral("Name"));
        title = makeField(items, QStringLiteral("text"), QStringLiteral("Title"));
        amount = makeField(items, QStringLiteral("number"), QStringLiteral("Amount"));
        amount->setValueForKey(QStringLiteral("calcType"), QStringLiteral("total"));
        done = makeField(items, QStringLiteral("check_mark"), QStringLiteral("Done"));
        picture = makeField(items, QStringLiteral("photo"), QStringLiteral("Picture"));
        note = makeField(items, QStringLiteral("text"), QStringLiteral("Note"));
        targetField = makeField(items, QStringLiteral("form"), QStringLiteral("Target"));
        targetField->setToOne(QStringLiteral("linkToForm"), targets);
        targetField->setLinkToFormType(QStringLiteral("toOne"));
        itemsField = makeField(targets, QStringLiteral("from_form"), QStringLiteral("Items"));
        itemsField->setToOne(QStringLiteral("linkToForm"), items);
        itemsField->setToOne(QStringLiteral("linkToField"), targetField);
        itemsField->setLinkToFormType(QStringLiteral("toMany"));
        items->setToOne(QStringLiteral("sortField1"), title);
        // The list's five columns, in this order.
        const QList<std::shared_ptr<QVField>> shown{title, amount, done, picture, note};
        for (int i = 0; i < shown.size(); ++i)
            shown[i]->setViewSettingsInfo(
                {{itemsField->documentID(), QVariantMap{{QStringLiteral("sort"), i}, {QStringLiteral("show"), true}}}});
        QVBaseModel::saveAllModelsInDatabase(db);

        const QString targetID = linkBenchTargetID();
        db->inTransaction([&] {
            db->document(targetID)->putProperties(
                {{QStringLiteral("type"), targets->documentID()},
                 {QStringLiteral("form"), targets->documentID()},
                 {QStringLiteral("values"), QVariantMap{{name->documentID(), QStringLiteral("T")}}}});
            const QString colour = AppKitUtilities::hexFromColor(QColor(255, 224, 160));
            for (int i = 0; i < kLinkedRecords; ++i) {
                // Titles out of creation order, so the sort has work to do.
                const int shuffled = int((qint64(i) * 7919) % kLinkedRecords);
                QVariantMap properties{
                    {QStringLiteral("type"), items->documentID()},
                    {QStringLiteral("form"), items->documentID()},
                    {QStringLiteral("values"),
                     QVariantMap{{title->documentID(), QStringLiteral("Item %1").arg(shuffled)},
                                 {amount->documentID(), double(i % 500) + 0.25},
                                 {done->documentID(), i % 2},
                                 {picture->documentID(),
                                  QVariantList{QVariantMap{{QStringLiteral("filename"), QStringLiteral("p%1.jpg").arg(i)},
                                                           {QStringLiteral("digest"), photoDigest(i)}}}},
                                 {note->documentID(), QStringLiteral("note on item %1").arg(i)}}}};
                if (i % 7 == 0)
                    properties.insert(QStringLiteral("recordColourHex"), colour);
                db->document(linkedBenchID("rec", i))->putProperties(properties);
            }
            return true;
        });
        target = QVFormEntry::recordForDocumentID(*factory, targetID);

        // One link made the usual way gives the stored shape the others copy.
        auto first = QVFormEntry::recordForDocumentID(*factory, linkedBenchID("rec", 0));
        auto link = QVLinkRecord::create(*factory, items, targetField, first, target);
        QVBaseModel::saveAllModelsInDatabase(db);
        QVariantMap shape = db->document(link->documentID())->properties();
        for (auto it = shape.begin(); it != shape.end();)
            it = it.key().startsWith(QLatin1Char('_')) ? shape.erase(it) : std::next(it);
        link.reset();
        first.reset();
        db->inTransaction([&] {
            for (int i = 1; i < kLinkedRecords; ++i) {
                QVariantMap properties = shape;
                properties.insert(QStringLiteral("linkFromRecord"), linkedBenchID("rec", i));
                db->document(linkedBenchID("lnk", i))->putProperties(properties);
            }
            return true;
        });

        // Every photo's small thumbnail is in the document's cache.
        QImage thumbnail(20, 20, QImage::Format_ARGB32_Premultiplied);
        thumbnail.fill(QColor(90, 140, 200));
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        thumbnail.save(&buffer, "PNG");
        document->saveThumbnailData(png, photoDigest(0), LinkedFormTableModel::kThumbnailType);
        const QDir folder(QVDatabaseDocument::thumbnailsFolderPath());
        // The rest written straight into the cache's folder: the document's own writes make
        // each file durable, which would take the set-up minutes.
        const bool onDisk = folder.exists(QVDatabaseDocument::thumbnailFileName(photoDigest(0), LinkedFormTableModel::kThumbnailType));
        for (int i = 1; i < kLinkedRecords; ++i) {
            if (!onDisk) {
                document->saveThumbnailData(png, photoDigest(i), LinkedFormTableModel::kThumbnailType);
                continue;
            }
            QFile file(folder.filePath(QVDatabaseDocument::thumbnailFileName(photoDigest(i), LinkedFormTableModel::kThumbnailType)));
            if (file.open(QIODevice::WriteOnly))
                file.write(png);
        }
    }
    ~LinkedBenchDocument() { document->close(); }

    static QString linkBenchTargetID() { return linkedBenchID("rec", 0x7fffffff); }
    static QString photoDigest(int i) { return QStringLiteral("digest%1").arg(i); }

    std::shared_ptr<QVForm> makeForm(const QString& formName)
    {
        auto made = document->modelFactory()->newModel<QVForm>();
        made->setName(formName);
        return made;
    }

    std::shared_ptr<QVField> makeField(const std::shared_ptr<QVForm>& owner, const QString& type,
                                       const QString& fieldName)
    {
        auto made = document->modelFactory()->newModel<QVField>();
        made->setFieldType(type);
        made->setName(fieldName);
        made->setForm(owner);
        made->setSortOrder(double(owner->fields().size()));
        owner->addField(made);
        return made;
    }

    QTemporaryDir dir;
    std::shared_ptr<QVDatabaseDocument> document;
    std::shared_ptr<QVForm> targets, items;
    std::shared_ptr<QVField> title, amount, done, picture, note, targetField, itemsField;
    std::shared_ptr<QVFormEntry> target;
};


void paintLinkedWidget(QWidget* widget)
{
    QImage image(widget->size(), QImage::Format_ARGB32_Premultiplied);
    widget->render(&image);
    benchmark::DoNotOptimize(image);
}

// The record editor's row for T's linked items, hosted at the row's size.
struct OpenLinkedRow
{
    explicit OpenLinkedRow(LinkedBenchDocument& fixture)
    {
        RowControllerArguments arguments;
        arguments.field = fixture.itemsField;
        arguments.formEntry = fixture.target;
        arguments.databaseDocument = fixture.document;
        arguments.cellIdentifier = QStringLiteral("FormCell");
        row = std::make_unique<FormCellController>(arguments);
        host.resize(kLinkedRowSize);
        QWidget* cell = row->viewForTableColumn(nullptr, kDataColumn, 0);
        cell->setParent(&host);
        cell->setGeometry(host.rect());
        host.show();
        paintLinkedWidget(&host);
    }
    ~OpenLinkedRow() { row.reset(); }
    QTableView* table() const { return row->linkedFormController()->tableView(); }

    QWidget host;
    std::unique_ptr<FormCellController> row;
};

// The plain way to the same list, at the size the row's table has.
struct PlainLinkedTable
{
    PlainLinkedTable(LinkedBenchDocument& fixture, const QSize& size, int rowHeight)
    {
        const auto db = fixture.document->currentDatabase();
        auto query = QVLinkRecord::linkRecordsQuery(db);
        QVariantList keys;
        keys.append(QVariant(QVariantList{fixture.items->documentID(), fixture.target->documentID(),
                                          fixture.targetField->documentID()}));
        query->setKeys(keys);
        query->setMapOnly(true);
        const auto rows = query->run();
        struct Loaded
        {
            QCollatorSortKey key;
            QString id;
            QVariantMap values;
        };
        QList<Loaded> loaded;
        QCollator collator;
        const QString titleID = fixture.title->documentID();
        for (const auto& row : rows ? *rows : QList<docstore::QueryRow>()) {
            const QString id = row.value.toString();
            const QVariantMap values = db->document(id)->properties().value(QStringLiteral("values")).toMap();
            loaded.append({collator.sortKey(values.value(titleID).toString()), id, values});
        }
        std::sort(loaded.begin(), loaded.end(), [](const Loaded& a, const Loaded& b) {
            const int order = a.key.compare(b.key);
            return order != 0 ? order < 0 : a.id < b.id;
        });
        const QStringList columns{titleID, fixture.amount->documentID(), fixture.done->documentID(),
                                  fixture.picture->documentID(), fixture.note->documentID()};
        model.setRowCount(int(loaded.size()));
        model.setColumnCount(int(columns.size()));
        const QLocale locale;
        for (int r = 0; r < loaded.size(); ++r) {
            const QVariantMap& values = loaded[r].values;
            model.setItem(r, 0, new QStandardItem(values.value(columns[0]).toString()));
            model.setItem(r, 1, new QStandardItem(locale.toString(values.value(columns[1]).toDouble())));
            auto* check = new QStandardItem;
            check->setCheckable(true);
            check->setCheckState(values.value(columns[2]).toInt() ? Qt::Checked : Qt::Unchecked);
            model.setItem(r, 2, check);
            model.setItem(r, 3, new QStandardItem(
                                    values.value(columns[3]).toList().value(0).toMap().value(QStringLiteral("filename")).toString()));
            model.setItem(r, 4, new QStandardItem(values.value(columns[4]).toString()));
        }
        view.setModel(&model);
        view.setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
        view.setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
        view.verticalHeader()->hide();
        view.verticalHeader()->setDefaultSectionSize(rowHeight);
        view.setShowGrid(false);
        view.setWordWrap(false);
        view.horizontalHeader()->setFixedHeight(20);
        for (int c = 0; c < columns.size(); ++c)
            view.setColumnWidth(c, int(LinkedFormTableModel::kDefaultColumnWidth));
        view.resize(size);
        view.show();
        paintLinkedWidget(&view);
    }

    QStandardItemModel model;
    QTableView view;
};

// Scrolls `table` down `kScrollSteps` steps of three rows, painting the viewport each time.
qint64 scrollLinkedTable(QTableView* table)
{
    QScrollBar* bar = table->verticalScrollBar();
    bar->setValue(0);
    const int step = kRowsPerStep * table->verticalHeader()->defaultSectionSize();
    QImage image(table->viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    QElapsedTimer timer;
    timer.start();
    for (int s = 1; s <= kScrollSteps; ++s) {
        bar->setValue(s * step);
        table->viewport()->render(&image);
    }
    benchmark::DoNotOptimize(image);
    return timer.nsecsElapsed();
}

QSize g_tableSize;
int g_rowHeight = 17;
double g_openOurs = 0, g_openBaseline = 0, g_scrollOurs = 0, g_scrollBaseline = 0;
double g_resizeMs = 0, g_toggleMs = 0;
bool g_queriedNothing = true;
int g_shownRows = 0;

// The store, made once; the first call also opens the row once untimed, which indexes the
// link view and gives the table's size and row height the baseline is shown at.
LinkedBenchDocument& linkedBench()
{
    static LinkedBenchDocument fixture;
    static const bool measured = [] {
        OpenLinkedRow warm(fixture);
        g_tableSize = warm.table()->size();
        g_rowHeight = warm.table()->verticalHeader()->defaultSectionSize();
        g_shownRows = warm.row->linkedFormController()->model()->rowCount();
        PlainLinkedTable plain(fixture, g_tableSize, g_rowHeight);
        return true;
    }();
    Q_UNUSED(measured);
    return fixture;
}

void BM_OpenRow(benchmark::State& state)
{
    LinkedBenchDocument& fixture = linkedBench();
    qint64 ours = 0, baseline = 0;
    QElapsedTimer timer;
    for (auto _ : state) {
        timer.start();
        auto plain = std::make_unique<PlainLinkedTable>(fixture, g_tableSize, g_rowHeight);
        baseline += timer.nsecsElapsed();
        plain.reset();

        timer.start();
        auto row = std::make_unique<OpenLinkedRow>(fixture);
        ours += timer.nsecsElapsed();
        row.reset();
    }
    const double n = double(state.iterations());
    g_openOurs = double(ours) / 1e6 / n;
    g_openBaseline = double(baseline) / 1e6 / n;
    state.counters["row_ms"] = g_openOurs;
    state.counters["plain_table_ms"] = g_openBaseline;
    state.counters["ratio_open"] = double(ours) / double(baseline);
}

void BM_ScrollViewport(benchmark::State& state)
{
    LinkedBenchDocument& fixture = linkedBench();
    qint64 ours = 0, baseline = 0;
    for (auto _ : state) {
        // A freshly opened row each time: the rows scrolled into view are seen for the first time.
        OpenLinkedRow row(fixture);
        PlainLinkedTable plain(fixture, g_tableSize, g_rowHeight);
        baseline += scrollLinkedTable(&plain.view);
        ours += scrollLinkedTable(row.table());
    }
    const double n = double(state.iterations());
    g_scrollOurs = double(ours) / 1e6 / n;
    g_scrollBaseline = double(baseline) / 1e6 / n;
    state.counters["row_ms"] = g_scrollOurs;
    state.counters["plain_table_ms"] = g_scrollBaseline;
    state.counters["ratio_scroll"] = double(ours) / double(baseline);
}

void BM_ResizeAndToggleFooter(benchmark::State& state)
{
    LinkedBenchDocument& fixture = linkedBench();
    OpenLinkedRow row(fixture);
    LinkedFormViewController* links = row.row->linkedFormController();
    LinkedFormTableModel* model = links->model();
    int resets = 0, summaries = 0;
    QObject::connect(model, &QAbstractItemModel::modelReset, [&] { ++resets; });
    QObject::connect(model, &LinkedFormTableModel::summariesChanged, [&] { ++summaries; });
    const auto records = model->records();
    qint64 resizeNs = 0, toggleNs = 0;
    QElapsedTimer timer;
    int width = 90;
    for (auto _ : state) {
        timer.start();
        links->tableView()->horizontalHeader()->resizeSection(0, width);
        paintLinkedWidget(&row.host);
        resizeNs += timer.nsecsElapsed();
        width = width == 90 ? 120 : 90;
        timer.start();
        links->showCalculationsButton()->click();
        paintLinkedWidget(&row.host);
        toggleNs += timer.nsecsElapsed();
    }
    // The same list object (the record's cached one), never reset nor totalled again.
    g_queriedNothing = resets == 0 && summaries == 0 && model->records() == records &&
                       fixture.target->linkedRecordsForField(fixture.itemsField) == records;
    const double n = double(state.iterations());
    g_resizeMs = double(resizeNs) / 1e6 / n;
    g_toggleMs = double(toggleNs) / 1e6 / n;
    state.counters["resize_ms"] = g_resizeMs;
    state.counters["toggle_footer_ms"] = g_toggleMs;
    state.counters["queried_nothing"] = g_queriedNothing ? 1 : 0;
}

} // namespace

BENCHMARK(BM_OpenRow)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ScrollViewport)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ResizeAndToggleFooter)->Unit(benchmark::kMillisecond)->Iterations(20);

int main(int argc, char** argv)
{
    // Thumbnails and settings go to a home of the run's own.
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + "/.config").toUtf8());
    qputenv("XDG_DATA_HOME", (home.path() + "/.local/share").toUtf8());
    qputenv("XDG_CACHE_HOME", (home.path() + "/.cache").toUtf8());
    bench::useOffscreenDefaults();
    QApplication app(argc, argv);
    QStandardPaths::setTestModeEnabled(true);
    bench::runBenchmarks(argc, argv);
    if (g_openBaseline > 0)
        std::printf("%d linked records, 5 columns: open row to first paint / link query, load, sort and "
                    "QTableView over QStandardItemModel = %.2f (goal <= 1.5)\n",
                    g_shownRows, g_openOurs / g_openBaseline);
    if (g_scrollBaseline > 0)
        std::printf("%d linked records: scroll %d steps of %d rows / same QTableView = %.2f (goal <= 1.2)\n",
                    g_shownRows, kScrollSteps, kRowsPerStep, g_scrollOurs / g_scrollBaseline);
    std::printf("resize a column %.2f ms, toggle the footer %.2f ms: %s\n", g_resizeMs, g_toggleMs,
                g_queriedNothing ? "no reload, reset or recount" : "RELOADED OR RECOUNTED");
    return 0;
}
