/*
 * Implements the stored side of a saved search: its property schema, accessors, rule tree, folder
 * children, copying and deletion. Values live in the document's properties and are read and
 * written by key, while the decoded rules and a folder's sorted children are kept as in-memory
 * caches beside them. Rules pass through one normalizing step both when read and when stored, so
 * callers see the same shape either way. Copying and deleting walk a folder's children recursively
 * and pass a set of visited identifiers down, which ends the walk when folders name each other as
 * parents.
 */
#include "model/QVSearch.h"

#include "model/QVField.h"
#include "model/QVForm.h"
#include "utilities/StringExtensions.h"

#include "docstore/Database.h"
#include "docstore/Query.h"
#include "docstore/View.h"
#include "docstore/model/ModelFactory.h"
#include "foundation/Localization.h"
#include "foundation/QVError.h"

#include <algorithm>
#include <functional>

using docstore::PropertySpec;

namespace {

// These keys are used both in the schema below and by the accessors, so the two cannot drift
// apart. duplicate() spells the same keys as literals, so a renamed key must be changed there too.
const QString kFormSearch = QStringLiteral("form");
const QString kParentSearch = QStringLiteral("parentSearch");
const QString kPredicateData = QStringLiteral("searchPredicateData");

QList<PropertySpec> searchProperties()
{
    using P = PropertySpec;
    QList<PropertySpec> properties;
    for (const char* key : {"name", "sortField1Direction", "sortField2Direction",
                            "sortField3Direction", "groupFieldDirection", "searchTerm", "calcType"})
        properties.append(P::text(QString::fromLatin1(key)));
    properties.append(P::number(QStringLiteral("sortOrder")));
    properties.append(P::boolean(QStringLiteral("isFolder")));
    properties.append(P::data(kPredicateData));
    properties.append(P::toOne(kFormSearch, QStringLiteral("QVForm")));
    properties.append(P::toOne(kParentSearch, QStringLiteral("QVSearch")));
    for (const char* key : {"sortField1", "sortField2", "sortField3", "groupField", "calcField"})
        properties.append(P::toOne(QString::fromLatin1(key), QStringLiteral("QVField")));
    return properties;
}

} // namespace

const docstore::ModelClass& QVSearch::staticModelClass()
{
    // A function-local static is built once, on the first call, and the same object is returned
    // from then on.
    static const docstore::ModelClass modelClass(
        QStringLiteral("QVSearch"), QStringLiteral("sea-"), &QVBaseModel::staticModelClass(),
        docstore::ModelClass::creator<QVSearch>(), searchProperties());
    return modelClass;
}

std::shared_ptr<QVForm> QVSearch::form() const
{
    // The cast gives null when the relation yields no model or one of another class, so callers
    // must test the result.
    return std::dynamic_pointer_cast<QVForm>(toOne(kFormSearch));
}
void QVSearch::didInitialize()
{
    QVBaseModel::didInitialize();
    // Only a new search without a name gets the default; a loaded one keeps even an empty name.
    // The text is localized at this moment and then stored, so it does not follow a later change
    // of language.
    if (isNew() && textValue(QStringLiteral("name")).isEmpty())
        setName(qv::localized("New Search"));
}

void QVSearch::setForm(const std::shared_ptr<QVForm>& form)
{
    setToOne(kFormSearch, form);
    // Only a search being made takes the form's order: a stored search whose sort field the
    // user cleared keeps it cleared, and loading one writes nothing.
    if (!form || !isNew())
        return;
    // Works on stored identifiers rather than loaded fields, so a sort field is taken over without
    // resolving it.
    const QVariantMap formKeys = form->storedProperties();
    const QVariantMap mine = storedProperties();
    for (const char* key : {"sortField1", "sortField2", "sortField3", "groupField"}) {
        const QString name = QString::fromLatin1(key);
        const QString direction = name + QStringLiteral("Direction");
        // Each of the four keys is decided by itself: a search with its own sortField1 but no
        // sortField2 keeps the first and takes the form's second. A direction comes along only
        // with its field, so the form's direction is never joined to a field the search chose
        // itself.
        if (mine.value(name).toString().isEmpty() && !formKeys.value(name).toString().isEmpty()) {
            setValue(name, formKeys.value(name));
            if (formKeys.contains(direction))
                setValue(direction, formKeys.value(direction));
        }
    }
}
QString QVSearch::name() const
{
    return textValue(QStringLiteral("name"));
}
void QVSearch::setName(const QString& name)
{
    setValue(QStringLiteral("name"), name);
}
double QVSearch::sortOrder() const
{
    return doubleValue(QStringLiteral("sortOrder"));
}
void QVSearch::setSortOrder(double sortOrder)
{
    // Whole numbers are stored as integers and others as doubles: 3.0 becomes 3, while 2.5 stays
    // 2.5.
    setValue(QStringLiteral("sortOrder"),
             sortOrder == qint64(sortOrder) ? QVariant(qlonglong(sortOrder)) : QVariant(sortOrder));
}
std::shared_ptr<QVSearch> QVSearch::parentSearch() const
{
    return std::dynamic_pointer_cast<QVSearch>(toOne(kParentSearch));
}
void QVSearch::setParentSearch(const std::shared_ptr<QVSearch>& parent)
{
    setToOne(kParentSearch, parent);
}
QString QVSearch::parentSearchID() const
{
    // Reads the raw identifier without loading the parent, so a search whose folder is missing
    // still counts as nested when it is deleted.
    return storedValue(kParentSearch).toString();
}
bool QVSearch::isFolder() const
{
    return boolValue(QStringLiteral("isFolder"));
}
void QVSearch::setIsFolder(bool isFolder)
{
    setValue(QStringLiteral("isFolder"), isFolder);
}
QString QVSearch::searchTerm() const
{
    return textValue(QStringLiteral("searchTerm"));
}
void QVSearch::setSearchTerm(const QString& searchTerm)
{
    setValue(QStringLiteral("searchTerm"), searchTerm);
}

// --- Rules ---

QVPredicate QVSearch::normalizedRules(const QVPredicate& rules) const
{
    const QVSearchFieldDescriptors fields = fieldDescriptors();
    // A std::function, because the lambda has to call itself by name.
    std::function<QVPredicate(const QVPredicate&, int)> walk = [&](const QVPredicate& node,
                                                                   int depth) -> QVPredicate {
        if (node.isCompound()) {
            QList<QVPredicate> children;
            // Limits the recursion on deeply nested rules. The top node has depth 0; children of a
            // group at depth 64 are kept exactly as they are, without refreshed identifiers or
            // names.
            for (const QVPredicate& child : node.subpredicates())
                children.append(depth < 64 ? walk(child, depth + 1) : child);
            return QVPredicate::compound(node.compoundPredicateType(), std::move(children));
        }
        const QVSearchFieldDescriptor* field = descriptorForRule(node, fields);
        // A rule whose field is not found passes through unchanged, so it survives the next time
        // the rules are stored.
        if (!field)
            return node;
        return node.withFieldID(field->documentID).withFieldName(field->name);
    };
    // Wrapping a lone rule in an AND group means a normalized tree has a group at its top unless
    // the input was neither rule nor group.
    const QVPredicate top = rules.isComparison() ? QVPredicate::andPredicate({rules}) : rules;
    return walk(top, 0);
}

std::optional<QVPredicate> QVSearch::searchPredicate() const
{
    // The cache has two levels: the outer optional tells whether the data was decoded, the inner
    // one whether there are rules. Missing or unreadable data is therefore cached as "no rules"
    // and is neither decoded nor warned about again until the cache is cleared. Field names are
    // refreshed only when decoding, so a renamed field shows after clearCachedSearchPredicate().
    if (!m_cachedPredicate) {
        const QByteArray data = valueForKey(kPredicateData).toByteArray();
        std::optional<QVPredicate> rules;
        if (!data.isEmpty()) {
            QVError error;
            rules = QVPredicate::fromArchivedData(data, &error);
            if (!rules)
                qWarning("QVSearch: the rules of %s cannot be read: %s", qPrintable(documentID()),
                         qPrintable(error.message()));
        }
        m_cachedPredicate =
            rules ? std::optional<QVPredicate>(normalizedRules(*rules)) : std::nullopt;
    }
    return *m_cachedPredicate;
}

void QVSearch::setSearchPredicate(const std::optional<QVPredicate>& given)
{
    QByteArray data;
    // Normalized before archiving, so the stored bytes already carry the field identifiers and
    // match the tree cached at the end.
    const std::optional<QVPredicate> predicate =
        given ? std::optional<QVPredicate>(normalizedRules(*given)) : std::nullopt;
    if (predicate) {
        QVError error;
        data = predicate->archivedData(&error);
        // Leaving here keeps both the stored rules and the cache as they were, so a failed archive
        // does not erase the old rules.
        if (data.isEmpty()) {
            qWarning("QVSearch: the rules cannot be stored: %s", qPrintable(error.message()));
            return;
        }
    }
    setValue(kPredicateData, data.isEmpty() ? QVariant() : QVariant(data));
    m_cachedPredicate = predicate;
}

void QVSearch::clearCachedSearchPredicate()
{
    m_cachedPredicate.reset();
}

// --- Folders ---

QVSearch::SearchList QVSearch::formSearches()
{
    // Tested before the cache and not cached itself, so a search turned into a folder later still
    // looks up its children.
    if (!isFolder())
        return {};
    if (m_formSearches)
        return *m_formSearches;
    SearchList children;
    if (const auto& factory = this->factory()) {
        // A failed lookup counts as no children and is not cached.
        QVError error;
        const auto models =
            factory->modelsNaming(documentID(), kParentSearch, &staticModelClass(), &error);
        if (error)
            return children;
        // Skips models of another class and the folder itself, should it be stored as its own
        // parent.
        for (const auto& model : models)
            if (auto child = std::dynamic_pointer_cast<QVSearch>(model);
                child && child.get() != this)
                children.append(child);
    }
    sortSearches(children);
    m_formSearches = children;
    return children;
}

void QVSearch::setFormSearches(const std::optional<SearchList>& searches)
{
    // The list is taken as given, without sorting, and is in place before the notification so that
    // observers read the new one.
    m_formSearches = searches;
    notifyChanged(QStringLiteral("formSearches"));
}

bool QVSearch::isAncestorOfSearch(const std::shared_ptr<QVSearch>& other) const
{
    if (!other)
        return false;
    // Guards against parent chains that loop. For X in A, A in B and B in A, the set grows to X,
    // A, B; meeting A again ends the walk with false.
    QSet<QString> visited{other->documentID()};
    for (auto parent = other->parentSearch(); parent; parent = parent->parentSearch()) {
        // Compared by identifier as well as by address, since two objects may stand for one
        // document. It comes before the loop test, so a search lying on its own parent loop is
        // reported as its own ancestor.
        if (parent.get() == this || parent->documentID() == documentID())
            return true;
        if (visited.contains(parent->documentID()))
            return false;
        visited.insert(parent->documentID());
    }
    return false;
}

void QVSearch::sortSearches(SearchList& searches)
{
    // The stable sort leaves searches with equal order and equal name in the sequence they came
    // in.
    std::stable_sort(
        searches.begin(), searches.end(), [](const QVSearchPtr& a, const QVSearchPtr& b) {
            const double orderA = a->sortOrder();
            const double orderB = b->sortOrder();
            if (orderA != orderB)
                return orderA < orderB;
            return StringExtensions::localizedStandardCompare(a->name(), b->name()) < 0;
        });
}

// --- Copies and deletion ---

std::shared_ptr<QVSearch> QVSearch::duplicateSearch()
{
    QSet<QString> visiting;
    return duplicate(visiting);
}

std::shared_ptr<QVSearch> QVSearch::duplicate(QSet<QString>& visiting)
{
    const auto factory = this->factory();
    if (!factory)
        return nullptr;
    QVError error;
    auto copy = factory->newModel<QVSearch>(&error);
    if (!copy) {
        qWarning("QVSearch: no copy of %s: %s", qPrintable(documentID()),
                 qPrintable(error.message()));
        return nullptr;
    }
    copy->setType(QStringLiteral("QVSearch"));
    copy->setDocumentDefaults(documentDefaults());
    const QVariantMap stored = storedProperties();
    // Relations are copied as the identifiers they hold, so a missing target stays named.
    for (const char* key : {"form", "parentSearch", "sortField1", "sortField2", "sortField3",
                            "groupField", "calcField"}) {
        const QString name = QString::fromLatin1(key);
        // Writes the identifier directly instead of going through setForm(), which would fill sort
        // fields the source left empty with the form's.
        if (const QString id = stored.value(name).toString(); !id.isEmpty())
            copy->setValue(name, id);
    }
    for (const char* key :
         {"searchTerm", "searchPredicateData", "sortField1Direction", "sortField2Direction",
          "sortField3Direction", "groupFieldDirection", "calcType", "sortOrder", "isFolder"}) {
        const QString name = QString::fromLatin1(key);
        // Keys the source does not hold stay absent in the copy rather than being written as empty
        // values.
        if (stored.contains(name))
            copy->setValue(name, valueForKey(name));
    }
    copy->setName(name() + qv::localized(" copy"));
    // Hands over the cache state as it is, so rules already decoded need no second decoding and
    // undecoded ones are read on first use.
    copy->m_cachedPredicate = m_cachedPredicate;

    if (const auto owner = form()) {
        const QString sourceID = documentID();
        for (const auto& field : owner->fieldsForList(sourceID, true, false)) {
            QVariantMap settings = field->viewSettingsInfo();
            if (!settings.contains(sourceID))
                continue;
            // A field keeps its column settings in one map keyed by search identifier; the
            // source's entry is repeated under the copy's identifier and the others stay
            // untouched.
            settings.insert(copy->documentID(), settings.value(sourceID));
            field->setViewSettingsInfo(settings);
        }
    }
    if (isFolder()) {
        // The copy names this folder's parent too, so it shows up among the children of the
        // folders further up while they are being copied.
        visiting.insert(documentID());
        visiting.insert(copy->documentID());
        SearchList children;
        for (const auto& child : formSearches()) {
            if (visiting.contains(child->documentID()))
                continue;
            auto childCopy = child->duplicate(visiting);
            if (!childCopy)
                continue;
            // The recursive call appended " copy" and kept the source folder as parent; both are
            // corrected here. A folder "Work" holding "Open" becomes "Work copy" holding "Open".
            childCopy->setName(child->name());
            childCopy->setParentSearch(copy);
            children.append(childCopy);
        }
        // Already in sorted order, because the children were visited in that order and their
        // copies carry the same sort order and name.
        copy->m_formSearches = children;
    }
    return copy;
}

bool QVSearch::deleteFromDatabase(QVError* error)
{
    QSet<QString> visiting;
    return deleteWithChildren(visiting, error);
}

bool QVSearch::deleteWithChildren(QSet<QString>& visiting, QVError* error)
{
    if (isFolder()) {
        visiting.insert(documentID());
        // A local copy, because the cache is dropped on the next line. If a deletion fails
        // halfway, the next formSearches() looks the children up again instead of returning
        // deleted ones.
        const SearchList children = formSearches();
        m_formSearches.reset();
        // A child that cannot be deleted keeps its folder, so nothing is left without a place.
        for (const auto& child : children)
            if (!visiting.contains(child->documentID()) &&
                !child->deleteWithChildren(visiting, error))
                return false;
    }
    // Database, own reference and nesting are taken before the document is deleted. The reference
    // also keeps this object alive if the form's list held the last other one; shared_from_this()
    // requires that the search is owned by a shared_ptr.
    const auto db = database();
    const auto self = std::static_pointer_cast<QVSearch>(shared_from_this());
    const bool topLevel = parentSearchID().isEmpty();
    // On failure the form's list and the records view are left alone, so the search remains
    // usable.
    if (!QVBaseModel::deleteFromDatabase(error))
        return false;
    if (topLevel)
        if (const auto owner = form())
            owner->removeSearch(self);
    // Looks only for a view that already exists, so deleting a search without one does not define
    // it first.
    if (db)
        if (const auto view = db->existingView(recordsViewName()))
            view->deleteView();
    return true;
}
