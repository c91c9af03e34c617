#pragma once

#include "docstore/Predicate.h"
#include "docstore/Query.h"

#include <memory>
#include <optional>

class QVError;

namespace docstore {

class Database;
class View;

// A query built from a predicate over documents' properties and an ordering (sort descriptors
// whose key paths name document properties, e.g. "name" or "values.f1").
//
// Over a view it reads the view's rows with their documents and keeps the rows whose document
// matches. Over the whole database it defines a temporary view of the documents that can match
// for some binding of the variables (the parts without variables already decide in the map);
// the caller deletes that view (temporaryView()->deleteView()) when done with the query.
//
// Running binds the variables; an unbound variable fails with 400.
class PredicateQuery
{
public:
    static std::unique_ptr<PredicateQuery> create(const std::shared_ptr<View>& view,
                                                  const Predicate& predicate,
                                                  const QList<SortDescriptor>& ordering = {},
                                                  QVError* error = nullptr);
    static std::unique_ptr<PredicateQuery> create(const std::shared_ptr<Database>& database,
                                                  const Predicate& predicate,
                                                  const QList<SortDescriptor>& ordering = {},
                                                  QVError* error = nullptr);

    const Predicate& predicate() const { return m_predicate; }
    // The view read; for a query over the whole database, the temporary view to delete.
    const std::shared_ptr<View>& view() const { return m_view; }
    std::shared_ptr<View> temporaryView() const { return m_temporary ? m_view : nullptr; }

    int limit() const { return m_limit; }
    void setLimit(int limit) { m_limit = std::max(0, limit); }
    int skip() const { return m_skip; }
    void setSkip(int skip) { m_skip = std::max(0, skip); }

    std::optional<QList<QueryRow>> run(const QVariantMap& variables = {}, QVError* error = nullptr);

private:
    PredicateQuery(std::shared_ptr<View> view, Predicate predicate, QList<SortDescriptor> ordering,
                   bool temporary);

    std::shared_ptr<View> m_view;
    Predicate m_predicate;
    QList<SortDescriptor> m_ordering;
    bool m_temporary = false;
    int m_limit = 0;
    int m_skip = 0;
};

} // namespace docstore
