/*
 * Builds a contacts form with a table field and a to-many link in the sample document, saves them
 * with their rows and link records, and then shows the contact, so the record editor works from
 * stored models. The checks go through the controllers behind the two grids: contents and widths
 * first, then totals, sorting, the stored footer setting, and a sub-field added in the inspector
 * popover. The steps share one document and build on each other; the five columns at the end are
 * the four made at the start plus the added one.
 */
#include "ShippedAppFixture.h"
#include "SubGridSupport.h"

#include "DarkPalette.h"
#include "grid/SGFooterPopupButtonCell.h"
#include "grid/SGTableGrid.h"
#include "model/QVLinkRecord.h"
#include "model/QVPickList.h"
#include "recordeditor/RecordEditViewController.h"
#include "recordeditor/subgrid/TableFieldCellController.h"
#include "recordeditor/subgrid/TableFieldViewController.h"
#include "utilities/QVUserDefaults.h"
#include "widgets/QVPopover.h"

#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QMenu>
#include <QtWidgets/QToolButton>

#include <QtCore/QPointer>

// A person opens a contact with a table of tasks and a list of linked projects in the shipped
// program: the record pane shows both as grids, the footer totals the hours, the header menu
// sorts, and the totals row stays shown when the record is shown again.
TEST_F(ShippedAppFixture, RecordPaneShowsTableAndLinkSubGrids)
{
    ASSERT_TRUE(openSample());
    auto contacts = fromStore<QVForm>(sample.contactsID);
    auto projects = fromStore<QVForm>(sample.projectsID);
    ASSERT_TRUE(contacts && projects);
    auto factory = document->modelFactory();
    const auto addField = [&](const std::shared_ptr<QVForm>& form, const QString& type, const QString& name) {
        return addSavedField(form, type, name);
    };
    auto tasks = addField(contacts, QStringLiteral("table"), QStringLiteral("Tasks"));
    // Widths stored by an earlier resize: every column fits the record pane.
    auto task = subgrid::addColumn(tasks, QStringLiteral("text"), QStringLiteral("Task"), 120);
    auto kind = subgrid::addColumn(tasks, QStringLiteral("text"), QStringLiteral("Kind"), 80);
    // Hours is made third, so it is column 2 in the footer and header-menu calls below; a column
    // added before it would shift those indexes.
    auto hours = subgrid::addColumn(tasks, QStringLiteral("number"), QStringLiteral("Hours"), 80);
    auto done = subgrid::addColumn(tasks, QStringLiteral("check_mark"), QStringLiteral("Done"), 50);
    // A pick list is a model of its own: it is saved first, then linked to the field, and the
    // field is saved with that link.
    auto kinds = factory->newModel<QVPickList>();
    kinds->setValues({QVariantMap{{"value", "Paint"}}, QVariantMap{{"value", "Build"}}});
    ASSERT_TRUE(kinds->save());
    kind->setToOne(QStringLiteral("pickList"), kinds);
    ASSERT_TRUE(kind->save());
    ASSERT_TRUE(tasks->save());

    // Projects get a status whose pick-list colours tag the linked rows.
    auto status = addField(projects, QStringLiteral("text"), QStringLiteral("Status"));
    auto states = factory->newModel<QVPickList>();
    states->setValues({QVariantMap{{"value", "Late"}, {"valueColour", "0xFFE04040"}},
                       QVariantMap{{"value", "On time"}, {"valueColour", "0xFF40A040"}}});
    ASSERT_TRUE(states->save());
    status->setToOne(QStringLiteral("pickList"), states);
    ASSERT_TRUE(status->save());
    // The form names the field whose pick-list colour tags its records; the tag colour checked on
    // the linked grid comes from here.
    projects->setToOne(QStringLiteral("recordColourField"), status);
    ASSERT_TRUE(projects->save());
    auto link = addField(contacts, QStringLiteral("form"), QStringLiteral("Projects"));
    link->setToOne(QStringLiteral("linkToForm"), projects);
    link->setLinkToFormType(QStringLiteral("toMany"));
    ASSERT_TRUE(link->save());

    auto ann = fromStore<QVFormEntry>(sample.contactIDs[0]);
    ASSERT_TRUE(ann);
    // The hours add up to 7.5 for the totals check, and the largest value is in the second row, so
    // a sort with most first has to move a row to the top.
    const QList<std::tuple<const char*, const char*, double, bool>> rows{
        {"Sand the door", "Paint", 1.5, true}, {"Fix the fence", "Build", 4, false},
        {"Varnish", "Paint", 2, false}};
    for (const auto& [what, sort, h, finished] : rows)
        subgrid::addRow(tasks, ann,
                        {{task, QString::fromUtf8(what)},
                         {kind, QString::fromUtf8(sort)},
                         {hours, h},
                         {done, finished}});
    // Matched to the projects by position, so this list must be at least as long as
    // sample.projectIDs.
    const QStringList statuses{QStringLiteral("Late"), QStringLiteral("On time"), QString()};
    for (int i = 0; i < sample.projectIDs.size(); ++i) {
        auto project = fromStore<QVFormEntry>(sample.projectIDs[i]);
        if (!statuses[i].isEmpty()) {
            project->setValue(statuses[i], status);
            ASSERT_TRUE(project->save());
        }
        // Two links give the linked grid its two rows. Both projects have a coloured status, Late
        // and On time, so row 0 has a valid tag colour whichever of them comes first.
        if (i < 2) {
            auto made = QVLinkRecord::create(*factory, contacts, link, ann, project);
            ASSERT_TRUE(made && made->save());
        }
    }

    // Going to another form first makes the choice of contacts a real change of selection,
    // whichever form was shown before.
    choose(sample.projectsID);
    choose(sample.contactsID);
    auto* editor = RecordEditViewController::editorForWindow(window());
    ASSERT_TRUE(editor);
    ASSERT_EQ(editor->selectedRecord(), ann);
    // Tables and to-many links share one controller class, so the field tells them apart. Whatever
    // is not the tasks field lands in linkRow, which works while the form has no third row of this
    // kind.
    std::shared_ptr<TableFieldCellController> tableRow, linkRow;
    for (const auto& row : editor->rowControllers()) {
        if (auto found = std::dynamic_pointer_cast<TableFieldCellController>(row))
            (found->field() == tasks ? tableRow : linkRow) = found;
    }
    ASSERT_TRUE(tableRow) << "the shipped editor hosts table fields";
    ASSERT_TRUE(linkRow) << "the shipped editor hosts to-many links";
    auto* taskGrid = tableRow->tableFieldViewController();
    auto* grid = taskGrid->theTableGrid();
    ASSERT_TRUE(grid);
    EXPECT_EQ(grid->numberOfColumns(), 4);
    EXPECT_EQ(grid->numberOfRows(), 3);
    // The width is checked twice: as the controller answers it and as the grid lays the column
    // out.
    EXPECT_EQ(taskGrid->setWidthForColumn(grid, 0), 120);
    EXPECT_EQ(grid->rectOfColumn(0).width(), 120);
    EXPECT_EQ(linkRow->tableFieldViewController()->theTableGrid()->numberOfRows(), 2);
    EXPECT_TRUE(linkRow->tableFieldViewController()->tagColorForRow(nullptr, 0).isValid());

    // The totals row: off at first, shown by its button, the hours totalled.
    EXPECT_TRUE(grid->isFooterHidden());
    taskGrid->summaryRowButton()->click();
    EXPECT_FALSE(grid->isFooterHidden());
    auto menu = std::dynamic_pointer_cast<SGFooterPopupButtonCell>(taskGrid->footerCellForColumn(grid, 2));
    ASSERT_TRUE(menu);
    ASSERT_GE(menu->items().size(), 2);
    // Handing over the item's representedObject stands for choosing it in the footer's popup. The
    // second item stores the calculation "total" in the field, and 1.5 + 4 + 2 shows as 7.5.
    taskGrid->setFooterValue(grid, menu->items()[1].representedObject, 2);
    EXPECT_EQ(fromStore<QVField>(hours->documentID())->calcType(), QStringLiteral("total"));
    EXPECT_TRUE(taskGrid->footerValueForColumn(grid, 2).toString().contains(QStringLiteral("7.5")))
        << taskGrid->footerValueForColumn(grid, 2).toString().toStdString();

    // The header menu sorts by hours, most first.
    std::unique_ptr<QMenu> columnMenu(taskGrid->columnMenuForColumn(2));
    // The second action is triggered without opening the menu. It makes hours the first sort field
    // of the table, and the row with 4 hours comes to the top.
    columnMenu->actions().at(1)->trigger();
    drain();
    EXPECT_EQ(tasks->toOne(QStringLiteral("sortField1")), hours);
    EXPECT_EQ(taskGrid->objectValueForColumn(grid, 0, 0).toString(), QStringLiteral("Fix the fence"));

    // The condition is never true, so this spends the full 100 ms and gives the window time to
    // paint before the screenshots.
    waitFor([] { return false; }, 100);
    saveLightAndDarkScreenshots(qvWindow(), QStringLiteral("e2e-table-subgrid"));

    // The totals row is a setting of the field: the rows made again show it too.
    EXPECT_TRUE(document->documentDefaults()->boolForKey(taskGrid->footerSettingKey()));
    // This replaces the rows, so taskGrid and grid are not used from here on; the grid is looked
    // up again through subgrid::shownSubGrid.
    choose(sample.projectsID);
    choose(sample.contactsID);
    ASSERT_TRUE(subgrid::shownSubGrid(window(), tasks));
    EXPECT_FALSE(subgrid::shownSubGrid(window(), tasks)->theTableGrid()->isFooterHidden());

    // The column button opens the table's sub-fields in the form designer's inspector; a field
    // added there is a new column once the popover closes.
    const auto tasksGrid = [&] { return subgrid::shownSubGrid(window(), tasks); };
    ASSERT_TRUE(tasksGrid());
    ASSERT_TRUE(tasksGrid()->selectFieldsButton()->isEnabled()) << "the shipped program installs the inspector";
    tasksGrid()->selectFieldsButton()->click();
    // A QPointer turns null if the popover is destroyed, so the check below cannot pass on a
    // dangling pointer.
    QPointer<QVPopover> popover = tasksGrid()->tableFieldPopover();
    ASSERT_TRUE(popover && popover->contentWidget());
    drain();
    saveLightAndDarkScreenshots(popover, QStringLiteral("e2e-subgrid-subfield-inspector"));
    popover->contentWidget()->findChild<QToolButton*>(QStringLiteral("fieldActionControl0"))->click();
    drain();
    ASSERT_EQ(tasks->tableFields().size(), 5);
    const auto added = tasks->tableFields().last();
    // The new field belongs to the table and must not end up as the contacts form's own first sort
    // field.
    EXPECT_NE(contacts->sortField1(), added);
    popover->close();
    drain();
    // Closing the popover may have made the grid again, so it is fetched anew; the added field is
    // the last column, index 4.
    ASSERT_TRUE(tasksGrid());
    auto* shownGrid = tasksGrid()->theTableGrid();
    ASSERT_EQ(shownGrid->numberOfColumns(), 5);
    EXPECT_EQ(tasksGrid()->headerStringForColumn(shownGrid, 4), added->name());
}
