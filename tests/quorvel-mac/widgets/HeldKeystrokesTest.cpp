// Keys typed while a view settles: held for the field meant, or handed over at once to where the
// user clicks meanwhile.
#include "widgets/HeldKeystrokes.h"

#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QWidget>

#include <gtest/gtest.h>

TEST(HeldKeystrokes, KeysWaitForTheFieldOrGoWhereTheUserClicks)
{
    struct Case
    {
        const char* name;
        bool click; // the user clicks into the second field after typing "ab"
        const char* first;
        const char* second;
    };
    const Case cases[] = {
        // Released by the program once the first field has the focus: every key lands there.
        {"waits", false, "abcd", ""},
        // A click ends the wait: the keys go into the field clicked, those typed before it
        // first, none dropped.
        {"clicked", true, "", "abcd"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QWidget window;
        window.resize(200, 80);
        auto* first = new QLineEdit(&window);
        auto* second = new QLineEdit(&window);
        first->setGeometry(0, 0, 200, 30);
        second->setGeometry(0, 40, 200, 30);
        window.show();
        QApplication::setActiveWindow(&window);
        window.setFocus();
        QPointer<HeldKeystrokes> held = HeldKeystrokes::hold(&window);
        ASSERT_TRUE(held);
        QTest::keyClicks(&window, QStringLiteral("ab"));
        if (c.click) {
            QTest::mouseClick(second, Qt::LeftButton);
            second->setFocus(Qt::MouseFocusReason);
            QTest::keyClicks(second, QStringLiteral("cd"));
        } else {
            QTest::keyClicks(&window, QStringLiteral("cd"));
            EXPECT_EQ(held->heldCount(), 8) << "four keys pressed and released";
            first->setFocus(Qt::OtherFocusReason);
            held->release();
        }
        EXPECT_EQ(first->text(), QString::fromLatin1(c.first));
        EXPECT_EQ(second->text(), QString::fromLatin1(c.second));
    }
}
