// The browse field's button and text room, and the search field's look.
#include "widgets/CCFBrowserTextField.h"
#include "widgets/ITSearchFieldCell.h"

#include "LogCapture.h"
#include "Screenshots.h"

#include <QtGui/QPainter>
#include <QtTest/QTest>
#include <QtWidgets/QLabel>
#include <QtWidgets/QVBoxLayout>

#include <gtest/gtest.h>

// Checks the browse field, a text field with a button inside its right edge, and the search field
// with its one-sided rounding. Geometry is tested first through static functions on a plain
// rectangle, then on live widgets that must agree with it. The last test draws both kinds of field
// in a light and a dark palette, looks for drawn pixels in each and saves the pictures.
TEST(BrowseField, ButtonSitsAtTheRightAndFollowsEditable)
{
    // In a 200 by 22 frame a 16-point image starts at 200 - 16 - 2 = 182, leaving 2 points at the
    // right. Exact centring would give y = 3; the button sits one point lower, at 4.
    EXPECT_EQ(CCFBrowserTextFieldCell::rectForBrowserFrame(QRectF(0, 0, 200, 22), QSizeF(16, 16)),
              QRectF(182, 4, 16, 16));
    // The text gives up only the image's width: 200 - 16 = 184.
    EXPECT_EQ(CCFBrowserTextFieldCell::titleRectForBounds(QRectF(0, 0, 200, 22), QSizeF(16, 16)),
              QRectF(0, 0, 184, 22));

    CCFBrowserTextField field;
    field.resize(200, 22);
    field.show(); // a hidden widget hears of its size when shown
    const QSizeF image = CCFBrowserTextFieldButton::browserImageSize();
    EXPECT_EQ(QRectF(field.button()->geometry()),
              CCFBrowserTextFieldCell::rectForBrowserFrame(QRectF(0, 0, 200, 22), image));
    // The live field keeps its text clear of the button by a right margin of the image's width,
    // matching the title rectangle above.
    EXPECT_EQ(field.textMargins().right(), int(image.width()));
    // Without a focus policy a click on the button leaves the keyboard focus where it was, so
    // typing can go on.
    EXPECT_EQ(field.button()->focusPolicy(), Qt::NoFocus);
    EXPECT_TRUE(field.button()->isEnabled());
    field.setEditable(false);
    EXPECT_FALSE(field.button()->isEnabled());
    EXPECT_TRUE(field.isReadOnly());
    field.setEditable(true);
    EXPECT_TRUE(field.button()->isEnabled());

    // Another child does not cover the button.
    auto* other = new QLabel(&field);
    other->show();
    // Qt draws siblings in the order of the child list, so the button has to move back to the end
    // when another child arrives, or that child would lie over it.
    EXPECT_EQ(field.children().last(), field.button());

    // Before an action is given the button only logs; afterwards it runs the action.
    {
        LogCapture log;
        field.button()->click();
        EXPECT_TRUE(log.contains(QStringLiteral("pushed")));
    }
    int runs = 0;
    field.setActionBlock([&] { ++runs; });
    field.button()->click();
    EXPECT_EQ(runs, 1);
}

TEST(SearchField, SquareLeftRoundRightWithThinOutline)
{
    const QPainterPath path = ITSearchFieldCell::backgroundPath(QRectF(0, 0, 200, 22));
    // The outline is inset by 1 point at the sides and 0.5 at top and bottom: 200 - 2 = 198 and 22
    // - 1 = 21.
    EXPECT_EQ(path.boundingRect(), QRectF(1, 0.5, 198, 21));
    // Square on the left: the corner points are inside; rounded on the right: they are not.
    EXPECT_TRUE(path.contains(QPointF(1.2, 0.7)));
    EXPECT_TRUE(path.contains(QPointF(1.2, 21.3)));
    // The path ends at x = 199, so 198.8 is as near the right edge as 1.2 is to the left one. The
    // same 0.2 inset is inside a square corner and outside a rounded one.
    EXPECT_FALSE(path.contains(QPointF(198.8, 0.7)));
    EXPECT_FALSE(path.contains(QPointF(198.8, 21.3)));
    EXPECT_DOUBLE_EQ(ITSearchFieldCell::kOutlineWidth, 0.5);

    ITSearchFieldCell field;
    field.setText(QStringLiteral("query"));
    EXPECT_TRUE(field.isClearButtonEnabled());
    // Running the search leaves the field empty, so a caller that needs the text has to take it
    // before or during the search.
    field.search();
    EXPECT_TRUE(field.text().isEmpty());
}

TEST(BrowseAndSearchField, Screenshot)
{
    for (const bool dark : {false, true}) {
        QWidget host;
        QPalette colours;
        if (dark) {
            colours.setColor(QPalette::Window, QColor(45, 45, 45));
            colours.setColor(QPalette::WindowText, Qt::white);
            colours.setColor(QPalette::Base, QColor(30, 30, 30));
            colours.setColor(QPalette::Text, Qt::white);
        }
        // The palette is set on the host alone; the fields added later take their colours from it
        // as its children.
        host.setPalette(colours);
        host.setAutoFillBackground(true);
        auto* layout = new QVBoxLayout(&host);
        auto* browse = new CCFBrowserTextField;
        browse->setText(QStringLiteral("~/Documents/Receipts"));
        auto* locked = new CCFBrowserTextField;
        locked->setText(QStringLiteral("Not editable"));
        locked->setEditable(false);
        auto* search = new ITSearchFieldCell;
        search->setPlaceholderText(QStringLiteral("Search"));
        auto* filled = new ITSearchFieldCell;
        filled->setText(QStringLiteral("invoice 2026"));
        layout->addWidget(browse);
        layout->addWidget(locked);
        layout->addWidget(search);
        layout->addWidget(filled);
        host.resize(260, 140);
        // The host is never shown. Grabbing it makes the layout place the fields, which is why
        // their geometry is read only after this line.
        const QImage picture = host.grab().toImage();
        EXPECT_EQ(picture.size(), host.size() * picture.devicePixelRatio());
        // The background is the palette's, light or dark, and every field draws over it.
        const QColor window = host.palette().color(QPalette::Window);
        // The pixel at (1, 1) falls in the layout's margin, where no field can cover the
        // background.
        EXPECT_EQ(QColor(picture.pixel(1, 1)), window) << dark;
        for (QWidget* field : std::initializer_list<QWidget*>{browse, locked, search, filled}) {
            // Widget geometry is in logical units and the picture in device pixels, so position
            // and size are scaled before pixels are read. On a ratio of 2 a field at x = 10 starts
            // at pixel 20.
            const QRect area(field->geometry().topLeft() * picture.devicePixelRatio(),
                             field->geometry().size() * picture.devicePixelRatio());
            // One pixel that differs from the background is enough, and both loops stop at it.
            bool drawn = false;
            for (int y = area.top(); y <= area.bottom() && !drawn; ++y)
                for (int x = area.left(); x <= area.right() && !drawn; ++x)
                    drawn = QColor(picture.pixel(x, y)) != window;
            EXPECT_TRUE(drawn) << dark;
        }
        qvtest::saveScreenshot(host.grab().toImage(), dark ? QStringLiteral("browse-search-dark")
                                                           : QStringLiteral("browse-search-light"));
    }
}
