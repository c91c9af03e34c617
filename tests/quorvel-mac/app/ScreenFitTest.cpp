// Windows, sheets and pop-ups open within the free area of their screen, whatever size they ask
// for or remember.
#include "base/ScreenFit.h"

#include "TestSupport.h"

#include <QtCore/QCoreApplication>
#include <QtGui/QGuiApplication>
#include <QtGui/QScreen>
#include <QtWidgets/QDialog>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMainWindow>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>

TEST(ScreenFitTest, AFrameIsShrunkToTheFreeAreaAndMovedInsideIt)
{
    // A 1,280 x 720 screen with a 30-pixel panel at the top.
    const QRect available(0, 30, 1280, 690);
    struct Case
    {
        const char* name;
        QRect frame;
        QSize minimum;
        QRect expected;
    };
    const Case cases[] = {
        {"fits: left alone", {100, 100, 800, 500}, {}, {100, 100, 800, 500}},
        {"taller than the screen", {200, 50, 960, 830}, {}, {200, 30, 960, 690}},
        {"wider and taller", {0, 0, 1500, 900}, {}, {0, 30, 1280, 690}},
        {"remembered on a monitor to the right", {2000, 300, 600, 400}, {}, {680, 300, 600, 400}},
        {"remembered above and left of the screen", {-900, -200, 600, 400}, {}, {0, 30, 600, 400}},
        {"runs off the right edge", {1100, 200, 300, 200}, {}, {980, 200, 300, 200}},
        {"runs off the bottom", {100, 600, 300, 200}, {}, {100, 520, 300, 200}},
        // A window that cannot be smaller than the screen keeps its top-left corner reachable.
        {"minimum beyond the screen", {300, 300, 800, 800}, {700, 750}, {300, 30, 800, 750}},
        {"on a second screen's coordinates", {1400, 100, 400, 300}, {}, {880, 100, 400, 300}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ScreenFit::fittedFrame(c.frame, c.minimum, available), c.expected);
    }
    // Without a screen nothing is known to fit into.
    EXPECT_EQ(ScreenFit::fittedFrame({5, 5, 3000, 3000}, {}, QRect()), QRect(5, 5, 3000, 3000));
}

TEST(ScreenFitTest, WindowsSheetsAndPopupsOpenWithinTheScreen)
{
    qvtest::ExpectWarning offscreen{QStringLiteral("This plugin does not support")};
    ScreenFit::installForApplication();
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    ASSERT_TRUE(available.isValid());
    const auto inside = [&](QWidget* w) {
        return available.contains(QRect(w->pos(), w->size()));
    };

    // A window asking for more than the screen, its buttons at the bottom.
    QMainWindow parent;
    parent.resize(available.width() / 2, available.height() / 2);
    parent.show();
    auto* dialog = new QDialog(&parent);
    auto* layout = new QVBoxLayout(dialog);
    layout->addWidget(new QLabel(QStringLiteral("Preview")), 1);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dialog);
    layout->addWidget(buttons);
    dialog->resize(available.width() + 200, available.height() + 300);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->open();
    QCoreApplication::processEvents();
    EXPECT_LE(dialog->width(), available.width());
    EXPECT_LE(dialog->height(), available.height());
    EXPECT_TRUE(inside(dialog)) << "at " << dialog->x() << "," << dialog->y();
    QPushButton* cancel = buttons->button(QDialogButtonBox::Cancel);
    const QRect cancelOnScreen(cancel->mapToGlobal(QPoint()), cancel->size());
    EXPECT_TRUE(available.contains(cancelOnScreen)) << "Cancel is below the screen";
    dialog->reject();
    delete dialog;

    // A window remembered on a larger monitor, far to the right and below.
    QMainWindow remembered;
    remembered.move(available.right() + 500, available.bottom() + 400);
    remembered.resize(available.width() + 100, 300);
    remembered.show();
    QCoreApplication::processEvents();
    EXPECT_TRUE(inside(&remembered)) << "at " << remembered.x() << "," << remembered.y() << " "
                                     << remembered.width() << "x" << remembered.height();

    // A pop-up anchored under a button at the right edge of the screen.
    auto popup = std::make_unique<QWidget>(&parent, Qt::Popup);
    popup->setFixedSize(320, 240);
    popup->move(available.right() - 40, available.top() + 20);
    popup->show();
    QCoreApplication::processEvents();
    EXPECT_TRUE(inside(popup.get())) << "at " << popup->x() << "," << popup->y();
    EXPECT_EQ(popup->y(), available.top() + 20) << "only moved as far as needed";
    popup->close();
}

TEST(ScreenFitTest, ARestoredPlaceIsKeptInsideTheScreen)
{
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    ASSERT_TRUE(available.isValid());
    // Places kept on a larger monitor: beyond the screen's far corner, above and left of it, and
    // larger than it.
    const QRect places[] = {
        QRect(available.right() + 400, available.bottom() + 300, 500, 400),
        QRect(available.left() - 300, available.top() - 20, 600, 400),
        QRect(available.left() + 100, available.top() + 50, available.width() + 600, available.height() + 400),
    };
    for (const QRect& place : places) {
        SCOPED_TRACE(QStringLiteral("%1,%2 %3x%4").arg(place.x()).arg(place.y()).arg(place.width()).arg(place.height())
                         .toStdString());
        QMainWindow before;
        before.setGeometry(place);
        const QByteArray saved = before.saveGeometry();
        QMainWindow after;
        ASSERT_TRUE(ScreenFit::restoreGeometry(&after, saved));
        EXPECT_TRUE(available.contains(QRect(after.pos(), after.size())))
            << "at " << after.x() << "," << after.y() << " " << after.width() << "x" << after.height();
    }
    QMainWindow untouched;
    untouched.setGeometry(10, 20, 300, 200);
    EXPECT_FALSE(ScreenFit::restoreGeometry(&untouched, QByteArray()));
    EXPECT_EQ(untouched.geometry(), QRect(10, 20, 300, 200));
}
