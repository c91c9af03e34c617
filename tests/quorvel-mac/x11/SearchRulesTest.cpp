// The search rule editor as a user meets it: the toolbar's search field, Return, "Rules…",
// then the rows' own controls, all by real clicks and keys.
#include "RealDisplayFixture.h"

#include "mainwindow/search/QVRuleEditor.h"

#include <QtWidgets/QApplication>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QToolButton>

#include <algorithm>

// Three rules on a number, a text and a check-mark field, built from the default rule by the
// editor's own "+" buttons, pop-ups and fields, saved, and the saved search opened again.
TEST_F(RealDisplayFixture, TheRuleEditorStaysOpenWhileItsRulesAreEdited)
{
    ASSERT_TRUE(openSampleWindow());
    auto contacts = fromStore<QVForm>(sample.contactsID);
    const auto vip = addSavedField(contacts, QStringLiteral("check_mark"), QStringLiteral("VIP"));
    for (const int i : {1, 2}) { // Bea, Cy
        auto record = fromStore<QVFormEntry>(sample.contactIDs[i]);
        record->setValue(true, vip);
        ASSERT_TRUE(record->save());
    }
    choose(sample.projectsID);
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
    QPointer<QWidget> editorWindow = popover;
    auto* editor = popover->findChild<QVRuleEditor*>();
    ASSERT_TRUE(editor);
    ASSERT_EQ(editor->ruleRows().size(), 1);

    // The last rule's "+", then its field pop-up moved down `steps` fields by the keyboard.
    const auto addRuleOnField = [&](int steps, const char* what) {
        auto buttons = editor->findChildren<QToolButton*>(QStringLiteral("addRuleAfterButton"));
        std::sort(buttons.begin(), buttons.end(), [](QWidget* a, QWidget* b) {
            return a->mapToGlobal(QPoint()).y() < b->mapToGlobal(QPoint()).y();
        });
        ASSERT_FALSE(buttons.isEmpty());
        input().click(buttons.last());
        input().settle(200);
        expectSound(editorWindow && editorWindow->isVisible(),
                    std::string("the rule editor stays open after a rule's \"+\" for ") + what);
        ASSERT_TRUE(editorWindow && editorWindow->isVisible());
        QComboBox* field = editor->ruleRows().last()->fieldPopup();
        input().click(field);
        input().settle(200);
        for (int i = 0; i < steps; ++i)
            input().key(Qt::Key_Down);
        input().key(Qt::Key_Return);
        input().settle(300);
        expectSound(editorWindow && editorWindow->isVisible(),
                    std::string("the rule editor stays open after choosing the field ") + what);
        ASSERT_TRUE(editorWindow && editorWindow->isVisible());
    };
    // Fields by name: Age, City, Name, VIP. Age is 29 or less ("is less than" is its third
    // operator), City contains "Oslo", VIP is Yes.
    addRuleOnField(1, "City");
    addRuleOnField(3, "VIP");
    ASSERT_EQ(editor->ruleRows().size(), 3);
    auto* age = editor->ruleRows()[0];
    input().click(age->operatorPopup());
    input().settle(200);
    input().key(Qt::Key_Down);
    input().key(Qt::Key_Down);
    input().key(Qt::Key_Return);
    input().settle(200);
    input().click(age->valueControl());
    input().type(QStringLiteral("30"));
    input().click(editor->ruleRows()[1]->valueControl());
    input().type(QStringLiteral("Oslo"));
    input().click(editor->ruleRows()[2]->valueControl());
    input().settle(200);
    input().key(Qt::Key_Down);
    input().key(Qt::Key_Return);
    input().settle(200);
    ASSERT_TRUE(editorWindow && editorWindow->isVisible());
    QStringList fields;
    for (QVRuleRowTemplate* row : editor->ruleRows())
        fields << row->fieldName();
    EXPECT_EQ(fields.join(u','), QStringLiteral("Age,City,VIP"));

    auto* save = popover->findChild<QPushButton*>(QStringLiteral("saveSearchRulesButton"));
    ASSERT_TRUE(save);
    input().click(save);
    input().settle(400);
    ASSERT_TRUE(waitFor([&] { return selection() && selection()->selectedSearch(); }))
        << "saving selects the new search";
    const QString saved = selection()->selectedSearch()->documentID();
    const QStringList found{sample.contactIDs[2]}; // Cy: 29, Oslo, VIP
    EXPECT_EQ(listedIDs(), found);

    // Opened again, the search lists the same records and its editor shows all three rules.
    choose(sample.projectsID);
    choose(saved);
    EXPECT_EQ(listedIDs(), found);
    const auto stored = selection()->selectedSearch()->searchPredicate();
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->subpredicates().size(), 3);
}
