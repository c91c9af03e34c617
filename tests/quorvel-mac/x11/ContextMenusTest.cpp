// Context menus opened by a right click, as a user opens them; each item does what its menu
// command does.
#include "RealDisplayFixture.h"

#include "grid/SGTableGrid.h"
#include "grid/SGTableGridHeaderCell.h"
#include "mainwindow/sidebar/QVOutlineView.h"
#include "recordlist/FormEntrySingleColumnViewController.h"
#include "widgets/QVBatchedTableView.h"

#include <QtWidgets/QApplication>
#include <QtWidgets/QMenu>

class ContextMenus : public RealDisplayFixture
{
protected:
    // Right-clicks (or clicks with `button`) at `global`, then clicks the item titled `item` of the menu that opens;
    // returns the titles the menu offered (empty when none opened).
    QStringList rightClickAndChoose(QPoint global, const QString& item, Qt::MouseButton button = Qt::RightButton)
    {
        QStringList titles;
        input().clickThen(global, [&] {
            QMenu* menu = nullptr;
            waitFor([&] { return (menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())); }, 5000);
            if (!menu)
                return;
            QAction* chosen = nullptr;
            for (QAction* action : menu->actions())
                if (!action->isSeparator()) {
                    titles << stripMnemonic(action->text());
                    if (stripMnemonic(action->text()) == item && action->isEnabled())
                        chosen = action;
                }
            if (chosen)
                input().click(menu, menu->actionGeometry(chosen).center());
            else
                input().key(Qt::Key_Escape);
        }, button);
        drain();
        return titles;
    }
};

TEST_F(ContextMenus, TheFormsListDuplicatesAFormAsItsCommandDoes)
{
    ASSERT_TRUE(openSampleWindow());
    choose(sample.contactsID);
    QVOutlineView* outline = sidebar()->oOutlineView();
    const QModelIndexList found = outline->model()->match(outline->model()->index(0, 0), Qt::DisplayRole,
                                                          QStringLiteral("Contacts"), 1,
                                                          Qt::MatchRecursive | Qt::MatchExactly);
    ASSERT_EQ(found.size(), 1);
    const QPoint row = outline->viewport()->mapToGlobal(outline->visualRect(found.first()).center());
    const qsizetype forms = document->forms().size();
    const QStringList offered = rightClickAndChoose(row, QStringLiteral("Duplicate Form"));
    ASSERT_TRUE(offered.contains(u"Duplicate Form")) << offered.join(u", ").toStdString();
    EXPECT_TRUE(offered.contains(u"Delete Form...")) << offered.join(u", ").toStdString();
    ASSERT_TRUE(waitFor([&] { return document->forms().size() == forms + 1; }))
        << "Duplicate Form made no form";
}

TEST_F(ContextMenus, TheRecordListDeletesTheRecordItWasOpenedOn)
{
    ASSERT_TRUE(openSampleWindow());
    choose(sample.contactsID);
    input().key(Qt::Key_1, Qt::ControlModifier); // the single-column list
    auto* single = dynamic_cast<FormEntrySingleColumnViewController*>(list());
    ASSERT_TRUE(single);
    QVBatchedTableView* table = single->aTableView();
    ASSERT_TRUE(table && table->isVisible());
    ASSERT_TRUE(waitFor([&] { return table->model() && table->model()->rowCount() > 1; }));
    // Bea's row, chosen by a click first, as the menu acts on the selected record.
    int bea = -1;
    const auto& rows = single->sortedFormEntries();
    for (qsizetype i = 0; i < rows.size(); ++i)
        if (rows[i].isRecord() && rows[i].text == sample.contactIDs[1])
            bea = int(i);
    ASSERT_GE(bea, 0);
    table->scrollTo(table->model()->index(bea, 0));
    const QPoint row = table->viewport()->mapToGlobal(table->visualRect(table->model()->index(bea, 0)).center());
    input().click(row);
    ASSERT_TRUE(waitFor([&] {
        return selection() && selection()->selectedFormEntry() &&
               selection()->selectedFormEntry()->documentID() == sample.contactIDs[1];
    }));
    alerts->enqueue(kAlertFirstButtonReturn); // "Delete"
    const QStringList offered = rightClickAndChoose(row, QStringLiteral("Delete"));
    ASSERT_TRUE(offered.contains(u"Delete")) << offered.join(u", ").toStdString();
    EXPECT_TRUE(waitFor([&] { return !document->currentDatabase()->existingDocument(sample.contactIDs[1]); }))
        << "Delete left Bea's record";
    EXPECT_FALSE(listedIDs().contains(sample.contactIDs[1]));
}

// The multi-column list's column menu, opened from the column's sort button by a real click:
// "Sort Descending" sorts the records as the form's sort does.
TEST_F(ContextMenus, TheGridsColumnMenuSortsByItsColumn)
{
    ASSERT_TRUE(openSampleWindow());
    choose(sample.contactsID);
    input().key(Qt::Key_2, Qt::ControlModifier);
    SGTableGrid* grid = nullptr;
    ASSERT_TRUE(waitFor([&] { return (grid = list()->theTableGrid()) && grid->isVisible(); }));
    // The age column, third of Name, City, Age.
    const QRectF header = grid->headerRectOfColumn(2);
    const QPoint button = grid->mapToGlobal(SGTableGridHeaderCell::sortButtonRect(header).center().toPoint());
    const QStringList offered = rightClickAndChoose(button, QStringLiteral("Sort Descending"), Qt::LeftButton);
    ASSERT_TRUE(offered.contains(u"Sort Descending")) << offered.join(u", ").toStdString();
    EXPECT_TRUE(offered.contains(u"Hide Field")) << offered.join(u", ").toStdString();
    // Eldest first: Eve 52, Dan 40, Fay 35, Cy 29, Bea 25, Ann 21.
    const QStringList& c = sample.contactIDs;
    EXPECT_TRUE(waitFor([&] { return listedIDs() == QStringList{c[4], c[3], c[5], c[2], c[1], c[0]}; }))
        << "the list is sorted by age, eldest first";
}
