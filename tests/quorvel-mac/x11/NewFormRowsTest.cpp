// A new form made beside the open form inspector, at the size the window opens: its record
// is ready for typing in a field wide enough to read.
#include "RealDisplayFixture.h"

#include <QtCore/QProcess>
#include <QtWidgets/QAbstractScrollArea>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QTableView>

// Makes a new form with the inspector open and measures the result as it appears on the screen.
// The test notes the window's size and the chosen form's ID first, then presses the shortcut and
// waits until another ID is selected. Only after the layout has settled does it check sizes,
// scroll bars and the text field.
class NewFormRows : public RealDisplayFixture
{
protected:
    static void screenshot(const QString& name)
    {
        if (qEnvironmentVariableIsSet("QV_SCREENSHOT_DIR"))
            QProcess::execute("import", {"-window", "root",
                                         qEnvironmentVariable("QV_SCREENSHOT_DIR") + "/newform-" +
                                             name + ".png"});
    }
};

TEST_F(NewFormRows, ANewFormsFieldIsWideBesideTheInspector)
{
    ASSERT_TRUE(openSampleWindow());
    // Taken before the inspector opens, so growth caused by either the inspector or the new form
    // is caught.
    const QSize opened = qvWindow()->size();
    choose(sample.contactsID);
    input().click(window()->formInspectorButton());
    ASSERT_TRUE(waitFor([&] { return window()->formInspectorButton()->isChecked(); }));
    const QString before = selection()->selectedForm()->documentID();
    input().key(Qt::Key_F, Qt::ControlModifier | Qt::ShiftModifier); // New Form...
    ASSERT_TRUE(waitFor(
        [&] {
            return selection()->selectedForm() &&
                   selection()->selectedForm()->documentID() != before;
        },
        5000))
        << "the new form is chosen";
    input().settle(600);
    screenshot("inspector");
    EXPECT_EQ(qvWindow()->size(), opened) << "the window grew";
    for (auto* area : qvWindow()->findChildren<QAbstractScrollArea*>())
        if (area->isVisible() && area->horizontalScrollBar()->isVisible())
            ADD_FAILURE() << "a sideways scroll bar: " << area->objectName().toStdString();
    auto* table = qvWindow()->findChild<QTableView*>(QStringLiteral("RecordEditTable"));
    ASSERT_TRUE(table && table->isVisible()) << "the record editor shows the new record";
    EXPECT_GE(table->columnWidth(1), 200) << "the values' column";
    // The text field of the form's one field, as the screen shows it.
    QLineEdit* field = nullptr;
    // A field scrolled out of view still counts as visible to Qt, but its visible region is empty;
    // both tests are needed to find one that really shows.
    for (auto* edit : table->findChildren<QLineEdit*>())
        if (edit->isVisible() && !edit->visibleRegion().isEmpty())
            field = edit;
    ASSERT_TRUE(field) << "the new field's text field shows";
    // The visible region leaves out what the table clips, so a wide field that is mostly cut off
    // fails here although its own width would pass.
    EXPECT_GE(field->visibleRegion().boundingRect().width(), 200)
        << "the new field is too narrow to read";
    for (const QString& problem : windowProblems(qvWindow()))
        ADD_FAILURE() << problem.toStdString();
}
