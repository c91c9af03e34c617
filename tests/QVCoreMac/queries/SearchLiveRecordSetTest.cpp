// A saved search's list is kept up to date record by record as the database changes; after
// every kind of change it must equal the list a full build gives.

#include "QueriesFixture.h"

#include "model/QVSearch.h"
#include "utilities/IcuSupport.h"
#include "utilities/QVUserDefaults.h"

#include "docstore/View.h"

#include <QtCore/QDateTime>
#include <QtCore/QUrl>

#include <functional>

namespace {

using P = QVPredicate;

// Everything a list publishes, as text: entries (titles "[…]", summaries "{…}", sections
// "(…)", records "id@section/row"), titles, side index, count and the lookup's identifiers.
QStringList snapshot(QVSearch& search)
{
    // Held in a std::function because it calls itself: a section is a list whose members may be
    // any other kind of entry.
    std::function<QString(const QVariant&)> describe = [&](const QVariant& entry) -> QString {
        if (entry.typeId() == QMetaType::QString)
            return u'[' + entry.toString() + u']';
        if (entry.typeId() == QMetaType::QVariantMap) {
            QStringList parts;
            const QVariantMap map = entry.toMap();
            // A QVariantMap walks its keys in sorted order, so equal summaries give equal text.
            for (auto it = map.cbegin(); it != map.cend(); ++it)
                parts.append(it.key() + u'=' + it.value().toString());
            return u'{' + parts.join(u',') + u'}';
        }
        if (entry.typeId() == QMetaType::QVariantList) {
            QStringList parts;
            for (const QVariant& member : entry.toList())
                parts.append(describe(member));
            return u'(' + parts.join(u' ') + u')';
        }
        const auto record =
            std::dynamic_pointer_cast<QVFormEntry>(entry.value<docstore::ModelPtr>());
        // An entry of no expected kind becomes "?", so it shows up as a difference in the
        // comparison instead of a null dereference.
        if (!record)
            return QStringLiteral("?");
        return QStringLiteral("%1@%2/%3")
            .arg(record->documentID().right(6))
            .arg(record->sectionNumber())
            .arg(record->rowNumber());
    };
    QStringList out;
    // A list that was dropped reads here like an empty one, which is why expectSameAsRebuilt
    // checks records() first.
    for (const QVariant& entry : search.records().value_or(QVariantList()))
        out.append(describe(entry));
    QStringList all;
    for (const QVariant& entry : search.recordsWithoutSections())
        all.append(describe(entry));
    QStringList numbers;
    for (const QVariant& number : search.recordSectionSideIndexSectionNumbers())
        numbers.append(number.toString());
    // Sorted, so that only which identifiers the lookup holds counts, not the order it gives them
    // in.
    QStringList lookup = search.foundRecordsByIDLookup().keys();
    lookup.sort();
    out << QStringLiteral("all:") + all.join(u' ')
        << QStringLiteral("titles:") + search.recordSectionTitles().join(u',')
        << QStringLiteral("index:") + search.recordSectionSideIndexes().join(u',') + u'/' +
               numbers.join(u',')
        << QStringLiteral("count:%1").arg(search.recordCount())
        << QStringLiteral("lookup:") + lookup.join(u',');
    return out;
}

// One way of setting up a search; makeSearch turns it into predicate, sort, group and defaults.
// The suites fill it by position, so a new member belongs at the end, with a default.
struct Shape
{
    const char* name;
    // Also turns the first sort field to descending.
    bool grouped = false;
    bool hideSections = false;
    bool summaries = false;
    // When false, neither sort field is set.
    bool sorted = true;
    // When true a record must be due this month and have an amount above 2; otherwise either is
    // enough.
    bool dayRuleRequired = false;
    bool groupByAmount = false;
};

// Holds two searches with the same settings over the same records. The live one builds its list
// once and must then follow each change; the twin's list is thrown away and made again for each
// comparison.
class SearchLiveRecordSetTest : public QueriesFixture, public testing::WithParamInterface<Shape>
{
protected:
    void SetUp() override
    {
        QueriesFixture::SetUp();
        useDocumentDefaults();
        title = field("text", QStringLiteral("Title"));
        amount = field("number", QStringLiteral("Amount"));
        due = field("date", QStringLiteral("Due"));
        const char* july = "2026-07-02T04:00:00.000Z";
        // With the clock in July 2026, the "or" rules list all of these but Lime, whose amount is
        // 1 and date in March. The "and" rules also leave out Banana, due in January, and Cherry,
        // whose amount is 1. The records outside the list are there for later edits to bring in.
        for (const auto& [name, number, date] :
             std::initializer_list<std::tuple<const char*, int, const char*>>{
                 {"Apple", 5, july},
                 {"Apricot", 7, "2026-07-10T04:00:00.000Z"},
                 {"Banana", 5, "2026-01-10T05:00:00.000Z"},
                 {"Blueberry", 3, july},
                 {"Cherry", 1, july},
                 {"Date", 9, "2026-07-12T04:00:00.000Z"},
                 {"", 4, july},
                 {"Lime", 1, "2026-03-01T05:00:00.000Z"}})
            records.insert(QString::fromLatin1(name),
                           record({{title->documentID(), QString::fromLatin1(name)},
                                   {amount->documentID(), number},
                                   {due->documentID(), dated(date)}}));
        live = makeSearch();
        twin = makeSearch();
        save();
    }

    std::shared_ptr<QVSearch> makeSearch()
    {
        const Shape shape = GetParam();
        auto search = newModel<QVSearch>();
        search->setDocumentDefaults(defaults);
        form->addNewSearch(search);
        const P moreThanTwo = P::comparison("Amount", P::GreaterThan, 2);
        const P thisMonth = P::comparison("Due", P::InPeriod, "$thisMonth");
        search->setSearchPredicate(shape.dayRuleRequired
                                       ? P::andPredicate({thisMonth, moreThanTwo})
                                       : P::orPredicate({moreThanTwo, thisMonth}));
        search->setToOne(QStringLiteral("sortField1"), shape.sorted ? title : nullptr);
        search->setValueForKey(QStringLiteral("sortField1Direction"),
                               shape.grouped ? QStringLiteral("desc") : QStringLiteral("asc"));
        if (shape.sorted)
            search->setToOne(QStringLiteral("sortField2"), amount);
        if (shape.groupByAmount)
            search->setToOne(QStringLiteral("groupField"), amount);
        // The total of the amounts is part of what the summaries show, so an edit of an amount has
        // to reach them even when no record moves.
        search->setValueForKey(QStringLiteral("calcField"), amount->documentID());
        search->setValueForKey(QStringLiteral("calcType"), QStringLiteral("total"));
        search->setGroupRecordsIntoSections(shape.grouped);
        // These defaults are keyed by the search's own identifier, so each of the two searches
        // needs its own.
        defaults->setBool(shape.hideSections,
                          QStringLiteral("hide-sections-") + search->documentID());
        defaults->setBool(shape.summaries,
                          QStringLiteral("show-group-summaries-") + search->documentID());
        return search;
    }

    // The name is the key the record was first stored under, and it stays the key after the title
    // is edited. It must already be in the map, since operator[] would add a null record for an
    // unknown one.
    void edit(const QString& name, const QString& fieldID, const QVariant& value)
    {
        auto& made = records[name];
        QVariantMap values = made->values();
        values.insert(fieldID, value);
        made->setValues(values);
        QVError error;
        ASSERT_TRUE(made->save(&error)) << error.description().toStdString();
    }

    // The live list as the search holds it, then the twin's list built from scratch.
    void expectSameAsRebuilt(const char* step)
    {
        // Looked at before anything could build the list again, since recordsGroupedBySection
        // would hide that it had been dropped.
        ASSERT_TRUE(live->records()) << step << ": the list was dropped instead of kept";
        const QStringList kept = snapshot(*live);
        twin->setRecords(std::nullopt);
        ASSERT_TRUE(twin->recordsGroupedBySection()) << step;
        EXPECT_EQ(kept, snapshot(*twin)) << GetParam().name << ", after " << step;
    }

    // Fixes "$thisMonth" to July 2026, whatever day the test runs on.
    IcuSupport::ManualClock clock{
        QDateTime::fromString("2026-07-15T14:30:00.000Z", Qt::ISODateWithMs)};
    std::shared_ptr<QVField> title, amount, due;
    QHash<QString, std::shared_ptr<QVFormEntry>> records;
    std::shared_ptr<QVSearch> live, twin;
};

// Makes one kind of change at a time and compares the two searches after each. The steps build on
// each other: later ones count on the titles, amounts and deletions left by earlier ones.
TEST_P(SearchLiveRecordSetTest, EachChangeLeavesTheListARebuildWouldGive)
{
    QVError error;
    ASSERT_TRUE(live->recordsGroupedBySection(std::nullopt, std::nullopt, &error))
        << error.description().toStdString();
    expectSameAsRebuilt("the first build");
    const auto view = db->existingView(live->recordsViewName());
    ASSERT_TRUE(view);
    // Taken after the first build, whose mapping is expected. If a later step queried this view,
    // it would map the changed records and the count would grow.
    const qlonglong mapped = view->mapCallCount();

    const auto add = [&](const char* name, int number) {
        records.insert(QString::fromLatin1(name),
                       record({{title->documentID(), QString::fromLatin1(name)},
                               {amount->documentID(), number},
                               {due->documentID(), dated("2026-07-03T04:00:00.000Z")}}));
    };
    // Joins existing sections under either grouping: Apple and Apricot share its letter, and the
    // untitled record its amount of 4.
    add("Avocado", 4);
    expectSameAsRebuilt("an insert into a section");
    // No title begins with K and no record has the amount 6, so both groupings need a new section.
    add("Kiwi", 6);
    expectSameAsRebuilt("an insert that opens a section");
    // The title keeps its place while the total rises by 3. Grouped by amount, the record moves
    // from 5 to 8.
    edit("Apple", amount->documentID(), 8);
    expectSameAsRebuilt("an edit in place");
    // Due in January, Banana was listed for its amount alone, so 1 takes it out. Under the "and"
    // rules it was never in and nothing may change.
    edit("Banana", amount->documentID(), 1);
    expectSameAsRebuilt("an edit that leaves the search");
    edit("Lime", amount->documentID(), 6);
    expectSameAsRebuilt("an edit that enters the search");
    edit("Cherry", due->documentID(), dated("2026-07-05T04:00:00.000Z"));
    // Under the "and" rules this is the edit that lets Cherry in, as 1 was too low; under the "or"
    // rules its July date already had it listed.
    edit("Cherry", amount->documentID(), 3);
    expectSameAsRebuilt("an edit that enters by its date");
    edit("Apricot", title->documentID(), QStringLiteral("Elderberry"));
    expectSameAsRebuilt("an edit that moves a record to another section");
    edit("Blueberry", title->documentID(), QStringLiteral("Blackberry"));
    expectSameAsRebuilt("an edit that moves a record within its section");
    // The only title with D and the only amount of 9, so its section has to go with it, along with
    // its title and side index entry. take() also removes it from the map, so no later step can
    // edit it.
    ASSERT_TRUE(records.take(QStringLiteral("Date"))->deleteFromDatabase(&error));
    expectSameAsRebuilt("a delete that empties a section");
    ASSERT_TRUE(records[QStringLiteral("Avocado")]->deleteFromDatabase(&error));
    expectSameAsRebuilt("a delete");

    // Several changes committed together.
    ASSERT_TRUE(db->inTransaction([&] {
        // 2 is not above 2: Kiwi leaves under the "and" rules but stays under the "or" rules for
        // its July date.
        edit("Kiwi", amount->documentID(), 2);
        edit("Apricot", title->documentID(), QStringLiteral("Fig"));
        add("Mango", 7);
        return true;
    }));
    expectSameAsRebuilt("a transaction of several changes");

    // Changes another connection to the file made.
    auto otherManager = manager->copy();
    // Writes through this connection bypass the models and the database object the live search
    // listens to.
    auto other = otherManager->databaseNamed(db->name());
    ASSERT_TRUE(other);
    {
        auto document = other->document(records[QStringLiteral("Apple")]->documentID());
        QVariantMap properties = document->properties();
        QVariantMap values = properties.value("values").toMap();
        values.insert(title->documentID(), QStringLiteral("Quince"));
        // Both maps are copies, so the changed values have to be put back into the properties
        // before they are written.
        properties.insert("values", values);
        ASSERT_TRUE(document->putProperties(properties, &error))
            << error.description().toStdString();
        ASSERT_TRUE(
            other->document(records[QStringLiteral("Lime")]->documentID())->deleteDocument(&error));
    }
    // The live search can learn of the other connection's commits only once this call has looked
    // for them.
    db->checkForExternalChanges();
    expectSameAsRebuilt("changes from another connection");

    // None of it read the records view again.
    EXPECT_EQ(view->mapCallCount(), mapped);
}

// Members left out of a shape keep their defaults. Tests are named by index because the shape
// names hold spaces and commas, which googletest does not accept in test names.
INSTANTIATE_TEST_SUITE_P(
    Shapes, SearchLiveRecordSetTest,
    testing::Values(Shape{"flat with summaries", false, false, true},
                    Shape{"grouped, descending", true}, Shape{"hidden sections", false, true, true},
                    Shape{"grouped, hidden sections", true, true},
                    Shape{"unsorted with a required period", false, false, false, false, true},
                    Shape{"grouped by a number", true, false, false, true, false, true},
                    Shape{"flat grouped by a number", false, false, true, true, false, true}),
    [](const testing::TestParamInfo<Shape>& info) { return std::to_string(info.index); });

// A type of its own, because a suite's shapes apply to all of its tests: this test runs with the
// single flat shape below and not with the seven above.
class SearchLiveRecordSetDropTest : public SearchLiveRecordSetTest
{
};

// What the list cannot follow record by record is dropped and built again when asked for.
TEST_P(SearchLiveRecordSetDropTest, LargeBatchesAndTermListsAreBuiltAgain)
{
    ASSERT_TRUE(live->recordsGroupedBySection());
    ASSERT_TRUE(db->inTransaction([&] {
        // Each of the 600 passes the amount rule, so one commit would add them all to the list.
        for (int i = 0; i < 600; ++i)
            record({{title->documentID(), QStringLiteral("Bulk %1").arg(i)},
                    {amount->documentID(), 3}});
        return true;
    }));
    EXPECT_FALSE(live->records());
    ASSERT_TRUE(live->recordsGroupedBySection());
    // -1 is a count no list can have, so a twin that fails to build fails the comparison.
    EXPECT_EQ(live->recordCount(), twin->recordsGroupedBySection() ? twin->recordCount() : -1);

    // A list set from elsewhere is left alone.
    live->setRecords(QVariantList{QStringLiteral("shown")});
    // Apple matches the rules, so a list still being followed would have changed here.
    edit("Apple", amount->documentID(), 6);
    EXPECT_EQ(live->records(), QVariantList{QStringLiteral("shown")});

    live->setSearchPredicate(std::nullopt);
    live->setSearchTerm(QStringLiteral("apple"));
    // Drops the list set by hand, so that the next call builds one from the term.
    live->setRecords(std::nullopt);
    ASSERT_TRUE(live->recordsGroupedBySection());
    EXPECT_EQ(live->recordCount(), 1);
    // Saving the search itself keeps its term list.
    live->setName(QStringLiteral("Apples"));
    save();
    EXPECT_TRUE(live->records());
    // With neither amount nor date, this record can be found by the term alone. The list is
    // dropped, not extended, and the next build counts both apples.
    record({{title->documentID(), QStringLiteral("Apple pie")}});
    EXPECT_FALSE(live->records());
    ASSERT_TRUE(live->recordsGroupedBySection());
    EXPECT_EQ(live->recordCount(), 2);
}

INSTANTIATE_TEST_SUITE_P(Flat, SearchLiveRecordSetDropTest,
                         testing::Values(Shape{"flat", false, false, true}));

} // namespace
