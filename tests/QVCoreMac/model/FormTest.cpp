/*
 * Drives a form model against a database and checks its defaults, its lists of fields, searches
 * and layouts, its record query, and the copying and deleting of searches. Tests either build
 * models with newModel and save them, or write raw documents with put and let the form find them
 * when a list is first asked for. The form keeps those lists, so the order of calls matters: a
 * document written after a list was loaded shows up only once the matching clear method has run.
 * Signals are counted with Announcements, which hears only what happens after it is constructed.
 */
#include "ModelFixture.h"

#include "model/QVField.h"
#include "model/QVForm.h"
#include "model/QVFormLayout.h"
#include "model/QVSearch.h"
#include "utilities/QVUserDefaults.h"
#include "utilities/ValueTransformer.h"

#include "docstore/View.h"

#include <QtCore/QUrl>

#include <algorithm>
#include <string_view>
#include <unicode/numfmt.h>

namespace {

const QString kType = QStringLiteral("type");
const QString kForm = QStringLiteral("form");
const QString kName = QStringLiteral("name");
const QString kSortOrder = QStringLiteral("sortOrder");

// A template because both field lists and search lists pass through it. The names stay in list
// order, so comparing the result with a literal list checks the order and the members at once.
template <class T>
QStringList namesOfForm(const QList<std::shared_ptr<T>>& models)
{
    QStringList names;
    for (const auto& model : models)
        names.append(model->name());
    return names;
}

// Counts the announcements of one model by key.
class Announcements
{
public:
    explicit Announcements(docstore::Model& model)
    {
        // m_context is the receiver, so the connection ends when this object is destroyed. Without
        // it the lambda would keep a dangling this whenever the model outlives the counter.
        QObject::connect(&model, &docstore::Model::propertyChanged, &m_context,
                         [this](const QString& key) { m_keys.append(key); });
    }
    // Counts exact matches of the key since construction or the last clear(); a key that was never
    // announced gives 0.
    qsizetype count(const QString& key) const { return m_keys.count(key); }
    void clear() { m_keys.clear(); }

private:
    QObject m_context;
    QStringList m_keys;
};

class FormTest : public ModelFixture
{
protected:
    // A stored document written directly, as another device or an older version left it.
    void put(const QString& id, const QVariantMap& properties)
    {
        // ASSERT_TRUE needs a function returning void, and on failure it leaves only put: the
        // calling test carries on, with the failure recorded.
        QVError error;
        ASSERT_TRUE(db->document(id)->putProperties(properties, &error))
            << error.description().toStdString();
    }

    // Gives a form whose document is already stored, so that raw documents can refer to its ID. It
    // uses EXPECT_TRUE because ASSERT_TRUE cannot be used in a function that returns a value.
    std::shared_ptr<QVForm> savedForm()
    {
        auto form = newModel<QVForm>();
        EXPECT_TRUE(QVBaseModel::saveAllModelsInDatabase(db));
        return form;
    }

    // Writes a search document that belongs to formID. The optional keys, such as isFolder,
    // parentSearch or sortOrder, come in through extra, which is taken by value so it can be
    // completed here; type, form and name replace entries of the same key in it.
    void putSearch(const QString& id, const QString& formID, const QString& name,
                   QVariantMap extra = {})
    {
        extra.insert(kType, QStringLiteral("QVSearch"));
        extra.insert(kForm, formID);
        extra.insert(kName, name);
        put(id, extra);
    }
};

} // namespace

TEST_F(FormTest, NewFormDefaults)
{
    // The locale is pinned before the form exists, because the test goes on to check the formatter
    // and the text made from the record count.
    qvtest::PinnedLocale locale(QStringLiteral("en_US"));
    // Registered first so that the missing transformers further down show that a new form did not
    // look them up, rather than that there were none to find.
    ValueTransformer::registerStandardValueTransformers();
    auto form = newModel<QVForm>();
    ASSERT_TRUE(form);
    EXPECT_TRUE(form->documentID().startsWith(QStringLiteral("frm-")));
    // Each default is compared twice, once as the model reports it and once as it reads in the
    // saved document, so a value that is only computed on reading would fail the second check.
    const QList<std::pair<const char*, QVariant>> defaults = {
        {"type", QStringLiteral("QVForm")},
        {"name", QStringLiteral("New Form")},
        {"groupFieldDirection", QStringLiteral("asc")},
        {"sortField1Direction", QStringLiteral("asc")},
        {"sortField2Direction", QStringLiteral("asc")},
        {"sortField3Direction", QStringLiteral("asc")},
        {"listViewFieldsCount", qlonglong(2)},
        {"calcType", QStringLiteral("total")},
        {"shouldSync", true},
        {"iOSMultiColumnRowHeight", qlonglong(48)},
    };
    ASSERT_TRUE(QVBaseModel::saveAllModelsInDatabase(db));
    const QVariantMap written = stored(form->documentID());
    for (const auto& [key, expected] : defaults) {
        EXPECT_TRUE(sameValue(form->valueForKey(QString::fromLatin1(key)), expected)) << key;
        EXPECT_TRUE(sameValue(written.value(QString::fromLatin1(key)), expected))
            << key << " (stored)";
    }
    // These two keys stay out of the document. The record count still reads as 0 through the
    // model, so a missing key must not be taken for an error.
    EXPECT_FALSE(written.contains(QStringLiteral("recordCount")));
    EXPECT_FALSE(written.contains(QStringLiteral("hideWhenLinked")));
    EXPECT_EQ(form->recordCount(), 0);
    EXPECT_EQ(form->recordCountAsString(), QStringLiteral("0"));
    EXPECT_TRUE(form->icon().isEmpty());
    EXPECT_TRUE(form->localizedNumberFormatter());
    // Looked up only when a stored form is loaded.
    EXPECT_FALSE(form->hhmmTransformer());
    EXPECT_FALSE(form->bytesTransformer());
    // The layout list starts empty without asking the database.
    EXPECT_TRUE(form->layouts().isEmpty());
    // The view exists only once something has needed it, so its absence shows that layouts()
    // answered from the list the new form started with.
    EXPECT_FALSE(db->existingView(QStringLiteral("layouts")));
}

TEST_F(FormTest, LoadedFormFillsMissingKeysAndLooksUpTransformers)
{
    ValueTransformer::registerStandardValueTransformers();
    // The first document lacks the three keys that are checked below, the second holds all three
    // with values that differ from the defaults. Together they show that loading fills gaps and
    // leaves present values alone.
    put(QStringLiteral("frm-bare"), {{kType, QStringLiteral("QVForm")}, {kName, "Bare"}});
    put(QStringLiteral("frm-full"), {{kType, QStringLiteral("QVForm")},
                                     {QStringLiteral("listViewFieldsCount"), 5},
                                     {QStringLiteral("groupFieldDirection"), "desc"},
                                     {QStringLiteral("iOSMultiColumnRowHeight"), 60}});

    auto bare = factory->modelForDocumentID<QVForm>(QStringLiteral("frm-bare"));
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->listViewFieldsCount(), 2);
    EXPECT_EQ(bare->groupFieldDirection(), QStringLiteral("asc"));
    EXPECT_EQ(bare->iOSMultiColumnRowHeight(), 48);
    // Filling in a missing key counts as a change, so a form that has merely been loaded can have
    // something to save.
    EXPECT_TRUE(bare->needsSave());
    // Only the keys a new form gets are filled in.
    EXPECT_FALSE(bare->storedProperties().contains(QStringLiteral("calcType")));
    EXPECT_TRUE(bare->hhmmTransformer());
    EXPECT_TRUE(bare->hhmmssTransformer());
    EXPECT_TRUE(bare->mmssTransformer());
    EXPECT_TRUE(bare->hrsMinsTransformer());
    EXPECT_TRUE(bare->hrsMinsSecsTransformer());
    EXPECT_TRUE(bare->yymmddTransformer());
    EXPECT_TRUE(bare->bytesTransformer());

    auto full = factory->modelForDocumentID<QVForm>(QStringLiteral("frm-full"));
    ASSERT_TRUE(full);
    // This document has no name or calcType either, yet loading it changes nothing: those gaps do
    // not make a form dirty.
    EXPECT_FALSE(full->needsSave());
    EXPECT_EQ(full->listViewFieldsCount(), 5);
    EXPECT_EQ(full->groupFieldDirection(), QStringLiteral("desc"));
}

TEST_F(FormTest, IconFollowsTheAttachment)
{
    auto form = newModel<QVForm>();
    form->setAttachment(QStringLiteral("icon"), QStringLiteral("image/png"), "PNG1");
    ASSERT_TRUE(QVBaseModel::saveAllModelsInDatabase(db));
    EXPECT_EQ(form->icon(), QByteArray("PNG1"));

    // Created after the first save, so the count below covers only the replacement of the icon.
    Announcements announced(*form);
    form->setAttachment(QStringLiteral("icon"), QStringLiteral("image/png"), "PNG2");
    // After the attachment has changed, refreshIcon() is called to bring icon() up to date. The
    // change and the refresh together announce the key once, not twice.
    form->refreshIcon();
    EXPECT_EQ(form->icon(), QByteArray("PNG2"));
    EXPECT_EQ(announced.count(QStringLiteral("icon")), 1);
    form->removeAttachment(QStringLiteral("icon"));
    form->refreshIcon();
    EXPECT_TRUE(form->icon().isEmpty());
}

TEST_F(FormTest, RecordCountInTheUsersNumberFormat)
{
    qvtest::PinnedLocale locale(QStringLiteral("en_US"));
    auto form = newModel<QVForm>();
    // With en_US grouping 12345 becomes "12,345". The count lives in the model only: setting it
    // adds nothing to the properties that would be stored.
    form->setRecordCount(12345);
    EXPECT_EQ(form->recordCountAsString(), QStringLiteral("12,345"));
    EXPECT_FALSE(form->storedProperties().contains(QStringLiteral("recordCount")));
}

TEST_F(FormTest, FieldsComeFromTheViewInSortOrderThenName)
{
    auto form = savedForm();
    auto other = savedForm();
    const QString id = form->documentID();
    // Builds the properties of a field document. An invalid sortOrder leaves the key out
    // altogether, and the form is filled in only if extra names neither a form nor a tableField,
    // so a caller can place the field elsewhere.
    const auto field = [&](const QString& name, const QVariant& sortOrder, QVariantMap extra = {}) {
        extra.insert(kType, QStringLiteral("QVField"));
        extra.insert(kName, name);
        if (sortOrder.isValid())
            extra.insert(kSortOrder, sortOrder);
        if (!extra.contains(kForm) && !extra.contains(QStringLiteral("tableField")))
            extra.insert(kForm, id);
        return extra;
    };
    // Differs from what the form would generate for this field, sort 7 instead of 1 and hidden
    // instead of shown, so an overwritten entry would be noticed.
    const QVariantMap ownColumns{
        {QStringLiteral("columns"),
         QVariantMap{{QStringLiteral("sort"), 7}, {QStringLiteral("show"), false}}}};
    // Stored out of order on purpose. z has sort order 1 and comes first; a and b both have 2, one
    // as a double and one as an integer, which count as equal, so the name decides. Left out are
    // sub, which has a tableField although it names the form, unsorted, which has no sort order,
    // the field of the other form, and the search.
    put(QStringLiteral("fld-b2"), field("b", 2));
    put(QStringLiteral("fld-z1"),
        field("z", 1, {{QStringLiteral("viewSettingsInfo"), ownColumns}}));
    put(QStringLiteral("fld-a2"), field("a", 2.0));
    put(QStringLiteral("fld-sub"),
        field("sub", 0, {{QStringLiteral("tableField"), "fld-b2"}, {kForm, id}}));
    put(QStringLiteral("fld-unsorted"), field("unsorted", {}));
    put(QStringLiteral("fld-other"), field("other", 0, {{kForm, other->documentID()}}));
    put(QStringLiteral("sea-lookalike"),
        {{kType, QStringLiteral("QVSearch")}, {kForm, id}, {kSortOrder, 0}, {kName, "x"}});

    auto defaults = std::make_shared<QVUserDefaults>(
        QUrl::fromLocalFile(temp.filePath(QStringLiteral("DocumentProperties.plist"))));
    // Set before the fields are first loaded; the loop below checks that every loaded field then
    // carries the same defaults object and points back to this form object.
    form->setDocumentDefaults(defaults);
    const QVForm::FieldList fields = form->fields();
    EXPECT_EQ(namesOfForm(fields), QStringList({"z", "a", "b"}));
    for (const auto& f : fields) {
        EXPECT_EQ(f->form(), form);
        EXPECT_EQ(f->documentDefaults(), defaults);
    }
    // A field without column settings gets the form's "columns" entry from its position.
    EXPECT_EQ(
        fields[1]->viewSettingsInfo(),
        QVariantMap({{QStringLiteral("columns"), QVariantMap{{QStringLiteral("sort"), 2.0},
                                                             {QStringLiteral("show"), true}}}}));
    // fields[1] is a, whose sort order 2.0 went into the new entry. The entry is recorded as a
    // change of the field, while z at index 0 had its own columns and stays unchanged.
    EXPECT_TRUE(fields[1]->changedKeys().contains(QStringLiteral("viewSettingsInfo")));
    EXPECT_EQ(fields[0]->viewSettingsInfo(), ownColumns);
    EXPECT_FALSE(fields[0]->changedKeys().contains(QStringLiteral("viewSettingsInfo")));

    // Cached: a field stored later is not seen until the cache is cleared.
    put(QStringLiteral("fld-late"), field("late", 0));
    EXPECT_EQ(form->fields().size(), 3);
    // Once the cache is gone the next call queries again, and late with sort order 0 moves ahead
    // of z with 1.
    form->clearFields();
    EXPECT_EQ(namesOfForm(form->fields()), QStringList({"late", "z", "a", "b"}));
}

TEST_F(FormTest, FormWithoutFieldsAsksAgain)
{
    auto form = savedForm();
    // An empty result is not kept, so the field stored next is found without clearFields(). The
    // search list behaves differently: it is cached even when empty.
    EXPECT_TRUE(form->fields().isEmpty());
    put(QStringLiteral("fld-new"), {{kType, QStringLiteral("QVField")},
                                    {kForm, form->documentID()},
                                    {kSortOrder, 0},
                                    {kName, "New"}});
    EXPECT_EQ(namesOfForm(form->fields()), QStringList({"New"}));
}

TEST_F(FormTest, EditingTheFieldListAnnouncesAndDropsListViewFields)
{
    auto form = newModel<QVForm>();
    auto a = newModel<QVField>();
    auto b = newModel<QVField>();
    auto c = newModel<QVField>();
    a->setName(QStringLiteral("a"));
    b->setName(QStringLiteral("b"));
    c->setName(QStringLiteral("c"));
    Announcements announced(*form);

    // Nothing cached: only the single insertion starts a list.
    form->insertFields({a}, {0});
    form->removeObjectFromFieldsAtIndex(0);
    EXPECT_EQ(announced.count(QStringLiteral("fields")), 0);
    // An index past the end is pulled back to the end: a lands at 0 and b at 1, though both ask
    // for 99. Each insertion announces "fields" once.
    form->insertObjectInFieldsAtIndex(a, 99);
    form->insertObjectInFieldsAtIndex(b, 99);
    EXPECT_EQ(namesOfForm(form->fields()), QStringList({"a", "b"}));
    EXPECT_EQ(announced.count(QStringLiteral("fields")), 2);

    // Asking for the list view fields makes the form hold that list, so the next insertion has to
    // drop and announce it. The two insertions before this call announced nothing for that key.
    EXPECT_EQ(form->listViewFields().size(), 2);
    form->insertFields({c}, {1});
    EXPECT_EQ(namesOfForm(form->fields()), QStringList({"a", "c", "b"}));
    EXPECT_EQ(announced.count(QStringLiteral("listViewFields")), 1);

    // The list has three entries, so index 5 is ignored without an announcement.
    form->removeObjectFromFieldsAtIndex(5);
    // The indexes refer to the list as it stood before the call. From a, c, b, removing 0 and 2
    // leaves c; applied one after the other, 2 would already be out of range after the first
    // removal and b would stay. Index 9 is ignored.
    form->removeFieldsAtIndexes({0, 2, 9});
    EXPECT_EQ(namesOfForm(form->fields()), QStringList({"c"}));
    form->addField(a);
    EXPECT_EQ(namesOfForm(form->fields()), QStringList({"c", "a"}));
    // Two single insertions, one insertion of a list, one removal of several fields and one
    // addField make five. Removing two fields at once announces a single change.
    EXPECT_EQ(announced.count(QStringLiteral("fields")), 5);
    EXPECT_FALSE(db->existingView(QStringLiteral("fields"))) << "editing never queried";
}

TEST_F(FormTest, FieldsAddedOneByOneGrowTheListInPlace)
{
    // An importer adds tens of thousands of fields one at a time: a copy of the whole list per
    // field made that quadratic. The list's storage may move only as it grows, a few dozen
    // times at most, never once per field.
    auto form = newModel<QVForm>();
    auto first = newModel<QVField>();
    auto last = newModel<QVField>();
    // Starts the list with one field, so the loop from 1 to 3999 brings it to 4000.
    form->addField(last);
    constexpr int kFields = 4000;
    int moves = 0;
    // constData() is used because data() on a shared QList would detach it. No copy of the list is
    // held across an insertion either, since a shared list has to copy its storage before it
    // changes, and that would count as a move.
    const void* storage = form->fields().constData();
    for (int i = 1; i < kFields; ++i) {
        const qsizetype end = form->fields().size();
        form->insertObjectInFieldsAtIndex(last, end);
        const void* now = form->fields().constData();
        moves += now != storage;
        storage = now;
    }
    // A copy per field would give close to 4000 moves. Storage that grows by a factor needs only a
    // handful, so the limit separates the two cases without depending on the exact growth policy.
    EXPECT_LT(moves, 100);
    // Ten insertions at the front put first ahead of the 4000 entries of last, which makes 4010
    // and shows that index 0 is honoured in a long list.
    for (int i = 0; i < 10; ++i)
        form->insertObjectInFieldsAtIndex(first, 0);
    // Kept by value and held through the edits below, so from here on the form's list and this
    // copy share storage until one of them changes.
    const auto fields = form->fields();
    ASSERT_EQ(fields.size(), kFields + 10);
    EXPECT_TRUE(std::all_of(fields.begin(), fields.begin() + 10, [&](const auto& f) { return f == first; }));
    EXPECT_TRUE(std::all_of(fields.begin() + 10, fields.end(), [&](const auto& f) { return f == last; }));

    // A copy taken before a change keeps what it held.
    form->removeObjectFromFieldsAtIndex(0);
    form->addField(first);
    EXPECT_EQ(fields.size(), kFields + 10);
    EXPECT_EQ(fields.first(), first);
    EXPECT_EQ(fields.last(), last);
    // One removal and one addition leave the size at 4010. Nine entries of first remain in front
    // and one now stands at the end, where the copy still has last.
    EXPECT_EQ(form->fields().size(), kFields + 10);
    EXPECT_EQ(form->fields().first(), first);
    EXPECT_EQ(form->fields().last(), first);
}

TEST_F(FormTest, DeleteFieldDeletesTheDocumentAndSavesTheForm)
{
    auto form = newModel<QVForm>();
    auto field = newModel<QVField>();
    field->setForm(form);
    ASSERT_TRUE(QVBaseModel::saveAllModelsInDatabase(db));
    // Loads the list before the deletion, so the empty list afterwards shows that the deleted
    // field was taken out of it.
    ASSERT_EQ(form->fields().size(), 1);
    // Left unsaved on purpose: the new name can reach the stored document only if deleteField
    // saves the form along with deleting the field.
    form->setName(QStringLiteral("Renamed"));

    EXPECT_TRUE(form->deleteField(field));
    EXPECT_TRUE(form->fields().isEmpty());
    EXPECT_FALSE(form->needsSave());
    EXPECT_EQ(stored(form->documentID()).value(kName), QStringLiteral("Renamed"));
    EXPECT_FALSE(factory->modelForDocumentID(field->documentID()));
}

TEST_F(FormTest, SearchListRepairsParentsAndSortsNames)
{
    auto form = savedForm();
    const QString id = form->documentID();
    // Item 10 and Item 9 share sort order 1, so their names decide, and digits compare by value: 9
    // comes before 10. Zed is last by name but first in the list because its sort order is 0.
    putSearch(QStringLiteral("sea-item10"), id, QStringLiteral("Item 10"), {{kSortOrder, 1}});
    putSearch(QStringLiteral("sea-item9"), id, QStringLiteral("Item 9"), {{kSortOrder, 1}});
    putSearch(QStringLiteral("sea-first"), id, QStringLiteral("Zed"), {{kSortOrder, 0}});
    putSearch(QStringLiteral("sea-box"), id, QStringLiteral("Box"),
              {{QStringLiteral("isFolder"), true}, {kSortOrder, 3}});
    putSearch(QStringLiteral("sea-inbox"), id, QStringLiteral("In box"),
              {{QStringLiteral("parentSearch"), "sea-box"}});
    put(QStringLiteral("sea-formless"), {{kType, QStringLiteral("QVSearch")},
                                         {kName, "Formless folder"},
                                         {QStringLiteral("isFolder"), true}});
    putSearch(QStringLiteral("sea-informless"), id, QStringLiteral("In formless"),
              {{QStringLiteral("parentSearch"), "sea-formless"}});
    // Three kinds of parent that cannot hold a child: one that does not exist, one that is not a
    // folder, and the search itself.
    const struct
    {
        const char* id;
        const char* parent;
    } broken[] = {{"sea-orphan", "sea-missing"},
                  {"sea-undernonfolder", "sea-item9"},
                  {"sea-self", "sea-self"}};
    // sea-self is made a folder so that it fails only for being its own parent. The string_view
    // makes the comparison look at the characters; two plain char pointers would compare
    // addresses.
    for (const auto& b : broken)
        putSearch(QString::fromLatin1(b.id), id, QString::fromLatin1(b.id),
                  {{QStringLiteral("parentSearch"), QString::fromLatin1(b.parent)},
                   {kSortOrder, 5},
                   {QStringLiteral("isFolder"), b.id == std::string_view("sea-self")}});

    // Loading the list also does the repairs and creates the record views checked below. Searches
    // with a valid parent, In box and In formless, belong to their folders and do not appear here;
    // the three broken ones move to the top level, where sort order 5 puts them last.
    const QVForm::SearchList searches = form->formSearches();
    EXPECT_EQ(namesOfForm(searches), QStringList({"Zed", "Item 9", "Item 10", "Box", "sea-orphan",
                                              "sea-self", "sea-undernonfolder"}));
    for (const auto& b : broken) {
        auto search = factory->modelForDocumentID<QVSearch>(QString::fromLatin1(b.id));
        // The repair happens in the loaded model and leaves it needing a save; the stored document
        // keeps the bad parent until then.
        EXPECT_TRUE(search->parentSearchID().isEmpty()) << b.id;
        EXPECT_TRUE(search->needsSave()) << b.id;
    }
    // A folder without a form is adopted by the form of its child.
    auto formless = factory->modelForDocumentID<QVSearch>(QStringLiteral("sea-formless"));
    EXPECT_EQ(formless->form(), form);
    // Each search that is not a folder has its record view.
    EXPECT_TRUE(db->existingView(QStringLiteral("records-sea-item9")));
    EXPECT_TRUE(db->existingView(QStringLiteral("records-sea-inbox")));
    EXPECT_FALSE(db->existingView(QStringLiteral("records-sea-box")));
    EXPECT_FALSE(form->isLeaf());

    // Not cached: every search of the form that is not a folder, in name order.
    EXPECT_EQ(namesOfForm(form->allSearches()),
              QStringList({"In box", "In formless", "Item 10", "Item 9", "sea-orphan",
                           "sea-undernonfolder", "Zed"}));
}

TEST_F(FormTest, SearchListIsCachedEvenWhenEmpty)
{
    auto form = savedForm();
    // isLeaf() has to load the search list to answer, and the empty result is kept. That is why
    // the search stored next stays unseen until clearFormSearches().
    EXPECT_TRUE(form->isLeaf());
    putSearch(QStringLiteral("sea-late"), form->documentID(), QStringLiteral("Late"));
    EXPECT_TRUE(form->formSearches().isEmpty());
    form->clearFormSearches();
    EXPECT_EQ(namesOfForm(form->formSearches()), QStringList({"Late"}));
}

TEST_F(FormTest, ClearFormSearchesDropsRulesAndFolderChildren)
{
    auto form = savedForm();
    putSearch(QStringLiteral("sea-box"), form->documentID(), QStringLiteral("Box"),
              {{QStringLiteral("isFolder"), true}});
    putSearch(QStringLiteral("sea-rules"), form->documentID(), QStringLiteral("Rules"));
    putSearch(QStringLiteral("sea-child"), form->documentID(), QStringLiteral("Child"),
              {{QStringLiteral("parentSearch"), "sea-box"}});
    const auto searches = form->formSearches();
    ASSERT_EQ(namesOfForm(searches), QStringList({"Box", "Rules"}));
    // The two objects are held across the clearing, so the checks at the end look at the same
    // searches and not at newly loaded ones.
    auto box = searches[0];
    auto rules = searches[1];
    EXPECT_EQ(namesOfForm(box->formSearches()), QStringList({"Child"}));

    // Rules written behind the cached rule object are read only after the cache is cleared.
    EXPECT_FALSE(rules->searchPredicate());
    const QVPredicate rule =
        QVPredicate::comparison(QStringLiteral("fld-x"), QVPredicate::EqualTo, QStringLiteral("y"));
    // Written by key and not through setSearchPredicate, so the remembered rules are not replaced:
    // the property is new, yet searchPredicate() still finds nothing.
    rules->setValueForKey(QStringLiteral("searchPredicateData"), rule.archivedData());
    EXPECT_FALSE(rules->searchPredicate());
    putSearch(QStringLiteral("sea-child2"), form->documentID(), QStringLiteral("Another"),
              {{QStringLiteral("parentSearch"), "sea-box"}});
    EXPECT_EQ(box->formSearches().size(), 1);

    Announcements announced(*form);
    // Clearing reaches beyond the form's own list to the rules of each listed search and to the
    // children of its folders. The form announces the change once.
    form->clearFormSearches();
    EXPECT_EQ(announced.count(QStringLiteral("formSearches")), 1);
    // A single rule comes back wrapped in an "and" predicate, so it is compared with the wrapped
    // form and not with rule itself.
    EXPECT_EQ(rules->searchPredicate(), QVPredicate::andPredicate({rule}));
    EXPECT_EQ(namesOfForm(box->formSearches()), QStringList({"Another", "Child"}));
}

TEST_F(FormTest, EditingTheSearchList)
{
    auto form = savedForm();
    auto field = newModel<QVField>();
    field->setForm(form);
    auto hidden = newModel<QVField>();
    hidden->setForm(form);
    hidden->setSortOrder(1);
    // This field already has a columns entry and is hidden, so the copy made for a new search can
    // be checked for a column that is not shown.
    hidden->setViewSettingsInfo(
        {{QStringLiteral("columns"),
          QVariantMap{{QStringLiteral("show"), false}, {QStringLiteral("sort"), 1}}}});
    ASSERT_TRUE(QVBaseModel::saveAllModelsInDatabase(db));
    // Read through form->fields() because loading the list is what gives a field without column
    // settings its "columns" entry.
    const QVariantMap fieldColumns = form->fields()[0]->viewSettingsInfo().value("columns").toMap();

    Announcements announced(*form);
    auto search = newModel<QVSearch>();
    // Adding a search sets its form, puts it in the list and copies the "columns" entry of each
    // field to an entry under the ID of the search, so the search starts with the columns of the
    // form.
    form->addNewSearch(search);
    EXPECT_EQ(search->form(), form);
    EXPECT_EQ(form->formSearches(), QVForm::SearchList({search}));
    // Hidden columns are copied as well.
    EXPECT_EQ(field->viewSettingsInfo().value(search->documentID()), fieldColumns);
    EXPECT_EQ(hidden->viewSettingsInfo().value(search->documentID()),
              hidden->viewSettingsInfo().value(QStringLiteral("columns")));

    auto folder = newModel<QVSearch>();
    folder->setIsFolder(true);
    // A folder joins the list as well but gets no column entry in the fields.
    form->addNewSearch(folder);
    EXPECT_FALSE(field->viewSettingsInfo().contains(folder->documentID()));

    // Already listed: only its form changes.
    auto other = savedForm();
    // The search is moved away and the column settings are emptied, so that a second addNewSearch
    // would show if it listed the search twice or copied the columns again. It only brings the
    // form back.
    search->setForm(other);
    field->setViewSettingsInfo({});
    form->addNewSearch(search);
    EXPECT_EQ(search->form(), form);
    EXPECT_TRUE(field->viewSettingsInfo().isEmpty());
    EXPECT_EQ(form->formSearches().size(), 2);

    announced.clear();
    // A search that is not in the list changes nothing, so nothing is announced; removing a listed
    // one announces "formsWithEntries" once.
    form->removeSearch(newModel<QVSearch>());
    EXPECT_EQ(announced.count(QStringLiteral("formsWithEntries")), 0);
    form->removeSearch(search);
    EXPECT_EQ(announced.count(QStringLiteral("formsWithEntries")), 1);
    EXPECT_EQ(form->formSearches(), QVForm::SearchList({folder}));

    // A negative index counts as 0, so search goes in front of folder. Index 7 is past the two
    // entries and is ignored.
    form->insertObjectInFormSearchesAtIndex(search, -4);
    form->removeObjectFromFormSearchesAtIndex(7);
    EXPECT_EQ(form->formSearches(), QVForm::SearchList({search, folder}));
    form->removeObjectFromFormSearchesAtIndex(1);
    EXPECT_EQ(form->formSearches(), QVForm::SearchList({search}));
    // Reading the list by key gives the same searches as a list of the base model type.
    EXPECT_EQ(form->valueForKey(QStringLiteral("formSearches")).value<docstore::ModelList>(),
              docstore::ModelList({search}));
}

TEST_F(FormTest, LayoutsOfTheFormInSortOrder)
{
    auto form = savedForm();
    const QString id = form->documentID();
    // Builds a layout document; an invalid sortOrder leaves the key out, as with the fields.
    const auto layout = [&](const char* name, const QVariant& sortOrder, const QString& formID) {
        QVariantMap properties{{kType, QStringLiteral("QVFormLayout")},
                               {kName, QString::fromLatin1(name)},
                               {kForm, formID}};
        if (sortOrder.isValid())
            properties.insert(kSortOrder, sortOrder);
        return properties;
    };
    put(QStringLiteral("lay-2"), layout("second", 2, id));
    put(QStringLiteral("lay-1"), layout("first", 1, id));
    put(QStringLiteral("lay-none"), layout("unsorted", {}, id));
    put(QStringLiteral("lay-other"), layout("other", 0, QStringLiteral("frm-other")));

    auto loaded = factory->modelForDocumentID<QVForm>(id);
    // The factory hands back the object that already exists for this ID, so asking for the form
    // again does not reload it and its empty layout list survives.
    ASSERT_EQ(loaded, form);
    const QVForm::LayoutList layouts = form->layouts();
    ASSERT_EQ(layouts.size(), 0) << "a new form's empty list stays cached";
    // clearFields() drops the layout list too. The next call queries the view and finds first and
    // second; the layout without a sort order and the one of another form are left out.
    form->clearFields();
    const QVForm::LayoutList reloaded = form->layouts();
    ASSERT_EQ(reloaded.size(), 2);
    EXPECT_EQ(reloaded[0]->documentID(), QStringLiteral("lay-1"));
    EXPECT_EQ(reloaded[1]->documentID(), QStringLiteral("lay-2"));
}

TEST_F(FormTest, RecordsQueryListsTheFormsRecordsBySortField)
{
    auto form = newModel<QVForm>();
    auto title = newModel<QVField>();
    title->setForm(form);
    auto place = newModel<QVField>();
    place->setForm(form);
    ASSERT_TRUE(QVBaseModel::saveAllModelsInDatabase(db));
    // The type of a record is the ID of the form it belongs to, not a class name. A record of a
    // subtable has the ID of its table field there, which is how rec-sub stays out of the form's
    // records.
    const auto record = [&](const char* id, const QVariantMap& values, const QString& type) {
        put(QString::fromLatin1(id), {{kType, type}, {QStringLiteral("values"), values}});
    };
    const QString titleID = title->documentID();
    record("rec-b", {{titleID, "beta"}}, form->documentID());
    record("rec-a", {{titleID, "alpha"}}, form->documentID());
    record("rec-none", {}, form->documentID());
    record("rec-sub", {{titleID, "aaa"}}, title->documentID());
    record("rec-other", {{titleID, "aaa"}}, QStringLiteral("frm-other"));
    // Collects document IDs in row order. A query that fails gives an empty list, so the
    // comparison that follows reports it.
    const auto ids = [](docstore::Query& query) {
        QStringList result;
        for (const auto& row : query.run().value_or(QList<docstore::QueryRow>()))
            result.append(row.documentID);
        return result;
    };

    auto query = form->recordsQuery();
    ASSERT_TRUE(query);
    EXPECT_EQ(db->existingView(QStringLiteral("records-") + form->documentID())->name(),
              form->recordsViewName());
    query->setMapOnly(true);
    // rec-a, rec-b and rec-none belong to the form. The record without values counts as well.
    EXPECT_EQ(ids(*query).size(), 3);

    form->setValueForKey(QStringLiteral("sortField1"), titleID);
    // The query is requested again after each change of the sort field, and map-only is set again
    // because it belongs to the query object, not to the form.
    query = form->recordsQuery();
    query->setMapOnly(true);
    // The index reads in list order: a record without a value comes last.
    EXPECT_EQ(ids(*query), QStringList({"rec-a", "rec-b", "rec-none"}));

    // A location is ordered by its title.
    form->setValueForKey(QStringLiteral("sortField1"), place->documentID());
    // The value of a location is a map, so the title inside it has to serve as the sort key: Bern
    // before Zurich.
    record("rec-z", {{place->documentID(), QVariantMap{{"title", "Zurich"}}}}, form->documentID());
    record("rec-y", {{place->documentID(), QVariantMap{{"title", "Bern"}}}}, form->documentID());
    query = form->recordsQuery();
    query->setMapOnly(true);
    // Only the first two rows are compared. The three earlier records have no value for this field
    // and come after them.
    EXPECT_EQ(ids(*query).mid(0, 2), QStringList({"rec-y", "rec-z"}));
}

TEST_F(FormTest, DuplicateSearchCopiesSettingsColumnsAndChildren)
{
    auto form = newModel<QVForm>();
    auto field = newModel<QVField>();
    field->setForm(form);
    auto folder = newModel<QVSearch>();
    folder->setIsFolder(true);
    folder->setName(QStringLiteral("Box"));
    form->addNewSearch(folder);
    auto search = newModel<QVSearch>();
    search->setName(QStringLiteral("Open"));
    search->setSearchTerm(QStringLiteral("term"));
    const QVPredicate rule = QVPredicate::comparison(field->documentID(), QVPredicate::IsNotEmpty);
    search->setSearchPredicate(rule);
    search->setValueForKey(QStringLiteral("sortField1"), field->documentID());
    search->setValueForKey(QStringLiteral("sortField1Direction"), QStringLiteral("desc"));
    search->setValueForKey(QStringLiteral("calcType"), QStringLiteral("avg"));
    search->setSortOrder(4);
    // The form and the parent are set directly instead of through addNewSearch, so the column
    // entry written next is the only one this search has.
    search->setForm(form);
    search->setParentSearch(folder);
    field->setViewSettingsInfo(
        {{search->documentID(), QVariantMap{{QStringLiteral("show"), false}}}});
    ASSERT_TRUE(QVBaseModel::saveAllModelsInDatabase(db));

    // The copy gets its own ID and " copy" after its name but stays in the same form and folder as
    // the original.
    auto copy = search->duplicateSearch();
    ASSERT_TRUE(copy);
    EXPECT_NE(copy->documentID(), search->documentID());
    EXPECT_EQ(copy->name(), QStringLiteral("Open copy"));
    EXPECT_EQ(copy->form(), form);
    EXPECT_EQ(copy->parentSearch(), folder);
    EXPECT_EQ(copy->searchTerm(), QStringLiteral("term"));
    EXPECT_EQ(copy->searchPredicate(), QVPredicate::andPredicate({rule}));
    // Compared in the raw properties, so a setting that was lost and then replaced by a default on
    // reading would still be noticed.
    for (const char* key : {"sortField1", "sortField1Direction", "calcType", "sortOrder"})
        EXPECT_EQ(copy->storedProperties().value(QString::fromLatin1(key)),
                  search->storedProperties().value(QString::fromLatin1(key)))
            << key;
    // Column settings live in the fields under the ID of the search, so a copy needs an entry of
    // its own there.
    EXPECT_EQ(field->viewSettingsInfo().value(copy->documentID()),
              field->viewSettingsInfo().value(search->documentID()));

    // By now the folder holds two searches, Open and the copy made above, so its duplicate must
    // have two children.
    auto folderCopy = folder->duplicateSearch();
    ASSERT_TRUE(folderCopy);
    EXPECT_EQ(folderCopy->name(), QStringLiteral("Box copy"));
    const auto children = folderCopy->formSearches();
    ASSERT_EQ(children.size(), 2);
    for (const auto& child : children) {
        EXPECT_EQ(child->parentSearch(), folderCopy);
        // Only the duplicated folder gets a new name. Children keep theirs: with " copy" added,
        // the second would be "Open copy copy" and fail here.
        EXPECT_TRUE(child->name() == u"Open" || child->name() == u"Open copy")
            << child->name().toStdString();
    }
    ASSERT_TRUE(QVBaseModel::saveAllModelsInDatabase(db));
    EXPECT_EQ(stored(copy->documentID()).value(QStringLiteral("type")), QStringLiteral("QVSearch"));
}

TEST_F(FormTest, DeletingASearchFolderDeletesItsChildrenAndViews)
{
    auto form = savedForm();
    putSearch(QStringLiteral("sea-box"), form->documentID(), QStringLiteral("Box"),
              {{QStringLiteral("isFolder"), true}});
    putSearch(QStringLiteral("sea-in"), form->documentID(), QStringLiteral("In"),
              {{QStringLiteral("parentSearch"), "sea-box"}});
    putSearch(QStringLiteral("sea-top"), form->documentID(), QStringLiteral("Top"));
    // Loading the list creates the record view of the nested search, which the assertion below
    // makes sure of; otherwise its absence after the deletion would prove nothing. Box sorts
    // before Top, so searches[0] is the folder.
    const auto searches = form->formSearches();
    ASSERT_EQ(searches.size(), 2);
    ASSERT_TRUE(db->existingView(QStringLiteral("records-sea-in")));

    Announcements announced(*form);
    EXPECT_TRUE(searches[0]->deleteFromDatabase());
    // The deleted folder leaves the loaded list by itself, with no clearFormSearches() in between,
    // and removing it together with its child is announced once.
    EXPECT_EQ(namesOfForm(form->formSearches()), QStringList({"Top"}));
    EXPECT_EQ(announced.count(QStringLiteral("formsWithEntries")), 1);
    EXPECT_FALSE(db->existingView(QStringLiteral("records-sea-in")));
    for (const char* id : {"sea-box", "sea-in"})
        EXPECT_FALSE(factory->modelForDocumentID(QString::fromLatin1(id))) << id;
    EXPECT_TRUE(factory->modelForDocumentID(QStringLiteral("sea-top")));
}

TEST_F(FormTest, FoldersNamingEachOtherAsParentsAreCopiedAndDeletedOnce)
{
    // The two folders form a loop: A lies in B and B lies in A. Walking down the children without
    // remembering which were visited would never end.
    auto form = savedForm();
    putSearch(QStringLiteral("sea-a"), form->documentID(), QStringLiteral("A"),
              {{QStringLiteral("isFolder"), true}, {QStringLiteral("parentSearch"), "sea-b"}});
    putSearch(QStringLiteral("sea-b"), form->documentID(), QStringLiteral("B"),
              {{QStringLiteral("isFolder"), true}, {QStringLiteral("parentSearch"), "sea-a"}});
    auto a = factory->modelForDocumentID<QVSearch>(QStringLiteral("sea-a"));
    ASSERT_TRUE(a);

    auto copy = a->duplicateSearch();
    ASSERT_TRUE(copy);
    // Copying A takes B along as a child, and the walk stops there because B's child is A, which
    // is already being copied. The copied B is therefore empty.
    ASSERT_EQ(namesOfForm(copy->formSearches()), QStringList({"B"}));
    EXPECT_TRUE(copy->formSearches()[0]->formSearches().isEmpty());

    // Deletion follows the same loop: starting at A it also removes B, and it returns although B
    // names A as its child.
    EXPECT_TRUE(a->deleteFromDatabase());
    EXPECT_FALSE(factory->modelForDocumentID(QStringLiteral("sea-a")));
    EXPECT_FALSE(factory->modelForDocumentID(QStringLiteral("sea-b")));
}
