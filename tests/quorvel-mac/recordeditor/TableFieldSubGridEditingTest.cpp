/*
 * Checks editing in a sub-grid, the table inside a record that shows a table field's sub-records
 * or a link field's records. The fixture builds a table field with two columns, and `gridFor` puts
 * a controller over one field of one owner record. Tests act on the controller or its grid, then
 * compare its rows with the stored records and the alerts shown. In most tests `paneObject` is the
 * host and records what the grid asks for; the last two use a real record editor. Tests that
 * depend on delayed selection replace the scheduler with a manual clock before they touch a grid.
 */
#include "RecordEditorFixture.h"

#include "TestSupport.h"
#include "base/AlertPresenter.h"
#include "formdesigner/inspector/FieldPropertiesTabViewController.h"
#include "widgets/QVPopover.h"
#include "grid/SGTableGrid.h"
#include "model/QVLinkRecord.h"
#include "recordeditor/DateFieldEntryViewController.h"
#include "recordeditor/NoteFieldEntryWindowController.h"
#include "recordeditor/NoteWindow.h"
#include "recordeditor/subgrid/TableFieldCellController.h"
#include "recordeditor/subgrid/TableFieldViewController.h"
#include "recordeditor/subgrid/TableFieldViewLogic.h"
#include "utilities/FieldValueCodec.h"

#include "Screenshots.h"
#include "docstore/model/JSONDate.h"
#include "foundation/PropertyList.h"
#include "foundation/Scheduler.h"

#include <QtCore/QMimeData>
#include <QtCore/QPointer>
#include <QtGui/QClipboard>
#include <QtGui/QPainter>
#include <QtGui/QGuiApplication>
#include <QtGui/QUndoStack>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QTableView>
#include <QtWidgets/QToolButton>

#include <gtest/gtest.h>

namespace {

// A record pane the sub-grid can reach as its host.
class PaneObject : public QObject, public RecordingPane
{
};

// Carries the record and field it was made for, the pair by which the controller can tell that a
// browser is already open for a cell.
class FakeMediaViewer : public FormEntryMediaViewer
{
public:
    FakeMediaViewer(std::shared_ptr<QVFormEntry> r, std::shared_ptr<QVField> f) : m_record(r), m_field(f) {}
    std::shared_ptr<QVFormEntry> record() const override { return m_record; }
    std::shared_ptr<QVField> field() const override { return m_field; }
    void makeKeyAndOrderFront() override { ++raised; }
    int raised = 0;

private:
    std::shared_ptr<QVFormEntry> m_record;
    std::shared_ptr<QVField> m_field;
};

// A "Fruit" record with a table field "Lines" (Item text, Qty number) and sub-grids over it,
// hosted by a recording pane.
class SubGridEditingTest : public RecordEditorFixture
{
protected:
    // The table field has to exist before its sub-fields, which point to it. It is saved again
    // afterwards because adding them changed its own list.
    void SetUp() override
    {
        RecordEditorFixture::SetUp();
        table = field(QStringLiteral("table"), QStringLiteral("Lines"));
        item = subField(QStringLiteral("text"), QStringLiteral("Item"));
        qty = subField(QStringLiteral("number"), QStringLiteral("Qty"));
        ASSERT_TRUE(table->save());
        parent = record({});
    }

    void TearDown() override
    {
        // Both factories are static and would carry over into the next test, so they are emptied
        // here whether or not this test set them.
        FormEntryListViewController::setMediaViewerFactory({});
        TableFieldViewController::setTableFieldInspectorFactory({});
        // The grids go before the base fixture closes the document they show, and while
        // `paneObject`, which they hold by plain pointer, still exists.
        grids.clear();
        RecordEditorFixture::TearDown();
    }

    std::shared_ptr<QVField> subField(const QString& type, const QString& name)
    {
        auto made = make<QVField>();
        made->setFieldType(type);
        made->setName(name);
        made->setForm(form);
        // The relation is kept at both ends: the sub-field names its table, and the table lists
        // the sub-field.
        made->setToOne(QStringLiteral("tableField"), table);
        // The sort order is the number of sub-fields so far, read before the insertion: 0 for
        // Item, 1 for Qty, and so on in the order of the calls.
        made->setSortOrder(double(table->tableFields().size()));
        table->insertObjectInTableFieldsAtIndex(made, table->tableFields().size());
        EXPECT_TRUE(made->save());
        return made;
    }

    std::shared_ptr<QVFormEntry> subRecord(const QString& name, double count)
    {
        auto made = make<QVFormEntry>();
        // A sub-record's type is the document ID of its table field, and it also points to the
        // table, its parent record and the form.
        made->setType(table->documentID());
        made->setTableField(table);
        made->setParentRecord(parent);
        made->setForm(form);
        made->setValue(name, item);
        made->setValue(count, qty);
        EXPECT_TRUE(made->save());
        return made;
    }

    // A shown, editable sub-grid of `f` for `owner`.
    std::shared_ptr<TableFieldViewController> gridFor(const std::shared_ptr<QVField>& f,
                                                      const std::shared_ptr<QVFormEntry>& owner)
    {
        auto controller = std::make_shared<TableFieldViewController>();
        controller->setField(f);
        controller->setDatabaseDocument(document);
        controller->setParentViewController(&paneObject);
        controller->setSelection(selectionOf(owner));
        controller->view()->resize(600, 300);
        controller->view()->show();
        // The rows are looked up by the same static function that tests call later to see which
        // records belong to the field.
        controller->setRecords(TableFieldViewController::recordsForField(f, owner));
        controller->setRecord(owner);
        // Made editable last, once field, host, rows and owner record are all in place.
        controller->setIsEditable(true);
        grids.append(controller);
        return controller;
    }

    QStringList itemsOf(TableFieldViewController& controller)
    {
        // The items come in the order of the grid's rows, so comparing the list checks the order
        // as well as the contents.
        QStringList names;
        for (const auto& row : controller.records())
            names.append(row->valueForField(item).toString());
        return names;
    }

    // Makes the store refuse inserts into its revisions table while reading goes on working,
    // unlike a closed database. The trigger is temporary and belongs to this connection, but
    // nothing drops it during a test, so tests call this for their last step.
    void failEveryWrite()
    {
        ASSERT_TRUE(document->currentDatabase()->sql().exec(
            "CREATE TEMP TRIGGER injected BEFORE INSERT ON main.revs "
            "BEGIN SELECT RAISE(ABORT, 'injected fault'); END"));
    }

    void putOnClipboard(const QString& text)
    {
        auto* data = new QMimeData;
        data->setText(text);
        // The clipboard takes ownership of the data, so it is not deleted here.
        QGuiApplication::clipboard()->setMimeData(data);
    }

    PaneObject paneObject;
    std::shared_ptr<QVField> table, item, qty;
    std::shared_ptr<QVFormEntry> parent;
    QList<std::shared_ptr<TableFieldViewController>> grids;
};

// An alert answered later, as a person does: meanwhile it holds the focus.
class SubGridDeferredAlerts : public AlertPresenter
{
public:
    // Keeps the answer's callback and returns at once, which leaves the alert open until `answer`
    // is called.
    void present(const AlertRequest&, Completion completion) override { pending = std::move(completion); }
    void answer(int response)
    {
        // The callback is taken out before it runs, so an alert it presents in turn is kept, and a
        // second `answer` without a new alert does nothing.
        if (auto completion = std::exchange(pending, {}))
            completion(AlertResponse{response, false, {}});
    }
    Completion pending;
};

// Accepts both forms in which a date value may be held: a map with a "date" entry, or a plain date
// and time.
QDateTime storedDate(const QVariant& value)
{
    return value.typeId() == QMetaType::QVariantMap ? value.toMap().value(QStringLiteral("date")).toDateTime()
                                                    : value.toDateTime();
}

TEST_F(SubGridEditingTest, ColumnTypesDecideWhatTypingMayChange)
{
    // "number" is listed twice, because auto-increment alone is enough to stop typing in a column
    // that otherwise allows it.
    const struct
    {
        const char* type;
        bool autoIncrement;
        bool editable;
    } cases[] = {
        {"text", false, true},       {"number", false, true},     {"number", true, false},
        {"date", false, true},       {"time", false, true},       {"date_time", false, true},
        {"check_mark", false, true}, {"contact", false, true},    {"email", false, true},
        {"location", false, true},   {"phone", false, true},      {"rating", false, true},
        {"web_site", false, true},   {"photo", false, false},     {"note", false, false},
        {"calc", false, false},      {"script", false, false},    {"date_created", false, false},
        {"date_modified", false, false}, {"section", false, false}, {"draw", false, false},
        {"signature", false, false}, {"audio", false, false},     {"form", false, false},
        {"from_form", false, false}, {"table", false, false},     {"file", false, false},
    };
    for (const auto& c : cases) {
        // The column is never saved or attached to a table: the answer must come from its type and
        // flag alone.
        auto column = make<QVField>();
        column->setFieldType(QString::fromLatin1(c.type));
        column->setValueForKey(QStringLiteral("autoIncrement"), c.autoIncrement);
        EXPECT_EQ(TableFieldViewController::isTypedColumnField(column.get()), c.editable)
            << c.type << (c.autoIncrement ? " auto" : "");
    }
    EXPECT_TRUE(TableFieldViewController::isTypedColumnField(nullptr)) << "past the columns";
}

// Only where the sub-grid differs from the list's reading: each date column reads with its own
// patterns, a location's typed title keeps its coordinates, a note is stored as rich text, and
// unreadable text keeps the old value while empty text clears.
TEST_F(SubGridEditingTest, TypedTextIsReadForItsOwnColumn)
{
    auto dayFirst = subField(QStringLiteral("date"), QStringLiteral("Picked"));
    // The two patterns read 13/04/2026 and 04/13/2026 as the same day, 13 April. With 13 as the
    // day, neither text fits the other pattern, so a mix-up cannot pass unnoticed.
    dayFirst->setValueForKey(QStringLiteral("dateFormat"), QStringLiteral("dd/MM/yyyy"));
    auto monthFirst = subField(QStringLiteral("date"), QStringLiteral("Sold"));
    monthFirst->setValueForKey(QStringLiteral("dateFormat"), QStringLiteral("MM/dd/yyyy"));
    auto place = subField(QStringLiteral("location"), QStringLiteral("Place"));
    auto memo = subField(QStringLiteral("note"), QStringLiteral("Memo"));
    ASSERT_TRUE(dayFirst->save() && monthFirst->save());
    auto row = subRecord(QStringLiteral("pear"), 2);
    // The coordinates are there to be kept: typing in the cell replaces the title alone.
    row->setValue(QVariantMap{{"title", "Barn"}, {"lat", 51.5}, {"lon", -0.1}}, place);
    ASSERT_TRUE(row->save());
    auto controller = gridFor(table, parent);

    ASSERT_TRUE(controller->saveValueWithObject(QStringLiteral("13/04/2026"), dayFirst, row));
    ASSERT_TRUE(controller->saveValueWithObject(QStringLiteral("04/13/2026"), monthFirst, row));
    EXPECT_EQ(storedDate(row->valueForField(dayFirst)).date(), QDate(2026, 4, 13));
    EXPECT_EQ(storedDate(row->valueForField(monthFirst)).date(), QDate(2026, 4, 13));
    // Read month first, 13 would be the month, so the text is refused and no other order is tried.
    EXPECT_FALSE(controller->saveValueWithObject(QStringLiteral("13/04/2026"), monthFirst, row))
        << "the other column's order is not this column's";
    // The refusal just above may have alerted too; clearing the list lets the count below stand
    // for "someday" alone.
    alerts->clear();

    EXPECT_FALSE(controller->saveValueWithObject(QStringLiteral("someday"), dayFirst, row));
    EXPECT_EQ(storedDate(row->valueForField(dayFirst)).date(), QDate(2026, 4, 13)) << "unreadable keeps";
    ASSERT_EQ(alerts->requests().size(), 1);
    // Empty text is a valid entry that removes the value, while "someday" just before it was
    // refused and left the date alone.
    EXPECT_TRUE(controller->saveValueWithObject(QString(), dayFirst, row));
    EXPECT_FALSE(row->valueForField(dayFirst).isValid()) << "only empty text clears";

    ASSERT_TRUE(controller->saveValueWithObject(QStringLiteral("Orchard gate"), place, row));
    const QVariantMap location = storedValues(row).value(place->documentID()).toMap();
    EXPECT_EQ(location.value(QStringLiteral("title")).toString(), QStringLiteral("Orchard gate"));
    EXPECT_DOUBLE_EQ(location.value(QStringLiteral("lat")).toDouble(), 51.5);
    // The record list reads a location the same way.
    EXPECT_EQ(FieldValueCodec::valueFromTypedText(*place, QStringLiteral("Shed"), row->valueForField(place))
                  .value.toMap().value(QStringLiteral("lon")).toDouble(),
              -0.1);

    ASSERT_TRUE(controller->saveValueWithObject(QStringLiteral("crisp"), memo, row));
    // Checked with `contains`, because the stored rich text may hold markup around the typed word.
    EXPECT_TRUE(row->valueForField(memo).toString().contains(QStringLiteral("crisp")));
}

// A typed cell goes through the grid's undo stack; the row is saved at once, the parent's
// total over the rows is recomputed but not saved, and "QVNumberValueChanged" names the table
// field, not the column.
TEST_F(SubGridEditingTest, AnEditSavesTheRowRecomputesTheParentAndCanBeUndone)
{
    auto total = field(QStringLiteral("calc"), QStringLiteral("Total"));
    // The formula names the table and its quantity column by document ID. With rows of 2 and 3,
    // changing the 2 to 10 makes the total 13.
    total->setValueForKey(QStringLiteral("formula"),
                          QStringLiteral("[total::%1::%2]").arg(table->documentID(), qty->documentID()));
    ASSERT_TRUE(total->save());
    auto row = subRecord(QStringLiteral("pear"), 2);
    subRecord(QStringLiteral("fig"), 3);
    auto controller = gridFor(table, parent);
    QUndoStack stack;
    // The controller finds the undo stack through this property of its window, so it has to be set
    // before the edit. It is stored as a `QObject*`, the type it will be read back as.
    controller->view()->window()->setProperty("undoStack", QVariant::fromValue<QObject*>(&stack));
    auto* grid = controller->theTableGrid();
    // Looked up and not assumed to be 0, since this table has no sort field that would settle the
    // order of its rows.
    const qsizetype pearRow = controller->records().indexOf(row);
    ASSERT_GE(pearRow, 0);
    // Taken before the edit so that the parent's stored values can be compared as a whole,
    // including a total that must not appear there.
    const QVariantMap parentBefore = storedValues(parent);

    QList<qv::Notification> changes;
    center.addObserver(&observer, RecordListNotifications::numberValueChanged, document.get(),
                       [&](const qv::Notification& n) { changes.append(n); });
    // Sent in through the grid and not straight to the record, so that the edit passes the undo
    // stack. Column 1 is Qty; column 0 is Item.
    grid->_setObjectValue(10.0, 1, pearRow, QStringLiteral("Typing"));
    EXPECT_EQ(storedValues(row).value(qty->documentID()).toDouble(), 10);
    // The new total is read from the parent in memory; the next check shows that the store has not
    // received it.
    EXPECT_DOUBLE_EQ(parent->valueForField(total).toDouble(), 13);
    EXPECT_EQ(storedValues(parent), parentBefore) << "the parent is not saved by a cell edit";
    // Events are drained before counting, so that a notification delivered later, or a second one,
    // is seen too.
    drainEvents();
    ASSERT_EQ(changes.size(), 1);
    EXPECT_EQ(changes[0].userInfo.value(QStringLiteral("field")).value<docstore::ModelPtr>(), table);

    ASSERT_EQ(stack.count(), 1);
    // Undoing writes as well: the stored quantity is 2 again, not just the one on screen.
    stack.undo();
    EXPECT_EQ(storedValues(row).value(qty->documentID()).toDouble(), 2);
}

// The accessory acts for exactly one selected row: dates go to the host's date popover, notes
// to its note editor, mail and web through the workspace; photos open one browser, reused
// for the same record and field and let go when it closes.
TEST_F(SubGridEditingTest, AccessoriesActOnTheOneSelectedRow)
{
    auto picked = subField(QStringLiteral("date"), QStringLiteral("Picked"));
    auto memo = subField(QStringLiteral("note"), QStringLiteral("Memo"));
    auto mail = subField(QStringLiteral("email"), QStringLiteral("Mail"));
    auto site = subField(QStringLiteral("web_site"), QStringLiteral("Site"));
    auto photo = subField(QStringLiteral("photo"), QStringLiteral("Photo"));
    auto first = subRecord(QStringLiteral("pear"), 1);
    first->setValue(QStringLiteral("ann@example.com"), mail);
    first->setValue(QStringLiteral("example.com/[Item]"), site);
    first->setValue(QVariantList{QVariantMap{{"filename", "a.jpg"}, {"digest", "d1"}}}, photo);
    ASSERT_TRUE(first->save());
    subRecord(QStringLiteral("fig"), 2);
    auto controller = gridFor(table, parent);
    auto* grid = controller->theTableGrid();
    const qsizetype row = controller->records().indexOf(first);
    // Columns are found by their field, so the test does not depend on where the five new
    // sub-fields stand.
    const auto column = [&](const std::shared_ptr<QVField>& f) { return controller->fields().indexOf(f); };

    // Rows 0 and 1 are both selected. The click names a single row, but the number of selected
    // rows decides.
    grid->setSelectedRowIndexes(qv::IndexSet::withRange(0, 2));
    controller->accessoryButtonClicked(grid, column(picked), row);
    EXPECT_TRUE(paneObject.dateRequests.isEmpty()) << "two rows selected: nothing";

    grid->setSelectedRowIndexes(qv::IndexSet(row));
    controller->accessoryButtonClicked(grid, column(picked), row);
    ASSERT_EQ(paneObject.dateRequests.size(), 1);
    EXPECT_EQ(paneObject.dateRequests[0].value(QStringLiteral("field")).toString(), picked->documentID());
    // The cell has no date yet, and still the request carries a map with a "date" entry for the
    // popover to start from.
    EXPECT_TRUE(paneObject.dateRequests[0].value(QStringLiteral("fieldValue")).toMap().contains(QStringLiteral("date")));
    controller->accessoryButtonClicked(grid, column(memo), row);
    ASSERT_EQ(paneObject.notes.size(), 1);
    // The note request names the row's own record and not the parent that the pane is showing.
    EXPECT_EQ(paneObject.notes[0].first, first);
    controller->accessoryButtonClicked(grid, column(mail), row);
    controller->accessoryButtonClicked(grid, column(site), row);
    ASSERT_EQ(workspace->openedURLs().size(), 2);
    EXPECT_EQ(workspace->openedURLs()[0].scheme(), QStringLiteral("mailto"));
    EXPECT_EQ(workspace->openedURLs()[1].toString(), QStringLiteral("http://example.com/pear"));

    int made = 0;
    std::function<void()> closeIt;
    QVariantList items;
    // Stands in for the photo browser: it counts how often one is made, and keeps both the
    // pictures handed over and the callback that reports its closing.
    FormEntryListViewController::setMediaViewerFactory(
        [&](const std::shared_ptr<QVFormEntry>& r, const std::shared_ptr<QVField>& f, const QVariantList& given,
            const std::function<void()>& closed) {
            ++made;
            items = given;
            closeIt = closed;
            return std::make_shared<FakeMediaViewer>(r, f);
        });
    controller->accessoryButtonClicked(grid, column(photo), row);
    // The second click on the same cell must find the browser that is already open.
    controller->accessoryButtonClicked(grid, column(photo), row);
    EXPECT_EQ(made, 1) << "the open browser is brought forward";
    ASSERT_EQ(items.size(), 1);
    EXPECT_EQ(items[0].toMap().value(QStringLiteral("filename")).toString(), QStringLiteral("a.jpg"));
    // Plays the part of the browser being closed. The controller must then drop its reference, or
    // a later click would raise a window that has gone.
    closeIt();
    EXPECT_FALSE(controller->mediaWindowController());
}

// Adding under a manual clock: a table row is a sub-record of the parent, selected 50 ms
// later; a many-to-many link gets exactly one link from the parent, its reverse one from the
// new record; a join copies the parent's value; a refused save adds nothing.
TEST_F(SubGridEditingTest, AddingRowsLinksAndSelectsThemAndAFailedSaveAddsNothing)
{
    // Time moves only when the test advances it, so the delayed selection happens at a known
    // point. The clock is declared before the override and so outlives it.
    qv::ManualScheduler clock;
    qv::SchedulerOverride useClock(clock);
    subRecord(QStringLiteral("pear"), 1);
    auto controller = gridFor(table, parent);
    auto added = controller->addRecord();
    ASSERT_TRUE(added);
    EXPECT_EQ(added->parentRecord(), parent);
    EXPECT_EQ(controller->theTableGrid()->numberOfRows(), 2);
    // The new row is the second one, index 1, and is not selected until these 50 ms have passed.
    clock.advance(std::chrono::milliseconds(50));
    EXPECT_EQ(controller->theTableGrid()->selectedRowIndexes(), qv::IndexSet(1));
    EXPECT_EQ(TableFieldViewController::recordsForField(table, parent).size(), 2);

    auto baskets = newForm(document, QStringLiteral("Baskets"));
    auto code = field(QStringLiteral("text"), QStringLiteral("Code"), baskets);
    auto many = field(QStringLiteral("form"), QStringLiteral("Baskets"));
    many->setToOne(QStringLiteral("linkToForm"), baskets);
    many->setLinkToFormType(QStringLiteral("manyToMany"));
    ASSERT_TRUE(many->save());
    // The reverse field belongs to the Baskets form and names `many` as the field it mirrors, so
    // both ends describe one relation.
    auto back = field(QStringLiteral("from_form"), QStringLiteral("Fruit"), baskets);
    back->setToOne(QStringLiteral("linkToForm"), form);
    back->setToOne(QStringLiteral("linkToField"), many);
    back->setLinkToFormType(QStringLiteral("manyToMany"));
    ASSERT_TRUE(back->save());
    // Goes through the whole store, so a duplicate link cannot hide. Documents that are not link
    // records give no model and are passed over.
    const auto linksOf = [&](const std::shared_ptr<QVFormEntry>& from) {
        QList<std::shared_ptr<QVLinkRecord>> found;
        for (const auto& stored : document->currentDatabase()->allDocuments())
            if (auto link = document->modelFactory()->modelForDocumentID<QVLinkRecord>(stored.documentID))
                if (link->linkFromRecord() == from)
                    found.append(link);
        return found;
    };
    auto forward = gridFor(many, parent);
    auto basket = forward->addRecord();
    ASSERT_TRUE(basket);
    const auto fromParent = linksOf(parent);
    ASSERT_EQ(fromParent.size(), 1);
    EXPECT_EQ(fromParent[0]->record(), basket);
    EXPECT_EQ(fromParent[0]->linkFromField(), many);

    // Opened from the basket's side, adding makes a new fruit. The link still runs from fruit to
    // basket and is filed under `many`, not under `back`, so its direction is the same whichever
    // end it was made from.
    auto reverse = gridFor(back, basket);
    auto fruit = reverse->addRecord();
    ASSERT_TRUE(fruit);
    const auto fromFruit = linksOf(fruit);
    ASSERT_EQ(fromFruit.size(), 1);
    EXPECT_EQ(fromFruit[0]->record(), basket);
    EXPECT_EQ(fromFruit[0]->linkFromField(), many);

    auto key = field(QStringLiteral("text"), QStringLiteral("Key"));
    auto joined = field(QStringLiteral("form"), QStringLiteral("Joined"));
    joined->setToOne(QStringLiteral("linkToForm"), baskets);
    joined->setLinkToFormType(QStringLiteral("join"));
    joined->setToOne(QStringLiteral("joinFromField"), key);
    joined->setToOne(QStringLiteral("joinToField"), code);
    ASSERT_TRUE(joined->save());
    // The parent needs its key before a row is added, because the new record gets the same value
    // in Code. Without "K7" there it would not match the join it was added to.
    parent->setValue(QStringLiteral("K7"), key);
    ASSERT_TRUE(parent->save());
    auto join = gridFor(joined, parent);
    auto coded = join->addRecord();
    ASSERT_TRUE(coded);
    EXPECT_EQ(coded->valueForField(code).toString(), QStringLiteral("K7"));

    // From here on nothing can be stored, so this has to be the last part of the test.
    failEveryWrite();
    // The refused record must leave no row behind, neither in the controller's list nor in the
    // grid, and the user is told.
    const qsizetype rows = controller->records().size();
    EXPECT_FALSE(controller->addRecord());
    EXPECT_EQ(controller->records().size(), rows);
    EXPECT_EQ(controller->theTableGrid()->numberOfRows(), rows);
    ASSERT_FALSE(alerts->requests().isEmpty());
    EXPECT_EQ(alerts->requests().last().messageText, QStringLiteral("The record could not be added."));
}

// Deleting sub-records asks first; only a confirmed "Delete" stores the silencing check box.
// The row before the first deleted one is selected afterwards (row 0 stays row 0), and a
// refused deletion deletes nothing.
TEST_F(SubGridEditingTest, DeletingSelectsTheRowBeforeAndIsAllOrNothing)
{
    // As for adding, the selection after a deletion is delayed, so the clock is replaced before
    // the grid exists.
    qv::ManualScheduler clock;
    qv::SchedulerOverride useClock(clock);
    for (const char* name : {"a", "b", "c", "d", "e", "f", "g"})
        subRecord(QString::fromLatin1(name), 1);
    // Sorting by item gives the seven rows a known order, which the row numbers below rely on.
    table->setToOne(QStringLiteral("sortField1"), item);
    table->setValueForKey(QStringLiteral("sortField1Direction"), QStringLiteral("asc"));
    ASSERT_TRUE(table->save());
    auto controller = gridFor(table, parent);
    auto* grid = controller->theTableGrid();
    ASSERT_EQ(itemsOf(*controller), (QStringList{"a", "b", "c", "d", "e", "f", "g"}));

    // Three rows starting at 3: "d", "e" and "f".
    grid->setSelectedRowIndexes(qv::IndexSet::withRange(3, 3));
    // Answers with the second button, Cancel, and with the check box ticked. The tick must not be
    // stored, or a cancelled question would silence later ones.
    alerts->enqueue(AlertResponse{kAlertFirstButtonReturn + 1, true, {}});
    controller->deleteRecord();
    EXPECT_EQ(itemsOf(*controller).size(), 7) << "Cancel deletes nothing";
    EXPECT_FALSE(settings()->boolForKey(QStringLiteral("DeleteChildRecordsAlertSuppress")));

    alerts->enqueue(AlertResponse{kAlertFirstButtonReturn, true, {}});
    controller->deleteRecord();
    EXPECT_EQ(itemsOf(*controller), (QStringList{"a", "b", "c", "g"}));
    EXPECT_TRUE(settings()->boolForKey(QStringLiteral("DeleteChildRecordsAlertSuppress")));
    clock.advance(std::chrono::milliseconds(50));
    // The first deleted row was 3, so row 2, "c", is selected.
    EXPECT_EQ(grid->selectedRowIndexes(), qv::IndexSet(2));

    const qsizetype asked = alerts->requests().size();
    grid->setSelectedRowIndexes(qv::IndexSet(0));
    controller->deleteRecord();
    // The count of alerts has not changed and "a" is gone all the same: the stored setting skips
    // the question, not the deletion.
    EXPECT_EQ(alerts->requests().size(), asked) << "silenced";
    EXPECT_EQ(itemsOf(*controller), (QStringList{"b", "c", "g"}));
    clock.advance(std::chrono::milliseconds(50));
    // There is no row before row 0, so the selection stays at 0, which is now "b".
    EXPECT_EQ(grid->selectedRowIndexes(), qv::IndexSet(0));

    failEveryWrite();
    grid->setSelectedRowIndexes(qv::IndexSet::withRange(0, 2));
    // Called directly, without the question. Two rows are selected, and since neither may go
    // alone, all three must still be there in the grid and in the store.
    EXPECT_FALSE(controller->performDelete());
    EXPECT_EQ(itemsOf(*controller), (QStringList{"b", "c", "g"}));
    EXPECT_EQ(TableFieldViewController::recordsForField(table, parent).size(), 3);
    // Silencing covers the confirmation; a deletion that failed is still reported.
    EXPECT_EQ(alerts->requests().last().messageText, QStringLiteral("The records could not be deleted."));
}

// Linked rows: "Unlink" removes only the links, "Delete" the records too; a refused unlink
// keeps every link.
TEST_F(SubGridEditingTest, UnlinkKeepsTheRecordsDeleteRemovesThem)
{
    auto baskets = newForm(document, QStringLiteral("Baskets"));
    field(QStringLiteral("text"), QStringLiteral("Name"), baskets);
    auto link = field(QStringLiteral("form"), QStringLiteral("Baskets"));
    link->setToOne(QStringLiteral("linkToForm"), baskets);
    link->setLinkToFormType(QStringLiteral("toMany"));
    ASSERT_TRUE(link->save());
    QList<std::shared_ptr<QVFormEntry>> linked;
    for (int i = 0; i < 3; ++i) {
        linked.append(record({}, baskets));
        // Each basket is tied to the parent by a link record of its own, which is what unlinking
        // removes.
        auto made = QVLinkRecord::create(*document->modelFactory(), form, link, parent, linked.last());
        ASSERT_TRUE(made && made->save());
    }
    auto controller = gridFor(link, parent);
    auto* grid = controller->theTableGrid();
    ASSERT_EQ(controller->records().size(), 3);

    // The column settings: a second click closes them.
    controller->selectFieldsButton()->click();
    ASSERT_TRUE(controller->fieldsPopover());
    drainEvents();
    saveLightAndDarkScreenshots(controller->fieldsPopover(), QStringLiteral("subgrid-column-popover"));
    controller->selectFieldsButton()->click();
    EXPECT_FALSE(controller->fieldsPopover());
    // A deleted record may still be found as a document marked deleted, so its presence alone does
    // not mean that it exists.
    const auto exists = [&](const std::shared_ptr<QVFormEntry>& r) {
        const auto stored = document->currentDatabase()->existingDocument(r->documentID());
        return stored && !stored->isDeleted();
    };

    grid->setSelectedRowIndexes(qv::IndexSet(0));
    const auto first = controller->records()[0];
    // The answer is queued before the question is asked, since the test presenter replies from
    // this queue. The first button is "Unlink".
    alerts->enqueue(kAlertFirstButtonReturn);
    controller->deleteRecord();
    const AlertRequest asked = alerts->requests().last();
    EXPECT_EQ(asked.buttons, (QStringList{"Unlink", "Delete", "Cancel"}));
    {
        // A message box built from the recorded request, for the picture alone; the question
        // itself has already been answered.
        QMessageBox box(QMessageBox::Warning, QString(), asked.messageText);
        box.setInformativeText(asked.informativeText);
        for (const QString& title : asked.buttons)
            box.addButton(title, QMessageBox::AcceptRole);
        box.show();
        saveLightAndDarkScreenshots(&box, QStringLiteral("subgrid-unlink-alert"));
    }
    EXPECT_EQ(controller->records().size(), 2);
    EXPECT_TRUE(exists(first)) << "unlinked, not deleted";

    grid->setSelectedRowIndexes(qv::IndexSet(0));
    const auto second = controller->records()[0];
    // The second button is "Delete", which removes the record together with its link.
    alerts->enqueue(kAlertFirstButtonReturn + 1);
    controller->deleteRecord();
    EXPECT_EQ(controller->records().size(), 1);
    EXPECT_FALSE(exists(second));

    failEveryWrite();
    grid->setSelectedRowIndexes(qv::IndexSet(0));
    EXPECT_FALSE(controller->deleteOrUnlinkRecord(true));
    EXPECT_EQ(controller->records().size(), 1);
    // The link is looked up again in addition to the grid's list, so a row that merely stayed on
    // screen would not be enough.
    EXPECT_EQ(TableFieldViewController::recordsForField(link, parent).size(), 1);
}

// The plan is worked out from plain lists, without a grid or records: it says which field of which
// line goes to which cell, and how many rows must be added first.
TEST_F(SubGridEditingTest, PastePlanBoundsAndSkippedColumns)
{
    const QList<bool> all{true, true, true};
    // `takes` tells for each column whether it accepts text. Column and row sets are the grid's
    // selection, and `rowCount` is the number of rows before pasting.
    const struct
    {
        const char* name;
        QList<QStringList> lines;
        qv::IndexSet columns, rows;
        qsizetype rowCount;
        QList<bool> takes;
        qsizetype rowsToAdd;
        // Three lines starting at row 1 of 2 need rows 1 to 3, so two are added. In the skipped
        // column case "b" falls on column 1 and is dropped, while "c" still lands on column 2. In
        // the block case rows 1 to 3 are selected but just row 1 exists, so "a" is placed and the
        // other two lines are not.
        QList<QList<qsizetype>> cells; // line, field, column, row
    } cases[] = {
        {"three lines on the last row add two", {{"a"}, {"b"}, {"c"}}, qv::IndexSet(0), qv::IndexSet(1), 2, all, 2,
         {{0, 0, 0, 1}, {1, 0, 0, 2}, {2, 0, 0, 3}}},
        {"a two-column selection takes two fields", {{"a", "b", "c"}, {"d", "e", "f"}}, qv::IndexSet::withRange(0, 2),
         qv::IndexSet::withRange(0, 2), 2, all, 0, {{0, 0, 0, 0}, {0, 1, 1, 0}, {1, 0, 0, 1}, {1, 1, 1, 1}}},
        {"a column taking no text is skipped", {{"a", "b", "c"}}, qv::IndexSet(0), qv::IndexSet(0), 1,
         {true, false, true}, 0, {{0, 0, 0, 0}, {0, 2, 2, 0}}},
        {"a line stops at the last column", {{"a", "b", "c"}}, qv::IndexSet(1), qv::IndexSet(0), 1, all, 0,
         {{0, 0, 1, 0}, {0, 1, 2, 0}}},
        {"a block selection adds no rows", {{"a"}, {"b"}, {"c"}}, qv::IndexSet(0), qv::IndexSet::withRange(1, 3), 2, all,
         0, {{0, 0, 0, 1}}},
    };
    for (const auto& c : cases) {
        const auto plan = TableFieldViewLogic::pastePlan(c.lines, c.columns, c.rows, c.rowCount, c.takes);
        EXPECT_EQ(plan.rowsToAdd, c.rowsToAdd) << c.name;
        // The cells are turned into plain lists of four numbers, which can be compared in one go,
        // order included.
        QList<QList<qsizetype>> cells;
        for (const auto& cell : plan.cells)
            cells.append({cell.line, cell.field, cell.column, cell.row});
        EXPECT_EQ(cells, c.cells) << c.name;
    }
}

// Copy then paste gives the same values back, quotes, tabs and line breaks included; a pasted
// number the column cannot read leaves that cell alone and is told; pasting below the last
// row adds the rows in one go.
TEST_F(SubGridEditingTest, CopyThenPasteRoundTripsAndPastingAddsRows)
{
    auto first = subRecord(QStringLiteral("say \"hi\""), 1);
    first->setValue(QStringLiteral("tab\there"), item);
    ASSERT_TRUE(first->save());
    // A line break inside a value must not be taken for the start of a new row when the text is
    // read back.
    auto second = subRecord(QStringLiteral("two\nlines"), 2);
    auto controller = gridFor(table, parent);
    auto* grid = controller->theTableGrid();
    // The records are taken from the grid's rows, because the row numbers below refer to its order
    // and not to the order of creation.
    const auto row0 = controller->records()[0], row1 = controller->records()[1];
    const QVariantList before{row0->valueForField(item), row1->valueForField(item)};

    controller->copyCellsAtColumns(grid, qv::IndexSet::withRange(0, 2), qv::IndexSet::withRange(0, 2));
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    ASSERT_TRUE(data && data->hasFormat(QStringLiteral("text/tab-separated-values")));
    // Besides the text, the clipboard carries a list with one entry for each of the two copied
    // columns.
    EXPECT_EQ(qv::PropertyList::fromData(data->data(QStringLiteral("pasteboardTypeColumnClass"))).toList().size(), 2);
    row0->setValue(QStringLiteral("x"), item);
    row1->setValue(QStringLiteral("y"), item);
    controller->pasteCellsAtColumns(grid, qv::IndexSet::withRange(0, 2), qv::IndexSet::withRange(0, 2));
    EXPECT_EQ(storedValues(row0).value(item->documentID()), before[0]);
    EXPECT_EQ(storedValues(row1).value(item->documentID()), before[1]);

    alerts->clear();
    const double qtyBefore = controller->records()[1]->valueForField(qty).toDouble();
    // Three lines of two fields. "many" falls into the quantity column, which takes numbers, while
    // the other fields can be read.
    putOnClipboard(QStringLiteral("fig\tmany\nplum\t4\nkiwi\t5"));
    // A single selected cell, column 0 of the last row, marks where the block starts. "fig"
    // replaces that row's item, and "plum" and "kiwi" go into two new rows.
    controller->pasteCellsAtColumns(grid, qv::IndexSet(0), qv::IndexSet(1));
    ASSERT_EQ(controller->records().size(), 4) << "three lines from the last row add two";
    // Row 0 lies above the paste and is left out of the comparison.
    EXPECT_EQ(itemsOf(*controller).mid(1), (QStringList{"fig", "plum", "kiwi"}));
    EXPECT_EQ(controller->records()[1]->valueForField(qty).toDouble(), qtyBefore) << "\"many\" is no number";
    EXPECT_EQ(storedValues(controller->records()[3]).value(qty->documentID()).toDouble(), 5);
    // One alert covers the whole paste, however many cells were left out. The cells that could be
    // read are kept.
    ASSERT_EQ(alerts->requests().size(), 1);
    EXPECT_EQ(alerts->requests()[0].messageText, QStringLiteral("Some cells were not pasted."));
    EXPECT_EQ(TableFieldViewController::recordsForField(table, parent).size(), 4);
}

} // namespace

// The column button of a table opens the form designer's inspector over its sub-fields: a
// sub-field added there is a column once the popover closes, and never sorts the parent form.
// A deletion's confirmation takes the focus, closing the popover, which waits for the answer.
TEST_F(SubGridEditingTest, ColumnButtonEditsTheSubFieldsInTheInspector)
{
    // Made before the factory is installed, to show that the button is disabled without one.
    auto unavailable = gridFor(table, parent);
    EXPECT_FALSE(unavailable->selectFieldsButton()->isEnabled()) << "no inspector installed";

    TableFieldViewController::setTableFieldInspectorFactory(&FieldPropertiesTabViewController::makeTableFieldInspector);
    // The form must start without a sort field, or the later check that adding a sub-field sets
    // none would prove nothing.
    ASSERT_FALSE(form->sortField1());
    auto controller = gridFor(table, parent);
    auto* grid = controller->theTableGrid();
    ASSERT_TRUE(controller->selectFieldsButton()->isEnabled());
    ASSERT_EQ(grid->numberOfColumns(), 2);
    controller->selectFieldsButton()->click();
    // The popover is destroyed once it has closed. The guarded pointer then becomes null by
    // itself, which the checks below use.
    QPointer<QVPopover> popover = controller->tableFieldPopover();
    ASSERT_TRUE(popover && popover->contentWidget());
    QWidget* inspector = popover->contentWidget();
    auto* list = inspector->findChild<QTableView*>(QStringLiteral("fieldsTableView"));
    ASSERT_TRUE(list);
    EXPECT_EQ(list->model()->rowCount(), 2) << "the table's sub-fields, not the form's fields";
    drainEvents();
    saveLightAndDarkScreenshots(popover, QStringLiteral("subgrid-subfield-inspector"));

    // This button adds a field; `fieldActionControl1`, used further down, deletes the selected
    // one.
    inspector->findChild<QToolButton*>(QStringLiteral("fieldActionControl0"))->click();
    drainEvents();
    ASSERT_EQ(table->tableFields().size(), 3);
    const auto added = table->tableFields().last();
    EXPECT_EQ(added->toOne(QStringLiteral("tableField")), table);
    EXPECT_FALSE(form->sortField1()) << "a sub-field never becomes the form's sort field";
    EXPECT_EQ(grid->numberOfColumns(), 2) << "the columns follow when the popover closes";
    popover->close();
    // The popover goes away and the columns are rebuilt through pending events, so both are
    // checked after draining.
    drainEvents();
    EXPECT_FALSE(popover);
    ASSERT_EQ(grid->numberOfColumns(), 3);
    EXPECT_EQ(controller->headerStringForColumn(grid, 2), added->name());

    // Replaces the usual presenter, which answers at once. Here the question has to stay open
    // while the popover is asked to close.
    auto deferred = std::make_shared<SubGridDeferredAlerts>();
    ScopedAlertPresenter scoped(deferred);
    controller->selectFieldsButton()->click();
    // This is a new popover, so the inspector is fetched again; the earlier pointer refers to a
    // widget that no longer exists.
    popover = controller->tableFieldPopover();
    ASSERT_TRUE(popover);
    inspector = popover->contentWidget();
    // Row 2 is the sub-field added above, after Item and Qty.
    inspector->findChild<QTableView*>(QStringLiteral("fieldsTableView"))->selectRow(2);
    inspector->findChild<QToolButton*>(QStringLiteral("fieldActionControl1"))->click();
    ASSERT_TRUE(deferred->pending);
    // Imitates what happens when the alert takes the focus. The inspector waiting for the answer
    // lives in this popover, so closing must be put off.
    popover->close();
    drainEvents();
    ASSERT_TRUE(popover) << "the popover outlives the alert's taking the focus";
    EXPECT_TRUE(popover->isVisible());
    // Confirms the deletion, which leaves the table with its first two sub-fields.
    deferred->answer(kAlertFirstButtonReturn);
    drainEvents();
    EXPECT_EQ(table->tableFields().size(), 2);
    // With no question open, the same call now closes the popover, and the grid drops the third
    // column.
    popover->close();
    drainEvents();
    EXPECT_FALSE(popover);
    EXPECT_EQ(grid->numberOfColumns(), 2);
}

// The date accessory of a sub-grid cell opens the record editor's own date popover on the
// row's record and the column's field, and the date chosen there lands in that cell: for a
// table's sub-record (the editor's own table row) and for a record of a linked form.
TEST_F(SubGridEditingTest, DateAccessoryOpensTheEditorsPopoverOnTheRowsOwnRecord)
{
    auto picked = subField(QStringLiteral("date"), QStringLiteral("Picked"));
    auto pear = subRecord(QStringLiteral("pear"), 1);
    auto visits = newForm(document, QStringLiteral("Visits"));
    auto when = field(QStringLiteral("date"), QStringLiteral("When"), visits);
    auto visited = field(QStringLiteral("form"), QStringLiteral("Visited"));
    visited->setToOne(QStringLiteral("linkToForm"), visits);
    visited->setLinkToFormType(QStringLiteral("toMany"));
    ASSERT_TRUE(visited->save());
    auto visit = record({}, visits);
    ASSERT_TRUE(QVLinkRecord::create(*document->modelFactory(), form, visited, parent, visit));
    // The link made above has not been saved on its own; this writes it together with anything
    // else still pending.
    ASSERT_TRUE(QVBaseModel::saveAllModelsInDatabase(document->currentDatabase()));
    auto editor = editorFor(parent, {720, 520});

    TableFieldViewController* tableGrid = nullptr;
    // The editor builds its own grid for the table, so it is found among the row controllers by
    // type and field.
    for (const auto& row : editor->rowControllers())
        if (auto cell = std::dynamic_pointer_cast<TableFieldCellController>(row); cell && row->field() == table)
            tableGrid = cell->tableFieldViewController();
    ASSERT_TRUE(tableGrid) << "the editor shows the table as a grid";
    // The link's records in a grid hosted by the same editor (as a custom layout's table does).
    auto linkGrid = std::make_shared<TableFieldViewController>();
    linkGrid->setField(visited);
    linkGrid->setDatabaseDocument(document);
    // The editor is the host here in place of `paneObject`, so the request for a date reaches its
    // real popover.
    linkGrid->setParentViewController(editor.get());
    linkGrid->setSelection(editor->selection());
    linkGrid->view()->resize(500, 200);
    linkGrid->view()->show();
    linkGrid->setRecords(TableFieldViewController::recordsForField(visited, parent));
    linkGrid->setRecord(parent);
    linkGrid->setIsEditable(true);

    // Each case names a grid, one of its rows, a date column and a date of its own, so a value
    // from the first round cannot pass for the second.
    struct Case
    {
        TableFieldViewController* grid;
        std::shared_ptr<QVFormEntry> row;
        std::shared_ptr<QVField> column;
        QDate date;
    };
    for (const Case& c : {Case{tableGrid, pear, picked, QDate(2026, 4, 13)},
                          Case{linkGrid.get(), visit, when, QDate(2027, 1, 2)}}) {
        SCOPED_TRACE(c.column->name().toStdString());
        // Both positions are looked up and must be found: -1 would send the click to no cell.
        const qsizetype row = c.grid->records().indexOf(c.row);
        const qsizetype column = c.grid->fields().indexOf(c.column);
        ASSERT_GE(row, 0);
        ASSERT_GE(column, 0);
        c.grid->theTableGrid()->setSelectedRowIndexes(qv::IndexSet(row));
        c.grid->accessoryButtonClicked(c.grid->theTableGrid(), column, row);
        auto* popover = editor->datePopoverController();
        ASSERT_TRUE(popover && popover->popover());
        EXPECT_TRUE(popover->popover()->isVisible());
        // The popover belongs to an editor that shows the parent. It must still work on the row's
        // record and the column's field, or the date would be written to the parent.
        EXPECT_EQ(popover->actionedField(), c.column);
        EXPECT_EQ(popover->selectedFormEntry(), c.row);
        if (c.grid == tableGrid) {
            // The editor with the popover where it opened, as the user sees them together.
            QWidget* window = editor->view()->window();
            QImage picture = window->grab().toImage();
            QPainter painter(&picture);
            // The popover is a window of its own and missing from the editor's picture, so it is
            // painted in at its offset from the editor's window.
            painter.drawPixmap(popover->popover()->pos() - window->pos(), popover->popover()->grab());
            painter.end();
            qvtest::saveScreenshot(picture, QStringLiteral("subgrid-date-popover"));
        }

        popover->datePicker()->calendar()->setSelectedDate(c.date);
        // Closing the popover is what ends the choice; the stored value is read after the events
        // have run.
        popover->popover()->close();
        drainEvents();
        const QVariant stored = storedValues(c.row).value(c.column->documentID());
        // The stored text is turned into local time before its day is taken, since the same moment
        // can fall on a neighbouring day in another time zone.
        EXPECT_TRUE(docstore::JSONDate::fromText(stored.toMap().value(QStringLiteral("date")).toString())
                        .toLocalTime().date() == c.date)
            << stored.toMap().value(QStringLiteral("date")).toString().toStdString();
        EXPECT_FALSE(storedValues(parent).contains(c.column->documentID())) << "not written into the parent";
        EXPECT_FALSE(c.grid->objectValueForColumn(c.grid->theTableGrid(), column, row).toString().isEmpty())
            << "the cell shows the date";
    }
    // This grid was not made by `gridFor` and is not in `grids`, so the test closes it itself.
    linkGrid->view()->close();
}

// Saving a note opened from a sub-grid's note cell leaves the record editor where the user had
// scrolled to: the rows the window makes again for the change keep their place.
TEST_F(SubGridEditingTest, SavingASubGridNoteKeepsTheEditorsPlace)
{
    auto memo = subField(QStringLiteral("note"), QStringLiteral("Memo"));
    auto pear = subRecord(QStringLiteral("pear"), 1);
    // Fourteen more rows make the content taller than the 300 pixel view, so that there is
    // something to scroll.
    for (int i = 0; i < 14; ++i)
        field(QStringLiteral("text"), QStringLiteral("Extra %1").arg(i));
    auto editor = editorFor(parent, {520, 300});
    QScrollBar* bar = editor->tableView()->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 150) << "the rows overflow the view";
    // Stops 40 short of the end. With a maximum above 150 that is more than 110 from the top, so a
    // jump to either end would show.
    bar->setValue(bar->maximum() - 40);
    drainEvents();
    const int place = bar->value();
    const int lastRow = editor->tableView()->model()->rowCount() - 1;
    // The position of the last row is remembered along with the scroll value: if rows changed
    // height, the same scroll value would show them in another place.
    const int lastRowAt = editor->tableView()->rowViewportPosition(lastRow);

    editor->showNoteFieldEditor(pear, memo);
    drainEvents();
    // Open note windows are registered under a key made of record and field. There may be no
    // registry at all, and then the assertion below fails cleanly.
    NoteFieldEntryWindowController* note =
        editor->noteWindows() ? editor->noteWindows()->value(NoteFieldEntryWindowController::registryKey(pear, memo))
                              : nullptr;
    ASSERT_TRUE(note);
    note->textView()->setPlainText(QStringLiteral("Picked at dawn"));
    ASSERT_TRUE(note->saveNote());
    editor->reloadTable(); // as the window does when a note is saved
    drainEvents();
    EXPECT_EQ(storedValues(pear).value(memo->documentID()).toString(), QStringLiteral("Picked at dawn"));
    EXPECT_EQ(bar->value(), place);
    EXPECT_EQ(editor->tableView()->rowViewportPosition(lastRow), lastRowAt);
    // The note's window is separate from the editor's view, which is all that the fixture closes,
    // so it is closed here.
    note->window()->close();
    drainEvents();
}
