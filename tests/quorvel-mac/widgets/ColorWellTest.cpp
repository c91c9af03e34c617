// The colour well and its grid: one action per pick, the grid's geometry and mouse handling,
// the shared colour dialog, drops, and pictures of their looks.
#include "widgets/CWColorGridView.h"
#include "Screenshots.h"
#include "widgets/CWColorGridViewDefaultDelegate.h"
#include "widgets/CWColorWell.h"
#include "widgets/CWColorWellDelegate.h"

#include <QtCore/QMimeData>
#include <QtGui/QDragEnterEvent>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QColorDialog>

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// Checks a colour well and the grid it opens. A well takes a colour from a grid cell, from the one
// shared dialog or from a drop, and each path must end in a single action signal, while setting
// the initial colour sends none. The grid asks the well's delegate for its rows, columns and
// colours and sizes itself by them; SixBySix supplies a palette that differs from the default. The
// dialog has one owning well at a time, and clicks, closing and destruction all affect that
// ownership. The tests drive real mouse and drag events and save pictures of the looks.
class SixBySix : public CWColorWellDelegate
{
public:
    unsigned numberOfRowsInColorWell(CWColorWell*) override { return 6; }
    unsigned numberOfColumnsInColorWell(CWColorWell*) override { return 6; }
    QColor colorAtColumn(CWColorWell*, unsigned column, unsigned row) override
    {
        // The largest indices stay within range for HSV: column 5 gives hue 250 and row 5 gives
        // value 40 + 200 = 240.
        return QColor::fromHsv(int(column * 50), 200, 40 + int(row) * 40);
    }
};

QPoint centreOf(const QRectF& r)
{
    return r.center().toPoint();
}

void click(QWidget* w, QPoint p)
{
    QTest::mousePress(w, Qt::LeftButton, {}, p);
    QTest::mouseRelease(w, Qt::LeftButton, {}, p);
}

// Plays a whole drag over the well. False means the drag was refused on entry, showed no focus
// ring while inside, or was not accepted when dropped. With leaveInstead set, true says that entry
// and ring were right; the caller checks what is left after leaving.
bool dropColour(CWColorWell* well, const QColor& colour, bool leaveInstead = false)
{
    QMimeData data;
    data.setColorData(colour);
    // The events carry only a pointer to the mime data, which therefore lives in this function
    // until the last of them has been sent.
    QDragEnterEvent enter(QPoint(10, 9), Qt::CopyAction | Qt::MoveAction, &data,
                          Qt::LeftButton, {});
    QApplication::sendEvent(well, &enter);
    if (!enter.isAccepted())
        return false;
    if (!well->shouldDrawFocusRing())
        return false;
    if (leaveInstead) {
        QDragLeaveEvent leave;
        QApplication::sendEvent(well, &leave);
        return true;
    }
    QDropEvent drop(QPointF(10, 9), Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, {});
    QApplication::sendEvent(well, &drop);
    return drop.isAccepted();
}

void savePicture(QWidget* w, const QString& name)
{
    qvtest::saveScreenshot(w->grab().toImage(), QStringLiteral("widgets-%1").arg(name));
}

} // namespace

TEST(ColorWell, StartsWhiteAndOnlyPicksSendTheAction)
{
    CWColorWell well;
    EXPECT_EQ(well.color(), QColor::fromRgbF(1, 1, 1, 1));
    QSignalSpy actions(&well, &CWColorWell::action);

    // A valid initial colour changes the well silently. An invalid QColor is ignored by both
    // setters, so red is still there afterwards.
    well.setInitialColour(Qt::red);
    well.setInitialColour(QColor()); // ignored
    well.setColor(QColor());         // ignored
    EXPECT_EQ(actions.count(), 0);
    EXPECT_EQ(well.color(), QColor(Qt::red));

    well.setColor(Qt::blue); // the first pick after starting white sends the action
    ASSERT_EQ(actions.count(), 1);
    // The signal carries the new colour as its first argument, so a receiver need not ask the well
    // for it.
    EXPECT_EQ(actions.at(0).at(0).value<QColor>(), QColor(Qt::blue));
}

TEST(ColorWell, EachPickPathSendsTheActionOnce)
{
    // The offscreen platform cannot raise windows or grab input for popups.
    qvtest::ExpectWarning noRaise{QStringLiteral("This plugin does not support")};
    enum Path { Grid, Dialog, Drop };
    // Each path gets a well and a spy of its own, so the count of one at the end belongs to that
    // path alone.
    for (Path path : {Grid, Dialog, Drop}) {
        SCOPED_TRACE(path);
        CWColorWell well;
        well.show();
        QSignalSpy actions(&well, &CWColorWell::action);
        QColor expected;
        switch (path) {
        case Grid: {
            click(&well, centreOf(CWColorWell::controlColorSwatchFrame));
            ASSERT_TRUE(well.isGridShown());
            CWColorGridView* grid = well.colorGridView();
            // The expected colour is read before the click, while the grid is still open, because
            // the pick closes it.
            expected = grid->colorAtCell(3, 1);
            click(grid, centreOf(grid->frameForCell(3, 1)));
            EXPECT_FALSE(well.isGridShown()); // a pick closes the grid
            break;
        }
        case Dialog: {
            click(&well, centreOf(CWColorWell::controlButtonFrame));
            ASSERT_TRUE(well.isColorPanelTarget());
            EXPECT_EQ(CWColorWell::sharedColorPanel()->currentColor(), well.color());
            EXPECT_EQ(actions.count(), 0) << "pushing the well's colour must not echo";
            // The alpha of 128 shows that transparency passes through the dialog to the well and
            // on into the action.
            expected = QColor(10, 20, 30, 128);
            CWColorWell::sharedColorPanel()->setCurrentColor(expected);
            // The change may reach the well through the event queue, so the queue is run before
            // the colour is read.
            QApplication::processEvents();
            EXPECT_EQ(well.color(), expected);
            break;
        }
        case Drop:
            expected = QColor(Qt::darkGreen);
            EXPECT_TRUE(dropColour(&well, expected));
            EXPECT_FALSE(well.shouldDrawFocusRing());
            break;
        }
        ASSERT_EQ(actions.count(), 1);
        EXPECT_EQ(actions.at(0).at(0).value<QColor>(), expected);
        // The dialog is shared and exists only once something has made it, hence the null check.
        // Closing it lets the next path begin without an owner left over.
        if (CWColorWell::sharedColorPanel())
            CWColorWell::sharedColorPanel()->close();
    }
}

TEST(ColorWell, DropsAreRefusedFromItselfAndWithoutColour)
{
    CWColorWell well;
    QSignalSpy actions(&well, &CWColorWell::action);
    QMimeData colour;
    colour.setColorData(QColor(Qt::red));
    QMimeData text;
    text.setText(QStringLiteral("#ff0000"));
    // The second argument is the widget the drag came from; a well as its own source would only
    // give itself the colour it has.
    EXPECT_FALSE(well.acceptsDrop(&colour, &well));
    // Text that spells a colour is not colour data: the mime type decides, not the content.
    EXPECT_FALSE(well.acceptsDrop(&text, nullptr));
    EXPECT_TRUE(well.acceptsDrop(&colour, nullptr));

    // A drag that leaves without dropping takes its band with it.
    EXPECT_TRUE(dropColour(&well, Qt::red, /*leaveInstead=*/true));
    EXPECT_FALSE(well.shouldDrawFocusRing());
    EXPECT_EQ(actions.count(), 0);
}

TEST(ColorWell, ClickingTheSwatchAgainClosesTheGridAndAClickActsOnce)
{
    // The offscreen platform cannot raise windows or grab input for popups.
    qvtest::ExpectWarning noRaise{QStringLiteral("This plugin does not support")};
    CWColorWell well;
    well.show();
    click(&well, centreOf(CWColorWell::controlColorSwatchFrame));
    EXPECT_TRUE(well.isGridShown());
    // Afterwards the click finds a closed grid and must open it. Toggling on both press and
    // release would open and close it within the same click.
    well.colorGridView()->hide(); // a popup closes on the outside press before the release
    click(&well, centreOf(CWColorWell::controlColorSwatchFrame));
    EXPECT_TRUE(well.isGridShown()) << "one click toggles once";
    click(&well, centreOf(CWColorWell::controlColorSwatchFrame));
    EXPECT_FALSE(well.isGridShown());

    // QTest warns when a disabled widget does not take a mouse event, so that message is expected
    // for the click below.
    qvtest::ExpectWarning ignored{QStringLiteral("not accepted by receiving widget")};
    well.setEnabled(false);
    click(&well, centreOf(CWColorWell::controlColorSwatchFrame));
    EXPECT_FALSE(well.isGridShown());
}

TEST(ColorWell, TheSharedDialogBelongsToOneWellAtATime)
{
    // The offscreen platform cannot raise windows or grab input for popups.
    qvtest::ExpectWarning noRaise{QStringLiteral("This plugin does not support")};
    CWColorWell first;
    // Held by pointer so that it can be destroyed in the middle of the test while the first well
    // and the dialog live on.
    auto second = std::make_unique<CWColorWell>();
    first.show();
    second->show();
    QSignalSpy firstActions(&first, &CWColorWell::action);

    click(&first, centreOf(CWColorWell::controlButtonFrame));
    EXPECT_TRUE(first.shouldDrawButtonRegionWithSelectedColor());
    // Clicking the second well's button hands the open dialog over. The first must stop being the
    // target and drop its highlighted button in the same step.
    click(second.get(), centreOf(CWColorWell::controlButtonFrame));
    EXPECT_TRUE(second->isColorPanelTarget());
    EXPECT_FALSE(first.isColorPanelTarget());
    EXPECT_FALSE(first.shouldDrawButtonRegionWithSelectedColor());

    // Picks now go to the second well only.
    CWColorWell::sharedColorPanel()->setCurrentColor(Qt::yellow);
    QApplication::processEvents();
    EXPECT_EQ(firstActions.count(), 0);
    EXPECT_EQ(second->color(), QColor(Qt::yellow));

    // A well that is not the owner leaves the dialog open when it goes away.
    click(&first, centreOf(CWColorWell::controlButtonFrame));
    second.reset();
    EXPECT_TRUE(CWColorWell::sharedColorPanel()->isVisible());
    // The owner closes it, and clicking the button again closes it too.
    click(&first, centreOf(CWColorWell::controlButtonFrame));
    EXPECT_FALSE(CWColorWell::sharedColorPanel()->isVisible());
    EXPECT_FALSE(first.shouldDrawButtonRegionWithSelectedColor());
    // With the dialog gone the button falls back from the selected colour to the darker shade,
    // which is also what a pointer resting on it produces.
    EXPECT_TRUE(first.shouldDrawDarkerButtonRegion());

    click(&first, centreOf(CWColorWell::controlButtonFrame));
    EXPECT_TRUE(CWColorWell::sharedColorPanel()->isVisible());
    // Closing the dialog directly, as its own window controls would, has to release the owner just
    // as a click on the well does.
    CWColorWell::sharedColorPanel()->close();
    EXPECT_FALSE(first.isColorPanelTarget());
    EXPECT_FALSE(first.shouldDrawButtonRegionWithSelectedColor());
}

TEST(ColorGrid, SizesFollowThePalette)
{
    CWColorWell well;
    CWColorGridView grid;
    grid.setColorWell(&well);
    // Six columns of 44 with 2 between and a border of 6: 264 + 10 + 12 = 286. Five rows of 23:
    // 115 + 8 + 12 = 135.
    EXPECT_EQ(grid.intrinsicContentSize(), QSizeF(286, 135));
    SixBySix six;
    well.setDelegate(&six);
    // The sixth row adds 23 + 2 = 25 to the height. The grid reads the counts from the well's
    // delegate when asked, so the change shows at once.
    EXPECT_EQ(grid.intrinsicContentSize(), QSizeF(286, 160));
    // Counts of zero are treated as one, so a delegate without cells still gives a grid of usable
    // size.
    EXPECT_EQ(grid.intrinsicContentSizeFor(0, 0), grid.intrinsicContentSizeFor(1, 1));
    // Cells repeat every 46 points across and 25 down, so column 1, row 2 starts at (52, 56).
    EXPECT_EQ(grid.frameForCell(1, 2), QRectF(6 + 46, 6 + 2 * 25, 44, 23));
}

TEST(ColorGrid, DefaultPaletteHasOneEmptyCell)
{
    CWColorGridViewDefaultDelegate palette;
    // Six columns by five rows make 30 places, and the one at column 5, row 4 is empty, leaving
    // 29. An empty place answers with an invalid colour.
    EXPECT_EQ(palette.colorMatrix().size(), 29);
    EXPECT_FALSE(palette.colorAtColumn(nullptr, 5, 4).isValid());
    EXPECT_EQ(palette.colorAtColumn(nullptr, 0, 4), QColor::fromRgbF(1, 1, 1, 1));
    EXPECT_EQ(palette.colorAtColumn(nullptr, 4, 4), QColor::fromRgbF(0, 0, 0, 1));
    EXPECT_EQ(CWColorGridViewDefaultDelegate::keyForCell(5, 4), QStringLiteral("(5,4)"));
}

TEST(ColorGrid, PressDragAndRelease)
{
    struct Case
    {
        const char* name;
        // The points hold cell numbers, column in x and row in y, and are turned into pixels
        // through frameForCell.
        QPoint pressCell, releaseCell;
        bool dragOutAndBack;
        bool chooses;
    };
    const Case cases[] = {
        {"same cell", {2, 1}, {2, 1}, false, true},
        {"other cell", {2, 1}, {3, 1}, false, false},
        {"out and back", {2, 1}, {2, 1}, true, true},
        {"empty cell", {5, 4}, {5, 4}, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CWColorWell well;
        CWColorGridView grid;
        grid.setColorWell(&well);
        grid.resize(grid.sizeHint());
        QSignalSpy actions(&well, &CWColorWell::action);
        const QPoint press = centreOf(grid.frameForCell(c.pressCell.x(), c.pressCell.y()));
        QTest::mousePress(&grid, Qt::LeftButton, {}, press);
        // The press is registered on an empty cell too; whether there is a colour to choose
        // matters only on release.
        EXPECT_TRUE(grid.mouseIsDown());
        if (c.dragOutAndBack) {
            // Forty points down from row 1 lands in row 3, still within the grid. Outside here
            // means outside the pressed cell, and the ring goes away until the pointer returns.
            QTest::mouseMove(&grid, press + QPoint(0, 40));
            EXPECT_TRUE(grid.mouseDraggedOutsideMouseDownCell());
            EXPECT_FALSE(grid.shouldDrawSelectorRing());
            QTest::mouseMove(&grid, press);
            EXPECT_FALSE(grid.mouseDraggedOutsideMouseDownCell());
            EXPECT_TRUE(grid.shouldDrawSelectorRing());
        }
        QTest::mouseRelease(&grid, Qt::LeftButton, {},
                            centreOf(grid.frameForCell(c.releaseCell.x(), c.releaseCell.y())));
        EXPECT_FALSE(grid.mouseIsDown());
        // Press and release have to meet in the same cell and that cell needs a colour, so the
        // drag to a neighbour and the click on the empty cell both send nothing.
        EXPECT_EQ(actions.count(), c.chooses ? 1 : 0);
        if (c.chooses) {
            EXPECT_EQ(well.color(), grid.colorAtCell(c.pressCell.x(), c.pressCell.y()));
        }
    }
}

TEST(ColorWell, Pictures)
{
    CWColorWell well;
    well.setInitialColour(QColor(200, 60, 40));
    well.resize(65, 18);
    well.show();
    savePicture(&well, QStringLiteral("well-normal"));
    // The line is one device pixel wide: 1 point on an ordinary screen, 0.5 at a ratio of 2.
    EXPECT_DOUBLE_EQ(well.strokeWidth(), 1.0 / well.devicePixelRatioF());

    QTest::mouseMove(&well, centreOf(CWColorWell::controlColorSwatchFrame));
    EXPECT_TRUE(well.shouldDrawMouseOverIndicator());
    savePicture(&well, QStringLiteral("well-hover-swatch"));
    QTest::mouseMove(&well, centreOf(CWColorWell::controlButtonFrame));
    EXPECT_TRUE(well.shouldDrawDarkerButtonRegion());
    // The hover marks exclude each other: moving on to the button has to clear the swatch's
    // indicator.
    EXPECT_FALSE(well.shouldDrawMouseOverIndicator());
    savePicture(&well, QStringLiteral("well-hover-button"));

    CWColorWell dark;
    QPalette darkPalette;
    darkPalette.setColor(QPalette::Window, QColor(40, 42, 46));
    darkPalette.setColor(QPalette::Button, QColor(60, 62, 66));
    dark.setPalette(darkPalette);
    dark.setInitialColour(QColor(40, 120, 200));
    dark.resize(65, 18);
    savePicture(&dark, QStringLiteral("well-dark"));

    CWColorWell transparent;
    transparent.setInitialColour(Qt::transparent);
    transparent.resize(65, 18);
    savePicture(&transparent, QStringLiteral("well-transparent"));

    QMimeData data;
    data.setColorData(QColor(Qt::blue));
    // Only the entry is sent before the picture, so it shows the well while a drag hovers over it.
    // The leave event afterwards clears that look for the pictures that follow.
    QDragEnterEvent enter(QPoint(10, 9), Qt::MoveAction, &data, Qt::LeftButton, {});
    QApplication::sendEvent(&well, &enter);
    savePicture(&well, QStringLiteral("well-drop"));
    QDragLeaveEvent leave;
    QApplication::sendEvent(&well, &leave);

    well.setEnabled(false);
    EXPECT_FALSE(well.shouldDrawMouseOverIndicator());
    savePicture(&well, QStringLiteral("well-disabled"));

    CWColorGridView grid;
    grid.setColorWell(&well);
    grid.resize(grid.sizeHint());
    // The button is still down when the picture is taken, so it shows the grid in its pressed
    // state.
    QTest::mousePress(&grid, Qt::LeftButton, {}, centreOf(grid.frameForCell(1, 1)));
    savePicture(&grid, QStringLiteral("grid"));
    // Pixel (1, 1) is in the 6-point border and not in the pressed cell, so letting go there ends
    // the press without choosing a colour.
    QTest::mouseRelease(&grid, Qt::LeftButton, {}, QPoint(1, 1));
}
