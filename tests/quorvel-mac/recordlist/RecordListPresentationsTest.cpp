/*
 * Puts one scenario to the grid, single column and photo presentations: select a row, measure its
 * cell, delete it through the list, then reload and clear. The mode is the test parameter;
 * makeList turns it into a list controller, and the test body speaks only to that list and its
 * presentation, so the same expectations hold for each mode. Rows are found by document ID, so no
 * expectation rests on where a mode places a record.
 */
#include "RecordListFixture.h"

#include "recordlist/FormEntrySingleColumnViewController.h"
#include "recordlist/PhotoGridViewController.h"

#include <gtest/gtest.h>

// What the list asks of every presentation of its rows, run against each of them.
namespace {

namespace RLN = RecordListNotifications;

class PresentationsTest : public RecordListFixture,
                          public ::testing::WithParamInterface<FormEntryListPresentation::Mode>
{
protected:
    std::shared_ptr<FormEntryListViewController> makeList()
    {
        using Mode = FormEntryListPresentation::Mode;
        if (GetParam() == Mode::Grid)
            return gridList();
        if (GetParam() == Mode::Photo) {
            auto grid = PhotoGridViewController::create();
            grid->setDatabaseDocument(document);
            grid->setSelectedForm(form);
            grid->setRecordPane(pane);
            grid->view()->resize(520, 400);
            grid->setUpWithSelection(selectionFor(form));
            lists.append(grid);
            return grid;
        }
        // Takes whatever the branches above leave, so a mode added to the suite without its own
        // branch fails the mode check in the test.
        return singleColumnList(QSize(400, 400), false);
    }
};

TEST_P(PresentationsTest, SelectingShowingAndDeletingRows)
{
    const auto name = field(QStringLiteral("text"), QStringLiteral("Name"));
    form->setToOne(QStringLiteral("sortField1"), name);
    QList<std::shared_ptr<QVFormEntry>> made;
    for (const char* n : {"apple", "banana", "cherry"})
        made.append(record({{name->documentID(), n}}));
    auto list = makeList();
    list->view()->show();
    drainEvents();
    auto* presentation = list->presentation();
    ASSERT_TRUE(presentation);
    EXPECT_EQ(presentation->mode(), GetParam());
    ASSERT_TRUE(presentation->widget());

    const qsizetype banana = FormEntryRowList::indexOfRecord(list->sortedFormEntries(), made[1]->documentID());
    ASSERT_GE(banana, 0);
    // Cleared first, so the selection checked next can only come from selectRow.
    presentation->clearSelection();
    presentation->selectRow(banana, 0);
    EXPECT_EQ(presentation->selectedRows(), qv::IndexSet{banana});
    EXPECT_EQ(list->selection()->selectedFormEntry(), made[1]);
    // The row is the second argument here but the first in selectRow.
    EXPECT_FALSE(presentation->frameOfCell(0, banana).isEmpty());

    // Deleting the selected row through the list's command.
    document->documentDefaults()->setBool(true, RLN::deleteRecordsAlertSuppress);
    // With the suppression default set, the delete goes ahead without a question; its deferred
    // steps run in drainEvents.
    list->confirmDelete();
    drainEvents();
    EXPECT_LT(FormEntryRowList::indexOfRecord(list->sortedFormEntries(), made[1]->documentID()), 0);
    EXPECT_EQ(FormEntryRowList::recordCount(list->sortedFormEntries()), 2);
    presentation->reloadData();
    presentation->redraw();
    presentation->clearSelection();
    EXPECT_TRUE(presentation->selectedRows().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Modes, PresentationsTest,
                         ::testing::Values(FormEntryListPresentation::Mode::Grid,
                                           FormEntryListPresentation::Mode::SingleColumn,
                                           FormEntryListPresentation::Mode::Photo),
                         [](const auto& info) {
                             // The string ends up in the test's name, so it must be unique and
                             // free of spaces.
                             switch (info.param) {
                             case FormEntryListPresentation::Mode::Grid: return std::string("Grid");
                             case FormEntryListPresentation::Mode::Photo: return std::string("Photo");
                             default: return std::string("SingleColumn");
                             }
                         });

} // namespace
