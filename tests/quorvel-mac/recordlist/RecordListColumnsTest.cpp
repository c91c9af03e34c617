/*
 * Checks how a record list's grid treats its columns: sort arrows and the column menu, hiding,
 * footer calculations, group summaries, widths, frozen columns and the footer row. A test usually
 * creates fields and records, builds a list with gridList, and then calls the list's own handlers
 * and data methods by hand, as the grid would. Fields become columns in the order they are
 * created, so column numbers in the expectations follow from the field calls at the top of a test.
 * Results are read back from the list, from the form or field, or from the document defaults,
 * where settings are keyed by the form's document ID.
 */
#include "RecordListFixture.h"

#include "grid/SGFooterPopupButtonCell.h"
#include "grid/SGFooterTextCell.h"
#include "grid/SGTableGridFooterView.h"
#include "grid/SGTableGridNotifications.h"
#include "queries/QVFormQueries.h"

#include <QtCore/QDir>
#include <QtWidgets/QMenu>
#include <QtWidgets/QPushButton>

namespace RLN = RecordListNotifications;

namespace {

class ColumnsTest : public RecordListFixture
{
protected:
    // An empty result means the column has no popup cell. A popup with just the blank entry would
    // give a list holding one empty string, so the two cases can be told apart.
    QStringList footerTitles(const std::shared_ptr<FormEntryListViewController>& list, qsizetype column)
    {
        QStringList titles;
        // The local keeps hold of the cell while the raw pointer from the cast below is in use.
        const auto cell = list->footerCellForColumn(list->theTableGrid(), column);
        if (const auto* popup = dynamic_cast<const SGFooterPopupButtonCell*>(cell.get()))
            for (const auto& item : popup->items())
                titles.append(item.title);
        return titles;
    }

    // Finds the first popup item with exactly this title and returns the map it carries, which is
    // what setFooterValue takes as the user's choice. The title includes the computed value, such
    // as "Max: 5", so it has to match the records present at that moment. With no popup or no such
    // title the result is an empty map, and the mistake shows up in the caller's later
    // expectations.
    QVariantMap footerEntry(const std::shared_ptr<FormEntryListViewController>& list, qsizetype column,
                            const QString& title)
    {
        const auto cell = list->footerCellForColumn(list->theTableGrid(), column);
        const auto* popup = dynamic_cast<const SGFooterPopupButtonCell*>(cell.get());
        if (popup)
            for (const auto& item : popup->items())
                if (item.title == title)
                    return item.representedObject.toMap();
        return {};
    }

    // Converts the value to a string, so an invalid value and an empty text both come out as an
    // empty string.
    QString footerText(const std::shared_ptr<FormEntryListViewController>& list, qsizetype column)
    {
        return list->footerValueForColumn(list->theTableGrid(), column).toString();
    }

    // Writes a picture for someone to look at. Nothing compares it, and the result of the save is
    // ignored, so a failed write does not fail the test. The directory is made first because
    // saving an image does not create missing folders.
    void grabTo(QWidget* widget, const QString& name)
    {
        const QString dir = QDir::temp().filePath(QStringLiteral("listarrange-shots"));
        QDir().mkpath(dir);
        widget->grab().save(QDir(dir).filePath(name));
    }
};

} // namespace

// Three sort fields are stored on the form, and the list is asked what arrow a column gets.
// Sorting through the column menu must then replace the first sort field and its direction on the
// form itself.
TEST_F(ColumnsTest, SortIndicatorsFollowTheOwnersSortFields)
{
    // These become columns 0 to 3: Name, Size, Photo, Plain.
    auto name = field(QStringLiteral("text"), QStringLiteral("Name"));
    auto size = field(QStringLiteral("number"), QStringLiteral("Size"));
    auto photo = field(QStringLiteral("photo"), QStringLiteral("Photo"));
    auto plain = field(QStringLiteral("text"), QStringLiteral("Plain"));
    form->setToOne(QStringLiteral("sortField1"), name);
    form->setValueForKey(QStringLiteral("sortField1Direction"), QStringLiteral("asc"));
    form->setToOne(QStringLiteral("sortField2"), size);
    form->setValueForKey(QStringLiteral("sortField2Direction"), QVariant());
    form->setToOne(QStringLiteral("sortField3"), photo);
    form->setValueForKey(QStringLiteral("sortField3Direction"), QStringLiteral("asc"));
    ASSERT_TRUE(form->save());
    auto list = gridList();
    auto* grid = list->theTableGrid();
    EXPECT_EQ(list->sortDirectionForColumn(grid, 0), SGSortDirection::Ascending);
    // No direction stored reads as descending.
    EXPECT_EQ(list->sortDirectionForColumn(grid, 1), SGSortDirection::Descending);
    // A photo is not sortable, even as a sort field.
    EXPECT_EQ(list->sortDirectionForColumn(grid, 2), SGSortDirection::Undetermined);
    EXPECT_EQ(list->sortDirectionForColumn(grid, 3), SGSortDirection::Undetermined);
    // There are four columns, so 9 is past the end and must be answered without an arrow instead
    // of being looked up.
    EXPECT_EQ(list->sortDirectionForColumn(grid, 9), SGSortDirection::Undetermined);
    Q_UNUSED(plain);

    // The column menu: four items and a separator, sorting by the column.
    std::unique_ptr<QMenu> menu(list->columnMenuForColumn(3));
    // A separator is written as "-", so its position is checked along with the texts.
    QStringList titles;
    for (QAction* action : menu->actions())
        titles.append(action->isSeparator() ? QStringLiteral("-") : action->text());
    EXPECT_EQ(titles, (QStringList{"Sort Ascending", "Sort Descending", "-", "Hide Field",
                                   "Select Fields..."}));
    // Item 1 is "Sort Descending" and the menu was made for column 3, so the first sort field
    // changes from Name to Plain.
    menu->actions().at(1)->trigger();
    EXPECT_EQ(form->sortField1(), plain);
    EXPECT_EQ(form->sortField1Direction(), QStringLiteral("desc"));
    EXPECT_EQ(list->sortDirectionForColumn(grid, 3), SGSortDirection::Descending);
    // Sorting on a photo changes nothing but the list is reloaded.
    list->sortRecords({{QStringLiteral("field"), QVariant::fromValue<docstore::ModelPtr>(photo)},
                       {QStringLiteral("direction"), QStringLiteral("asc")}});
    EXPECT_EQ(form->sortField1(), plain);
    // The menu opens 35 to the left of the column's right edge and 23 below its top, in window
    // coordinates. A column from x 0 to 80 with its top at 0 gives (45, 23) in the grid before
    // mapping.
    const QPoint at = list->columnMenuLocation(0);
    const QRectF column = grid->rectOfColumn(0);
    EXPECT_EQ(at, grid->mapTo(grid->window(),
                              QPointF(column.right() - 35, column.top() + 23).toPoint()));
    // popup returns at once, where exec would block until the menu is closed, so the test can go
    // on to take the picture.
    menu->popup(grid->mapToGlobal(QPoint(0, 0)));
    grabTo(menu.get(), QStringLiteral("column-menu.png"));
}

// Hiding must write to the field's own view settings, announce the change once, and leave the list
// with the remaining field.
TEST_F(ColumnsTest, HidingAFieldStoresItForThisListAndRebuilds)
{
    auto name = field(QStringLiteral("text"), QStringLiteral("Name"));
    auto other = field(QStringLiteral("text"), QStringLiteral("Other"));
    // Both fields are stored as shown, so one shown field is left after hiding the other. This
    // matters because a list with no shown field falls back to showing them all, and the count of
    // 1 below would then not hold.
    for (const auto& f : {name, other}) {
        f->setViewSettingsInfo({{QStringLiteral("columns"), QVariantMap{{QStringLiteral("show"), true}}}});
        ASSERT_TRUE(f->save());
    }
    auto list = gridList();
    ASSERT_EQ(list->fieldsWithoutSections().size(), 2);
    int rebuilt = 0;
    center.addObserver(&observer, RLN::customizedForm, document.get(),
                       [&](const qv::Notification&) { ++rebuilt; });
    list->hideField(name);
    // Checked without draining events, so the notification has to arrive before hideField returns.
    EXPECT_EQ(rebuilt, 1);
    // The fallback here is true, so a missing "columns" entry or a missing "show" value fails the
    // check. Only a stored false passes.
    EXPECT_FALSE(name->viewSettingsInfo().value(QStringLiteral("columns")).toMap().value(
        QStringLiteral("show"), true).toBool());
    ASSERT_EQ(list->fieldsWithoutSections().size(), 1);
    EXPECT_EQ(list->fieldsWithoutSections().first(), other);
}

// The type of a field decides which calculations its footer menu offers. Choosing one stores it on
// the field, and the footer text is computed from that stored choice and the current values.
TEST_F(ColumnsTest, FooterMenusByTypeAndChoosingACalculation)
{
    auto amount = field(QStringLiteral("number"), QStringLiteral("Amount"));
    auto label = field(QStringLiteral("text"), QStringLiteral("Label"));
    auto done = field(QStringLiteral("check_mark"), QStringLiteral("Done"));
    auto when = field(QStringLiteral("date"), QStringLiteral("When"));
    auto words = field(QStringLiteral("calc"), QStringLiteral("Words"));
    words->setFormulaReturnType(1);
    ASSERT_TRUE(words->save());
    // The second record has no check mark value, which is why the check mark total below is 1
    // while the counts are 2.
    record({{amount->documentID(), 2}, {label->documentID(), "a"}, {done->documentID(), true}});
    record({{amount->documentID(), 5}, {label->documentID(), "b"}});
    auto list = gridList();
    // From the amounts 2 and 5: the total is 7, the average 7 / 2 = 3.5, the minimum 2 and the
    // maximum 5. The empty first title is the entry that removes a calculation.
    EXPECT_EQ(footerTitles(list, 0),
              (QStringList{"", "Total: 7", "Avg: 3.5", "Min: 2", "Max: 5", "Count: 2"}));
    EXPECT_EQ(footerTitles(list, 1), (QStringList{"", "Count: 2"}));
    EXPECT_EQ(footerTitles(list, 2), (QStringList{"", "Total: 1"}));
    // A date column offers no calculations, so it gets a plain text cell without a menu, and its
    // footer text stays empty.
    EXPECT_TRUE(footerTitles(list, 3).isEmpty());
    EXPECT_TRUE(dynamic_cast<SGFooterTextCell*>(list->footerCellForColumn(list->theTableGrid(), 3).get()));
    EXPECT_EQ(footerText(list, 3), QString());
    // For the calculated field just the blank first entry and an upper limit of three items are
    // fixed, not the exact titles.
    EXPECT_EQ(footerTitles(list, 4).first(), QString());
    EXPECT_LE(footerTitles(list, 4).size(), 3);

    // Choosing an entry stores the calculation and shows it; the blank one removes it.
    EXPECT_EQ(footerText(list, 0), QString());
    list->setFooterValue(list->theTableGrid(), footerEntry(list, 0, QStringLiteral("Max: 5")), 0);
    EXPECT_EQ(amount->calcType(), QStringLiteral("max"));
    EXPECT_EQ(footerText(list, 0), QStringLiteral("Max: 5"));
    // A changed value shows in the footer (texts are kept only until values change).
    auto* grid = list->theTableGrid();
    // Whichever record is in row 0, the new amount 9 is larger than both 2 and 5, so the maximum
    // becomes 9 without the test depending on the row order.
    list->setObjectValue(grid, 9, 0, 0);
    EXPECT_EQ(footerText(list, 0), QStringLiteral("Max: 9"));
    // The blank entry is built by hand with an empty title and no calculation type, and that is
    // enough to clear the stored one.
    list->setFooterValue(grid, QVariantMap{{QStringLiteral("title"), QString()}}, 0);
    EXPECT_TRUE(amount->calcType().isEmpty());
    EXPECT_EQ(footerText(list, 0), QString());
    // An entry that no longer exists changes nothing.
    list->setFooterValue(grid, QVariantMap{{QStringLiteral("title"), QStringLiteral("Max: 1")},
                                          {QStringLiteral("calcType"), QStringLiteral("max")}},
                         0);
    EXPECT_TRUE(amount->calcType().isEmpty());
}

// The grid finds the selected popup item by comparing titles with the footer text, so both must
// treat no-break spaces alike. If one kept them and the other did not, the strings would differ
// although they look the same.
TEST_F(ColumnsTest, FooterTextMatchesItsMenuItemWhereNumbersAreGroupedWithNoBreakSpaces)
{
    // Kept in a named local so that it lives to the end of the test. A temporary would be
    // destroyed at the end of this statement, before any number is formatted.
    qvtest::PinnedLocale french(QStringLiteral("fr_FR"), QStringLiteral("Europe/Paris"));
    auto amount = field(QStringLiteral("number"), QStringLiteral("Amount"));
    amount->setNumberFormatter(QStringLiteral("decimal"));
    amount->setDecimalPlaces(0);
    amount->setValueForKey(QStringLiteral("calcType"), QStringLiteral("total"));
    ASSERT_TRUE(amount->save());
    // Seven digits give two group separators, as in 1 234 567.
    record({{amount->documentID(), 1234567}});
    auto list = gridList();
    // The locale really groups with a no-break space.
    const auto raw = QVFormQueries::calculationDisplay(
        *form, amount, QStringLiteral("total"), false, true,
        QVFormQueries::recordEntries(list->footerRecords()));
    ASSERT_TRUE(raw);
    // Locale data differs in which character it uses for French: U+00A0 or the narrow U+202F, so
    // either is accepted. Without this check the test could pass in a locale that groups with
    // ordinary spaces and prove nothing.
    EXPECT_TRUE(raw->contains(QChar(0x00A0)) || raw->contains(QChar(0x202F))) << raw->toStdString();
    const QString text = footerText(list, 0);
    ASSERT_FALSE(text.isEmpty());
    EXPECT_FALSE(text.contains(QChar(0x00A0)));
    // The grid selects the item whose title equals the footer text.
    EXPECT_TRUE(footerTitles(list, 0).contains(text)) << text.toStdString();
}

// With summaries switched on for the form, each group ends in a summary row. A value appears there
// just for a column whose field has a calculation stored.
TEST_F(ColumnsTest, GroupSummariesOnlyForColumnsWithACalculation)
{
    auto kind = field(QStringLiteral("text"), QStringLiteral("Kind"));
    auto amount = field(QStringLiteral("number"), QStringLiteral("Amount"));
    auto count = field(QStringLiteral("number"), QStringLiteral("Count"));
    // Amount gets a calculation while Count, also a number field, gets none. The difference
    // between columns 1 and 2 below therefore comes from the calculation and not from the field
    // type.
    amount->setValueForKey(QStringLiteral("calcType"), QStringLiteral("total"));
    amount->setValueForKey(QStringLiteral("highlightNegativeNumbers"), true);
    ASSERT_TRUE(amount->save());
    form->setToOne(QStringLiteral("groupField"), kind);
    ASSERT_TRUE(form->save());
    record({{kind->documentID(), "a"}, {amount->documentID(), 2}, {count->documentID(), 1}});
    record({{kind->documentID(), "a"}, {amount->documentID(), 3}, {count->documentID(), 1}});
    record({{kind->documentID(), "b"}, {amount->documentID(), -4}, {count->documentID(), 1}});
    // The setting is kept per form and is stored before the list is built.
    document->documentDefaults()->setBool(true, QStringLiteral("show-group-summaries-") + form->documentID());
    auto list = gridList();
    auto* grid = list->theTableGrid();
    // a, r, r, summary, b, r, summary
    ASSERT_EQ(list->sortedFormEntries().size(), 7);
    // Counting from 0, group a has its header in row 0, records in 1 and 2 and its summary in 3.
    // Group b has its header in row 4, its record in 5 and its summary in 6.
    EXPECT_TRUE(grid->groupRows().isSummaryRow(3));
    EXPECT_TRUE(grid->groupRows().isSummaryRow(6));
    // Each summary covers its own group: 2 + 3 = 5 for a, and -4 for b. The total over the whole
    // list would be 1.
    EXPECT_EQ(list->groupSummaryValueForColumn(grid, 1, 3).toString(), QStringLiteral("5"));
    EXPECT_EQ(list->groupSummaryValueForColumn(grid, 1, 6).toString(), QStringLiteral("-4"));
    // Three ways to have no value: a number field without a calculation, the group field itself,
    // and a column number past the end.
    EXPECT_FALSE(list->groupSummaryValueForColumn(grid, 2, 3).isValid());
    EXPECT_FALSE(list->groupSummaryValueForColumn(grid, 0, 3).isValid());
    EXPECT_FALSE(list->groupSummaryValueForColumn(grid, 7, 3).isValid());
    // One cell is used for both rows on purpose. The negative sum turns it red, and the update for
    // the positive sum has to clear that colour again, or a reused cell would keep the red of the
    // row before. An invalid colour means the cell has none of its own.
    auto cell = list->groupSummaryCellForColumn(grid, 1, 6);
    list->updateGroupSummaryCell(grid, cell.get(), 1, 6);
    EXPECT_EQ(cell->textColour(), QColor::fromRgbF(0.8f, 0, 0, 1));
    list->updateGroupSummaryCell(grid, cell.get(), 1, 3);
    EXPECT_FALSE(cell->textColour().isValid());

    list->showCalculations();
    grid->resize(600, 300);
    grabTo(grid, QStringLiteral("footer-and-summaries.png"));
    QPalette dark;
    dark.setColor(QPalette::Window, QColor(40, 40, 40));
    dark.setColor(QPalette::Base, QColor(30, 30, 30));
    dark.setColor(QPalette::WindowText, Qt::white);
    dark.setColor(QPalette::Text, Qt::white);
    dark.setColor(QPalette::Button, QColor(50, 50, 50));
    dark.setColor(QPalette::ButtonText, Qt::white);
    // Set on the outer view, because a palette passes from a widget down to its children.
    list->view()->setPalette(dark);
    list->view()->resize(640, 360);
    grabTo(list->view(), QStringLiteral("list-dark.png"));
}

// A column's width is stored on its field, so a drag of the separator and a double click on it
// both end up in the same value.
TEST_F(ColumnsTest, WidthsResizeAndFitToContents)
{
    auto name = field(QStringLiteral("text"), QStringLiteral("Name"));
    auto wide = field(QStringLiteral("text"), QStringLiteral("Wide"));
    wide->setValueForKey(QStringLiteral("macMultiColumnWidth"), 144.0);
    ASSERT_TRUE(wide->save());
    auto list = gridList();
    auto* grid = list->theTableGrid();
    // Name has no stored width and gets 80, Wide gets its stored 144, and column 5, which does not
    // exist, also gets 80.
    EXPECT_DOUBLE_EQ(list->setWidthForColumn(grid, 0), 80.0);
    EXPECT_DOUBLE_EQ(list->setWidthForColumn(grid, 1), 144.0);
    EXPECT_DOUBLE_EQ(list->setWidthForColumn(grid, 5), 80.0);
    // The notification is built by hand in place of a real drag. The handler finds the field
    // through the column index and stores the width unrounded.
    list->tableGridDidResizeColumn(
        {SGTableGridDidResizeColumnNotification, {},
         {{QStringLiteral("columnIndex"), 0}, {QStringLiteral("width"), 99.5}}});
    EXPECT_DOUBLE_EQ(name->valueForKey(QStringLiteral("macMultiColumnWidth")).toDouble(), 99.5);
    // An empty list fits the column to its title.
    list->didDoubleClickSeparatorForColumn(grid, 0);
    // The fitted width is the title's width in the cell font plus 20, rounded up: a title 31.4
    // wide gives 51.4 and so 52. It has to be measured with the grid's own cell font, since the
    // number differs from font to font.
    const QFontMetricsF metrics(grid->defaultCellFont());
    EXPECT_DOUBLE_EQ(name->valueForKey(QStringLiteral("macMultiColumnWidth")).toDouble(),
                     std::ceil(metrics.horizontalAdvance(QStringLiteral("Name")) + 20));
    // Autosaved column properties go under the grid's name.
    const QVariantMap properties{{QStringLiteral("C-0"), QVariantMap{{QStringLiteral("w"), 1}}}};
    list->didAutosaveColumnProperties(grid, properties);
    EXPECT_EQ(grid->autosaveName(), QStringLiteral("SGTableGrid Columns records-table-") + form->documentID());
    EXPECT_EQ(list->tableGridAutosavedColumnProperties(grid), properties);
}

// Two values are stored for freezing, a count and an on/off flag, so that one can change without
// losing the other. Each of them must reach both the defaults and the grid.
TEST_F(ColumnsTest, FrozenColumnsAndTheFooterRowAreStored)
{
    // Three columns, which is the limit the larger counts below are cut down to.
    for (const char* name : {"A", "B", "C"})
        field(QStringLiteral("text"), QString::fromLatin1(name));
    auto list = gridList();
    auto* grid = list->theTableGrid();
    const auto defaults = document->documentDefaults();
    const QString id = form->documentID();
    // The count travels in the notification under "menuItem". Choosing a count also switches
    // freezing on.
    list->changeTheFrozenColumns({RLN::setFrozenColumns, nullptr, {{QStringLiteral("menuItem"), 2}}});
    EXPECT_EQ(defaults->integerForKey(QStringLiteral("header-columns-") + id), 2);
    EXPECT_TRUE(defaults->boolForKey(QStringLiteral("freeze-columns-") + id));
    EXPECT_EQ(grid->numberOfFrozenColumns(), 2);
    EXPECT_TRUE(grid->freezeColumns());
    // Switching freezing off keeps the count for the next time.
    list->freezeTheColumns({});
    EXPECT_FALSE(grid->freezeColumns());
    EXPECT_FALSE(defaults->boolForKey(QStringLiteral("freeze-columns-") + id));
    EXPECT_EQ(defaults->integerForKey(QStringLiteral("header-columns-") + id), 2);
    // More columns than the list has are clamped before they are stored.
    list->changeTheFrozenColumns({RLN::setFrozenColumns, nullptr, {{QStringLiteral("menuItem"), 40}}});
    EXPECT_EQ(defaults->integerForKey(QStringLiteral("header-columns-") + id), 3);
    EXPECT_EQ(grid->numberOfFrozenColumns(), 3);
    // A count stored when the list had more columns is applied clamped.
    defaults->setInteger(12, QStringLiteral("header-columns-") + id);
    EXPECT_EQ(gridList()->theTableGrid()->numberOfFrozenColumns(), 3);

    // The footer row: hidden by default, toggled and remembered for the form.
    EXPECT_TRUE(grid->isFooterHidden());
    list->toggleCalculations();
    EXPECT_FALSE(grid->isFooterHidden());
    EXPECT_TRUE(list->toggleCalculationsButton()->isChecked());
    EXPECT_TRUE(defaults->boolForKey(QStringLiteral("calcs-row-visible-") + id));
    // A second list for the same form starts with the footer showing, which proves that the state
    // comes from the defaults and not from the first list.
    auto again = gridList();
    EXPECT_FALSE(again->theTableGrid()->isFooterHidden());
}
