/*
 * Covers how a form picks fields for sorting, grouping and calculation, how it turns its sort
 * settings into ORDER BY entries, and how it stays in step with the store and the FormsController.
 * The role and sort tests build forms in memory with small helper functions and open no store. The
 * store tests load or create forms over a LegacyModelStore, change rows or properties, and check
 * the objects along with the controller's lists. Field types come from the global ::Field, which
 * is distinct from legacy::Field.
 */
#include "legacystore/model/Field.h"
#include "legacystore/model/Form.h"
#include "legacystore/model/FormCategory.h"
#include "legacystore/model/FormsController.h"
#include "legacystore/model/PickList.h"
#include "legacystore/store/DBUtils.h"
#include "support/LegacyModelStore.h"

#include "utilities/Field.h"
#include "utilities/SQLiteDatabase.h"

#include <QtCore/QSet>

#include <gtest/gtest.h>

namespace {

using legacy::Form;

std::shared_ptr<legacy::Field> legacyFormTestField(const QString& key, const QString& type,
                                                   const QString& name = {})
{
    auto field = std::make_shared<legacy::Field>();
    field->setPrimaryKey(key);
    field->setType(type);
    field->setName(name.isEmpty() ? key : name);
    return field;
}

// A form (not stored) holding one field per type, keyed by the type.
std::shared_ptr<Form> legacyFormWithEveryType()
{
    auto form = std::make_shared<Form>();
    legacy::LegacyFieldList fields;
    for (const QString& type : ::Field::orderedFieldTypeKeys())
        fields.append(legacyFormTestField(type, type));
    form->setFields(fields);
    return form;
}

QSet<QString> legacyFormTestKeys(const legacy::LegacyFieldList& fields)
{
    QSet<QString> keys;
    for (const auto& field : fields)
        keys.insert(field->primaryKey());
    return keys;
}

// Pins which types the roles accept. The form caches several of these lists, and the second half
// checks that a change of the field list clears them.
TEST(LegacyFormRolesTest, RoleListsOverEveryFieldType)
{
    const auto form = legacyFormWithEveryType();
    const QSet<QString> all(::Field::orderedFieldTypeKeys().cbegin(),
                            ::Field::orderedFieldTypeKeys().cend());
    // A new field type changes this count, which is the signal to decide in which of the roles
    // below it belongs.
    ASSERT_EQ(all.size(), 23);
    const auto without = [&](QSet<QString> excluded) { return all - excluded; };
    EXPECT_EQ(legacyFormTestKeys(form->sortableFields()),
              without({"draw", "photo", "audio", "form", "section"}));
    // Not a subset of the sortable types: draw can be grouped but not sorted, while the date and
    // time types sort but do not group.
    EXPECT_EQ(legacyFormTestKeys(form->groupableFields()),
              without({"photo", "audio", "date", "date_time", "time", "form", "section",
                       "date_created", "date_modified"}));
    // Ratings, check marks and calc fields count as numbers here, next to number itself.
    EXPECT_EQ(legacyFormTestKeys(form->unlockedNumberFields()),
              (QSet<QString>{"number", "calc", "rating", "check_mark"}));
    EXPECT_EQ(legacyFormTestKeys(form->fieldsForCalculation()),
              (QSet<QString>{"number", "check_mark", "rating", "date", "date_time", "time", "calc",
                             "text"}));
    EXPECT_EQ(legacyFormTestKeys(form->calculationFields()), QSet<QString>{"calc"});
    EXPECT_TRUE(form->fieldsWithPickList().isEmpty());
    EXPECT_TRUE(form->fieldsWithAggregateCalculation().isEmpty());

    // Lists keep field order, and edits of the field list drop the cached ones.
    EXPECT_EQ(form->sortableFields().first()->primaryKey(), ::Field::orderedFieldTypeKeys().first());
    // Proves the list is cached before the edit; otherwise the empty caches after it would show
    // nothing.
    ASSERT_TRUE(form->cachedSortableFields());
    // This changes the field itself, not the form's list. The insertion on the next line then
    // drops the cached lists, and the aggregate list, empty when it was asked for above, has to
    // find this field.
    form->fields().first()->setValue(QStringLiteral("calcType"), QStringLiteral("avg"));
    form->insertObjectInFieldsAtIndex(legacyFormTestField("extra", "number"), 0);
    EXPECT_FALSE(form->cachedSortableFields());
    EXPECT_FALSE(form->cachedGroupableFields());
    EXPECT_FALSE(form->cachedUnlockedNumberFields());
    EXPECT_FALSE(form->cachedFieldsForCalculation());
    EXPECT_EQ(form->fieldsWithAggregateCalculation().size(), 1);
}

// The stored order is S, A, S2, B. Leaving out sections makes A position 0 and B position 1;
// position 2 is past the end and gives null.
TEST(LegacyFormRolesTest, PositionsAndLookupsSkipSections)
{
    auto form = std::make_shared<Form>();
    form->setFields({legacyFormTestField("S", "section"), legacyFormTestField("A", "text", "Name"),
                     legacyFormTestField("S2", "section"), legacyFormTestField("B", "number")});
    EXPECT_EQ(form->firstField()->primaryKey(), u"A");
    EXPECT_EQ(form->fieldAtPosition(0)->primaryKey(), u"A");
    EXPECT_EQ(form->fieldAtPosition(1)->primaryKey(), u"B");
    EXPECT_FALSE(form->fieldAtPosition(2));
    // Names match without regard to case, so NAME finds the field called Name. A null name finds
    // nothing, and a form without fields has no first field.
    EXPECT_EQ(form->fieldWithName(QStringLiteral("NAME"))->primaryKey(), u"A");
    EXPECT_FALSE(form->fieldWithName(QString()));
    EXPECT_FALSE(std::make_shared<Form>()->firstField());
}

// Expected sort entry of a field type in slot n: the ORDER BY text before the direction and
// the sorted column.
std::pair<QString, QString> legacyFormExpectedSort(const QString& type, int slot, bool textCalc)
{
    const QString n = QString::number(slot);
    // Has to come before the list below, which also contains calc: a calc field with a text result
    // sorts in the text column, a numeric one in the number column. Its entry has no collate
    // nocase, unlike ordinary text.
    if (type == u"calc" && textCalc)
        return {"sort_text_" + n + " ", "sort_text_" + n};
    if (QStringList{"number", "check_mark", "rating", "calc", "date", "date_time", "time"}.contains(type))
        return {"sort_number_" + n + " ", "sort_number_" + n};
    // These two sort on columns of their own name, so the slot number does not show up.
    if (type == u"date_created" || type == u"date_modified")
        return {type + " ", type};
    // The first string carries the collation and ends in a space, ready for the direction to be
    // appended; the second is the bare column, such as sort_text_2 for slot 2.
    return {"sort_text_" + n + " collate nocase ", "sort_text_" + n};
}

// Runs every type through the three sort slots, once with numeric and once with text formula
// results. For number in slot 3, slots 1 and 2 hold the text field, so three entries come back and
// the last one has sort_number_3 desc as its sortColumn.
TEST(LegacyFormSortTest, SortEntriesForEveryTypeInEverySlot)
{
    for (const bool textCalc : {false, true}) {
        auto form = legacyFormWithEveryType();
        for (const auto& field : form->fields())
            field->setValue(QStringLiteral("formulaReturnType"), textCalc ? 1 : 0);
        const auto sortable = legacyFormTestKeys(form->sortableFields());
        for (int slot = 1; slot <= 3; ++slot) {
            for (const QString& type : ::Field::orderedFieldTypeKeys()) {
                SCOPED_TRACE((type + QStringLiteral(" in slot %1").arg(slot)).toStdString());
                // Slots before this one hold a text field so that they do not stand in.
                for (int other = 1; other <= 3; ++other)
                    form->setValue(QStringLiteral("sortField%1Id").arg(other), QVariant());
                for (int before = 1; before < slot; ++before)
                    form->setValue(QStringLiteral("sortField%1Id").arg(before), QStringLiteral("text"));
                form->setSortFieldDirection(slot, QStringLiteral("desc"));
                form->setValue(QStringLiteral("sortField%1Id").arg(slot), type);
                const auto entries = form->sortFieldColumnNames();
                if (!sortable.contains(type)) {
                    // Not sortable: no entry of its own (slot 1 falls back to the first sortable).
                    EXPECT_EQ(entries.size(), slot == 1 ? 1 : slot - 1);
                    if (slot == 1) {
                        EXPECT_EQ(entries.first().value("type"),
                                  ::Field::orderedFieldTypeKeys().first());
                    }
                    continue;
                }
                ASSERT_EQ(entries.size(), slot);
                const auto [column, name] = legacyFormExpectedSort(type, slot, textCalc);
                EXPECT_EQ(entries.last().value("sortColumn"), column + "desc");
                EXPECT_EQ(entries.last().value("sortName"), name);
                EXPECT_EQ(entries.last().value("sortDirection").toString(), u"desc");
                EXPECT_EQ(entries.last().value("type"), type);
                form->setSortFieldDirection(slot, QString());
            }
        }
    }
}

TEST(LegacyFormSortTest, GroupEntriesStaleKeysAndStandIns)
{
    auto form = std::make_shared<Form>();
    form->setFields({legacyFormTestField("P", "photo"), legacyFormTestField("T", "text", "Title"),
                     legacyFormTestField("N", "number", "Price"),
                     legacyFormTestField("M", "date_modified", "Changed")});
    // No sort field 1: the first sortable field stands in without being stored.
    auto entries = form->sortFieldColumnNames();
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(entries.first().value("sortColumn").toString(), u"sort_text_1 collate nocase asc");
    EXPECT_TRUE(form->sortField1Id().isEmpty());
    EXPECT_EQ(form->sortFieldDirection(1), u"asc"); // unset directions are stored as "asc"

    // Grouping adds an entry in front of the sort fields. A number is grouped through group_text
    // without collate nocase; the text field T further down gets it.
    form->setGroupFieldId(QStringLiteral("N"));
    form->setSortField2Id(QStringLiteral("gone")); // a deleted field
    form->setSortField3Id(QStringLiteral("M"));
    entries = form->sortFieldColumnNames();
    ASSERT_EQ(entries.size(), 3);
    EXPECT_EQ(entries.at(0).value("sortName").toString(), u"group_text");
    EXPECT_EQ(entries.at(0).value("sortColumn").toString(), u"group_text asc");
    EXPECT_EQ(entries.at(2).value("sortName").toString(), u"date_modified");
    EXPECT_FALSE(form->sortField2());

    form->setGroupFieldId(QStringLiteral("T"));
    form->setGroupFieldDirection(QStringLiteral("desc"));
    EXPECT_EQ(form->sortFieldColumnNames().first().value("sortColumn").toString(),
              u"group_text collate nocase desc");
    form->setSortField1Id(QStringLiteral("N"));
    EXPECT_EQ(form->sortByFieldNames(), (QStringList{"Price", "Changed"}));

    // Only unsortable fields and no group field: no entries at all.
    auto pictures = std::make_shared<Form>();
    pictures->setFields({legacyFormTestField("P", "photo"), legacyFormTestField("D", "draw"),
                         legacyFormTestField("A", "audio"), legacyFormTestField("L", "form"),
                         legacyFormTestField("S", "section")});
    EXPECT_TRUE(pictures->sortFieldColumnNames().isEmpty());
    EXPECT_EQ(std::make_shared<Form>()->groupFieldDirection(), u"asc");
}

// These tests lean on rows the store brings along when constructed without an argument, such as
// FORM-1 with FIELD-1 and FIELD-2, pick list LIST-1 and category CAT-1.
class LegacyFormStoreTest : public testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(store.isOpen()); }

    std::shared_ptr<Form> loadForm(const QString& key)
    {
        std::shared_ptr<Form> form;
        store.inDatabase([&](qv::SQLiteDatabase& db) {
            form = std::dynamic_pointer_cast<Form>(
                legacy::DBUtils::objectWithPrimaryKey(key, QStringLiteral("Form"), db));
        });
        return form;
    }

    legacy::FormsController& controller = legacy::FormsController::sharedFormsController();
    legacytest::LegacyModelStore store;
};

// Loading must connect fields to their form, pick list and linked form, and a later refresh must
// update the objects already handed out instead of replacing them.
TEST_F(LegacyFormStoreTest, FieldsLoadResolvedAndRefreshMergesTheStoreRows)
{
    store.exec(QStringLiteral("UPDATE field SET pick_list_id = 'LIST-1', formula = 'a+b', "
                              "is_locked = 1 WHERE id = 'FIELD-1'"));
    store.exec(QStringLiteral("UPDATE form SET list_view_fields_count = 0"));
    const auto form = loadForm(QStringLiteral("FORM-1"));
    ASSERT_TRUE(form);
    EXPECT_EQ(form->listViewFieldsCount(), 2);
    std::shared_ptr<legacy::Field> name;
    store.inDatabase([&](qv::SQLiteDatabase& db) {
        const auto& fields = form->fieldsInDatabase(db);
        ASSERT_EQ(fields.size(), 2);
        name = fields.at(0);
        EXPECT_EQ(name->form(), form);
        ASSERT_TRUE(name->pickList());
        EXPECT_EQ(name->pickList()->name(), u"Colours");
        EXPECT_EQ(name->value(QStringLiteral("previousFormula")).toString(), u"a+b");
        EXPECT_TRUE(name->value(QStringLiteral("previousIsLocked")).toBool());
        // The link field points at the controller's own form object.
        const auto link = fields.at(1)->linkToForm();
        ASSERT_TRUE(link);
        EXPECT_EQ(link, controller.allFormsById().value(QStringLiteral("FORM-1")));
        EXPECT_TRUE(form->hasLockedFieldsInDatabase(db));
        EXPECT_TRUE(form->hasLinkedFieldsInDatabase(db));
        EXPECT_FALSE(form->hasAttachmentFieldsInDatabase(db));
    });

    // The store changes behind the form's back: one field renamed, one gone, one new.
    store.exec(QStringLiteral("UPDATE field SET name = 'Full name', sort_order = 5 WHERE id = 'FIELD-1'"));
    store.exec(QStringLiteral("DELETE FROM field WHERE id = 'FIELD-2'"));
    store.addField(QStringLiteral("FIELD-3"), QStringLiteral("FORM-1"), QStringLiteral("Age"),
                   QStringLiteral("number"), 1);
    store.inDatabase([&](qv::SQLiteDatabase& db) { form->refreshFieldsInDatabase(db); });
    const auto& fields = form->fields();
    ASSERT_EQ(fields.size(), 2);
    // FIELD-3 has sort_order 1 and so comes before FIELD-1, which was moved to 5.
    EXPECT_EQ(fields.at(0)->primaryKey(), u"FIELD-3");
    EXPECT_EQ(fields.at(1), name); // the held object, updated
    EXPECT_EQ(name->name(), u"Full name");
}

// Saving gives a new form a default name and a place in the controller's lists, and sets the first
// sort field if the field at the head of its list is sortable.
TEST_F(LegacyFormStoreTest, SavingANewFormDefaultsAndKeepsTheControllerList)
{
    auto form = std::make_shared<Form>();
    form->setValue(QStringLiteral("name"), QVariant());
    form->setFields({legacyFormTestField("PHOTO", "photo"), legacyFormTestField("TITLE", "text")});
    // Fills the controller's list beforehand, so that the save has a cached list to extend; the
    // new form goes to its front.
    controller.allForms();
    ASSERT_TRUE(controller.cachedForms());
    const auto before = controller.cachedForms()->size();
    store.inDatabase([&](qv::SQLiteDatabase& db) { ASSERT_TRUE(form->saveChangesInDatabase(db)); });
    EXPECT_EQ(form->name(), u"New Form");
    // TITLE could be sorted, but just the first field is considered, so a photo at the front
    // leaves the setting empty.
    EXPECT_TRUE(form->sortField1Id().isEmpty()); // the first field is a photo
    EXPECT_EQ(controller.cachedForms()->size(), before + 1);
    EXPECT_EQ(controller.cachedForms()->first(), form);
    EXPECT_EQ(controller.allFormsById().value(form->primaryKey()), form);

    // The first field being sortable, sort field 1 takes it.
    form->setFields({legacyFormTestField("TITLE", "text")});
    store.inDatabase([&](qv::SQLiteDatabase& db) { ASSERT_TRUE(form->saveChangesInDatabase(db)); });
    EXPECT_EQ(form->sortField1Id(), u"TITLE");
}

// The store's own record plus E2 and E3 make 3; E4 is marked as deleted and left out.
// updateFormEntryCountInDatabase then has to put the same 3 into the object and the form row.
TEST_F(LegacyFormStoreTest, RecordCountsFollowTheLiveRecords)
{
    store.exec(QStringLiteral("INSERT INTO form_entry (id, form_id) VALUES ('E2', 'FORM-1'), "
                              "('E3', 'FORM-1')"));
    store.exec(QStringLiteral("INSERT INTO form_entry (id, form_id, is_deleted) VALUES ('E4', "
                              "'FORM-1', 1)"));
    const auto form = loadForm(QStringLiteral("FORM-1"));
    EXPECT_EQ(form->formEntriesCount(), 3);
    store.inDatabase([&](qv::SQLiteDatabase& db) { form->updateFormEntryCountInDatabase(db); });
    EXPECT_EQ(form->recordCount(), 3);
    EXPECT_EQ(store.count(QStringLiteral("SELECT record_count FROM form WHERE id = 'FORM-1'")), 3);
    EXPECT_EQ(std::make_shared<Form>()->formEntriesCount(), 0);
}

// A category keeps two lists, forms and formsWithEntries, and a move must take the form out of
// both in the old category and put it into both in the new one.
TEST_F(LegacyFormStoreTest, SettingTheCategoryMovesTheFormBetweenCategoryLists)
{
    store.addCategory(QStringLiteral("CAT-2"), QStringLiteral("Work"), 1);
    store.addForm(QStringLiteral("FORM-2"), QStringLiteral("Projects"), QStringLiteral("CAT-1"), 2);
    controller.allForms();
    const auto& categories = *controller.categories();
    ASSERT_EQ(categories.size(), 3);
    const auto home = categories.at(0);
    const auto work = categories.at(1);
    const auto projects = controller.formWithId(QStringLiteral("FORM-2"));
    ASSERT_EQ(home->forms()->size(), 2);
    ASSERT_TRUE(home->formsWithEntries()->contains(projects));
    EXPECT_EQ(projects->formCategory(), home);

    // Reading the list here comes before the move, so the check afterwards shows that a list
    // already asked for is brought up to date.
    EXPECT_TRUE(work->forms()->isEmpty());
    projects->setFormCategory(work);
    EXPECT_EQ(projects->categoryId(), u"CAT-2");
    EXPECT_FALSE(home->forms()->contains(projects));
    EXPECT_FALSE(home->formsWithEntries()->contains(projects));
    EXPECT_EQ(*work->forms(), legacy::LegacyFormList{projects});
    EXPECT_EQ(*work->formsWithEntries(), legacy::LegacyFormList{projects});

    // Moving to the uncategorized entry means an empty categoryId, not the key of some row.
    projects->setFormCategory(legacy::FormCategory::uncategorizedInDatabase(nullptr));
    EXPECT_TRUE(projects->categoryId().isEmpty());
    EXPECT_TRUE(work->forms()->isEmpty());
}

// FORM-1 and FORM-2 link to each other, so nesting without a stop would not end. Visited forms are
// remembered during a run and must be forgotten after it, or the second dictionary would differ
// from the first.
TEST_F(LegacyFormStoreTest, SerializingTwiceGivesTheSameDictionaryWithLinkedForms)
{
    store.addForm(QStringLiteral("FORM-2"), QStringLiteral("Projects"));
    store.exec(QStringLiteral("INSERT INTO field (id, form_id, name, type, link_to_form_id, "
                              "sort_order) VALUES ('LINK-2', 'FORM-2', 'Owner', 'form', 'FORM-1', 0)"));
    store.exec(QStringLiteral("UPDATE field SET link_to_form_id = 'FORM-2' WHERE id = 'FIELD-2'"));
    controller.allForms();
    const auto contacts = controller.formWithId(QStringLiteral("FORM-1"));
    const QVariantMap first = contacts->serializedEntity();
    const QVariantMap second = contacts->serializedEntity();
    EXPECT_EQ(first, second);

    // Contacts → Projects is nested once; Projects' link back to Contacts is not.
    const QVariantMap linkField = first.value("fields").toList().at(1).toMap();
    const QVariantMap projects = linkField.value("LinkToForm").toMap();
    EXPECT_EQ(projects.value("primaryKey").toString(), u"FORM-2");
    const QVariantMap back = projects.value("fields").toList().at(0).toMap();
    EXPECT_FALSE(back.contains("LinkToForm"));
    EXPECT_FALSE(Form::serializationHasVisited(QStringLiteral("FORM-1")));
    // Starting from the other form nests Contacts instead.
    const auto projectsForm = controller.formWithId(QStringLiteral("FORM-2"));
    EXPECT_EQ(projectsForm->serializedEntity()
                  .value("fields").toList().at(0).toMap()
                  .value("LinkToForm").toMap().value("primaryKey").toString(),
              u"FORM-1");
}

} // namespace
