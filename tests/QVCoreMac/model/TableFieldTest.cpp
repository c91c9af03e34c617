/*
 * Checks how a table field manages its sub-fields and the records nested under a parent record.
 * The fixture builds one form with one table field, and two helpers create sub-fields and
 * sub-records already linked to it. List edits are followed from the in-memory list to the stored
 * identifiers, and the sorted and filtered lists are compared by field name. The last two tests
 * save first, then let the table field rewrite or create sub-records and read the outcome back
 * from the stored documents.
 */
#include "ModelFixture.h"

#include "model/QVField.h"
#include "model/QVForm.h"
#include "model/QVFormEntry.h"

#include "docstore/Query.h"

namespace {

class TableFieldTest : public ModelFixture
{
protected:
    void SetUp() override
    {
        ModelFixture::SetUp();
        form = newModel<QVForm>();
        form->setName(QStringLiteral("Orders"));
        table = newModel<QVField>();
        table->setFieldType(QStringLiteral("table"));
        table->setName(QStringLiteral("Lines"));
        table->setForm(form);
        form->addField(table);
    }

    // Links both sides by hand: the sub-field points back to the table and the table lists the
    // sub-field. Index 999 lies past the end of these short lists, so each call appends and the
    // call order becomes the list order, whatever the sort order says.
    std::shared_ptr<QVField> subField(const QString& type, const QString& name, double order = 0)
    {
        auto field = newModel<QVField>();
        field->setFieldType(type);
        field->setName(name);
        field->setSortOrder(order);
        field->setToOne(QStringLiteral("tableField"), table);
        table->insertObjectInTableFieldsAtIndex(field, 999);
        return field;
    }

    // A sub-record belongs to the form but carries the table field's identifier as its type, and
    // it points to both the table field and the parent record. Nothing is saved here, so a test
    // must save before it reads stored documents or revisions.
    std::shared_ptr<QVFormEntry> subRecord(const std::shared_ptr<QVFormEntry>& parent,
                                           const std::shared_ptr<QVField>& owner)
    {
        auto record = newModel<QVFormEntry>();
        record->setForm(form);
        record->setType(owner->documentID());
        record->setTableField(owner);
        record->setParentRecord(parent);
        return record;
    }

    static QStringList names(const QVField::FieldList& fields)
    {
        QStringList result;
        for (const auto& field : fields)
            result.append(field->name());
        return result;
    }

    std::shared_ptr<QVForm> form;
    std::shared_ptr<QVField> table;
};

} // namespace

TEST_F(TableFieldTest, EditingTheSubFieldListStoresIdentifiersInOrder)
{
    // Nothing to insert into while the list is absent.
    auto x = newModel<QVField>();
    x->setName(QStringLiteral("X"));
    table->insertTableFields({x}, {0});
    EXPECT_FALSE(table->storedProperties().contains(QStringLiteral("tableFields")));

    auto a = subField(QStringLiteral("text"), QStringLiteral("A"));
    auto b = subField(QStringLiteral("text"), QStringLiteral("B"));
    auto c = newModel<QVField>();
    c->setName(QStringLiteral("C"));
    table->insertObjectInTableFieldsAtIndex(c, 7); // past the end: appended
    EXPECT_EQ(names(table->tableFields()), (QStringList{"A", "B", "C"}));

    auto d = newModel<QVField>();
    d->setName(QStringLiteral("D"));
    // The indexes are positions in the finished list: X goes to 0, giving X A B C, and D then goes
    // to 2, giving X A D B C.
    table->insertTableFields({x, d}, {0, 2});
    EXPECT_EQ(names(table->tableFields()), (QStringList{"X", "A", "D", "B", "C"}));
    // Removal counts in the list as it stood before the call: 0 is X and 3 is B. Taking X out
    // first and then reading 3 would hit C instead.
    table->removeTableFieldsAtIndexes({0, 3});
    EXPECT_EQ(names(table->tableFields()), (QStringList{"A", "D", "C"}));
    table->removeObjectFromTableFieldsAtIndex(1);

    ASSERT_TRUE(QVBaseModel::saveAllModelsInDatabase(db));
    EXPECT_EQ(stored(table->documentID()).value(QStringLiteral("tableFields")),
              (QVariantList{a->documentID(), c->documentID()}));
    // Leaving the list does not clear the removed field's reference to its table.
    EXPECT_EQ(b->tableField(), table);
}

TEST_F(TableFieldTest, SortedSubFieldsAreCachedWhileHeldAndRepairBackReferences)
{
    auto two = subField(QStringLiteral("text"), QStringLiteral("two"), 2);
    auto zero = subField(QStringLiteral("text"), QStringLiteral("zero"), 0);
    auto one = newModel<QVField>(); // lacks its back reference
    one->setName(QStringLiteral("one"));
    one->setSortOrder(1);
    // The list is now two, zero, one, which differs from the sort order and matters for the index
    // used in the removal below.
    table->insertObjectInTableFieldsAtIndex(one, 2);

    auto sorted = table->sortedTableFields();
    EXPECT_EQ(names(*sorted), (QStringList{"zero", "one", "two"}));
    EXPECT_EQ(one->tableField(), table);
    // Compares the pointers, not the contents: while the caller holds the list, the same object
    // comes back.
    EXPECT_EQ(table->sortedTableFields(), sorted);

    two->setSortOrder(-1);
    EXPECT_EQ(names(*table->sortedTableFields()), (QStringList{"zero", "one", "two"}))
        << "held list is reused";
    // Index 1 counts in the unsorted list, so zero goes, not one. The new sorted list then sees
    // two at -1 ahead of one at 1.
    table->removeObjectFromTableFieldsAtIndex(1);
    EXPECT_EQ(names(*table->sortedTableFields()), (QStringList{"two", "one"}))
        << "a change of the list drops the cache";
    // Gives up the list held since the first sort. With orders -1, 1 and 5, zero comes last
    // although it is inserted at index 0.
    sorted.reset();
    zero->setSortOrder(5);
    table->insertObjectInTableFieldsAtIndex(zero, 0);
    EXPECT_EQ(names(*table->sortedTableFields()), (QStringList{"two", "one", "zero"}));
}

TEST_F(TableFieldTest, FilteredSubFieldLists)
{
    // Item is added first but sorts after Qty, so the expected lists below show that the filters
    // follow the sort order and not the list order.
    auto item = subField(QStringLiteral("text"), QStringLiteral("Item"), 1);
    auto qty = subField(QStringLiteral("number"), QStringLiteral("Qty"), 0);
    auto price = subField(QStringLiteral("number"), QStringLiteral("Price"), 2);
    auto note = subField(QStringLiteral("text"), QStringLiteral("Note"), 3);
    item->setValueForKey(QStringLiteral("shouldPrint"), QVariant()); // absent counts as yes
    qty->setValueForKey(QStringLiteral("shouldPrint"), false);
    price->setValueForKey(QStringLiteral("shouldEmail"), false);
    note->setValueForKey(QStringLiteral("shouldEmail"), QVariant());
    price->setValueForKey(QStringLiteral("calcType"), QStringLiteral("total"));
    qty->setValueForKey(QStringLiteral("calcType"), QStringLiteral("avg"));
    // "none" is a set value yet means no aggregate, so Note stays out of the aggregate list, as
    // does Item, which is given no calcType here.
    note->setValueForKey(QStringLiteral("calcType"), QStringLiteral("none"));
    item->setValueForKey(QStringLiteral("contactFieldType"), QStringLiteral("email"));
    note->setValueForKey(QStringLiteral("contactFieldType"), QStringLiteral("email"));

    const struct
    {
        const char* list;
        QVField::FieldList fields;
        QStringList expected;
    } cases[] = {
        {"printable", table->printableFields(), {"Item", "Price", "Note"}},
        {"emailable", table->emailableFields(), {"Qty", "Item", "Note"}},
        {"aggregate", table->fieldsWithAggregateCalculation(), {"Qty", "Price"}},
        {"contact", table->fieldsForContactFieldType(QStringLiteral("email")), {"Item", "Note"}},
        {"no contact", table->fieldsForContactFieldType(QStringLiteral("phone")), {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(names(c.fields), c.expected) << c.list;
}

TEST_F(TableFieldTest, DeletingValuesRewritesEverySubRecordOfThisTableOnly)
{
    auto item = subField(QStringLiteral("text"), QStringLiteral("Item"));
    auto qty = subField(QStringLiteral("number"), QStringLiteral("Qty"));
    auto created = subField(QStringLiteral("date_created"), QStringLiteral("Created"));
    // A second table field on the same form. Its record below holds a value for item too, so
    // neither the form nor the value can tell that record apart from the others.
    auto other = newModel<QVField>();
    other->setFieldType(QStringLiteral("table"));
    other->setForm(form);

    auto parent = newRecord(form);
    auto withValue = subRecord(parent, table);
    withValue->setValue(QStringLiteral("bolt"), item);
    withValue->setValue(3, qty);
    auto withoutValue = subRecord(parent, table);
    withoutValue->setValue(4, qty);
    auto foreign = subRecord(parent, other);
    foreign->setValue(QStringLiteral("nut"), item);
    ASSERT_TRUE(QVBaseModel::saveAllModelsInDatabase(db));

    // Reads the document from the database on each call. The test does not save again after the
    // setup, so a new revision shows that the table field saved the record itself.
    const auto rev = [&](const auto& record) {
        return db->document(record->documentID())->currentRevisionID();
    };
    const QString before[] = {rev(withValue), rev(withoutValue), rev(foreign)};

    table->deleteFieldValuesForFields({created});
    EXPECT_EQ(rev(withValue), before[0]) << "dates are never removed";
    EXPECT_EQ(rev(withoutValue), before[1]);

    table->deleteFieldValuesForFields({item, created});
    EXPECT_NE(rev(withValue), before[0]);
    EXPECT_NE(rev(withoutValue), before[1]) << "written even without a value to remove";
    EXPECT_EQ(rev(foreign), before[2]);
    const QVariantMap values = stored(withValue->documentID()).value("values").toMap();
    EXPECT_FALSE(values.contains(item->documentID()));
    EXPECT_TRUE(sameValue(values.value(qty->documentID()), qlonglong(3)));
    EXPECT_EQ(stored(withValue->documentID()).value("parentRecord"), parent->documentID());
    EXPECT_TRUE(stored(foreign->documentID()).value("values").toMap().contains(item->documentID()));
}

TEST_F(TableFieldTest, CopyingRecordsAddsSubRecordsUnderTheParent)
{
    auto products = newModel<QVForm>();
    products->setName(QStringLiteral("Products"));
    const auto sourceField = [&](const QString& type, const QString& name) {
        auto field = newModel<QVField>();
        field->setFieldType(type);
        field->setName(name);
        field->setForm(products);
        products->addField(field);
        return field;
    };
    // Values travel by field name, as the fields of the two forms are different objects. Item and
    // Qty exist on both sides; Colour has no target and Note has no source, so neither may show up
    // in a copy.
    auto srcItem = sourceField(QStringLiteral("text"), QStringLiteral("Item"));
    auto srcQty = sourceField(QStringLiteral("number"), QStringLiteral("Qty"));
    auto srcColour = sourceField(QStringLiteral("text"), QStringLiteral("Colour"));
    auto item = subField(QStringLiteral("text"), QStringLiteral("Item"));
    auto qty = subField(QStringLiteral("number"), QStringLiteral("Qty"));
    subField(QStringLiteral("text"), QStringLiteral("Note"));
    table->setToOne(QStringLiteral("selectRecordsFromForm"), products);

    auto bolt = newRecord(products);
    bolt->setValue(QStringLiteral("bolt"), srcItem);
    bolt->setValue(3, srcQty);
    bolt->setValue(QStringLiteral("red"), srcColour);
    auto nut = newRecord(products);
    nut->setValue(QStringLiteral("nut"), srcItem);
    auto parent = newRecord(form);
    // Already under the parent, so the total afterwards is one existing plus two copied records.
    auto existing = subRecord(parent, table);
    ASSERT_TRUE(QVBaseModel::saveAllModelsInDatabase(db));

    table->copyRecords({bolt, nut}, parent);

    const auto subRecords = table->unsortedRecordsForRecord(parent);
    ASSERT_EQ(subRecords.size(), 3);
    QList<QVariantMap> copies;
    for (const auto& record : subRecords) {
        EXPECT_FALSE(record->needsSave());
        const QVariantMap doc = stored(record->documentID());
        EXPECT_EQ(doc.value("type"), table->documentID());
        EXPECT_EQ(doc.value("tableField"), table->documentID());
        EXPECT_EQ(doc.value("parentRecord"), parent->documentID());
        // Compares pointers, so this relies on the lookup handing back the same model object as
        // the one held here.
        if (record != existing)
            copies.append(doc.value("values").toMap());
    }
    std::sort(copies.begin(), copies.end(), [&](const auto& a, const auto& b) {
        return a.value(item->documentID()).toString() < b.value(item->documentID()).toString();
    });
    ASSERT_EQ(copies.size(), 2);
    EXPECT_EQ(copies[0], (QVariantMap{{item->documentID(), "bolt"}, {qty->documentID(), 3}}));
    // nut has no Qty, and its copy gets no entry for it rather than a null one.
    EXPECT_EQ(copies[1], (QVariantMap{{item->documentID(), "nut"}}));
    EXPECT_TRUE(table->unsortedRecordsForRecord(nullptr).isEmpty());

    // No shared names: nothing is created.
    srcItem->setName(QStringLiteral("Article"));
    srcQty->setName(QStringLiteral("Amount"));
    table->copyRecords({bolt}, parent);
    EXPECT_EQ(table->unsortedRecordsForRecord(parent).size(), 3);
}
