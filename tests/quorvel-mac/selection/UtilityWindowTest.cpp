/*
 * Tests a frameless utility window with real Qt events, and a registry that finds window
 * controllers by their class. The helper controllers each own a widget and register themselves
 * with it on construction, so a test only has to create them and show their windows. The lookups
 * go through static functions with no registry object per test, so controllers left registered by
 * one test could turn up in the results of another.
 */
#include "base/QVUtilityWindow.h"
#include "base/QVWindowControllerRegistry.h"

#include "LogCapture.h"
#include "TestSupport.h"

#include <QtCore/QCoreApplication>
#include <QtTest/QTest>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QVBoxLayout>

#include <gtest/gtest.h>

namespace {

// Two kinds of window controller, one deriving from the other.
class InspectorController : public QObject
{
    Q_OBJECT
public:
    // The widget is made in the initialiser list, so it exists when the body registers it.
    explicit InspectorController(QString name) : window(new QWidget)
    {
        window->setObjectName(name);
        QVWindowControllerRegistry::registerController(this, window.get());
    }
    std::unique_ptr<QWidget> window;
};

// Registration runs in the base constructor, where metaObject() still answers as
// InspectorController; a lookup that finds this subclass has to ask for the class later.
class ColourInspectorController : public InspectorController
{
    Q_OBJECT
public:
    using InspectorController::InspectorController;
};

class BrowserController : public QObject
{
    Q_OBJECT
public:
    BrowserController() : window(new QWidget)
    {
        QVWindowControllerRegistry::registerController(this, window.get());
    }
    std::unique_ptr<QWidget> window;
};

TEST(UtilityWindow, IsFramelessOnTopAndTakesFocusWhateverStyleItIsGiven)
{
    // The offscreen platform used for headless runs cannot pass size limits on.
    qvtest::ExpectWarning sizeHints(QStringLiteral("does not support propagateSizeHints"));
    // The flags passed in name neither frameless nor stay-on-top, so the window has to add both
    // itself.
    QVUtilityWindow window(QRect(40, 40, 240, 120), Qt::Window | Qt::WindowTitleHint);
    const Qt::WindowFlags flags = window.windowFlags();
    EXPECT_TRUE(flags & Qt::FramelessWindowHint);
    EXPECT_TRUE(flags & Qt::WindowStaysOnTopHint);
    EXPECT_FALSE(flags & Qt::WindowDoesNotAcceptFocus);
    EXPECT_TRUE(window.testAttribute(Qt::WA_TranslucentBackground));
    EXPECT_TRUE(window.canBecomeKeyWindow());
    EXPECT_TRUE(window.isMovableByWindowBackground());
    EXPECT_EQ(window.geometry(), QRect(40, 40, 240, 120));

    window.setInitialLocation(QPointF(12.5, 30));
    EXPECT_EQ(window.initialLocation(), QPointF(12.5, 30));

    auto* field = new QLineEdit(&window);
    (new QVBoxLayout(&window))->addWidget(field);
    window.show();
    window.activateWindow();
    field->setFocus();
    // A widget has focus only while its window is active, so hasFocus() is checked after this
    // wait.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    EXPECT_TRUE(field->hasFocus());
}

TEST(UtilityWindow, DraggingAnywhereMovesTheWindow)
{
    QVUtilityWindow window(QRect(100, 100, 200, 100));
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const QPoint start = window.pos();
    QTest::mousePress(&window, Qt::LeftButton, {}, QPoint(20, 20));
    // The press is at (20, 20) and this move at (50, 45), so the window should shift by (30, 25).
    // The move names no button of its own but reports the left one as held, as Qt does in a drag.
    QMouseEvent move(QEvent::MouseMove, QPointF(50, 45), window.mapToGlobal(QPointF(50, 45)),
                     Qt::NoButton, Qt::LeftButton, {});
    QCoreApplication::sendEvent(&window, &move);
    QTest::mouseRelease(&window, Qt::LeftButton, {}, QPoint(50, 45));
    EXPECT_EQ(window.pos(), start + QPoint(30, 25));
}

TEST(WindowControllerRegistry, FindsControllersByClassInWindowOrder)
{
    InspectorController first(QStringLiteral("first"));
    BrowserController browser;
    ColourInspectorController second(QStringLiteral("second"));
    first.window->show();
    browser.window->show();
    second.window->show();

    const auto inspectors = QVWindowControllerRegistry::existingControllersForClass<InspectorController>();
    ASSERT_EQ(inspectors.size(), 2) << "a subclass counts as its class";
    EXPECT_EQ(inspectors[0], &first);
    EXPECT_EQ(inspectors[1], &second);
    EXPECT_EQ(QVWindowControllerRegistry::existingControllersForClass<ColourInspectorController>(),
              QList<ColourInspectorController*>{&second});

    LogCapture log;
    {
        qvtest::ExpectWarning warning(QStringLiteral("expecting only a single controller"));
        EXPECT_EQ(QVWindowControllerRegistry::existingControllerForClass<InspectorController>(),
                  &first);
    }
    EXPECT_EQ(log.lines(),
              QStringList{QStringLiteral("Warning.. expecting only a single controller for "
                                         "'InspectorController' but found 2 instances.")});

    EXPECT_EQ(QVWindowControllerRegistry::existingControllerForClass<BrowserController>(), &browser);
    EXPECT_EQ(log.lines().size(), 1) << "one match is no cause for a warning";
}

TEST(WindowControllerRegistry, ForgetsControllersAndWindowsThatDie)
{
    auto inspector = std::make_unique<InspectorController>(QStringLiteral("gone"));
    inspector->window->show();
    EXPECT_EQ(QVWindowControllerRegistry::existingControllerForClass<InspectorController>(),
              inspector.get());
    // The controller is still alive here; losing its window alone is enough for the lookup to drop
    // it.
    inspector->window.reset();
    EXPECT_EQ(QVWindowControllerRegistry::existingControllerForClass<InspectorController>(),
              nullptr);
    inspector.reset();
    BrowserController browser;
    browser.window.reset();
    // QObject matches any controller, so this would show whatever was left, including the browser
    // whose window is gone.
    EXPECT_TRUE(QVWindowControllerRegistry::existingControllersForClass<QObject>().isEmpty());
}

} // namespace

#include "UtilityWindowTest.moc"
