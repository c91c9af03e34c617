/*
 * Checks how a form's sort and group fields become sort descriptors, and that records, record
 * dictionaries and view rows come out in the same order under them. The tests get descriptors from
 * QVFormQueries, either for fields passed in or from the form's own settings, and hand them to
 * QVRecordSorter or to a store query. A descriptor's key path follows the key format: it leads
 * either into the record or to a position in the key that the records view emits. Both paths must
 * yield equal sort values, or the two lists would differ. Tests that read the view set the form's
 * sort fields first, because its keys are built from them.
 */
#include "QueriesFixture.h"

#include "model/QVRecordKeys.h"
#include "queries/QVFormQueries.h"
#include "queries/QVRecordSorter.h"

#include "docstore/Query.h"

#include <algorithm>
#include <numeric>

namespace {

class SortOrderTest : public QueriesFixture
{
protected:
    // Reduces a sorted list to its identifiers, so that one expectation compares a whole order and
    // a failure prints it readably.
    static QStringList ids(const QVariantList& records)
    {
        QStringList result;
        for (const QVariant& record : records)
            result.append(QVRecordSorter::identifier(record));
        return result;
    }
};

// A record dictionary as the sorters read it: "id" and "values".
QVariant dictionaryRecord(const QString& id, const QString& fieldID, const QVariant& value)
{
    QVariantMap values;
    // An invalid value leaves the field out altogether, so the key path finds nothing. A blank
    // text is still stored, which keeps "missing" and "blank" as two separate cases.
    if (value.isValid())
        values.insert(fieldID, value);
    return QVariantMap{{QStringLiteral("id"), id}, {QStringLiteral("values"), values}};
}

} // namespace

TEST_F(SortOrderTest, OnlyAscSortsAscending)
{
    const struct
    {
        // Null, empty, padded and unknown directions are all expected to sort descending, so a
        // caller who wants ascending order has to pass "asc" itself.
        QString direction;
        bool ascending;
    } cases[] = {
        {QStringLiteral("asc"), true},     {QStringLiteral("desc"), false},
        {QStringLiteral(""), false},       {QString(), false},
        {QStringLiteral(" DESC "), false}, {QStringLiteral("down"), false},
    };
    const auto title = field(QStringLiteral("text"));
    for (const auto& c : cases) {
        // The four trailing arguments are directions, and the second belongs to sort field 1, the
        // one field passed here.
        const auto descriptors = QVFormQueries::sortDescriptorsWithKeyFormat(
            *form, QVFormQueries::RecordKeyFormat, title, nullptr, nullptr, nullptr, {},
            c.direction, {}, {});
        // Ends the test on a wrong count, because the next line reads the first descriptor.
        ASSERT_EQ(descriptors.size(), 1);
        EXPECT_EQ(descriptors[0].ascending, c.ascending) << c.direction.toStdString();
    }
}

// Positions are counted over the fields that take part, not over the form's slots. With sort
// fields 1 and 3 set and 2 empty, the paths are key[0] and key[1], never key[2]. A field from
// outside the form is skipped just like a null one.
TEST_F(SortOrderTest, KeyPositionsFollowTheFieldsThatTakePart)
{
    const auto group = field(QStringLiteral("text"), QStringLiteral("group"));
    const auto first = field(QStringLiteral("number"), QStringLiteral("first"));
    const auto third = field(QStringLiteral("date"), QStringLiteral("third"));
    auto stranger = newModel<QVField>(); // not one of the form's fields
    stranger->setFieldType(QStringLiteral("text"));

    const struct
    {
        std::shared_ptr<QVField> group, s1, s2, s3;
        QStringList keys;
    } cases[] = {
        {group, first, nullptr, nullptr, {"key[0]", "key[1]"}},
        {nullptr, first, nullptr, nullptr, {"key[0]"}},
        {nullptr, first, nullptr, third, {"key[0]", "key[1]"}},
        {stranger, first, stranger, third, {"key[0]", "key[1]"}},
    };
    for (const auto& c : cases) {
        QStringList keys;
        for (const auto& d : QVFormQueries::sortDescriptorsWithKeyFormat(
                 *form, QVFormQueries::RowKeyFormat, c.s1, c.s2, c.s3, c.group, {}, {}, {}, {}))
            keys.append(d.keyPath);
        EXPECT_EQ(keys, c.keys);
    }

    // The records view puts each field's key value at the position its descriptor names.
    setFormField("sortField1", first);
    // Sort field 2 stays unset, so the number must sit at position 0 of the row key and the date
    // at position 1.
    setFormField("sortField3", third);
    record({{first->documentID(), 7},
            {third->documentID(), QVariantMap{{"date", "2026-01-02T00:00:00.000Z"}}}});
    const auto descriptors = QVFormQueries::sortDescriptorsForForm(*form, 0);
    ASSERT_EQ(descriptors.size(), 2);
    EXPECT_EQ(descriptors[1].comparison, QVSortComparison::Date);
    auto query = form->recordsQuery();
    ASSERT_TRUE(query);
    query->setMapOnly(true);
    const auto rows = query->run();
    ASSERT_TRUE(rows && rows->size() == 1);
    EXPECT_EQ(rows->first().valueForKeyPath(descriptors[0].keyPath).toInt(), 7);
    EXPECT_EQ(rows->first().valueForKeyPath(descriptors[1].keyPath).toString(),
              QStringLiteral("2026-01-02T00:00:00.000Z"));
    // The view's list of key fields leaves out the unset slot too, which is what keeps its indexes
    // equal to the descriptors' positions.
    EXPECT_EQ(QVRecordKeys::keyFields(*form), (QVRecordKeys::FieldList{first, third}));
}

// Record key paths by field type, and the record reading at them the same value the records
// view emits as its key.
TEST_F(SortOrderTest, RecordKeyPathsByFieldType)
{
    // The first file is deliberately not the alphabetically smallest: the key must be "b.pdf", the
    // first in list order.
    const QVariantList files{QVariantMap{{"filename", "b.pdf"}}, QVariantMap{{"filename", "a.pdf"}}};
    const struct
    {
        const char* type;
        // What follows "values.<field id>" in the key path to reach the sortable part of the
        // stored value. It is empty where the stored value itself is the key.
        QString suffix;
        QVSortComparison comparison;
        QVariant stored;
        // The key the view is expected to emit for the stored value. Zero and false are real keys,
        // while a text of blanks gives an invalid one.
        QVariant key;
    } cases[] = {
        {"text", "", QVSortComparison::Text, "Alpha", "Alpha"},
        {"text", "", QVSortComparison::Text, "   ", QVariant()},
        {"number", "", QVSortComparison::Numeric, 0, 0},
        {"check_mark", "", QVSortComparison::Numeric, false, false},
        {"location", ".title", QVSortComparison::Text, QVariantMap{{"title", "Bern"}}, "Bern"},
        {"contact", ".name", QVSortComparison::Text, QVariantMap{{"name", "Ann"}}, "Ann"},
        {"date", ".date", QVSortComparison::Date, QVariantMap{{"date", "2026-05-01T00:00:00.000Z"}},
         "2026-05-01T00:00:00.000Z"},
        {"date_time", ".date", QVSortComparison::Date, "2026-05-01T00:00:00.000Z",
         "2026-05-01T00:00:00.000Z"},
        {"file", ".filename", QVSortComparison::File, files, "b.pdf"},
        {"photo", "", QVSortComparison::Photo, QVariantList{"p1.jpg"}, QVariantList{"p1.jpg"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        const auto f = field(QString::fromLatin1(c.type));
        const auto r = newRecord(form);
        r->setValues({{f->documentID(), c.stored}});
        const auto d = QVFormQueries::sortDescriptorsWithKeyFormat(
            *form, QVFormQueries::RecordKeyFormat, f, nullptr, nullptr, nullptr, {}, {}, {}, {});
        ASSERT_EQ(d.size(), 1);
        // The date_time case stores a bare text instead of a dictionary, yet its path still ends
        // in ".date". The comparison of sort values below holds only if the record resolves that
        // path to the same date.
        EXPECT_EQ(d[0].keyPath, QStringLiteral("values.") + f->documentID() + c.suffix);
        EXPECT_EQ(d[0].comparison, c.comparison);
        const QVariant viewKey = QVRecordKeys::keyValue(QString::fromLatin1(c.type), c.stored, {}, {});
        EXPECT_TRUE(sameValue(viewKey, c.key));
        // Blank texts are empty under both readings.
        const QVSortValue fromRecord = QVSortValue::make(r->valueForKeyPath(d[0].keyPath), c.comparison);
        const QVSortValue fromView = QVSortValue::make(viewKey, c.comparison);
        EXPECT_EQ(QVSortValue::compare(fromRecord, fromView), 0);
        // Ranks are compared as well, so a blank read from the record has to fall in the same
        // class as the invalid key from the view.
        EXPECT_EQ(fromRecord.rank, fromView.rank);
    }

    // A group field of a date type sorts by its date too, as the records view keys it.
    const auto day = field(QStringLiteral("date"));
    const auto grouped = QVFormQueries::sortDescriptorsWithKeyFormat(
        *form, QVFormQueries::RecordKeyFormat, nullptr, nullptr, nullptr, day, {}, {}, {}, {});
    ASSERT_EQ(grouped.size(), 1);
    EXPECT_EQ(grouped[0].keyPath, QStringLiteral("values.") + day->documentID() + ".date");
    EXPECT_EQ(grouped[0].comparison, QVSortComparison::Date);

    // These two dates are properties of the record itself, so their paths have no "values." prefix
    // and a record without any values still has them.
    for (const char* type : {"date_created", "date_modified"}) {
        const auto f = field(QString::fromLatin1(type));
        const auto d = QVFormQueries::sortDescriptorsWithKeyFormat(
            *form, QVFormQueries::RecordKeyFormat, f, nullptr, nullptr, nullptr, {}, {}, {}, {});
        // QByteArray makes this a comparison of contents; two plain char pointers would be
        // compared by address.
        EXPECT_EQ(d[0].keyPath, type == QByteArray("date_created") ? QStringLiteral("dateCreated")
                                                                   : QStringLiteral("dateModified"));
        const auto r = record({});
        EXPECT_EQ(r->valueForKeyPath(d[0].keyPath).toString(),
                  stored(r->documentID()).value(d[0].keyPath).toString());
    }
}

// One total order whatever the input order: numbers (texts that read as numbers included)
// before texts before lists and dictionaries, empty values last in both directions, ties by
// identifier.
TEST_F(SortOrderTest, EveryPermutationSortsToTheSameOrder)
{
    const QString fieldID = QStringLiteral("fld-x");
    // The index becomes the identifier: r0 is 10, r1 "9", r2 "abc", r3 "item 10", r4 "item 9", r5
    // missing, r6 blank, r7 the list and r8 the dictionary.
    const QVariant values[] = {
        10,
        QStringLiteral("9"),
        QStringLiteral("abc"),
        QStringLiteral("item 10"),
        QStringLiteral("item 9"),
        QVariant(),
        QStringLiteral(" "),
        QVariantList{1, 2},
        QVariantMap{{"a", 1}},
    };
    QVariantList records;
    for (qsizetype i = 0; i < qsizetype(std::size(values)); ++i)
        records.append(dictionaryRecord(QStringLiteral("r%1").arg(i), fieldID, values[i]));
    // Equal values fall back to the identifier.
    records.append(dictionaryRecord(QStringLiteral("r0b"), fieldID, 10.0));

    const struct
    {
        // The comparison decides what "9" is. Under Numeric it counts as 9 and comes before 10
        // (r1, r0). Under Text it stays a text and follows the numbers (r0, r0b, r1).
        QVSortComparison comparison;
        bool ascending;
        // Descending reverses values and kinds, so the dictionary r8 leads, but not ties or empty
        // values: r0 stays before r0b, and r5 and r6 stay at the end.
        QStringList expected;
    } cases[] = {
        {QVSortComparison::Numeric, true,
         {"r1", "r0", "r0b", "r2", "r4", "r3", "r7", "r8", "r5", "r6"}},
        {QVSortComparison::Numeric, false,
         {"r8", "r7", "r3", "r4", "r2", "r0", "r0b", "r1", "r5", "r6"}},
        {QVSortComparison::Text, true,
         {"r0", "r0b", "r1", "r2", "r4", "r3", "r7", "r8", "r5", "r6"}},
        {QVSortComparison::Text, false,
         {"r8", "r7", "r3", "r4", "r2", "r1", "r0", "r0b", "r5", "r6"}},
    };
    for (const auto& c : cases) {
        const QList<QVSortDescriptor> descriptors{
            {QStringLiteral("values.") + fieldID, c.ascending, c.comparison}};
        std::vector<int> order(size_t(records.size()));
        // The indexes must start in ascending order, since next_permutation steps upward and
        // returns false once it wraps round; any other start would skip permutations.
        std::iota(order.begin(), order.end(), 0);
        int permutations = 0;
        // Every permutation of the first seven entries, the rest kept behind them.
        do {
            // Sorting happens in place, so each round needs a freshly built input.
            QVariantList input;
            for (int i : order)
                input.append(records[i]);
            QVRecordSorter::sortRecords(input, descriptors);
            // Stops at the first wrong order instead of reporting thousands; the count printed is
            // the number of permutations that had already passed.
            ASSERT_EQ(ids(input), c.expected)
                << int(c.comparison) << (c.ascending ? " asc" : " desc") << " after "
                << permutations << " permutations";
            ++permutations;
        } while (std::next_permutation(order.begin(), order.begin() + 7));
        // Seven entries have 7! = 5040 orders, which proves that the loop ran through them all.
        EXPECT_EQ(permutations, 5040);

        // The comparison is a strict weak order pairwise too, as std::sort requires.
        for (const QVariant& x : records)
            for (const QVariant& y : records) {
                const QVariant a = QVRecordSorter::valueForKeyPath(x, descriptors[0].keyPath);
                const QVariant b = QVRecordSorter::valueForKeyPath(y, descriptors[0].keyPath);
                // Swapping the arguments must flip the sign. A record is also paired with itself,
                // which forces that result to be 0.
                EXPECT_EQ(descriptors[0].compare(a, b), -descriptors[0].compare(b, a));
            }
    }
}

// The store's query applies the same order to rows of the records view, empty keys last even
// when descending; a number against a text in sort field 3 reads the text as a number.
TEST_F(SortOrderTest, QueryRowsFollowTheSameOrder)
{
    const auto name = field(QStringLiteral("text"));
    const auto amount = field(QStringLiteral("number"));
    setFormField("sortField1", name);
    setFormField("sortField3", amount);
    const auto a = record({{name->documentID(), "same"}, {amount->documentID(), 10}});
    // The amount is stored as a text, but the numeric comparison reads it as 9 and so places it
    // before the 10 of the record above.
    const auto b = record({{name->documentID(), "same"}, {amount->documentID(), "9"}});
    // Without an amount this record must come last among the three named "same", in either
    // direction of sort field 3.
    const auto c = record({{name->documentID(), "same"}});
    const auto d = record({{name->documentID(), "item 10"}, {amount->documentID(), 1}});
    const auto e = record({{name->documentID(), "item 9"}, {amount->documentID(), 1}});

    // Returns the order in which the store gives the rows for two directions, and checks on the
    // way that sortRows agrees with it.
    const auto rowIDs = [&](const QString& direction1, const QString& direction3) {
        const auto descriptors = QVFormQueries::sortDescriptorsWithKeyFormat(
            *form, 0, name, nullptr, amount, nullptr, {}, direction1, {}, direction3);
        auto query = form->recordsQuery();
        query->setMapOnly(true);
        QList<docstore::SortDescriptor> queryDescriptors;
        for (const auto& descriptor : descriptors)
            queryDescriptors.append(descriptor.queryDescriptor());
        query->setSortDescriptors(queryDescriptors);
        QList<QString> result;
        // A failed run becomes an empty list, which then fails the caller's comparison instead of
        // being dereferenced.
        for (const auto& row : query->run().value_or(QList<docstore::QueryRow>()))
            result.append(row.documentID);
        // The sorter of rows gives the same order.
        auto rows = query->run().value_or(QList<docstore::QueryRow>());
        // The rows come from the same sorted query, so sortRows has to keep their order, ties
        // included.
        QVRecordSorter::sortRows(rows, descriptors);
        QList<QString> sorted;
        for (const auto& row : rows)
            sorted.append(row.documentID);
        EXPECT_EQ(sorted, result);
        return result;
    };
    // "item 9" precedes "item 10" because digit runs compare by value, and both precede "same".
    // The three equal names are then split by amount: 9, 10, missing.
    EXPECT_EQ(rowIDs("asc", "asc"), (QList<QString>{e->documentID(), d->documentID(),
                                                    b->documentID(), a->documentID(),
                                                    c->documentID()}));
    // Only the records with amounts 10 and 9 change places; the one without an amount stays last.
    EXPECT_EQ(rowIDs("asc", "desc"), (QList<QString>{e->documentID(), d->documentID(),
                                                     a->documentID(), b->documentID(),
                                                     c->documentID()}));

    // Record objects, by their own key paths.
    QVRecordSorter::RecordList records{c, a, d, b, e};
    // The directions now come from the form. None was set on it here, and the expected result is
    // the ascending order.
    QVRecordSorter::sortRecords(records, QVFormQueries::sortDescriptorsForForm(*form, 1));
    EXPECT_EQ(records, (QVRecordSorter::RecordList{e, d, b, a, c}));
}

TEST_F(SortOrderTest, FilesOrderByTheirFirstFileName)
{
    const auto files = field(QStringLiteral("file"));
    setFormField("sortField1", files);
    const auto file = [](const char* name) { return QVariantMap{{"filename", name}}; };
    const auto none = record({});
    // Its second file, "a.pdf", would put this record first if it counted. Only "b 10.pdf" does,
    // and that follows "b 9.pdf" because 10 is greater than 9.
    const auto b = record({{files->documentID(), QVariantList{file("b 10.pdf"), file("a.pdf")}}});
    const auto a = record({{files->documentID(), QVariantList{file("b 9.pdf")}}});
    // An empty file list has to sort like no value at all, so this record ties with the one above
    // that has none.
    const auto empty = record({{files->documentID(), QVariantList{}}});
    const QVRecordSorter::RecordList expected{a, b, none, empty};
    // The test does not choose the identifiers, so the order of the tied pair is worked out from
    // them at run time.
    const QVRecordSorter::RecordList expectedIDs = [&] {
        // Records without files tie, and then go by identifier.
        auto list = expected;
        if (none->documentID() > empty->documentID())
            std::swap(list[2], list[3]);
        return list;
    }();

    QVRecordSorter::RecordList records{none, b, empty, a};
    QVRecordSorter::sortRecords(records, QVFormQueries::sortDescriptorsForForm(*form, 1));
    EXPECT_EQ(records, expectedIDs);

    auto query = form->recordsQuery();
    query->setMapOnly(true);
    auto rows = query->run().value_or(QList<docstore::QueryRow>());
    // The same order must come out of the row keys, where the file name has already been extracted
    // by the view.
    QVRecordSorter::sortRows(rows, QVFormQueries::sortDescriptorsForForm(*form, 0));
    QStringList rowIDs;
    for (const auto& row : rows)
        rowIDs.append(row.documentID);
    QStringList expectedRowIDs;
    for (const auto& r : expectedIDs)
        expectedRowIDs.append(r->documentID());
    EXPECT_EQ(rowIDs, expectedRowIDs);

    const auto photos = QVFormQueries::photosSortDescriptorWithKey(QStringLiteral("p"), true);
    // A photo entry may be a dictionary with a file name or a bare text; both are read as names,
    // and "x2" precedes "x10" by number.
    EXPECT_LT(photos.compare(QVariantList{QVariantMap{{"filename", "x2"}}}, QVariantList{"x10"}), 0);
    // An empty photo list sorts after a real name, and a single text outside a list is accepted as
    // one.
    EXPECT_GT(photos.compare(QVariantList{}, QStringLiteral("x")), 0);
}

TEST_F(SortOrderTest, StoredDatesOrderByTimeBeforeOtherTexts)
{
    // compare() is given the values directly, so the key path plays no part in these checks.
    const QVSortDescriptor up{QStringLiteral("d"), true, QVSortComparison::Date};
    const QVSortDescriptor down{QStringLiteral("d"), false, QVSortComparison::Date};
    // The two dates are one millisecond apart across a year's end, so the order must hold down to
    // the smallest stored unit.
    const QString early = QStringLiteral("2025-12-31T23:59:59.999Z");
    const QString late = QStringLiteral("2026-01-01T00:00:00.000Z");
    EXPECT_LT(up.compare(early, late), 0);
    EXPECT_GT(down.compare(early, late), 0);
    // A text that is no date follows the dates, and the next check puts an empty value after even
    // that text.
    EXPECT_LT(up.compare(late, QStringLiteral("soon")), 0);
    EXPECT_LT(up.compare(QStringLiteral("soon"), QVariant()), 0);
    // Descending order turns the dates round but still leaves the empty value last.
    EXPECT_LT(down.compare(early, QVariant()), 0);
    // Prepared (sorting) and single comparisons agree.
    EXPECT_EQ(QVSortValue::compare(QVSortValue::make(late, QVSortComparison::Date),
                                   QVSortValue::make(QStringLiteral("soon"), QVSortComparison::Date)),
              -1);
}
