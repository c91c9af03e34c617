/*
 * Checks how the record list moves between records and sections and how it keeps its display
 * settings. The row functions are tested first on hand-made rows. The other tests drive a list
 * controller over the fixture's document and read the outcome from the grid's selection, the
 * section menu, the fonts or the document defaults. Settings that a list should open with are
 * stored before it is made; steps and toggles are called on the open list. Tests that need
 * sections build them with makeSections(), which also sets the field that selectedName() reads.
 */
#include "RecordListFixture.h"

#include <QtGui/QFontDatabase>
#include <QtWidgets/QMenu>
#include <QtWidgets/QSlider>

namespace {

// Adds a small grouped form and names the selected row by its record, so that a test can follow
// the selection without working out row numbers.
class NavigationTest : public RecordListFixture
{
protected:
    // Records 1 and 2 under "A", 3 under "B", named by their number.
    void makeSections()
    {
        kind = field(QStringLiteral("text"), QStringLiteral("Kind"));
        name = field(QStringLiteral("text"), QStringLiteral("Name"));
        form->setToOne(QStringLiteral("groupField"), kind);
        // Ascending names put record 1 before record 2 within A, which the stepping tests count
        // on.
        form->setToOne(QStringLiteral("sortField1"), name);
        form->setValueForKey(QStringLiteral("sortField1Direction"), QStringLiteral("asc"));
        ASSERT_TRUE(form->save());
        for (const auto& [k, n] : {std::pair{"A", "1"}, {"A", "2"}, {"B", "3"}})
            record({{kind->documentID(), QString::fromLatin1(k)},
                    {name->documentID(), QString::fromLatin1(n)}});
    }

    // Gives an empty string with nothing selected, the Name value for a record, and a marker text
    // when the selected row holds no record. A step that stopped on a title or summary would thus
    // show up as such and not pass for an empty selection. With several rows selected, the first
    // one counts.
    QString selectedName(const std::shared_ptr<FormEntryListViewController>& list)
    {
        const auto rows = list->theTableGrid()->selectedRowIndexes();
        if (rows.isEmpty())
            return {};
        const auto record = list->recordAtRow(rows.firstIndex());
        return record ? record->valueForField(name).toString() : QStringLiteral("<not a record>");
    }

    // Both are null until makeSections() has run, so a test calls that before it asks for a
    // selected record's name.
    std::shared_ptr<QVField> kind;
    std::shared_ptr<QVField> name;
};

} // namespace

// tableStepTarget() takes the rows, the current row and the step's name and gives the row to
// select, so these checks need no document or window.
TEST(RecordListSteps, TableStepsPassOverTitlesAndSummaries)
{
    using R = FormEntryRow;
    // Title A, record 1, record 2, summary, title B, record 3, summary.
    const FormEntryRows rows = {R::title("A"), R::record("1"), R::record("2"), R::summary({}),
                                R::title("B"), R::record("3"), R::summary({})};
    // A start of -1 means no current row; a result of -1 means there is no row to go to.
    struct Case
    {
        const char* step;
        qsizetype from;
        qsizetype to;
    };
    // Rows are numbered 0 to 6, with records at 1, 2 and 5. Next from 2 passes the summary at 3
    // and the title at 4 and lands on 5. Previous from 1 finds just a title before it and stays.
    // First and last need no current row, but next from -1 has no starting point and 9 lies past
    // the end, so both give -1.
    const Case cases[] = {
        {"next", 2, 5},  {"previous", 5, 2}, {"previous", 1, 1}, {"next", 5, 5},
        {"first", -1, 1}, {"last", -1, 5},   {"next", -1, -1},   {"previous", 9, -1},
    };
    for (const Case& c : cases) {
        // Names the case in a failure message, since the loop goes on after a failed expectation.
        SCOPED_TRACE(std::string(c.step) + " from " + std::to_string(c.from));
        EXPECT_EQ(FormEntryListViewController::tableStepTarget(rows, c.from, QString::fromLatin1(c.step)),
                  c.to);
    }
    // Without sections the first record is row 0; an empty list has nowhere to go.
    const FormEntryRows flat = {R::record("1"), R::record("2")};
    EXPECT_EQ(FormEntryListViewController::tableStepTarget(flat, -1, QStringLiteral("first")), 0);
    EXPECT_EQ(FormEntryListViewController::tableStepTarget(flat, 1, QStringLiteral("previous")), 0);
    EXPECT_EQ(FormEntryListViewController::tableStepTarget({}, -1, QStringLiteral("last")), -1);

    // Summary rows go after each section's records, and after all records without sections.
    EXPECT_EQ(FormEntryListViewController::withGroupSummaryRows(
                  {R::title("A"), R::record("1"), R::record("2"), R::title("B"), R::record("3")}),
              rows);
    // A list without titles counts as one run with a single summary at its end; an empty list gets
    // no summary at all.
    EXPECT_EQ(FormEntryListViewController::withGroupSummaryRows(flat),
              (FormEntryRows{R::record("1"), R::record("2"), R::summary({})}));
    EXPECT_TRUE(FormEntryListViewController::withGroupSummaryRows({}).isEmpty());
}

TEST_F(NavigationTest, GridStepsThroughRecordsOverTitlesAndSummaries)
{
    makeSections();
    // Stored before gridList() so that the list opens with its summary rows. The key ends in the
    // form's identifier here, where the saved search test below uses the search's.
    document->documentDefaults()->setBool(true, QStringLiteral("show-group-summaries-") + form->documentID());
    auto list = gridList();
    auto* grid = list->theTableGrid();
    // Drops any selection made on opening, because the next checks need a list without a current
    // record.
    grid->setSelectedRowIndexes({});
    // Nothing selected: previous and next do nothing.
    list->nextRecord();
    list->previousRecord();
    EXPECT_TRUE(grid->selectedRowIndexes().isEmpty());
    list->firstRecord();
    EXPECT_EQ(selectedName(list), QStringLiteral("1"));
    list->nextRecord();
    EXPECT_EQ(selectedName(list), QStringLiteral("2"));
    list->nextRecord();
    EXPECT_EQ(selectedName(list), QStringLiteral("3"));
    list->nextRecord();
    EXPECT_EQ(selectedName(list), QStringLiteral("3"));
    list->previousRecord();
    EXPECT_EQ(selectedName(list), QStringLiteral("2"));
    list->lastRecord();
    EXPECT_EQ(selectedName(list), QStringLiteral("3"));
}

TEST_F(NavigationTest, SteppingAnEmptyListDoesNothing)
{
    field(QStringLiteral("text"), QStringLiteral("Name"));
    auto list = gridList();
    list->firstRecord();
    list->lastRecord();
    list->nextRecord();
    list->previousRecord();
    EXPECT_TRUE(list->theTableGrid()->selectedRowIndexes().isEmpty());
}

// The two settings exclude each other in one direction: summaries need visible sections. Starting
// with neither set, the toggles give summaries on, then sections hidden and summaries off, then
// sections back and summaries on.
TEST_F(NavigationTest, SectionTogglesStoreBothKeysAndNeverHideSectionsWithSummariesShown)
{
    makeSections();
    auto search = make<QVSearch>();
    search->setForm(form);
    search->setName(QStringLiteral("All"));
    ASSERT_TRUE(search->save());
    // Put together by hand because the selection must already hold the saved search when the list
    // receives it.
    auto list = FormEntryListViewController::create();
    list->setDatabaseDocument(document);
    list->setSelectedForm(form);
    auto selection = selectionFor(form);
    selection->setSelectedSearch(search);
    list->setSelection(selection);
    list->view()->resize(640, 360);
    list->formSelectionChanged(selection);
    lists.append(list);

    const auto defaults = document->documentDefaults();
    const QString hide = QStringLiteral("hide-sections-") + search->documentID();
    const QString show = QStringLiteral("show-group-summaries-") + search->documentID();
    list->toggleGroupSummaries();
    EXPECT_TRUE(list->includeGroupSummaryRows());
    EXPECT_TRUE(defaults->boolForKey(show));
    EXPECT_TRUE(list->theTableGrid()->includeGroupSummaryRows());
    // Hiding sections switches the summaries off; both are stored for the saved search.
    list->toggleSections();
    EXPECT_TRUE(list->isHidingSections());
    EXPECT_FALSE(list->includeGroupSummaryRows());
    EXPECT_TRUE(defaults->boolForKey(hide));
    EXPECT_FALSE(defaults->boolForKey(show));
    // The form's own key stays unset, so hiding sections in one saved search leaves the form's
    // setting alone.
    EXPECT_FALSE(defaults->boolForKey(QStringLiteral("hide-sections-") + form->documentID()));
    for (const FormEntryRow& row : list->sortedFormEntries())
        EXPECT_TRUE(row.isRecord());
    // Showing summaries shows the sections again.
    list->toggleGroupSummaries();
    EXPECT_FALSE(list->isHidingSections());
    EXPECT_FALSE(defaults->boolForKey(hide));
    EXPECT_TRUE(defaults->boolForKey(show));
    // The pop-up's toggles follow.
    const QList<QAction*> items = list->sectionMenu()->actions();
    // Stops the test before the indexed reads below could run past the end of the menu.
    ASSERT_GE(items.size(), 5);
    EXPECT_EQ(items[0]->text(), QStringLiteral("Hide Sections"));
    EXPECT_EQ(items[1]->text(), QStringLiteral("Hide Group Summaries"));
    EXPECT_TRUE(items[2]->isSeparator());
    EXPECT_EQ(items[3]->text(), QStringLiteral("A"));
    EXPECT_EQ(items[4]->text(), QStringLiteral("B"));
}

// The positions are one higher than the section menu's action indexes above: A is action 3 and
// position 4, B is action 4 and position 5. The record after the title is what ends up selected.
TEST_F(NavigationTest, GoingToASectionFindsItsTitleRow)
{
    makeSections();
    auto list = gridList();
    // Position 5 is the second title; its row was never reported by the grid.
    list->gotoSectionAction(5);
    EXPECT_EQ(selectedName(list), QStringLiteral("3"));
    list->gotoSectionAction(4);
    EXPECT_EQ(selectedName(list), QStringLiteral("1"));
    // Positions that are not titles do nothing.
    list->gotoSectionAction(2);
    list->gotoSectionAction(40);
    EXPECT_EQ(selectedName(list), QStringLiteral("1"));
}

// Sizes stay within 9 to 30. From 10, two steps down end at 9, and a step up from 30 stays at 30.
// Buttons and slider write the same default.
TEST_F(NavigationTest, GridFontSizeFromButtonsAndSlider)
{
    field(QStringLiteral("text"), QStringLiteral("Name"));
    auto list = gridList();
    auto* grid = list->theTableGrid();
    const auto defaults = document->documentDefaults();
    const QString key = QStringLiteral("multi-column-view-font-size");
    EXPECT_EQ(list->effectiveFontSize(), 9);
    list->fontSizeUp();
    EXPECT_EQ(defaults->integerForKey(key), 10);
    EXPECT_EQ(grid->defaultCellFont().pointSize(), 10);
    EXPECT_EQ(list->fontSizeSlider()->value(), 10);
    list->fontSizeDown();
    list->fontSizeDown();
    EXPECT_EQ(defaults->integerForKey(key), 9);
    list->fontSizeSlider()->setValue(30);
    EXPECT_EQ(defaults->integerForKey(key), 30);
    list->fontSizeUp();
    EXPECT_EQ(defaults->integerForKey(key), 30);
    EXPECT_EQ(grid->defaultCellFont().pointSize(), 30);
}

TEST_F(NavigationTest, RowFontsFromTheFourKeys)
{
    const auto defaults = document->documentDefaults();
    defaults->setObject(QStringLiteral("No Such Font Anywhere"), QStringLiteral("font_name_list_first_row"));
    const QString family = QFontDatabase::families().value(0);
    ASSERT_FALSE(family.isEmpty());
    defaults->setObject(family, QStringLiteral("font_name_list_second_row"));
    // A stored size of 0 is not used as it is: the font comes out at 12 points.
    defaults->setObject(0, QStringLiteral("font_size_list_second_row"));
    auto list = gridList();
    // A name of no installed font leaves the font unset (the system font is used).
    EXPECT_EQ(list->firstRowFont(), QFont());
    EXPECT_EQ(list->secondRowFont().family(), family);
    EXPECT_EQ(list->secondRowFont().pointSize(), 12);
}
