#pragma once

#include <QtCore/QList>

#include <memory>

class QVForm;
class QVFormEntry;

namespace docstore {
class ModelFactory;
struct QueryRow;
} // namespace docstore

// The records of the rows' documents, in row order, each with its `form` set to `form`; a row
// whose document is no record is passed over.
QList<std::shared_ptr<QVFormEntry>> recordsOfQueryRows(docstore::ModelFactory& factory,
                                                       const QList<docstore::QueryRow>& rows,
                                                       const std::shared_ptr<QVForm>& form);
