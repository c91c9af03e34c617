// A user's keys in the record editor and the grid: a number too large to store is refused
// like any unreadable one.
#include "RealDisplayFixture.h"

#include "grid/SGTableGrid.h"
#include "model/QVPickList.h"
#include "recordeditor/RecordEditViewController.h"
#include "widgets/QVTableView.h"

#include <QtWidgets/QComboBox>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QScrollBar>

class EditorInput : public RealDisplayFixture
{
protected:
    RecordEditViewController* editor() const { return RecordEditViewController::editorForWindow(window()); }

    QVariantMap storedValues(const QString& recordID) const
    {
        return storedBody(recordID).value(QStringLiteral("values")).toMap();
    }

    // The visible control of type T in the record editor named for the field `name`.
    template <class T>
    T* editorControl(const QString& name) const
    {
        auto* edit = editor();
        if (!edit || !edit->isViewLoaded())
            return nullptr;
        for (T* control : edit->view()->findChildren<T*>())
            if (control->isVisible() && control->accessibleName() == name)
                return control;
        return nullptr;
    }

    // Edit Record, when the editor shows the record read-only.
    void startEditing(const std::function<bool()>& editable)
    {
        if (editable())
            return;
        input().key(Qt::Key_Return, Qt::ControlModifier);
        ASSERT_TRUE(waitFor(editable)) << "Edit Record enables the rows";
    }

    // Types `text` at `perSecond` keys a second; a tab is the Tab key.
    void typeAtPace(const QString& text, int perSecond = 15)
    {
        for (const QChar c : text) {
            if (c == QLatin1Char('\t'))
                input().key(Qt::Key_Tab);
            else
                input().type(QString(c));
            input().settle(1000 / perSecond);
        }
    }

    // The grid of the record list, shown by View as Grid (Ctrl+2).
    SGTableGrid* showGrid()
    {
        input().key(Qt::Key_2, Qt::ControlModifier);
        SGTableGrid* grid = nullptr;
        waitFor([&] { return (grid = list()->theTableGrid()) && grid->isVisible() && grid->numberOfRows() > 0; });
        input().settle(200);
        return grid;
    }

    qsizetype gridRowOf(const QString& recordID) const
    {
        const auto& rows = list()->sortedFormEntries();
        for (qsizetype i = 0; i < rows.size(); ++i)
            if (rows[i].isRecord() && rows[i].text == recordID)
                return i;
        return -1;
    }
};

// Typing a number too large to store into a number field is refused with the same alert as
// any text that reads as no number; the stored value stays, in the record editor and the grid.
TEST_F(EditorInput, ANumberTooLargeToStoreKeepsTheValueWithTheAlert)
{
    ASSERT_TRUE(openSampleWindow());
    choose(sample.projectsID);
    choose(sample.contactsID);
    const QString ann = sample.contactIDs[0];
    ASSERT_TRUE(waitFor([&] { return editorControl<QLineEdit>(QStringLiteral("Age")); }));
    ASSERT_EQ(selection()->selectedFormEntry()->documentID(), ann);
    startEditing([&] {
        auto* age = editorControl<QLineEdit>(QStringLiteral("Age"));
        return age && age->isEnabled() && !age->isReadOnly();
    });
    for (const char* typed : {"abc", "1e400", "-1e400"}) {
        SCOPED_TRACE(typed);
        alerts->clear();
        auto* age = editorControl<QLineEdit>(QStringLiteral("Age"));
        ASSERT_TRUE(age);
        input().click(age);
        input().key(Qt::Key_A, Qt::ControlModifier);
        input().type(QString::fromLatin1(typed));
        input().key(Qt::Key_Tab);
        EXPECT_TRUE(waitFor([&] { return alerts->messages().contains(u"Invalid entry"); }))
            << "the alert tells the entry is not read";
        input().settle(200);
        EXPECT_EQ(storedValues(ann).value(sample.ageID).toDouble(), 21) << "the record editor keeps the age";
        age = editorControl<QLineEdit>(QStringLiteral("Age"));
        ASSERT_TRUE(age);
        EXPECT_EQ(age->text(), QStringLiteral("21")) << "and shows it";
    }
    input().key(Qt::Key_Escape);

    SGTableGrid* grid = showGrid();
    ASSERT_TRUE(grid);
    const qsizetype row = gridRowOf(ann);
    ASSERT_GE(row, 0);
    const qsizetype ageColumn = 2; // Name, City, Age
    for (const char* typed : {"abc", "1e400"}) {
        SCOPED_TRACE(typed);
        alerts->clear();
        input().click(grid, grid->frameOfCellAtColumn(ageColumn, row).center().toPoint());
        input().settle(150);
        input().type(QString::fromLatin1(typed));
        input().key(Qt::Key_Return);
        EXPECT_TRUE(waitFor([&] { return alerts->messages().contains(u"Invalid entry"); }))
            << "the grid's alert tells the entry is not read";
        input().settle(200);
        EXPECT_EQ(storedValues(ann).value(sample.ageID).toDouble(), 21) << "the grid keeps the age";
    }
}
