/*
 * Checks the grid that a record editor shows in the row of a table field or a to-many link, first
 * through rules that need no widget and then through a live editor. The editor tests store fields
 * and records, open an editor on the parent record, find the TableFieldCellController row and
 * question its TableFieldViewController and grid directly, much as the grid itself would. Data
 * that the first display depends on is saved before the editor opens. The table field, its three
 * sub-fields and the parent are made afresh for each test, so a test may sort, hide or edit them
 * without affecting the next.
 */
#include "RecordEditorFixture.h"

#include "TestSupport.h"
#include "grid/SGFooterPopupButtonCell.h"
#include "grid/SGTableGrid.h"
#include "grid/SGTableGridNotifications.h"
#include "model/QVLinkRecord.h"
#include "model/QVPickList.h"
#include "recordeditor/subgrid/TableFieldCellController.h"
#include "recordeditor/subgrid/TableFieldViewController.h"
#include "recordeditor/subgrid/TableFieldViewLogic.h"

#include <QtCore/QBuffer>
#include <QtCore/QElapsedTimer>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QMenu>

#include <gtest/gtest.h>

namespace {

// A record of "Fruit" with a table field "Lines" of sub-fields Item (text), Qty (number) and
// Note (text), and sub-records under it.
class TableFieldSubGridTest : public RecordEditorFixture
{
protected:
    // The order matters here: the base fixture comes first because the form used by the sub-fields
    // must exist, then the table field, then its columns. The order of the subField calls fixes
    // the column indexes used throughout: Item is 0, Qty is 1 and Note is 2.
    void SetUp() override
    {
        RecordEditorFixture::SetUp();
        table = field(QStringLiteral("table"), QStringLiteral("Lines"));
        item = subField(QStringLiteral("text"), QStringLiteral("Item"));
        qty = subField(QStringLiteral("number"), QStringLiteral("Qty"));
        note = subField(QStringLiteral("text"), QStringLiteral("Note"));
        // Saved after the sub-fields because each of them was inserted into the table field's own
        // list, which is a change to the table field and not only to the sub-field.
        ASSERT_TRUE(table->save());
        parent = record({});
    }

    // Links the new sub-field from both sides: it points at the table field, and the table field's
    // list gains it at the end. The current list size serves as the sort order, so later
    // sub-fields come after earlier ones. Only the sub-field is saved here; a caller has to save
    // the table field itself once it has added its columns.
    std::shared_ptr<QVField> subField(const QString& type, const QString& name)
    {
        auto made = make<QVField>();
        made->setFieldType(type);
        made->setName(name);
        made->setForm(form);
        made->setToOne(QStringLiteral("tableField"), table);
        made->setSortOrder(double(table->tableFields().size()));
        table->insertObjectInTableFieldsAtIndex(made, table->tableFields().size());
        EXPECT_TRUE(made->save());
        return made;
    }

    // What makes this a sub-record is its type, which is the table field's document ID and not the
    // form's, together with the links to the table field and the parent record. The parent must
    // therefore exist already. Name goes to Item and count to Qty; Note stays unset.
    std::shared_ptr<QVFormEntry> subRecord(const QString& name, double count)
    {
        auto made = make<QVFormEntry>();
        made->setType(table->documentID());
        made->setTableField(table);
        made->setParentRecord(parent);
        made->setValue(name, item);
        made->setValue(count, qty);
        EXPECT_TRUE(made->save());
        return made;
    }

    // Returns the first row controller of this kind, or null when the editor has none. That is
    // enough while Lines is the only such field on the form; a form that also has a to-many link
    // has two such rows and needs a comparison by field instead.
    std::shared_ptr<TableFieldCellController> tableRow(RecordEditViewController& editor)
    {
        for (const auto& row : editor.rowControllers())
            if (auto found = std::dynamic_pointer_cast<TableFieldCellController>(row))
                return found;
        return nullptr;
    }

    std::shared_ptr<QVField> table, item, qty, note;
    std::shared_ptr<QVFormEntry> parent;
};

// Row heights, widths, sort indicators, footer menus and completions: the sub-grid's rules
// that need no widget.
TEST_F(TableFieldSubGridTest, LogicHeightsWidthsSortKeysFootersAndCompletions)
{
    // The four results fit 70 plus 20 per record plus the scroller height, held between 100 and
    // 350. No records with a scroller of 15 would give 85 and are raised to 100, three give 70 +
    // 60 + 15 = 145, fourteen would give 365 and are cut to 350, and none with a scroller of 40
    // give 110.
    EXPECT_EQ(TableFieldViewLogic::rowHeight(0, 15), 100);
    EXPECT_EQ(TableFieldViewLogic::rowHeight(3, 15), 145);
    EXPECT_EQ(TableFieldViewLogic::rowHeight(14, 15), 350);
    EXPECT_EQ(TableFieldViewLogic::rowHeight(0, 40), 110);

    EXPECT_EQ(TableFieldViewLogic::columnWidth(200), 200);
    // Printing uses four fifths of the screen width: 200 becomes 160.
    EXPECT_EQ(TableFieldViewLogic::printWidth(200), 160);
    // A missing, zero, negative or non-numeric width falls back to 150, so a bad stored value
    // can't collapse a column.
    for (const QVariant& unset : {QVariant(), QVariant(0), QVariant(-4), QVariant(QStringLiteral("wide"))})
        EXPECT_EQ(TableFieldViewLogic::columnWidth(unset), 150) << unset.toString().toStdString();

    const auto a = item;
    const auto b = qty;
    const auto c = note;
    TableFieldViewLogic::SortKeys keys;
    // Fields and directions are parallel lists, matched by position. The third slot is empty, as
    // when fewer than three sort keys are set, and it must not match a column: Note is in no slot
    // and so gets no indicator.
    keys.fields = {a, b, nullptr};
    keys.directions = {QStringLiteral("asc"), QStringLiteral("desc"), QString()};
    EXPECT_EQ(TableFieldViewLogic::sortDirection(a, keys), SGSortDirection::Ascending);
    EXPECT_EQ(TableFieldViewLogic::sortDirection(b, keys), SGSortDirection::Descending);
    EXPECT_EQ(TableFieldViewLogic::sortDirection(c, keys), SGSortDirection::Undetermined);

    // The calculations depend on the field type and, for calc columns, also on the formula's
    // return type: the same calc type offers five calculations with 0 and none with 1. An empty
    // list means the column has no footer menu. The order of the names counts too, since the lists
    // are compared as a whole.
    const struct
    {
        const char* type;
        int returnType;
        QStringList calcTypes;
    } footers[] = {
        {"number", 0, {"total", "avg", "min", "max", "count"}},
        {"check_mark", 0, {"total"}},
        {"calc", 0, {"total", "avg", "min", "max", "count"}},
        {"calc", 1, {}},
        {"text", 0, {}},
    };
    for (const auto& row : footers) {
        auto column = make<QVField>();
        column->setFieldType(QString::fromLatin1(row.type));
        column->setFormulaReturnType(row.returnType);
        EXPECT_EQ(TableFieldViewLogic::footerCalcTypes(*column), row.calcTypes) << row.type;
    }
    // Both the no-break space and the narrow no-break space become ordinary spaces. Locale number
    // formats may use either, and texts that differ only in the kind of space would not compare
    // equal.
    EXPECT_EQ(TableFieldViewLogic::unifiedSpaces(QStringLiteral("Total: 1\u00A0234\u202F€")),
              QStringLiteral("Total: 1 234 €"));

    // The repeated entry is kept once, and the invalid and blank values are dropped. Sorting
    // places É with e rather than after z, so "Éclair" comes before "eclipse" because a precedes i
    // in the fourth letter.
    const QStringList candidates = TableFieldViewLogic::completionCandidates(
        {QStringLiteral("Éclair"), QStringLiteral("eclipse"), QStringLiteral("Éclair"), QVariant(),
         QStringLiteral("  "), QStringLiteral("bread")});
    EXPECT_EQ(candidates, (QStringList{QStringLiteral("bread"), QStringLiteral("Éclair"),
                                       QStringLiteral("eclipse")}));
    // Matching is by prefix and ignores both case and accents: "ECL" finds "Éclair" as well as
    // "eclipse". Typing one more letter, "écla", leaves only the first.
    EXPECT_EQ(TableFieldViewLogic::completionsForEditString(candidates, QStringLiteral("ECL")),
              (QStringList{QStringLiteral("Éclair"), QStringLiteral("eclipse")}));
    EXPECT_EQ(TableFieldViewLogic::completionsForEditString(candidates, QStringLiteral("écla")),
              QStringList{QStringLiteral("Éclair")});
}

// The shipped editor hosts the sub-grid in the table field's row: the sub-fields are the
// columns, the sub-records the rows in the table's sort order, the row sized to them; a
// reused cell takes the one grid over rather than adding it twice, and a dropped cell does
// not take the grid with it.
TEST_F(TableFieldSubGridTest, EditorRowHostsTheGridSizedToItsRecords)
{
    // Stored in the opposite order to the expected one, so finding "apple" in row 0 shows that the
    // sort by Item was applied and not merely the order of creation.
    subRecord(QStringLiteral("pear"), 2);
    subRecord(QStringLiteral("apple"), 5);
    table->setToOne(QStringLiteral("sortField1"), item);
    table->setValueForKey(QStringLiteral("sortField1Direction"), QStringLiteral("asc"));
    ASSERT_TRUE(table->save());

    auto editor = editorFor(parent, {640, 520});
    const auto row = tableRow(*editor);
    ASSERT_TRUE(row);
    auto* controller = row->tableFieldViewController();
    ASSERT_TRUE(controller);
    auto* grid = controller->theTableGrid();
    ASSERT_TRUE(grid);
    EXPECT_EQ(grid->numberOfColumns(), 3);
    ASSERT_EQ(grid->numberOfRows(), 2);
    EXPECT_EQ(controller->headerStringForColumn(grid, 1), QStringLiteral("Qty"));
    EXPECT_EQ(controller->objectValueForColumn(grid, 0, 0).toString(), QStringLiteral("apple"));
    EXPECT_EQ(controller->sortDirectionForColumn(grid, 0), SGSortDirection::Ascending);
    EXPECT_EQ(controller->sortDirectionForColumn(grid, 1), SGSortDirection::Undetermined);
    EXPECT_TRUE(grid->isVisibleTo(editor->view()));
    // The expected height is computed from the row's own scroller height, because that depends on
    // the platform style and a fixed number would fail elsewhere.
    EXPECT_EQ(*row->heightOfRow(editor->tableView(), 0), TableFieldViewLogic::rowHeight(2, row->scrollerHeight()));
    EXPECT_TRUE(row->observesValueChanges());
    // Table rows never get a tag colour.
    EXPECT_FALSE(controller->tagColorForRow(grid, 0).isValid());

    // Asking twice for the same cell imitates the table building a new cell while the old one
    // still exists. A widget has one parent at a time, so the grid must move to the second cell
    // and leave the first empty.
    QWidget* first = row->viewForTableColumn(editor->tableView(), kDataColumn, 0);
    QWidget* second = row->viewForTableColumn(editor->tableView(), kDataColumn, 0);
    EXPECT_EQ(second->findChildren<SGTableGrid*>().size(), 1);
    EXPECT_TRUE(first->findChildren<SGTableGrid*>().isEmpty());
    // The table drops cells it no longer shows; the grid outlives them.
    delete first;
    // This is the delete that matters for ownership: the second cell holds the grid, and Qt
    // destroys child widgets along with their parent unless they are detached first.
    delete second;
    ASSERT_TRUE(controller->theTableGrid());

    // A sub-record added elsewhere reaches the grid when the record's values change.
    subRecord(QStringLiteral("fig"), 1);
    // The notification is posted by hand with the editor's selection as its object, standing in
    // for a change made elsewhere. Saving the sub-record alone is not what this test relies on.
    qv::NotificationCenter::defaultCenter().post(RecordListNotifications::fieldValueChanged,
                                                 editor->selection().get());
    // Lets queued work run before the rows are counted, since a refresh need not happen inside the
    // post.
    drainEvents();
    // The controller and grid are fetched again instead of reusing the earlier pointers, so the
    // check doesn't depend on the editor having kept the same objects.
    EXPECT_EQ(row->tableFieldViewController()->theTableGrid()->numberOfRows(), 3);
}

// The footer row: hidden until toggled, per field; the menu offers the calculations and the
// empty item clears the choice; the chosen total shows with plain spaces.
TEST_F(TableFieldSubGridTest, FooterToggleMenuAndChoice)
{
    // French number formats separate thousands with a no-break kind of space, which is what the
    // footer has to turn into a plain one. The locale is pinned before the editor is made, so that
    // everything it formats uses it.
    qvtest::PinnedLocale pinned(QStringLiteral("fr_FR"), QStringLiteral("Europe/Paris"));
    subRecord(QStringLiteral("pear"), 1200);
    subRecord(QStringLiteral("apple"), 34);
    auto editor = editorFor(parent, {640, 520});
    auto* controller = tableRow(*editor)->tableFieldViewController();
    auto* grid = controller->theTableGrid();
    ASSERT_TRUE(grid);
    EXPECT_TRUE(grid->isFooterHidden());
    EXPECT_FALSE(controller->summaryRowButton()->isChecked());
    controller->toggleFooter();
    EXPECT_FALSE(grid->isFooterHidden());
    // The state is written to the settings as well as to the grid, under the key that the
    // controller derives for its field; toggling back stores false.
    EXPECT_TRUE(settings()->boolForKey(controller->footerSettingKey()));
    controller->toggleFooter();
    EXPECT_TRUE(grid->isFooterHidden());
    EXPECT_FALSE(settings()->boolForKey(controller->footerSettingKey()));

    // A text column has no menu; the number column lists the empty item first.
    EXPECT_FALSE(std::dynamic_pointer_cast<SGFooterPopupButtonCell>(controller->footerCellForColumn(grid, 0)));
    auto menu = std::dynamic_pointer_cast<SGFooterPopupButtonCell>(controller->footerCellForColumn(grid, 1));
    ASSERT_TRUE(menu);
    ASSERT_GE(menu->items().size(), 2);
    EXPECT_TRUE(menu->items().first().title.isEmpty());
    // Position 0 is the empty item, so the calculations start at 1, and the first one offered for
    // a number column is the total.
    const auto total = menu->items()[1];
    EXPECT_FALSE(total.title.contains(QChar(0x00A0)));
    // A choice is passed as the item's represented object, not its title, because the title is
    // display text. The result lands on the sub-field's calcType.
    controller->setFooterValue(grid, total.representedObject, 1);
    EXPECT_EQ(qty->calcType(), QStringLiteral("total"));
    const QString shown = controller->footerValueForColumn(grid, 1).toString();
    // 1200 + 34 = 1234. Both spellings are accepted since grouping depends on the column's number
    // format, but a no-break space is not.
    EXPECT_TRUE(shown.contains(QStringLiteral("1234")) || shown.contains(QStringLiteral("1 234")))
        << shown.toStdString();
    EXPECT_FALSE(shown.contains(QChar(0x00A0)));
    // The footer text matches its menu item, so the pop-up shows the choice.
    auto again = std::dynamic_pointer_cast<SGFooterPopupButtonCell>(controller->footerCellForColumn(grid, 1));
    // The lookup is by exact title, so the footer value and the menu title must be formatted and
    // have their spaces replaced in the same way. Were only one of them converted, the total would
    // not be found.
    EXPECT_EQ(again->indexOfItemWithTitle(shown), 1);

    // The empty item's represented object clears calcType, after which the footer value is an
    // empty text.
    controller->setFooterValue(grid, menu->items().first().representedObject, 1);
    EXPECT_TRUE(qty->calcType().isEmpty());
    EXPECT_EQ(controller->footerValueForColumn(grid, 1).toString(), QString());
}

// The header menu sorts by a column (first key only) and hides a sub-field through the flag
// that chooses the columns; widths are stored with the print width beside them.
TEST_F(TableFieldSubGridTest, HeaderMenuSortsHidesAndWidthsAreStored)
{
    subRecord(QStringLiteral("pear"), 2);
    subRecord(QStringLiteral("apple"), 5);
    // The second sort key is set and the first left empty, so the test can tell whether sorting
    // from the menu touches only the first. With this key alone apple, with 5, comes before pear,
    // with 2.
    table->setToOne(QStringLiteral("sortField2"), qty);
    table->setValueForKey(QStringLiteral("sortField2Direction"), QStringLiteral("desc"));
    ASSERT_TRUE(table->save());
    auto editor = editorFor(parent, {640, 520});
    auto* controller = tableRow(*editor)->tableFieldViewController();
    auto* grid = controller->theTableGrid();
    EXPECT_EQ(controller->sortDirectionForColumn(grid, 1), SGSortDirection::Descending);

    // The caller owns the returned menu, hence the unique_ptr.
    std::unique_ptr<QMenu> menu(controller->columnMenuForColumn(0));
    QStringList titles;
    for (QAction* action : menu->actions())
        if (!action->isSeparator())
            titles.append(action->text());
    EXPECT_EQ(titles, (QStringList{QStringLiteral("Sort Ascending"), QStringLiteral("Sort Descending"),
                                   QStringLiteral("Hide Field"), QStringLiteral("Select Fields...")}));
    // The index counts all actions, separators included, unlike the titles gathered above. The two
    // sort items lead the menu, so 1 is Sort Descending.
    menu->actions().at(1)->trigger();
    EXPECT_EQ(table->toOne(QStringLiteral("sortField1")), item);
    EXPECT_EQ(table->valueForKey(QStringLiteral("sortField1Direction")).toString(), QStringLiteral("desc"));
    EXPECT_EQ(table->toOne(QStringLiteral("sortField2")), qty);
    // Item descending now ranks above Qty descending, so pear moves to the top, and the grid shows
    // it without the editor being reopened.
    EXPECT_EQ(controller->objectValueForColumn(grid, 0, 0).toString(), QStringLiteral("pear"));

    // Widths: unset 150; a resize to 200 stores 200 and prints at 160.
    EXPECT_EQ(controller->setWidthForColumn(grid, 0), 150);
    // Stands in for the user dragging a column edge. The column index and width travel in the
    // notification's user info, and the controller is expected to store them on the sub-field,
    // which the next two checks read back.
    qv::NotificationCenter::defaultCenter().post(
        SGTableGridDidResizeColumnNotification, grid,
        {{SGTableGridColumnIndexKey, qulonglong(0)}, {SGTableGridWidthKey, 200.0}});
    EXPECT_EQ(controller->setWidthForColumn(grid, 0), 200);
    EXPECT_EQ(item->valueForKey(QStringLiteral("printColumnWidth")).toDouble(), 160);

    controller->hideField(note);
    EXPECT_TRUE(note->hideField());
    EXPECT_EQ(grid->numberOfColumns(), 2);
    controller->hideField(item);
    controller->hideField(qty);
    EXPECT_EQ(grid->numberOfColumns(), 0);
    // With every sub-field hidden, column 0 no longer exists. The grid may still ask for it, and
    // the answer must be an invalid value rather than an access past the end of the column list.
    EXPECT_FALSE(controller->objectValueForColumn(grid, 0, 0).isValid());
}

// A to-many link lists the linked records with every linked field when none is chosen, gives
// rows their tag colour, sorts the linked form and follows no value changes; hiding a column
// keeps the others.
TEST_F(TableFieldSubGridTest, LinkGridListsLinkedRecordsWithTagColours)
{
    auto other = newForm(document, QStringLiteral("Baskets"));
    auto name = field(QStringLiteral("text"), QStringLiteral("Name"), other);
    auto colour = field(QStringLiteral("text"), QStringLiteral("Colour"), other);
    auto pickList = make<QVPickList>();
    // The colour belongs to the pick list entry, not to the record: a record gets its tag by
    // holding a value, here "Red", that the list pairs with a colour.
    pickList->setValues({QVariantMap{{"value", "Red"}, {"valueColour", "0xFFFF0000"}}});
    ASSERT_TRUE(pickList->save());
    colour->setToOne(QStringLiteral("pickList"), pickList);
    ASSERT_TRUE(colour->save());
    // Names the field whose value decides a record's colour. It is set on the linked form, because
    // the grid's rows are that form's records.
    other->setToOne(QStringLiteral("recordColourField"), colour);
    ASSERT_TRUE(other->save());
    auto link = field(QStringLiteral("form"), QStringLiteral("Baskets"));
    link->setToOne(QStringLiteral("linkToForm"), other);
    link->setLinkToFormType(QStringLiteral("toMany"));
    ASSERT_TRUE(link->save());
    const auto red = record({{name->documentID(), QStringLiteral("big")}, {colour->documentID(), QStringLiteral("Red")}}, other);
    // Has no colour value, so its row must stay untagged although the form has a colour field.
    const auto plain = record({{name->documentID(), QStringLiteral("small")}}, other);
    // The links are records of their own, each joining the parent to one linked record through the
    // link field, and they have to be saved before the editor is opened.
    for (const auto& linked : {red, plain}) {
        auto made = QVLinkRecord::create(*document->modelFactory(), form, link, parent, linked);
        ASSERT_TRUE(made && made->save());
    }

    auto editor = editorFor(parent, {640, 620});
    std::shared_ptr<TableFieldCellController> row;
    // The form still has the Lines table from SetUp, whose row uses the same controller class, so
    // the row is picked by its field.
    for (const auto& candidate : editor->rowControllers())
        if (auto found = std::dynamic_pointer_cast<TableFieldCellController>(candidate);
            found && found->field() == link)
            row = found;
    ASSERT_TRUE(row);
    EXPECT_FALSE(row->observesValueChanges());
    auto* controller = row->tableFieldViewController();
    auto* grid = controller->theTableGrid();
    EXPECT_EQ(grid->numberOfColumns(), 2);
    ASSERT_EQ(grid->numberOfRows(), 2);
    // The order of the linked records isn't assumed. The red one is looked up, and with exactly
    // two rows 1 - redRow is the other.
    const qsizetype redRow = controller->records().indexOf(red);
    ASSERT_GE(redRow, 0);
    EXPECT_TRUE(controller->tagColorForRow(grid, redRow).isValid());
    EXPECT_FALSE(controller->tagColorForRow(grid, 1 - redRow).isValid());
    EXPECT_FALSE(controller->selectRecordsButton()->isHidden());
    EXPECT_TRUE(controller->addRecordButton()->isVisible() && controller->addRecordButton()->isEnabled());

    // The sort is stored on the linked form, not on the link field, so it is the form's own first
    // sort key that changes.
    controller->sortRecords(name, QStringLiteral("asc"));
    EXPECT_EQ(other->sortField1(), name);
    EXPECT_EQ(other->sortField1Direction(), QStringLiteral("asc"));

    // No columns had been chosen, which means all are shown. Hiding one must leave a choice of the
    // remaining ones, not an empty choice, which would bring every column back.
    controller->hideField(colour);
    EXPECT_EQ(grid->numberOfColumns(), 1);
    EXPECT_EQ(controller->headerStringForColumn(grid, 0), QStringLiteral("Name"));
    // Asked without a controller, so the remaining column must come from what the link field holds
    // and not from the state of this grid.
    EXPECT_EQ(TableFieldViewController::columnsForField(link).size(), 1);
}

// Values as the sub-grid shows them where they need the row's record or a locale: masked
// text, locations, a number stored as text under a comma locale, the record's own dates, and
// a drawing kept as one attachment name, whose thumbnail arrives a turn later.
TEST_F(TableFieldSubGridTest, DisplayValuesOfTheRows)
{
    // In German the comma is the decimal separator and the point groups thousands, the opposite of
    // the stored form. This is what makes the number and location checks below meaningful.
    qvtest::PinnedLocale pinned(QStringLiteral("de_DE"), QStringLiteral("Europe/Berlin"));
    auto secret = subField(QStringLiteral("text"), QStringLiteral("Secret"));
    secret->setValueForKey(QStringLiteral("isMasked"), true);
    auto place = subField(QStringLiteral("location"), QStringLiteral("Place"));
    auto made = subField(QStringLiteral("date_created"), QStringLiteral("Made"));
    auto sketch = subField(QStringLiteral("draw"), QStringLiteral("Sketch"));
    ASSERT_TRUE(table->save());
    auto row = subRecord(QStringLiteral("pear"), 1);
    // Stored as text, as imports leave it; the program's own "." separator.
    QVariantMap values = row->values();
    // The values map is keyed by field document ID. The string replaces the number that subRecord
    // stored, so the cell has to turn text into a number before formatting it.
    values.insert(qty->documentID(), QStringLiteral("1.5"));
    row->setValues(values);
    row->setValue(QStringLiteral("abcd"), secret);
    // Larger than the thumbnail limit of 48 on both sides, so the size check at the end proves
    // that the image was scaled down.
    QImage drawn(80, 60, QImage::Format_RGB32);
    drawn.fill(Qt::darkGreen);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    drawn.save(&buffer, "PNG");
    row->setAttachment(QStringLiteral("sketch.png"), QStringLiteral("image/png"), png);
    // The field holds only the attachment's name; the image data sits in the record's attachments
    // under that same name.
    row->setValue(QStringLiteral("sketch.png"), sketch);
    ASSERT_TRUE(row->save());

    auto editor = editorFor(parent, {640, 520});
    auto* controller = tableRow(*editor)->tableFieldViewController();
    const auto shown = [&](const std::shared_ptr<QVField>& field) {
        return controller->displayValue(row, field);
    };
    EXPECT_EQ(shown(secret).toString(), QStringLiteral("\u2022\u2022\u2022\u2022"));
    // Read with the program's "." whatever the locale (German reads "1.5" as 15), then
    // formatted as the column's numbers are.
    EXPECT_EQ(shown(qty).toString(), qty->fieldNumberFormatter().stringFromNumber(1.5));
    // Guards against the German reading. Without it, a formatter that gave the same text for both
    // numbers would let the check above pass unnoticed.
    EXPECT_NE(shown(qty).toString(), qty->fieldNumberFormatter().stringFromNumber(15));
    // No value was ever stored for this sub-field, so any text must come from the record itself.
    EXPECT_FALSE(shown(made).toString().isEmpty());
    // A title wins over coordinates. Without one, latitude and longitude are joined, with decimal
    // points even under the German locale. If either coordinate is missing, the text is empty
    // rather than half a position.
    const struct
    {
        QVariantMap value;
        QString text;
    } places[] = {
        {{{"title", "Harbour"}, {"lat", 59.9}, {"lon", 10.7}}, QStringLiteral("Harbour")},
        {{{"title", ""}, {"lat", 59.9}, {"lon", 10.7}}, QStringLiteral("59.9, 10.7")},
        {{{"title", ""}, {"lat", 59.9}}, QString()},
    };
    for (const auto& c : places) {
        // Changed in memory and not saved: displayValue is given this record object and reads its
        // current values.
        row->setValue(c.value, place);
        EXPECT_EQ(shown(place).toString(), c.text);
    }

    EXPECT_FALSE(shown(sketch).isValid()) << "decoded on the preview queue";
    // The thumbnail is delivered through the event loop, so sleeping would never bring it; events
    // are processed in short turns until a value appears or three seconds have passed. The final
    // call decides, so a thumbnail arriving in the last turn still counts.
    const bool arrived = [&] {
        QElapsedTimer timer;
        timer.start();
        while (!shown(sketch).isValid() && timer.elapsed() < 3000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        return shown(sketch).isValid();
    }();
    ASSERT_TRUE(arrived);
    const QImage thumbnail = shown(sketch).value<QImage>();
    EXPECT_LE(std::max(thumbnail.width(), thumbnail.height()), 48);
    // The decoded image is also kept on the record, which lets later calls return it at once.
    EXPECT_FALSE(row->gridPreviewImage().isNull());
}

} // namespace
