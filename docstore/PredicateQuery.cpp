/*
 * Runs a predicate over the documents of a view, either one the caller supplies or a temporary one
 * made for a database. Filtering has two stages: the temporary view's map drops documents that
 * cannot match under any binding, and run tests the remaining rows with the actual variables. The
 * index can thus serve runs with different bindings. Sorting and paging come last, on the matches.
 */
#include "docstore/PredicateQuery.h"

#include "docstore/Database.h"
#include "docstore/DocstoreError.h"
#include "docstore/View.h"
#include "foundation/QVError.h"

#include <QtCore/QUuid>

namespace docstore {

PredicateQuery::PredicateQuery(std::shared_ptr<View> view, Predicate predicate,
                               QList<SortDescriptor> ordering, bool temporary)
    : m_view(std::move(view)), m_predicate(std::move(predicate)), m_ordering(std::move(ordering)),
      m_temporary(temporary)
{}

std::unique_ptr<PredicateQuery> PredicateQuery::create(const std::shared_ptr<View>& view,
                                                       const Predicate& predicate,
                                                       const QList<SortDescriptor>& ordering,
                                                       QVError* error)
{
    if (!view || view->isDeleted()) {
        setError(error, kNotFound, QStringLiteral("No view to query"));
        return nullptr;
    }
    return std::unique_ptr<PredicateQuery>(new PredicateQuery(view, predicate, ordering, false));
}

std::unique_ptr<PredicateQuery> PredicateQuery::create(const std::shared_ptr<Database>& database,
                                                       const Predicate& predicate,
                                                       const QList<SortDescriptor>& ordering,
                                                       QVError* error)
{
    if (!database || !database->isOpen()) {
        setError(error, kForbidden, QStringLiteral("The database is closed"));
        return nullptr;
    }
    // A fresh UUID keeps each query's view apart from those of other queries, whose maps hold
    // other predicates.
    const QString name =
        QStringLiteral("tmp-predicate-") + QUuid::createUuid().toString(QUuid::Id128);
    auto view = database->view(name, error);
    if (!view)
        return nullptr;
    // Documents the variable-free parts already rule out are not indexed at all.
    view->setMap(
        [predicate](const QVariantMap& doc, const EmitFunction& emitRow) {
            // Undecided counts as a possible match, since run can still reject the row but could
            // not recover one left out here. The predicate is captured by value, as the map
            // outlives this call.
            if (predicate.evaluateWithoutVariables(doc).value_or(true))
                emitRow(doc.value(QStringLiteral("_id")), QVariant());
        },
        QStringLiteral("1"));
    return std::unique_ptr<PredicateQuery>(new PredicateQuery(view, predicate, ordering, true));
}

std::optional<QList<QueryRow>> PredicateQuery::run(const QVariantMap& variables, QVError* error)
{
    // Checked up front because evaluate would treat an unbound variable as null and quietly return
    // wrong rows.
    for (const QString& name : m_predicate.variableNames()) {
        if (!variables.contains(name)) {
            setError(error, kBadRequest,
                     QStringLiteral("The predicate variable $%1 is not bound").arg(name));
            return std::nullopt;
        }
    }
    Query query(m_view);
    query.setMapOnly(true);
    // The filter below reads the document's properties from the row, and rows without them are
    // dropped.
    query.setPrefetch(true);
    auto rows = query.run(error);
    if (!rows)
        return std::nullopt;
    rows->removeIf([&](const QueryRow& row) {
        return !row.hasDocumentProperties ||
               !m_predicate.evaluate(row.documentProperties, variables);
    });
    // Ordering and paging reuse the query's own post-processing.
    Query paging(m_view);
    paging.setSortDescriptors(m_ordering);
    // Skip and limit must count matches, so they are set here and not on the first query, which
    // would count rows before filtering.
    paging.setSkip(m_skip);
    paging.setLimit(m_limit);
    QList<QueryRow> result = std::move(*rows);
    if (!m_ordering.isEmpty() || m_skip > 0 || m_limit > 0)
        paging.finishRows(result);
    return result;
}

} // namespace docstore
