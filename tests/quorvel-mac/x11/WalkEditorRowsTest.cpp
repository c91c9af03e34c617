// Text typed into the record editor's rows is stored in the record it was typed into, by the
// keys that end it, and New Record followed by Undo leaves the store as it was before.
#include "RandomUser.h"

#include "layout/LayoutDisplayView.h"
#include "layout/LayoutItemViewList.h"
#include "layoutitems/PickListGridLayoutItem.h"
#include "recordeditor/RecordEditViewController.h"
#include "recordlist/FormEntryListPresentation.h"

#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLineEdit>

class WalkEditorRows : public RealDisplayFixture
{
protected:
    RecordEditViewController* editor() const
    {
        return RecordEditViewController::editorForWindow(window());
    }
    QString shownRecordID() const
    {
        return selection() && selection()->selectedFormEntry()
                   ? selection()->selectedFormEntry()->documentID()
                   : QString();
    }
    // A click near the leading edge of the list's row of `recordID`, where its text is.
    void clickListRow(const QString& recordID)
    {
        auto* presentation = list()->presentation();
        QWidget* shown = presentation ? presentation->widget() : nullptr;
        ASSERT_TRUE(shown && shown->isVisible());
        const qsizetype row =
            FormEntryRowList::indexOfRecord(list()->sortedFormEntries(), recordID);
        const QRectF cell = presentation->frameOfCell(0, row);
        input().click(shown->mapToGlobal(QPoint(int(cell.left()) + 12, int(cell.center().y()))));
        input().settle(250);
    }
};

// Projects has one field, so Tab finds no other row to go to and the focus stays in Title: the
// text is stored all the same, in the record shown, and choosing another record afterwards
// writes nothing into that one.
TEST_F(WalkEditorRows, TextTypedIntoTheOnlyRowIsStoredInItsRecordByReturnOrTab)
{
    ASSERT_TRUE(openSampleWindow());
    const struct
    {
        Qt::Key key;
        const char* typed;
    } cases[] = {{Qt::Key_Tab, "Porch"}, {Qt::Key_Return, "Attic"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        choose(sample.contactsID);
        choose(sample.projectsID);
        input().key(Qt::Key_1, Qt::ControlModifier);
        ASSERT_TRUE(waitFor([&] { return !shownRecordID().isEmpty() && editorField("Title"); }));
        input().settle(200);
        const QString recordID = shownRecordID();
        QStringList others = sample.projectIDs;
        others.removeAll(recordID);
        const QString otherBefore = storedText(others.first(), sample.titleID);

        input().click(editorField("Title"));
        input().key(Qt::Key_A, Qt::ControlModifier);
        input().type(QString::fromLatin1(c.typed));
        input().key(c.key);
        input().settle(200);
        EXPECT_EQ(storedText(recordID, sample.titleID), QString::fromLatin1(c.typed));

        clickListRow(others.first());
        ASSERT_TRUE(waitFor([&] { return shownRecordID() == others.first(); }));
        input().settle(200);
        EXPECT_EQ(storedText(recordID, sample.titleID), QString::fromLatin1(c.typed));
        EXPECT_EQ(storedText(others.first(), sample.titleID), otherBefore);
    }
}

// A new contact named in the grid at once after New Record, then the single-column list chosen:
// that makes the list and its grid again. Undo still takes the name back from the new record,
// Redo puts it back, and no other record changes.
TEST_F(WalkEditorRows, UndoAfterNewRecordAndAViewChangeGivesBackTheStoreAsItWas)
{
    ASSERT_TRUE(openSampleWindow());
    choose(sample.projectsID);
    choose(sample.contactsID);
    input().key(Qt::Key_2, Qt::ControlModifier);
    ASSERT_TRUE(waitFor(
        [&] { return list() && list()->theTableGrid() && list()->theTableGrid()->isVisible(); }));
    input().settle(200);
    QMap<QString, QVariantMap> before;
    for (const QString& id : sample.contactIDs)
        before.insert(id, storedBody(id).value(QStringLiteral("values")).toMap());

    input().key(Qt::Key_N, Qt::ControlModifier | Qt::ShiftModifier);
    input().type(QStringLiteral("Nell"));
    input().key(Qt::Key_Tab);
    QString made;
    ASSERT_TRUE(waitFor([&] {
        made = shownRecordID();
        return !sample.contactIDs.contains(made) && !made.isEmpty() &&
               storedText(made, sample.nameID) == u"Nell";
    })) << "the typed name did not reach the new record";
    input().settle(300);

    input().key(Qt::Key_1, Qt::ControlModifier);
    ASSERT_TRUE(waitFor(
        [&] { return editor() && editor()->isViewLoaded() && editor()->view()->isVisible(); }));
    input().settle(300);
    input().key(Qt::Key_Z, Qt::ControlModifier);
    input().settle(300);
    EXPECT_EQ(storedText(made, sample.nameID), QString());
    input().key(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    input().settle(300);
    EXPECT_EQ(storedText(made, sample.nameID), u"Nell");
    for (const QString& id : sample.contactIDs)
        EXPECT_EQ(storedBody(id).value(QStringLiteral("values")).toMap(), before.value(id))
            << id.toStdString();
}

class ShrunkEditorWalks : public RandomUserFixture
{
};

// Shrunk from the random user's seeds 23 and 25 on the 1,366×768 screen: a layout whose first
// field in tab order is a grid of check boxes, then New Record with a name typed at once and
// Tab. The name lands in the layout's text field and is stored in the new record.
TEST_F(ShrunkEditorWalks, NewRecordInALayoutStoresTheTypedNameAndKeepsItsBoxesWhereTheyAreDrawn)
{
    expectWalksSound({"layout-tab:10586571 new-record-type:4281504960",
                      "tick-box:652494291 new-record-type:331315159"});
    if (HasFatalFailure())
        return;

    // The grid of boxes the last walk ticked in the record before is drawn for the new record
    // where it was, and a click on one of its boxes ticks it.
    auto* pane = layoutPane();
    ASSERT_TRUE(pane && pane->canvas() && selection() && selection()->selectedFormEntry());
    PickListGridLayoutItem* boxes = nullptr;
    for (LayoutItemView* item : pane->canvas()->layoutItemViews()->rawItems())
        if (auto* grid = dynamic_cast<PickListGridLayoutItem*>(item);
            grid && grid->gridViewController())
            boxes = grid;
    ASSERT_TRUE(boxes) << "the walk ticked no box in a layout";
    const QList<QAbstractButton*> buttons =
        boxes->gridViewController()->view()->findChildren<QAbstractButton*>();
    ASSERT_FALSE(buttons.isEmpty());
    const QString recordID = selection()->selectedFormEntry()->documentID();
    const QString fieldID = boxes->layoutItem()->field()->documentID();
    const QVariant before =
        storedBody(recordID).value(QStringLiteral("values")).toMap().value(fieldID);
    input().click(buttons.first());
    input().settle(250);
    EXPECT_NE(storedBody(recordID).value(QStringLiteral("values")).toMap().value(fieldID), before);
}

// Shrunk from the random user's seed 27 on the 1,366×768 screen: the grid, two clicks on records
// (the second opens a cell and leaves its text as it was), then Delete and Undo. Leaving the cell
// unchanged adds no step, so Undo takes back nothing the user did not do.
TEST_F(ShrunkEditorWalks, ACellLeftAsItWasLeavesNothingToUndo)
{
    openFixture();
    const Outcome outcome = walk(
        parse(QStringLiteral("view-mode:58538241 click-record:2101227524 click-record:2670716557 "
                             "delete-record:2787004086 undo:3664676394")));
    EXPECT_FALSE(outcome.failed()) << outcome.message.toStdString();
}
