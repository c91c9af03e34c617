// The menus by keyboard, as Linux desktop users reach them: Alt and a menu's letter, and F10
// for the first menu.
#include "RealDisplayFixture.h"

#include <QtWidgets/QApplication>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMenuBar>

TEST_F(RealDisplayFixture, AltAndALetterOrF10OpenTheMenus)
{
    ASSERT_TRUE(openSampleWindow());
    choose(sample.contactsID);
    // The list has the focus, as after a click on a record.
    auto* bar = qvWindow()->findChild<QMenuBar*>();
    ASSERT_TRUE(bar);
    const auto openMenuTitle = [] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        return menu ? stripMnemonic(menu->title()) : QString();
    };
    const auto closeMenus = [&] {
        for (int i = 0; i < 3 && QApplication::activePopupWidget(); ++i)
            input().key(Qt::Key_Escape);
    };

    input().key(Qt::Key_F, Qt::AltModifier);
    waitFor([&] { return !openMenuTitle().isEmpty(); }, 1000);
    expectSound(openMenuTitle() == u"File", "Alt+F opens the File menu", 142);
    closeMenus();

    input().key(Qt::Key_F10);
    waitFor([&] { return !openMenuTitle().isEmpty(); }, 1000);
    expectSound(openMenuTitle() == u"File", "F10 opens the first menu", 142);
    closeMenus();

    // Every top-level menu has a letter of its own.
    QSet<QChar> letters;
    for (QAction* action : bar->actions()) {
        const QString title = action->text();
        const qsizetype mark = title.indexOf(u'&');
        const bool has = mark >= 0 && mark + 1 < title.size();
        expectSound(has, "the " + stripMnemonic(title).toStdString() + " menu has a mnemonic", 142);
        if (has) {
            EXPECT_FALSE(letters.contains(title[mark + 1].toLower())) << title.toStdString();
            letters.insert(title[mark + 1].toLower());
        }
    }
}
