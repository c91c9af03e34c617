/*
 * Checks the field lists a form derives from its fields: the filters by type or property, the
 * columns of a named list, the short list view, lookups, sections, and the grouped lists for
 * calculations and scripts. The tests build forms through addField, which numbers a field's
 * position and sets its properties before putting it in the form's list, and they compare results
 * mostly by field name in order. Some call the same list again after a change, since the form
 * keeps results between calls. The last test saves and reads the form back from the store.
 */
#include "ModelFixture.h"

#include "model/QVField.h"
#include "model/QVForm.h"
#include "model/QVSearch.h"

#include <functional>

namespace {

QStringList namesOf(const QVForm::FieldList& fields)
{
    QStringList names;
    for (const auto& field : fields)
        names.append(field ? field->name() : QStringLiteral("<none>"));
    return names;
}

// The parameter first converts a pointer to a model class to the base type. QVariant stores the
// exact pointer type, so a variant made straight from a QVForm pointer would hold a different
// type.
QVariant modelValue(const std::shared_ptr<docstore::Model>& model)
{
    return QVariant::fromValue(model);
}

class FormFieldListsTest : public ModelFixture
{
protected:
    // A field of `form` named `name` (the type key when no name is given), positioned after
    // the fields made before it.
    std::shared_ptr<QVField> addField(const std::shared_ptr<QVForm>& form, const QString& type,
                                      QString name = {}, const QVariantMap& extra = {})
    {
        auto field = newModel<QVField>();
        field->setName(name.isNull() ? type : name);
        field->setFieldType(type);
        field->setSortOrder(m_nextPosition++);
        field->setForm(form);
        for (auto it = extra.cbegin(); it != extra.cend(); ++it) {
            QVError error;
            EXPECT_TRUE(field->setValueForKey(it.key(), it.value(), &error))
                << it.key().toStdString() << ": " << error.message().toStdString();
        }
        form->addField(field);
        return field;
    }

    // Counts across all forms of one test, so a second form does not start at 0; only the order
    // within a form matters. GoogleTest makes a new fixture for each test, which resets it.
    int m_nextPosition = 0;
};

} // namespace

// One field of each type, named after its type key, makes a filter's result readable as a list of
// types. The extra values give chosen fields a property that a filter looks for: with shouldExport
// false on the note, that is the only name missing from exportableFields. The text field has
// shouldExport set to an invalid value and must still be exported. The contact has a calcType too,
// yet only number and calc count as having an aggregate calculation.
TEST_F(FormFieldListsTest, FamilyOfFilters)
{
    auto form = newModel<QVForm>();
    for (const QString& type : QVField::orderedFieldTypeKeys()) {
        QVariantMap extra;
        if (type == u"text")
            extra = {{QStringLiteral("contactFieldType"), QStringLiteral("firstName")},
                     {QStringLiteral("pickList"), QStringLiteral("pik-1")},
                     {QStringLiteral("shouldExport"), QVariant()}}; // never set
        else if (type == u"number")
            extra = {{QStringLiteral("isRequired"), true},
                     {QStringLiteral("calcType"), QStringLiteral("avg")}};
        else if (type == u"calc")
            extra = {{QStringLiteral("formulaReturnType"), 2},
                     {QStringLiteral("calcType"), QStringLiteral("total")}};
        else if (type == u"contact")
            extra = {{QStringLiteral("calcType"), QStringLiteral("median")}};
        else if (type == u"note")
            extra = {{QStringLiteral("shouldExport"), false}};
        else if (type == u"email")
            extra = {{QStringLiteral("shouldEmail"), false}};
        else if (type == u"phone")
            extra = {{QStringLiteral("shouldPrint"), false}};
        addField(form, type, {}, extra);
    }
    const QStringList all = namesOf(form->fields());
    ASSERT_EQ(all.size(), 26);
    const auto allBut = [&](const QStringList& left) {
        QStringList names = all;
        for (const QString& name : left)
            names.removeAll(name);
        return names;
    };

    using Operation = std::function<QVForm::FieldList(QVForm&)>;
    // A std::function takes a member function pointer and a lambda alike, the lambda being needed
    // where the filter has an argument. Order is part of each expectation: sortableFields has
    // date_time before calc, while dateFields starts with calc and runs alphabetically.
    const struct
    {
        const char* name;
        Operation operation;
        QStringList expected;
    } cases[] = {
        {"fieldsForType",
         [](QVForm& f) { return f.fieldsForType(QStringLiteral("rating")); },
         {"rating"}},
        {"fieldsForContactFieldType",
         [](QVForm& f) { return f.fieldsForContactFieldType(QStringLiteral("firstName")); },
         {"text"}},
        {"exportableFields", &QVForm::exportableFields, allBut({"note"})},
        {"emailableFields", &QVForm::emailableFields, allBut({"email"})},
        {"printableFields", &QVForm::printableFields, allBut({"phone"})},
        {"sortableFields",
         &QVForm::sortableFields,
         {"text", "number", "date", "time", "date_time", "calc", "check_mark", "contact", "email",
          "file", "location", "note", "phone", "rating", "script", "web_site", "date_created",
          "date_modified"}},
        {"groupableFields",
         &QVForm::groupableFields,
         {"text", "number", "calc", "check_mark", "contact", "email", "file", "location", "note",
          "phone", "rating", "script", "web_site"}},
        {"replaceableFields",
         &QVForm::replaceableFields,
         {"text", "number", "check_mark", "contact", "email", "file", "location", "note", "phone",
          "rating", "script", "web_site"}},
        {"fullTextSearchableFields",
         &QVForm::fullTextSearchableFields,
         {"text", "calc", "contact", "draw", "email", "file", "location", "note", "phone", "rating",
          "script", "signature", "web_site"}},
        {"joinableFields",
         &QVForm::joinableFields,
         {"text", "number", "date", "date_time", "calc", "check_mark", "contact", "email",
          "location", "phone", "rating", "script", "web_site"}},
        {"searchableFields", &QVForm::searchableFields,
         allBut({"photo", "form", "from_form", "table", "section", "draw", "signature"})},
        {"dateFields",
         &QVForm::dateFields,
         {"calc", "date", "date_created", "date_modified", "date_time"}},
        {"dateCreatedOrModifiedFields",
         &QVForm::dateCreatedOrModifiedFields,
         {"date_created", "date_modified"}},
        {"dateTimeFields", &QVForm::dateTimeFields, {"date_time"}},
        {"locationFields", &QVForm::locationFields, {"location"}},
        {"photoFields", &QVForm::photoFields, {"photo"}},
        {"requiredFields", &QVForm::requiredFields, {"number"}},
        {"fieldsWithPickList", &QVForm::fieldsWithPickList, {"text"}},
        {"unlockedNumberFields",
         &QVForm::unlockedNumberFields,
         {"number", "calc", "check_mark", "rating"}},
        {"tableFields", &QVForm::tableFields, {"table"}},
        {"linkToFormFields", &QVForm::linkToFormFields, {"form"}},
        {"linkFromFormFields", &QVForm::linkFromFormFields, {"from_form"}},
        {"fieldsWithoutSections", &QVForm::fieldsWithoutSections, allBut({"section", "table"})},
        {"calculationFields", &QVForm::calculationFields, {"calc"}},
        {"scriptFields", &QVForm::scriptFields, {"script"}},
        {"sectionFields", &QVForm::sectionFields, {"section"}},
        {"fieldsForTableField",
         &QVForm::fieldsForTableField,
         {"text", "number", "date", "time", "date_time", "calc", "check_mark", "email", "note",
          "phone", "rating", "web_site", "date_created", "date_modified"}},
        {"fieldsWithAggregateCalculation",
         &QVForm::fieldsWithAggregateCalculation,
         {"number", "calc"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(namesOf(c.operation(*form)), c.expected) << c.name;

    // The last results are kept, and the flags set.
    EXPECT_EQ(form->lastSortableFields(), form->sortableFields());
    EXPECT_EQ(form->lastGroupableFields().size(), 13);
    EXPECT_TRUE(form->hasLinkedFields());
    EXPECT_TRUE(form->hasAttachmentFields());
    EXPECT_TRUE(form->valueForKey(QStringLiteral("hasLinkedFields")).toBool());
    // A changeable copy: editing it leaves the form alone.
    QVForm::FieldList copy = form->fieldsForTableField();
    copy.clear();
    EXPECT_EQ(form->fields().size(), 26);
}

// Of two searchable fields with the same name only the first is returned, here the text field at
// index 0 and not the number. The other two fields are of types that are not searchable at all.
TEST_F(FormFieldListsTest, FlagsAndDuplicateNames)
{
    auto form = newModel<QVForm>();
    addField(form, QStringLiteral("text"), QStringLiteral("Price"));
    addField(form, QStringLiteral("number"), QStringLiteral("Price"));
    addField(form, QStringLiteral("from_form"), QStringLiteral("Back"));
    addField(form, QStringLiteral("section"), QStringLiteral("Part"));
    EXPECT_EQ(form->searchableFields(), QVForm::FieldList({form->fields()[0]}));
    EXPECT_FALSE(form->hasLinkedFields()) << "a link from another form does not count";
    EXPECT_FALSE(form->hasAttachmentFields());
    EXPECT_FALSE(form->valueForKey(QStringLiteral("hasLinkedFields")).toBool());
}

// Each field carries settings per list name, with a show flag and an optional sort number. C has
// settings for off but none for cols, and S and T have them only for cols, so missing entries are
// tested along with hidden ones.
TEST_F(FormFieldListsTest, FieldsForList)
{
    auto form = newModel<QVForm>();
    const auto settings = [](std::initializer_list<std::pair<const char*, QVariantMap>> lists) {
        QVariantMap info;
        for (const auto& [key, value] : lists)
            info.insert(QString::fromLatin1(key), value);
        return QVariantMap{{QStringLiteral("viewSettingsInfo"), info}};
    };
    // An invalid variant leaves the sort key out altogether, which is not the same as sorting at
    // 0.
    const auto entry = [](bool show, const QVariant& sort = {}) {
        QVariantMap map{{QStringLiteral("show"), show}};
        if (sort.isValid())
            map.insert(QStringLiteral("sort"), sort);
        return map;
    };
    addField(form, QStringLiteral("text"), QStringLiteral("A"),
             settings({{"cols", entry(true, 3)}, {"off", entry(false, 2)}}));
    addField(form, QStringLiteral("section"), QStringLiteral("S"),
             settings({{"cols", entry(true, 0)}}));
    addField(form, QStringLiteral("text"), QStringLiteral("B"),
             settings({{"cols", entry(false, 1)}, {"off", entry(false, 1)}}));
    addField(form, QStringLiteral("table"), QStringLiteral("T"),
             settings({{"cols", entry(true, 2)}}));
    addField(form, QStringLiteral("number"), QStringLiteral("C"),
             settings({{"off", entry(false)}}));

    // For cols the sort numbers are S 0, B 1, T 2 and A 3. C has no entry there, so it counts as
    // hidden, and when hidden fields are included it comes ahead of even S at 0. Leaving out
    // sections drops S and also the table T. An empty list name ignores the settings and returns
    // the form's own order. For unknown no field has an entry, so all fields but S and T come back
    // in form order.
    const struct
    {
        const char* list;
        bool hidden;
        bool sections;
        QStringList expected;
    } cases[] = {
        {"", false, false, {"A", "S", "B", "T", "C"}},
        {"cols", false, false, {"A"}},
        {"cols", true, false, {"C", "B", "A"}},
        {"cols", false, true, {"S", "T", "A"}},
        {"cols", true, true, {"C", "S", "B", "T", "A"}},
        // Every field hidden: all of them rather than none.
        {"off", false, false, {"C", "B", "A"}},
        {"unknown", false, false, {"A", "B", "C"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(namesOf(form->fieldsForList(QString::fromLatin1(c.list), c.hidden, c.sections)),
                  c.expected)
            << c.list << " hidden " << c.hidden << " sections " << c.sections;
}

// The sorted lists are kept between calls, and every change of a field or of the field list
// shows in the next call.
TEST_F(FormFieldListsTest, FieldsForListFollowsEveryFieldChange)
{
    auto form = newModel<QVForm>();
    const auto columns = [](bool show, int sort) {
        return QVariantMap{{QStringLiteral("cols"),
                            QVariantMap{{QStringLiteral("show"), show}, {QStringLiteral("sort"), sort}}}};
    };
    auto a = addField(form, QStringLiteral("text"), QStringLiteral("A"),
                      {{QStringLiteral("viewSettingsInfo"), columns(true, 2)}});
    auto b = addField(form, QStringLiteral("text"), QStringLiteral("B"),
                      {{QStringLiteral("viewSettingsInfo"), columns(true, 1)}});
    auto c = addField(form, QStringLiteral("number"), QStringLiteral("C"),
                      {{QStringLiteral("viewSettingsInfo"), columns(false, 3)}});
    const auto shown = [&] { return namesOf(form->fieldsForList(QStringLiteral("cols"), false, false)); };
    ASSERT_EQ(shown(), QStringList({"B", "A"}));
    ASSERT_EQ(shown(), QStringList({"B", "A"}));
    // With hidden fields: another entry, kept beside the first.
    ASSERT_EQ(namesOf(form->fieldsForList(QStringLiteral("cols"), true, false)),
              QStringList({"B", "A", "C"}));

    // The steps build on each other. A moves from 2 to 0 and overtakes B at 1; C at 3 becomes
    // visible; B turns into a section and drops out; D joins at 4. Removing index 0 takes out A,
    // leaving C and D. Replacing the fields with C and A then gives A and C, because the column
    // numbers 0 and 3 decide and not the order passed in.
    const struct
    {
        const char* change;
        std::function<void()> apply;
        QStringList expected;
    } steps[] = {
        {"a column moved", [&] { a->setViewSettingsInfo(columns(true, 0)); }, {"A", "B"}},
        {"a hidden column shown", [&] { c->setViewSettingsInfo(columns(true, 3)); }, {"A", "B", "C"}},
        {"a field became a section", [&] { b->setFieldType(QStringLiteral("section")); }, {"A", "C"}},
        {"a field added",
         [&] {
             addField(form, QStringLiteral("text"), QStringLiteral("D"),
                      {{QStringLiteral("viewSettingsInfo"), columns(true, 4)}});
         },
         {"A", "C", "D"}},
        {"a field taken out", [&] { form->removeObjectFromFieldsAtIndex(0); }, {"C", "D"}},
        {"the fields replaced", [&] { form->setFields({c, a}); }, {"A", "C"}},
    };
    for (const auto& step : steps) {
        step.apply();
        EXPECT_EQ(shown(), step.expected) << step.change;
    }
}

// The count covers ordinary fields, and a photo or check mark in first place comes on top of it:
// with a count of 2 and the photo p first, the list is p, a, b. The extra place remains even when
// the photo is hidden, so a count of 1 then gives a and b, with the section skipped.
TEST_F(FormFieldListsTest, ListViewFields)
{
    const struct
    {
        const char* name;
        qint64 count;
        QList<std::pair<const char*, const char*>> fields; // type, name ("-" prefix: hidden)
        QStringList expected;
    } cases[] = {
        {"two of many", 2, {{"text", "a"}, {"text", "b"}, {"text", "c"}}, {"a", "b"}},
        {"a photo first does not count",
         2,
         {{"photo", "p"}, {"text", "a"}, {"text", "b"}, {"text", "c"}},
         {"p", "a", "b"}},
        {"a check mark first does not count",
         1,
         {{"check_mark", "k"}, {"text", "a"}, {"text", "b"}},
         {"k", "a"}},
        {"none but the photo", 0, {{"photo", "p"}, {"text", "a"}}, {"p"}},
        {"none", 0, {{"text", "a"}}, {}},
        {"hidden photo still makes room",
         1,
         {{"photo", "-p"}, {"section", "s"}, {"text", "a"}, {"text", "b"}, {"text", "c"}},
         {"a", "b"}},
    };
    for (const auto& c : cases) {
        auto form = newModel<QVForm>();
        form->setListViewFieldsCount(c.count);
        for (const auto& [type, name] : c.fields) {
            QString fieldName = QString::fromLatin1(name);
            QVariantMap extra;
            if (fieldName.startsWith(u'-')) {
                fieldName.remove(0, 1);
                extra.insert(QStringLiteral("hideField"), true);
            }
            addField(form, QString::fromLatin1(type), fieldName, extra);
        }
        EXPECT_EQ(namesOf(form->listViewFields()), c.expected) << c.name;
    }
}

TEST_F(FormFieldListsTest, ListViewFieldsCachedInSortOrder)
{
    auto form = newModel<QVForm>();
    auto b = addField(form, QStringLiteral("text"), QStringLiteral("b"));
    auto a = addField(form, QStringLiteral("text"), QStringLiteral("a"));
    b->setSortOrder(5);
    form->setFields({b, a});
    EXPECT_EQ(namesOf(form->listViewFields()), QStringList({"a", "b"}));
    EXPECT_EQ(form->listViewFieldsData(),
              QVariantList({QVariantMap{{QStringLiteral("documentID"), a->documentID()},
                                        {QStringLiteral("fieldType"), QStringLiteral("text")}},
                            QVariantMap{{QStringLiteral("documentID"), b->documentID()},
                                        {QStringLiteral("fieldType"), QStringLiteral("text")}}}));
    // The argument is an index into the a, b order of the list view. It is not the stored sort
    // order, by which 1 would be a, nor an index into the form's own list, where 1 is also a. An
    // index out of range on either side gives null.
    EXPECT_EQ(form->fieldAtPosition(1), b);
    EXPECT_FALSE(form->fieldAtPosition(2));
    EXPECT_FALSE(form->fieldAtPosition(-1));

    // Cached until the list is cleared or the fields change.
    form->setListViewFieldsCount(1);
    EXPECT_EQ(form->listViewFields().size(), 2);
    form->clearListViewFields();
    // Fields are picked in the form's own order and sorted afterwards. With a count of 1 the
    // form's first field b is taken, although a sorts ahead of it.
    EXPECT_EQ(namesOf(form->listViewFields()), QStringList({"b"}));
    // Index 0 is b in the form's list. Changing that list drops the cached result without a call
    // to clearListViewFields.
    form->removeObjectFromFieldsAtIndex(0);
    EXPECT_EQ(namesOf(form->listViewFields()), QStringList({"a"}));
}

TEST_F(FormFieldListsTest, LookupsAndSections)
{
    auto form = newModel<QVForm>();
    auto s1 = addField(form, QStringLiteral("section"), QStringLiteral("S1"));
    auto photo = addField(form, QStringLiteral("photo"), QStringLiteral("Picture"));
    auto price = addField(form, QStringLiteral("number"), QStringLiteral("Price"));
    addField(form, QStringLiteral("text"), QStringLiteral("Hidden"),
             {{QStringLiteral("hideField"), true}});
    auto s2 = addField(form, QStringLiteral("section"), QStringLiteral("S2"));
    addField(form, QStringLiteral("text"), QStringLiteral("price"));
    addField(form, QStringLiteral("note"), QStringLiteral("Last"));

    // The search ignores case and returns the first match, so PRICE finds the number field and not
    // the later text field named price. A null name finds nothing.
    EXPECT_EQ(form->fieldWithName(QStringLiteral("PRICE")), price);
    EXPECT_FALSE(form->fieldWithName(QStringLiteral("Cost")));
    EXPECT_FALSE(form->fieldWithName(QString()));
    EXPECT_EQ(form->fieldWithId(photo->documentID()), photo);
    EXPECT_FALSE(form->fieldWithId(QStringLiteral("fld-missing")));
    EXPECT_EQ(form->firstField(), price);

    // A section runs from its own field to the next section or to the end of the form, and hidden
    // fields in between are left out. A field that is not in the form, or a null one, gives an
    // empty list.
    EXPECT_EQ(namesOf(form->fieldsWithinSectionField(s1)), QStringList({"Picture", "Price"}));
    EXPECT_EQ(namesOf(form->fieldsWithinSectionField(s2)), QStringList({"price", "Last"}));
    EXPECT_TRUE(form->fieldsWithinSectionField(newModel<QVField>()).isEmpty());
    EXPECT_TRUE(form->fieldsWithinSectionField(nullptr).isEmpty());

    auto bare = newModel<QVForm>();
    addField(bare, QStringLiteral("photo"));
    addField(bare, QStringLiteral("section"));
    EXPECT_FALSE(bare->firstField());
}

// Both lists start with plain fields of the form and then add groups, each a link or table field
// followed by fields it leads to. The field self is left out because it links back to the same
// form, and one because its link type is toOne; back, many and the table give groups. The
// calculation list keeps only the number fields of a group, the script list takes the photos too.
TEST_F(FormFieldListsTest, FieldsForCalculationAndScript)
{
    auto form = newModel<QVForm>();
    auto linked = newModel<QVForm>();
    auto gn = addField(linked, QStringLiteral("number"), QStringLiteral("gn"));
    auto gphoto = addField(linked, QStringLiteral("photo"), QStringLiteral("gphoto"));

    auto n = addField(form, QStringLiteral("number"), QStringLiteral("n"));
    auto p = addField(form, QStringLiteral("photo"), QStringLiteral("p"));
    addField(form, QStringLiteral("location"), QStringLiteral("loc"));
    addField(form, QStringLiteral("from_form"), QStringLiteral("self"),
             {{QStringLiteral("linkToForm"), modelValue(form)}});
    addField(form, QStringLiteral("from_form"), QStringLiteral("back"),
             {{QStringLiteral("linkToForm"), modelValue(linked)}});
    addField(form, QStringLiteral("form"), QStringLiteral("one"),
             {{QStringLiteral("linkToForm"), modelValue(linked)},
              {QStringLiteral("linkToFormType"), QStringLiteral("toOne")}});
    auto many = addField(form, QStringLiteral("form"), QStringLiteral("many"),
                         {{QStringLiteral("linkToForm"), modelValue(linked)},
                          {QStringLiteral("linkToFormType"), QStringLiteral("toMany")}});
    auto table = addField(form, QStringLiteral("table"), QStringLiteral("tbl"));
    // Sub-fields are made by hand and put in the table's list, since addField would place them
    // among the form's own fields.
    auto tn = newModel<QVField>();
    tn->setName(QStringLiteral("tn"));
    tn->setFieldType(QStringLiteral("number"));
    auto tp = newModel<QVField>();
    tp->setName(QStringLiteral("tp"));
    tp->setFieldType(QStringLiteral("photo"));
    ASSERT_TRUE(table->setToMany(QStringLiteral("tableFields"), {tn, tp}));

    EXPECT_EQ(namesOf(form->fieldsForCalculation()),
              QStringList({"n", "back", "gn", "many", "gn", "tbl", "tn"}));
    // Shared field objects: the last group to list a field decides its parent.
    EXPECT_EQ(gn->parentField(), many);
    EXPECT_EQ(tn->parentField(), table);
    EXPECT_FALSE(n->parentField());

    // Plants a stale parent on a plain field. Building a list must reset it, since field objects
    // are shared and keep the parent given to them before.
    n->setParentField(table);
    EXPECT_EQ(namesOf(form->fieldsForScript()),
              QStringList({"n", "p", "loc", "back", "gn", "gphoto", "many", "gn", "gphoto", "tbl",
                           "tn", "tp"}));
    EXPECT_FALSE(n->parentField());
    EXPECT_FALSE(p->parentField());
    EXPECT_EQ(gphoto->parentField(), many);
    EXPECT_EQ(tp->parentField(), table);
}

// The form's list after the document is opened again: a field without settings of its own
// keeps its place in the list when a saved search is made and a later field is given
// settings; a document stored with the empty entries an older version wrote is mended.
TEST_F(FormFieldListsTest, ListColumnsSurviveReopeningWhateverTheFieldsStored)
{
    const struct
    {
        const char* name;
        bool storedEmptyEntries; // the settings an older version left for a saved search
    } cases[] = {{"built through the model", false}, {"stored by an older version", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Only the IDs leave the inner block. The form, field and search pointers end with it, so
        // the later lookup by ID cannot return objects still held by this test.
        QString formID, searchID;
        {
            auto form = newModel<QVForm>();
            form->setName(QStringLiteral("Books"));
            auto title = addField(form, QStringLiteral("text"), QStringLiteral("Title"));
            auto author = addField(form, QStringLiteral("text"), QStringLiteral("Author"));
            auto search = newModel<QVSearch>();
            search->setName(QStringLiteral("Recent"));
            form->addNewSearch(search);
            searchID = search->documentID();
            // Imitates the older data by giving each field an entry for the search that has
            // neither show nor sort.
            if (c.storedEmptyEntries)
                for (const auto& field : {title, author})
                    field->setViewSettingsInfo({{searchID, QVariantMap()}});
            auto pages = addField(form, QStringLiteral("number"), QStringLiteral("Pages"),
                                  {{QStringLiteral("viewSettingsInfo"),
                                    QVariantMap{{QStringLiteral("columns"),
                                                 QVariantMap{{QStringLiteral("sort"), 100},
                                                             {QStringLiteral("show"), true}}}}}});
            ASSERT_TRUE(QVBaseModel::saveAllModelsInDatabase(db));
            formID = form->documentID();
            for (const auto& field : {title, author})
                for (const QVariant& entry : field->viewSettingsInfo()) {
                    // Iterating a QVariantMap visits its values, here one settings map per list.
                    // The check applies just to the first case, since the second has planted empty
                    // entries on purpose.
                    EXPECT_FALSE(!c.storedEmptyEntries && entry.toMap().isEmpty())
                        << "an empty entry reads as a hidden column";
                }
        }
        // Every model let go: the form and its fields are read from the store again.
        auto form = factory->modelForDocumentID<QVForm>(formID);
        ASSERT_TRUE(form);
        // Title and Author must still appear, and ahead of Pages with its sort of 100, although
        // the test gave them no settings for this list.
        EXPECT_EQ(namesOf(form->fieldsForList(QStringLiteral("columns"), false, false)),
                  (QStringList{"Title", "Author", "Pages"}));
        // Pages was made after the search and was given settings for columns alone, so it is not
        // shown in the search's list.
        if (!c.storedEmptyEntries) {
            EXPECT_EQ(namesOf(form->fieldsForList(searchID, false, false)),
                      (QStringList{"Title", "Author"}));
        }
        // Runs for both cases: after reading, the planted empty entries must be gone from the
        // models as well.
        for (const auto& field : form->fields())
            for (const QVariant& entry : field->viewSettingsInfo()) {
                EXPECT_FALSE(entry.toMap().isEmpty()) << field->name().toStdString();
            }
    }
}
