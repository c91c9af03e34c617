/*
 * Takes one record through the Edit, Save and Cancel steps of a layout pane and checks the pane's
 * state, the alerts and the stored document. SetUp builds and saves the form, layout and record,
 * then has the pane made and shows the record in it, so a test starts outside editing with Fern
 * and 12 in place. Tests call saveEditRecord both to enter and to leave editing, change values on
 * the record or through the item views, and read results back from the database.
 */
#include "../mainwindow/MainWindowFixture.h"

#include "base/QVSelection.h"
#include "layout/LayoutDisplayView.h"
#include "layout/LayoutItemViewList.h"
#include "layout/LayoutViewController.h"
#include "layoutitems/FieldLayoutItem.h"
#include "layoutitems/LayoutItemFactory.h"
#include "base/WorkspacePanes.h"
#include "model/QVField.h"
#include "model/QVForm.h"
#include "model/QVFormEntry.h"
#include "model/QVFormLayout.h"
#include "model/QVLayoutItem.h"
#include "recordlist/RecordListNotifications.h"
#include "utilities/QVUserDefaults.h"

#include "docstore/Database.h"
#include "docstore/Document.h"
#include "docstore/model/ModelFactory.h"

#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QApplication>

// A record edited through a layout with the Edit button on: two required fields (a text and a
// number) and a check mark that comes first in tab order.
class LayoutEditingTest : public MainWindowFixture
{
protected:
    void SetUp() override
    {
        MainWindowFixture::SetUp();
        WorkspacePanes::reset();
        LayoutViewController::registerPane();
        LayoutItemFactory::registerAllItems();
        document = open(QStringLiteral("Editing"));
        ASSERT_TRUE(document);
        document->documentDefaults()->setBool(true, QStringLiteral("show-edit-button"));
        auto factory = document->modelFactory();
        form = factory->newModel<QVForm>();
        form->setName(QStringLiteral("Plants"));
        name = addField(QStringLiteral("text"), QStringLiteral("Name"), true);
        height = addField(QStringLiteral("number"), QStringLiteral("Height"), true);
        layout = factory->newModel<QVFormLayout>();
        layout->setForm(form);
        layout->setName(QStringLiteral("Card"));
        layout->setPageSize(QStringLiteral("{400, 300}"));
        // Tab orders start at 2, which leaves 1 free for the check mark that the last test puts in
        // front.
        addItem(name, 10, 2);
        addItem(height, 50, 3);
        record = factory->newModel<QVFormEntry>();
        record->setType(form->documentID());
        record->setForm(form);
        record->setValue(QStringLiteral("Fern"), name);
        record->setValue(12, height);
        ASSERT_TRUE(QVBaseModel::saveAllModelsInDatabase(factory->database()));

        WorkspacePaneContext context;
        context.document = document;
        context.mainWindowController = windowOf(document);
        pane = std::dynamic_pointer_cast<LayoutViewController>(WorkspacePanes::makeLayoutPane(context));
        ASSERT_TRUE(pane);
        pane->setTheLayout(layout);
        selection = std::make_shared<QVSelection>();
        selection->setSelectedForm(form);
        selection->setSelectedFormEntry(record);
        pane->recordSelected(selection);
    }

    // Lets go of the pane before the registry is cleared and the base fixture closes down. If an
    // ASSERT in SetUp failed early, the pane is null and its reset does nothing.
    void TearDown() override
    {
        pane.reset();
        WorkspacePanes::reset();
        MainWindowFixture::TearDown();
    }

    std::shared_ptr<QVField> addField(const QString& type, const QString& fieldName, bool required)
    {
        auto field = document->modelFactory()->newModel<QVField>();
        field->setFieldType(type);
        field->setName(fieldName);
        field->setForm(form);
        if (required)
            field->setValueForKey(QStringLiteral("isRequired"), true);
        form->addField(field);
        return field;
    }

    std::shared_ptr<QVLayoutItem> addItem(const std::shared_ptr<QVField>& field, double y, qint64 tabOrder)
    {
        auto item = document->modelFactory()->newModel<QVLayoutItem>();
        item->setObjectType(QStringLiteral("TextFieldLayoutItem"));
        item->setName(field->name());
        item->setField(field);
        item->setBounds({20, y, 200, 31});
        item->setTabOrder(tabOrder);
        item->setLayout(layout);
        item->setSortOrder(double(layout->layoutItems().size()));
        layout->insertObject(item, layout->layoutItems().size());
        return item;
    }

    // Asks the database and not the model, so a change made only in memory doesn't show. Values
    // are keyed by the field's document ID, not its name; a missing key gives an invalid QVariant.
    QVariant storedValue(const std::shared_ptr<QVField>& field)
    {
        auto db = document->couchDatabase();
        return db->document(record->documentID())
            ->userProperties()
            .value(QStringLiteral("values"))
            .toMap()
            .value(field->documentID());
    }

    // Writes through the item, as typing does (each edit is saved at once).
    void edit(const std::shared_ptr<QVField>& field, const QVariant& value)
    {
        // Each view bound to this very field is updated; views that are no FieldLayoutItem are
        // skipped. A field without a view leaves the record as it was.
        for (const auto& view : pane->canvas()->layoutItemViews()->items()) {
            auto* item = qobject_cast<FieldLayoutItem*>(view.get());
            if (item && item->field() == field) {
                ASSERT_TRUE(item->updateFieldValueForText(value));
            }
        }
    }

    std::shared_ptr<QVDatabaseDocument> document;
    std::shared_ptr<QVForm> form;
    std::shared_ptr<QVField> name;
    std::shared_ptr<QVField> height;
    std::shared_ptr<QVFormLayout> layout;
    std::shared_ptr<QVFormEntry> record;
    std::shared_ptr<QVSelection> selection;
    std::shared_ptr<LayoutViewController> pane;
};

TEST_F(LayoutEditingTest, SaveChecksRequiredFieldsOnceAndStaysEditingUntilAllHaveValues)
{
    ASSERT_FALSE(pane->isEditing());
    // One call serves as a toggle: outside editing it enters editing, inside it tries to save and
    // leaves only if that succeeds.
    pane->saveEditRecord();
    EXPECT_TRUE(pane->isEditing());
    EXPECT_TRUE(pane->editSaveButton()->isChecked());
    EXPECT_FALSE(pane->cancelButton()->isHidden());

    struct Case
    {
        QVariant name;
        QVariant height;
        bool saves;
    };
    // Spaces are no value; 0 is one.
    const Case cases[] = {
        {QVariant(), QVariant(), false},
        {QStringLiteral("   \n"), 3, false},
        {QStringLiteral("Ivy"), 0, true},
    };
    // The pane is already editing when the first case starts and stays so through both refused
    // ones; Ivy with 0 then leaves it. The re-entry below serves a case that would follow a saving
    // one.
    for (const Case& c : cases) {
        alerts->clear();
        if (!pane->isEditing())
            pane->saveEditRecord();
        record->setValue(c.name, name);
        record->setValue(c.height, height);
        pane->saveEditRecord();
        EXPECT_EQ(pane->isEditing(), !c.saves) << c.name.toString().toStdString();
        // One alert covers the whole save: the first case lacks both values and still expects a
        // single request.
        EXPECT_EQ(alerts->requests().size(), c.saves ? 0 : 1);
        if (!c.saves) {
            EXPECT_EQ(alerts->requests().first().messageText, u"Missing Values");
            EXPECT_TRUE(pane->editSaveButton()->isChecked());
        }
    }
    EXPECT_EQ(storedValue(name).toString(), u"Ivy");
    EXPECT_EQ(storedValue(height).toDouble(), 0.0);
}

TEST_F(LayoutEditingTest, CancelRestoresAndStoresThePreEditValuesEvenAfterARefusedSave)
{
    // Fern and 12 are the values at this point, and they are what cancel has to bring back.
    pane->saveEditRecord();
    edit(name, QStringLiteral("Moss"));
    edit(height, QVariant());
    // The edit is in the database before any save, so cancel must write the old values back and
    // can't just drop changes in memory.
    EXPECT_EQ(storedValue(name).toString(), u"Moss");
    // The refused save shows the record again; that must not make the edits the copy.
    pane->saveEditRecord();
    ASSERT_TRUE(pane->isEditing());
    ASSERT_EQ(alerts->requests().size(), 1);
    pane->cancelEditRecord();
    EXPECT_FALSE(pane->isEditing());
    EXPECT_TRUE(pane->cancelButton()->isHidden());
    EXPECT_EQ(record->valueForField(name).toString(), u"Fern");
    // What the screen shows is what is stored.
    EXPECT_EQ(storedValue(name).toString(), u"Fern");
    EXPECT_EQ(storedValue(height).toDouble(), 12.0);
}

TEST_F(LayoutEditingTest, ANewRecordOpensInEditingOnlyWithTheEditButtonAndFocusesTheFirstTypedField)
{
    auto check = addField(QStringLiteral("check_mark"), QStringLiteral("Indoor"), false);
    auto checkItem = addItem(check, 90, 1);
    auto zero = addItem(addField(QStringLiteral("text"), QStringLiteral("Note"), false), 130, 0);
    // The check mark and the note were added after SetUp showed the record, so it is shown again
    // with all four items in the layout.
    pane->recordSelected(selection);
    QWidget* window = pane->paneView();
    window->show();
    window->activateWindow();
    // focusWidget() gives null unless a window of the application is active.
    QApplication::setActiveWindow(window);

    // The check mark has the lowest tab order above 0 and takes no typing: it is passed over
    // and the text field with order 2 takes the focus, as it does behind it; an item with no
    // order (0) comes after those with one.
    for (const int checkOrder : {1, 5}) {
        // Name has order 2 and Height 3, so 1 puts the check mark ahead of both and 5 behind them;
        // Name is expected either way.
        checkItem->setTabOrder(checkOrder);
        // The second round starts in the editing state the first one left; the save goes through
        // because Fern and 12 are still in the record.
        if (pane->isEditing())
            pane->saveEditRecord(); // saves and leaves editing
        ASSERT_FALSE(pane->isEditing());
        pane->recordAdded({{RecordListNotifications::selectFirstFieldKey, true}});
        drain();
        EXPECT_TRUE(pane->isEditing());
        QWidget* focused = QApplication::focusWidget();
        ASSERT_TRUE(focused && pane->canvas()->isAncestorOf(focused)) << checkOrder;
        EXPECT_EQ(focused->accessibleName(), u"Name") << checkOrder;
    }

    // With the button off nothing is toggled and no alert is shown, even with empty required fields.
    document->documentDefaults()->setBool(false, QStringLiteral("show-edit-button"));
    pane->recordSelected(selection);
    // Emptied after the record is shown again, so a save started by recordAdded would meet a
    // missing required value.
    record->setValue(QVariant(), name);
    alerts->clear();
    pane->recordAdded({{RecordListNotifications::selectFirstFieldKey, false}});
    drain();
    // Nothing has pressed Edit here: with the button off the pane is expected to count as editing.
    EXPECT_TRUE(pane->isEditing());
    EXPECT_TRUE(alerts->requests().isEmpty());
    (void)zero;
    window->hide();
}
