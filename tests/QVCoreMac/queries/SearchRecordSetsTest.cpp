/*
 * Checks the lists of records a QVSearch gives: in sections, flat, by calendar day, by map area
 * and for a search term. The fixture saves five records and one search sorted by title; the tests
 * then change rules, sort or display settings and list again. The search caches its list, so a new
 * rule shows only once the cache is cleared, which listed() does before it builds. A manual clock
 * decides what day rules such as $thisMonth select. Several tests run the same rules in two ways
 * and compare the lists, or count map calls to see how many records a build had to process.
 */
#include "QueriesFixture.h"

#include "model/QVSearch.h"
#include "utilities/IcuSupport.h"
#include "utilities/QVUserDefaults.h"

#include "docstore/SQLiteConnection.h"
#include "docstore/View.h"

#include <QtCore/QDateTime>
#include <QtCore/QUrl>

namespace {

using P = QVPredicate;

// Flattens a list into strings that a single comparison can check: a section title "A" becomes
// "[A]", a summary map becomes "{summary}", and a record becomes its stored value for fieldID. A
// record without that value gives an empty string, which is how the untitled record appears in the
// expected lists.
QStringList namesOf(const QVariantList& entries, const QString& fieldID)
{
    QStringList names;
    for (const QVariant& entry : entries) {
        if (entry.typeId() == QMetaType::QString) {
            names.append(QStringLiteral("[") + entry.toString() + u']');
        } else if (entry.typeId() == QMetaType::QVariantMap) {
            // Shows only that a summary stands at this place; a test that cares about its figures
            // has to read the map itself.
            names.append(QStringLiteral("{summary}"));
        } else if (auto record =
                       std::dynamic_pointer_cast<QVFormEntry>(entry.value<docstore::ModelPtr>())) {
            names.append(
                record->storedProperties().value("values").toMap().value(fieldID).toString());
        }
    }
    // An entry that is neither a string, a map nor a QVFormEntry has added nothing, so it shows up
    // as a missing name when lists are compared.
    return names;
}

// Amounts are 5, 7, 5, 1 and 2, and the due dates fall in July, June, January and July with one
// record undated, so a month rule and an amount rule each select a different set. Expected lists
// in the tests depend on these values, and changing one here changes them all over the file.
class SearchRecordSetsTest : public QueriesFixture
{
protected:
    void SetUp() override
    {
        // Has to run first: the form, the defaults and the helpers used below come from the base
        // fixture.
        QueriesFixture::SetUp();
        useDocumentDefaults();
        title = field("text", QStringLiteral("Title"));
        amount = field("number", QStringLiteral("Amount"));
        due = field("date", QStringLiteral("Due"));
        place = field("location", QStringLiteral("Place"));
        record({{title->documentID(), "Apple"},
                {amount->documentID(), 5},
                {due->documentID(), dated("2026-07-02T04:00:00.000Z")}});
        record({{title->documentID(), "Avocado"},
                {amount->documentID(), 7},
                {due->documentID(), dated("2026-06-20T04:00:00.000Z")},
                {place->documentID(), QVariantMap{{"lat", 40.7}, {"lon", -74.0}}}});
        record({{title->documentID(), "Banana"},
                {amount->documentID(), 5},
                {due->documentID(), dated("2026-01-10T05:00:00.000Z")},
                {place->documentID(), QVariantMap{{"lat", 48.8}, {"lon", 2.3}}}});
        record({{title->documentID(), "Cherry"},
                {amount->documentID(), 1},
                {due->documentID(), dated("2026-07-20T04:00:00.000Z")},
                {place->documentID(), QVariantMap{{"lat", 40.8}, {"lon", -73.9}}}});
        // Without title, due date or place, this record lands in the "#" section and matches no
        // period rule on Due.
        record({{amount->documentID(), 2}});

        search = newModel<QVSearch>();
        search->setDocumentDefaults(defaults);
        form->addNewSearch(search);
        search->setToOne(QStringLiteral("sortField1"), title);
        search->setValueForKey(QStringLiteral("sortField1Direction"), QStringLiteral("asc"));
        save();
    }

    // Clears the cached list and builds it again, so the result reflects the rules, settings and
    // clock of this moment. A failed build is reported with its error text and then gives an empty
    // list, which lets the calling test go on to its own comparison.
    QStringList listed()
    {
        search->setRecords(std::nullopt);
        QVError error;
        const auto records = search->recordsGroupedBySection(std::nullopt, std::nullopt, &error);
        EXPECT_TRUE(records) << error.description().toStdString();
        return namesOf(records.value_or(QVariantList()), title->documentID());
    }

    // Identifies how the search's index is defined: while the string stays equal, rows already
    // indexed can be used again.
    QString version() { return search->recordsViewSettings().version(); }

    // Being a member, the clock is set before SetUp() saves any record. Tests move it with set()
    // to change which records a period rule selects.
    IcuSupport::ManualClock clock{
        QDateTime::fromString("2026-07-15T14:30:00.000Z", Qt::ISODateWithMs)};
    std::shared_ptr<QVField> title, amount, due, place;
    std::shared_ptr<QVSearch> search;
};

// Period rules are decided when the list is built, not when the rule is set: one unchanged rule
// lists Apple and Cherry in July, and only Avocado once the clock stands in June.
TEST_F(SearchRecordSetsTest, ListsWhatTheRulesSelectWithDayRulesDecidedNow)
{
    // A record without a title sorts after the others.
    EXPECT_EQ(listed(), QStringList({"[A]", "Apple", "Avocado", "[B]", "Banana", "[C]", "Cherry",
                                     "[#]", ""}));
    // The list above has nine entries, but its four section titles are not counted.
    EXPECT_EQ(search->recordCount(), 5);

    // This month's records, or an amount of 5: the OR keeps both kinds of match.
    search->setSearchPredicate(P::orPredicate(
        {P::comparison("Due", P::InPeriod, "$thisMonth"), P::comparison("Amount", P::EqualTo, 5)}));
    // Apple passes both rules, Cherry only the month (its amount is 1) and Banana only the amount
    // (it is due in January). Avocado, due in June with amount 7, passes neither.
    EXPECT_EQ(listed(), QStringList({"[A]", "Apple", "[B]", "Banana", "[C]", "Cherry"}));
    EXPECT_EQ(search->recordCount(), 3);
    EXPECT_EQ(search->recordsWithoutSections().size(), 3);
    EXPECT_EQ(search->foundRecordsByIDLookup().size(), 3);

    // Period rules alone: the count is what is listed, not what the index holds.
    search->setSearchPredicate(P::andPredicate({P::comparison("Due", P::InPeriod, "$thisMonth")}));
    EXPECT_EQ(listed(), QStringList({"[A]", "Apple", "[C]", "Cherry"}));
    EXPECT_EQ(search->recordCount(), 2);
    // Only the clock changes here; the rule stays as set, so a list still tied to July would show
    // Apple and Cherry.
    clock.set(QDateTime::fromString("2026-06-15T14:30:00.000Z", Qt::ISODateWithMs));
    EXPECT_EQ(listed(), QStringList({"[A]", "Avocado"}));

    // The cached list is returned until it is cleared.
    search->setSearchPredicate(std::nullopt);
    // These two entries are "[A]" and "Avocado" from the June list. This call skips listed(),
    // which would clear the cache and give all nine entries now that no rule is left.
    EXPECT_EQ(search->recordsGroupedBySection()->size(), 2);
}

// Listing reads no record: each is read when first asked, with its neighbours, and then holds
// what is stored.
TEST_F(SearchRecordSetsTest, ListedRecordsAreReadOnFirstUse)
{
    search->setRecords(std::nullopt);
    ASSERT_TRUE(search->recordsGroupedBySection());
    QList<std::shared_ptr<QVFormEntry>> models;
    for (const QVariant& entry : search->recordsWithoutSections())
        models.append(std::dynamic_pointer_cast<QVFormEntry>(entry.value<docstore::ModelPtr>()));
    ASSERT_EQ(models.size(), 5);
    // This check has to come before any value is read, since reading one record also loads others
    // near it.
    for (const auto& model : models) {
        ASSERT_TRUE(model);
        EXPECT_TRUE(model->isFault()) << model->documentID().toStdString();
    }
    // Asking for a value loads the first record, and its neighbours with it; the last of the five
    // is among them.
    EXPECT_EQ(models.first()->valueForField(title).toString(), "Apple");
    EXPECT_FALSE(models.last()->isFault()) << "read with the first";
    // Loading stored values must not mark the record as changed, or merely showing a list would
    // lead to needless saves.
    EXPECT_FALSE(models.first()->needsSave());
}

// A period every listed record must pass lets the list read only that period's rows of the
// index; the list must be the one the same rules give when they cannot be narrowed (wrapped in
// an OR), dates of another shape included, sorted or not.
TEST_F(SearchRecordSetsTest, NarrowingToThePeriodListsTheSameRecords)
{
    // The added records put dates of several shapes around the start of July, which here is 04:00
    // UTC on the 1st. "First of July" falls exactly on it and belongs to the month; "Last of June"
    // is one millisecond earlier and does not.
    record({{title->documentID(), "Date only"}, {amount->documentID(), 3},
            {due->documentID(), dated("2026-07-05")}});
    record({{title->documentID(), "No millis"}, {amount->documentID(), 3},
            {due->documentID(), dated("2026-07-03T04:00:00Z")}});
    record({{title->documentID(), "Number"}, {amount->documentID(), 3},
            {due->documentID(), QVariantMap{{"date", 20260704}}}});
    record({{title->documentID(), "Last of June"}, {amount->documentID(), 3},
            {due->documentID(), dated("2026-07-01T03:59:59.999Z")}});
    record({{title->documentID(), "First of July"}, {amount->documentID(), 3},
            {due->documentID(), dated("2026-07-01T04:00:00.000Z")}});
    save();
    // Every record has an amount of at least 1, so this rule removes none. It is there so that the
    // period is one of two rules, and the period alone decides the result.
    const P amountRule = P::comparison("Amount", P::GreaterThanOrEqualTo, 1);
    for (const char* period : {"$thisMonth", "$getoday", "$letoday"}) {
        const P narrowed =
            P::andPredicate({P::comparison("Due", P::InPeriod, period), amountRule});
        for (const bool sorted : {true, false}) {
            // Without a sort field the rows come in another order, so narrowing is tried on both
            // kinds of index.
            search->setToOne(QStringLiteral("sortField1"), sorted ? title : nullptr);
            search->setSearchPredicate(narrowed);
            const QStringList fast = listed();
            // An OR around a single rule means the same as the rule itself but cannot be narrowed,
            // which makes it the reference list.
            search->setSearchPredicate(P::orPredicate({narrowed}));
            EXPECT_EQ(listed(), fast) << period << (sorted ? " sorted" : " unsorted");
            // Two empty lists would be equal too, so the comparison proves something only if the
            // period selects at least one record.
            EXPECT_FALSE(fast.isEmpty()) << period;
        }
    }
    // The loop ends with the sort field removed; the sections expected below need it back.
    search->setToOne(QStringLiteral("sortField1"), title);
    search->setSearchPredicate(
        P::andPredicate({P::comparison("Due", P::InPeriod, "$thisMonth"), amountRule}));
    // "Number", whose date is stored as the number 20260704, is not listed, while the date without
    // a time and the one without milliseconds are.
    EXPECT_EQ(listed(), QStringList({"[A]", "Apple", "[C]", "Cherry", "[D]", "Date only", "[F]",
                                     "First of July", "[N]", "No millis"}));
}

// Rules every record must pass are first tried on the records' stored text, so records they
// leave out are never decoded; what is listed must be what the same rules list when they
// cannot be tried so (wrapped in an OR), whatever the stored values look like.
TEST_F(SearchRecordSetsTest, RulesTriedOnStoredTextListTheSameRecords)
{
    const auto check = field("check_mark", QStringLiteral("Done"));
    const auto gone = field("text", QStringLiteral("Gone"));
    const QString t = title->documentID(), a = amount->documentID(), c = check->documentID();
    // These twelve records hold values that are easy to misjudge in text form: quotes and a
    // backslash, accents, numbers stored as strings, booleans in a number field, stored nulls,
    // blanks only, and a map or list where a plain value is expected.
    record({{t, QStringLiteral("R\u00c9D \"quoted\" \\ red")}, {a, 150}, {c, true}});
    record({{t, QStringLiteral("Réd wine")}, {a, 150.0}, {c, false}});
    record({{t, QStringLiteral("red")}, {a, QStringLiteral("150")}});
    // 899.9999999 lies just under the limit of the "less than 900" rule, so a comparison that
    // rounds would wrongly leave it out.
    record({{t, 42}, {a, 899.9999999}, {c, 1}});
    record({{t, QVariant::fromValue(nullptr)}, {a, QVariant::fromValue(nullptr)}});
    record({{t, QStringLiteral("  ")}, {a, true}, {c, QStringLiteral("yes")}});
    record({{t, QVariantMap{{"x", "red"}}}, {a, QVariantList{150}}});
    record({{t, QStringLiteral("bored red")}, {a, 100}, {gone->documentID(), "red"}});
    record({{t, QStringLiteral("minus")}, {a, -150.5}});
    record({{t, QStringLiteral("huge")}, {a, 1e300}});
    record({{t, QStringLiteral("tiny")}, {a, 1e-300}});
    // This integer is 2^53 + 1, which a double cannot hold; converted, it becomes
    // 9007199254740992, the very number one of the rules asks for. Both ways of testing the rule
    // have to treat it alike.
    record({{t, QStringLiteral("past 2^53")}, {a, qlonglong(9007199254740993)}});
    save();
    // The expected lists are not written out: each rule is compared with its own OR form, so a
    // rule can be added here without working out its matches.
    const P rules[] = {
        P::comparison("Title", P::Contains, "red"),
        P::comparison("Title", P::Contains, "\"red\""),
        P::comparison("Title", P::Contains, "wine OR quoted"),
        P::comparison("Title", P::EqualTo, "red"),
        P::comparison("Title", P::BeginsWith, "r"),
        P::comparison("Title", P::NotEqualTo, "red"),
        P::comparison("Title", P::IsEmpty, QVariant()),
        P::comparison("Title", P::IsNotEmpty, QVariant()),
        P::comparison("Amount", P::GreaterThanOrEqualTo, 100),
        P::comparison("Amount", P::LessThan, 900),
        P::comparison("Amount", P::EqualTo, "150"),
        P::comparison("Amount", P::IsEmpty, QVariant()),
        P::comparison("Amount", P::GreaterThan, -200),
        P::comparison("Amount", P::LessThanOrEqualTo, "0.5"),
        P::comparison("Amount", P::NotEqualTo, 150),
        P::comparison("Amount", P::EqualTo, 1e300),
        P::comparison("Amount", P::EqualTo, 9007199254740992.0),
        P::comparison("Amount", P::GreaterThan, "not a number"),
        P::comparison("Done", P::EqualTo, false),
        P::comparison("Done", P::EqualTo, true),
        P::comparison("Gone", P::Contains, "red"),
    };
    // The records each build decoded and mapped.
    qlonglong mapped = 0;
    // Takes the count before and after the build, so mapped holds only what this one build
    // processed. The view is looked up on each call because the search's rules have changed since
    // the last.
    const auto list = [&] {
        const auto view = db->view(search->recordsViewName());
        const qlonglong before = view->mapCallCount();
        const QStringList names = listed();
        mapped = view->mapCallCount() - before;
        return names;
    };
    // Each of the 21 rules is joined with two others in turn, one on a number and one on a text,
    // giving 42 pairs.
    for (const P& rule : rules) {
        for (const P& other : {P::comparison("Amount", P::GreaterThan, 1),
                               P::comparison("Title", P::IsNotEmpty, QVariant())}) {
            const P both = P::andPredicate({rule, other});
            search->setSearchPredicate(P::orPredicate({both}));
            const QStringList decoded = list();
            // Kept aside because the next list() call overwrites mapped.
            const qlonglong all = mapped;
            search->setSearchPredicate(both);
            EXPECT_EQ(list(), decoded) << rule.description().toStdString();
            // Trying rules on the stored text may save work but must never add any.
            EXPECT_LE(mapped, all);
        }
    }
    // Records a text rule leaves out are not even decoded.
    search->setSearchPredicate(P::comparison("Title", P::Contains, "wine"));
    // "wine" occurs in one of the seventeen titles, so a single record is left to decode.
    EXPECT_EQ(list(), QStringList({"[R]", "Réd wine"}));
    EXPECT_EQ(mapped, 1);
}

// Amounts above 1 leave out Cherry, so the test works with Banana, Avocado, Apple and the untitled
// record. It follows them through the flat list with summaries, the grouped form and a list
// without a sort field.
TEST_F(SearchRecordSetsTest, ShapesNumbersSummariesAndHiddenSections)
{
    search->setSearchPredicate(P::comparison("Amount", P::GreaterThan, 1));
    search->setValueForKey(QStringLiteral("calcField"), amount->documentID());
    search->setValueForKey(QStringLiteral("calcType"), QStringLiteral("total"));
    search->setValueForKey(QStringLiteral("sortField1Direction"), QStringLiteral("desc"));
    // Display settings are stored under a key that ends in the search's ID, so they apply to this
    // search alone.
    defaults->setBool(true, QStringLiteral("show-group-summaries-") + search->documentID());
    // Turning the direction round reverses the letters and the records within them, yet the
    // untitled record stays last, as it does in ascending order.
    EXPECT_EQ(listed(), QStringList({"[B]", "Banana", "{summary}", "[A]", "Avocado", "Apple",
                                     "{summary}", "[#]", "", "{summary}"}));
    const QVariantList flat = *search->records();
    // Index 6 is the summary that closes section A: title, Banana and summary take 0 to 2, then
    // "[A]", Avocado and Apple take 3 to 5. The total is 7 + 5 = 12.
    EXPECT_EQ(flat[6].toMap().value("calc").toString(), QStringLiteral("12"));
    EXPECT_EQ(search->recordSectionTitles(), QStringList({"B", "A", "#"}));
    // Row numbers are positions within each section.
    qint64 expected[][2] = {{0, 0}, {1, 0}, {1, 1}, {2, 0}};
    // Section titles and summaries take no row number: Apple stands at index 5 of the flat list
    // but is row 1 of section 1.
    const QVariantList all = search->recordsWithoutSections();
    ASSERT_EQ(all.size(), 4);
    for (int i = 0; i < 4; ++i) {
        const auto entry =
            std::dynamic_pointer_cast<QVFormEntry>(all[i].value<docstore::ModelPtr>());
        EXPECT_EQ(entry->sectionNumber(), expected[i][0]) << i;
        EXPECT_EQ(entry->rowNumber(), expected[i][1]) << i;
    }

    // Grouped for the photo view, with sections hidden: one section of every record.
    search->setGroupRecordsIntoSections(true);
    defaults->setBool(true, QStringLiteral("hide-sections-") + search->documentID());
    // The list cached above still has the flat form, so it must go before the new settings can
    // show.
    search->setRecords(std::nullopt);
    const auto sections = search->recordsGroupedBySection();
    ASSERT_TRUE(sections);
    ASSERT_EQ(sections->size(), 1);
    // In this mode an entry is itself a list of records, not a title or a record in one flat list.
    EXPECT_EQ(sections->first().toList().size(), 4);
    EXPECT_EQ(search->recordCount(), 4);

    // A search that has neither sort nor group field still lists its records.
    search->setGroupRecordsIntoSections(false);
    search->setValueForKey(QStringLiteral("sortField1"), QVariant());
    // Four entries are the four records alone, with neither titles nor summaries among them.
    EXPECT_EQ(listed().size(), 4);
}

// The version must change with whatever alters the index's rows or their order, and with nothing
// else. If it missed a change, old rows would be listed; if it changed needlessly, every record
// would be mapped again.
TEST_F(SearchRecordSetsTest, VersionFollowsRulesKeysAndFieldsAndTheIndexIsReused)
{
    const QString first = version();
    search->setValueForKey(QStringLiteral("calcType"), QStringLiteral("avg"));
    // The kind of calculation affects only the summaries, not the indexed rows.
    EXPECT_EQ(version(), first);
    // The index holds its rows in list order: another direction is another index.
    search->setValueForKey(QStringLiteral("sortField1Direction"), QStringLiteral("desc"));
    const QString initial = version();
    EXPECT_NE(initial, first);

    search->setSearchPredicate(P::comparison("Amount", P::EqualTo, 5));
    const QString withRule = version();
    EXPECT_NE(withRule, initial);
    amount->setName(QStringLiteral("Total"));
    const QString renamed = version();
    EXPECT_NE(renamed, withRule);
    search->setToOne(QStringLiteral("sortField2"), amount);
    EXPECT_NE(version(), renamed);
    search->setToOne(QStringLiteral("sortField2"), nullptr);
    // Taking the second sort field away gives back the earlier version, so the version depends on
    // the present settings and not on how they were reached.
    EXPECT_EQ(version(), renamed);
    {
        // Pins another locale and time zone for this block only; the expected versions outside it
        // belong to the fixture's own.
        qvtest::PinnedLocale german(QStringLiteral("de_DE"), QStringLiteral("Europe/Berlin"));
        EXPECT_NE(version(), renamed);
    }
    // The search is fetched again by its ID below, so its rule and direction have to be stored
    // first.
    save();
    listed();
    const auto view = db->existingView(search->recordsViewName());
    ASSERT_TRUE(view);
    const qlonglong mapped = view->mapCallCount();
    // Makes sure the index was really built; otherwise the equal counts at the end could both be
    // zero.
    EXPECT_GT(mapped, 0);

    // The next session's search object defines the same version: the index stays.
    const QString id = search->documentID();
    // Lets go of the search in both places that hold it here, the test's pointer and the form's
    // list, before fetching it anew.
    search.reset();
    form->setFormSearches(std::nullopt);
    search = factory->modelForDocumentID<QVSearch>(id);
    search->setDocumentDefaults(defaults);
    // The rule was set while the field was still called Amount, and it still selects the two
    // records with 5 after the rename.
    EXPECT_EQ(listed(), QStringList({"[B]", "Banana", "[A]", "Apple"}));
    EXPECT_EQ(view->mapCallCount(), mapped);
}

// Covers a search term: an index failure has to reach the caller without disturbing the cached
// list, and a match in a sub-record has to lead to its parent.
TEST_F(SearchRecordSetsTest, TermResultsListParentsOnceAndReportFailures)
{
    QVError error;
    search->setSearchTerm(QStringLiteral("ban"));
    // A failing full-text query is reported, and the lists on show stay.
    search->setRecords(QVariantList{QStringLiteral("shown")});
    // Makes any update of the full-text view's row abort, so bringing that index up to date fails.
    // As a temporary trigger it belongs to this connection and leaves the stored schema alone.
    ASSERT_TRUE(db->sql().exec("CREATE TEMP TRIGGER injected BEFORE UPDATE ON main.views WHEN "
                               "NEW.name = 'fullTextView' BEGIN SELECT RAISE(ABORT, 'injected "
                               "fault'); END"));
    EXPECT_FALSE(search->recordsForSearchTerm(QStringLiteral("ban"), &error));
    EXPECT_TRUE(error);
    EXPECT_EQ(search->records(), QVariantList{QStringLiteral("shown")});
    ASSERT_TRUE(db->sql().exec("DROP TRIGGER temp.injected"));
    // Removes the placeholder list, which would otherwise be returned from the cache instead of
    // the term's results.
    search->setRecords(std::nullopt);

    // A table sub-record of Banana matching the term too.
    QString bananaID;
    {
        // The first part of a row's key is the title, so Banana's ID can be read from the index
        // rows without loading a record.
        auto query = search->createRecordsViewForSearch();
        const auto rows = query->run();
        ASSERT_TRUE(rows);
        for (const auto& row : *rows)
            if (row.key.toList().value(0).toString() == u"Banana")
                bananaID = row.documentID;
    }
    ASSERT_FALSE(bananaID.isEmpty());
    ASSERT_TRUE(db->document(QStringLiteral("rec-0123456789abcdef0123456789abcdef"))
                    ->putProperties({{"type", "fld-table"},
                                     {"form", form->documentID()},
                                     {"parentRecord", bananaID},
                                     {"values", QVariantMap{{"fld-x", "banana bread"}}}}));

    const auto hits = search->recordsGroupedBySection(std::nullopt, std::nullopt, &error);
    ASSERT_TRUE(hits) << error.description().toStdString();
    // "ban" matches Banana's title and the sub-record's "banana bread", but both lead to the same
    // parent, which appears once.
    EXPECT_EQ(namesOf(*hits, title->documentID()), QStringList({"[B]", "Banana"}));
    EXPECT_EQ(search->recordCount(), 1);
    // A term matches from the start of a word: Banana contains "a" but is not found.
    EXPECT_EQ(namesOf(*search->recordsForSearchTerm(QStringLiteral("a")), title->documentID()),
              QStringList({"[A]", "Apple", "Avocado"}));
}

// Both lists have to apply the search's rules on top of their own limits; Cherry lies inside the
// date range and the map area but has amount 1.
TEST_F(SearchRecordSetsTest, CalendarAndMapHoldOnlyTheSearchsRecords)
{
    form->setToOne(QStringLiteral("arrangeByDateField"), due);
    search->setSearchPredicate(P::comparison("Amount", P::GreaterThan, 4));
    const auto days = search->recordsGroupedByDayForDateRange(
        QDateTime::fromString("2026-06-01T04:00:00.000Z", Qt::ISODateWithMs),
        QDateTime::fromString("2026-08-01T04:00:00.000Z", Qt::ISODateWithMs));
    ASSERT_TRUE(days);
    ASSERT_EQ(days->size(), 2);
    // Days are keyed by noon: the day that starts at 04:00 UTC has its key twelve hours later, at
    // 16:00. Banana matches the rule but is due in January, outside the range.
    EXPECT_EQ(days->firstKey(),
              QDateTime::fromString("2026-06-20T16:00:00.000Z", Qt::ISODateWithMs));
    EXPECT_EQ(namesOf(days->first(), title->documentID()), QStringList({"Avocado"}));
    EXPECT_EQ(namesOf(days->last(), title->documentID()), QStringList({"Apple"}));

    // Until the form names a location field there is no result at all, which differs from an empty
    // list.
    EXPECT_FALSE(search->recordsForArea(-75, 40, -73, 41));
    form->setToOne(QStringLiteral("arrangeByLocationField"), place);
    // The limits are given as west, south, east and north, longitude first. Avocado at latitude
    // 40.7, longitude -74.0 is inside; Banana at 48.8, 2.3 is not.
    const auto area = search->recordsForArea(-75, 40, -73, 41);
    ASSERT_TRUE(area);
    EXPECT_EQ(namesOf(*area, title->documentID()), QStringList({"Avocado"}));
}

} // namespace

// "AV" has to find Avocado despite its case, while "pple" has to find nothing, since it occurs in
// Apple but not at the start.
TEST_F(SearchRecordSetsTest, BeginsWithMatchesTheStartIgnoringCase)
{
    // A rule the rule editor does not offer, but stored and scripted rules may hold.
    const struct
    {
        const char* prefix;
        QStringList listed;
    } cases[] = {
        {"a", {"[A]", "Apple", "Avocado"}},
        {"AV", {"[A]", "Avocado"}},
        {"pple", {}},
    };
    for (const auto& c : cases) {
        search->setSearchPredicate(P::andPredicate(
            {P::comparison("Title", P::BeginsWith, c.prefix).withFieldID(title->documentID())}));
        EXPECT_EQ(listed(), c.listed) << c.prefix;
    }
}
