// Decorative views, the colour swatch cell, the double-click image and pinning to a parent.
#include "widgets/ColorCell.h"
#include "Screenshots.h"
#include "widgets/FitToParent.h"
#include "widgets/FormIconItem.h"
#include "widgets/QVDividerLine.h"
#include "widgets/QVDoubleClickImageView.h"
#include "widgets/QVGradientView.h"
#include "widgets/QVNoteView.h"
#include "widgets/QVShadowBox.h"

#include <QtCore/QMimeData>
#include <QtGui/QDropEvent>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>

#include <gtest/gtest.h>

// The side is the shorter edge less 3 on either side, centred in the cell. For 40 × 20 that is 20
// - 6 = 14, at x = (40 - 14) / 2 = 13 and y = 3. The second cell starts at (10, 10), so y = 10 +
// (40 - 14) / 2 = 23. A 4 × 4 cell would give 4 - 6 = -2, which counts as empty.
TEST(ColorCell, SwatchIsACentredSquare)
{
    EXPECT_EQ(ColorCell::swatchRect(QRectF(0, 0, 40, 20)), QRectF(13, 3, 14, 14));
    EXPECT_EQ(ColorCell::swatchRect(QRectF(10, 10, 20, 40)), QRectF(13, 23, 14, 14));
    EXPECT_TRUE(ColorCell::swatchRect(QRectF(0, 0, 4, 4)).isEmpty());

    // Without a colour the square is black inside its outline.
    QImage image(40, 20, QImage::Format_ARGB32);
    image.fill(Qt::white);
    {
        // The inner scope ends the painter before pixels are read, and before a second painter
        // opens on the same image.
        QPainter painter(&image);
        ColorCell::drawSwatch(&painter, QRectF(0, 0, 40, 20), QColor());
    }
    EXPECT_EQ(image.pixelColor(20, 10), QColor(Qt::black));
    // x = 2 lies left of the square, which starts at 13, so the white background must show
    // through.
    EXPECT_EQ(image.pixelColor(2, 10), QColor(Qt::white));
    {
        QPainter painter(&image);
        ColorCell::drawSwatch(&painter, QRectF(0, 0, 40, 20), QColor(Qt::red));
    }
    EXPECT_EQ(image.pixelColor(20, 10), QColor(Qt::red));
}

TEST(GradientView, DrawsItsBarAndBorders)
{
    QVGradientView bar;
    bar.resize(200, 24);
    // The start colour is the darker one, and the checks expect the lighter shade at the top, so
    // the gradient runs from the bottom upwards.
    bar.setStartColour(QColor(180, 180, 180));
    bar.setEndColour(QColor(240, 240, 240));
    const QImage plain = bar.grab().toImage();
    qvtest::saveScreenshot(plain, QStringLiteral("widgets-gradient"));
    // Lighter at the top, the border line at the bottom.
    EXPECT_GT(plain.pixelColor(100, 2).lightness(), plain.pixelColor(100, 20).lightness());
    // Row 23 is the last of the 24, where the bottom border is drawn.
    EXPECT_NE(plain.pixelColor(100, 23), plain.pixelColor(100, 22));

    bar.setShowBottomBorder(false);
    bar.setShowTopBorder(true);
    bar.setShowBottomShadow(true);
    const QImage shadowed = bar.grab().toImage();
    qvtest::saveScreenshot(shadowed, QStringLiteral("widgets-gradient-shadow"));
    // With the bottom border off and the shadow on, the last row comes out lighter than the one
    // above it.
    EXPECT_GT(shadowed.pixelColor(100, 23).lightness(), shadowed.pixelColor(100, 22).lightness());

    QVDividerLine line;
    line.resize(50, 1);
    EXPECT_EQ(line.grab().toImage().pixelColor(10, 0).rgb(), QColor(Qt::gray).rgb());
    // In the dark theme the expected colour is taken from the line itself, so this checks that the
    // drawing uses lineColour and not which colour that is.
    line.setIsDarkTheme(true);
    EXPECT_EQ(line.grab().toImage().pixelColor(10, 0).rgb(), line.lineColour().rgb());
}

TEST(DecorativeViews, ShadowAndNoteDrawWithoutTheirPictures)
{
    QVShadowBox shadow;
    shadow.resize(40, 20);
    const QImage s = shadow.grab().toImage();
    // The shadow is darkest along the top edge and fades towards the bottom row, 19.
    EXPECT_LT(s.pixelColor(20, 0).lightness(), s.pixelColor(20, 19).lightness());
    QVNoteView note;
    note.resize(120, 80);
    // Checks only that drawing yields a picture, not how the note looks.
    EXPECT_FALSE(note.grab().isNull());
}

TEST(DoubleClickImageView, ActsOnTheSecondClickOnly)
{
    QVDoubleClickImageView view;
    view.resize(40, 40);
    QSignalSpy spy(&view, &QVDoubleClickImageView::doubleClicked);
    QTest::mouseClick(&view, Qt::LeftButton);
    EXPECT_EQ(spy.count(), 0);
    QTest::mouseDClick(&view, Qt::LeftButton);
    EXPECT_EQ(spy.count(), 1);
}

TEST(QVDoubleClickImageView, TakesOneDroppedLocalFileOnlyWhenAsked)
{
    QVDoubleClickImageView view;
    QSignalSpy spy(&view, &QVDoubleClickImageView::fileDropped);
    // Sends the enter and the drop straight to the view and returns whether the enter was
    // accepted. The drop follows even a refused enter, so a spy count of 0 shows that neither
    // event led to a signal.
    const auto drop = [&view](const QList<QUrl>& urls) {
        QMimeData mime;
        mime.setUrls(urls);
        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&view, &enter);
        QDropEvent event(QPointF(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&view, &event);
        return enter.isAccepted();
    };
    const QUrl file = QUrl::fromLocalFile(QStringLiteral("/tmp/icon.png"));
    // File drops are off until asked for, so even a single local file is refused here.
    EXPECT_FALSE(drop({file}));
    EXPECT_EQ(spy.count(), 0);

    view.setAcceptsFileDrops(true);
    EXPECT_FALSE(drop({QUrl(QStringLiteral("https://example.com/a.png"))}));
    // Two URLs are refused even when they name the same file; the view does not reduce them to
    // one.
    EXPECT_FALSE(drop({file, file}));
    EXPECT_EQ(spy.count(), 0);
    EXPECT_TRUE(drop({file}));
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.at(0).at(0).toUrl(), file);
}

TEST(FitToParent, PinsEdgesAndLeavesNoMetricFree)
{
    // Marks an edge as unpinned. The margins run left, top, right, bottom.
    const double free = FitToParent::noMetric;
    struct Case
    {
        QMarginsF insets;
        QRectF expected; // in a 200 × 100 parent, child 50 × 20
    };
    // Two pinned edges set the size: 200 - 5 - 15 = 180 wide and 100 - 10 - 20 = 70 high. With the
    // right edge free the child keeps its width of 50. With left and top free it keeps its whole
    // size and is placed from the far corner, at x = 200 - 50 - 4 = 146 and y = 100 - 20 - 6 = 74.
    const Case cases[] = {
        {QMarginsF(0, 0, 0, 0), QRectF(0, 0, 200, 100)},
        {QMarginsF(5, 10, 15, 20), QRectF(5, 10, 180, 70)},
        {QMarginsF(5, 10, free, 20), QRectF(5, 10, 50, 70)},
        {QMarginsF(free, free, 4, 6), QRectF(146, 74, 50, 20)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FitToParent::frameInParent(QSizeF(200, 100), QSizeF(50, 20), c.insets),
                  c.expected);

    QWidget parent;
    parent.resize(200, 100);
    auto* child = new QWidget(&parent);
    child->resize(50, 20);
    // The result counts the pinned edges, here left, top and bottom.
    EXPECT_EQ(FitToParent::fitToParent(child, QMarginsF(5, 10, free, 20)), 3);
    EXPECT_EQ(child->geometry(), QRect(5, 10, 50, 70));
    parent.show(); // a hidden parent gets its resize only when shown
    parent.resize(300, 200);
    // The pins hold after the call: the height follows the parent, 200 - 10 - 20 = 170, while the
    // width stays 50 because the right edge is free.
    EXPECT_EQ(child->geometry(), QRect(5, 10, 50, 170));
    EXPECT_EQ(FitToParent::fitToParent(&parent), 0); // no parent
}

TEST(FormIconItem, BorderFollowsSelectionAndHighlight)
{
    FormIconItem item;
    QImage icon(16, 16, QImage::Format_ARGB32);
    icon.fill(Qt::red);
    item.setRepresentedObject(icon);
    EXPECT_EQ(item.borderColour(), QColor(Qt::white));
    // The highlight alone brings the selected border; the item has not been selected yet.
    item.setHighlightState(FormIconItem::HighlightForSelection);
    EXPECT_EQ(item.borderColour(), FormIconItem::selectedBorderColour());
    item.setHighlightState(FormIconItem::HighlightForDeselection); // left as it is
    EXPECT_EQ(item.borderColour(), FormIconItem::selectedBorderColour());
    // Ending the highlight returns to the colour for the item's own state, which is still
    // unselected.
    item.setHighlightState(FormIconItem::HighlightNone);
    EXPECT_EQ(item.borderColour(), QColor(Qt::white));
    item.setSelected(true);
    item.setHighlightState(FormIconItem::HighlightNone); // selection wins
    EXPECT_EQ(item.borderColour(), FormIconItem::selectedBorderColour());
    // Reuse drops the picture, so the next user of the item does not start with the old one.
    item.prepareForReuse();
    EXPECT_TRUE(item.representedObject().isNull());
}
