/*
 * Checks saved searches: the sort order they take from their form, their rules, their nesting in
 * folders, their transfer as dictionaries or drag data, and their deletion. The fixture builds one
 * form with a field of each kind that the rules need and stores it. Many tests then write a
 * search, drop the models and cached lists that still hold it, and read it again, since several
 * rules concern the difference between a new search and a loaded one. Wherever a folder's children
 * are changed through the child, the folder's cached list has to be cleared before it is used.
 */
#include "ModelFixture.h"
#include "model/QVSearch.h"

#include "docstore/SQLiteConnection.h"
#include "docstore/View.h"
#include "foundation/PropertyList.h"

#include <QtCore/QMimeData>

#include <functional>
#include <memory>

namespace {

using P = QVPredicate;

// The field names given here are what the rules in the tests refer to, so renaming one breaks the
// rules that look it up by name.
class SearchModelTest : public ModelFixture
{
protected:
    void SetUp() override
    {
        ModelFixture::SetUp();
        form = newModel<QVForm>();
        amount = addField(form, QStringLiteral("number"), QStringLiteral("Amount"));
        title = addField(form, QStringLiteral("text"), QStringLiteral("Title"));
        due = addField(form, QStringLiteral("date"), QStringLiteral("Due"));
        done = addField(form, QStringLiteral("check_mark"), QStringLiteral("Done"));
        starts = addField(form, QStringLiteral("time"), QStringLiteral("Starts"));
        // Two sort fields and a group field are set, and the third sort field is left out on
        // purpose, so that a new search can be checked for both what it takes over and what it
        // must not invent.
        form->setToOne(QStringLiteral("sortField1"), title);
        form->setToOne(QStringLiteral("sortField2"), amount);
        form->setToOne(QStringLiteral("groupField"), due);
        form->setValueForKey(QStringLiteral("sortField1Direction"), QStringLiteral("desc"));
        form->setValueForKey(QStringLiteral("groupFieldDirection"), QStringLiteral("desc"));
        save();
    }

    void save()
    {
        QVError error;
        ASSERT_TRUE(QVBaseModel::saveAllModelsInDatabase(db, &error))
            << error.description().toStdString();
    }

    // The folder flag and the name are set before the search joins the form. Joining is also the
    // moment when it takes over the form's sort and group fields.
    std::shared_ptr<QVSearch> newSearch(const QString& name, bool folder = false)
    {
        auto search = newModel<QVSearch>();
        search->setIsFolder(folder);
        search->setName(name);
        form->addNewSearch(search);
        return search;
    }

    // The search as the next session reads it: a fresh model of the stored document.
    std::shared_ptr<QVSearch> reloaded(std::shared_ptr<QVSearch>& search)
    {
        // The ID is read first because the next line gives up the caller's own pointer, which is
        // why it is passed by reference. The form's list holds the search as well and has to be
        // cleared too; otherwise the factory could hand back the living model and nothing would be
        // read from the store.
        const QString id = search->documentID();
        search.reset();
        form->setFormSearches(std::nullopt);
        auto loaded = factory->modelForDocumentID<QVSearch>(id);
        EXPECT_TRUE(loaded);
        return loaded;
    }

    // A member, not a local variable, so the locale and time zone stay fixed from before SetUp()
    // until the test has ended.
    qvtest::PinnedLocale pinned;
    std::shared_ptr<QVForm> form;
    std::shared_ptr<QVField> amount, title, due, done, starts;
};

TEST_F(SearchModelTest, NewSearchesTakeTheFormsOrderAndLoadedOnesStayAsStored)
{
    auto search = newModel<QVSearch>();
    EXPECT_EQ(search->name(), QStringLiteral("New Search"));
    form->addNewSearch(search);
    const QVariantMap stored = search->storedProperties();
    EXPECT_EQ(stored.value("sortField1").toString(), title->documentID());
    EXPECT_EQ(stored.value("sortField2").toString(), amount->documentID());
    EXPECT_EQ(stored.value("groupField").toString(), due->documentID());
    EXPECT_EQ(stored.value("sortField1Direction").toString(), QStringLiteral("desc"));
    EXPECT_EQ(stored.value("groupFieldDirection").toString(), QStringLiteral("desc"));
    EXPECT_FALSE(stored.contains("sortField3"));

    // The user clears the first sort field; reading the search again neither brings it back
    // nor makes the search a changed model.
    search->setValueForKey(QStringLiteral("sortField1"), QVariant());
    save();
    auto loaded = reloaded(search);
    ASSERT_TRUE(loaded);
    // Attaching a loaded search to its form must not copy the form's order a second time. The
    // checks below would then find the cleared field again, and a search needing a save merely
    // because it was opened.
    loaded->setForm(form);
    EXPECT_FALSE(loaded->needsSave());
    EXPECT_FALSE(loaded->storedProperties().contains("sortField1"));
    EXPECT_EQ(loaded->name(), QStringLiteral("New Search"));
}

TEST_F(SearchModelTest, RulesKeepTheirFieldThroughRenamesAndUnknownRulesSurvive)
{
    auto search = newSearch(QStringLiteral("Big"));
    // One rule names a field of the form and the other a field that doesn't exist, so one can be
    // tied to a field ID and the other can only keep its name.
    search->setSearchPredicate(P::orPredicate({
        P::comparison(QStringLiteral("Amount"), P::GreaterThan, 10),
        P::comparison(QStringLiteral("Gone"), P::IsEmpty),
    }));
    save();
    // The stored rule still dates from before the rename. It has to find the field by its ID and
    // then report the new name, "Total".
    amount->setName(QStringLiteral("Total"));
    save();

    auto loaded = reloaded(search);
    loaded->setForm(form);
    const auto rules = loaded->searchPredicate();
    ASSERT_TRUE(rules);
    ASSERT_EQ(rules->subpredicates().size(), 2);
    EXPECT_EQ(rules->compoundPredicateType(), P::OrPredicateType);
    EXPECT_EQ(rules->subpredicates()[0].fieldID(), amount->documentID());
    EXPECT_EQ(rules->subpredicates()[0].fieldName(), QStringLiteral("Total"));
    EXPECT_EQ(rules->subpredicates()[1].fieldName(), QStringLiteral("Gone"));
    // The readable form of a rule with an unknown field has its name and no operator text, because
    // the wording depends on the kind of field.
    EXPECT_EQ(
        loaded->itemsFromSearchPredicate(),
        QVariantList({QVariantMap{{"fieldName", "Total"}, {"operatorValue", "is greater than 10"}},
                      QVariantMap{{"fieldName", "Gone"}}}));
    // Showing the new name happens in memory only; bringing the rules up to date must not turn
    // into a change to be saved.
    EXPECT_FALSE(loaded->needsSave());
}

TEST_F(SearchModelTest, OperatorNamesAndReadableRulesByFieldKind)
{
    auto search = newSearch(QStringLiteral("Words"));
    struct Case
    {
        const char* field;
        int op;
        QVariant value;
        const char* name; // "" for none
        const char* operatorValue;
    };
    // 17:00 UTC is shown as 12:00 PM below, so the pinned time zone is five hours behind UTC on
    // this day.
    const QDateTime date = QDateTime::fromString("2026-03-04T17:00:00.000Z", Qt::ISODateWithMs);
    // The same operator reads differently by field kind: NotEqualTo is "does not contain" for text
    // and "is not" for a number, and Contains on a number is plain "is". Operators that don't suit
    // the field, such as LessThan on a check mark, have no name, nor has a rule on an unknown
    // field. The time carries a narrow no-break space before PM, which an ordinary space wouldn't
    // match.
    const Case cases[] = {
        {"Title", P::Contains, "red", "contains %@", "contains red"},
        {"Title", P::NotEqualTo, "red", "does not contain %@", "does not contain red"},
        {"Amount", P::Contains, 3, "is %@", "is 3"},
        {"Amount", P::NotEqualTo, 2.5, "is not %@", "is not 2.5"},
        {"Amount", P::IsEmpty, {}, "is empty", "is empty"},
        {"Due", P::LessThan, date, "is before %@", "is before March 4, 2026"},
        {"Due", P::IsToday, {}, "is today", "is today"},
        {"Due", P::InPeriod, "$thisWeek", "is in the period: %@", "is in the period: This Week"},
        {"Starts", P::EqualTo, date, "is exactly %@", "is exactly 12:00\u202fPM"},
        {"Done", P::EqualTo, false, "is %@", "is No"},
        {"Done", P::LessThan, false, "", nullptr},
        {"Title", P::InPeriod, "$today", "", nullptr},
        {"Nowhere", P::EqualTo, 1, "", nullptr},
    };
    for (const Case& c : cases) {
        const P rule = P::comparison(QString::fromUtf8(c.field), c.op, c.value);
        const auto name = search->operatorNameForPredicate(rule, QString::fromUtf8(c.field));
        EXPECT_EQ(name.value_or(QString()), QString::fromUtf8(c.name)) << c.field << " " << c.op;
        const QVariantMap item = search->predicateToDictionary(rule);
        // A null expectation means that the key must be missing altogether, which is stricter than
        // an empty text.
        if (c.operatorValue)
            EXPECT_EQ(item.value("operatorValue").toString(), QString::fromUtf8(c.operatorValue))
                << c.field << " " << c.op;
        else
            EXPECT_FALSE(item.contains("operatorValue")) << c.field << " " << c.op;
    }
    const QVariantMap group = search->predicateToDictionary(
        P::andPredicate({P::comparison(QStringLiteral("Amount"), P::IsEmpty)}));
    EXPECT_EQ(group.value("subPredicates").toList().size(), 1);
}

// A template whose searches list one shared folder twice at every level (what a shared
// object of an archive reads as) gives each search once, not 2^20 of them.
TEST_F(SearchModelTest, ASearchListedInSeveralPlacesIsReadOnce)
{
    QVariantMap level{{"primaryKey", "srch-level-0"}, {"name", "Bottom"}};
    // Each round wraps the previous map twice into a new folder. The maps share their data, so
    // building this is cheap, but a reader that follows both entries at every level would double
    // its work twenty times.
    for (int i = 1; i <= 20; ++i)
        level = QVariantMap{{"primaryKey", QStringLiteral("srch-level-%1").arg(i)},
                            {"isFolder", true},
                            {"searches", QVariantList{level, level}}};
    auto target = newSearch(QStringLiteral("Imported"), true);
    target->deserializeEntityFromDictionary(level);
    // Held in a std::function because the lambda calls itself for the children.
    const std::function<int(const std::shared_ptr<QVSearch>&)> count =
        [&](const std::shared_ptr<QVSearch>& search) {
            int n = 1;
            for (const auto& child : search->formSearches())
                n += count(child);
            return n;
        };
    // The target takes the place of level 20, and levels 19 down to 0 add twenty more, each
    // counted once.
    EXPECT_EQ(count(target), 21);
}

TEST_F(SearchModelTest, EntityDictionaryRoundTripsIntoNewSearchesOnly)
{
    auto folder = newSearch(QStringLiteral("Box"), true);
    auto child = newModel<QVSearch>();
    child->setName(QStringLiteral("Inner"));
    child->setForm(form);
    child->setParentSearch(folder);
    child->setSearchPredicate(P::comparison(QStringLiteral("Amount"), P::EqualTo, 3));
    child->setSortOrder(2);
    save();
    // The child was linked from its own side, so the folder's list may predate it and has to be
    // read anew before the folder is written out.
    folder->setFormSearches(std::nullopt);

    const QVariantMap entity = folder->serializedEntity();
    EXPECT_EQ(entity.value("primaryKey").toString(), folder->documentID());
    EXPECT_EQ(entity.value("formId").toString(), form->documentID());
    const QVariantList children = entity.value("searches").toList();
    ASSERT_EQ(children.size(), 1);
    EXPECT_EQ(children[0].toMap().value("parentSearch").toString(), folder->documentID());
    EXPECT_EQ(children[0].toMap().value("searches").toList().size(), 0);

    // A dictionary that names existing searches and sets keys of its own.
    QVariantMap hostile = entity;
    QVariantMap hostileChild = children[0].toMap();
    hostileChild.insert("dbID", "db-elsewhere");
    hostileChild.insert("name", 42);
    hostile.insert("searches", QVariantList{hostileChild});
    hostile.insert("type", "QVForm");
    hostile.insert("form", "frm-other");

    auto target = newSearch(QStringLiteral("Imported"));
    // Collects old ID to new ID for every search read, the top one included, so that references to
    // the old searches can be translated.
    QHash<QString, QString> ids;
    target->deserializeEntityFromDictionary(hostile, &ids);
    EXPECT_EQ(target->name(), QStringLiteral("Box"));
    EXPECT_TRUE(target->isFolder());
    EXPECT_EQ(target->form(), form);
    EXPECT_EQ(target->type(), QStringLiteral("QVSearch"));
    const auto copies = target->formSearches();
    ASSERT_EQ(copies.size(), 1);
    const auto copy = copies[0];
    // The child's ID exists already. Reusing it would overwrite the original search, so the copy
    // gets a new one and the old ID appears only in the map.
    EXPECT_NE(copy->documentID(), child->documentID());
    EXPECT_EQ(ids.value(child->documentID()), copy->documentID());
    EXPECT_EQ(ids.value(folder->documentID()), target->documentID());
    EXPECT_EQ(copy->parentSearch(), target);
    EXPECT_EQ(copy->name(), QStringLiteral("New Search")); // a number is no name
    EXPECT_EQ(copy->sortOrder(), 2);
    // Rules are carried over along with the sort order, though the invalid name in the same
    // dictionary was dropped: one bad value doesn't discard the rest.
    EXPECT_EQ(copy->searchPredicate(), child->searchPredicate());
    save();

    // The source stays as it was.
    EXPECT_EQ(stored(child->documentID()).value("name").toString(), QStringLiteral("Inner"));
    EXPECT_EQ(stored(child->documentID()).value("parentSearch").toString(), folder->documentID());
    // The database is the one the search was made in and not the "db-elsewhere" of the dictionary.
    EXPECT_EQ(stored(copy->documentID()).value("dbID").toString(), kDatabaseName);
}

TEST_F(SearchModelTest, ParentChainsEndEvenWhenTheyLoop)
{
    auto a = newSearch(QStringLiteral("A"), true);
    auto b = newSearch(QStringLiteral("B"), true);
    auto c = newSearch(QStringLiteral("C"));
    auto d = newSearch(QStringLiteral("D"));
    // Makes the chain c, b, a, so both b and a are above c. A search isn't its own ancestor.
    c->setParentSearch(b);
    b->setParentSearch(a);
    EXPECT_TRUE(a->isAncestorOfSearch(c));
    EXPECT_TRUE(b->isAncestorOfSearch(c));
    EXPECT_FALSE(c->isAncestorOfSearch(c));
    EXPECT_FALSE(c->isAncestorOfSearch(a));
    a->setParentSearch(b); // a loop left by a sync conflict
    // From c the parents now run b, a, b, a without end, and d is never met. The walk has to
    // notice the repetition and answer false, otherwise this call would not return.
    EXPECT_FALSE(d->isAncestorOfSearch(c));
    EXPECT_TRUE(a->isAncestorOfSearch(b));
    EXPECT_TRUE(c->isLeaf());
    EXPECT_TRUE(a->isLeaf());
}

TEST_F(SearchModelTest, DeletingAFolderReportsAChildsFailureAndDropsRecordViews)
{
    auto folder = newSearch(QStringLiteral("Box"), true);
    auto first = newModel<QVSearch>();
    first->setForm(form);
    first->setParentSearch(folder);
    auto second = newModel<QVSearch>();
    second->setForm(form);
    second->setParentSearch(folder);
    save();
    folder->setFormSearches(std::nullopt);
    // Each child gets a view of its own in the database, so that the test can see whether deletion
    // removes it.
    for (const auto& search : {first, second})
        ASSERT_TRUE(search->createRecordsViewForSearch());

    // The store refuses to write the second child's deletion.
    const QString trigger =
        QStringLiteral("CREATE TEMP TRIGGER injected BEFORE INSERT ON main.revs WHEN NEW.doc_id = "
                       "(SELECT doc_id FROM docs WHERE docid = '%1') BEGIN SELECT "
                       "RAISE(ABORT, 'injected fault'); END")
            .arg(second->documentID());
    // The temporary trigger aborts any new revision of the second child's document and leaves
    // other documents alone. Since a deletion is written as a revision, just this one step fails.
    ASSERT_TRUE(db->sql().exec(trigger.toUtf8().constData()));
    QVError error;
    EXPECT_FALSE(folder->deleteFromDatabase(&error));
    EXPECT_TRUE(error);
    // One failed child keeps the folder, too: it stays in the form's list and in the store, and
    // the child keeps its document and view. Otherwise the child would be left pointing to a
    // folder that is gone.
    EXPECT_TRUE(form->formSearches().contains(folder));
    EXPECT_TRUE(db->document(folder->documentID())->exists());
    EXPECT_TRUE(db->document(second->documentID())->exists());
    EXPECT_TRUE(db->existingView(second->recordsViewName()));

    ASSERT_TRUE(db->sql().exec("DROP TRIGGER temp.injected"));
    // The children are read again from the store, so the second attempt works with what is really
    // left after the failed one.
    folder->setFormSearches(std::nullopt);
    ASSERT_TRUE(folder->deleteFromDatabase(&error)) << error.description().toStdString();
    for (const auto& search : {first, second})
        EXPECT_FALSE(db->existingView(search->recordsViewName()));
    EXPECT_FALSE(form->formSearches().contains(folder));
}

TEST_F(SearchModelTest, PasteboardCarriesOnlyAWellFormedIdentifier)
{
    auto search = newSearch(QStringLiteral("Drag me"));
    // The caller owns the returned data, hence the unique_ptr.
    std::unique_ptr<QMimeData> data(search->pasteboardMimeData());
    EXPECT_EQ(data->formats(), QStringList({QVSearchPasteboardType}));
    EXPECT_EQ(QVSearch::searchIDFromMimeData(data.get()), search->documentID());

    // A readable property list with the right keys, so it is the form of the identifier alone that
    // must cause the refusal.
    const QByteArray notAnID = qv::PropertyList::toData(
        QVariantMap{{"version", 1}, {"searchID", "../../etc"}}, qv::PropertyList::Format::Binary);
    // Bytes that are no property list, no bytes at all, and a list with a malformed ID all give no
    // result.
    for (const QByteArray& payload : {QByteArray("garbage"), QByteArray(), notAnID}) {
        QMimeData bad;
        bad.setData(QVSearchPasteboardType, payload);
        EXPECT_FALSE(QVSearch::searchIDFromMimeData(&bad));
    }
    QMimeData other;
    // A valid ID offered as ordinary text is ignored, because only the search's own pasteboard
    // type is read.
    other.setText(search->documentID());
    EXPECT_FALSE(QVSearch::searchIDFromMimeData(&other));

    const QVariantList items{QStringLiteral("a"), 2};
    // Items of different types, a text and a number, must come back equal and in the same order.
    EXPECT_EQ(QVSearch::itemsWithPasteboardData(QVSearch::pasteboardDataWithItems(items)), items);
    EXPECT_FALSE(QVSearch::itemsWithPasteboardData("garbage"));
}

} // namespace
