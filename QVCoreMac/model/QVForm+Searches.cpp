/*
 * Keeps a form's saved searches. The view returns the form's searches, folders included;
 * formSearches() repairs their parent links, prepares them and caches those at the top level in
 * m_formSearches, while allSearches() reads the view afresh and caches nothing. The insert and
 * remove methods work on a list that is already loaded and do nothing otherwise, so addSearch
 * loads it first. Changes to the cached list are announced under "formSearches".
 */
#include "model/QVForm.h"

#include "model/QVField.h"
#include "model/QVSearch.h"

#include "docstore/Query.h"
#include "docstore/model/ModelFactory.h"

#include <algorithm>

namespace {

const QString kFormSearches = QStringLiteral("formSearches");

// The rows of the "searches" view that are saved searches, as their models.
QVForm::SearchList searchesOfRows(const std::optional<QList<docstore::QueryRow>>& rows,
                                  docstore::ModelFactory& factory)
{
    // A failed query arrives as nullopt and gives an empty list. Rows without a document, of
    // another type or without a model are passed over, so the result may be shorter than the rows.
    QVForm::SearchList searches;
    for (const docstore::QueryRow& row : rows.value_or(QList<docstore::QueryRow>())) {
        if (!row.hasDocumentProperties ||
            row.documentProperties.value(QStringLiteral("type")).toString() != u"QVSearch")
            continue;
        if (auto search = factory.modelForDocumentID<QVSearch>(row.documentID))
            searches.append(search);
    }
    return searches;
}

} // namespace

QVForm::SearchList QVForm::formSearches()
{
    // Unset means not loaded; an empty list is a valid cached result and is not queried again.
    if (m_formSearches)
        return *m_formSearches;
    const auto query = searchesQuery();
    const auto factory = this->factory();
    const SearchList found = query && factory
                                 ? searchesOfRows(ownedRows(*query, documentID(), 1), *factory)
                                 : SearchList();
    const auto me = self();
    SearchList topLevel;
    // Goes through nested searches too, since they also need their defaults and records view. With
    // folder A, search B inside A and search C whose parent is gone, the top level becomes A and
    // C, and B is reached through A.
    for (const auto& search : found) {
        search->setType(QStringLiteral("QVSearch"));
        search->setDocumentDefaults(documentDefaults());
        // A broken parent link puts the search at the top level; the repair is stored at the
        // next save.
        if (!search->parentSearchID().isEmpty()) {
            // A parent must exist, be a folder and differ from the search itself; a search that is
            // its own parent would otherwise appear nowhere in the tree.
            const auto parent = search->parentSearch();
            if (!parent || !parent->isFolder() || parent.get() == search.get())
                search->setParentSearch(nullptr);
            else if (!parent->form())
                parent->setForm(me);
        }
        // The parent is asked for again because the repair above may just have removed it.
        if (search->parentSearchID().isEmpty())
            topLevel.append(search);
        if (!search->isFolder())
            search->createRecordsViewForSearch();
    }
    QVSearch::sortSearches(topLevel);
    m_formSearches = topLevel;
    return topLevel;
}

void QVForm::setFormSearches(const std::optional<SearchList>& searches)
{
    m_formSearches = searches;
    notifyChanged(kFormSearches);
}

void QVForm::clearFormSearches()
{
    // Works on the cached list as it stands, without loading one just to clear it. Folders drop
    // their own lists too, so the next read rebuilds both levels.
    if (m_formSearches)
        for (const auto& search : *m_formSearches) {
            search->clearCachedSearchPredicate();
            if (search->isFolder())
                search->setFormSearches(std::nullopt);
        }
    setFormSearches(std::nullopt);
}

QVForm::SearchList QVForm::allSearches()
{
    const auto query = searchesQuery();
    const auto factory = this->factory();
    if (!query || !factory)
        return {};
    // Searches inside folders are included and the folders themselves left out. The parent repair
    // and other preparation of formSearches() do not happen here.
    SearchList searches = searchesOfRows(ownedRows(*query, documentID(), 1), *factory);
    searches.removeIf([](const QVSearchPtr& search) { return search->isFolder(); });
    return searches;
}

void QVForm::insertObjectInFormSearchesAtIndex(const std::shared_ptr<QVSearch>& search,
                                               qsizetype index)
{
    if (!m_formSearches || !search)
        return;
    // Clamped, so -1 inserts at the front and an index past the end appends.
    m_formSearches->insert(std::clamp<qsizetype>(index, 0, m_formSearches->size()), search);
    notifyChanged(kFormSearches);
}

void QVForm::removeObjectFromFormSearchesAtIndex(qsizetype index)
{
    if (!m_formSearches || index < 0 || index >= m_formSearches->size())
        return;
    m_formSearches->removeAt(index);
    notifyChanged(kFormSearches);
}

void QVForm::addSearch(const std::shared_ptr<QVSearch>& search)
{
    // Listing a search twice would show it twice in the sidebar.
    const SearchList current = formSearches();
    if (search && !current.contains(search))
        insertObjectInFormSearchesAtIndex(search, current.size());
}

void QVForm::removeSearch(const std::shared_ptr<QVSearch>& search)
{
    if (!m_formSearches)
        return;
    const qsizetype index = m_formSearches->indexOf(search);
    if (index < 0)
        return;
    m_formSearches->removeAt(index);
    // The sidebar lists forms with their searches under this key.
    notifyChanged(QStringLiteral("formsWithEntries"));
    notifyChanged(kFormSearches);
}

void QVForm::addNewSearch(const std::shared_ptr<QVSearch>& search)
{
    if (!search)
        return;
    // The form is set before the list is read, and a search that is already listed then keeps its
    // column settings unchanged.
    search->setForm(self());
    if (formSearches().contains(search))
        return;
    if (!search->isFolder()) {
        const QString columns = QStringLiteral("columns");
        for (const auto& field : fieldsForList(columns, true, false)) {
            // Column settings are kept on the fields, keyed by the identifier of the search, so
            // the new search starts with the form's columns and can then differ from them. Folders
            // show no records and are skipped.
            QVariantMap settings = field->viewSettingsInfo();
            // The list the user sees now, defaults included: a field without settings of
            // its own must not get an empty entry, which reads as hidden.
            settings.insert(search->documentID(), field->listSettings(columns));
            field->setViewSettingsInfo(settings);
        }
    }
    addSearch(search);
}
