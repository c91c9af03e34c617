// Column layout dictionaries over a header, and reordering rows by dragging them.
#include "widgets/DNDArrayController.h"
#include "widgets/VXAutosaving.h"

#include "foundation/PropertyList.h"

#include <QtCore/QMimeData>
#include <QtGui/QStandardItemModel>
#include <QtWidgets/QTableView>

#include <gtest/gtest.h>

#include <memory>

namespace {

// A table of three columns: "name", "date" and one without an identifier.
struct Table
{
    // The view is declared after the model it shows, so it is destroyed first.
    QStandardItemModel model{2, 3};
    QTableView view;
    Table()
    {
        model.setHeaderData(0, Qt::Horizontal, QStringLiteral("name"),
                            VXAutosaving::ColumnIdentifierRole);
        model.setHeaderData(1, Qt::Horizontal, QStringLiteral("date"),
                            VXAutosaving::ColumnIdentifierRole);
        view.setModel(&model);
        view.resize(600, 200);
    }
    QHeaderView* header() { return view.horizontalHeader(); }
};

// Builds one column's saved entry. The width goes in as a float because the saved layout holds
// that type, which the typeId check below pins down.
QVariantMap entry(double width, qlonglong index, bool hidden)
{
    return {{VXAutosaving::widthKey, float(width)},
            {VXAutosaving::indexKey, index},
            {VXAutosaving::hiddenKey, hidden}};
}

} // namespace

TEST(ColumnLayout, DictionaryRoundTripsOrderWidthAndHidden)
{
    Table saved;
    saved.header()->resizeSection(0, 120);
    saved.header()->resizeSection(1, 90);
    // Takes visual positions: the column shown second moves to the front, so "date" is now at 0,
    // "name" at 1 and the unnamed one at 2.
    saved.header()->moveSection(1, 0); // date, name, unnamed
    // Takes a logical index, unlike the move above, so this hides "name" and not the "date" column
    // now shown first.
    saved.header()->hideSection(0);
    const QVariantMap layout = VXAutosaving::dictionaryForAutosavingLayout(saved.header());
    // The map is keyed by identifier, so the column without one gets no entry. "name" still
    // reports 120 although Qt gives a hidden section a size of 0.
    EXPECT_EQ(layout, (QVariantMap{{"name", entry(120, 1, true)}, {"date", entry(90, 0, false)}}));
    EXPECT_EQ(layout.value("name").toMap().value(VXAutosaving::widthKey).typeId(),
              QMetaType::Float);
    // Hiding keeps the width it shows again with.
    saved.header()->showSection(0);
    EXPECT_EQ(saved.header()->sectionSize(0), 120);

    Table restored;
    // Set before the layout is applied, to show that a Fixed column still takes its saved width
    // and position and keeps its mode afterwards.
    restored.header()->setSectionResizeMode(0, QHeaderView::Fixed);
    VXAutosaving::adjustLayoutForAutosavedDictionary(restored.header(), layout);
    // Reading the layout back compares width, position and hidden state of both named columns at
    // once.
    EXPECT_EQ(VXAutosaving::dictionaryForAutosavingLayout(restored.header()), layout);
    EXPECT_TRUE(restored.header()->isSectionHidden(0));
    EXPECT_EQ(restored.header()->sectionResizeMode(0), QHeaderView::Fixed);

    // Entries for missing columns, positions outside the table and bad widths are skipped
    // for what they get wrong; the rest applies.
    Table damaged;
    // "gone" matches no column, "name" has a negative width and position 7 among three columns,
    // and "junk" is a number instead of a map. "date" has only its width wrong, so its position 0
    // and hidden flag must still take effect.
    VXAutosaving::adjustLayoutForAutosavedDictionary(
        damaged.header(), {{"gone", entry(50, 0, true)},
                           {"name", entry(-5, 7, false)},
                           {"date", QVariantMap{{VXAutosaving::widthKey, QStringLiteral("wide")},
                                                {VXAutosaving::indexKey, 0},
                                                {VXAutosaving::hiddenKey, true}}},
                           {"junk", 3}});
    EXPECT_EQ(damaged.header()->visualIndex(1), 0);
    EXPECT_TRUE(damaged.header()->isSectionHidden(1));
    EXPECT_FALSE(damaged.header()->isSectionHidden(0));
    // The width of -5 was dropped and the column kept a usable one.
    EXPECT_GT(damaged.header()->sectionSize(0), 0);
    // The widths are equal, so only the positions decide: 0 sorts before 2, which gives a negative
    // result.
    EXPECT_LT(VXAutosaving::compareByAutosavedIndex(entry(1, 0, false), entry(1, 2, false)), 0);
}

namespace {

// Each name equals the row's starting position, so a joined list of names reads directly as the
// new order.
QList<QVariantMap> fiveRows()
{
    QList<QVariantMap> rows;
    for (int i = 0; i < 5; ++i)
        rows << QVariantMap{{"name", QString::number(i)}};
    return rows;
}

QString order(const DNDArrayController& controller)
{
    QStringList names;
    for (const QVariantMap& row : controller.arrangedObjects())
        names << row.value("name").toString();
    return names.join(", ");
}

// The selection model promises no order for its rows, so they are sorted before being compared
// with an expected list.
QList<int> selectedRows(QTableView& view)
{
    QList<int> rows;
    for (const QModelIndex& index : view.selectionModel()->selectedRows())
        rows << index.row();
    std::sort(rows.begin(), rows.end());
    return rows;
}

// Encodes the rows as a binary property list under the controller's own format, which lets a test
// hand over row lists that a real drag would not produce.
std::unique_ptr<QMimeData> payload(const QVariantList& rows)
{
    auto data = std::make_unique<QMimeData>();
    data->setData(DNDArrayController::movedRowsType,
                  qv::PropertyList::toData(rows, qv::PropertyList::Format::Binary));
    return data;
}

} // namespace

TEST(RowDrag, DropsMoveRowsAsOneBlockAndSelectThem)
{
    struct Case
    {
        QList<int> dragged;
        int dropRow;
        const char* order;
        QList<int> selected;
    };
    // The drop row counts positions before the dragged rows are taken out. Rows 0 and 1 dropped at
    // 4 leave two gaps above the target, so the block starts at 4 - 2 = 2 and ends up selected as
    // 2 and 3. Row 4 dropped at 9 is clamped to 5, the end, and lands on 5 - 1 = 4, where it
    // began. Rows 1 and 3 dropped at 0 have nothing removed above them and become 0 and 1.
    const Case cases[] = {
        {{1, 3}, 0, "1, 3, 0, 2, 4", {0, 1}},
        {{0, 1}, 4, "2, 3, 0, 1, 4", {2, 3}},
        {{4}, 9, "0, 1, 2, 3, 4", {4}},  // past the end: clamped
        {{2}, -3, "2, 0, 1, 3, 4", {0}}, // above the start: clamped
    };
    for (const Case& c : cases) {
        // A new view and controller for each case, so no order or selection carries over from the
        // one before.
        QTableView view;
        DNDArrayController controller;
        controller.setColumnKeys({"name"});
        controller.setArrangedObjects(fiveRows());
        controller.setTableView(&view);
        QModelIndexList indexes;
        for (int row : c.dragged)
            indexes << controller.index(row, 0);
        // The caller owns what mimeData returns. Using the controller's own data here tests its
        // encoding together with the decoding in acceptDrop.
        std::unique_ptr<QMimeData> data(controller.mimeData(indexes));
        // The format is spelled out instead of taken from movedRowsType, so a renamed format fails
        // here.
        ASSERT_TRUE(data->hasFormat("MOVED_ROWS_TYPE"));
        EXPECT_TRUE(controller.acceptDrop(data.get(), c.dropRow, &view));
        EXPECT_EQ(order(controller), c.order);
        EXPECT_EQ(selectedRows(view), c.selected) << c.order;
    }
}

TEST(RowDrag, RefusesOtherTablesAndUntrustedRows)
{
    QTableView view, other;
    DNDArrayController controller;
    controller.setColumnKeys({"name"});
    controller.setArrangedObjects(fiveRows());
    controller.setTableView(&view);

    // The rows themselves are valid, so only the drag's source can be the reason for refusal. A
    // null source is refused just like another table, and the order stays untouched.
    const auto fromOther = payload({1, 3});
    EXPECT_FALSE(controller.validateDrop(&other));
    EXPECT_FALSE(controller.acceptDrop(fromOther.get(), 0, &other));
    EXPECT_FALSE(controller.acceptDrop(fromOther.get(), 0, nullptr));
    EXPECT_EQ(order(controller), "0, 1, 2, 3, 4");

    // Out-of-range, negative, repeated and non-number rows are ignored.
    const auto odd = payload({3, 3, 9, -1, "2"});
    // Only row 3 survives and moves once to the front. Had the text "2" been read as a number, row
    // 2 would have moved too.
    EXPECT_TRUE(controller.acceptDrop(odd.get(), 0, &view));
    EXPECT_EQ(order(controller), "3, 0, 1, 2, 4");
    const auto nothing = payload({7, 8});
    // With no usable row left the drop reports failure; the last check below shows that it also
    // left the order alone.
    EXPECT_FALSE(controller.acceptDrop(nothing.get(), 0, &view));
    QMimeData damaged;
    damaged.setData(DNDArrayController::movedRowsType, "not a property list");
    EXPECT_FALSE(controller.acceptDrop(&damaged, 0, &view));
    EXPECT_EQ(order(controller), "3, 0, 1, 2, 4");
}

TEST(RowDrag, DisabledRowsAreGrey)
{
    DNDArrayController controller;
    controller.setColumnKeys({"name"});
    // The third row has no "enabled" key and must count as enabled, so only an explicit false
    // turns the text grey.
    controller.setArrangedObjects(
        {{{"name", "a"}, {"enabled", false}}, {{"name", "b"}, {"enabled", true}}, {{"name", "c"}}});
    EXPECT_EQ(controller.data(controller.index(0, 0), Qt::ForegroundRole).value<QColor>(),
              QColor::fromRgbF(0.5f, 0.5f, 0.5f));
    EXPECT_EQ(controller.data(controller.index(1, 0), Qt::ForegroundRole).value<QColor>(),
              QColor(Qt::black));
    EXPECT_EQ(controller.data(controller.index(2, 0), Qt::ForegroundRole).value<QColor>(),
              QColor(Qt::black));
    EXPECT_EQ(controller.data(controller.index(2, 0)).toString(), "c");
}
