#include "QueriesFixture.h"

#include "queries/QVFormQueries.h"
#include "queries/QVSortDescriptor.h"
#include "utilities/IcuSupport.h"

#include "docstore/Database.h"
#include "docstore/Document.h"

namespace {

class SubRecordTest : public QueriesFixture
{
protected:
    std::shared_ptr<QVField> table(const QString& name)
    {
        return field("table", name);
    }

    std::shared_ptr<QVField> subField(const std::shared_ptr<QVField>& owner, const QString& type)
    {
        auto f = newModel<QVField>();
        f->setFieldType(type);
        f->setName(type);
        f->setToOne(QStringLiteral("tableField"), owner);
        owner->insertObjectInTableFieldsAtIndex(f, 999);
        return f;
    }

    std::shared_ptr<QVFormEntry> row(const std::shared_ptr<QVFormEntry>& parent,
                                     const std::shared_ptr<QVField>& owner, const QVariantMap& values,
                                     const QString& created = QString())
    {
        auto r = newModel<QVFormEntry>();
        r->setForm(form);
        r->setType(owner->documentID());
        r->setTableField(owner);
        r->setParentRecord(parent);
        r->setValues(values);
        EXPECT_TRUE(r->save());
        if (!created.isEmpty()) {
            // Back-dated through the store, as a row synchronised from elsewhere would be.
            auto doc = db->document(r->documentID());
            QVariantMap props = doc->properties();
            props.insert("dateCreated", created);
            EXPECT_TRUE(doc->putProperties(props));
        }
        return r;
    }

    static QStringList texts(const QVField::RecordList& records, const std::shared_ptr<QVField>& f)
    {
        QStringList result;
        for (const auto& r : records)
            result.append(r->mutableValues().value(f->documentID()).toString());
        return result;
    }
};

} // namespace

// Rows belong to one parent and one table; each table sorts by its own sort fields.
TEST_F(SubRecordTest, RowsStayUnderTheirParentAndTableInTableOrder)
{
    const auto lines = table("Lines");
    const auto notes = table("Notes");
    const auto item = subField(lines, "text");
    const auto qty = subField(lines, "number");
    const auto memo = subField(notes, "text");
    const auto formText = field("text");
    const auto p1 = record({});
    const auto p2 = record({});
    row(p1, lines, {{item->documentID(), "item 10"}, {qty->documentID(), 1}});
    row(p1, lines, {{item->documentID(), "item 9"}, {qty->documentID(), 1}});
    row(p1, lines, {{item->documentID(), "bolt"}, {qty->documentID(), 5}});
    row(p2, lines, {{item->documentID(), "other parent"}});
    row(p1, notes, {{memo->documentID(), "other table"}});

    // Quantity descending, then item ascending (digit runs by value); the form's own field
    // is no column of the table and is skipped.
    lines->setToOne("sortField1", formText);
    lines->setToOne("sortField2", qty);
    lines->setValueForKey("sortField2Direction", "desc");
    lines->setToOne("sortField3", item);
    lines->setValueForKey("sortField3Direction", "asc");
    EXPECT_EQ(texts(lines->recordsForRecord(p1), item),
              QStringList({"bolt", "item 9", "item 10"}));
    EXPECT_EQ(texts(lines->recordsForRecord(p2), item), QStringList({"other parent"}));
    EXPECT_EQ(texts(notes->recordsForRecord(p1), memo), QStringList({"other table"}));
    EXPECT_TRUE(lines->recordsForRecord(nullptr).isEmpty());

    // Row descriptors number the key members among the descriptors made.
    const auto rowDescriptors = lines->tableSortDescriptors(QVFormQueries::RowKeyFormat);
    ASSERT_EQ(rowDescriptors.size(), 2);
    EXPECT_EQ(rowDescriptors[0].keyPath, "key[0]");
    EXPECT_FALSE(rowDescriptors[0].ascending);
    EXPECT_EQ(rowDescriptors[1].keyPath, "key[1]");
}

// Without sort fields rows come in the order they were made, not by identifier.
TEST_F(SubRecordTest, UnsortedRowsComeInCreationOrder)
{
    const auto lines = table("Lines");
    const auto item = subField(lines, "text");
    const auto parent = record({});
    row(parent, lines, {{item->documentID(), "third"}}, "2026-03-03T00:00:00.000Z");
    row(parent, lines, {{item->documentID(), "first"}}, "2026-01-01T00:00:00.000Z");
    row(parent, lines, {{item->documentID(), "second"}}, "2026-02-02T00:00:00.000Z");
    EXPECT_EQ(texts(lines->recordsForRecord(parent), item),
              QStringList({"first", "second", "third"}));

    // Rows made within one tick of the clock keep the order they were made in, whatever
    // their identifiers.
    const IcuSupport::ManualClock clock(QDateTime(QDate(2026, 4, 4), QTime(9, 0), Qt::UTC));
    const auto other = record({});
    const QStringList made{"d", "c", "b", "a", "e", "f"};
    for (const QString& text : made)
        row(other, lines, {{item->documentID(), text}});
    EXPECT_EQ(texts(lines->recordsForRecord(other), item), made);
}
