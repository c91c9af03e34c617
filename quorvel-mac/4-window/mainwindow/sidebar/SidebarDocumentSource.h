#pragma once

#include <QtCore/QList>

#include <functional>
#include <memory>

class QVCategory;
class QVDatabaseDocument;
class QVForm;

// What the sidebar reads of its document's forms and categories. The document keeps these
// caches; the sidebar only asks. Replaceable so tests and benchmarks can give plain lists.
class SidebarDocumentSource
{
public:
    using CategoryList = QList<std::shared_ptr<QVCategory>>;
    using FormList = QList<std::shared_ptr<QVForm>>;

    virtual ~SidebarDocumentSource();

    // Every category by sort order, "-uncategorized-" last.
    virtual CategoryList categories() = 0;
    // The categories holding forms with records.
    virtual CategoryList categoriesWithEntries() = 0;
    // Every form of the document, in the document's order.
    virtual FormList forms() = 0;
    virtual void insertForm(const std::shared_ptr<QVForm>& form, qsizetype index) = 0;
    virtual void removeForm(const std::shared_ptr<QVForm>& form) = 0;
    virtual std::shared_ptr<QVCategory> uncategorized() = 0;
    virtual qint64 favouritesCount() = 0;
    virtual qint64 alertsCount() = 0;
    // While the records' indexes are built elsewhere: the forms are not counted yet.
    virtual bool countsPending() { return false; }
    // Drops every cached form and category and loads them again from the store.
    virtual void reload() = 0;

    // The source for an open document.
    static std::unique_ptr<SidebarDocumentSource> forDocument(
        const std::shared_ptr<QVDatabaseDocument>& document);
    // Lets a later part of the application give the document's own caches.
    using Factory = std::function<std::unique_ptr<SidebarDocumentSource>(
        const std::shared_ptr<QVDatabaseDocument>&)>;
    static void setFactory(Factory factory);
};
