/*
 * Checks layouts and their items, first as plain objects and then as rows of a test store. The
 * first two tests need no database: each drives one object through a chain of setters, so an
 * expectation often rests on values left by earlier lines. The stored tests share a fixture that
 * fills a store for each test, then go from the form to its layouts and from a layout to its
 * items. Model calls that read or write rows run inside the inDatabase callback, which supplies
 * the connection they take as an argument.
 */
#include "legacystore/model/Field.h"
#include "legacystore/model/Form.h"
#include "legacystore/model/FormsController.h"
#include "legacystore/model/LayoutItem.h"
#include "legacystore/model/QVLayout.h"
#include "legacystore/store/DBUtils.h"
#include "support/LegacyModelStore.h"

#include "utilities/SQLiteDatabase.h"

#include <gtest/gtest.h>

namespace {

using legacy::LayoutItem;
using legacy::QVLayout;

TEST(LegacyLayoutTest, NewLayoutSizesAndLabels)
{
    QVLayout layout;
    EXPECT_EQ(layout.name(), u"New Layout");
    EXPECT_EQ(layout.value("layoutTarget").toString(), u"screen");
    EXPECT_EQ(layout.value("orientation").toString(), u"portrait");
    EXPECT_EQ(layout.labelUnits(), u"inches");
    ASSERT_TRUE(layout.layoutItems());
    EXPECT_TRUE(layout.layoutItems()->isEmpty());
    EXPECT_TRUE(layout.hasCloseButton());
    // The label follows the title. Clearing the name then brings the title back to "New Layout",
    // although a title was set just before, so name and title cannot be treated as independent
    // values.
    layout.setTitle(QStringLiteral("Labels"));
    EXPECT_EQ(layout.label(), u"Labels");
    layout.setName(QString());
    EXPECT_EQ(layout.title(), u"New Layout");

    // The raw value has to be read before the getter is called. selectedTheme() fills in its
    // default colour and stores it, so the same key that was null here holds the colour two lines
    // later.
    EXPECT_TRUE(layout.value("selectedTheme").isNull());
    EXPECT_EQ(layout.selectedTheme(), u"0xFFF9F9F9");
    EXPECT_EQ(layout.value("selectedTheme").toString(), u"0xFFF9F9F9");

    struct SizeCase
    {
        const char* description;
        const char* units;
        const char* expected;
    };
    // "inches" is shortened to "in" while "mm" is used as it stands. Without units the description
    // gets no trailing space, and two empty parts give an empty text.
    for (const auto& c : {SizeCase{"2 x 4", "inches", "2 x 4 in"}, SizeCase{"2 x 4", "", "2 x 4"},
                          SizeCase{"", "", ""}, SizeCase{"50 x 30", "mm", "50 x 30 mm"}}) {
        layout.setValue("labelSizeDescription", QString::fromLatin1(c.description));
        layout.setLabelUnits(QString::fromLatin1(c.units));
        EXPECT_EQ(layout.labelSizeWithUnits(), QString::fromLatin1(c.expected)) << c.units;
        // The combined text can also be read by key, so the key lookup must reach the computed
        // value and not just stored ones.
        EXPECT_EQ(layout.value("labelSizeWithUnits").toString(), QString::fromLatin1(c.expected));
    }

    // No page size has been set yet, so both sides are empty optionals rather than zero. Reading
    // them through * is valid only after setPageSize.
    EXPECT_FALSE(layout.pageSizeWidth());
    EXPECT_FALSE(layout.pageSizeHeight());
    // The page size is kept as text in points, 72 to the inch, whatever the label units are. 612 /
    // 72 gives 8.5 and 792 / 72 gives 11.
    layout.setPageSize(QVLayout::sizeText(QSizeF(612, 792)));
    EXPECT_EQ(layout.pageSize(), u"{612, 792}");
    layout.setLabelUnits(QStringLiteral("inches"));
    EXPECT_FLOAT_EQ(*layout.pageSizeWidth(), 8.5f);
    EXPECT_FLOAT_EQ(*layout.pageSizeHeight(), 11.0f);
    // Changing the units converts nothing that is stored; the getters work it out on each read.
    // 612 / 72 * 25.4 gives 215.9 and 792 / 72 * 25.4 gives 279.4.
    layout.setLabelUnits(QStringLiteral("mm"));
    EXPECT_NEAR(*layout.pageSizeWidth(), 215.9, 0.01);
    EXPECT_NEAR(*layout.pageSizeHeight(), 279.4, 0.01);
    // Setting one side converts both back to points.
    layout.setPageSizeWidth(100.0f);
    // 100 / 25.4 * 72 gives 283.46 points. The height was not set, but it has gone from points to
    // millimetres and back in single precision, hence the tolerance instead of an exact 792.
    const auto points = QVLayout::sizeFromText(layout.pageSize());
    ASSERT_TRUE(points);
    EXPECT_NEAR(points->width(), 283.46, 0.01);
    EXPECT_NEAR(points->height(), 792.0, 0.01);
    layout.setLabelUnits(QStringLiteral("inches"));
    layout.setPageSizeHeight(11.0f);
    EXPECT_FLOAT_EQ(*layout.pageSizeHeight(), 11.0f);
    // The parser wants both braces and exactly two numbers. Anything else gives an empty optional,
    // not a zero size.
    for (const char* bad : {"", "612, 792", "{612}", "{a, b}"})
        EXPECT_FALSE(QVLayout::sizeFromText(QString::fromLatin1(bad))) << bad;
    // Signs, decimals and exponents are accepted, so -2e1 reads as -20. A negative side is not
    // refused here.
    EXPECT_EQ(QVLayout::sizeFromText(QStringLiteral("{8.5, -2e1}")), QSizeF(8.5, -20));
}

// One item passes through the whole test. The stroke setting and the bounds left by the drawing
// and rounding checks are what the archive at the end must bring back.
TEST(LegacyLayoutTest, ItemGeometryUndoAndArchive)
{
    LayoutItem item;
    EXPECT_TRUE(item.isDrawingFill());
    EXPECT_TRUE(item.isDrawingStroke());
    EXPECT_EQ(item.fillColour(), u"0x00ffffff");
    EXPECT_EQ(item.strokeColour(), u"0x00777777");
    EXPECT_FLOAT_EQ(item.strokeWidth(), 1.0f);
    EXPECT_TRUE(item.isVisible());
    EXPECT_FALSE(item.isPositionLocked());

    item.setBounds(QRectF(10, 20, 100, 50));
    // The expected rectangles fit a margin of 4 or half the stroke width, whichever is larger,
    // with 8 more on the right and at the bottom. Stroke 2 gives 4, so x is 10 - 4 = 6 and the
    // width 4 + 100 + 4 + 8 = 116. Stroke 10 gives 5, so x is 5 and the width 118. With the stroke
    // off its width has no effect.
    struct DrawCase
    {
        bool stroke;
        double width;
        QRectF expected;
    };
    for (const auto& c : {DrawCase{true, 2, QRectF(6, 16, 116, 66)},
                          DrawCase{true, 10, QRectF(5, 15, 118, 68)},
                          DrawCase{false, 10, QRectF(6, 16, 116, 66)}}) {
        item.setValue("isDrawingStroke", c.stroke);
        item.setValue("strokeWidth", c.width);
        EXPECT_EQ(item.drawingBounds(), c.expected) << c.stroke << " " << c.width;
    }
    // The setter takes a float, and 0.1f widened to double is not 0.1. The expected rectangle
    // therefore has to go through the same float, while the other three numbers stay untouched.
    item.setXPosition(0.1f);
    EXPECT_EQ(item.bounds(), QRectF(double(0.1f), 20, 100, 50));
    item.setHeight(7.25f);
    EXPECT_EQ(item.bounds(), QRectF(double(0.1f), 20, 100, 7.25));
    // Stored values are single precision.
    item.setBounds(QRectF(1.0 / 3.0, 0, 0, 0));
    // The rectangle comes in with doubles, but 1/3 is narrowed to float before it is stored.
    // Comparing with the plain double would fail.
    EXPECT_EQ(item.value("originX").toDouble(), double(float(1.0 / 3.0)));

    EXPECT_TRUE(LayoutItem::keysForValuesToObserveForUndo().contains("bounds"));
    // The shown name is separate from the key, down to its spelling: fillColour is presented as
    // "Fill Color". A key without a shown name gives an empty optional, as "name" does below.
    EXPECT_EQ(LayoutItem::presentablePropertyNameForKey("fillColour"), u"Fill Color");
    EXPECT_EQ(LayoutItem::presentablePropertyNameForKey("bounds"), u"Bounds");
    EXPECT_FALSE(LayoutItem::presentablePropertyNameForKey("name"));

    item.setPrimaryKey("ITEM");
    item.setLayoutId("LAYOUT");
    item.setFieldId("FIELD");
    item.setTabOrder(4);
    item.setValue("labelFont", "Helvetica 12");
    auto field = std::make_shared<legacy::Field>();
    field->setPrimaryKey("FIELD");
    field->setName("Name");
    item.setField(field);
    // The archive keeps the item's own key, its field key, the values and the whole field object,
    // but not the layout key. An item read back therefore belongs to no layout until one is set.
    const auto back = LayoutItem::fromArchivedData(item.archivedData());
    ASSERT_TRUE(back);
    EXPECT_TRUE(back->layoutId().isEmpty());
    EXPECT_EQ(back->primaryKey(), u"ITEM");
    EXPECT_EQ(back->fieldId(), u"FIELD");
    EXPECT_EQ(back->tabOrder(), 4);
    // Exact equality holds because the bounds were already narrowed to float when they were set,
    // so archiving has nothing left to round.
    EXPECT_EQ(back->bounds(), item.bounds());
    EXPECT_EQ(back->value("labelFont").toString(), u"Helvetica 12");
    // This false comes from the last drawing case above. It differs from a new item's true, so it
    // shows that the value travelled through the archive and is not the default.
    EXPECT_FALSE(back->isDrawingStroke());
    ASSERT_TRUE(back->field());
    EXPECT_EQ(back->field()->name(), u"Name");
    EXPECT_FALSE(item.archive().contains("layoutId"));
}

// Fills a store with one form, a text field, a heading, two layouts and two items. Layouts and
// items are inserted in the reverse of their sort_order, so a loader that merely kept the
// insertion order would fail the tests.
class LegacyStoredLayoutTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(store.isOpen());
        ASSERT_TRUE(store.addForm("F", "Things"));
        ASSERT_TRUE(store.addField("NAME", "F", "Name", "text", 1));
        ASSERT_TRUE(store.addField("HEAD", "F", "Heading", "section", 2));
        ASSERT_TRUE(store.exec("INSERT INTO layout (id, form_id, name, sort_order, page_size) "
                               "VALUES ('L2', 'F', 'Print', 2, '{612, 792}'), "
                               "('L1', 'F', 'Screen', 1, NULL)"));
        // I2 names a field that the form does not have, so the loader must keep an item whose
        // field cannot be found. The tab orders 3 and 7 are not zero, so that a copy resetting
        // them can be told apart.
        ASSERT_TRUE(store.exec(
            "INSERT INTO layout_item (id, layout_id, field_id, sort_order, tab_order, origin_x, "
            "object_type) VALUES ('I2', 'L1', 'GONE', 2, 7, 5, 'FieldLayoutItem'), "
            "('I1', 'L1', 'NAME', 1, 3, 1, 'FieldLayoutItem')"));
    }

    // The lookup returns a general object that has to be cast. The result is null if nothing is
    // found or the object is no form, so callers assert on it before use.
    std::shared_ptr<legacy::Form> loadForm(qv::SQLiteDatabase& db)
    {
        return std::dynamic_pointer_cast<legacy::Form>(
            legacy::DBUtils::objectWithPrimaryKey("F", "Form", db));
    }

    legacytest::LegacyModelStore store{false};
};

TEST_F(LegacyStoredLayoutTest, LayoutsAndItemsLoadAsTheStoreHoldsThem)
{
    // A failed ASSERT inside the callback leaves only the callback, not the test, so code after
    // this block still runs.
    store.inDatabase([&](qv::SQLiteDatabase& db) {
        const auto form = loadForm(db);
        ASSERT_TRUE(form);
        auto& layouts = form->layoutsInDatabase(db);
        ASSERT_EQ(layouts.size(), 2);
        EXPECT_EQ(layouts.at(0)->name(), u"Screen");
        // The layout points back to the very form object it was loaded from, not to a second copy
        // of it.
        EXPECT_EQ(layouts.at(0)->form(), form);
        const auto screen = layouts.at(0);
        const auto items = screen->layoutItemsInDatabase(db);
        ASSERT_EQ(items.size(), 2);
        EXPECT_EQ(items.at(0)->primaryKey(), u"I1");
        ASSERT_TRUE(items.at(0)->field());
        EXPECT_EQ(items.at(0)->field()->name(), u"Name");
        EXPECT_FALSE(items.at(1)->field()); // its field is not on the form
        EXPECT_EQ(items.at(1)->layout(), screen);

        // Items already read are not read again; a layout without items reads each time.
        db.executeUpdate("DELETE FROM layout_item WHERE layout_id = 'L1'", {});
        EXPECT_EQ(screen->layoutItemsInDatabase(db).size(), 2);
        const auto print = layouts.at(1);
        EXPECT_TRUE(print->layoutItemsInDatabase(db).isEmpty());
        db.executeUpdate("INSERT INTO layout_item (id, layout_id, sort_order) VALUES "
                         "('P1', 'L2', 1)",
                         {});
        EXPECT_EQ(print->layoutItemsInDatabase(db).size(), 1);
        EXPECT_NEAR(*print->pageSizeWidth(), 215.9, 0.01); // no units stored: millimetres

        // The form has two fields, one of them a heading, so one is left without headings. The
        // call with true as its second argument also gives one field, while the other two calls
        // give both.
        ASSERT_EQ(print->fieldsWithoutSections().size(), 1);
        EXPECT_EQ(print->fieldsForList("list", false, true).size(), 2);
        EXPECT_EQ(print->fieldsForList("list", true, false).size(), 1);
        EXPECT_EQ(print->fieldsForList({}, false, false).size(), 2);
    });

    // A form without layouts loads them again on the next call.
    ASSERT_TRUE(store.addForm("EMPTY", "Empty"));
    store.inDatabase([&](qv::SQLiteDatabase& db) {
        const auto form = std::dynamic_pointer_cast<legacy::Form>(
            legacy::DBUtils::objectWithPrimaryKey("EMPTY", "Form", db));
        ASSERT_TRUE(form);
        EXPECT_TRUE(form->layoutsInDatabase(db).isEmpty());
        db.executeUpdate("INSERT INTO layout (id, form_id, name) VALUES ('LE', 'EMPTY', 'Late')",
                         {});
        // Size is asserted before first() is called, since first() needs a list that is not empty.
        ASSERT_EQ(form->layoutsInDatabase(db).size(), 1);
        EXPECT_EQ(form->layoutsInDatabase(db).first()->name(), u"Late");
    });
}

// The steps build on each other: the copy made first gains a third item row, is turned into a
// dictionary, deleted and then restored from that dictionary. Moving a step changes the row counts
// expected after it.
TEST_F(LegacyStoredLayoutTest, DuplicatesDeletesAndDictionaries)
{
    store.inDatabase([&](qv::SQLiteDatabase& db) {
        const auto form = loadForm(db);
        ASSERT_TRUE(form);
        const auto screen = form->layoutsInDatabase(db).first();
        // The copy gets a key of its own and " copy" after the name, but stays in the same form.
        // The rows are checked through the copy's own item list.
        const auto copy = screen->duplicateLayoutInDatabase(db);
        ASSERT_TRUE(copy);
        EXPECT_EQ(copy->name(), u"Screen copy");
        EXPECT_FALSE(copy->primaryKey().isEmpty());
        EXPECT_EQ(copy->formId(), u"F");
        ASSERT_EQ(copy->layoutItems()->size(), 2);
        // Each copied item keeps its field and its place in the order, takes the new layout's key
        // and a key of its own, and starts again with tab order 0 where the sources had 3 and 7.
        for (int i = 0; i < 2; ++i) {
            const auto& item = copy->layoutItems()->at(i);
            EXPECT_EQ(item->fieldId(), screen->layoutItemsInDatabase(db).at(i)->fieldId());
            EXPECT_EQ(item->tabOrder(), 0);
            EXPECT_EQ(item->layoutId(), copy->primaryKey());
            EXPECT_NE(item->primaryKey(), screen->layoutItemsInDatabase(db).at(i)->primaryKey());
        }

        // An item saved without a kind is a text item.
        auto text = std::make_shared<LayoutItem>();
        // This item is saved on its own and never added to the copy's list. The table then holds
        // three rows for the copy while its list has two, which the counts below depend on.
        text->setLayoutId(copy->primaryKey());
        // Saving also gives the item its primary key, which the query after it uses.
        ASSERT_TRUE(text->saveChangesInDatabase(db));
        EXPECT_EQ(db.stringForQuery("SELECT object_type FROM layout_item WHERE id = ?",
                                    {text->primaryKey()}),
                  u"TextLayoutItem");

        // The entity dictionary brings back the layout and its items under their keys.
        const QVariantMap dictionary = copy->serializedEntity();
        EXPECT_EQ(dictionary.value("layoutItems").toList().size(), 2);
        ASSERT_TRUE(copy->deleteFromDatabase(db));
        // Counts rows that are neither removed nor marked deleted, so it holds for either way of
        // deleting.
        const QString live = "SELECT count(*) FROM layout_item WHERE layout_id = ? AND "
                             "(is_deleted IS NULL OR is_deleted <> 1)";
        // A query that yields no number becomes -1, so a failed query cannot pass for a count. The
        // two items in the copy's list are gone; the text item was not in that list and stays
        // live.
        EXPECT_EQ(db.intForQuery(live, {copy->primaryKey()}).value_or(-1), 1); // the text item
        auto restored = std::make_shared<QVLayout>();
        // The connection is handed over because the dictionary is written back to the store, under
        // the keys it carries.
        restored->deserializeEntityFromDictionary(dictionary, &db);
        EXPECT_EQ(restored->primaryKey(), copy->primaryKey());
        // Exactly one row may have this key: restoring must not leave a second layout beside an
        // old one.
        EXPECT_EQ(db.intForQuery("SELECT count(*) FROM layout WHERE id = ?", {copy->primaryKey()})
                      .value_or(-1),
                  1);
        // This count ignores the deleted mark: two restored items plus the text item make three.
        // Five would mean that restoring had added rows beside old marked ones.
        EXPECT_EQ(db.intForQuery("SELECT count(*) FROM layout_item WHERE layout_id = ?",
                                 {copy->primaryKey()})
                      .value_or(-1),
                  3);
    });
}

} // namespace
