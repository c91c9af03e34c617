#include "TestSupport.h"
#include "mainwindow/search/QVRuleEditor.h"

#include <QtCore/QCoreApplication>
#include <QtWidgets/QToolButton>

#include <gtest/gtest.h>

namespace {

using K = QVRuleRowKind;
using P = QVPredicate;

std::unique_ptr<QVRuleEditor> editorWithFields()
{
    auto editor = std::make_unique<QVRuleEditor>();
    std::vector<std::unique_ptr<QVRuleRowTemplate>> templates;
    templates.push_back(makeRuleRowTemplate(K::Text, QStringLiteral("Name"), QStringLiteral("fld-n")));
    templates.push_back(makeRuleRowTemplate(K::Date, QStringLiteral("Due"), QStringLiteral("fld-d")));
    templates.push_back(makeRuleRowTemplate(K::DatePeriod, QStringLiteral("Due"), QStringLiteral("fld-d")));
    templates.push_back(makeRuleRowTemplate(K::Boolean, QStringLiteral("Done"), QStringLiteral("fld-b")));
    editor->setRowTemplates(std::move(templates));
    return editor;
}

void settle()
{
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
}

} // namespace

TEST(RuleEditor, NestedGroupsAndRulesOfMissingFieldsRoundTrip)
{
    auto editor = editorWithFields();
    const P stored = P::orPredicate({
        P::comparison("Name", P::Contains, "Smith").withFieldID("fld-n"),
        P::notPredicate({P::comparison("Done", P::EqualTo, true).withFieldID("fld-b"),
                         P::comparison("Due", P::InPeriod, "$lastWeek").withFieldID("fld-d")}),
        P::comparison("Gone", P::EqualTo, "x").withFieldID("fld-gone"),
    });
    editor->setObjectValue(stored);
    EXPECT_EQ(editor->ruleRows().size(), 3); // the rule on a missing field has no row template
    ASSERT_TRUE(editor->objectValue());
    EXPECT_EQ(*editor->objectValue(), stored);

    // A lone rule is shown inside an "all" group.
    editor->setObjectValue(P::comparison("Name", P::Contains, "A").withFieldID("fld-n"));
    EXPECT_EQ(*editor->objectValue(),
              P::andPredicate({P::comparison("Name", P::Contains, "A").withFieldID("fld-n")}));
    editor->setObjectValue(std::nullopt);
    EXPECT_FALSE(editor->objectValue());
}

TEST(RuleEditor, OperatorsOfAFieldSpanItsTemplates)
{
    auto editor = editorWithFields();
    editor->setObjectValue(P::andPredicate({P::comparison("Due", P::IsToday).withFieldID("fld-d")}));
    int changes = 0;
    QObject::connect(editor.get(), &QVRuleEditor::valueChanged, [&] { ++changes; });
    auto* row = editor->ruleRows().at(0);
    EXPECT_EQ(row->kind(), K::Date);
    QComboBox* operators = row->operatorPopup();
    ASSERT_EQ(operators->count(), 10); // nine date operators and "is in the period"
    EXPECT_EQ(operators->itemText(9), QStringLiteral("is in the period"));

    // Choosing the period operator turns the row into a period row on the same field.
    emit operators->activated(9);
    settle();
    ASSERT_EQ(editor->ruleRows().size(), 1);
    EXPECT_EQ(editor->ruleRows()[0]->kind(), K::DatePeriod);
    EXPECT_EQ(editor->objectValue()->subpredicates()[0].predicateOperatorType(), P::InPeriod);
    EXPECT_EQ(editor->objectValue()->subpredicates()[0].constantValue().toString(),
              QStringLiteral("$yesterday"));

    // Choosing another field gives that field's first row.
    QComboBox* fields = editor->ruleRows()[0]->fieldPopup();
    EXPECT_EQ(fields->count(), 3);
    emit fields->activated(fields->findText(QStringLiteral("Done")));
    settle();
    EXPECT_EQ(editor->ruleRows()[0]->kind(), K::Boolean);
    EXPECT_EQ(editor->objectValue()->subpredicates()[0],
              P::comparison("Done", P::EqualTo, false).withFieldID("fld-b"));
    EXPECT_EQ(changes, 2);
}

TEST(RuleEditor, AddingAndRemovingRules)
{
    auto editor = editorWithFields();
    editor->addRule();
    editor->addRule();
    ASSERT_EQ(editor->ruleRows().size(), 2);
    EXPECT_EQ(editor->objectValue()->subpredicates().size(), 2);
    EXPECT_EQ(editor->objectValue()->subpredicates()[0].fieldName(), QStringLiteral("Name"));

    // Removing the last rule leaves no rules at all.
    for (int i = 0; i < 2; ++i) {
        auto* remove = editor->findChildren<QToolButton*>(QStringLiteral("removeRuleButton"))
                           .value(0);
        ASSERT_TRUE(remove);
        remove->click();
        settle();
    }
    EXPECT_TRUE(editor->ruleRows().isEmpty());
    EXPECT_FALSE(editor->objectValue());
}
