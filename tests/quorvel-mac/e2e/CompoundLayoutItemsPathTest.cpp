/*
 * Builds a form layout straight through the models, saves it, then drives the widgets that the
 * running window makes from it. Data goes one way round: fields, layout items and record values
 * are saved to the database, the canvas makes one view for each layout item, mouse and key events
 * change those views, and the saved document is read back to see the result. The models must be
 * saved before the layout tab is shown, and each view must be found by its type before it is
 * clicked. Expected values are checked both on screen and in the store, so an edit that reaches
 * only one of them fails.
 */
#include "ShippedAppFixture.h"

#include "DarkPalette.h"
#include "Screenshots.h"
#include "grid/SGTableGrid.h"
#include "layout/LayoutDisplayView.h"
#include "layout/LayoutItemViewList.h"
#include "layout/LayoutViewController.h"
#include "layoutitems/BarcodeFieldLayoutItem.h"
#include "layoutitems/LocationLayoutItem.h"
#include "layoutitems/PickListGridLayoutItem.h"
#include "layoutitems/TableFieldLayoutItem.h"
#include "model/QVField.h"
#include "model/QVFormLayout.h"
#include "model/QVLayoutItem.h"
#include "model/QVPickList.h"
#include "recordeditor/subgrid/TableFieldViewController.h"
#include "widgets/QVTabBar.h"
#include "widgets/QVTextField.h"

#include <QtTest/QTest>
#include <QtWidgets/QApplication>

// A layout of a place, a size chosen from radio buttons, a serial number drawn as a barcode and
// a table of tasks, as a user meets it in the shipped program: the place's title typed, a size
// clicked, the code and the task rows shown; the store holds what was typed and clicked.
TEST_F(ShippedAppFixture, ALayoutShowsPlacesBarcodesChoicesAndTableRows)
{
    ASSERT_TRUE(openSample());
    const auto contacts = fromStore<QVForm>(sample.contactsID);
    auto factory = document->modelFactory();
    auto addField = [&](const char* type, const char* name) {
        auto field = factory->newModel<QVField>();
        field->setFieldType(QString::fromLatin1(type));
        field->setName(QString::fromLatin1(name));
        field->setForm(contacts);
        // Taken before the field is added, so the count is the new field's zero-based place: with
        // three fields already there, it gets 3.
        field->setSortOrder(double(contacts->fields().size()));
        contacts->addField(field);
        return field;
    };
    auto place = addField("location", "Place");
    auto serial = addField("text", "Serial");
    // The field stays an ordinary text field; this flag is what turns its layout view into a
    // BarcodeFieldLayoutItem.
    serial->setDisplayAsBarcode(true);
    serial->setBarcodeSymbology(QStringLiteral("QVCode128Symbology"));
    auto size = addField("text", "Size");
    auto sizes = factory->newModel<QVPickList>();
    sizes->setDisplayAs(QStringLiteral("radio"));
    sizes->setValues({QVariantMap{{QStringLiteral("value"), QStringLiteral("Small")}},
                      QVariantMap{{QStringLiteral("value"), QStringLiteral("Large")}}});
    size->setToOne(QStringLiteral("pickList"), sizes);
    size->setValueForKey(QStringLiteral("pickListColumns"), 2);
    auto tasks = addField("table", "Tasks");
    // The table's column is not made with addField, which would list it among the form's own
    // fields. It belongs to the form but hangs from the table field, linked in both directions.
    auto task = factory->newModel<QVField>();
    task->setFieldType(QStringLiteral("text"));
    task->setName(QStringLiteral("Task"));
    task->setForm(contacts);
    task->setToOne(QStringLiteral("tableField"), tasks);
    tasks->insertObjectInTableFieldsAtIndex(task, 0);

    auto layout = newLayout(contacts, QStringLiteral("Card"));
    // Bounds are in page coordinates, as x, y, width and height. The size click further down
    // depends on the second rectangle.
    const QList<std::pair<std::shared_ptr<QVField>, QRectF>> places{
        {place, {20, 20, 240, 30}},
        {size, {20, 60, 240, 50}},
        {serial, {20, 120, 240, 150}},
        {tasks, {280, 20, 280, 150}}};
    for (const auto& [field, bounds] : places) {
        auto item = factory->newModel<QVLayoutItem>();
        item->setObjectType(QStringLiteral("FieldLayoutItem"));
        item->setField(field);
        item->setBounds(bounds);
        item->setLayout(layout);
        // Sort order and insertion index both come from the count before insertion, so the four
        // items get 0 to 3 in the order of the list above.
        item->setSortOrder(double(layout->layoutItems().size()));
        layout->insertObject(item, layout->layoutItems().size());
    }
    auto layouts = contacts->layouts();
    // The list is a local copy, so the form knows the new layout only once setLayouts hands it
    // back.
    layouts.append(layout);
    contacts->setLayouts(layouts);

    auto ann = fromStore<QVFormEntry>(sample.contactIDs.first());
    ann->setValue(QVariantMap{{QStringLiteral("lat"), QStringLiteral("48.208200")},
                              {QStringLiteral("lon"), QStringLiteral("16.373800")},
                              {QStringLiteral("title"), QStringLiteral("Wien")}},
                  place);
    ann->setValue(QStringLiteral("QV-1001"), serial);
    for (const char* what : {"Sand the door", "Fix the fence"}) {
        auto row = factory->newModel<QVFormEntry>();
        // A table row is an entry whose type is the table field's ID, not the form's; the parent
        // record ties it to Ann, and its value is keyed by the column field.
        row->setType(tasks->documentID());
        row->setTableField(tasks);
        row->setParentRecord(ann);
        row->setValue(QString::fromUtf8(what), task);
    }
    ASSERT_TRUE(QVBaseModel::saveAllModelsInDatabase(document->currentDatabase()));

    ASSERT_TRUE(showContactsLayoutTab(layout));
    auto* pane = layoutPane();
    ASSERT_TRUE(pane);
    LayoutDisplayView* canvas = pane->canvas();
    ASSERT_FALSE(canvas->isDesignMode());
    ASSERT_EQ(canvas->layoutItemViews()->count(), 4);
    LocationLayoutItem* placeItem = nullptr;
    PickListGridLayoutItem* sizeItem = nullptr;
    BarcodeFieldLayoutItem* serialItem = nullptr;
    TableFieldLayoutItem* tasksItem = nullptr;
    for (int i = 0; i < canvas->layoutItemViews()->count(); ++i) {
        LayoutItemView* item = canvas->layoutItemViews()->at(i);
        // Keeps the first match: without the test, a later view of another type would cast to null
        // and overwrite the pointer already found.
        placeItem = placeItem ? placeItem : qobject_cast<LocationLayoutItem*>(item);
        sizeItem = sizeItem ? sizeItem : qobject_cast<PickListGridLayoutItem*>(item);
        serialItem = serialItem ? serialItem : qobject_cast<BarcodeFieldLayoutItem*>(item);
        tasksItem = tasksItem ? tasksItem : qobject_cast<TableFieldLayoutItem*>(item);
    }
    ASSERT_TRUE(placeItem && sizeItem && serialItem && tasksItem);
    ASSERT_EQ(canvas->record()->documentID(), ann->documentID());
    // Reads the saved document by its ID instead of asking the model, so an edit held only in
    // memory does not pass. Values are keyed by field ID, and a missing one comes back as an
    // invalid QVariant.
    auto storedValue = [&](const std::shared_ptr<QVField>& field) {
        return document->currentDatabase()->document(ann->documentID())->userProperties()
            .value(QStringLiteral("values")).toMap().value(field->documentID());
    };
    auto at = [canvas](QPointF page) { return canvas->canvasTransform().pageToWidget(page).toPoint(); };

    // The serial number's code and the task rows are there without a click.
    EXPECT_TRUE(serialItem->code().hasCode()) << serialItem->code().error.toStdString();
    EXPECT_EQ(serialItem->code().content, u"QV-1001");
    ASSERT_TRUE(serialItem->barcodeView());
    EXPECT_TRUE(serialItem->barcodeView()->isVisible());
    EXPECT_FALSE(serialItem->barcodeView()->pixmap().isNull());
    TableFieldViewController* rows = tasksItem->tableFieldViewController();
    ASSERT_TRUE(rows);
    EXPECT_TRUE(rows->view()->isVisible());
    EXPECT_EQ(rows->records().size(), 2);
    ASSERT_TRUE(rows->theTableGrid());
    EXPECT_EQ(rows->theTableGrid()->numberOfRows(), 2);

    // The place's title typed: the title changes, the coordinates stay.
    QVTextField* title = placeItem->textField();
    ASSERT_TRUE(title && title->isVisible());
    EXPECT_EQ(title->text(), u"Wien");
    QTest::mouseClick(title, Qt::LeftButton, {}, QPoint(10, title->height() / 2));
    // Selecting everything makes the typed text replace "Wien" instead of being inserted into it.
    title->selectAll();
    QTest::keyClicks(title, QStringLiteral("Vienna"));
    QTest::keyClick(title, Qt::Key_Return);
    drain();
    const QVariantMap stored = storedValue(place).toMap();
    EXPECT_EQ(stored.value(QStringLiteral("title")).toString(), u"Vienna");
    // Compared as text, so the trailing zeros must survive the title edit too.
    EXPECT_EQ(stored.value(QStringLiteral("lat")).toString(), u"48.208200");
    EXPECT_EQ(title->text(), u"Vienna");

    // The size: a click brings the buttons up, a click on one stores its value.
    QTest::mouseClick(canvas, Qt::LeftButton, {}, at({200, 100}));
    drain();
    PickListGridViewController* grid = sizeItem->gridViewController();
    ASSERT_TRUE(grid);
    EXPECT_TRUE(grid->view()->isVisible());
    const QList<QVCheckboxButton*> buttons = grid->buttons();
    ASSERT_EQ(buttons.size(), 2);
    // Buttons follow the order of the pick list's values, so index 1 is the second, "Large".
    EXPECT_EQ(buttons[1]->text(), u"Large");
    QTest::mouseClick(buttons[1], Qt::LeftButton, {}, QPoint(6, buttons[1]->height() / 2));
    drain();
    EXPECT_EQ(storedValue(size).toString(), u"Large");
    // The place shows its title still, once it no longer has the keyboard.
    EXPECT_EQ(placeItem->textField()->text(), u"Vienna");
    saveLightAndDarkScreenshots(window()->window(), QStringLiteral("layout-compound-items"));
}
