#pragma once

#include <QtCore/QString>

#include <memory>

class QVError;

namespace docstore {
class Database;
class Query;
class View;
} // namespace docstore

// Database views of a whole document that several model classes read. Each is defined here
// once, so the document and every model that queries it agree on its map step and version.
class QVDocumentViews
{
public:
    QVDocumentViews() = delete;

    // "forms": the stored forms (type "QVForm", version "1.2") keyed by
    // [category identifier, or "-uncategorized-" without one; name, or ""], no value.
    static std::shared_ptr<docstore::View> formsView(const std::shared_ptr<docstore::Database>& db,
                                                     QVError* error = nullptr);
    // A new query over formsView; null when the view cannot be made.
    static std::unique_ptr<docstore::Query>
    formsQuery(const std::shared_ptr<docstore::Database>& db, QVError* error = nullptr);

    static inline const QString kFormsViewName = QStringLiteral("forms");
    static inline const QString kUncategorizedID = QStringLiteral("-uncategorized-");
};
