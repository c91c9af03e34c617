#include "RecordListFixture.h"

#include "grid/SGTableGridContentView.h"
#include "grid/SGTableGridGroupRows.h"

#include <QtWidgets/QPushButton>

namespace RLN = RecordListNotifications;

namespace {

// The rows as text: titles in brackets, records by their name.
QStringList shape(const FormEntryRows& rows, const QHash<QString, QString>& names)
{
    QStringList out;
    for (const FormEntryRow& row : rows) {
        if (row.isSectionTitle())
            out.append(QLatin1Char('[') + row.text + QLatin1Char(']'));
        else if (row.isRecord())
            out.append(names.value(row.text, QStringLiteral("?")));
    }
    return out;
}

} // namespace

// Records added or edited after the list was read are titled as a fresh read would title them,
// without moving.
class RecordListSectionsTest : public RecordListFixture
{
protected:
    void SetUp() override
    {
        RecordListFixture::SetUp();
        name = field(QStringLiteral("text"), QStringLiteral("Name"));
        form->setToOne(QStringLiteral("sortField1"), name);
        ASSERT_TRUE(form->save());
    }

    QStringList rowsOf(FormEntryListViewController& list) const
    {
        return shape(list.sortedFormEntries(), names);
    }

    // Types `text` into the name cell of `record`'s row, as the grid stores an edit.
    void type(FormEntryListViewController& list, const std::shared_ptr<QVFormEntry>& record,
              const QString& text, const QString& label)
    {
        const qsizetype row = FormEntryRowList::indexOfRecord(list.sortedFormEntries(),
                                                              record->documentID());
        ASSERT_GE(row, 0);
        list.setObjectValue(list.theTableGrid(), text, 0, row);
        names.insert(record->documentID(), label);
        drainEvents();
    }

    std::shared_ptr<QVField> name;
    QHash<QString, QString> names;
};

TEST_F(RecordListSectionsTest, ANewFormsFirstRecordIsTitledAndRetitledAsItIsTyped)
{
    auto list = gridList();
    ASSERT_TRUE(list->sortedFormEntries().isEmpty());
    const auto first = list->addRecord();
    ASSERT_TRUE(first);
    names.insert(first->documentID(), QStringLiteral("(blank)"));
    // A blank name is titled as a fresh read titles it.
    EXPECT_EQ(rowsOf(*list), (QStringList{"[#]", "(blank)"}));

    type(*list, first, QStringLiteral("apple"), QStringLiteral("apple"));
    EXPECT_EQ(rowsOf(*list), (QStringList{"[A]", "apple"}));
    EXPECT_EQ(list->theTableGrid()->selectedRowIndexes(), qv::IndexSet(1));

    const auto second = list->addRecord();
    ASSERT_TRUE(second);
    names.insert(second->documentID(), QStringLiteral("(blank)"));
    EXPECT_EQ(rowsOf(*list), (QStringList{"[A]", "apple", "[#]", "(blank)"}));
    EXPECT_EQ(list->selection()->selectedFormEntry(), second);
    type(*list, second, QStringLiteral("banana"), QStringLiteral("banana"));
    EXPECT_EQ(rowsOf(*list), (QStringList{"[A]", "apple", "[B]", "banana"}));

    // Rows do not move under a cell being typed in: the titles wait for the edit to end.
    const auto third = list->addRecord();
    ASSERT_TRUE(third);
    names.insert(third->documentID(), QStringLiteral("(blank)"));
    SGTableGrid* grid = list->theTableGrid();
    list->view()->show();
    list->setObjectValue(grid, QStringLiteral("apricot"), 0,
                         FormEntryRowList::indexOfRecord(list->sortedFormEntries(), third->documentID()));
    grid->insertText(QStringLiteral("c"));
    ASSERT_TRUE(grid->contentView()->isEditingText());
    drainEvents();
    EXPECT_EQ(rowsOf(*list), (QStringList{"[A]", "apple", "[B]", "banana", "[#]", "(blank)"}));
    grid->contentView()->textDidEndEditing(SGTableGridContentView::TextMovement::Other, false);
    names.insert(third->documentID(), QStringLiteral("c"));
    drainEvents();
    EXPECT_EQ(rowsOf(*list), (QStringList{"[A]", "apple", "[B]", "banana", "[C]", "c"}));

    // The same rows as reading the list afresh.
    auto fresh = gridList();
    EXPECT_EQ(rowsOf(*fresh), rowsOf(*list));
}

TEST_F(RecordListSectionsTest, TheGridsGroupRowsAreThoseFoundByAskingEveryRow)
{
    // The list answers the grid's group rows in one pass; they must be the rows the grid
    // finds by asking row by row, through reloads, additions and retitling edits.
    const auto expectSameGroupRows = [](FormEntryListViewController& list) {
        SGTableGrid* grid = list.theTableGrid();
        ASSERT_EQ(grid->numberOfRows(), list.sortedFormEntries().size());
        const auto byRow = SGTableGridGroupRows::build(
            grid->numberOfRows(), grid->includeGroupSummaryRows(),
            [&](qsizetype row) { return list.isGroupRow(grid, row); });
        EXPECT_EQ(grid->groupRows().headingRows(), byRow.headingRows());
        EXPECT_EQ(grid->groupRows().summaryRows(), byRow.summaryRows());
    };
    const auto apple = record({{name->documentID(), "apple"}});
    record({{name->documentID(), "banana"}});
    record({{name->documentID(), "blueberry"}});
    names = {{apple->documentID(), "apple"}};
    for (const bool summaries : {false, true}) {
        SCOPED_TRACE(summaries);
        document->documentDefaults()->setBool(
            summaries, QStringLiteral("show-group-summaries-") + form->documentID());
        auto list = gridList();
        ASSERT_EQ(list->theTableGrid()->includeGroupSummaryRows(), summaries);
        expectSameGroupRows(*list);
        const auto added = list->addRecord();
        ASSERT_TRUE(added);
        drainEvents();
        expectSameGroupRows(*list);
        type(*list, added, QStringLiteral("cherry"), QStringLiteral("cherry"));
        expectSameGroupRows(*list);
        type(*list, apple, QStringLiteral("kiwi"), QStringLiteral("kiwi"));
        expectSameGroupRows(*list);
        type(*list, apple, QStringLiteral("apple"), QStringLiteral("apple"));
    }
}

TEST_F(RecordListSectionsTest, AnEditMovesTheRecordToItsSectionAndKeepsItSelected)
{
    const auto apple = record({{name->documentID(), "apple"}});
    const auto avocado = record({{name->documentID(), "avocado"}});
    const auto apricot = record({{name->documentID(), "apricot"}});
    names = {{apple->documentID(), "apple"},
             {avocado->documentID(), "avocado"},
             {apricot->documentID(), "apricot"}};
    auto list = gridList();
    ASSERT_EQ(rowsOf(*list), (QStringList{"[A]", "apple", "apricot", "avocado"}));

    // The middle record leaves its run: it moves to the section its new value belongs to, not
    // under a title of its own amid the records of another.
    list->presentation()->selectRow(
        FormEntryRowList::indexOfRecord(list->sortedFormEntries(), apricot->documentID()), 0);
    const qsizetype shown = pane->shown.size();
    posted.clear();
    type(*list, apricot, QStringLiteral("kiwi"), QStringLiteral("kiwi"));
    EXPECT_EQ(rowsOf(*list), (QStringList{"[A]", "apple", "avocado", "[K]", "kiwi"}));
    EXPECT_EQ(list->selection()->selectedFormEntry(), apricot);
    // Quietly: the record pane is neither emptied nor shown the record again.
    EXPECT_EQ(pane->shown.size(), shown);
    EXPECT_FALSE(postedNames().contains(RLN::noRecordSelected))
        << postedNames().join(u' ').toStdString();
    EXPECT_EQ(list->theTableGrid()->selectedRowIndexes(),
              qv::IndexSet(FormEntryRowList::indexOfRecord(list->sortedFormEntries(),
                                                           apricot->documentID())));

    // Back into the run: one title again.
    type(*list, apricot, QStringLiteral("apricot"), QStringLiteral("apricot"));
    EXPECT_EQ(rowsOf(*list), (QStringList{"[A]", "apple", "apricot", "avocado"}));

    // A list that hides its sections stays without titles.
    document->documentDefaults()->setBool(
        true, QStringLiteral("hide-sections-") + form->documentID());
    auto hidden = gridList();
    ASSERT_EQ(rowsOf(*hidden), (QStringList{"apple", "apricot", "avocado"}));
    EXPECT_FALSE(hidden->retitleRecords({apple->documentID()}));
}

TEST_F(RecordListSectionsTest, ARecordAddedUnderAnExistingTitleLeavesTheGroupRowsOfAReload)
{
    // A new record is named "zebra" and so joins the section at one end or the other by the
    // sort direction: no title comes or goes and the grid moves the group rows it holds. They
    // must be the rows a reload finds, and the recorded title rows must still name their
    // titles (sorted down, every title moves below the new record).
    name->setDefaultValue(QStringLiteral("zebra"));
    ASSERT_TRUE(name->save());
    record({{name->documentID(), "apple"}});
    record({{name->documentID(), "banana"}});
    record({{name->documentID(), "blueberry"}});
    record({{name->documentID(), "zebra"}});
    for (const char* direction : {"asc", "desc"})
        for (const bool summaries : {false, true}) {
            SCOPED_TRACE(testing::Message() << direction << ", summaries " << summaries);
            form->setValueForKey(QStringLiteral("sortField1Direction"),
                                 QString::fromLatin1(direction));
            ASSERT_TRUE(form->save());
            document->documentDefaults()->setBool(
                summaries, QStringLiteral("show-group-summaries-") + form->documentID());
            auto list = gridList();
            SGTableGrid* grid = list->theTableGrid();
            (void)grid->groupRows(); // held, as after painting
            const QStringList before = rowsOf(*list);
            const auto added = list->addRecord();
            ASSERT_TRUE(added);
            QStringList expected = before;
            const qsizetype zebras = expected.indexOf(QStringLiteral("[Z]"));
            ASSERT_GE(zebras, 0);
            expected.insert(direction[0] == 'a' ? expected.size() : zebras + 1,
                            QStringLiteral("?"));
            ASSERT_EQ(rowsOf(*list), expected) << before.join(u' ').toStdString();

            ASSERT_EQ(grid->numberOfRows(), list->sortedFormEntries().size());
            const std::vector<qsizetype> headings = grid->groupRows().headingRows();
            const std::vector<qsizetype> summaryRows = grid->groupRows().summaryRows();
            const auto titles = list->sectionTitleRowNumbers();
            EXPECT_FALSE(titles.isEmpty());
            for (auto it = titles.cbegin(); it != titles.cend(); ++it) {
                ASSERT_LT(it.value(), list->sortedFormEntries().size()) << it.key().toStdString();
                EXPECT_TRUE(list->sortedFormEntries()[it.value()].isSectionTitle());
                EXPECT_EQ(list->sortedFormEntries()[it.value()].text, it.key());
            }
            grid->reloadData();
            EXPECT_EQ(headings, grid->groupRows().headingRows());
            EXPECT_EQ(summaryRows, grid->groupRows().summaryRows());
        }
}
