// A person keeps the document's lists in the shipped program: opens Edit Pick Lists, makes a
// list with values, colours and reorders them, finds one by typing, reorders categories, and
// then offers the list in a field through the form inspector.
#include "ShippedAppFixture.h"

#include "DarkPalette.h"

#include "preferences/PreferencesWindowController.h"
#include "formdesigner/inspector/FieldPropertiesTabViewController.h"
#include "formdesigner/inspector/InspectorTabViewController.h"
#include "formdesigner/inspector/panes/FieldTypePanes.h"
#include "formdesigner/lists/CategoriesViewController.h"
#include "formdesigner/lists/CategoryListModel.h"
#include "formdesigner/lists/ListSettingsViewController.h"
#include "formdesigner/lists/PickListValueListModel.h"
#include "formdesigner/lists/PickListsViewController.h"
#include "mainwindow/MainWindowCommands.h"
#include "model/QVCategory.h"
#include "model/QVPickList.h"
#include "widgets/QVDraggingTableView.h"
#include "widgets/QVPopover.h"

#include <QtCore/QMimeData>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QDialog>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QStackedWidget>

using ListsPathTest = ShippedAppFixture;

// Runs as one chain: the list made in the preferences is kept in `sizes`, and its document ID is
// what the field inspector must offer and store at the end. Rows move along the way, so later
// indexes depend on the earlier drag.
TEST_F(ListsPathTest, APersonMakesAPickListAndOffersItInAField)
{
    openSample();
    ASSERT_TRUE(window());
    ASSERT_TRUE(validate(MainWindowCommands::editPickLists).enabled);
    perform(MainWindowCommands::editPickLists);
    QDialog* prefs = window()->prefsWindow();
    ASSERT_TRUE(prefs) << "Edit Pick Lists opens the preferences";
    auto* pane = prefs->findChild<ListSettingsViewController*>();
    ASSERT_TRUE(pane) << "the shipped program installs the Lists pane";
    // Waits, as the pane may turn to the pick lists after the window has opened. Row 1 of the
    // source table stands for them and row 0 for the categories.
    ASSERT_TRUE(waitFor([&] { return pane->listsTabView()->currentWidget() == pane->pickListsTab(); }));
    EXPECT_EQ(pane->listsTableView()->currentRow(), 1);

    // A new list, named, with values typed in the add-values popover.
    PickListsViewController* editor = pane->pickListsViewController();
    editor->addPickList();
    // Takes no list as argument: it works on the selected one, which adding has just made the new
    // list.
    editor->renamePickList(QStringLiteral("Sizes"));
    drain();
    const auto sizes = editor->selectedPickList();
    ASSERT_TRUE(sizes);
    editor->showAddValuesPopover();
    ASSERT_TRUE(editor->addValuesPopover() && editor->addValuesPopover()->isVisible());
    // One value per line: "Extra Large" keeps its space and stays one value, so four rows result.
    editor->valuesTextView()->setPlainText(QStringLiteral("Small\nMedium\nLarge\nExtra Large"));
    saveLightAndDarkScreenshots(editor->addValuesPopover(), QStringLiteral("e2e-lists-add-values"));
    editor->addValuesDoneAction();
    auto* values = editor->valuesArrayController();
    ASSERT_EQ(values->rowCount(), 4);

    // Coloured, reordered, found by typing.
    auto* table = editor->pickListValuesTableView();
    // Clears the old selection first, so that each colour goes to a single row.
    const auto selectOnly = [table](int row) {
        table->selectionModel()->select(table->model()->index(row, 0),
                                        QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    };
    selectOnly(0);
    ASSERT_EQ(editor->selectedValueRows(), QList<int>{0});
    editor->colourWellAction(QColor(220, 40, 40));
    selectOnly(2);
    editor->colourWellAction(QColor(40, 120, 220));
    // Row 3 is "Extra Large". The model hands over ownership of the drag data, so the pointer
    // frees it.
    std::unique_ptr<QMimeData> drag(values->mimeData({values->index(3, 1)}));
    // Dropped before row 0 with no parent, which gives Extra Large, Small, Medium, Large.
    ASSERT_TRUE(values->dropMimeData(drag.get(), Qt::MoveAction, 0, 0, {}));
    saveLightAndDarkScreenshots(prefs, QStringLiteral("e2e-lists-pick-lists"));
    editor->searchField()->setText(QStringLiteral("med"));
    // The search ignores case, and "med" leaves one row of four. The four stored values below show
    // that filtering only narrows the view.
    ASSERT_EQ(values->rowCount(), 1);
    EXPECT_EQ(values->textAtRow(0), QStringLiteral("Medium"));
    editor->searchField()->clear();
    const QVariantList stored = storedBody(sizes->documentID()).value("values").toList();
    ASSERT_EQ(stored.size(), 4);
    EXPECT_EQ(stored.first().toMap().value("value"), QStringLiteral("Extra Large"));
    // Small was coloured in row 0 and now stands in row 1, so the colour moved with its value. 220
    // is DC and 40 is 28 in hexadecimal, after FF for full opacity.
    EXPECT_EQ(stored.at(1).toMap().value("valueColour"), QStringLiteral("0xFFDC2828"));

    // The categories: two made, the second dragged above the first.
    pane->selectSourceRow(0);
    CategoriesViewController* categories = pane->categoriesViewController();
    categories->addAction();
    categories->addAction();
    auto* rows = categories->categoriesArrayController();
    ASSERT_GE(rows->rowCount(), 3);
    // The last row is a pseudo row and no category, so the last real one is two below the count:
    // row 1 of three.
    const int last = rows->rowCount() - 2;
    // Held before the move, so the check afterwards is for the same category and not for a row
    // number.
    const auto moved = rows->categoryAtRow(last);
    EXPECT_TRUE(categories->moveCategory(last, 0));
    drain();
    EXPECT_EQ(rows->categoryAtRow(0), moved);
    // The move itself has to reach the store, as the test makes no save of its own here.
    EXPECT_EQ(storedBody(moved->documentID()).value("sortOrder").toDouble(), 0);
    EXPECT_TRUE(rows->isPseudoRow(rows->rowCount() - 1));
    saveLightAndDarkScreenshots(prefs, QStringLiteral("e2e-lists-categories"));
    prefs->findChild<PreferencesWindowController*>()->doneAction();
    drain();

    // The inspector's text pane offers the list; the edit button opens the editor on it.
    FieldPropertiesTabViewController* tab = showFieldsTab(sample.contactsID);
    tab->selectRows({1}); // City
    drain();
    auto* text = tab->pane<TextPropertiesPane>();
    ASSERT_EQ(tab->shownTypePane(), text);
    // Entries are found by document ID, not by title. A list that is not offered gives -1, which
    // the next line catches.
    const int offered = text->pickListPopupButton()->findData(sizes->documentID());
    ASSERT_GE(offered, 0);
    text->pickListPopupButton()->setCurrentIndex(offered);
    // Qt sends this signal for a choice by the user and not for setCurrentIndex, so the test sends
    // it to have the choice applied.
    emit text->pickListPopupButton()->activated(offered);
    drain();
    // The field stores the list's ID, so the link does not depend on the name "Sizes".
    EXPECT_EQ(storedBody(sample.cityID).value("pickList").toString(), sizes->documentID());
    text->pickListEditButton()->click();
    drain();
    ASSERT_TRUE(tab->pickListPopover() && tab->pickListPopover()->isVisible());
    // The editor in the popover must open on the field's own list, the same object that was made
    // in the preferences.
    EXPECT_EQ(tab->pickListsEditor()->selectedPickList(), sizes);
    saveLightAndDarkScreenshots(tab->pickListPopover(), QStringLiteral("e2e-lists-inspector-popover"));
    tab->pickListPopover()->hide();
    drain();
}
