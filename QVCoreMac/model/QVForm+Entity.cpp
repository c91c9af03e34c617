#include "model/QVForm.h"

#include "model/QVCategory.h"
#include "model/QVEntityKeyMapper.h"
#include "model/QVField.h"
#include "model/QVFormLayout.h"
#include "model/QVScript.h"
#include "model/QVSearch.h"

#include "docstore/Database.h"
#include "docstore/Document.h"
#include "docstore/model/ModelFactory.h"

namespace {

const QString kPrimaryKeyFormEntity = QStringLiteral("primaryKey");
const QString kVisited = QStringLiteral("visited");
const QString kIconEntity = QStringLiteral("icon");
const QString kCategoryId = QStringLiteral("categoryId");
const QString kFormPrefix = QStringLiteral("frm-");
const QString kUncategorized = QStringLiteral("-uncategorized-");

using KeyPairs = std::initializer_list<std::pair<const char*, const char*>>;

// The sort, group and calculation fields of a saved search, as its dictionary writes them; a
// form's dictionary names its own the same way.
constexpr KeyPairs kSearchFieldKeys = {
    {"sortField1Id", "sortField1"}, {"sortField2Id", "sortField2"},
    {"sortField3Id", "sortField3"}, {"groupFieldId", "groupField"},
    {"calcFieldId", "calcField"},
};

// The pairs of each list in turn, in order, into a table sized for all of them.
QHash<QString, QString> keyTable(std::initializer_list<KeyPairs> lists)
{
    qsizetype size = 0;
    for (const KeyPairs& pairs : lists)
        size += qsizetype(pairs.size());
    QHash<QString, QString> table;
    table.reserve(size);
    for (const KeyPairs& pairs : lists)
        for (const auto& [key, property] : pairs)
            table.insert(QString::fromLatin1(key), QString::fromLatin1(property));
    return table;
}

// Dictionary keys of the form that name one of its fields, and the property each sets.
const QHash<QString, QString>& fieldReferenceKeysEntity()
{
    static const QHash<QString, QString> keys =
        keyTable({kSearchFieldKeys,
                  {{"linkFromFieldId", "linkFromField"},
                   {"recordColourFieldId", "recordColourField"},
                   {"arrangeByDateFieldId", "arrangeByDateField"},
                   {"arrangeByLocationFieldId", "arrangeByLocationField"},
                   {"arrangeByPhotoFieldId", "arrangeByPhotoField"},
                   {"joinToField", "joinToField"},
                   {"joinFromField", "joinFromField"}}});
    return keys;
}

const QHash<QString, QString>& searchFieldKeys()
{
    static const QHash<QString, QString> keys = keyTable({kSearchFieldKeys});
    return keys;
}

QVariantList entitiesOf(const auto& models)
{
    QVariantList entities;
    for (const auto& model : models)
        if (model)
            entities.append(model->serializedEntity());
    return entities;
}

QList<QVariantMap> entriesOf(const QVariantMap& entity, const QString& key)
{
    QList<QVariantMap> entries;
    for (const QVariant& entry : entity.value(key).toList())
        if (entry.typeId() == QMetaType::QVariantMap)
            entries.append(entry.toMap());
    return entries;
}

// Each entry's child (a layout, a script), resolved through `mapper`, read as `form`'s and
// added to `children` unless it is there already.
template<typename Child>
void readChildEntries(QList<std::shared_ptr<Child>>& children, const QList<QVariantMap>& entries,
                      QVEntityKeyMapper& mapper,
                      const std::shared_ptr<docstore::ModelFactory>& factory,
                      const std::shared_ptr<QVForm>& form)
{
    for (const QVariantMap& entry : entries) {
        const auto child = QVEntityKeyMapper::resolve<Child>(
            &mapper, factory, entry.value(kPrimaryKeyFormEntity).toString());
        if (!child)
            continue;
        child->setForm(form);
        child->deserializeEntityFromDictionary(entry, &mapper);
        mapper.noteRead(child);
        if (!children.contains(child))
            children.append(child);
    }
}

QByteArray iconBytes(const QVariant& value)
{
    if (value.typeId() == QMetaType::QByteArray)
        return value.toByteArray();
    if (value.typeId() == QMetaType::QString) {
        const auto decoded = QByteArray::fromBase64Encoding(
            value.toString().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        if (decoded)
            return decoded.decoded;
    }
    return {};
}

} // namespace

QVariantMap& QVForm::visitedFormIds()
{
    thread_local QVariantMap visited;
    return visited;
}

// --- Writing ---

QVariantMap QVForm::serializedEntity()
{
    // Marked before any field is written, so that a link back to this form further down is
    // not nested again.
    visitedFormIds().insert(documentID(), kVisited);
    QVariantMap entity = serializedBaseEntity();

    entity.remove(QStringLiteral("formCategory"));
    if (const auto category = formCategory(); category && category->documentID() != kUncategorized)
        entity.insert(kCategoryId, category->documentID());

    entity.insert(QStringLiteral("fields"), entitiesOf(fields()));
    if (!entity.contains(QStringLiteral("sortField1Id"))) {
        const FieldList sortable = sortableFields();
        if (!sortable.isEmpty())
            entity.insert(QStringLiteral("sortField1Id"), sortable.first()->documentID());
    }
    entity.insert(QStringLiteral("searches"), entitiesOf(formSearches()));
    entity.insert(QStringLiteral("layouts"), entitiesOf(layouts()));
    entity.insert(QStringLiteral("formScripts"), entitiesOf(formScripts()));
    if (hasAttachment(kIconEntity))
        entity.insert(kIconEntity, attachmentContent(kIconEntity));
    return entity;
}

// --- Reading ---

void QVForm::deserializeBasicPropertiesFromDictionary(const QVariantMap& entity)
{
    const auto mapper = entityKeyMapper();
    bool hasCategory = false;
    EntityKeyRules rules;
    rules.skipped = {kPrimaryKeyFormEntity, QStringLiteral("dateCreated"), QStringLiteral("dateModified"),
                     QStringLiteral("formCategory")};
    deserializeKeys(entity, rules, [&](const QString& key, const QVariant& value) {
        if (const auto reference = fieldReferenceKeysEntity().constFind(key);
            reference != fieldReferenceKeysEntity().cend()) {
            if (value.typeId() != QMetaType::QString)
                return true;
            bool recorded = false;
            const auto field = QVEntityKeyMapper::resolve<QVField>(mapper.get(), factory(),
                                                                   value.toString(), &recorded);
            if (field && !recorded)
                field->setForm(self());
            if (modelClass().property(*reference))
                setEntityReference(*reference, field, mapper.get());
            return true;
        }
        if (key == kCategoryId) {
            if (value.typeId() != QMetaType::QString)
                return true;
            const QString categoryID = value.toString();
            auto category = mapper ? std::dynamic_pointer_cast<QVCategory>(mapper->objectForKey(
                                         categoryID, &QVCategory::staticModelClass()))
                                   : nullptr;
            // Only found, never made: a template's category that this document lacks leaves
            // the form uncategorised.
            const auto db = database();
            if (!category && !isPseudoIdentifier(categoryID))
                category =
                    std::dynamic_pointer_cast<QVCategory>(factory()->existingModel(categoryID));
            if (!category && db && !isPseudoIdentifier(categoryID))
                if (const auto document = db->existingDocument(categoryID);
                    document && document->userProperties().value(QStringLiteral("type")) ==
                                    QVCategory::staticModelClass().name())
                    category = factory()->modelForDocumentID<QVCategory>(categoryID);
            if (category && category->isDocumentDeleted())
                category.reset();
            if (category) {
                category->setType(QVCategory::staticModelClass().name());
                if (mapper)
                    mapper->setObjectForKey(category, categoryID);
                setFormCategory(category);
                hasCategory = true;
            }
            return true;
        }
        if (key == kIconEntity) {
            const QByteArray icon = iconBytes(value);
            setAttachment(kIconEntity, QStringLiteral("image/png"), icon);
            setIcon(icon);
            return true;
        }
        return false;
    });
    if (!hasCategory) {
        setFormCategory(nullptr);
        // Only lists already loaded take the form: loading one here would refresh record
        // counts and save every pending model in the middle of the read.
        if (const auto uncategorized = QVCategory::uncategorizedCategory(factory())) {
            const auto form = self();
            uncategorized->removeForm(form);
            uncategorized->insertObjectInFormsAtIndex(form, 0);
            uncategorized->removeFormsWithEntriesObject(form);
            uncategorized->insertObjectInFormsWithEntriesAtIndex(form, 0);
        }
    }
}

void QVForm::deserializeEntityFromDictionary(const QVariantMap& entity)
{
    const auto form = self();
    // Made before the key step (not after it), so that the fields its references make are the
    // ones the "fields" entries are read into.
    auto mapper = entityKeyMapper();
    if (!mapper) {
        mapper = std::make_shared<QVEntityKeyMapper>();
        setEntityKeyMapper(mapper);
    }
    const QString ownKey = entity.value(kPrimaryKeyFormEntity).toString();
    if (!ownKey.isEmpty() && !mapper->objectForKey(ownKey, &staticModelClass()))
        mapper->setObjectForKey(form, ownKey);
    mapper->noteRead(form);
    mapper->beginRead();

    deserializeBasicPropertiesFromDictionary(entity);
    setRecordCount(0);

    const QList<QVariantMap> fieldEntries = entriesOf(entity, QStringLiteral("fields"));
    // The fields already listed, so that only an entry naming one of them (a template read
    // back into its source, a key repeated) looks for its place: a search per entry made
    // reading a template of many fields quadratic.
    QSet<const QVField*> listed;
    qsizetype listedCount = 0; // m_fields.size() when `listed` was last brought up to date
    const auto relist = [&] {
        listedCount = m_fields.size();
        listed.clear();
        listed.reserve(m_fields.size() + fieldEntries.size());
        for (const auto& field : std::as_const(m_fields))
            listed.insert(field.get());
    };
    relist();
    for (qsizetype i = 0; i < fieldEntries.size(); ++i) {
        const QVariantMap& entry = fieldEntries.at(i);
        const QString oldID = entry.value(kPrimaryKeyFormEntity).toString();
        const auto field = QVEntityKeyMapper::resolve<QVField>(mapper.get(), factory(), oldID);
        if (!field)
            continue;
        // An entry of this form's lists is this form's, also when a reference read earlier
        // (a layout's button, a sort field) made its object.
        field->setForm(form);
        if (!oldID.isEmpty())
            field->setOldPK(oldID);
        field->deserializeEntityFromDictionary(entry, mapper.get());
        // The old key is what a migrated formula looks its fields up by.
        if (!oldID.isEmpty() && oldID != field->documentID())
            field->setOldPK(oldID);
        mapper->noteRead(field);
        // Reading the entry may have reloaded or changed the list behind the set's back.
        if (listedCount != m_fields.size())
            relist();
        if (listed.contains(field.get())) {
            if (const qsizetype at = m_fields.indexOf(field); at >= 0)
                removeObjectFromFieldsAtIndex(at);
        }
        insertObjectInFieldsAtIndex(field, i);
        listed.insert(field.get());
        listedCount = m_fields.size();
    }
    if (entity.contains(QStringLiteral("fields")) && !ownKey.startsWith(kFormPrefix)) {
        for (const auto& field : fields())
            if (field->fieldType() == u"calc")
                field->setValueForKey(QStringLiteral("formula"), field->migratedFormula());
    }

    for (const QVariantMap& entry : entriesOf(entity, QStringLiteral("searches"))) {
        const auto search = QVEntityKeyMapper::resolve<QVSearch>(
            mapper.get(), factory(), entry.value(kPrimaryKeyFormEntity).toString());
        if (!search)
            continue;
        // The form is set as a plain relation first (the folder's reader gives it to the
        // children), and the search joins the form only once read: a folder is then known as
        // one and gets no column settings, and a new search takes the form's sort fields only
        // when its entry names none.
        search->setToOne(QStringLiteral("form"), form);
        QHash<QString, QString> childIDs;
        search->deserializeEntityFromDictionary(entry, &childIDs);
        readSearchFields(search, entry, childIDs);
        addNewSearch(search);
        mapper->noteRead(search);
    }

    LayoutList layoutList = layouts();
    readChildEntries(layoutList, entriesOf(entity, QStringLiteral("layouts")), *mapper, factory(),
                     form);
    setLayouts(layoutList);

    ScriptList scriptList = formScripts();
    readChildEntries(scriptList, entriesOf(entity, QStringLiteral("formScripts")), *mapper,
                     factory(), form);
    setFormScripts(scriptList);

    mapper->finishRead();
}

// A saved search's dictionary names its sort, group and calculation fields by the old
// identifiers; they end at this form's fields through its key mapper, for the search and for
// the children the folder's reader made for its entries.
void QVForm::readSearchFields(const std::shared_ptr<QVSearch>& search, const QVariantMap& entry,
                              const QHash<QString, QString>& childIDs)
{
    const auto mapper = entityKeyMapper();
    for (auto it = searchFieldKeys().cbegin(); it != searchFieldKeys().cend(); ++it) {
        const QVariant value = entry.value(it.key());
        if (value.typeId() != QMetaType::QString || value.toString().isEmpty())
            continue;
        bool recorded = false;
        const auto field = QVEntityKeyMapper::resolve<QVField>(mapper.get(), factory(),
                                                               value.toString(), &recorded);
        if (field && !recorded)
            field->setForm(self());
        search->setEntityReference(it.value(), field, mapper.get());
    }
    if (!search->isFolder())
        return;
    // A child is the one the folder's reader made for the entry (its old identifier mapped to
    // the new one), else the one that kept the entry's identifier, else the first not yet
    // matched with the entry's name.
    SearchList children = search->formSearches();
    for (const QVariantMap& childEntry : entriesOf(entry, QStringLiteral("searches"))) {
        const QString oldChildID = childEntry.value(kPrimaryKeyFormEntity).toString();
        const QString childID = childIDs.value(oldChildID, oldChildID);
        const QString childName = childEntry.value(QStringLiteral("name")).toString();
        qsizetype at = -1;
        for (qsizetype i = 0; i < children.size() && at < 0; ++i)
            if (children.at(i)->documentID() == childID)
                at = i;
        for (qsizetype i = 0; i < children.size() && at < 0; ++i)
            if (children.at(i)->name() == childName)
                at = i;
        if (at < 0)
            continue;
        const auto child = children.takeAt(at);
        if (child.get() == search.get())
            continue;
        mapper->noteRead(child);
        readSearchFields(child, childEntry, childIDs);
    }
}

std::shared_ptr<QVForm>
QVForm::formFromEntity(const std::shared_ptr<docstore::ModelFactory>& factory,
                       const QVariantMap& entity)
{
    const QString oldID = entity.value(kPrimaryKeyFormEntity).toString();
    const auto form = QVEntityKeyMapper::resolve<QVForm>(nullptr, factory, oldID);
    if (!form)
        return nullptr;
    if (!oldID.isEmpty())
        form->setOldPK(oldID);
    auto mapper = std::make_shared<QVEntityKeyMapper>();
    mapper->setObjectForKey(form, oldID);
    form->setEntityKeyMapper(mapper);
    form->deserializeEntityFromDictionary(entity);
    // The mapper holds every object of the import and the forms hold the mapper: let go of
    // it, or they would keep each other alive.
    for (const auto& object : mapper->allObjects())
        if (const auto nested = std::dynamic_pointer_cast<QVForm>(object))
            nested->setEntityKeyMapper(nullptr);
    form->setEntityKeyMapper(nullptr);
    return form;
}
