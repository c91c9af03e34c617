#include "QueriesFixture.h"

#include "model/QVRecordValues.h"
#include "model/QVSortValue.h"
#include "queries/QVFormQueries.h"
#include "queries/QVRecordSorter.h"

#include "docstore/Database.h"
#include "docstore/Document.h"
#include "docstore/Query.h"
#include "docstore/View.h"

#include <algorithm>
#include <cstring>

namespace {

class StoredOrderTest : public QueriesFixture
{
protected:
    QList<docstore::QueryRow> rows()
    {
        auto query = form->recordsQuery();
        EXPECT_TRUE(query);
        if (!query)
            return {};
        query->setMapOnly(true);
        return query->run().value_or(QList<docstore::QueryRow>());
    }

    static QStringList ids(const QList<docstore::QueryRow>& rows)
    {
        QStringList result;
        for (const auto& row : rows)
            result.append(row.documentID);
        return result;
    }

    // The rows as the store reads them, and the same rows as the sorter orders them.
    void expectStoreOrderIsSorterOrder()
    {
        const auto stored = rows();
        auto sorted = stored;
        QVRecordSorter::sortRows(
            sorted, QVFormQueries::sortDescriptorsForForm(*form, QVFormQueries::RowKeyFormat));
        EXPECT_EQ(ids(stored), ids(sorted));
    }
};

int sign(int value)
{
    return value < 0 ? -1 : (value > 0 ? 1 : 0);
}

int compareBytes(const QByteArray& a, const QByteArray& b)
{
    const int c = std::memcmp(a.constData(), b.constData(), size_t(std::min(a.size(), b.size())));
    if (c != 0)
        return sign(c);
    return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

} // namespace

// Order keys compare bytewise exactly as the sort descriptor compares their values, in both
// directions: numbers before texts, digit runs by value, prefixes, blanks and nulls last,
// accents and case, negative numbers and -0, lists, stored dates before other texts.
TEST_F(StoredOrderTest, OrderKeysCompareAsTheDescriptorDoes)
{
    const QVariantList texts{QVariant(),
                             QVariant::fromValue(nullptr),
                             "   ",
                             "item 9",
                             "item 10",
                             "a",
                             "ab",
                             "A",
                             "á",
                             "b",
                             "Zürich",
                             "zz",
                             "9",
                             "10",
                             0,
                             -0.0,
                             -3.5,
                             1e300,
                             qlonglong(7),
                             true,
                             QVariantList{"x"},
                             QVariantMap{{"k", 1}},
                             QString(QChar(0x00FF)) + QChar(0x0001),
                             "2026-05-01T00:00:00.000Z",
                             "2025-12-31T23:59:59.999Z"};
    const QVSortContext context = QVSortContext::current();
    for (const QVSortComparison comparison :
         {QVSortComparison::Text, QVSortComparison::Numeric, QVSortComparison::Date,
          QVSortComparison::File, QVSortComparison::Photo}) {
        for (const bool ascending : {true, false}) {
            const QVSortDescriptor descriptor{QStringLiteral("x"), ascending, comparison};
            const QList<QVSortValue::OrderMember> members{{comparison, ascending}};
            for (const QVariant& a : texts)
                for (const QVariant& b : texts) {
                    SCOPED_TRACE(QStringLiteral("%1 %2 <%3> <%4>")
                                     .arg(int(comparison))
                                     .arg(ascending)
                                     .arg(a.toString(), b.toString())
                                     .toStdString());
                    const QByteArray ka = QVSortValue::orderKey({a}, members, context);
                    const QByteArray kb = QVSortValue::orderKey({b}, members, context);
                    ASSERT_EQ(compareBytes(ka, kb), sign(descriptor.compare(a, b)));
                }
        }
    }
    // A second member decides only between equal first members.
    const QList<QVSortValue::OrderMember> two{{QVSortComparison::Text, false},
                                              {QVSortComparison::Numeric, true}};
    EXPECT_LT(compareBytes(QVSortValue::orderKey({"ab", 2}, two, context),
                           QVSortValue::orderKey({"a", 1}, two, context)),
              0);
    EXPECT_LT(compareBytes(QVSortValue::orderKey({"a", 1}, two, context),
                           QVSortValue::orderKey({"a", 2}, two, context)),
              0);
}

// Every field type's row comparison is the one the form's row descriptors use.
TEST_F(StoredOrderTest, RowComparisonsMatchTheFormsDescriptors)
{
    for (const char* type : {"text", "number", "check_mark", "calc", "script", "rating", "draw",
                             "signature", "date_created", "date_modified", "date", "date_time",
                             "time", "file", "photo", "location", "contact", "pick_list"}) {
        SCOPED_TRACE(type);
        const auto f = field(QString::fromLatin1(type));
        const auto d = QVFormQueries::descriptorForField(*f, QVFormQueries::RowKeyFormat, 0, true);
        EXPECT_EQ(QVSortValue::rowKeyComparison(f->fieldType()), d.comparison);
    }
}

// The store reads a form's records in the order the sorter gives them: a group field, a
// descending number and a text, with blanks, numbers stored as text and ties (broken by
// identifier); a change of direction rebuilds the index once.
TEST_F(StoredOrderTest, StoreReadsRecordsInListOrder)
{
    const auto group = field("text");
    const auto amount = field("number");
    const auto name = field("text");
    setFormField("groupField", group);
    setFormField("sortField1", amount);
    setFormField("sortField2", name);
    form->setValueForKey("sortField1Direction", "desc");
    const QVariantList groups{"Beta", "alpha", "", QVariant(), "Ålborg", "item 10", "item 9"};
    const QVariantList amounts{1, 10, "9", -2, QVariant(), 0, "abc", 2.5};
    const QVariantList names{"x", "X", "y", QVariant(), "10", "9"};
    for (int i = 0; i < 60; ++i) {
        QVariantMap values;
        const auto put = [&values](const std::shared_ptr<QVField>& f, const QVariant& v) {
            if (v.isValid())
                values.insert(f->documentID(), v);
        };
        put(group, groups[i % groups.size()]);
        put(amount, amounts[(i * 3) % amounts.size()]);
        put(name, names[(i * 5) % names.size()]);
        record(values);
    }
    expectStoreOrderIsSorterOrder();

    const QString before = form->recordsQuery()->view()->version();
    form->setValueForKey("sortField1Direction", "asc");
    form->setValueForKey("groupFieldDirection", "DESC ");
    EXPECT_NE(form->recordsQuery()->view()->version(), before);
    expectStoreOrderIsSorterOrder();

    // Dates, a location and a file list order by what the key holds.
    const auto day = field("date");
    const auto file = field("file");
    setFormField("groupField", day);
    setFormField("sortField1", file);
    setFormField("sortField2", nullptr);
    record({{day->documentID(), QVariantMap{{"date", "2026-05-01T00:00:00.000Z"}}},
            {file->documentID(), QVariantList{QVariantMap{{"filename", "b.pdf"}}}}});
    record({{day->documentID(), "2025-01-01T00:00:00.000Z"},
            {file->documentID(), QVariantList{QVariantMap{{"filename", "a.pdf"}}}}});
    record({{day->documentID(), "not a date"}});
    expectStoreOrderIsSorterOrder();
}

// A sort text of millions of characters (a whole file imported into one field) orders by its
// start: its key stays small enough to store and quick to make, so the record is listed in its
// place. Texts alike over that start order as equals.
TEST_F(StoredOrderTest, AHugeSortTextListsItsRecordByItsStart)
{
    const auto name = field("text");
    setFormField("sortField1", name);
    const QString huge = QStringLiteral("b") + QString(8 << 20, u'z');
    record({{name->documentID(), "c"}});
    const auto hugeRecord = record({{name->documentID(), huge}});
    record({{name->documentID(), "a"}});
    const auto listed = rows();
    ASSERT_EQ(listed.size(), 3);
    EXPECT_EQ(listed.at(1).documentID, hugeRecord->documentID());
    expectStoreOrderIsSorterOrder();
    const auto context = QVSortContext::current();
    const QList<QVSortValue::OrderMember> members{{QVSortComparison::Text, true}};
    EXPECT_LT(QVSortValue::orderKey({huge}, members, context).size(), 64 << 10);
    const QString start(QVSortValue::kSortTextLength, u'q');
    EXPECT_EQ(QVSortValue::compare(QVSortValue::make(QString(start + u'a'), QVSortComparison::Text),
                                   QVSortValue::make(QString(start + u'b'), QVSortComparison::Text)),
              0);
    EXPECT_LT(QVSortValue::compare(QVSortValue::make(QStringLiteral("  ") + start.left(10), QVSortComparison::Text),
                                   QVSortValue::make(QString(start + u'b'), QVSortComparison::Text)),
              0);
}

// A text too long to copy into the form's table of values stays in its record alone: the
// table's row leaves it out, a new order is built from the record itself for that row, and
// the record reads back byte for byte; the records view's key holds only the start that orders.
TEST_F(StoredOrderTest, AHugeTextStaysInItsRecordAndANewOrderReadsItThere)
{
    const auto name = field("text");
    const auto notes = field("text");
    setFormField("sortField1", name);
    QString huge = QStringLiteral("m") + QString(300 << 10, u'z') + QStringLiteral(" end\u00e9");
    huge[5000] = QChar(0xd83d); // a character outside the basic plane, mid-text
    huge[5001] = QChar(0xde00);
    const auto a = record({{name->documentID(), "b"}, {notes->documentID(), "a"}});
    const auto hugeRecord = record({{name->documentID(), huge}, {notes->documentID(), huge}});
    const auto c = record({{name->documentID(), "a"}, {notes->documentID(), "z"}});
    ASSERT_EQ(ids(rows()), (QStringList{c->documentID(), a->documentID(), hugeRecord->documentID()}));
    for (const auto& row : rows())
        EXPECT_LE(row.key.toList().value(0).toString().size(), QVSortValue::kSortTextLength);

    const auto table = db->existingView(QVRecordValues::viewName(form->documentID()));
    ASSERT_TRUE(table);
    auto tableRows = table->createQuery();
    tableRows->setMapOnly(true);
    const auto stored = tableRows->run();
    ASSERT_TRUE(stored);
    ASSERT_EQ(stored->size(), 3);
    for (const auto& row : *stored)
        for (const QVariant& value : row.value.toMap())
            EXPECT_LT(value.toString().size(), 64 << 10) << row.documentID.toStdString();

    // A new order is built from the table: the record whose row left its text out is ordered
    // by the text itself.
    setFormField("sortField1", notes);
    ASSERT_EQ(ids(rows()), (QStringList{a->documentID(), hugeRecord->documentID(), c->documentID()}));
    expectStoreOrderIsSorterOrder();

    const QVariantMap values = db->existingDocument(hugeRecord->documentID())
                                   ->properties()
                                   .value(QStringLiteral("values"))
                                   .toMap();
    EXPECT_TRUE(values.value(notes->documentID()).toString() == huge);
    EXPECT_TRUE(values.value(name->documentID()).toString() == huge);
}

// The records view reads a long text only as far as a row shows it: texts of lines far longer
// than that (escapes between their runs) give the rows their whole texts give, key, title and
// list cell alike, when the list catches up with two such records at once (each read from the
// file once for the view and its table of values), and stay whole in their records.
TEST_F(StoredOrderTest, HugeTextsOfLinesGiveTheRowsTheirWholeTextsGive)
{
    const auto name = field("text");
    setFormField("sortField1", name);
    record({{name->documentID(), "a"}});
    ASSERT_EQ(rows().size(), 1);
    const auto hugeText = [](const QString& start) {
        QString text = start;
        while (text.size() < (2 << 20))
            text += QStringLiteral("a line of an imported file, tab\there\n");
        return text;
    };
    const QString first = hugeText(QStringLiteral("  \u00e9t\u00e9 \"quoted\"\n"));
    const QString second = hugeText(QStringLiteral("zebra\n"));
    const auto firstRecord = record({{name->documentID(), first}});
    const auto secondRecord = record({{name->documentID(), second}});
    const auto listed = rows();
    ASSERT_EQ(listed.size(), 3);

    QString version;
    const auto settings = form->currentRecordsViewSettings(&version);
    for (const auto& [hugeRecord, text] : {std::pair{firstRecord, first}, {secondRecord, second}}) {
        const auto row = std::find_if(listed.begin(), listed.end(), [&](const auto& r) {
            return r.documentID == hugeRecord->documentID();
        });
        ASSERT_NE(row, listed.end());
        const QVariantMap stored = db->existingDocument(hugeRecord->documentID())->properties();
        const auto whole = QVForm::recordsViewRow(*settings, stored);
        ASSERT_TRUE(whole);
        EXPECT_EQ(row->key.toList(), whole->first);
        const QVariantMap entry = row->value.toMap();
        for (const QString& member :
             {QStringLiteral("st"), QStringLiteral("iv"), QStringLiteral("v")})
            EXPECT_EQ(entry.value(member), whole->second.value(member)) << member.toStdString();
        EXPECT_FALSE(
            entry.value(QStringLiteral("v")).toMap().value(QStringLiteral("0")).toString().isEmpty());
        EXPECT_TRUE(stored.value(QStringLiteral("values")).toMap().value(name->documentID()).toString() ==
                    text);
    }
    expectStoreOrderIsSorterOrder();
}

// A page of the grouped list is the same slice of the full list.
TEST_F(StoredOrderTest, PagesAreSlicesOfTheFullList)
{
    const auto name = field("text");
    setFormField("sortField1", name);
    form->setValueForKey("sortField1Direction", "desc");
    for (int i = 0; i < 25; ++i)
        record({{name->documentID(), QStringLiteral("n%1").arg(i % 7)}});
    const auto flat = [](const QVariantList& list) {
        QStringList result;
        for (const QVariant& e : list)
            if (e.canConvert<docstore::ModelPtr>())
                result.append(e.value<docstore::ModelPtr>()->documentID());
        return result;
    };
    form->recordsGroupedBySection();
    const QStringList all = flat(form->recordsWithoutSections());
    ASSERT_EQ(all.size(), 25);
    for (const auto& [limit, offset] : {std::pair{10, 0}, {10, 10}, {10, 20}, {5, 23}}) {
        ASSERT_TRUE(form->recordsGroupedBySection(limit, offset));
        EXPECT_EQ(flat(form->recordsWithoutSections()), all.mid(offset, limit));
    }
}
