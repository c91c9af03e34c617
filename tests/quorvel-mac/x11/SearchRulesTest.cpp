// The search rule editor as a user meets it: the toolbar's search field, Return, "Rules…",
// then the rows' own controls, all by real clicks and keys.
#include "RealDisplayFixture.h"

#include <QtWidgets/QApplication>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QToolButton>

TEST_F(RealDisplayFixture, TheRuleEditorStaysOpenWhileItsRulesAreEdited)
{
    ASSERT_TRUE(openSampleWindow());
    choose(sample.contactsID);
    QLineEdit* search = window()->searchField();
    ASSERT_TRUE(search && search->isVisible());
    input().click(search);
    input().type(QStringLiteral("o"));
    input().key(Qt::Key_Return);
    auto* rules = qvWindow()->findChild<QToolButton*>(QStringLiteral("predicateEditorButton"));
    ASSERT_TRUE(rules);
    ASSERT_TRUE(waitFor([&] { return rules->isVisible(); })) << "Return shows the search's scope bar";
    input().click(rules);
    QWidget* popover = nullptr;
    ASSERT_TRUE(waitFor([&] {
        popover = QApplication::activePopupWidget();
        return popover && popover->objectName() == u"searchPopover";
    })) << "Rules… opens the rule editor";
    input().settle(200);

    // The first rule's "+".
    QToolButton* add = nullptr;
    for (QToolButton* button : popover->findChildren<QToolButton*>())
        if (button->isVisible() && button->text() == u"+" && !add)
            add = button;
    ASSERT_TRUE(add);
    QPointer<QWidget> editor = popover;
    input().click(add);
    input().settle(200);
    expectSound(editor && editor->isVisible(), "the rule editor stays open after a rule's \"+\"", 140);
    if (editor && editor->isVisible())
        input().key(Qt::Key_Escape);
}
