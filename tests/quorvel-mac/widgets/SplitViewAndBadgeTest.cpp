// The split view's guards, divider keys and drag callback; pictures of the five badge looks.
#include "widgets/QVBadgeButtonCell.h"
#include "Screenshots.h"
#include "widgets/QVSplitView.h"
#include "widgets/QVTabBar.h"

#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtGui/QPalette>
#include <QtTest/QTest>
#include <QtWidgets/QLabel>

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

// Drives a splitter, a badge painter and a tab bar through their public calls and simulated mouse
// input, then reads back positions, return values or painted pixels. The splitter tests fill the
// widget with labels, size and show it, and only then move dividers, so the positions come from a
// real layout. The badge test asks which look applies to a set of inputs and paints a badge from
// the same inputs into one shared sheet. The tab bar test compares sizes and colours in grabbed
// pictures.
TEST(SplitView, IgnoresNonsensePositionsAndReadsKeys)
{
    qvtest::ExpectWarning offscreen{QStringLiteral("This plugin does not support")};
    QVSplitView split;
    split.addWidget(new QLabel(QStringLiteral("left")));
    split.addWidget(new QLabel(QStringLiteral("middle")));
    split.addWidget(new QLabel(QStringLiteral("right")));
    split.resize(600, 200);
    split.show();
    split.setPosition(150, 0);
    // The divider may settle up to a pixel away from the 150 asked for, so the position it really
    // reached becomes the reference for the exact comparisons below.
    const double placed = split.positionForDividerAtIndex(0);
    EXPECT_NEAR(placed, 150, 1);

    // Each value is bad in its own way: a negative one; NaN, which compares false with everything
    // and so slips past a check such as position < 0; and 2 to the power of 63, one more than a
    // signed 64-bit integer can hold. Converting the last two to an integer is undefined in C++,
    // so they must be turned away before any cast.
    const double bad[] = {-1, std::nan(""), 9223372036854775808.0};
    for (double position : bad) {
        split.setPosition(position, 0);
        EXPECT_EQ(split.positionForDividerAtIndex(0), placed) << position;
    }
    // The position is a good one here, so only the divider index can be the reason for leaving the
    // layout alone.
    split.setPosition(100, -1);
    EXPECT_EQ(split.positionForDividerAtIndex(0), placed);

    EXPECT_EQ(split.valueForKey(QStringLiteral("dividerPosition0")).toDouble(),
              float(split.positionForDividerAtIndex(0)));
    EXPECT_EQ(split.valueForKey(QStringLiteral("dividerPosition1")).toDouble(),
              float(split.positionForDividerAtIndex(1)));
    EXPECT_FALSE(split.valueForKey(QStringLiteral("somethingElse")).isValid());
    EXPECT_FALSE(split.setValueForKey(200, QStringLiteral("somethingElse")));
    EXPECT_FALSE(split.setValueForKey(QStringLiteral("wide"), QStringLiteral("dividerPosition0")));
    EXPECT_TRUE(split.setValueForKey(250.0, QStringLiteral("dividerPosition0")));
    EXPECT_NEAR(split.positionForDividerAtIndex(0), 250, 1);
}

TEST(SplitView, DragCallbackRunsOnlyWhenTheUserLetsGo)
{
    qvtest::ExpectWarning offscreen{QStringLiteral("This plugin does not support")};
    QVSplitView split;
    split.addWidget(new QLabel(QStringLiteral("left")));
    split.addWidget(new QLabel(QStringLiteral("right")));
    split.resize(400, 100);
    split.show();
    int finished = 0;
    split.dividerLineDidFinishDragging = [&] { ++finished; };
    split.setPosition(120, 0);
    EXPECT_EQ(finished, 0);
    // Qt keeps handle 0 hidden, so handle 1 is the one between the two labels, the divider that
    // setPosition knows as index 0.
    QSplitterHandle* handle = split.handle(1);
    const QPoint centre = handle->rect().center();
    QTest::mousePress(handle, Qt::LeftButton, {}, centre);
    QTest::mouseMove(handle, centre + QPoint(30, 0));
    EXPECT_EQ(finished, 0);
    QTest::mouseRelease(handle, Qt::LeftButton, {}, centre + QPoint(30, 0));
    EXPECT_EQ(finished, 1);
}

TEST(BadgeButtonCell, FiveLooks)
{
    QPalette light;
    light.setColor(QPalette::Window, QColor(236, 236, 236));
    light.setColor(QPalette::Highlight, QColor(45, 110, 210));
    QPalette dark = light;
    dark.setColor(QPalette::Window, QColor(40, 42, 46));
    struct Case
    {
        bool darkTheme;
        int style;
        const QPalette* palette;
        QVBadgeButtonCell::Case expected;
    };
    // The dark theme rows use the light palette, so the flag alone has to give the dark looks. The
    // last two rows differ only in the palette's window colour: 40, 42, 46 gives the look for a
    // dark palette and 236, 236, 236 the plain one.
    const Case cases[] = {
        {true, 1, &light, QVBadgeButtonCell::Case::DarkSelected},
        {true, 0, &light, QVBadgeButtonCell::Case::DarkNormal},
        {false, 1, &light, QVBadgeButtonCell::Case::LightSelected},
        {false, 0, &dark, QVBadgeButtonCell::Case::LightNormalOnDarkPalette},
        {false, 0, &light, QVBadgeButtonCell::Case::LightNormal},
    };
    QImage sheet(60 * 5, 30, QImage::Format_ARGB32_Premultiplied);
    sheet.fill(QColor(200, 200, 200));
    QPainter painter(&sheet);
    int x = 0;
    for (const Case& c : cases) {
        EXPECT_EQ(QVBadgeButtonCell::caseFor(c.darkTheme, c.style, *c.palette), c.expected);
        QVBadgeButtonCell badge;
        badge.setIsDarkTheme(c.darkTheme);
        badge.setBackgroundStyle(c.style);
        painter.fillRect(QRect(x, 0, 60, 30), c.palette->color(QPalette::Window));
        badge.draw(&painter, QRectF(x + 10, 6, 36, 18), QStringLiteral("12"), *c.palette);
        x += 60;
    }
    painter.end();
    qvtest::saveScreenshot(sheet, QStringLiteral("widgets-badges"));
}

TEST(TabBar, Pictures)
{
    qvtest::ExpectWarning offscreen{QStringLiteral("This plugin does not support")};
    QVTabBar bar;
    for (const char* title : {"Default Layout", "Contacts", "Invoices", "A very long layout name"})
        bar.addTabWithIdentifier(QString::fromLatin1(title), QString::fromLatin1(title));
    bar.setCurrentIndex(1);
    bar.resize(700, bar.sizeHint().height());
    bar.show();
    // The pointer rests on tab 2, which may change how that tab is painted, so the colour
    // comparison below uses tabs 1 and 3.
    QTest::mouseMove(&bar, bar.tabRect(2).center());
    const QImage picture = bar.grab().toImage();
    qvtest::saveScreenshot(picture, QStringLiteral("widgets-tabbar"));
    EXPECT_EQ(picture.size(), bar.size() * picture.devicePixelRatio());
    // The current tab stands out from the others: their middles differ in colour.
    auto middleOf = [&](const QImage& image, int tab) {
        // The sample lies two points below the tab's top edge, away from the letters of the title.
        // Pixels in the image count device pixels: at a ratio of 2, the point (50, 2) is read at
        // (100, 4).
        const QPoint at = QPoint(bar.tabRect(tab).center().x(), bar.tabRect(tab).top() + 2) * image.devicePixelRatio();
        return QColor(image.pixel(at));
    };
    EXPECT_NE(middleOf(picture, 1), middleOf(picture, 3));
    bar.resize(260, bar.height()); // the tabs overflow
    const QImage overflow = bar.grab().toImage();
    qvtest::saveScreenshot(overflow, QStringLiteral("widgets-tabbar-overflow"));
    EXPECT_EQ(overflow.width(), 260 * overflow.devicePixelRatio());
    EXPECT_EQ(overflow.height(), picture.height());
    // The pointer leaves, so no later test finds a tab under it.
    QTest::mouseMove(&bar, QPoint(bar.width() + 400, bar.height() + 400));
}
