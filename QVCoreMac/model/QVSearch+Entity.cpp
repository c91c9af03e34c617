#include "model/QVSearch.h"

#include "model/QVEntityKeyMapper.h"
#include "model/QVForm.h"

#include "docstore/NumberTypes.h"
#include "docstore/model/ModelFactory.h"
#include "foundation/PropertyList.h"
#include "foundation/QVError.h"

#include <QtCore/QMimeData>
#include <QtCore/QRegularExpression>

// Saved searches copied between documents (templates, archives) and dragged in the sidebar.
// Everything read here comes from outside: identifiers are validated, and only the search's own
// settings are taken, each with a value of its kind.

const QString QVSearchPasteboardType = QStringLiteral("com.quorvel.mac.search-pasteboard.data");
const QString QVSearchItemPasteboardType = QStringLiteral("public.data");

namespace {

const QString kPrimaryKeySearchEntity = QStringLiteral("primaryKey");
const QString kSearches = QStringLiteral("searches");
const QString kPasteboardVersion = QStringLiteral("version");
const QString kPasteboardSearchID = QStringLiteral("searchID");
const QString kPasteboardItems = QStringLiteral("items");
constexpr int kMaxDepth = 32;

// Relations and the keys their entity names.
const QList<QPair<QString, QString>>& relationKeys()
{
    static const QList<QPair<QString, QString>> keys = {
        {QStringLiteral("form"), QStringLiteral("formId")},
        {QStringLiteral("sortField1"), QStringLiteral("sortField1Id")},
        {QStringLiteral("sortField2"), QStringLiteral("sortField2Id")},
        {QStringLiteral("sortField3"), QStringLiteral("sortField3Id")},
        {QStringLiteral("groupField"), QStringLiteral("groupFieldId")},
        {QStringLiteral("calcField"), QStringLiteral("calcFieldId")},
    };
    return keys;
}

enum class KindEntity
{
    Text,
    Number,
    Boolean,
    Rules
};

// The settings a dictionary may give a search. Relations are not among them: the fields and
// folders they name belong to the other document.
const QHash<QString, KindEntity>& acceptedKeys()
{
    static const QHash<QString, KindEntity> keys = {
        {QStringLiteral("name"), KindEntity::Text},
        {QStringLiteral("searchTerm"), KindEntity::Text},
        {QStringLiteral("sortField1Direction"), KindEntity::Text},
        {QStringLiteral("sortField2Direction"), KindEntity::Text},
        {QStringLiteral("sortField3Direction"), KindEntity::Text},
        {QStringLiteral("groupFieldDirection"), KindEntity::Text},
        {QStringLiteral("calcType"), KindEntity::Text},
        {QStringLiteral("sortOrder"), KindEntity::Number},
        {QStringLiteral("isFolder"), KindEntity::Boolean},
        {QStringLiteral("searchPredicateData"), KindEntity::Rules},
    };
    return keys;
}

bool isSearchID(const QString& text)
{
    static const QRegularExpression pattern(QStringLiteral("^sea-[0-9a-f]{32}$"));
    return pattern.match(text).hasMatch();
}

bool isNumberEntity(const QVariant& value)
{
    return value.typeId() != QMetaType::Float && docstore::isStoredNumberType(value);
}

} // namespace

QVariantMap QVSearch::serializedEntity()
{
    QVariantMap entity = storedProperties();
    for (auto it = entity.begin(); it != entity.end();)
        it = it.key().startsWith(QLatin1Char('_')) ? entity.erase(it) : std::next(it);
    for (const auto& [key, entityKey] : relationKeys()) {
        const QString target = entity.take(key).toString();
        if (!target.isEmpty())
            entity.insert(entityKey, target);
    }
    entity.insert(kPrimaryKeySearchEntity, documentID());
    QVariantList children;
    QSet<QString> visited{documentID()};
    for (const auto& child : formSearches()) {
        if (visited.contains(child->documentID()))
            continue;
        visited.insert(child->documentID());
        children.append(child->serializedEntity());
    }
    entity.insert(kSearches, children);
    return entity;
}

void QVSearch::deserializeEntityFromDictionary(const QVariantMap& dictionary,
                                               QHash<QString, QString>* oldToNewIDs)
{
    QSet<QString> read;
    deserialize(dictionary, oldToNewIDs, 0, read);
}

void QVSearch::deserialize(const QVariantMap& dictionary, QHash<QString, QString>* oldToNewIDs,
                           int depth, QSet<QString>& read)
{
    const QString oldID = dictionary.value(kPrimaryKeySearchEntity).toString();
    read.insert(oldID);
    if (oldToNewIDs && !oldID.isEmpty() && oldID != documentID())
        oldToNewIDs->insert(oldID, documentID());

    for (auto it = dictionary.begin(); it != dictionary.end(); ++it) {
        const auto accepted = acceptedKeys().find(it.key());
        if (accepted == acceptedKeys().end())
            continue;
        const QVariant& value = it.value();
        switch (*accepted) {
        case KindEntity::Text:
            if (value.typeId() == QMetaType::QString)
                setValue(it.key(), value);
            break;
        case KindEntity::Number:
            if (isNumberEntity(value))
                setValue(it.key(), value);
            break;
        case KindEntity::Boolean:
            if (value.typeId() == QMetaType::Bool)
                setValue(it.key(), value);
            break;
        case KindEntity::Rules: {
            // Base64 text in a stored dictionary, bytes when it comes straight from a model.
            const QByteArray data = value.typeId() == QMetaType::QByteArray
                                        ? value.toByteArray()
                                        : QByteArray::fromBase64(value.toString().toLatin1());
            if (const auto rules = QVPredicate::fromArchivedData(data))
                setSearchPredicate(*rules);
            break;
        }
        }
    }

    const QVariant children = dictionary.value(kSearches);
    if (children.typeId() != QMetaType::QVariantList || depth >= kMaxDepth)
        return;
    const auto factory = this->factory();
    if (!factory)
        return;
    // A search made by this read has no stored children to look up: asking the store for each
    // new folder's children would make reading a template quadratic in its searches.
    SearchList list =
        isFolder() && !isNew() ? formSearches() : m_formSearches.value_or(SearchList());
    for (const QVariant& item : children.toList()) {
        if (item.typeId() != QMetaType::QVariantMap)
            continue;
        // One search listed in several places (a shared object of an archive, referred to
        // from every child of the level above) is read once: read each time, a few levels of
        // that would make millions of searches.
        const QString childID = item.toMap().value(kPrimaryKeySearchEntity).toString();
        if (!childID.isEmpty() && read.contains(childID))
            continue;
        const auto self = std::static_pointer_cast<QVSearch>(shared_from_this());
        // A child keeps a well-formed identifier, so that reading the same dictionary again
        // (the same template imported twice) updates it instead of adding a second one. One
        // of that identifier under another parent is left alone and the child made anew.
        std::shared_ptr<QVSearch> child = QVEntityKeyMapper::resolve<QVSearch>(
            nullptr, factory, item.toMap().value(kPrimaryKeySearchEntity).toString());
        if (child && !child->isNew() && child->parentSearch() != self)
            child = nullptr;
        QVError error;
        if (!child)
            child = factory->newModel<QVSearch>(&error);
        if (!child) {
            qWarning("QVSearch: a child search cannot be made: %s", qPrintable(error.message()));
            continue;
        }
        child->setType(QStringLiteral("QVSearch"));
        child->setDocumentDefaults(documentDefaults());
        child->setForm(form());
        child->setParentSearch(self);
        child->deserialize(item.toMap(), oldToNewIDs, depth + 1, read);
        if (!list.contains(child))
            list.append(child);
    }
    m_formSearches = list;
}

QMimeData* QVSearch::pasteboardMimeData() const
{
    QVError error;
    const QByteArray data = qv::PropertyList::toData(
        QVariantMap{{kPasteboardVersion, 1}, {kPasteboardSearchID, documentID()}},
        qv::PropertyList::Format::Binary, &error);
    auto* mimeData = new QMimeData;
    if (!data.isEmpty())
        mimeData->setData(QVSearchPasteboardType, data);
    return mimeData;
}

std::optional<QString> QVSearch::searchIDFromMimeData(const QMimeData* mimeData)
{
    if (!mimeData || !mimeData->hasFormat(QVSearchPasteboardType))
        return std::nullopt;
    const QVariant archive = qv::PropertyList::fromData(mimeData->data(QVSearchPasteboardType));
    if (archive.typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    const QVariantMap map = archive.toMap();
    if (map.value(kPasteboardVersion).toInt() != 1)
        return std::nullopt;
    const QString id = map.value(kPasteboardSearchID).toString();
    if (!isSearchID(id))
        return std::nullopt;
    return id;
}

QByteArray QVSearch::pasteboardDataWithItems(const QVariantList& items)
{
    return qv::PropertyList::toData(QVariantMap{{kPasteboardVersion, 1}, {kPasteboardItems, items}},
                                    qv::PropertyList::Format::Binary);
}

std::optional<QVariantList> QVSearch::itemsWithPasteboardData(const QByteArray& data)
{
    const QVariant archive = qv::PropertyList::fromData(data);
    const QVariantMap map = archive.toMap();
    if (archive.typeId() != QMetaType::QVariantMap || map.value(kPasteboardVersion).toInt() != 1 ||
        map.value(kPasteboardItems).typeId() != QMetaType::QVariantList)
        return std::nullopt;
    return map.value(kPasteboardItems).toList();
}
