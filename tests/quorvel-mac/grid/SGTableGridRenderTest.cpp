// Headless pictures of the grid, checked by probing pixels; the PNGs are kept for a look
// (in $QV_TEST_PNG_DIR, else the temporary folder).

#include "GridTestSupport.h"

#include "grid/SGGroupSummaryCell.h"
#include "grid/SGTableGridContentView.h"
#include "grid/SGTableGridResources.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QtCore/QDir>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QVBoxLayout>

using namespace gridtest;

namespace {

// The name comes without an extension. The folder is made here, since QImage::save() does not
// create missing folders and the tests assert that saving succeeds.
QString pngPathSGTableGridRender(const QString& name)
{
    QString dir = qEnvironmentVariable("QV_TEST_PNG_DIR");
    // An unset variable and one set to nothing both read as an empty string, so both end in the
    // temporary folder.
    if (dir.isEmpty())
        dir = QDir::temp().filePath(QStringLiteral("quorvel-grid-tests"));
    QDir().mkpath(dir);
    return QDir(dir).filePath(name + QStringLiteral(".png"));
}

// Pixels in `rect` that are much darker than the background: text.
int inkPixels(const QImage& image, const QRect& area)
{
    // QImage::pixel() needs coordinates inside the image, so the area is clipped first. An area
    // wholly outside leaves an empty rectangle whose bottom lies above its top; the loops then do
    // not run and the result is 0.
    const QRect rect = area & image.rect();
    int count = 0;
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x)
            if (qGray(image.pixel(x, y)) < 110)
                ++count;
    return count;
}

// Forty rows by eight columns with headings at rows 0 and 6, so rows 1 to 5 and 7 onwards hold
// ordinary cells or summaries. The tests below pick their probe rows to suit these positions.
class GroupedSource : public TableDataSource
{
public:
    GroupedSource() : TableDataSource(40, 8)
    {
        operations |= IsGroupRow | GroupSummaryValue | GroupSummaryCell | FrozenBackgroundColour;
        headings = {0, 6};
        frozenColour = QColor(225, 235, 250);
    }
    QVariant objectValueForColumn(SGTableGrid* g, qsizetype column, qsizetype row) override
    {
        // Each column of a heading row answers with the same title, counted from one: row 6 gives
        // "Group starting at row 7".
        if (headings.contains(row))
            return QStringLiteral("Group starting at row %1").arg(row + 1);
        return TableDataSource::objectValueForColumn(g, column, row);
    }
    std::shared_ptr<SGTableGridCell> groupSummaryCellForColumn(SGTableGrid*, qsizetype,
                                                               qsizetype) override
    {
        return summaryCell;
    }
    // One cell object is shared by all the summary positions, whichever row and column is asked
    // for.
    std::shared_ptr<SGTableGridCell> summaryCell = std::make_shared<SGGroupSummaryCell>();
};

// Members are built in the order written, so the pinned locale and the expected warning are in
// place before the window and grid exist. The grid is a child of the window, which deletes it; the
// raw pointer here owns nothing.
struct RenderFixture : testing::Test
{
    qvtest::PinnedLocale locale;
    // The offscreen platform cannot pass size hints on to a window.
    qvtest::ExpectWarning sizeHints{QStringLiteral("propagateSizeHints")};
    QWidget window;
    SGTableGrid* grid = new SGTableGrid(&window);
    std::shared_ptr<GroupedSource> source = std::make_shared<GroupedSource>();

    void SetUp() override
    {
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(grid);
        window.resize(560, 300);
        // Source and frozen columns are set before the reload, so that it already sees both.
        // Columns 0 and 1 are frozen and column 2 is the first that scrolls.
        grid->setDataSource(source);
        grid->setFreezeColumns(true);
        grid->setNumberOfFrozenColumns(2);
        grid->reloadData();
        window.show();
        QApplication::setActiveWindow(&window);
        grid->setFocus();
        // Activation and focus settle through the event loop, so this polls instead of checking
        // once. The fill handle test depends on the grid being active from here on.
        QTRY_VERIFY(grid->isActive());
    }

    // The content view's pixel for a point in content coordinates.
    QPoint viewPoint(SGTableGridContentView* view, const QPointF& content)
    {
        // Uses the view's offset at the time of the call, not the one a picture was taken with.
        // With the grid scrolled by 90, content x 400 lands on pixel 310.
        return (content - view->offset()).toPoint();
    }
};

} // namespace

TEST_F(RenderFixture, GroupRowsFrozenBandAndSelection)
{
    grid->setSelectedColumnIndexes(qv::IndexSet(3));
    // A range is a start and a length: rows 2, 3 and 4 are selected, which leaves row 5 as the
    // first unselected one for the comparison below.
    grid->setSelectedRowIndexes(qv::IndexSet::withRange(2, 3));
    grid->setContentOffset(QPointF(90, 0)); // column 2 partly under the frozen band
    const QImage picture = window.grab().toImage();
    ASSERT_TRUE(picture.save(pngPathSGTableGridRender(QStringLiteral("grid-light"))));

    const auto& geometry = grid->geometryModel();
    SGTableGridContentView* content = grid->contentView();
    SGTableGridContentView* frozen = grid->frozenContentView();
    // Both pictures are taken while the grid is scrolled by 90; the probes into contentImage have
    // to allow for that shift.
    const QImage contentImage = content->grab().toImage();
    const QImage frozenImage = frozen->grab().toImage();

    // The frozen columns are empty in the scrolling band and filled in the frozen view.
    grid->setContentOffset(QPointF(0, 0));
    // At offset zero content coordinates and pixels agree, so the cell's frame can be used on the
    // picture as it is.
    const QImage unscrolled = content->grab().toImage();
    const QRect frozenCell =
        geometry.frameOfCell(0, 2).adjusted(1, 1, -2, -2).toAlignedRect();
    EXPECT_EQ(inkPixels(unscrolled, frozenCell), 0);
    EXPECT_EQ(unscrolled.pixelColor(frozenCell.center()), source->frozenColour);
    EXPECT_GT(inkPixels(frozenImage, frozenCell), 0);
    // viewPoint() reads the live offset, so the scrolling must be back at 90 before contentImage
    // is probed again. Otherwise each probe would land 90 pixels too far right.
    grid->setContentOffset(QPointF(90, 0));

    // The selection is tinted with the highlight at one fifth over the cells.
    const QRectF selected = geometry.frameOfCell(3, 3);
    // The probe needs plain background, so it sits close to the top right corner and not in the
    // middle, where text could be hit.
    const QPoint probe = viewPoint(content, QPointF(selected.right() - 4, selected.top() + 3));
    const QColor base = content->palette().color(QPalette::Base);
    const QColor highlight = content->palette().color(QPalette::Active, QPalette::Highlight);
    const QColor tinted = contentImage.pixelColor(probe);
    // One fifth highlight over four fifths base: a base red of 255 and a highlight red of 0 should
    // give 204. The margin of 3 takes up rounding in the blending.
    EXPECT_NEAR(tinted.red(), base.red() * 0.8 + highlight.red() * 0.2, 3);
    EXPECT_NEAR(tinted.blue(), base.blue() * 0.8 + highlight.blue() * 0.2, 3);
    const QRectF unselected = geometry.frameOfCell(5, 3);
    EXPECT_EQ(contentImage.pixelColor(
                  viewPoint(content, QPointF(unselected.right() - 4, unselected.top() + 3))),
              base);

    // A heading row runs across the grid in the window colour, its title in bold.
    const QRectF heading = geometry.rectOfRow(6);
    EXPECT_EQ(contentImage.pixelColor(viewPoint(content, QPointF(400, heading.top() + 3))),
              content->palette().color(QPalette::Window));
    EXPECT_GT(inkPixels(frozenImage, heading.toAlignedRect().adjusted(0, 0, -1, -1)), 20);
}

TEST_F(RenderFixture, HeadingTitlesStayInViewWhenScrolledRight)
{
    // Without frozen columns nothing else shows a heading's title once its first column has
    // scrolled out of view.
    grid->setNumberOfFrozenColumns(0);
    grid->setFreezeColumns(false);
    // The narrow window makes room to scroll by 250, which takes the first four columns, 240 wide
    // together at the default 60, wholly out of view.
    window.resize(300, 300);
    grid->reloadData();
    SGTableGridContentView* content = grid->contentView();
    const QRectF heading = grid->geometryModel().rectOfRow(6);
    for (const double x : {0.0, 250.0}) {
        grid->setContentOffset(QPointF(x, 0));
        // Scrolling may be limited by the content's width. If the offset were not reached, the
        // check below would pass for a position other than the one meant.
        ASSERT_EQ(content->offset().x(), x);
        const QImage image = content->grab().toImage();
        // Scrolled by 250, the band starts at a negative x, and inkPixels() clips it to the
        // picture. A row of pixels at the top and two at the bottom are left out, so lines along
        // the row's edges do not count as text.
        const QRect band = content->mapFromContent(heading).toAlignedRect().adjusted(0, 1, 0, -2);
        EXPECT_GT(inkPixels(image, band), 20) << "scrolled by " << x;
    }
}

TEST_F(RenderFixture, FillHandleOnlyForOneSelectedColumnWhileActive)
{
    SGTableGridContentView* content = grid->contentView();
    content->setShouldDrawFillPart(2);
    grid->setSelectedColumnIndexes(qv::IndexSet(4));
    grid->setSelectedRowIndexes(qv::IndexSet::withRange(2, 2));
    // The grab comes before grabHandleRect() is read, here and below, so that the rectangle
    // belongs to the state just painted.
    QImage image = content->grab().toImage();
    const QRectF handle = content->grabHandleRect();
    ASSERT_FALSE(handle.isNull());
    const QRectF selection = content->selectionRect();
    // The handle sits half a point left of the middle and its centre 1.5 above the bottom edge. A
    // selection from 240 to 300 across would put the centre at 269.5.
    EXPECT_NEAR(handle.center().x(), selection.center().x() - 0.5, 0.01);
    EXPECT_NEAR(handle.center().y(), selection.bottom() - 1.5, 0.01);
    const QColor fill = SGTableGridResources::fillHandleFillColour(content->palette());
    const QColor centre = image.pixelColor(handle.center().toPoint());
    EXPECT_NEAR(centre.red(), fill.red(), 20);
    EXPECT_NEAR(centre.green(), fill.green(), 20);
    EXPECT_NEAR(centre.blue(), fill.blue(), 40);
    ASSERT_TRUE(window.grab().toImage().save(pngPathSGTableGridRender(QStringLiteral("grid-fill-handle"))));

    // Two columns: no handle, and nothing yellow where it was.
    const QPoint where = handle.center().toPoint();
    grid->setSelectedColumnIndexes(qv::IndexSet({4, 5}));
    image = content->grab().toImage();
    EXPECT_TRUE(content->grabHandleRect().isNull());
    // The difference must exceed 60, more than the 40 allowed for blue above, so no pixel could
    // pass both as handle and as cell.
    EXPECT_GT(std::abs(image.pixelColor(where).blue() - fill.blue()), 60);

    // Inactive: none either.
    grid->setSelectedColumnIndexes(qv::IndexSet(4));
    grid->clearFocus();
    QTRY_VERIFY(!grid->isActive());
    content->grab();
    EXPECT_TRUE(content->grabHandleRect().isNull());
}

TEST_F(RenderFixture, DarkPalette)
{
    QPalette dark;
    dark.setColor(QPalette::Window, QColor(45, 45, 45));
    dark.setColor(QPalette::WindowText, QColor(230, 230, 230));
    dark.setColor(QPalette::Base, QColor(30, 30, 30));
    dark.setColor(QPalette::Text, QColor(230, 230, 230));
    dark.setColor(QPalette::Highlight, QColor(40, 110, 220));
    // Set on the window, the palette reaches the grid and its views by inheritance from parent to
    // child.
    window.setPalette(dark);
    // The frozen columns' colour comes from the data source and not from the palette, so it has to
    // be darkened separately.
    source->frozenColour = QColor(40, 50, 70);
    grid->setSelectedColumnIndexes(qv::IndexSet(3));
    grid->setSelectedRowIndexes(qv::IndexSet::withRange(2, 2));
    const QImage picture = window.grab().toImage();
    ASSERT_TRUE(picture.save(pngPathSGTableGridRender(QStringLiteral("grid-dark"))));
    // Text on a dark cell is light.
    SGTableGridContentView* content = grid->contentView();
    // Column 4, row 8 is neither frozen, selected nor a heading. Nothing has scrolled, so its
    // frame is also its place in the picture.
    const QRect cell = grid->geometryModel().frameOfCell(4, 8).toAlignedRect();
    const QImage image = content->grab().toImage();
    // The base has a grey value of 30 and the text 230, so only text pixels can pass 150. The
    // loops keep clear of the cell's edges.
    int light = 0;
    for (int y = cell.top() + 2; y < cell.bottom() - 2; ++y)
        for (int x = cell.left() + 2; x < cell.right() - 2; ++x)
            if (qGray(image.pixel(x, y)) > 150)
                ++light;
    EXPECT_GT(light, 5);
}
