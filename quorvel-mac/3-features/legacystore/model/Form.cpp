/*
 * Sets up a form's defaults, saves it, counts its records and writes it out as a nested
 * dictionary. Saving refreshes the stored count of an existing form, writes the row, repairs a
 * missing first sort field with a second write, and finally brings a new form into the shared
 * controller's list. Two counts exist side by side: the recordCount attribute, recomputed in the
 * table, and a member cache filled on demand. Serialization goes down through fields, searches and
 * layouts, with per-thread state marking the forms already entered.
 */
#include "legacystore/model/Form.h"

#include "foundation/Localization.h"
#include "legacystore/model/Field.h"
#include "legacystore/model/FormCategory.h"
#include "legacystore/model/FormSearch.h"
#include "legacystore/model/FormsController.h"
#include "legacystore/model/LayoutItem.h"
#include "legacystore/model/QVLayout.h"
#include "legacystore/model/LegacyStoreQueue.h"
#include "utilities/SQLiteDatabase.h"

#include <QtCore/QSet>

namespace legacy {

namespace {

// The forms written by the serialization running on this thread, from its outermost call to
// the end of it; link fields read it so that a form is not nested inside itself.
thread_local QSet<QString> tlsLegacyFormsBeingSerialized;
// Nesting level of serializedEntity calls on this thread; the set above is emptied only when it
// falls back to 0.
thread_local int tlsLegacyFormSerializationDepth = 0;

} // namespace

Form::Form() : BaseEntity(QStringLiteral("Form"))
{
    setValue(QStringLiteral("name"), qv::localized("New Form"));
    setValue(QStringLiteral("recordCount"), QVariant::fromValue<qlonglong>(0));
    setValue(QStringLiteral("groupFieldDirection"), QStringLiteral("asc"));
    setValue(QStringLiteral("listViewFieldsCount"), QVariant::fromValue<qlonglong>(2));
    setValue(QStringLiteral("shouldSync"), true);
    setValue(QStringLiteral("showOnWatch"), false);
}

Form::~Form() = default;

void Form::awakeFromFetch()
{
    if (listViewFieldsCount() == 0)
        setValue(QStringLiteral("listViewFieldsCount"), QVariant::fromValue<qlonglong>(2));
}

QString Form::sortFieldDirection(int slot) const
{
    return value(QStringLiteral("sortField%1Direction").arg(slot)).toString();
}

void Form::setSortFieldDirection(int slot, const QString& direction)
{
    // An empty direction is stored as null, so the slot counts as unset until sortFieldColumnNames
    // next fills in "asc".
    setValue(QStringLiteral("sortField%1Direction").arg(slot),
             direction.isEmpty() ? QVariant() : QVariant(direction));
}

QString Form::groupFieldDirection()
{
    const QString held = value(QStringLiteral("groupFieldDirection")).toString();
    if (!held.isEmpty())
        return held;
    setGroupFieldDirection(QStringLiteral("asc"));
    return QStringLiteral("asc");
}

bool Form::saveChangesInDatabase(qv::SQLiteDatabase& database)
{
    if (value(QStringLiteral("name")).isNull())
        setName(qv::localized("New Form"));
    // Taken before the base save because the last step needs to know what the form was on entry.
    const bool wasNew = isNewObject();
    if (!wasNew)
        updateFormEntryCountInDatabase(database);
    if (!BaseEntity::saveChangesInDatabase(database))
        return false;
    bool result = true;
    // A key of "0" counts as unset only when there is a first field to replace it; an empty key
    // always enters. If no sortable field is found the key stays empty, so this block and its
    // second write run again at the next save.
    if (sortField1Id().isEmpty() || (sortField1Id() == u"0" && firstField())) {
        setSortField1(firstField());
        // Only a sortable first field stays: a photo, say, leaves sort field 1 unset.
        const auto resolved = sortField1();
        // setSortField1 accepts any field, while sortField1 resolves the key among the sortable
        // ones only. Reading it back therefore tests the choice, and a null result clears the key.
        setSortField1Id(resolved ? resolved->primaryKey() : QString());
        result = BaseEntity::saveChangesInDatabase(database);
    }
    if (wasNew && result) {
        auto& controller = FormsController::sharedFormsController();
        // With fewer than two forms in the database the controller is asked for its whole list;
        // otherwise this form goes in at the front. A form not owned by a shared_ptr has nothing
        // to lock and is not inserted.
        if (controller.countOfFormsInDatabase(database) < 2) {
            controller.allFormsInDatabase(database);
        } else if (auto me = std::static_pointer_cast<Form>(weak_from_this().lock())) {
            controller.insertObjectInAllFormsAtIndex(me, 0);
        }
    }
    return result;
}

void Form::updateFormEntryCountInDatabase(qv::SQLiteDatabase& database)
{
    // The null test is needed because in SQL "null <> 1" is not true, so rows never marked would
    // drop out of the count. The date expression gives seconds since 1970: a Julian day of
    // 2440588.0 yields 0.5 * 86400 = 43200.
    database.executeUpdate(
        QStringLiteral("update form set record_count = (select count(*) from form_entry fe where "
                       "fe.form_id = ? and (fe.is_deleted is null or fe.is_deleted <> 1)), "
                       "date_modified = (julianday('now') - 2440587.5)*86400.0 where id = ?;"),
        {primaryKey(), primaryKey()});
    // Reads back what the update stored, so attribute and row agree; a form without a row gets 0.
    const auto count = database.intForQuery(
        QStringLiteral("select record_count from form where id = ?;"), {primaryKey()});
    setValue(QStringLiteral("recordCount"), QVariant::fromValue<qlonglong>(count.value_or(0)));
}

qint64 Form::formEntriesCount(qv::SQLiteDatabase& database)
{
    // Zero doubles as "not counted yet", so an empty form is queried on each call, while a nonzero
    // count is returned as held. updateFormEntryCountInDatabase does not touch this member.
    if (m_formEntriesCount != 0 || isNewObject())
        return m_formEntriesCount;
    m_formEntriesCount =
        database
            .intForQuery(QStringLiteral("select count(*) from form_entry where form_id = ? and "
                                        "(is_deleted is null or is_deleted <> 1)"),
                         {primaryKey()})
            .value_or(0);
    return m_formEntriesCount;
}

qint64 Form::formEntriesCount()
{
    if (m_formEntriesCount != 0 || isNewObject())
        return m_formEntriesCount;
    // The count comes back through the member, not the lambda. The test above is repeated here so
    // that a held count opens no transaction.
    inLegacyStoreTransaction([&](qv::SQLiteDatabase& database) { formEntriesCount(database); });
    return m_formEntriesCount;
}

bool Form::serializationHasVisited(const QString& formKey)
{
    return tlsLegacyFormsBeingSerialized.contains(formKey);
}

QVariantMap Form::serializedEntity() const
{
    // The destructor keeps the depth right on every way out, exceptions included. If form A
    // reaches form B, the depth goes 1, 2, 1, 0, and the visited set survives until A itself ends.
    struct OutermostScope
    {
        OutermostScope() { ++tlsLegacyFormSerializationDepth; }
        ~OutermostScope()
        {
            if (--tlsLegacyFormSerializationDepth == 0)
                tlsLegacyFormsBeingSerialized.clear();
        }
    } scope;
    // Must precede the field loop, since the fields' own serialization may ask whether this form
    // was visited.
    tlsLegacyFormsBeingSerialized.insert(primaryKey());

    // Reading the fields may load them, as the getters do.
    auto* self = const_cast<Form*>(this);
    QVariantMap result = serializedBaseEntity();
    QVariantList fieldDictionaries;
    const LegacyFieldList fieldList = self->fields();
    for (const auto& field : fieldList)
        fieldDictionaries.append(field->serializedEntity());
    result.insert(QStringLiteral("fields"), fieldDictionaries);
    // The fallback key goes into the dictionary only; the form's own attribute stays empty.
    if (sortField1Id().isEmpty() && !fieldList.isEmpty()) {
        const auto sortable = self->sortableFields();
        if (!sortable.isEmpty())
            result.insert(QStringLiteral("sortField1Id"), sortable.first()->primaryKey());
    }
    QVariantList searchDictionaries;
    for (const auto& search : self->formSearches())
        searchDictionaries.append(search->serializedEntity());
    result.insert(QStringLiteral("searches"), searchDictionaries);
    QVariantList layoutDictionaries;
    // With a connection the layouts may be loaded, and each layout's items are requested before it
    // is serialized. Without one, only layouts already cached are written, and the list is empty
    // if there are none.
    if (auto* connection = database()) {
        for (const auto& layout : self->layoutsInDatabase(*connection)) {
            layout->layoutItemsInDatabase(*connection);
            layoutDictionaries.append(layout->serializedEntity());
        }
    } else if (m_layouts) {
        for (const auto& layout : *m_layouts)
            layoutDictionaries.append(layout->serializedEntity());
    }
    result.insert(QStringLiteral("layouts"), layoutDictionaries);
    return result;
}

} // namespace legacy
