/*
 * Answers the sidebar's questions about forms and categories by passing them on to an open
 * document. forDocument is the way in: it returns what the factory installed through setFactory
 * makes, or else a DocumentSidebarSource. That source holds the document weakly and locks it anew
 * in each method, so once the document is gone lists come back empty, counts are zero and changes
 * do nothing.
 */
#include "mainwindow/sidebar/SidebarDocumentSource.h"

#include "base/QVDatabaseDocument.h"
#include "model/QVCategory.h"
#include "model/QVForm.h"


#include <algorithm>

SidebarDocumentSource::~SidebarDocumentSource() = default;

namespace {

SidebarDocumentSource::Factory& factoryOverride()
{
    // Built on first use, so setFactory works even during static initialisation; until then it is
    // empty and tests false.
    static SidebarDocumentSource::Factory factory;
    return factory;
}

// The document's own caches: its categories (by sort order, uncategorized last), its forms
// and its favourites and alerts counts. The sidebar asks; the document loads.
class DocumentSidebarSource : public SidebarDocumentSource
{
public:
    explicit DocumentSidebarSource(std::weak_ptr<QVDatabaseDocument> document)
        : m_document(std::move(document))
    {}

    CategoryList categories() override
    {
        auto document = m_document.lock();
        if (!document)
            return {};
        if (document->categories().isEmpty())
            document->loadCategories();
        return document->categories();
    }

    CategoryList categoriesWithEntries() override
    {
        auto document = m_document.lock();
        if (!document)
            return {};
        // Called for its effect, not its result: the category list is filled before the entries
        // are worked out.
        categories();
        document->loadCategoriesWithEntries();
        return document->categoriesWithEntries();
    }

    FormList forms() override
    {
        auto document = m_document.lock();
        return document ? document->loadForms() : FormList();
    }

    void insertForm(const std::shared_ptr<QVForm>& form, qsizetype index) override
    {
        auto document = m_document.lock();
        if (!document || !form)
            return;
        const FormList& list = document->loadForms();
        // A form already listed is taken out first, so inserting it again moves it instead of
        // doubling it. With A, B, C and A inserted at 3, removal leaves two forms, the clamp turns
        // 3 into 2, and A lands last.
        if (const qsizetype at = list.indexOf(form); at >= 0)
            document->removeObjectFromFormsAtIndex(at);
        document->insertObjectInFormsAtIndex(form, std::clamp<qsizetype>(index, 0, document->forms().size()));
    }

    void removeForm(const std::shared_ptr<QVForm>& form) override
    {
        auto document = m_document.lock();
        if (!document)
            return;
        if (const qsizetype at = document->forms().indexOf(form); at >= 0)
            document->removeObjectFromFormsAtIndex(at);
    }

    std::shared_ptr<QVCategory> uncategorized() override
    {
        auto document = m_document.lock();
        return document ? document->uncategorized() : nullptr;
    }

    qint64 favouritesCount() override
    {
        auto document = m_document.lock();
        return document ? document->favouritesCount() : 0;
    }

    qint64 alertsCount() override
    {
        auto document = m_document.lock();
        return document ? document->alertsCount() : 0;
    }

    bool countsPending() override
    {
        auto document = m_document.lock();
        return document && document->buildingViews();
    }

    void reload() override
    {
        if (auto document = m_document.lock()) {
            // The reset has to come first: after the loads it would throw the fresh lists away.
            document->resetFormsAndCategories();
            document->loadCategories();
            document->loadForms();
        }
    }

private:
    std::weak_ptr<QVDatabaseDocument> m_document;
};

} // namespace

void SidebarDocumentSource::setFactory(Factory factory)
{
    factoryOverride() = std::move(factory);
}

std::unique_ptr<SidebarDocumentSource> SidebarDocumentSource::forDocument(
    const std::shared_ptr<QVDatabaseDocument>& document)
{
    if (factoryOverride())
        return factoryOverride()(document);
    return std::make_unique<DocumentSidebarSource>(document);
}
