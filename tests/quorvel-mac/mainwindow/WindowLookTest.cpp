// Pictures of the window in the light and dark palettes, with and without a selected form.
#include "MainWindowFixture.h"
#include "Screenshots.h"

#include "model/QVForm.h"
#include "utilities/QVUserDefaults.h"

#include <QtGui/QPalette>
#include <QtWidgets/QApplication>

namespace {

QPalette darkPalette()
{
    QPalette p;
    p.setColor(QPalette::Window, QColor(40, 42, 46));
    p.setColor(QPalette::WindowText, QColor(230, 230, 230));
    p.setColor(QPalette::Base, QColor(30, 32, 35));
    p.setColor(QPalette::AlternateBase, QColor(45, 47, 50));
    p.setColor(QPalette::Text, QColor(230, 230, 230));
    p.setColor(QPalette::Button, QColor(50, 52, 56));
    p.setColor(QPalette::ButtonText, QColor(230, 230, 230));
    p.setColor(QPalette::Highlight, QColor(45, 110, 210));
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::PlaceholderText, QColor(150, 150, 150));
    p.setColor(QPalette::Mid, QColor(90, 90, 90));
    p.setColor(QPalette::Midlight, QColor(70, 70, 70));
    return p;
}

class WindowLookTest : public MainWindowFixture, public testing::WithParamInterface<bool>
{
};

TEST_P(WindowLookTest, GrabsTheWindowInBothViews)
{
    const bool dark = GetParam();
    const QPalette saved = QApplication::palette();
    if (dark)
        QApplication::setPalette(darkPalette());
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
