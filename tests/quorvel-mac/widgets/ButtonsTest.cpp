// Pop-up buttons that ask before opening, the row pop-up's arrow area, Tab on check boxes,
// the focus notification of controls on a layout, the blue borderless button and coloured
// button titles.
#include "widgets/QVBlueButtonCell.h"
#include "widgets/QVButtonTitleColour.h"
#include "widgets/QVCheckboxButton.h"
#include "widgets/QVPopupButton.h"
#include "widgets/QVPopupButtonCell.h"
#include "widgets/QVPopupButtonDelegate.h"
#include "widgets/QVWidgetNotifications.h"

#include "foundation/NotificationCenter.h"
#include "Screenshots.h"
#include "TestSupport.h"

#include <QtGui/QImage>
#include <QtGui/QMouseEvent>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QVBoxLayout>

#include <gtest/gtest.h>

namespace {

// Exercises the button widgets: pop-ups that ask a delegate before opening, check boxes reached by
// Tab, a blue title-only button and titles coloured in part. Gate plays the delegate: it gives a
// preset answer, counts the questions and logs its focus call in a list that the notification
// handler also writes to, so the order of the two can be read. Row stands behind a pop-up and
// counts presses the button lets through. Focus tests need a shown and active window; appearance
// is judged from the pixels of a grabbed image.
struct Gate : QVPopupButtonDelegate
{
    bool answer = false;
    int asked = 0;
    QStringList calls;
    bool popupButtonShouldPopup(QObject*) override
    {
        ++asked;
        return answer;
    }
    void controlDidBecomeFirstResponder(const qv::Notification&) override
    {
        calls << QStringLiteral("delegate");
    }
};

// Records presses that reach it from a child.
class Row : public QWidget
{
public:
    int presses = 0;

protected:
    // The base class is not called, so the event stays accepted and the press ends here, and does
    // not travel on to a further parent.
    void mousePressEvent(QMouseEvent*) override { ++presses; }
};

} // namespace

TEST(PopupButtonCell, ArrowAreaOpensWhenTheDelegateSaysNo)
{
    Gate gate;
    QVPopupButtonCell cell;
    // The frame runs from x = 10 to 130, so the 30-point arrow area begins at 100. That edge
    // itself still misses and 101 hits, which fixes the comparison as strict.
    const QRectF frame(10, 0, 120, 20);
    struct Case
    {
        bool hasDelegate, answer, enabled;
        double x;
        bool hit;
    };
    const Case cases[] = {
        {false, false, true, 20, true},   // no delegate: anywhere in the frame
        {true, true, true, 20, true},     // yes: anywhere
        {true, false, true, 20, false},   // no: not left of the arrow
        {true, false, true, 100, false},  // the arrow starts 30 points from the right
        {true, false, true, 101, true},
        {true, false, true, 125, true},
        {true, true, false, 125, false},  // disabled: never
        {false, false, true, 140, false}, // outside the frame
    };
    for (const Case& c : cases) {
        // One cell serves all the rows, so delegate, answer and enabled state are set anew each
        // time; none may carry over from the row before.
        cell.setDelegate(c.hasDelegate ? &gate : nullptr);
        gate.answer = c.answer;
        cell.setEnabled(c.enabled);
        EXPECT_EQ(cell.hitTest(QPointF(c.x, 10), frame), c.hit)
            << c.hasDelegate << c.answer << c.enabled << " x " << c.x;
    }
    // Drawing is moved up by one point with the size unchanged. Hit testing still uses the frame
    // as given.
    EXPECT_EQ(QVPopupButtonCell::drawingFrame(frame), QRectF(10, -1, 120, 20));
}

TEST(PopupButton, PassesThePressToItsRowUntilAllowed)
{
    // Opening the list makes the offscreen platform warn that it cannot grab input, so that
    // message is expected here.
    qvtest::ExpectWarning noGrab{QStringLiteral("This plugin does not support")};
    Row row;
    auto* layout = new QVBoxLayout(&row);
    auto* button = new QVPopupButton;
    button->addItems({QStringLiteral("One"), QStringLiteral("Two")});
    layout->addWidget(button);
    row.show();
    Gate gate;
    button->setDelegate(&gate);

    // The delegate says no at first: it is asked once, the list stays shut and the press reaches
    // the row, which can then treat it as a click on itself.
    QTest::mousePress(button, Qt::LeftButton, {}, button->rect().center());
    EXPECT_EQ(gate.asked, 1);
    EXPECT_EQ(row.presses, 1);
    // The release completes the first click, so the next press starts from a button that is up.
    QTest::mouseRelease(button, Qt::LeftButton, {}, button->rect().center());

    gate.answer = true;
    QTest::mousePress(button, Qt::LeftButton, {}, button->rect().center());
    // With the answer changed to yes the button keeps the press for itself, so the row's count
    // stays at the one from before.
    EXPECT_EQ(row.presses, 1);
    // The opened list is closed before the button and its row are destroyed.
    button->hidePopup();
}

TEST(PopupButton, FocusNotificationOnlyWithHandlesAfterTheDelegate)
{
    qvtest::ExpectWarning offscreen{QStringLiteral("This plugin does not support")};
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    // The check box is there to take the focus away later, as a pop-up alone in the window would
    // have nowhere to send it.
    auto* other = new QVCheckboxButton;
    auto* button = new QVPopupButton;
    layout->addWidget(other);
    layout->addWidget(button);
    window.show();
    // Qt gives widgets focus events only in the active window, and the offscreen platform has no
    // user to activate one.
    QApplication::setActiveWindow(&window);
    Gate gate;
    button->setDelegate(&gate);
    QObject owner;
    QVariantMap received;
    qv::NotificationCenter::defaultCenter().addObserver(
        &owner, QVWidgetNotifications::myControlDidBecomeFirstResponder, button,
        [&](const qv::Notification& note) {
            gate.calls << QStringLiteral("posted");
            received = note.userInfo;
        });

    button->setFocus(Qt::OtherFocusReason);
    // The focus has arrived but no handles view is set, so neither the delegate nor the
    // notification centre hears of it.
    EXPECT_TRUE(gate.calls.isEmpty());

    QWidget handles;
    button->setHandlesView(&handles);
    // Focus has to leave and come back: setting it on a widget that already has it produces no new
    // event.
    other->setFocus(Qt::OtherFocusReason);
    button->setFocus(Qt::OtherFocusReason);
    // The shared list shows both calls and their order. The delegate comes first, so it can act
    // before other observers are told.
    EXPECT_EQ(gate.calls, QStringList({QStringLiteral("delegate"), QStringLiteral("posted")}));
    // The view travels in the user info as a QObject pointer and has to be read back as that type,
    // not as a QWidget pointer.
    EXPECT_EQ(received.value(QVWidgetNotifications::handlesViewKey).value<QObject*>(), &handles);
}

TEST(CheckboxButton, TabAndShiftTabMoveFocus)
{
    qvtest::ExpectWarning offscreen{QStringLiteral("This plugin does not support")};
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* first = new QVCheckboxButton;
    auto* second = new QVCheckboxButton;
    auto* third = new QVCheckboxButton;
    // The casts give the list one element type, which the compiler cannot work out from the three
    // pointers alone in a range-for over braces.
    for (QWidget* w : {static_cast<QWidget*>(first), static_cast<QWidget*>(second),
                       static_cast<QWidget*>(third)})
        layout->addWidget(w);
    window.show();
    QApplication::setActiveWindow(&window);
    second->setFocus(Qt::OtherFocusReason);
    // Tab order follows the order in which the layout took the boxes. Starting in the middle gives
    // both directions a neighbour: Tab goes from second to third and Backtab returns.
    QTest::keyClick(second, Qt::Key_Tab);
    EXPECT_TRUE(third->hasFocus());
    QTest::keyClick(third, Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_TRUE(second->hasFocus());
    // Space still toggles the box, so handling Tab has not swallowed the other keys.
    QTest::keyClick(second, Qt::Key_Space);
    EXPECT_TRUE(second->isChecked());
}

TEST(BlueButtonCell, StaysBorderlessBlueAndRaised)
{
    QVBlueButtonCell button(QStringLiteral("Learn more"));
    // The three setters are called with values the button must not take on; the getters go on
    // reporting no border, tint 1 and style 2.
    button.setBordered(true);
    button.setControlTint(0);
    button.setBackgroundStyle(0);
    EXPECT_FALSE(button.isBordered());
    EXPECT_EQ(button.controlTint(), 1);
    EXPECT_EQ(button.backgroundStyle(), 2);

    // Only the title is drawn, in the accent colour: no bezel around it.
    QPalette palette = button.palette();
    // The title takes its colour from the palette's Highlight role. A value picked here makes it
    // recognisable whatever the platform's own accent is.
    palette.setColor(QPalette::Highlight, QColor(20, 90, 220));
    button.setPalette(palette);
    button.resize(button.sizeHint());
    const QImage image = button.grab().toImage();
    bool accent = false;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            accent = accent || image.pixelColor(x, y) == QColor(20, 90, 220);
    EXPECT_TRUE(accent);
    EXPECT_NE(image.pixelColor(0, 0), QColor(20, 90, 220));
}

TEST(ButtonTitleColour, ColoursOnlyTheGivenCharacters)
{
    // A checked-in title: the first word red, the rest as the palette has it; a second call
    // replaces the first, and a range past the end is cut to the title.
    QVCheckboxButton box;
    box.setText(QStringLiteral("WWWW MMMM"));
    QPalette palette = box.palette();
    // White behind black text leaves no reddish pixel of its own, so a red column can only come
    // from a coloured letter.
    palette.setColor(QPalette::Window, Qt::white);
    palette.setColor(QPalette::WindowText, Qt::black);
    box.setPalette(palette);
    box.resize(box.sizeHint());
    // Returns the columns holding a red pixel, from left to right and each once, since the inner
    // loop stops at the first hit. The limits leave room for blended edges.
    const auto redColumns = [&box] {
        const QImage image = box.grab().toImage();
        QList<int> columns;
        for (int x = 0; x < image.width(); ++x)
            for (int y = 0; y < image.height(); ++y) {
                const QColor c = image.pixelColor(x, y);
                if (c.red() > 150 && c.green() < 80 && c.blue() < 80) {
                    columns << x;
                    break;
                }
            }
        return columns;
    };
    EXPECT_TRUE(redColumns().isEmpty());

    setTextColor(&box, Qt::red, 0, 4);
    const QList<int> first = redColumns();
    ASSERT_FALSE(first.isEmpty());
    // The title has 9 characters, so a range of 100 from position 5 is cut to the 4 letters of the
    // second word.
    setTextColor(&box, Qt::red, 5, 100);
    const QList<int> second = redColumns();
    ASSERT_FALSE(second.isEmpty());
    // If the first word were still red, the second list would begin at the same column as the
    // first list, and the comparison would fail.
    EXPECT_LT(first.last(), second.first()); // the first word is no longer red

    qvtest::saveScreenshot(box.grab().toImage(), QStringLiteral("widgets-title-colour"));
}
