// Row and header painting, the dragging table's drag picture, the collection view's placeholder
// and drop highlight, the shadowed page and the scroll areas that pass wheel turns on.
#include "widgets/QVCollectionView.h"
#include "widgets/QVCustomTableRowView.h"
#include "widgets/QVDraggingTableView.h"
#include "widgets/QVHeaderTableCellView.h"
#include "widgets/QVNoScrollScrollView.h"
#include "widgets/QVNoVerticalScrollScrollView.h"
#include "widgets/QVShadowedScrollView.h"
#include "widgets/QVTableHeaderCell.h"

#include "Screenshots.h"
#include "TestSupport.h"

#include <QtCore/QMimeData>
#include <QtGui/QDrag>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtGui/QStandardItemModel>
#include <QtGui/QWheelEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QStyledItemDelegate>
#include <QtWidgets/QVBoxLayout>

#include <gtest/gtest.h>

namespace {

// Only these roles are fixed, so pixel comparisons against them do not depend on the desktop
// theme; the roles not set here keep the application's defaults.
QPalette testPalette(bool dark)
{
    QPalette palette;
    palette.setColor(QPalette::Window, dark ? QColor(40, 42, 46) : QColor(236, 236, 236));
    palette.setColor(QPalette::Base, dark ? QColor(30, 30, 30) : QColor(255, 255, 255));
    palette.setColor(QPalette::Mid, dark ? QColor(80, 80, 80) : QColor(200, 200, 200));
    palette.setColor(QPalette::Highlight, QColor(45, 110, 210));
    palette.setColor(QPalette::Inactive, QPalette::Highlight, QColor(45, 110, 210));
    return palette;
}

// Notes which rows the dragging table says it is picturing while cells are painted.
class RowsSeen : public QStyledItemDelegate
{
public:
    // The table pointer is borrowed and is read on each paint, so the table must still exist
    // whenever this delegate paints.
    explicit RowsSeen(QVDraggingTableView* table) : m_table(table) {}
    // Holds the last non-empty list and is never emptied by painting, so a test that wants a fresh
    // answer has to clear it first.
    QList<int> seen;
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override
    {
        // Empty lists are skipped so that an ordinary repaint cannot wipe out what was noted
        // during a drag picture. The const_cast is needed because paint() is const, which means a
        // RowsSeen must not itself be declared const.
        if (!m_table->draggedRows().isEmpty())
            const_cast<RowsSeen*>(this)->seen = m_table->draggedRows();
        QStyledItemDelegate::paint(painter, option, index);
    }

private:
    QVDraggingTableView* m_table;
};

// True when the view left the wheel turn unaccepted: the window system's wheel turns then travel
// on to the parent widgets.
bool sendWheel(QWidget* target, QPoint angle)
{
    // The pixel delta is left empty, so only the angle counts. Qt gives angles in eighths of a
    // degree: 120 is 15 degrees, one notch of a common mouse wheel. The point (20, 20) has to lie
    // inside the target.
    QWheelEvent wheel(QPointF(20, 20), target->mapToGlobal(QPointF(20, 20)), QPoint(), angle,
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(target, &wheel);
    return !wheel.isAccepted();
}

} // namespace

// Each case paints into its own 24-pixel strip of one sheet, and three heights of that strip are
// sampled: first line, middle and last line. For "plain", the third case, y is 48, so rows 48, 60
// and 71 are read.
TEST(CustomTableRowView, GroupAndPlainRowsSelectionAndSeparators)
{
    const QPalette palette = testPalette(false);
    const QColor grid = palette.color(QPalette::Mid);
    struct Case
    {
        const char* name;
        bool group;
        bool topLine;
        bool selected;
        // A default QColor is invalid and stands for "no colour of its own"; the plain case then
        // expects the palette's Base.
        QColor own;
        // The separator is expected on the last line in all the cases, even under a selection,
        // while the first line differs from the middle only when a group row asks for a top line.
        QColor top, middle, bottom;
    };
    const QColor base = palette.color(QPalette::Base);
    const QColor accent = palette.color(QPalette::Highlight);
    const Case cases[] = {
        {"group", true, false, false, {}, Qt::white, Qt::white, grid},
        {"group with top line", true, true, false, {}, grid, Qt::white, grid},
        {"plain", false, false, false, {}, base, base, grid},
        {"own colour", false, false, false, QColor(250, 240, 200), QColor(250, 240, 200),
         QColor(250, 240, 200), grid},
        {"selected", false, false, true, {}, accent, accent, grid},
    };
    QImage sheet(200, 24 * int(std::size(cases)), QImage::Format_ARGB32);
    // Magenta is not an expected colour in the table, so a pixel the row failed to paint shows up
    // as a mismatch.
    sheet.fill(Qt::magenta);
    QPainter painter(&sheet);
    int y = 0;
    for (const Case& c : cases) {
        QVCustomTableRowView row;
        row.setShowTopLine(c.topLine);
        row.setBackgroundColour(c.own);
        row.drawRow(&painter, QRect(0, y, 200, 24), c.group, c.selected, palette);
        // The two outermost columns are sampled as well as the middle, which proves that fill and
        // separators span the full width.
        for (int x : {0, 100, 199}) {
            EXPECT_EQ(sheet.pixelColor(x, y), c.top) << c.name << " x " << x;
            EXPECT_EQ(sheet.pixelColor(x, y + 12), c.middle) << c.name << " x " << x;
            EXPECT_EQ(sheet.pixelColor(x, y + 23), c.bottom) << c.name << " x " << x;
        }
        y += 24;
    }
    painter.end();
    qvtest::saveScreenshot(sheet, QStringLiteral("widgets-rows"));
}

TEST(TableHeaderCell, GeometryGradientAndPrinting)
{
    // The bounds end at x = 110. The indicator ends at 85 + 20 = 105, 5 short of that edge, and
    // sits 2 above the top. The interior rectangle below runs from 14 to 108, so it loses 4 on the
    // left and 2 on the right.
    EXPECT_EQ(QVTableHeaderCell::sortIndicatorRectForBounds(QRectF(10, 5, 100, 20)),
              QRectF(85, 3, 20, 20));
    EXPECT_EQ(QVTableHeaderCell::interiorRect(QRectF(10, 5, 100, 20)), QRectF(14, 5, 94, 20));

    QVTableHeaderCell cell;
    // Two equal colours make a flat gradient, so a single pixel can be compared exactly wherever
    // it lies.
    cell.setGradient({QColor(200, 200, 200), QColor(200, 200, 200)});
    QImage image(120, 22, QImage::Format_ARGB32);
    image.fill(Qt::magenta);
    {
        // The inner scope ends the painter before the image is read, and before the next one
        // starts, as a paint device takes only one active painter at a time.
        QPainter painter(&image);
        cell.draw(&painter, QRectF(0, 0, 120, 22), QStringLiteral("Name"), false);
    }
    EXPECT_EQ(image.pixelColor(115, 2), QColor(200, 200, 200));
    {
        QPainter painter(&image);
        cell.draw(&painter, QRectF(0, 0, 120, 22), QStringLiteral("Name"), true);
    }
    // The comparison is made on 8-bit values because QColor keeps 16 bits per channel, and a
    // colour built from fractions would rarely equal one read back from an image.
    EXPECT_EQ(image.pixel(115, 2), QColor::fromRgbF(0.98f, 0.98f, 0.98f).rgb());

    // Printing: no gradient, black text.
    image.fill(Qt::magenta);
    cell.setIsPrinting(true);
    {
        QPainter painter(&image);
        cell.draw(&painter, QRectF(0, 0, 120, 22), QStringLiteral("Name"), false);
    }
    // Magenta surviving here shows that printing paints no background at this spot, not merely a
    // different one.
    EXPECT_EQ(image.pixelColor(115, 2), QColor(Qt::magenta));
    // Text edges may be blended with the background, so the left half is searched for at least one
    // fully black pixel instead of testing a fixed position.
    bool black = false;
    for (int x = 0; x < 60; ++x)
        for (int yy = 0; yy < 22; ++yy)
            black = black || image.pixelColor(x, yy) == QColor(Qt::black);
    EXPECT_TRUE(black);

    const QImage& noise = QVTableHeaderCell::noiseImage();
    EXPECT_EQ(noise.size(), QSize(124, 124));
    EXPECT_EQ(&noise, &QVTableHeaderCell::noiseImage()); // made once
    QImage sheet(3 * 130, 24, QImage::Format_ARGB32);
    sheet.fill(Qt::white);
    {
        QPainter painter(&sheet);
        // A fresh cell is used because the first one has been left in printing mode with a flat
        // gradient.
        QVTableHeaderCell look;
        look.draw(&painter, QRectF(0, 0, 130, 24), QStringLiteral("First name"), false);
        look.draw(&painter, QRectF(130, 0, 130, 24), QStringLiteral("A much longer column title"),
                  true);
        QVTableHeaderCell::drawNoiseWithOpacity(&painter, QRectF(260, 0, 130, 24), 0.2);
    }
    qvtest::saveScreenshot(sheet, QStringLiteral("widgets-header-cells"));
}

TEST(HeaderTableCellView, GreyUnderItsChildren)
{
    QVHeaderTableCellView view;
    auto* label = new QLabel(QStringLiteral("Fields"), &view);
    label->move(4, 2);
    view.resize(120, 22);
    const QImage image = view.grab().toImage();
    // The sampled corner is clear of the label, which starts at (4, 2), so it shows the view's own
    // fill.
    EXPECT_EQ(image.pixel(118, 20), QColor::fromRgbF(0.85f, 0.85f, 0.85f).rgb());
}

TEST(DraggingTableView, DragPictureOfTheRowsOrTheCallersImage)
{
    QStandardItemModel model(4, 2);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 2; ++c)
            model.setItem(r, c, new QStandardItem(QStringLiteral("%1,%2").arg(r).arg(c)));
    QVDraggingTableView table;
    table.setModel(&model);
    table.setSelectionBehavior(QAbstractItemView::SelectRows);
    table.setSelectionMode(QAbstractItemView::ExtendedSelection);
    table.setDragEnabled(true);
    // The view does not take ownership of its delegate, so this one lives on the stack beside the
    // table.
    RowsSeen delegate(&table);
    table.setItemDelegate(&delegate);
    table.resize(300, 200);
    table.show();

    EXPECT_EQ(table.prepareDrag(), nullptr); // nothing selected

    table.selectRow(1);
    // selectRow() replaced the selection; Select without Clear adds row 2 to it, which leaves rows
    // 1 and 2 selected.
    table.selectionModel()->select(model.index(2, 0), QItemSelectionModel::Select
                                                          | QItemSelectionModel::Rows);
    // The drag is prepared but not started, so no drag loop blocks the test, and the pointer frees
    // it.
    std::unique_ptr<QDrag> drag(table.prepareDrag());
    ASSERT_TRUE(drag);
    // The delegate saw both rows while the picture was painted inside prepareDrag(); the next
    // check shows the list is empty again once that call has returned.
    EXPECT_EQ(delegate.seen, (QList<int>{1, 2}));
    EXPECT_TRUE(table.draggedRows().isEmpty());
    EXPECT_FALSE(drag->pixmap().isNull());
    EXPECT_NEAR(drag->pixmap().height(), table.rowHeight(1) + table.rowHeight(2), 1);
    EXPECT_TRUE(drag->mimeData()->hasFormat(model.mimeTypes().value(0)));

    QPixmap picture(40, 30);
    picture.fill(Qt::blue);
    table.setDragImage(picture);
    // Without this the list from the first drag would remain and the last check would fail.
    delegate.seen.clear();
    drag.reset(table.prepareDrag());
    ASSERT_TRUE(drag);
    EXPECT_EQ(drag->pixmap().size(), QSize(40, 30));
    // The hot spot is measured from the picture's top left corner, so a negative x puts the
    // picture 20 pixels to the right of the pointer.
    EXPECT_EQ(drag->hotSpot(), QPoint(-20, 0));
    EXPECT_TRUE(delegate.seen.isEmpty()); // the rows were not pictured
}

TEST(CollectionView, PlaceholderWhileEmptyAndHighlightWhileADropHovers)
{
    QStandardItemModel model;
    QVCollectionView view;
    view.setModel(&model);
    view.resize(200, 150);
    view.show();
    const QRgb placeholder = QColor::fromRgbF(0.973f, 0.973f, 0.973f).rgb();
    EXPECT_EQ(view.viewport()->grab().toImage().pixel(100, 75), placeholder);
    qvtest::saveScreenshot(view.grab().toImage(), QStringLiteral("widgets-collection-empty"));

    QMimeData data;
    data.setText(QStringLiteral("x"));
    const QPoint inside(50, 50);
    // Both copy and move are offered, so the move found below is the view's own choice. The event
    // keeps only a pointer to the data, which must outlive it.
    QDragEnterEvent enter(inside, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, {});
    // Drag events go to the viewport, as in real use; the scroll area base class hands them on to
    // the view's handlers.
    QApplication::sendEvent(view.viewport(), &enter);
    EXPECT_TRUE(view.shouldDrawBorder());
    EXPECT_EQ(enter.dropAction(), Qt::MoveAction);
    EXPECT_TRUE(enter.isAccepted());
    QDragLeaveEvent leave;
    QApplication::sendEvent(view.viewport(), &leave);
    EXPECT_FALSE(view.shouldDrawBorder());

    model.appendRow(new QStandardItem(QStringLiteral("Photo")));
    EXPECT_NE(view.viewport()->grab().toImage().pixel(100, 75), placeholder);
}

TEST(ShadowedScrollView, WhitePageWithAShadowBelow)
{
    QVShadowedScrollView view;
    view.setPalette(testPalette(false));
    view.setAutoFillBackground(true);
    view.resize(200, 160);
    // In a 200 by 160 view the margins are 10 left and right, 15 above and 25 below. The page's
    // last line is y = 134, so y = 137 below falls in the bottom margin and y = 5 in the top one.
    EXPECT_EQ(QVShadowedScrollView::pageRect(view.size()), QRect(10, 15, 180, 120));
    const QImage image = view.grab().toImage();
    EXPECT_EQ(image.pixelColor(100, 70), QColor(Qt::white));
    const QColor window = testPalette(false).color(QPalette::Window);
    EXPECT_LT(image.pixelColor(100, 137).lightness(), window.lightness()); // the shadow
    EXPECT_EQ(image.pixelColor(100, 5), window);                           // none above
    qvtest::saveScreenshot(image, QStringLiteral("widgets-shadowed-page"));
}

TEST(ScrollViews, WheelTurnsGoOnToTheViewAround)
{
    qvtest::ExpectWarning offscreen{QStringLiteral("This plugin does not support")};
    struct Case
    {
        const char* name;
        bool noScroll;
        QPoint angle;
        // Scrolling and passing on are separate answers: a full notch both moves the second kind
        // of area and goes on to the parent, while a turn of 8, one degree, moves it and is kept.
        bool scrolls;
        bool passedOn;
    };
    const Case cases[] = {
        {"no scroll, vertical", true, {0, -120}, false, true},
        {"no vertical scroll, vertical", false, {0, -120}, true, true},
        {"no vertical scroll, tiny", false, {0, -8}, true, false},
    };
    for (const Case& c : cases) {
        QWidget page;
        auto* layout = new QVBoxLayout(&page);
        // The cast gives both branches of the conditional one common pointer type.
        QScrollArea* area = c.noScroll ? static_cast<QScrollArea*>(new QVNoScrollScrollView)
                                       : new QVNoVerticalScrollScrollView;
        auto* content = new QWidget;
        // At 2000 pixels high in a 200-pixel page the content always leaves room to scroll, so a
        // scroll bar still at 0 means the turn was not used.
        content->setMinimumSize(100, 2000);
        area->setWidget(content);
        layout->addWidget(area);
        page.resize(200, 200);
        // Showing the page activates the layout, which gives the scroll bar its range before the
        // wheel event arrives.
        page.show();
        EXPECT_EQ(sendWheel(area->viewport(), c.angle), c.passedOn) << c.name;
        EXPECT_EQ(area->verticalScrollBar()->value() > 0, c.scrolls) << c.name;
    }
}
