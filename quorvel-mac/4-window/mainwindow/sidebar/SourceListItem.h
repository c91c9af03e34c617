#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QString>

#include <memory>

class QVBaseModel;

// One row of the forms sidebar, as plain values: what the tree shows and what the commands
// and drag and drop decide on. `object` is the model object behind it when there is one.
struct SourceListItem
{
    enum class Kind
    {
        Category,
        Form,
        Search,
        Folder, // a saved search that groups other searches
    };

    Kind kind = Kind::Form;
    QString id;
    QString name;
    qint64 recordCount = 0; // kCountPending until the form is counted
    static constexpr qint64 kCountPending = -1;
    QByteArray icon;       // image data (PNG) of a form
    QString formId;        // a form: its own; a search or folder: its form's
    QString categoryName;  // a form: its category's name (for the accessibility label)
    QString parentSearchId; // a search or folder inside a folder
    bool hideWhenLinked = false;
    std::shared_ptr<QVBaseModel> object;

    bool isSearch() const { return kind == Kind::Search || kind == Kind::Folder; }
    // The Favorites & Alerts category and its two forms: never stored, never dragged.
    bool isPseudo() const;

    static inline const QString kPseudoCategoryID = QStringLiteral("-fakecategory-");
    static inline const QString kFavouritesID = QStringLiteral("-favourites-");
    static inline const QString kAlertsID = QStringLiteral("-alerts-");
    static inline const QString kUncategorizedID = QStringLiteral("-uncategorized-");
};

using SourceListItems = QList<SourceListItem>;
