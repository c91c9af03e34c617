/*
 * Supplies the sidebar with a document's categories and forms. forDocument() uses the factory set
 * by setFactory() if there is one, else a source that reads the document's store. That source
 * loads on first use and answers from its cached lists until reload() drops them. insertForm() and
 * removeForm() change only the cached form list, so a reload discards their effect. The document
 * is held weakly, so the source does not keep it alive.
 */
#include "mainwindow/sidebar/SidebarDocumentSource.h"

#include "app/QVDatabaseDocument.h"
#include "model/QVCategory.h"
#include "model/QVDocumentViews.h"
#include "model/QVForm.h"
#include "utilities/QVUserDefaults.h"

#include "docstore/Database.h"
#include "docstore/Query.h"
#include "docstore/model/ModelFactory.h"

#include <algorithm>

SidebarDocumentSource::~SidebarDocumentSource() = default;

namespace {

SidebarDocumentSource::Factory& factoryOverride()
{
    // A single override shared by all documents; an empty function means that none is set.
    static SidebarDocumentSource::Factory factory;
    return factory;
}

// Reads the categories and forms straight from the store: every stored category plus the
// uncategorized one, and each category's forms through the category's own list. The document
// holds no form caches of its own yet; this keeps the lists the sidebar needs until it does.
class StoreSidebarSource : public SidebarDocumentSource
{
public:
    explicit StoreSidebarSource(std::weak_ptr<QVDatabaseDocument> document)
        : m_document(std::move(document))
    {}

    CategoryList categories() override
    {
        if (!m_categories)
            load();
        return *m_categories;
    }

    CategoryList categoriesWithEntries() override
    {
        // Built anew on each call by asking every category, unlike categories() and forms(), which
        // are cached.
        CategoryList list;
        for (const auto& category : categories())
            if (!category->formsWithEntries().isEmpty())
                list.append(category);
        return list;
    }

    FormList forms() override
    {
        if (!m_forms) {
            FormList forms;
            for (const auto& category : categories())
                forms += category->forms();
            m_forms = forms;
        }
        return *m_forms;
    }

    void insertForm(const std::shared_ptr<QVForm>& form, qsizetype index) override
    {
        // Called for its side effect: it fills m_forms, which is dereferenced right after.
        forms();
        // Removing the form first makes this a move and not a duplication, and the index then
        // counts in the list without it. With A, B, C, inserting A at 2 gives B, C, A; an index of
        // 9 is clamped to 2 and gives the same.
        m_forms->removeAll(form);
        m_forms->insert(std::clamp<qsizetype>(index, 0, m_forms->size()), form);
    }

    void removeForm(const std::shared_ptr<QVForm>& form) override
    {
        forms();
        m_forms->removeAll(form);
    }

    std::shared_ptr<QVCategory> uncategorized() override
    {
        auto document = m_document.lock();
        return document ? QVCategory::uncategorizedCategory(document->modelFactory()) : nullptr;
    }

    qint64 favouritesCount() override { return 0; }
    qint64 alertsCount() override { return 0; }

    void reload() override
    {
        // The category objects hold form lists of their own and may outlive this cache through
        // other shared pointers, so those lists are cleared while the categories can still be
        // reached from here.
        if (m_categories)
            for (const auto& category : *m_categories) {
                category->setForms(std::nullopt);
                category->setFormsWithEntries(std::nullopt);
            }
        m_categories.reset();
        m_forms.reset();
    }

private:
    void load()
    {
        CategoryList list;
        auto document = m_document.lock();
        auto database = document ? document->currentDatabase() : nullptr;
        auto factory = document ? document->modelFactory() : nullptr;
        // If the document, its database or its factory is absent, the empty list is cached too and
        // stays until reload().
        if (database && factory) {
            for (const auto& row : database->allDocuments()) {
                // The prefix is tested on the row's identifier, so no model is created for
                // documents of other kinds.
                if (!row.documentID.startsWith(QLatin1String("cat-")))
                    continue;
                auto category = factory->modelForDocumentID<QVCategory>(row.documentID);
                if (!category || category->documentID() == QLatin1String("-fakecategory-"))
                    continue;
                category->setDocumentDefaults(document->documentDefaults());
                list.append(category);
            }
            // Stable, so categories with equal sort orders keep the order in which the store lists
            // them.
            std::stable_sort(list.begin(), list.end(), [](const auto& a, const auto& b) {
                return a->sortOrder() < b->sortOrder();
            });
            // Appended after the sorting, so it comes last whatever its own sort order.
            if (auto none = uncategorized()) {
                none->setDocumentDefaults(document->documentDefaults());
                list.append(none);
            }
        }
        m_categories = list;
    }

    std::weak_ptr<QVDatabaseDocument> m_document;
    std::optional<CategoryList> m_categories;
    std::optional<FormList> m_forms;
};

} // namespace

void SidebarDocumentSource::setFactory(Factory factory)
{
    // Passing an empty factory brings back the store-backed source.
    factoryOverride() = std::move(factory);
}

std::unique_ptr<SidebarDocumentSource> SidebarDocumentSource::forDocument(
    const std::shared_ptr<QVDatabaseDocument>& document)
{
    if (factoryOverride())
        return factoryOverride()(document);
    return std::make_unique<StoreSidebarSource>(document);
}
