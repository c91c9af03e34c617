#pragma once

#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QVariantMap>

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

    // "fullTextView": the words of every record and table sub-record ("_id" beginning with
    // "rec-") in one full-text index, one row per record that has any text (ftsEmitValues
    // joined with blanks), valued by the record's "form" identifier. No document-type filter,
    // no reduce. Where the program's language is Korean, Chinese or Japanese the texts are
    // split into words first (the store's tokenizer splits at blanks only); the version says
    // which way the index was built, so a change of language rebuilds it.
    static std::shared_ptr<docstore::View>
    fullTextView(const std::shared_ptr<docstore::Database>& db, QVError* error = nullptr);
    // A query over fullTextView for `searchTerm`: "*" is appended unless the term holds a
    // double quote, so the last word matches as a prefix and a quoted phrase as a phrase.
    // The store's match-expression builder keeps every other character literal. Rows come in
    // record identifier order; null when the view cannot be made.
    static std::unique_ptr<docstore::Query>
    fullTextQuery(const std::shared_ptr<docstore::Database>& db, const QString& searchTerm,
                  QVError* error = nullptr);
    // The text fullTextQuery gives the index for `searchTerm`.
    static QString fullTextQueryText(const QString& searchTerm);
    // The texts of a record document that the full-text index holds, in the order of the
    // keys of its "values" ("-attr" companions skipped): a text (split into words for
    // Korean, Chinese and Japanese); of a dictionary its "title", the words of its "name" and
    // "note", its "filename"; of a list each entry's "filename"; a number as its text.
    static QStringList ftsEmitValues(const QVariantMap& document, bool splitWords);
    // The words of a text by the locale's word boundaries, punctuation and blanks left out.
    static QStringList wordsFromTextValue(const QString& text);
    // The program's language is one whose texts the index splits into words.
    static bool splitsWordsForLanguage();

    static inline const QString kFormsViewName = QStringLiteral("forms");
    static inline const QString kCategoriesViewName = QStringLiteral("categories");
    static inline const QString kPickListsViewName = QStringLiteral("pickLists");
    static inline const QString kFavouritesViewName = QStringLiteral("favourites");
    static inline const QString kAlertsViewName = QStringLiteral("alerts");
    static inline const QString kFullTextViewName = QStringLiteral("fullTextView");
    static inline const QString kUncategorizedID = QStringLiteral("-uncategorized-");
};
