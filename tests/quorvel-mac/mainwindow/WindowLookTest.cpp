// Pictures of the window in the light and dark palettes, with and without a selected form.
#include "MainWindowFixture.h"
#include "DarkPalette.h"
#include "Screenshots.h"

#include "model/QVForm.h"
#include "utilities/QVUserDefaults.h"

#include <QtGui/QPalette>
#include <QtWidgets/QApplication>

namespace {

// Saves three pictures of the window for each palette: before a form is added, after two are
// added, and after switching to My Forms. Nothing compares the pictures; the test checks only that
// the first is not null and that one expected row is visible at the end.
class WindowLookTest : public MainWindowFixture, public testing::WithParamInterface<bool>
{
};

TEST_P(WindowLookTest, GrabsTheWindowInBothViews)
{
    const bool dark = GetParam();
    // The palette belongs to the whole application, so it is kept here and put back at the end.
    // The dark one is set before the document opens, so the window is built with it.
    const QPalette saved = QApplication::palette();
    if (dark)
        QApplication::setPalette(darkPaletteForScreenshots());
    auto document = open(dark ? QStringLiteral("Dark") : QStringLiteral("Light"));
    ASSERT_TRUE(document);
    MainWindowController* window = windowOf(document);
    SourceListViewController* sidebar = sidebarOf(document);
    ASSERT_TRUE(sidebar);
    window->window()->resize(1000, 640);
    const QString suffix = dark ? QStringLiteral("dark") : QStringLiteral("light");

    // Nothing selected yet.
    QImage empty = window->window()->grab().toImage();
    EXPECT_FALSE(empty.isNull());
    qvtest::saveScreenshot(empty, QStringLiteral("mainwindow-empty-%1").arg(suffix));

    sidebar->addFormAction();
    sidebar->addFormAction();
    drain();
    QImage all = window->window()->grab().toImage();
    qvtest::saveScreenshot(all, QStringLiteral("mainwindow-allforms-%1").arg(suffix));

    sidebar->viewMyForms();
    drain();
    QImage mine = window->window()->grab().toImage();
    qvtest::saveScreenshot(mine, QStringLiteral("mainwindow-myforms-%1").arg(suffix));
    EXPECT_TRUE(visibleRows(sidebar).contains(QStringLiteral("Favorites & Alerts")));
    QApplication::setPalette(saved);
}

INSTANTIATE_TEST_SUITE_P(Palettes, WindowLookTest, testing::Values(false, true));

} // namespace
