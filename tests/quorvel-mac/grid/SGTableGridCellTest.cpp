/*
 * Checks the cell classes one at a time, without a grid: their geometry, hit testing, tracking and
 * drawing. Rectangles are compared with exact numbers, and drawing is checked by painting into an
 * image and reading single pixels or comparing whole pictures. Cells are given their frame with
 * each call, so the same cell can be tried at different places. Most calls pass no view; the dark
 * palette test passes one because the cell takes its colours from there.
 */
#include "grid/SGButtonCell.h"
#include "grid/SGGroupSummaryCell.h"
#include "grid/SGImageCell.h"
#include "grid/SGLevelIndicatorCell.h"
#include "grid/SGPopupButtonCell.h"
#include "grid/SGTableGridCell.h"

#include <gtest/gtest.h>

#include <QtGui/QPainter>
#include <QtWidgets/QWidget>

#include <algorithm>

namespace {

// A new QImage has undefined contents. The white fill makes pixels that a cell leaves alone
// predictable.
QImage canvas(int w, int h)
{
    QImage image(w, h, QImage::Format_ARGB32);
    image.fill(Qt::white);
    return image;
}

} // namespace

TEST(SGTableGridCellTest, AccessoryImageNarrowsTheTextAndIsHitExactly)
{
    SGTableGridCell cell;
    const QRectF frame(10, 20, 100, 20);
    // The text is inset by 4 on both sides and moved down by 1: 10 + 4 = 14, 100 - 8 = 92. The
    // height stays 20.
    EXPECT_EQ(cell.textFrame(frame), QRectF(14, 21, 92, 20));
    QImage accessory(16, 16, QImage::Format_ARGB32);
    accessory.fill(Qt::red);
    cell.setAccessoryButtonImage(accessory);
    // The button takes 18 more from the width, 92 - 18 = 74, which is 16 for the image and 2
    // between it and the text.
    EXPECT_EQ(cell.textFrame(frame), QRectF(14, 21, 74, 20));
    cell.setIsGroupRow(true);
    // A group row sets its text 2 higher, at 19 instead of 21.
    EXPECT_EQ(cell.textFrame(frame).top(), 19);

    const QRectF button = SGTableGridCell::accessoryRect(frame);
    EXPECT_EQ(button, QRectF(90, 21, 16, 16));
    // Left and top edges belong to the button, right and bottom edges do not: x from 90 up to but
    // not including 106, y from 21 up to but not including 37. The image cell must agree with the
    // text cell at each point.
    struct Case { QPointF point; int hit; };
    for (const Case& c : {Case{{90, 21}, 1}, Case{{105.9, 36.9}, 1}, Case{{89, 25}, 0},
                          Case{{106, 25}, 0}, Case{{95, 20}, 0}, Case{{95, 37}, 0}}) {
        SCOPED_TRACE(testing::Message() << c.point.x() << "," << c.point.y());
        EXPECT_EQ(cell.hitTest(c.point, frame, nullptr), c.hit);
        SGImageCell image;
        image.setAccessoryButtonImage(accessory);
        EXPECT_EQ(image.hitTest(c.point, frame, nullptr), c.hit);
    }
}

TEST(SGTableGridCellTest, CellsDrawTheirOwnRightAndBottomLines)
{
    QImage image = canvas(60, 40);
    QPainter painter(&image);
    SGTableGridCell cell(QStringLiteral("x"));
    cell.setBorderColour(Qt::blue);
    cell.drawWithFrame(&painter, QRectF(0, 0, 30, 20), nullptr, Qt::white, Qt::black);

    SGGroupSummaryCell summary;
    summary.setBorderColour(Qt::red);
    // The first summary cell is at the bottom left and is not the last column, the second is
    // beside it and is. Pixels 29 and 59 are the right edges of the two.
    summary.setIsLastColumn(false);
    summary.drawWithFrame(&painter, QRectF(0, 20, 30, 20), nullptr, Qt::white, Qt::black);
    summary.setIsLastColumn(true);
    summary.drawWithFrame(&painter, QRectF(30, 20, 30, 20), nullptr, Qt::white, Qt::black);
    painter.end();

    // The lines are inside the frame: a cell 30 wide and 20 high has them at x = 29 and y = 19.
    EXPECT_EQ(image.pixelColor(29, 5), QColor(Qt::blue));
    EXPECT_EQ(image.pixelColor(5, 19), QColor(Qt::blue));
    // A summary row is one band: a bottom line, a right line only after the last column.
    EXPECT_EQ(image.pixelColor(5, 39), QColor(Qt::red));
    EXPECT_EQ(image.pixelColor(29, 25), QColor(Qt::white));
    EXPECT_EQ(image.pixelColor(59, 25), QColor(Qt::red));
}

TEST(SGTableGridCellTest, CheckBoxIsCentredAndHitOnlyInside)
{
    const QRectF frame(0, 0, 80, 30);
    // Centred on both axes: (80 - 16) / 2 = 32 and (30 - 16) / 2 = 7. The bottom edge, 7 + 16 =
    // 23, is already outside, as the last hit test shows.
    EXPECT_EQ(SGButtonCell::centeredButtonRectInCellFrame(frame), QRectF(32, 7, 16, 16));
    SGButtonCell cell;
    EXPECT_TRUE(cell.editOnFirstClick());
    EXPECT_EQ(cell.hitTest({40, 15}, frame, nullptr), 1);
    EXPECT_EQ(cell.hitTest({31, 15}, frame, nullptr), 0);
    EXPECT_EQ(cell.hitTest({40, 23}, frame, nullptr), 0);

    QImage on = canvas(80, 30), off = canvas(80, 30);
    // Each round has its own painter, which is finished before the images are compared.
    for (bool checked : {true, false}) {
        QPainter painter(checked ? &on : &off);
        cell.setObjectValue(checked);
        cell.drawWithFrame(&painter, frame, nullptr, Qt::white);
    }
    EXPECT_NE(on, off);
}

TEST(SGTableGridCellTest, AnEmptyCheckBoxShowsOnADarkCell)
{
    QPalette dark;
    dark.setColor(QPalette::Window, QColor(40, 42, 46));
    dark.setColor(QPalette::Base, QColor(30, 32, 35));
    dark.setColor(QPalette::Text, QColor(230, 230, 230));
    dark.setColor(QPalette::WindowText, QColor(230, 230, 230));
    // The widget is never shown. It only carries the palette to the cell.
    QWidget view;
    view.setPalette(dark);
    const QRectF frame(0, 0, 80, 30);
    QImage image(80, 30, QImage::Format_ARGB32);
    image.fill(dark.color(QPalette::Base));
    {
        QPainter painter(&image);
        SGButtonCell cell;
        cell.setObjectValue(false);
        cell.drawWithFrame(&painter, frame, &view, dark.color(QPalette::Base));
    }
    // The box's edge stands out from the cell.
    int strongest = 0;
    // Walks along the pixel row just below the top of the box and keeps the largest gain in
    // brightness over the ground. The ground has a grey value of about 31, so some pixel must be
    // above 91.
    const QRect box = SGButtonCell::centeredButtonRectInCellFrame(frame).toAlignedRect();
    for (int x = box.left(); x <= box.right(); ++x)
        strongest = std::max(strongest, qGray(image.pixel(x, box.top() + 1)) -
                                            qGray(dark.color(QPalette::Base).rgb()));
    EXPECT_GT(strongest, 60);
}

TEST(SGTableGridCellTest, RatingFollowsThePointerInBothDirections)
{
    SGLevelIndicatorCell cell(SGLevelIndicatorCell::Style::Rating);
    EXPECT_FALSE(cell.editOnFirstClick());
    QVariantList sent;
    cell.setAction([&](const QVariant& v) { sent.append(v); });
    const QRectF frame(0, 0, 100, 20);
    const QRectF marks = cell.drawingRectForBounds(frame); // five 13-point marks from x = 4
    ASSERT_EQ(marks.left(), 4);
    ASSERT_EQ(marks.width(), 65);
    EXPECT_TRUE(cell.startTrackingAt({marks.left() + 13 * 2 + 0.5, 10}, nullptr, frame));

    // Each mark is 13 wide and a started mark counts in full: 26.5 / 13 is just over 2 and gives
    // 3, while exactly 26 gives 2. Right to left, the distance is measured from the right edge, so
    // 0.5 inside it gives 1. Positions beyond the ends are held to 0 and 5.
    struct Case { double x; Qt::LayoutDirection direction; double value; };
    const Case cases[] = {
        {marks.left() + 26.5, Qt::LeftToRight, 3}, // just past the second mark rounds up
        {marks.left() + 26.0, Qt::LeftToRight, 2},
        {500, Qt::LeftToRight, 5},
        {-50, Qt::LeftToRight, 0},
        {marks.right() - 0.5, Qt::RightToLeft, 1},
        {-50, Qt::RightToLeft, 5},
        {500, Qt::RightToLeft, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << " " << int(c.direction));
        cell.setWritingDirection(c.direction);
        // No frame is passed here, so the one given to startTrackingAt still applies. The action
        // reports the value while the pointer moves, without waiting for its release.
        cell.continueTracking({}, {c.x, 10}, nullptr);
        EXPECT_EQ(cell.objectValue().toDouble(), c.value);
        EXPECT_EQ(sent.last().toDouble(), c.value);
    }
    cell.setEditable(false);
    EXPECT_FALSE(cell.startTrackingAt({10, 10}, nullptr, frame));
}

TEST(SGTableGridCellTest, PopupCellFindsItemsAndKeepsTheArrowClear)
{
    SGPopupButtonCell cell;
    cell.setItems({"Red", "Green", "Blue"});
    EXPECT_EQ(cell.indexOfItemWithTitle("Green"), 1);
    // Titles are matched with case, and -1 means not found.
    EXPECT_EQ(cell.indexOfItemWithTitle("green"), -1);
    const QRectF frame(0, 0, 100, 20);
    EXPECT_EQ(SGPopupButtonCell::arrowRect(frame), QRectF(87, 4, 7, 11));
    // The title's area ends where the arrow begins, at x = 87, so a long title cannot run under
    // it.
    EXPECT_LE(SGPopupButtonCell::interiorRect(frame).right(), 87);
}

TEST(SGTableGridCellTest, ImageCellDrawsOnlyImages)
{
    // The name of an image file is still a string, and a null image has nothing to draw, so
    // neither counts.
    EXPECT_FALSE(SGImageCell::isImageValue(QStringLiteral("photo.jpg")));
    EXPECT_FALSE(SGImageCell::isImageValue(QImage()));
    QImage photo(40, 40, QImage::Format_ARGB32);
    photo.fill(Qt::green);
    EXPECT_TRUE(SGImageCell::isImageValue(photo));
    SGImageCell cell;
    cell.setObjectValue(photo);
    QImage image = canvas(100, 30);
    QPainter painter(&image);
    cell.drawWithFrame(&painter, QRectF(0, 0, 100, 30), nullptr, Qt::white);
    painter.end();
    // Scaled into (0, 1, 82, 27), centred.
    EXPECT_EQ(image.pixelColor(41, 14), QColor(Qt::green));
    // The square photo becomes 27 by 27 in an area 82 wide and covers about x = 27 to 54. The
    // point at 41 is in it and the point at 5 is beside it.
    EXPECT_EQ(image.pixelColor(5, 14), QColor(Qt::white));
}

TEST(SGTableGridCellTest, ALongValueIsDrawnAsItsStartElided)
{
    // What a cell shows of a text too wide for it is the same whatever follows the part that
    // could fill it: a value of megabytes draws as one of a few hundred characters does, with
    // the ellipsis where the cell ends.
    const auto draw = [](const QString& text) {
        QImage image = canvas(120, 20);
        QPainter painter(&image);
        SGTableGridCell cell(text);
        cell.drawWithFrame(&painter, QRectF(0, 0, 120, 20), nullptr, Qt::white, Qt::black);
        painter.end();
        return image;
    };
    // 300 characters are already far too wide for 120 points, so whatever follows must not change
    // a pixel, be it one endless word or many lines.
    const QString start = QStringLiteral("word ").repeated(60);
    const QImage shortOne = draw(start);
    for (const QString& tail : {QString(1000000, QLatin1Char('x')), QStringLiteral("line\n").repeated(100000)})
        EXPECT_EQ(draw(start + tail), shortOne);
    // A text that fits is drawn whole, no ellipsis.
    EXPECT_NE(draw(QStringLiteral("ab")), draw(QStringLiteral("ab") + QChar(0x2026)));
}
