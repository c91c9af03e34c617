// Contact, location, linked-form, table and barcode items of a layout, in an open document.
#include "../mainwindow/MainWindowFixture.h"

#include "DarkPalette.h"

#include "base/QVSelection.h"
#include "base/QVStack.h"
#include "contacts/ContactStore.h"
#include "layoutitems/BarcodeFieldLayoutItem.h"
#include "layoutitems/ContactLayoutItem.h"
#include "layoutitems/FormFieldLayoutItem.h"
#include "layoutitems/LayoutItemFactory.h"
#include "layoutitems/LayoutNotifications.h"
#include "layoutitems/LocationLayoutItem.h"
#include "layoutitems/TableFieldLayoutItem.h"
#include "model/QVField.h"
#include "model/QVForm.h"
#include "model/QVFormEntry.h"
#include "model/QVFormLayout.h"
#include "model/QVLayoutItem.h"
#include "model/QVLinkRecord.h"
#include "recordeditor/ContactPresenter.h"
#include "recordeditor/MapCellController.h"
#include "recordeditor/links/FormCellController.h" // the view keeps its row in a QPointer
#include "recordeditor/links/LinkedFormViewController.h"
#include "grid/SGTableGrid.h"
#include "recordeditor/subgrid/TableFieldViewController.h"
#include "recordlist/RecordListNotifications.h"
#include "utilities/QVUserDefaults.h"
#include "widgets/QVPopover.h"
#include "calendarmap/map/MapWindowController.h"

#include "docstore/Database.h"
#include "docstore/Document.h"
#include "docstore/model/ModelFactory.h"
#include "foundation/NotificationCenter.h"

#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtWidgets/QLabel>

namespace {

// TearDown hands these names to registerMaker with an empty maker. Registration goes through
// static factory calls, so a class registered in SetUp but absent here would keep its maker for
// later tests in the same process.
const QStringList kCompoundClasses = {QStringLiteral("ContactLayoutItem"), QStringLiteral("LocationLayoutItem"),
                                      QStringLiteral("FormFieldLayoutItem"), QStringLiteral("TableFieldLayoutItem"),
                                      QStringLiteral("BarcodeFieldLayoutItem")};

} // namespace

// Gives a test an open document with one form and one layout, and helpers that go from field to
// record to item view. The usual order is addField, newRecord, saveAll, then itemFor: records look
// up their fields by ID, and storedValues needs the record in the database. The URL opener,
// location hooks, contact store and makers are set through static functions, so TearDown has to
// put them back whatever the test did.
class CompoundItemsTest : public MainWindowFixture
{
protected:
    void SetUp() override
    {
        MainWindowFixture::SetUp();
        // Read before a test can replace the hook, since TearDown decides from it whether a sheet
        // is put back.
        hadLocationSheet = MapCellController::hasLocationSheet();
        LayoutItemFactory::registerCompoundItems();
        document = open(QStringLiteral("Items"));
        // A fatal failure here makes GoogleTest skip the test body but still run TearDown, so the
        // cleanup has to cope with a null document.
        ASSERT_TRUE(document);
        factory = document->modelFactory();
        form = factory->newModel<QVForm>();
        form->setName(QStringLiteral("Parts"));
        layout = factory->newModel<QVFormLayout>();
        layout->setForm(form);
        layout->setShowAccessoryControls(true);
        host.resize(600, 400);
    }

    void TearDown() override
    {
        // The views were created with a raw pointer to the document, so they are released before
        // document is reset below.
        items.clear();
        for (const QString& name : kCompoundClasses)
            LayoutItemFactory::registerMaker(name, {});
        BarcodeFieldLayoutItem::setURLOpener({});
        MapCellController::setLocationAccessAllowed({});
        // Just the presence of a sheet was recorded, not the function itself. If there was one,
        // openLocationSheet is installed; otherwise the hook goes back to empty.
        if (hadLocationSheet)
            MapCellController::setLocationSheetFactory(&MapWindowController::openLocationSheet);
        else
            MapCellController::setLocationSheetFactory({});
        qv::ContactStore::setShared(nullptr);
        document.reset();
        MainWindowFixture::TearDown();
    }

    // Without an owner the field goes to the fixture's form. Both directions are linked, field to
    // form and form to field, because newRecord later finds fields through the form. Nothing is
    // saved here.
    std::shared_ptr<QVField> addField(const QString& type, const QString& name,
                                      std::shared_ptr<QVForm> owner = nullptr)
    {
        owner = owner ? owner : form;
        auto field = factory->newModel<QVField>();
        field->setFieldType(type);
        field->setName(name);
        field->setForm(owner);
        owner->addField(field);
        return field;
    }

    // The keys of values are field document IDs, not names. They are looked up in the owner form,
    // so its fields have to be added before the record is made. The record stays unsaved until
    // saveAll or an action of an item saves it.
    std::shared_ptr<QVFormEntry> newRecord(const QVariantMap& values = {}, std::shared_ptr<QVForm> owner = nullptr)
    {
        owner = owner ? owner : form;
        auto entry = factory->newModel<QVFormEntry>();
        entry->setForm(owner);
        // A record's type is the document ID of its form; rows of a table field use the table
        // field's ID in the same place.
        entry->setType(owner->documentID());
        for (auto it = values.begin(); it != values.end(); ++it)
            entry->setValue(it.value(), owner->fieldWithId(it.key()));
        return entry;
    }

    bool saveAll() { return QVBaseModel::saveAllModelsInDatabase(document->currentDatabase()); }

    // The record's values as the store has them.
    QVariantMap storedValues(const std::shared_ptr<QVFormEntry>& entry)
    {
        // Reads the properties of the database's document instead of asking the entry, so a test
        // can tell a saved value from one merely set on the model. The map is keyed by field
        // document ID, and a record without values gives an empty map.
        return document->currentDatabase()->document(entry->documentID())->userProperties().value(
            QStringLiteral("values")).toMap();
    }

    // Builds the view through the factory instead of constructing T, so a test also checks that
    // the field's type and settings lead to the expected class. Bounds are in layout coordinates.
    // If the factory picks another class, the cast gives null, a failure is recorded and null is
    // returned.
    template <class T>
    std::shared_ptr<T> itemFor(const std::shared_ptr<QVField>& field, const std::shared_ptr<QVFormEntry>& entry,
                               QRectF bounds, bool printing = false)
    {
        auto stored = factory->newModel<QVLayoutItem>();
        stored->setName(field->name());
        stored->setBounds(bounds);
        stored->setLayout(layout);
        stored->setField(field);
        auto view = std::dynamic_pointer_cast<T>(
            LayoutItemFactory::createLayoutItemViewForLayoutItem(stored, document.get()));
        EXPECT_TRUE(view);
        if (!view)
            return nullptr;
        view->setIsPrinting(printing);
        view->setLayout(layout);
        view->setFormEntry(entry);
        view->setIsEditable(true);
        // Keeps the view alive after the test's own pointer has gone, until TearDown or the test
        // itself clears the list.
        items.append(view);
        return view;
    }

    // Paints with no translation, so image pixels and layout coordinates are the same: an item at
    // (10, 10) starts at pixel (10, 10). Anything beyond size is cut off.
    QImage paintOf(LayoutItemView& item, bool printing, QSize size = {400, 300})
    {
        QImage image(size, QImage::Format_ARGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        LayoutPaintContext context;
        context.printing = printing;
        item.paint(painter, context);
        // Painting has to end before the image is handed out, since the painter still refers to it
        // until then.
        painter.end();
        return image;
    }

    // The thresholds leave out grey text and its antialiased edges: grey has equal channels, which
    // can't be above 150 and below 80 at once. White fails on green, black on red.
    static bool hasRedPixel(const QImage& image)
    {
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                if (c.red() > 150 && c.green() < 80 && c.blue() < 80)
                    return true;
            }
        return false;
    }

    QWidget* documentWindow() { return windowOf(document)->window(); }

    std::shared_ptr<QVDatabaseDocument> document;
    std::shared_ptr<docstore::ModelFactory> factory;
    std::shared_ptr<QVForm> form;
    std::shared_ptr<QVFormLayout> layout;
    QList<std::shared_ptr<LayoutItemView>> items;
    // Parent of the live controls. It is separate from the document's window, so a sheet that
    // names documentWindow() can't have taken its window from the controls' parent.
    QWidget host;
    bool hadLocationSheet = false;
    // Has to be declared before alertScope, which is initialised from it; members are constructed
    // in declaration order.
    std::shared_ptr<ScriptedAlertPresenter> alerts = std::make_shared<ScriptedAlertPresenter>();
    ScopedAlertPresenter alertScope{alerts};
};

// --- Contacts ---

TEST_F(CompoundItemsTest, ContactShowsItsNameNarrowerThanTheItemAndButtonsOnlyOnScreen)
{
    const QVariantMap ada{{QStringLiteral("id"), QStringLiteral("memory#1")},
                          {QStringLiteral("name"), QStringLiteral("Ada Lovelace")}};
    // A contact value may be a dictionary with a name, a plain string or nothing at all; the last
    // gives a null string.
    EXPECT_EQ(ContactLayoutItem::contactNameForValue(ada), u"Ada Lovelace");
    EXPECT_EQ(ContactLayoutItem::contactNameForValue(QStringLiteral("Grace Hopper")), u"Grace Hopper");
    EXPECT_EQ(ContactLayoutItem::contactNameForValue({}), QString());

    auto person = addField(QStringLiteral("contact"), QStringLiteral("Owner"));
    auto entry = newRecord({{person->documentID(), QStringLiteral("Grace Hopper")}});
    auto printed = itemFor<ContactLayoutItem>(person, entry, {10, 10, 200, 30}, true);
    // The last argument is true here as well, so it is the printing flag that keeps the buttons
    // away.
    printed->showResidentViews(&host, {}, true);
    EXPECT_FALSE(printed->contactButton());
    EXPECT_FALSE(printed->deleteButton());
    // The text is inset by 4 at the left, top and bottom, and 46 stay free at the right for the
    // buttons: 10 + 4 = 14, 200 - 4 - 46 = 150, 30 - 8 = 22.
    EXPECT_EQ(ContactLayoutItem::textFrameForBounds(printed->bounds()), QRectF(14, 14, 150, 22));

    auto shown = itemFor<ContactLayoutItem>(person, entry, {10, 50, 200, 30});
    shown->showResidentViews(&host, {}, true);
    ASSERT_TRUE(shown->contactButton() && shown->deleteButton() && shown->textField());
    EXPECT_EQ(shown->textField()->text(), u"Grace Hopper");
    EXPECT_TRUE(shown->textField()->isReadOnly());
    EXPECT_NE(shown->primaryControl(), shown->textField());
    // In the item from x 10 to 210 the text ends at 164 and the contact button starts 4 further
    // on, at 168. The delete button follows 21 later, at 189. Both sit 3 below the item's top: 50
    // + 3 = 53.
    EXPECT_EQ(shown->contactButton()->geometry(), QRect(168, 53, 22, 22));
    EXPECT_EQ(shown->deleteButton()->geometry(), QRect(189, 53, 22, 22));
}

TEST_F(CompoundItemsTest, RemovingAContactAsksOnThisDocumentsWindowUnlessSuppressed)
{
    auto person = addField(QStringLiteral("contact"), QStringLiteral("Owner"));
    const QVariantMap ada{{QStringLiteral("name"), QStringLiteral("Ada Lovelace")}};
    auto entry = newRecord({{person->documentID(), ada}});
    ASSERT_TRUE(saveAll());
    auto item = itemFor<ContactLayoutItem>(person, entry, {10, 10, 200, 30});
    const auto defaults = document->documentDefaults();
    const QString key = QString::fromLatin1(ContactLayoutItem::kSuppressKey);

    // Cancel with the box ticked: nothing changes, and the question comes again next time.
    alerts->enqueue(AlertResponse{kAlertFirstButtonReturn + 1, true, {}});
    item->deleteAction();
    ASSERT_EQ(alerts->requests().size(), 1);
    EXPECT_EQ(alerts->requests().at(0).messageText, u"Remove Contact?");
    EXPECT_TRUE(alerts->requests().at(0).showsSuppressionButton);
    EXPECT_EQ(alerts->requests().at(0).sheetParent.data(), documentWindow());
    EXPECT_TRUE(storedValues(entry).contains(person->documentID()));
    EXPECT_FALSE(defaults->boolForKey(key));

    // Remove with the box ticked: the value goes from the store and the question is off.
    alerts->enqueue(AlertResponse{kAlertFirstButtonReturn, true, {}});
    item->deleteAction();
    EXPECT_FALSE(storedValues(entry).contains(person->documentID()));
    EXPECT_TRUE(defaults->boolForKey(key));

    // Puts the value back in the store, so the removal without a question has something to remove.
    entry->setValue(ada, person);
    ASSERT_TRUE(saveAll());
    item->deleteAction();
    // No answer was queued for this removal. The count staying at 2 shows that the stored setting
    // was used and no alert was raised.
    EXPECT_EQ(alerts->requests().size(), 2);
    EXPECT_FALSE(storedValues(entry).contains(person->documentID()));
}

TEST_F(CompoundItemsTest, TheContactButtonShowsTheCardOnlyForAnExactStoredName)
{
    auto store = std::make_shared<qv::MemoryContactStore>(QStringList{QStringLiteral("Ada Lovelace")});
    qv::ContactStore::setShared(store);
    auto person = addField(QStringLiteral("contact"), QStringLiteral("Owner"));
    auto entry = newRecord();
    auto item = itemFor<ContactLayoutItem>(person, entry, {10, 10, 200, 30});
    // The popovers are checked with isVisible, so the widget holding the contact button is shown
    // first.
    host.show();
    item->showResidentViews(&host, {}, true);
    struct Case
    {
        const char* what;
        QVariant value;
        bool card;
    };
    // Matching goes by the whole name and respects capitals; an ID without a name finds no card.
    // The case without a value has to stay last, because the steps after the loop use the picker
    // it leaves open.
    const Case cases[] = {
        {"the exact name", QVariantMap{{QStringLiteral("name"), QStringLiteral("Ada Lovelace")}}, true},
        {"a name changed since", QVariantMap{{QStringLiteral("name"), QStringLiteral("Ada Byron")}}, false},
        {"a name in other capitals", QVariantMap{{QStringLiteral("name"), QStringLiteral("ada lovelace")}}, false},
        {"a dictionary without a name", QVariantMap{{QStringLiteral("id"), QStringLiteral("memory#1")}}, false},
        {"no value", QVariant(), false},
    };
    // The record editor's card and picker, beside the contact button; one open at a time.
    QPointer<QVPopover> previous;
    for (const Case& c : cases) {
        entry->setValue(c.value, person);
        item->contactButton()->click();
        QPointer<QVPopover> popover = item->contactPopover();
        ASSERT_TRUE(popover) << c.what;
        EXPECT_TRUE(popover->isVisible()) << c.what;
        auto* card = popover->findChild<ContactCardView*>();
        EXPECT_EQ(card != nullptr, c.card) << c.what;
        EXPECT_EQ(popover->findChild<ContactPickerView*>() != nullptr, !c.card) << c.what;
        if (card) {
            EXPECT_EQ(card->nameLabel()->text(), QStringLiteral("Ada Lovelace"));
        }
        // Lets pending events run, so a previous popover that closes late has done so before it is
        // checked.
        drain();
        EXPECT_TRUE(!previous || !previous->isVisible()) << c.what;
        previous = popover;
    }

    // What the picker picks goes into the field.
    auto* picker = item->contactPopover()->findChild<ContactPickerView*>();
    ASSERT_TRUE(picker);
    saveLightAndDarkScreenshots(item->contactPopover(), QStringLiteral("layout-contact-picker"));
    ASSERT_EQ(picker->model()->rowCount(), 1);
    // Picking writes the value and saves it with no saveAll in the test: the next check reads the
    // store, not the entry.
    picker->pickRow(0);
    drain();
    EXPECT_EQ(storedValues(entry).value(person->documentID()).toMap().value(QStringLiteral("name")).toString(),
              QStringLiteral("Ada Lovelace"));
    EXPECT_FALSE(item->contactPopover() && item->contactPopover()->isVisible());

    // A refused address book says so and opens nothing.
    store->setFailing(true);
    item->accessoryClicked();
    drain();
    EXPECT_FALSE(item->contactPopover() && item->contactPopover()->isVisible());
    EXPECT_EQ(alerts->messages(), QStringList{QStringLiteral("Contact Access Denied")});
}

// --- Locations ---

TEST_F(CompoundItemsTest, ATypedTitleKeepsThePlaceAndANewValueHoldsOnlyTheTitle)
{
    auto place = addField(QStringLiteral("location"), QStringLiteral("Place"));
    // Holds a full camera position besides the title, so the comparison below would notice a key
    // lost or changed when the title is edited.
    const QVariantMap vienna{{QStringLiteral("lat"), QStringLiteral("48.208200")},
                             {QStringLiteral("lon"), QStringLiteral("16.373800")},
                             {QStringLiteral("altitude"), 1200.0},
                             {QStringLiteral("heading"), 15.0},
                             {QStringLiteral("pitch"), 30.0},
                             {QStringLiteral("title"), QStringLiteral("Wien")}};
    auto placed = newRecord({{place->documentID(), vienna}});
    auto fresh = newRecord();
    ASSERT_TRUE(saveAll());

    auto item = itemFor<LocationLayoutItem>(place, placed, {10, 10, 200, 30});
    item->showResidentViews(&host, {}, true);
    ASSERT_TRUE(item->textField());
    EXPECT_EQ(item->textField()->text(), u"Wien");
    // The field is inset by 4 and leaves 26 at the right: 200 - 4 - 26 = 170, so it ends at 184.
    // The button starts 6 further on, at 190, is 15 wide and ends 5 short of the item's edge at
    // 210.
    EXPECT_EQ(item->textField()->geometry(), QRect(14, 14, 170, 22));
    ASSERT_TRUE(item->locationButton());
    EXPECT_EQ(item->locationButton()->geometry(), QRect(190, 14, 15, 21));
    item->textField()->setText(QStringLiteral("Vienna"));
    // Called directly, as setText on its own doesn't end an edit. It writes the title into the
    // existing value and saves the record.
    item->titleDidEndEditing();
    QVariantMap expected = vienna;
    expected.insert(QStringLiteral("title"), QStringLiteral("Vienna"));
    EXPECT_EQ(storedValues(placed).value(place->documentID()).toMap(), expected);

    // A record without a location gets a dictionary with a title and nothing else, with no made-up
    // coordinates.
    auto other = itemFor<LocationLayoutItem>(place, fresh, {10, 50, 200, 30});
    other->showResidentViews(&host, {}, true);
    other->textField()->setText(QStringLiteral("Graz"));
    other->titleDidEndEditing();
    EXPECT_EQ(storedValues(fresh).value(place->documentID()).toMap(),
              (QVariantMap{{QStringLiteral("title"), QStringLiteral("Graz")}}));
    // A plain string can't carry a place, so nothing of "Linz" is kept and the result is a new
    // dictionary with the new title.
    EXPECT_EQ(LocationLayoutItem::valueWithTitle(QStringLiteral("Linz"), QStringLiteral("Steyr")),
              (QVariantMap{{QStringLiteral("title"), QStringLiteral("Steyr")}}));
}

TEST_F(CompoundItemsTest, TheMapSheetOpensThroughTheRowsHookAndItsEndShowsTheTitleAgain)
{
    auto place = addField(QStringLiteral("location"), QStringLiteral("Place"));
    auto entry = newRecord();
    std::optional<MapCellController::LocationSheetRequest> asked;
    std::function<void(bool)> finish;
    // The hook refers to the two locals above by reference. It stays installed until TearDown
    // replaces it, so nothing may open a sheet once the test body has returned.
    MapCellController::setLocationSheetFactory(
        [&](const MapCellController::LocationSheetRequest& r, std::function<void(bool)> done) {
            asked = r;
            // Holding on to the callback keeps the sheet open, in effect, until the test calls it.
            finish = std::move(done);
        });
    auto item = itemFor<LocationLayoutItem>(place, entry, {10, 10, 200, 30});
    item->showResidentViews(&host, {}, true);
    item->accessoryClicked();
    ASSERT_TRUE(asked);
    EXPECT_EQ(asked->record, entry);
    EXPECT_EQ(asked->field, place);
    EXPECT_EQ(asked->document, document);
    EXPECT_EQ(asked->window, documentWindow());
    // Changes the record while the sheet is open. The item has to read the title again when the
    // sheet ends, even though the end is reported with false.
    entry->setValue(QVariantMap{{QStringLiteral("title"), QStringLiteral("Salzburg")}}, place);
    finish(false);
    EXPECT_EQ(item->textField()->text(), u"Salzburg");

    // Clears the first request, so a value found below could only come from a second opening. With
    // access refused the hook isn't called and an alert is shown instead.
    asked.reset();
    MapCellController::setLocationAccessAllowed([] { return false; });
    item->accessoryClicked();
    EXPECT_FALSE(asked);
    EXPECT_EQ(alerts->messages(), QStringList{QStringLiteral("Location Access Denied")});
}

// --- Tables and linked forms ---

TEST_F(CompoundItemsTest, APrintedTableHasItsHeaderAndTheCalculationRowAtTheBottom)
{
    auto lines = addField(QStringLiteral("table"), QStringLiteral("Lines"));
    // A table's column is a field of the table field, not of the form, so it is linked by hand in
    // both directions instead of through addField.
    auto qty = factory->newModel<QVField>();
    qty->setFieldType(QStringLiteral("number"));
    qty->setName(QStringLiteral("Qty"));
    qty->setValueForKey(QStringLiteral("calcType"), QStringLiteral("total"));
    qty->setIsSelected(true);
    qty->setToOne(QStringLiteral("tableField"), lines);
    lines->insertObjectInTableFieldsAtIndex(qty, 0);
    auto entry = newRecord();
    ASSERT_TRUE(saveAll());
    auto item = itemFor<TableFieldLayoutItem>(lines, entry, {10, 10, 300, 150}, true);

    // No value font: the system font at 11.
    const QFont font = item->printableTableFont();
    EXPECT_EQ(font.pixelSize(), 11);
    const QRectF bounds(0, 0, 292, 150);
    // Text height depends on the fonts of the machine, so it is measured and the frames below are
    // given in terms of it. The width 292 is the item's 300 less 4 at each side.
    const double h = TableFieldLayoutItem::sampleTextHeight(font, bounds);
    ASSERT_GT(h, 0);

    // A table without rows still prints its header. There is no calculation row yet, as its
    // setting hasn't been turned on.
    auto empty = item->printableTableInBounds(bounds);
    ASSERT_TRUE(empty.header);
    EXPECT_EQ(empty.header->frame(), QRectF(0, 0, 292, h + 10));
    EXPECT_TRUE(empty.header->printFieldNamesOnly());
    EXPECT_TRUE(empty.rows.isEmpty());
    EXPECT_FALSE(empty.calculationRow);

    // The setting is kept in the document's defaults under the table field's ID. It is read again
    // at the next layout of the table, so the same item now has the row even with no records.
    document->documentDefaults()->setBool(true, QStringLiteral("calcs-row-visible-%1").arg(lines->documentID()));
    EXPECT_TRUE(item->printableTableInBounds(bounds).calculationRow);
    // A table row is a record whose type is the table field's ID and which points to its parent
    // record; that is how the item finds it.
    for (int n : {2, 5}) {
        auto sub = factory->newModel<QVFormEntry>();
        sub->setForm(form);
        sub->setType(lines->documentID());
        sub->setTableField(lines);
        sub->setParentRecord(entry);
        sub->setValue(n, qty);
    }
    ASSERT_TRUE(saveAll());
    auto full = item->printableTableInBounds(bounds);
    ASSERT_EQ(full.rows.size(), 2);
    // The header takes h + 10 and a row h + 4. With h = 13 the header ends at 23, the rows start
    // at 23 and 40, and the second top is 2 * 13 + 14 = 40.
    EXPECT_EQ(full.rows.at(0).frame(), QRectF(0, h + 10, 292, h + 4));
    EXPECT_EQ(full.rows.at(1).frame().top(), 2 * h + 14);
    ASSERT_TRUE(full.calculationRow);
    // The calculation row sits at the bottom edge of the bounds, not under the last row: with h =
    // 13 it starts at 150 - 17 = 133.
    EXPECT_EQ(full.calculationRow->frame(), QRectF(0, 150 - (h + 4), 292, h + 4));
    const QImage printed = paintOf(*item, true);
    bool inked = false;
    // Searches the table's own area, x 14 to 305 and y 10 to 159, for one pixel that isn't white.
    // This shows that something was printed there, not that it is right.
    for (int y = 10; y < 160 && !inked; ++y)
        for (int x = 14; x < 306 && !inked; ++x)
            inked = printed.pixel(x, y) != QColor(Qt::white).rgb();
    EXPECT_TRUE(inked);
}

TEST_F(CompoundItemsTest, TableRowsFollowTheRecordAndAJoinFollowsValueChanges)
{
    auto growers = factory->newModel<QVForm>();
    growers->setName(QStringLiteral("Growers"));
    auto key = addField(QStringLiteral("text"), QStringLiteral("Key"), growers);
    auto name = addField(QStringLiteral("text"), QStringLiteral("Name"));
    auto join = addField(QStringLiteral("form"), QStringLiteral("Growers"));
    // The join compares Name in this form with Key in the other form. No link records are
    // involved; equal values are enough.
    join->setToOne(QStringLiteral("linkToForm"), growers);
    join->setLinkToFormType(QStringLiteral("join"));
    join->setToOne(QStringLiteral("joinFromField"), name);
    join->setToOne(QStringLiteral("joinToField"), key);
    // One apple and two pears, so the number of rows tells which value they were read for.
    newRecord({{key->documentID(), QStringLiteral("apple")}}, growers);
    newRecord({{key->documentID(), QStringLiteral("pear")}}, growers);
    newRecord({{key->documentID(), QStringLiteral("pear")}}, growers);
    auto apple = newRecord({{name->documentID(), QStringLiteral("apple")}});
    auto pear = newRecord({{name->documentID(), QStringLiteral("pear")}});
    ASSERT_TRUE(saveAll());

    auto item = itemFor<TableFieldLayoutItem>(join, apple, {10, 10, 300, 150});
    item->showResidentViews(&host, {}, true);
    auto* grid = item->tableFieldViewController();
    ASSERT_TRUE(grid);
    EXPECT_EQ(grid->records().size(), 1);
    // The grid is inset by 4 at the left and right but uses the item's full height.
    EXPECT_EQ(grid->view()->geometry(), QRect(14, 10, 292, 150));

    // A new record is shown at once.
    item->setFormEntry(pear);
    EXPECT_EQ(grid->record(), pear);
    EXPECT_EQ(grid->records().size(), 2);

    // The join value changes elsewhere: the rows are read again.
    pear->setValue(QStringLiteral("apple"), name);
    // Takes the part of another editor that announces its change, with the document as the sender.
    // The value was set on the record but not saved, so the rows follow the record in memory.
    qv::NotificationCenter::defaultCenter().post(RecordListNotifications::fieldValueChanged,
                                                 static_cast<QObject*>(document.get()));
    EXPECT_EQ(grid->records().size(), 1);

    // Without a join value there is nothing to list.
    pear->setValue(QVariant(), name);
    item->setFormEntry(pear);
    EXPECT_TRUE(grid->records().isEmpty());
}

TEST_F(CompoundItemsTest, APrintedParentLinkIsAsTallAsTheItem)
{
    auto crates = factory->newModel<QVForm>();
    crates->setName(QStringLiteral("Crates"));
    auto label = addField(QStringLiteral("text"), QStringLiteral("Label"), crates);
    auto contents = addField(QStringLiteral("form"), QStringLiteral("Contents"), crates);
    contents->setToOne(QStringLiteral("linkToForm"), form);
    contents->setLinkToFormType(QStringLiteral("toMany"));
    // The child's side of the link. It names the parent form and the parent's field that holds the
    // children, so the parent can be found from the part.
    auto crateField = addField(QStringLiteral("from_form"), QStringLiteral("Crate"));
    crateField->setToOne(QStringLiteral("linkToForm"), crates);
    crateField->setToOne(QStringLiteral("linkToField"), contents);
    crateField->setLinkToFormType(QStringLiteral("toOne"));
    auto crate = newRecord({{label->documentID(), QStringLiteral("North")}}, crates);
    auto apple = newRecord();
    ASSERT_TRUE(saveAll());
    // The link is a record of its own between the crate and the part. Both are saved before it is
    // created, and it needs a save itself.
    ASSERT_TRUE(QVLinkRecord::create(*factory, crates, contents, crate, apple));
    ASSERT_TRUE(saveAll());

    auto item = itemFor<FormFieldLayoutItem>(crateField, apple, {10, 10, 260, 90}, true);
    EXPECT_EQ(LayoutItemFactory::classForLayoutItem(*item->layoutItem()).className, u"FormFieldLayoutItem");
    ASSERT_TRUE(item->linkedRecords());
    EXPECT_EQ(item->linkedRecords()->size(), 1);
    // The image isn't looked at; the checks below read the linked view as a printing pass leaves
    // it.
    paintOf(*item, true);
    auto* linked = item->linkedFormController();
    ASSERT_TRUE(linked && linked->linkFromTextView());
    EXPECT_EQ(linked->linkFromTextView()->height(), 90);
    EXPECT_EQ(item->minimumWidth(), 80);
    EXPECT_EQ(item->minimumHeight(), 80);
    EXPECT_TRUE(linked->linkFromTextView()->text().contains(QStringLiteral("North")));
}

// --- Barcodes ---

TEST_F(CompoundItemsTest, BarcodeContentAndTheAddressesItMayOpen)
{
    // A whole number loses its decimals, so 12345.0 becomes "12345" while 2.5 stays as it is.
    // Dictionaries and missing values give no text at all.
    EXPECT_EQ(BarcodeFieldLayoutItem::textForValue(12345.0), u"12345");
    EXPECT_EQ(BarcodeFieldLayoutItem::textForValue(2.5), u"2.5");
    EXPECT_EQ(BarcodeFieldLayoutItem::textForValue(QStringLiteral("A-1")), u"A-1");
    EXPECT_FALSE(BarcodeFieldLayoutItem::textForValue(QVariantMap{}));
    EXPECT_FALSE(BarcodeFieldLayoutItem::textForValue({}));
    // Both areas are moved in by 4 from the left and top and are 8 narrower: 250 - 8 = 242. With
    // true the height stays 175; with false 32 are taken off, which leaves 143.
    EXPECT_EQ(BarcodeFieldLayoutItem::barcodeArea({10, 20, 250, 175}, true), QRectF(14, 24, 242, 175));
    EXPECT_EQ(BarcodeFieldLayoutItem::barcodeArea({10, 20, 250, 175}, false), QRectF(14, 24, 242, 143));

    auto code = addField(QStringLiteral("text"), QStringLiteral("Code"));
    auto site = addField(QStringLiteral("web_site"), QStringLiteral("Site"));
    auto entry = newRecord({{code->documentID(), QStringLiteral("A17")}});
    struct Case
    {
        const char* stored;
        const char* opened; // empty: refused
    };
    // Placeholders are filled from the record, and an address without a scheme gets http. Other
    // schemes, bare file paths and an http address without a host are refused, since a stored text
    // must not lead to a local file or a script.
    const Case cases[] = {
        {"example.com/item/[Code]", "http://example.com/item/A17"},
        {"https://example.com/a b?q=[Code]#top", "https://example.com/a%20b?q=A17#top"},
        {"https://example.com/%41", "https://example.com/A"},
        {"file:///etc/passwd", ""},
        {"/etc/passwd", ""},
        {"javascript:alert(1)", ""},
        {"http:///home/user/notes.txt", ""},
    };
    for (const Case& c : cases) {
        const QUrl url = BarcodeFieldLayoutItem::webAddressForText(*site, QString::fromUtf8(c.stored), entry);
        // An invalid URL stands for a refusal and is compared as an empty string. The full
        // encoding makes the space visible as %20.
        EXPECT_EQ(url.isValid() ? url.toString(QUrl::FullyEncoded) : QString(), QString::fromUtf8(c.opened))
            << c.stored;
    }

    // The button opens only what may be opened, and says when it refuses.
    QList<QUrl> opened;
    // Collects the addresses instead of starting a browser. The lambda refers to a local, so it
    // must not be called after the test body; TearDown removes it.
    BarcodeFieldLayoutItem::setURLOpener([&](const QUrl& url) { opened.append(url); });
    site->setDisplayAsBarcode(true);
    site->setBarcodeSymbology(QStringLiteral("QVQRCodeSymbology"));
    auto item = itemFor<BarcodeFieldLayoutItem>(site, entry, {10, 10, 250, 175});
    // Set after the item was made: the button uses the record's value at the time of the click.
    entry->setValue(QStringLiteral("example.com"), site);
    EXPECT_TRUE(item->accessoryClicked());
    entry->setValue(QStringLiteral("file:///etc/passwd"), site);
    EXPECT_FALSE(item->accessoryClicked());
    EXPECT_EQ(opened, QList<QUrl>{QUrl(QStringLiteral("http://example.com"))});
    EXPECT_EQ(alerts->requests().size(), 1);
}

TEST_F(CompoundItemsTest, AWebSiteQRCodeEncodesTheMergedAddress)
{
    auto code = addField(QStringLiteral("text"), QStringLiteral("Code"));
    auto site = addField(QStringLiteral("web_site"), QStringLiteral("Site"));
    site->setDisplayAsBarcode(true);
    site->setBarcodeSymbology(QStringLiteral("QVQRCodeSymbology"));
    auto entry = newRecord({{code->documentID(), QStringLiteral("A17")},
                            {site->documentID(), QStringLiteral("https://example.com/item/[Code]")}});
    auto item = itemFor<BarcodeFieldLayoutItem>(site, entry, {10, 10, 250, 175});
    const auto made = item->makeCode();
    ASSERT_TRUE(made.hasCode());
    // The text kept for display still has its placeholder. The merged address is in the code
    // itself, which is why the image has to be decoded below.
    EXPECT_EQ(made.text, u"https://example.com/item/[Code]");

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("code.png"));
    // Adds 20 white pixels on each side, because a QR reader needs a light margin to find the
    // code.
    QImage framed(made.image.width() + 40, made.image.height() + 40, QImage::Format_RGB32);
    framed.fill(Qt::white);
    // The temporary painter ends with this statement, so the image is finished before it is saved.
    QPainter(&framed).drawImage(20, 20, made.image);
    ASSERT_TRUE(framed.save(path));
    QProcess zbar;
    // Needs the zbarimg program on the path. If it can't be started, waitForFinished returns false
    // and the test fails instead of being skipped. With --raw it prints the content without the
    // kind of code in front.
    zbar.start(QStringLiteral("zbarimg"), {QStringLiteral("--raw"), QStringLiteral("-q"), path});
    ASSERT_TRUE(zbar.waitForFinished(20000));
    EXPECT_EQ(QString::fromUtf8(zbar.readAllStandardOutput()).trimmed(), u"https://example.com/item/A17");
}

TEST_F(CompoundItemsTest, OneDimensionalCodesStoreTheirOverlapAndShowRefusalsInRed)
{
    auto number = addField(QStringLiteral("number"), QStringLiteral("Serial"));
    number->setDisplayAsBarcode(true);
    number->setBarcodeSymbology(QStringLiteral("QVCode128Symbology"));
    auto entry = newRecord({{number->documentID(), 12345.0}});
    auto item = itemFor<BarcodeFieldLayoutItem>(number, entry, {10, 10, 250, 175}, true);
    EXPECT_FALSE(number->valueForKey(QStringLiteral("barcodeCaptionOverlap")).isValid());
    // Making a one-dimensional code also writes the caption overlap to the field when none is
    // stored; the check above shows it was absent.
    const auto made = item->makeCode();
    EXPECT_TRUE(made.hasCode());
    EXPECT_EQ(made.content, u"12345");
    EXPECT_EQ(number->valueForKey(QStringLiteral("barcodeCaptionOverlap")).toDouble(), 0.0);
    // A missing value also converts to 0.0, so this check is what shows that a zero was really
    // stored.
    EXPECT_TRUE(number->valueForKey(QStringLiteral("barcodeCaptionOverlap")).isValid());

    number->setBarcodeSymbology(QStringLiteral("QVEAN13Symbology"));
    // Fourteen digits, one more than EAN-13 can hold, so making the code fails with a message, and
    // painting shows it in red.
    entry->setValue(12345678901234.0, number);
    const auto refused = item->makeCode();
    EXPECT_FALSE(refused.hasCode());
    EXPECT_FALSE(refused.error.isEmpty());
    EXPECT_TRUE(hasRedPixel(paintOf(*item, true)));

    // A kind no one knows: no code and nothing said.
    number->setBarcodeSymbology(QStringLiteral("QVNoSuchSymbology"));
    const auto unknown = item->makeCode();
    EXPECT_FALSE(unknown.hasCode());
    EXPECT_TRUE(unknown.error.isEmpty());
}

TEST_F(CompoundItemsTest, BarcodesRedrawForTheirWindowAndAnEditRecomputesDependentFields)
{
    auto count = addField(QStringLiteral("number"), QStringLiteral("Count"));
    count->setDisplayAsBarcode(true);
    count->setBarcodeSymbology(QStringLiteral("QVCode128Symbology"));
    auto doubled = addField(QStringLiteral("calc"), QStringLiteral("Doubled"));
    // The formula names its source by document ID, not by the field's name.
    doubled->setValueForKey(QStringLiteral("formula"), QStringLiteral("[%1]*2").arg(count->documentID()));
    auto entry = newRecord({{count->documentID(), 4.0}});
    ASSERT_TRUE(saveAll());
    auto item = itemFor<BarcodeFieldLayoutItem>(count, entry, {10, 10, 250, 175});
    item->showResidentViews(&host, {}, true);
    ASSERT_TRUE(item->textField());
    EXPECT_EQ(item->textField()->text(), u"4");

    auto& center = qv::NotificationCenter::defaultCenter();
    // Compared by difference, as earlier steps may already have built the code a number of times.
    const int before = item->rebuildCount();
    entry->setValue(7.0, count);
    // The item listens for its own document's window as the sender, and one notification causes
    // one rebuild, which picks up the value 7. The same notification from another sender changes
    // nothing.
    center.post(QVLayoutNotifications::layoutViewNeedsDisplay, static_cast<QObject*>(windowOf(document)));
    EXPECT_EQ(item->rebuildCount(), before + 1);
    EXPECT_EQ(item->code().content, u"7");
    QObject stranger;
    center.post(QVLayoutNotifications::layoutViewNeedsDisplay, &stranger);
    EXPECT_EQ(item->rebuildCount(), before + 1);

    int changes = 0;
    QObject observer;
    center.addObserver(&observer, RecordListNotifications::fieldValueChanged, static_cast<QObject*>(document.get()),
                       [&](const qv::Notification&) { ++changes; });
    item->textField()->setText(QStringLiteral("21"));
    // Ends the edit as the control would. The number is saved, and the field that depends on it is
    // computed and saved too: 21 * 2 = 42. Two values change, but one notification is sent.
    item->controlTextDidEndEditing();
    // The callback refers to a local counter, so it is removed before the counter goes out of
    // scope.
    center.removeObserver(&observer);
    EXPECT_EQ(storedValues(entry).value(count->documentID()).toDouble(), 21.0);
    EXPECT_EQ(entry->valueForField(doubled).toDouble(), 42.0);
    EXPECT_EQ(storedValues(entry).value(doubled->documentID()).toDouble(), 42.0);
    EXPECT_EQ(changes, 1);
    // The code is checked after pending events have run, as the redraw that follows an edit may
    // come later than the edit itself.
    drain();
    EXPECT_EQ(item->code().content, u"21");
}

namespace {

// Paints the items as the canvas does (paper white), with their live views on top.
class CompoundItemsBoard : public QWidget
{
public:
    QList<std::shared_ptr<LayoutItemView>> shown;
    bool printing = false;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        // The paper stays white in the dark screenshots too; the palette passed below is what
        // changes with the appearance.
        painter.fillRect(rect(), Qt::white);
        LayoutPaintContext context;
        context.printing = printing;
        context.palette = palette();
        for (const auto& item : shown)
            item->paint(painter, context);
    }
};

} // namespace

TEST_F(CompoundItemsTest, ScreensOfEveryKind)
{
    auto code = addField(QStringLiteral("text"), QStringLiteral("Code"));
    auto person = addField(QStringLiteral("contact"), QStringLiteral("Owner"));
    auto place = addField(QStringLiteral("location"), QStringLiteral("Place"));
    auto serial = addField(QStringLiteral("text"), QStringLiteral("Serial"));
    serial->setDisplayAsBarcode(true);
    serial->setBarcodeSymbology(QStringLiteral("QVCode128Symbology"));
    serial->setValueForKey(QStringLiteral("barcodeShowCaption"), true);
    auto site = addField(QStringLiteral("web_site"), QStringLiteral("Site"));
    site->setDisplayAsBarcode(true);
    site->setBarcodeSymbology(QStringLiteral("QVQRCodeSymbology"));
    auto ean = addField(QStringLiteral("text"), QStringLiteral("Retail"));
    ean->setDisplayAsBarcode(true);
    ean->setBarcodeSymbology(QStringLiteral("QVEAN13Symbology"));
    auto lines = addField(QStringLiteral("table"), QStringLiteral("Lines"));
    auto item = factory->newModel<QVField>();
    item->setFieldType(QStringLiteral("text"));
    item->setName(QStringLiteral("Item"));
    item->setIsSelected(true);
    item->setToOne(QStringLiteral("tableField"), lines);
    lines->insertObjectInTableFieldsAtIndex(item, 0);
    auto entry = newRecord({{code->documentID(), QStringLiteral("A17")},
                            {person->documentID(), QVariantMap{{QStringLiteral("name"), QStringLiteral("Ada Lovelace")}}},
                            {place->documentID(), QVariantMap{{QStringLiteral("title"), QStringLiteral("Vienna")}}},
                            {serial->documentID(), QStringLiteral("QV-2041")},
                            {site->documentID(), QStringLiteral("example.com/[Code]")},
                            {ean->documentID(), QStringLiteral("12AB")}});
    // Three rows for the table, saved below with the record so that the table can find them.
    for (const char* name : {"Bolts", "Nuts", "Washers"}) {
        auto sub = factory->newModel<QVFormEntry>();
        sub->setForm(form);
        sub->setType(lines->documentID());
        sub->setTableField(lines);
        sub->setParentRecord(entry);
        sub->setValue(QString::fromLatin1(name), item);
    }
    ASSERT_TRUE(saveAll());

    for (bool printing : {false, true}) {
        CompoundItemsBoard board;
        board.printing = printing;
        board.resize(820, 420);
        // The order matters: the check below takes the refused barcode by its index, 5.
        board.shown = {itemFor<ContactLayoutItem>(person, entry, {10, 10, 220, 30}, printing),
                       itemFor<LocationLayoutItem>(place, entry, {10, 50, 220, 30}, printing),
                       itemFor<TableFieldLayoutItem>(lines, entry, {10, 90, 300, 150}, printing),
                       itemFor<BarcodeFieldLayoutItem>(serial, entry, {320, 10, 250, 130}, printing),
                       itemFor<BarcodeFieldLayoutItem>(site, entry, {580, 10, 230, 230}, printing),
                       itemFor<BarcodeFieldLayoutItem>(ean, entry, {320, 150, 250, 110}, printing)};
        for (const auto& shownItem : board.shown)
            if (auto* field = qobject_cast<FieldLayoutItem*>(shownItem.get()))
                field->showResidentViews(&board, {}, !printing);
        board.show();
        drain();
        saveLightAndDarkScreenshots(&board, printing ? QStringLiteral("layout-compound-items-print")
                                                     : QStringLiteral("layout-compound-items"));
        auto* barcode = static_cast<BarcodeFieldLayoutItem*>(board.shown.at(5).get());
        EXPECT_FALSE(barcode->code().error.isEmpty());
        // Both lists hold the views, so both are cleared. The views then go before the board,
        // which is the parent of their controls and is destroyed at the end of this pass.
        board.shown.clear();
        items.clear();
    }
}
