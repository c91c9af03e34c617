#pragma once

#include <QtCore/QString>

#include <memory>

class QVDatabaseDocument;
class QVError;
class QVForm;

namespace docstore {
class Database;
class ModelFactory;
} // namespace docstore

// A form read again through the document's background connection, for work queued on its
// docstoreQueue(). Holding it keeps the document, that connection and its model factory alive
// until the work lets it go.
struct BackgroundForm
{
    std::shared_ptr<QVDatabaseDocument> document;
    std::shared_ptr<docstore::Database> database;
    std::shared_ptr<docstore::ModelFactory> factory;
    std::shared_ptr<QVForm> form;

    // On docstoreQueue() only. When the document was closed or the form deleted, `form` is
    // empty and `error` says the form is no longer in the document.
    static BackgroundForm load(const std::weak_ptr<QVDatabaseDocument>& document,
                               const QString& formID, QVError* error);
};
