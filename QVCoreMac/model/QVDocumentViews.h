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

    // "categories" (type "QVCategory", version "1.2"): categories with a "sortOrder", keyed by
    // [sortOrder, name or ""].
    static std::shared_ptr<docstore::View>
    categoriesView(const std::shared_ptr<docstore::Database>& db, QVError* error = nullptr);
    // "pickLists" (type "QVPickList", version "1.1"): every pick list keyed by its name or "".
    static std::shared_ptr<docstore::View>
    pickListsView(const std::shared_ptr<docstore::Database>& db, QVError* error = nullptr);
    // "favourites" (every type, version "1.1"): documents whose "isFavourite" is true, keyed by
    // [form, dateCreated], so they come grouped by form, oldest first.
    static std::shared_ptr<docstore::View>
    favouritesView(const std::shared_ptr<docstore::Database>& db, QVError* error = nullptr);
    // "alerts" (every type, version "1.2"): documents whose "alertCount" is above 0, keyed as
    // the favourites.
    static std::shared_ptr<docstore::View>
    alertsView(const std::shared_ptr<docstore::Database>& db, QVError* error = nullptr);
    // Map-only queries over all rows of those views; null without a database.
    static std::unique_ptr<docstore::Query>
    categoriesQuery(const std::shared_ptr<docstore::Database>& db, QVError* error = nullptr);
    static std::unique_ptr<docstore::Query>
    pickListsQuery(const std::shared_ptr<docstore::Database>& db, QVError* error = nullptr);
    static std::unique_ptr<docstore::Query>
    favouritesQuery(const std::shared_ptr<docstore::Database>& db, QVError* error = nullptr);
    static std::unique_ptr<docstore::Query>
    alertsQuery(const std::shared_ptr<docstore::Database>& db, QVError* error = nullptr);

    static inline const QString kFormsViewName = QStringLiteral("forms");
    static inline const QString kCategoriesViewName = QStringLiteral("categories");
    static inline const QString kPickListsViewName = QStringLiteral("pickLists");
    static inline const QString kFavouritesViewName = QStringLiteral("favourites");
    static inline const QString kAlertsViewName = QStringLiteral("alerts");
    static inline const QString kUncategorizedID = QStringLiteral("-uncategorized-");
};
