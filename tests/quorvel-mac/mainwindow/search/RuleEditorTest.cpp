#include "TestSupport.h"
#include "mainwindow/search/QVRuleEditor.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QTimeZone>
#include <QtWidgets/QApplication>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

#include <gtest/gtest.h>

#include <utility>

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

// The editor lives in a pop-up, which closes as soon as any other window opens: a row's
// controls may never be shown as windows of their own, whether the row comes from a stored
// rule, from "+" or from choosing another field or operator.
TEST(RuleEditor, RowsOpenNoWindowWhileInAPopup)
{
    qvtest::ExpectWarning offscreen{QStringLiteral("This plugin does not support")};
    QWidget popup(nullptr, Qt::Popup);
    // Every window shown meanwhile, even one reparented a moment later: on a real display its
    // showing alone closes the pop-up.
    struct WindowWatch : QObject
    {
        QWidget* popup = nullptr;
        QStringList shown;
        bool eventFilter(QObject* object, QEvent* event) override
        {
            auto* widget = qobject_cast<QWidget*>(object);
            if (event->type() == QEvent::Show && widget && widget->isWindow() && widget != popup)
                shown << QString::fromLatin1(widget->metaObject()->className()) + u' ' +
                             widget->objectName();
            return false;
        }
    } watch;
    watch.popup = &popup;
    qApp->installEventFilter(&watch);
    const auto expectNoOtherWindow = [&watch](const char* step) {
        const QStringList shown = std::exchange(watch.shown, {});
        EXPECT_TRUE(shown.isEmpty()) << step << ": " << shown.join(QStringLiteral(", ")).toStdString();
    };

    QVRuleEditor* editor = editorWithFields().release(); // the pop-up owns it
    (new QVBoxLayout(&popup))->addWidget(editor);
    editor->setObjectValue(P::andPredicate(
        {P::comparison("Due", P::LessThan, QDateTime(QDate(2026, 5, 1), QTime(), QTimeZone::utc()))
             .withFieldID("fld-d")}));
    popup.show();
    settle();
    expectNoOtherWindow("stored rule");

    // "+" after the rule, then the new row to another field, then another operator.
    auto* add = editor->findChild<QToolButton*>(QStringLiteral("addRuleAfterButton"));
    ASSERT_TRUE(add);
    add->click();
    settle();
    expectNoOtherWindow("\"+\"");
    ASSERT_EQ(editor->ruleRows().size(), 2);
    QComboBox* fields = editor->ruleRows()[1]->fieldPopup();
    emit fields->activated(fields->findText(QStringLiteral("Done")));
    settle();
    expectNoOtherWindow("another field");
    editor->findChildren<QToolButton*>(QStringLiteral("addRuleAfterButton")).value(1)->click();
    settle();
    QComboBox* operators = editor->ruleRows()[2]->operatorPopup();
    emit operators->activated(operators->findText(QStringLiteral("is not empty")));
    settle();
    expectNoOtherWindow("another operator");

    // Every row's controls sit in the editor; the value control shows only where it means one.
    for (QVRuleRowTemplate* row : editor->ruleRows()) {
        ASSERT_TRUE(row->row());
        EXPECT_TRUE(editor->isAncestorOf(row->valueControl())) << row->fieldName().toStdString();
        EXPECT_EQ(row->valueControl()->isVisible(),
                  !QVRuleRowModel::hidesValueControl(row->kind(), row->selectedOperator()))
            << row->fieldName().toStdString();
    }
    ASSERT_TRUE(editor->objectValue());
    const QList<P> rules = editor->objectValue()->subpredicates();
    ASSERT_EQ(rules.size(), 3);
    EXPECT_EQ(rules[0].fieldName(), QStringLiteral("Due"));
    EXPECT_EQ(rules[1], P::comparison("Done", P::EqualTo, false).withFieldID("fld-b"));
    EXPECT_EQ(rules[2], P::comparison("Name", P::IsNotEmpty).withFieldID("fld-n"));
    EXPECT_TRUE(popup.isVisible());
    qApp->removeEventFilter(&watch);
}
