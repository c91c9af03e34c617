/*
 * Drives a single layout of the contacts form with simulated clicks and keys and compares the
 * record's stored values with what was entered. The fields, the layout and its four items are
 * built in memory and saved first; the layout is then shown in its tab, and the pane, canvas and
 * selected record are taken from there. Two lambdas serve the rest: one turns page points into
 * click positions, the other reads a field's value afresh from the database. Input is followed by
 * a drain before the store is compared, so that queued work has run.
 */
#include "ShippedAppFixture.h"

#include "DarkPalette.h"

#include "layout/LayoutDisplayView.h"
#include "layout/LayoutItemViewList.h"
#include "layout/LayoutViewController.h"
#include "layoutitems/CheckmarkFieldLayoutItem.h"
#include "layoutitems/DateFieldLayoutItem.h"
#include "layoutitems/NumberFieldLayoutItem.h"
#include "model/QVField.h"
#include "model/QVFormLayout.h"
#include "model/QVLayoutItem.h"
#include "utilities/QVUserDefaults.h"
#include "widgets/QVTabBar.h"

#include "docstore/model/JSONDate.h"

#include <QtTest/QTest>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLineEdit>

// A record edited through a layout in the shipped program: Edit, a number typed, a box ticked,
// a date typed, Save; the store holds what the layout showed. Cancel of a later edit gives the
// saved values back, in the store too.
TEST_F(ShippedAppFixture, ARecordIsEditedThroughALayoutAndSaved)
{
    ASSERT_TRUE(openSample());
    // Set before the layout tab is shown, because the steps below need the Edit button to be
    // visible.
    document->documentDefaults()->setBool(true, QStringLiteral("show-edit-button"));
    const auto contacts = fromStore<QVForm>(sample.contactsID);
    auto factory = document->modelFactory();
    auto vip = factory->newModel<QVField>();
    vip->setFieldType(QStringLiteral("check_mark"));
    vip->setName(QStringLiteral("VIP"));
    vip->setForm(contacts);
    contacts->addField(vip);
    auto met = factory->newModel<QVField>();
    met->setFieldType(QStringLiteral("date"));
    met->setName(QStringLiteral("Met"));
    met->setForm(contacts);
    contacts->addField(met);
    auto layout = newLayout(contacts, QStringLiteral("Card"));
    layout->setShowAccessoryControls(true);
    // Each pair is a field and the top of its item on the page. Items are 31 high and 40 apart, so
    // they never overlap: the age covers 60 to 91, which is why clicks at y 75 reach it.
    const QList<std::pair<QString, double>> fields{{sample.nameID, 20}, {sample.ageID, 60},
                                                   {vip->documentID(), 100}, {met->documentID(), 140}};
    qint64 order = 1;
    for (const auto& [id, y] : fields) {
        auto item = factory->newModel<QVLayoutItem>();
        // The box and the date get the same item type as the texts; what tells them apart is the
        // type of their field.
        item->setObjectType(QStringLiteral("TextFieldLayoutItem"));
        item->setField(contacts->fieldWithId(id));
        item->setName(contacts->fieldWithId(id)->name());
        item->setBounds({20, y, 220, 31});
        item->setTabOrder(order++);
        item->setLayout(layout);
        // The tab order was read before the increment and this after it: the first item has tab
        // order 1 and sort order 2, the last 4 and 5.
        item->setSortOrder(double(order));
    }
    auto layouts = contacts->layouts();
    layouts.append(layout);
    contacts->setLayouts(layouts);
    ASSERT_TRUE(QVBaseModel::saveAllModelsInDatabase(document->currentDatabase()));
    ASSERT_TRUE(showContactsLayoutTab(layout));
    auto* pane = layoutPane();
    ASSERT_TRUE(pane);
    LayoutDisplayView* canvas = pane->canvas();
    ASSERT_FALSE(canvas->isDesignMode());
    const auto record = selection()->selectedFormEntry();
    const QString recordID = record->documentID();
    // Goes to the database document on each call instead of the record model, so it shows what was
    // written. A field without a value gives an invalid variant, which reads as 0.
    auto storedValue = [&](const QString& fieldID) {
        return document->currentDatabase()->document(recordID)->userProperties()
            .value(QStringLiteral("values")).toMap().value(fieldID);
    };
    auto at = [canvas](QPointF page) { return canvas->canvasTransform().pageToWidget(page).toPoint(); };
    const QVariant ageBefore = storedValue(sample.ageID);

    // Viewing: the fields take no typing until Edit.
    QAbstractButton* edit = pane->editSaveButton();
    ASSERT_TRUE(edit && edit->isVisible());
    EXPECT_EQ(edit->text(), u"Edit");
    // The same point as the click after Edit, so the mode alone decides whether a line editor
    // opens.
    QTest::mouseClick(canvas, Qt::LeftButton, {}, at({60, 75}));
    EXPECT_FALSE(qobject_cast<QLineEdit*>(QApplication::focusWidget()));
    QTest::mouseClick(edit, Qt::LeftButton);
    drain();
    ASSERT_TRUE(pane->isEditing());
    EXPECT_EQ(edit->text(), u"Save");
    EXPECT_TRUE(pane->cancelButton()->isVisible());

    // The age typed, the box ticked with a click, the date typed.
    QTest::mouseClick(canvas, Qt::LeftButton, {}, at({60, 75}));
    auto* ageEditor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    ASSERT_TRUE(ageEditor);
    ageEditor->selectAll();
    QTest::keyClicks(ageEditor, QStringLiteral("41"));
    QTest::keyClick(ageEditor, Qt::Key_Tab);
    drain();
    // Tab has already put the 41 in the store, while the pane is still editing and before Save.
    EXPECT_EQ(storedValue(sample.ageID).toDouble(), 41.0);
    // The item starts at (20, 100), so this is 14 in and 14 down, near its left edge, where the
    // box takes the click.
    QTest::mouseClick(canvas, Qt::LeftButton, {}, at({34, 114}));
    drain();
    EXPECT_EQ(storedValue(vip->documentID()).toInt(), 1);
    QTest::mouseClick(canvas, Qt::LeftButton, {}, at({60, 155}));
    auto* dateEditor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    ASSERT_TRUE(dateEditor);
    QTest::keyClicks(dateEditor, QStringLiteral("2024-03-05"));
    saveLightAndDarkScreenshots(pane->paneView(), QStringLiteral("layout-editing"));
    // No Tab follows the date: the click on Save has to finish the open editor itself.
    QTest::mouseClick(edit, Qt::LeftButton);
    drain();
    EXPECT_FALSE(pane->isEditing());
    // A date is stored as a map with its text under "date". Parsing that text compares the
    // calendar day and not the spelling.
    const QString date = storedValue(met->documentID()).toMap().value(QStringLiteral("date")).toString();
    EXPECT_EQ(docstore::JSONDate::fromText(date).date(), QDate(2024, 3, 5));

    // A later edit cancelled: the saved values come back, on screen and in the store.
    QTest::mouseClick(edit, Qt::LeftButton);
    QTest::mouseClick(canvas, Qt::LeftButton, {}, at({60, 75}));
    // Looked up again, since the editor of the first session need not exist any more.
    ageEditor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    ASSERT_TRUE(ageEditor);
    ageEditor->selectAll();
    QTest::keyClicks(ageEditor, QStringLiteral("99"));
    QTest::keyClick(ageEditor, Qt::Key_Tab);
    drain();
    // The 99 is in the store before Cancel, so Cancel has to write the old value back, not just
    // drop what was typed.
    EXPECT_EQ(storedValue(sample.ageID).toDouble(), 99.0);
    QTest::mouseClick(pane->cancelButton(), Qt::LeftButton);
    drain();
    EXPECT_EQ(storedValue(sample.ageID).toDouble(), 41.0);
    // Together with the line above: Cancel returns to the last saved 41, not to the age from
    // before the first edit.
    EXPECT_NE(storedValue(sample.ageID), ageBefore);
    EXPECT_FALSE(pane->isEditing());
}
