// Data entry as a fast typist does it, in the record editor and on a layout made by dropping
// fields: each New Record makes one record, every key typed after it lands in that record's
// fields in the order typed, and the record the list marks after a sort is the record shown, the
// one Delete and typing act on.
#include "RandomUser.h"
#include "RealDisplayFixture.h"

#include "docstore/Document.h"
#include "grid/SGTableGrid.h"
#include "grid/SGTableGridContentView.h"
#include "layout/LayoutDisplayView.h"
#include "layout/LayoutItemViewList.h"
#include "layout/LayoutViewController.h"
#include "mainwindow/workspace/SelectedFormSplitViewController.h"
#include "layoutitems/TextFieldLayoutItem.h"
#include "model/QVFormEntry.h"
#include "model/QVFormLayout.h"
#include "model/QVLayoutItem.h"
#include "recordeditor/RecordEditViewController.h"
#include "widgets/QVTabBar.h"

#include <QtWidgets/QApplication>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenu>
#include <QtWidgets/QPushButton>

#include <algorithm>

namespace {

enum class Pane { Editor, Layout };

const char* nameOf(Pane pane)
{
    return pane == Pane::Editor ? "record editor" : "layout made by dropping fields one at a time";
}

class DataEntryRows : public RealDisplayFixture
{
protected:
    LayoutDisplayView* canvas() const { return layoutPane() ? layoutPane()->canvas() : nullptr; }

    QVariantMap storedValues(const QString& recordID) const
    {
        return storedBody(recordID).value(QStringLiteral("values")).toMap();
    }

    // The contacts' records in the store, by identifier: their values.
    QMap<QString, QVariantMap> storedContacts() const { return storedRecordsOf(sample.contactsID); }

    // The record pane beside the list: the record editor, or a layout made by dropping the
    // form's fields one at a time, each below the one before, in the form's order. Each drop
    // puts its item in front of those before it, so the items' list runs from the last field
    // up: a layout made in one drop of every field would hide a Tab or first field taken in
    // that order rather than as the page reads.
    bool showPane(Pane pane)
    {
        choose(sample.projectsID);
        choose(sample.contactsID);
        if (!waitFor([&] { return selection() && selection()->selectedFormEntry() && editorField("Name"); }))
            return false;
        if (pane == Pane::Editor)
            return true;
        const auto fields = selection()->selectedForm()->fields();
        if (!newLayoutInDesigner())
            return false;
        const QList<QList<QPointF>> places = dropPlaces(1, int(fields.size()));
        QList<FieldDrop> drops;
        for (const auto& field : fields)
            if (drops.size() < places.size())
                drops.append({field->documentID(), places[drops.size()].first()});
        return drops.size() == fields.size() && dropFieldsOneByOne(drops) && leaveDesigner();
    }

    // The text field the pane shows for the field named `name`, clicked: the editor's row, or
    // the layout's item made live by the click.
    QLineEdit* paneField(Pane pane, const QString& name)
    {
        if (pane == Pane::Editor) {
            QLineEdit* edit = editorField(name);
            if (edit)
                input().click(edit);
            input().settle(200);
            return edit && edit->hasFocus() ? edit : nullptr;
        }
        for (LayoutItemView* item : canvas()->layoutItemViews()->rawItems()) {
            auto* text = dynamic_cast<TextFieldLayoutItem*>(item);
            if (!text || !text->layoutItem() || !text->layoutItem()->field() ||
                text->layoutItem()->field()->name() != name)
                continue;
            const QRect local = canvas()->canvasTransform().widgetRectForPage(text->bounds());
            input().click(canvas()->mapToGlobal(local.center()));
            input().settle(200);
            return qobject_cast<QLineEdit*>(QApplication::focusWidget());
        }
        return nullptr;
    }

    // The record of the row the grid marks.
    QString markedRecordID(SGTableGrid* grid) const
    {
        const qv::IndexSet rows = grid->selectedRowIndexes();
        const auto record = rows.count() == 1 ? list()->recordAtRow(rows.firstIndex()) : nullptr;
        return record ? record->documentID() : QString();
    }

    // Sorts the grid by its column `column` as a user does: the menu of the header's sort
    // button, then the item.
    void sortColumn(SGTableGrid* grid, qsizetype column, bool ascending)
    {
        const QRectF frame = grid->headerRectOfColumn(column);
        const QPoint header = grid->mapToGlobal(QPointF(frame.right() - 12, frame.top() + 9).toPoint());
        input().clickThen(header, [&] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            ASSERT_TRUE(menu) << "the header opens its menu";
            for (QAction* action : menu->actions())
                if (stripMnemonic(action->text()) ==
                    (ascending ? u"Sort Ascending" : u"Sort Descending")) {
                    input().click(menu->mapToGlobal(menu->actionGeometry(action).center()));
                    return;
                }
            ADD_FAILURE() << "no sort item";
            input().key(Qt::Key_Escape);
        });
        input().settle(300);
    }
};

// Bea's City clicked in the grid, the column sorted: the grid marks Bea, whom the record pane
// shows, in her new row. A name typed in the pane goes to Bea alone; sorted again, Delete
// removes Bea and nobody else.
TEST_F(DataEntryRows, AfterASortTypingAndDeleteActOnTheShownRecord)
{
    ASSERT_TRUE(openSampleWindow());
    for (const Pane pane : {Pane::Editor, Pane::Layout}) {
        SCOPED_TRACE(nameOf(pane));
        ASSERT_TRUE(showPane(pane));
        SGTableGrid* grid = contactsGrid();
        ASSERT_TRUE(grid);
        ASSERT_TRUE(pane == Pane::Editor ? editorField("Name") != nullptr : canvas() != nullptr)
            << "the record pane shows beside the grid";
        // Bea first; Cy, another of Oslo, once Bea is gone.
        const QString bea = pane == Pane::Editor ? sample.contactIDs[1] : sample.contactIDs[2];
        const qsizetype cityColumn = 1; // Name, City, Age
        input().click(grid, grid->frameOfCellAtColumn(cityColumn, rowOf(bea)).center().toPoint());
        ASSERT_TRUE(waitFor([&] {
            return selection()->selectedFormEntry() && selection()->selectedFormEntry()->documentID() == bea;
        }));

        sortColumn(grid, cityColumn, true);
        EXPECT_EQ(selection()->selectedFormEntry()->documentID().toStdString(), bea.toStdString())
            << "the pane still shows her";
        EXPECT_EQ(markedRecordID(grid).toStdString(), bea.toStdString()) << "the grid marks the record shown";
        EXPECT_TRUE(grid->contentView()->rect().intersects(
            grid->contentView()->mapFromContent(grid->frameOfCellAtColumn(cityColumn, rowOf(bea))).toRect()))
            << "her row is in view";

        auto before = storedContacts();
        QLineEdit* name = paneField(pane, QStringLiteral("Name"));
        ASSERT_TRUE(name);
        input().key(Qt::Key_A, Qt::ControlModifier);
        input().type(QStringLiteral("Bianca"));
        input().key(Qt::Key_Tab);
        input().settle(300);
        QVariantMap changed = before.value(bea);
        changed.insert(sample.nameID, QStringLiteral("Bianca"));
        before.insert(bea, changed);
        auto after = storedContacts();
        EXPECT_EQ(after.value(bea).value(sample.nameID).toString().toStdString(), "Bianca");
        after.remove(bea);
        before.remove(bea);
        EXPECT_EQ(after, before) << "no other record changed";

        sortColumn(grid, cityColumn, false);
        EXPECT_EQ(markedRecordID(grid).toStdString(), selection()->selectedFormEntry()->documentID().toStdString());
        ASSERT_EQ(selection()->selectedFormEntry()->documentID().toStdString(), bea.toStdString());
        alerts->clear();
        alerts->enqueue(kAlertFirstButtonReturn);
        input().click(list()->deleteButton());
        ASSERT_TRUE(waitFor([&] { return !document->currentDatabase()->existingDocument(bea); }))
            << "the shown record is deleted";
        input().settle(400);
        after = storedContacts();
        EXPECT_EQ(after, before) << "every other record stays as it was";
        alerts->clear();
    }
}

// Five records typed after New Record, once with no pause between the keys and once at a key
// every 100 ms: each gets exactly its name, city and age; no key lands in a later record, in
// a field it was not aimed at (the stars after the age) or in a record made before.
TEST_F(DataEntryRows, RecordsTypedInABurstEachGetTheirKeys)
{
    ASSERT_TRUE(openSampleWindow());
    const auto contacts = fromStore<QVForm>(sample.contactsID);
    const auto stars = addSavedField(contacts, QStringLiteral("rating"), QStringLiteral("Stars"));
    document->resetFormsAndCategories();
    for (const Pane pane : {Pane::Editor, Pane::Layout}) {
        ASSERT_TRUE(showPane(pane)) << nameOf(pane);
        for (const int pause : {0, 100}) {
            SCOPED_TRACE(std::string(nameOf(pane)) + ", " + std::to_string(pause) + " ms a key");
            const auto before = storedContacts();
            QStringList names;
            for (int i = 1; i <= 5; ++i) {
                const QString name = QStringLiteral("Quick %1N%2").arg(i).arg(pause);
                names << name;
                newRecordAndType(name + QStringLiteral("\tN\t3.5\t"), pause);
            }
            input().settle(300);
            // Until the program has taken in the last key too: the records come with the
            // first keys, the last age with the last Tab, which a busy machine delivers later.
            QMap<QString, QVariantMap> made;
            waitFor([&] {
                made = storedContacts();
                for (const QString& id : before.keys())
                    made.remove(id);
                const bool aged = std::all_of(made.cbegin(), made.cend(), [&](const auto& values) {
                    return values.contains(sample.ageID);
                });
                return made.size() >= 5 && aged;
            });
            ASSERT_EQ(made.size(), 5) << "one record for each New Record";
            QStringList got;
            for (auto it = made.cbegin(); it != made.cend(); ++it) {
                const QVariantMap& values = it.value();
                got << values.value(sample.nameID).toString();
                EXPECT_EQ(values.value(sample.cityID).toString(), u"N")
                    << values.value(sample.nameID).toString().toStdString();
                EXPECT_EQ(values.value(sample.ageID).toDouble(), 3.5)
                    << values.value(sample.nameID).toString().toStdString();
                EXPECT_FALSE(values.contains(stars->documentID()))
                    << "no key was aimed at the stars";
            }
            got.sort();
            EXPECT_EQ(got, names);
            auto kept = storedContacts();
            for (const QString& id : made.keys())
                kept.remove(id);
            EXPECT_EQ(kept, before) << "the records made before keep their values";

            // What the pane shows of the last record is what is stored.
            const auto shown = selection()->selectedFormEntry();
            ASSERT_TRUE(shown);
            const QString storedName = storedValues(shown->documentID()).value(sample.nameID).toString();
            if (pane == Pane::Editor) {
                ASSERT_TRUE(editorField("Name"));
                EXPECT_EQ(editorField("Name")->text(), storedName);
            } else {
                for (LayoutItemView* item : canvas()->layoutItemViews()->rawItems())
                    if (auto* text = dynamic_cast<TextFieldLayoutItem*>(item);
                        text && text->layoutItem() && text->layoutItem()->field() &&
                        text->layoutItem()->field()->documentID() == sample.nameID) {
                        QWidget* control = text->primaryControl();
                        const auto* edit = qobject_cast<QLineEdit*>(control);
                        EXPECT_EQ(control && control->isVisible() && edit ? edit->text()
                                                                          : text->look(false).text,
                                  storedName)
                            << "the Name item draws the stored name";
                    }
            }
        }
    }
}

class ShrunkEntryWalks : public RandomUserFixture
{
};

// Shrunk from the random user's walks. A grid cell typed into, a layout item typed into, then
// New Record with a name typed at once into the grid beside the layout: the layout's Name item
// shows the stored name. A menu opened by a right click below the sidebar's rows and closed by
// Escape, then New Record: the form stays chosen, and one record is added with the name.
TEST_F(ShrunkEntryWalks, NewRecordAfterTypingOrAMenuClosedByEscapeTakesItsName)
{
    expectWalksSound({"type-grid-cell:3784155272 type-layout-item:1964680130 new-record-type:3085779431",
                      "menu-escape:210323701 new-record-type:3548386628"});
}

} // namespace

