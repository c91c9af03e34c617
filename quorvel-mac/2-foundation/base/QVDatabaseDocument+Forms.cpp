// The document's list of forms and the uncategorized pseudo category.
#include "base/QVDatabaseDocument.h"

#include "scripting/QVScriptContext.h"

#include "foundation/Localization.h"
#include "model/QVCategory.h"
#include "model/QVDocumentViews.h"
#include "model/QVForm.h"

#include "docstore/Database.h"
#include "docstore/Document.h"
#include "docstore/Query.h"
#include "docstore/Revision.h"
#include "docstore/model/ModelFactory.h"

#include <QtCore/QLoggingCategory>
#include <QtCore/QSet>

Q_DECLARE_LOGGING_CATEGORY(lcDocument)

namespace {
const QString kForms = QStringLiteral("forms");
const QString kFakeCategoryID = QStringLiteral("-fakecategory-");
const QString kFormCategory = QStringLiteral("formCategory");

// What the loaded list says about a form's stored category.
enum class CategoryState
{
    Known,   // among the loaded categories (or the uncategorized one)
    Missing, // no category at all
    Gone,    // deleted, or the pseudo "-fakecategory-"
    Unknown, // not loaded for another reason: not replicated yet, no sort order, a failed query
};

// Decides whether a form's category may be replaced for good. The cheap tests come first, and the
// document is looked up only for an identifier they do not settle. Only a current revision that is
// a deletion counts as Gone; a category with no document here is Unknown, since it may still
// arrive.
CategoryState categoryState(const QString& categoryID, const QSet<QString>& known,
                            docstore::Database& db)
{
    if (categoryID.isEmpty())
        return CategoryState::Missing;
    if (categoryID == kFakeCategoryID)
        return CategoryState::Gone;
    if (categoryID == QVDocumentViews::kUncategorizedID || known.contains(categoryID))
        return CategoryState::Known;
    const auto document = db.document(categoryID);
    const auto current = document ? document->currentRevision() : nullptr;
    if (current && current->isDeletion())
        return CategoryState::Gone;
    return CategoryState::Unknown;
}
} // namespace

std::unique_ptr<docstore::Query> QVDatabaseDocument::formsQuery() const
{
    return QVDocumentViews::formsQuery(currentDatabase());
}

// Returns the one pseudo category of the open document, or null when no database is open. It is
// kept as long as the model factory stays the same; after a change of factory the old object is
// dropped, because it belongs to the former factory's models.
std::shared_ptr<QVCategory> QVDatabaseDocument::uncategorized()
{
    const auto factory = modelFactory();
    if (m_uncategorized && factory && m_uncategorized->factory() == factory)
        return m_uncategorized;
    m_uncategorized.reset();
    if (!factory || !currentDatabase())
        return nullptr;
    auto category = QVCategory::uncategorizedCategory(factory);
    if (!category)
        return nullptr;
    category->setType(QStringLiteral("QVCategory"));
    category->setName(qv::localized("Uncategorized"));
    // A high order places it behind categories with smaller ones.
    category->setSortOrder(99999);
    category->setDocumentDefaults(documentDefaults());
    // Held here so forms naming "-uncategorized-" find this object while the document is open.
    m_uncategorized = std::move(category);
    return m_uncategorized;
}

// Reads the forms once and returns the kept list afterwards. An empty list is not taken as loaded,
// so a failed read or a document without forms is queried again on the next call. The categories
// should be loaded before: otherwise forms whose category exists are listed as uncategorized for
// now, though their stored category is not changed.
const QVDatabaseDocument::FormList& QVDatabaseDocument::loadForms()
{
    if (!m_forms.isEmpty())
        return m_forms;
    m_formsShownUncategorized.clear();
    const auto db = currentDatabase();
    const auto factory = modelFactory();
    const auto uncategorizedCategory = uncategorized();
    if (!db || !factory || !uncategorizedCategory)
        return m_forms;

    auto query = formsQuery();
    // An unset optional means that the query was not made or failed, while an empty list means
    // that there are no forms.
    std::optional<QList<docstore::QueryRow>> rows;
    if (query) {
        query->setMapOnly(true);
        QVError error;
        rows = query->run(&error);
        if (!rows)
            qCWarning(lcDocument).noquote() << "The forms could not be read:" << error.description();
    }
    if (!rows)
        return m_forms;

    QSet<QString> known;
    for (const auto& category : std::as_const(m_categories))
        known.insert(category->documentID());

    FormList loaded;
    FormList shownUncategorized;
    for (const docstore::QueryRow& row : *rows) {
        if (row.documentID == u"-alerts-" || row.documentID == u"-favourites-" ||
            !row.documentID.startsWith(u"frm-"))
            continue;
        auto form = factory->modelForDocumentID<QVForm>(row.documentID);
        if (!form)
            continue;
        if (form->type() != u"QVForm")
            form->setType(QStringLiteral("QVForm"));
        form->setDocumentDefaults(documentDefaults());
        form->setFormScripts(std::nullopt);
        form->setFormSearches(std::nullopt);
        form->setDatabaseDocument(this);
        // Scripts and script fields of the document's forms share one engine on this thread.
        form->setJavascriptContext(QVScriptContext::contextForDocument(this));
        loaded.append(form);

        // The identifier is read from the stored properties, because it is needed even when no
        // loaded category matches it. A stored value that is not a string counts as empty, so the
        // form is moved to Uncategorized.
        const QVariant stored = form->storedProperties().value(kFormCategory);
        const QString categoryID = stored.typeId() == QMetaType::QString ? stored.toString() : QString();
        switch (categoryState(categoryID, known, *db)) {
        case CategoryState::Known:
            break;
        case CategoryState::Missing:
        case CategoryState::Gone: {
            // Only a category that is really gone moves the form for good: the move replicates.
            form->setFormCategory(uncategorizedCategory);
            QVError error;
            // A failed save is only logged: the form is already in the list and the loading goes
            // on.
            if (!form->save(&error))
                qCWarning(lcDocument).noquote()
                    << QStringLiteral("The form %1 could not be moved to Uncategorized: %2")
                           .arg(form->documentID(), error.description());
            break;
        }
        case CategoryState::Unknown:
            shownUncategorized.append(form);
            break;
        }
    }
    // The new list is put in place in one step, and listeners are told after the uncategorized
    // forms have been arranged too. The early returns above send no signal.
    m_forms = std::move(loaded);
    if (!shownUncategorized.isEmpty())
        showFormsUncategorized(shownUncategorized);
    emit propertyChanged(kForms);
    return m_forms;
}

// Adds forms of unknown category to the pseudo category's list and notes their identifiers;
// loadForms clears those notes before it reads again. Nothing is saved, so a category that arrives
// later still finds its forms naming it.
void QVDatabaseDocument::showFormsUncategorized(const FormList& forms)
{
    auto category = uncategorized();
    if (!category)
        return;
    // The category's own list comes from the view by its identifier; these forms are added
    // to it in memory, leaving their stored category alone.
    QVCategory::FormList list = category->forms();
    for (const auto& form : forms) {
        m_formsShownUncategorized.append(form->documentID());
        // The category may list the form already, and it must not appear twice.
        if (!list.contains(form))
            list.append(form);
    }
    QVCategory::sortForms(list);
    category->setForms(list);
    category->setFormsWithEntries(std::nullopt);
}

// Counts within the forms loaded so far and does not load them itself, so the result is 0 before
// loadForms.
qsizetype QVDatabaseDocument::countOfFormsWithEntries() const
{
    qsizetype count = 0;
    for (const auto& form : m_forms)
        if (form->recordCount() > 0)
            ++count;
    return count;
}

// An index equal to the list's size appends. A null form or an index out of range is ignored
// without a signal.
void QVDatabaseDocument::insertObjectInFormsAtIndex(const std::shared_ptr<QVForm>& form,
                                                    qsizetype index)
{
    if (!form || index < 0 || index > m_forms.size())
        return;
    m_forms.insert(index, form);
    emit objectInserted(kForms, index);
}

// Takes the form off the list and leaves its document alone. Once the last form is removed the
// list is empty, so the next loadForms queries the database again.
void QVDatabaseDocument::removeObjectFromFormsAtIndex(qsizetype index)
{
    if (index < 0 || index >= m_forms.size())
        return;
    m_forms.removeAt(index);
    emit objectRemoved(kForms, index);
}
